// Fixed-length character fields, as the routines take titles and captions.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace test_support {

// A text blank-filled (or cut) to len characters.
inline std::string padded(std::string_view s, std::size_t len) {
  std::string out(s.substr(0, std::min(s.size(), len)));
  out.resize(len, ' ');
  return out;
}

// The same as a field of N characters.
template <std::size_t N>
std::array<char, N> field(std::string_view s) {
  std::array<char, N> f;
  f.fill(' ');
  std::copy_n(s.begin(), std::min(s.size(), N), f.begin());
  return f;
}

// Every character of a field, trailing blanks included.
template <std::size_t N>
std::string text(const std::array<char, N>& f) {
  return {f.begin(), f.end()};
}

}  // namespace test_support
