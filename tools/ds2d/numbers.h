// Numbers as ds2d writes them for people.
#pragma once

#include <string>

namespace ds2d {

// A number for people: seven significant digits, nan and inf spelt out.
std::string number(double v);
// The shortest text that reads back as the same single-precision value.
std::string shortest(float v);

}  // namespace ds2d
