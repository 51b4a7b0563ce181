// Data-set file formats: text or binary, recognised by the library's rule,
// and the framing of a binary file's records.
#pragma once

#include <string>

namespace ds2d {

enum class Format { Text, Binary };

const char* format_name(Format f);

// The library's rule (get2da_detect_format): a binary data-set file begins
// with a 4-byte little-endian length word L and holds the same word again L
// bytes further on; anything else is text.
Format recognise(const std::string& path);

// The first break in the framing of a binary file: every record a length
// word L, L bytes, the same word again, and the file ending where a record
// ends. Empty when the framing holds; otherwise what breaks, at which byte.
std::string framing_break(const std::string& path);

}  // namespace ds2d
