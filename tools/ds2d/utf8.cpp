// Decoding, encoding and checking UTF-8.
#include "utf8.h"

namespace ds2d {

// Converts between UTF-8 bytes and code points, with two levels of strictness. Decoding accepts
// any bytes and always advances, so measuring and cutting text cannot fail on bad input.
// Validation is strict and decides whether a field's bytes are kept as they are or re-encoded one
// by one. Cutting decodes first and encodes again, so it never splits a character's bytes.
std::vector<std::uint32_t> decode_utf8(std::string_view text) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Stray continuation bytes and those from 0xf8 up count as single characters with their own
    // value.
    const std::size_t n = b < 0xc0 ? 1 : b < 0xe0 ? 2 : b < 0xf0 ? 3 : b < 0xf8 ? 4 : 1;
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1fu : n == 3 ? b & 0x0fu : b & 0x07u;
    // A sequence running past the end is rejected before its missing bytes are read.
    bool ok = n == 1 || i + n <= text.size();
    for (std::size_t k = 1; k < n && ok; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      ok = (c >> 6) == 0x2;
      cp = cp << 6 | (c & 0x3fu);
    }
    // Only the lead byte is consumed, so decoding resumes at the very next one: C3 41 gives 0xC3
    // and then the letter A.
    if (!ok) {
      out.push_back(b);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // The lead byte takes the high bits and the next one the low six: 0xE9 becomes C3 A9.
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

bool valid_utf8(std::string_view bytes) {
  // Indexed by sequence length, the smallest code point that needs it; C0 80 decodes to 0, below
  // 0x80, and is refused as overlong.
  constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const std::size_t n = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xe  ? 3
                          : (b >> 3) == 0x1e ? 4
                                             : 0;
    if (n == 0 || i + n > bytes.size()) return false;
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1fu : n == 3 ? b & 0x0fu : b & 0x07u;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c >> 6) != 0x2) return false;
      cp = cp << 6 | (c & 0x3fu);
    }
    // Surrogates and values above 0x10ffff are not characters in UTF-8, even when their bytes are
    // well formed.
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += n;
  }
  return true;
}

std::string text_of_field(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  // Each byte becomes the code point of the same number, as in Latin-1, so the result is valid
  // UTF-8 whatever the field held.
  for (const char ch : bytes) append_utf8(out, static_cast<unsigned char>(ch));
  return out;
}

std::string cut_with_ellipsis(const std::string& utf8, std::size_t chars) {
  const std::vector<std::uint32_t> cps = decode_utf8(utf8);
  if (cps.size() <= chars) return utf8;
  std::string out;
  // `chars` does not count the ellipsis. Blanks left at the cut are dropped, so "ab cd" cut to 3
  // gives "ab" and the ellipsis.
  for (std::size_t k = 0; k < chars; ++k) append_utf8(out, cps[k]);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + "\u2026";
}

}  // namespace ds2d
