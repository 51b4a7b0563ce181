// Fixed-length text fields end in blanks that are no part of their text.
#pragma once

#include <string_view>

namespace programs {

// `s` without its trailing blanks.
std::string_view without_trailing_blanks(std::string_view s);

}  // namespace programs
