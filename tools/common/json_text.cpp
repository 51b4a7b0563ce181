// JSON strings of code points or of bytes.
#include "json_text.h"

#include <cstdio>
#include <vector>

namespace programs {
namespace {

void append_unit(std::string& out, std::uint32_t unit) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(unit));
  out += buf;
}

}  // namespace

std::string json_string(std::span<const std::uint32_t> code_points, bool short_escapes) {
  std::string out = "\"";
  for (const std::uint32_t c : code_points) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (short_escapes && c == '\n') {
      out += "\\n";
    } else if (short_escapes && c == '\t') {
      out += "\\t";
    } else if (short_escapes && c == '\r') {
      out += "\\r";
    } else if (c >= 0x10000) {
      append_unit(out, 0xd800 + ((c - 0x10000) >> 10));
      append_unit(out, 0xdc00 + ((c - 0x10000) & 0x3ff));
    } else if (c < 0x20 || c >= 0x7f) {
      // Has to come after the surrogate branch, because %04x would print five or more digits for a
      // larger value. DEL (0x7f) is escaped here too.
      append_unit(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_string_of_bytes(std::string_view bytes) {
  std::vector<std::uint32_t> code_points;
  code_points.reserve(bytes.size());
  for (const char c : bytes) code_points.push_back(static_cast<unsigned char>(c));
  return json_string(code_points, false);
}

}  // namespace programs
