// Command lines of the subcommands: usage errors, numbers in arguments, and
// the options every subcommand that reads data-set files shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format_detection.h"

namespace ds2d {

// Tells `message` and where to find help on standard error; returns kExitUsage.
int usage_error(const std::string& message, const char* help_command);

bool parse_int(std::string_view s, int& out);
bool parse_double(std::string_view s, double& out);

// Options every subcommand that reads files shares.
struct Common {
  std::optional<Format> forced;
};
// Takes --text/--binary; true when `arg` was one.
bool common_option(std::string_view arg, Common& c);

}  // namespace ds2d
