// The bytes format detection needs.
#include "detection_bytes.h"

#include <cstdio>

namespace programs {

// Each byte is widened to 32 unsigned bits before its shift, so a high top byte is not shifted
// into a sign bit: ff ff ff ff gives -1.
std::int32_t little_endian_word(const unsigned char* b) {
  const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                             std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  return static_cast<std::int32_t>(bits);
}

std::vector<char> detection_bytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return {};
  std::vector<char> head(kLengthWordBytes);
  std::size_t got = std::fread(head.data(), 1, head.size(), f);
  if (got == head.size()) {
    const long long length =
        little_endian_word(reinterpret_cast<const unsigned char*>(head.data()));
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // Both length words count, so L = 20 makes 28. The 64-bit sum cannot overflow for an L near
    // the 32-bit limit.
    const long long want = 2 * kLengthWordBytes + length;
    // A failed seek or tell leaves size at -1, below every possible want. Testing the size before
    // the resize keeps a meaningless length from allocating more than the file holds.
    if (length >= 0 && size >= want && std::fseek(f, kLengthWordBytes, SEEK_SET) == 0) {
      head.resize(static_cast<std::size_t>(want));
      got += std::fread(head.data() + kLengthWordBytes, 1, head.size() - kLengthWordBytes, f);
    }
  }
  std::fclose(f);
  head.resize(got);
  return head;
}

}  // namespace programs
