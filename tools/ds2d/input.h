// The files ds2d reads: standard input by name, names as shown, and opening
// one for reading with the reason it cannot be.
#pragma once

#include <string>
#include <string_view>

#include "options.h"

namespace ds2d {

class Reader;

// The name `-` stands for standard input.
inline constexpr std::string_view kStandardInput = "-";
// The name of a file as ds2d shows it.
std::string shown_name(const std::string& path);

// Whether `path` ends in `ext` (with its dot), in any case.
bool ends_in(std::string_view path, std::string_view ext);

// Connects `reader` to `path`; on failure tells why, on standard error or,
// for check's one line per file, on standard output, and in `reason` if given.
bool open_input(Reader& reader, const std::string& path, const Common& c, bool on_stdout = false,
                std::string* reason = nullptr);

}  // namespace ds2d
