// UTF-8 text: code points out of it and into it, strict validity, fixed
// fields as UTF-8, and a text cut to a number of characters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ds2d {

// Code points of UTF-8 text; a byte that begins no valid sequence stands
// for itself (Latin-1).
std::vector<std::uint32_t> decode_utf8(std::string_view text);
// Appends the UTF-8 bytes of code point `cp`.
void append_utf8(std::string& out, std::uint32_t cp);
// Valid UTF-8: well-formed sequences, no overlong forms, no surrogates,
// nothing beyond U+10FFFF.
bool valid_utf8(std::string_view bytes);

// A fixed-length text field (bytes) as UTF-8: as it stands where it is valid
// UTF-8, else every byte as a Latin-1 character.
std::string text_of_field(std::string_view bytes);

// A text cut to at most `chars` code points, an ellipsis in place of the rest.
std::string cut_with_ellipsis(const std::string& utf8, std::size_t chars);

}  // namespace ds2d
