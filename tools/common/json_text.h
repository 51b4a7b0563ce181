// JSON strings in ASCII: every code point outside printable ASCII as \uXXXX
// (a surrogate pair above U+FFFF), quote and backslash escaped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace programs {

// With `short_escapes`, line feed, tab and carriage return go as \n, \t, \r;
// without, as \u000a, \u0009, \u000d like every other control character.
std::string json_string(std::span<const std::uint32_t> code_points, bool short_escapes);

// Each byte as the code point of the same value (as Latin-1), so that the
// string keeps the exact length of the bytes; no short escapes.
std::string json_string_of_bytes(std::string_view bytes);

}  // namespace programs
