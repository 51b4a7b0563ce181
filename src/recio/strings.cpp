// Fixed-length strings: assignment and concatenation, blank-filled.
#include <algorithm>
#include <cstring>
#include <string>

#include "recio/recio.h"

namespace recio {

void assign(std::span<char> dst, std::string_view src) {
  const std::size_t n = std::min(dst.size(), src.size());
  if (n > 0) std::memmove(dst.data(), src.data(), n);  // overlap: as if copied first
  std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), ' ');
}

void concatenate(std::span<char> dst, std::initializer_list<std::string_view> pieces) {
  // Built apart first, so a destination that overlaps a piece is no problem.
  std::string text;
  text.reserve(dst.size());
  for (std::string_view p : pieces) {
    if (text.size() >= dst.size()) break;
    text.append(p.substr(0, dst.size() - text.size()));
  }
  text.resize(dst.size(), ' ');
  if (!dst.empty()) std::memcpy(dst.data(), text.data(), dst.size());
}

}  // namespace recio
