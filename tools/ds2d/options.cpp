// Usage errors, numbers in arguments, and the options shared by the readers.
#include "options.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "ds2d.h"

namespace ds2d {

int usage_error(const std::string& message, const char* help_command) {
  std::fprintf(stderr, "ds2d: %s\n", message.c_str());
  std::fprintf(stderr, "Try `ds2d %s--help`.\n", help_command);
  return kExitUsage;
}

bool parse_int(std::string_view s, int& out) {
  // The whole argument must be used up: "12x" stops at the x and is refused, though `out` already
  // holds 12. from_chars also refuses leading spaces and a plus sign.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parse_double(std::string_view s, double& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool common_option(std::string_view arg, Common& c) {
  // When both options are given, the last one wins.
  if (arg == "--text")
    c.forced = Format::Text;
  else if (arg == "--binary")
    c.forced = Format::Binary;
  else
    return false;
  return true;
}

}  // namespace ds2d
