// Numbers as the programs write them.
#pragma once

#include <string>

namespace programs {

// The shortest text that reads back as the same single-precision value, for
// a finite `v` (the callers spell NaN and infinities each their own way).
std::string shortest_digits(float v);

}  // namespace programs
