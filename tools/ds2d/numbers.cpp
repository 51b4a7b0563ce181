// Numbers for people.
#include "numbers.h"

#include <cmath>
#include <cstdio>

#include "float_text.h"

namespace ds2d {

// NaN and infinity are handled first, as printf may spell them differently, such as "-nan". Seven
// digits turn 1234567.89 into "1234568".
std::string number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

std::string shortest(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return programs::shortest_digits(v);
}

}  // namespace ds2d
