// The shortest text of a float.
#include "float_text.h"

#include <charconv>

namespace programs {

std::string shortest_digits(float v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace programs
