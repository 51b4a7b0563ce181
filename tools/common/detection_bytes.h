// The bytes of a file that get2da_detect_format looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace programs {

// A binary file's records are framed by 4-byte little-endian length words.
inline constexpr int kLengthWordBytes = 4;
std::int32_t little_endian_word(const unsigned char* bytes);

// The first length word L and the 4 + L bytes after it, or the whole file
// when it is shorter than that; empty when it cannot be opened.
std::vector<char> detection_bytes(const std::string& path);

}  // namespace programs
