// Recognising a data-set file's format and checking a binary file's framing.
#include "format_detection.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "detection_bytes.h"
#include "get2da.h"

namespace ds2d {

using programs::kLengthWordBytes;
using programs::little_endian_word;

// Names a file's format, recognises it from leading bytes by the library's rule, and walks a
// binary file record by record to find where its framing breaks. The walk reads only the length
// words and seeks past the data, so its memory use does not grow with the records.
const char* format_name(Format f) { return f == Format::Text ? "text" : "binary"; }

Format recognise(const std::string& path) {
  // The library's rule, on the bytes it needs.
  const std::vector<char> head = programs::detection_bytes(path);
  return get2da_detect_format(head.data(), static_cast<long long>(head.size())) ==
                 GET2DA_FORMAT_BINARY
             ? Format::Binary
             : Format::Text;
}

std::string framing_break(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string problem;
  // Between turns of the loop `at` is the start of a record, or the file's size once the last one
  // ended exactly there.
  long long at = 0;
  long long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return "";
  }
  unsigned char word[kLengthWordBytes], again[kLengthWordBytes];
  auto byte = [](long long offset) { return "at byte " + std::to_string(offset); };
  while (at < size) {
    if (size - at < kLengthWordBytes) {
      problem =
          "the file ends " + std::to_string(size - at) + " bytes into a length word " + byte(at);
      break;
    }
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(word, 1, sizeof word, f) != sizeof word)
      break;
    const long long length = little_endian_word(word);
    if (length < 0) {
      problem = "the length word " + byte(at) + " is negative (" + std::to_string(length) + ")";
      break;
    }
    const long long trailer = at + kLengthWordBytes + length;
    // Checked before seeking to the trailer. In a 16-byte file whose first word says 10, the
    // trailer would start at byte 14 and end at 18: 14 bytes are needed after the length word,
    // only 12 follow.
    if (trailer + kLengthWordBytes > size) {
      problem = "the record " + byte(at) + " claims " + std::to_string(length) +
                " bytes, which with its trailing length word need " +
                std::to_string(length + kLengthWordBytes) + ", but only " +
                std::to_string(size - at - kLengthWordBytes) + " bytes follow its length word";
      break;
    }
    if (std::fseek(f, static_cast<long>(trailer), SEEK_SET) != 0 ||
        std::fread(again, 1, sizeof again, f) != sizeof again)
      break;
    if (std::memcmp(word, again, sizeof word) != 0) {
      problem = "the trailing length word " + byte(trailer) + " (" +
                std::to_string(little_endian_word(again)) + ") differs from the leading one " +
                byte(at) + " (" + std::to_string(length) + ")";
      break;
    }
    // A record of 8 data bytes at byte 0 has its trailer at 12, so the next starts at 16. The size
    // check above keeps this from passing the end.
    at = trailer + kLengthWordBytes;
  }
  std::fclose(f);
  return problem;
}

}  // namespace ds2d
