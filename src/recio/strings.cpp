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
  // Built apart first, so a destination that overlaps a piece is no problem;
  // short texts (all the system builds) need no heap.
  char small[256];
  std::string large;
  char* text = small;
  if (dst.size() > sizeof small) {
    large.resize(dst.size());
    text = large.data();
  }
  std::size_t len = 0;
  for (std::string_view p : pieces) {
    if (len >= dst.size()) break;
    const std::size_t take = std::min(p.size(), dst.size() - len);
    if (take > 0) std::memcpy(text + len, p.data(), take);
    len += take;
  }
  std::fill(text + len, text + dst.size(), ' ');
  if (!dst.empty()) std::memcpy(dst.data(), text, dst.size());
}

}  // namespace recio
