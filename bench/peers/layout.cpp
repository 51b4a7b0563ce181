// The input files of the benchmark, written field by field with the C
// library's conversions, independently of the routines measured.
#include "peers/layout.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "support/fields.h"

namespace peers {

using test_support::text;

namespace {

// Builds whole input files in memory as strings, for the caller to write out. text_file() formats
// each record with snprintf, and binary_file() gathers each record in a RecordWriter, which frames
// it with its length on both sides. text_header_lines() and binary_values_offset() compute where
// the values begin, so they must change together with the records that the two builders put ahead
// of the values.
constexpr int kPerLine = 8;  // "(1P8E12.4)" and "(1P,8E14.6)"

// Zeros are written without a sign, as the writers write them.
void append_fields(std::string& out, const std::vector<const float*>& values, const char* format) {
  char field[32];
  for (std::size_t k = 0; k < values.size(); ++k) {
    // -0.0 == 0 is true, so a negative zero is replaced by a positive one and prints as
    // "0.0000E+00".
    const float v = *values[k] == 0 ? 0.0f : *values[k];
    std::snprintf(field, sizeof field, format, static_cast<double>(v));
    out += field;
    // Ten values break after k = 7 and again after k = 9; with exactly eight, both tests hold at k
    // = 7 and one newline is written.
    if (k % kPerLine == kPerLine - 1 || k + 1 == values.size()) out += '\n';
  }
  // An empty list still makes one blank line, in step with lines_of(0) = 1.
  if (values.empty()) out += '\n';
}

// The pointers refer into v, which must outlive them and not be resized meanwhile.
std::vector<const float*> items(const std::vector<float>& v) {
  std::vector<const float*> p;
  for (const float& f : v) p.push_back(&f);
  return p;
}

std::int64_t lines_of(std::int64_t count) {
  // Rounds up: 1001 values need (1001 + 7) / 8 = 126 lines, and 8 values need one.
  return count <= 0 ? 1 : (count + kPerLine - 1) / kPerLine;
}

// The put calls append to the payload and can be chained; nothing reaches the output until end()
// closes the record. A record left without end() would be missing from bytes().
class RecordWriter {
 public:
  explicit RecordWriter(bool f2c_words) : word_(f2c_words ? 8 : 4) {}
  RecordWriter& put(const void* p, std::size_t n) {
    payload_.append(static_cast<const char*>(p), n);
    return *this;
  }
  RecordWriter& put(std::int32_t v) { return put(&v, sizeof v); }
  RecordWriter& put(float v) { return put(&v, sizeof v); }
  RecordWriter& put(const std::string& s) { return put(s.data(), s.size()); }
  void end() {
    const std::int64_t length = static_cast<std::int64_t>(payload_.size());
    // Copies the low-order 4 or 8 bytes of the 64-bit length, so the same code serves both
    // framings.
    out_.append(reinterpret_cast<const char*>(&length), word_);  // little-endian
    out_ += payload_;
    out_.append(reinterpret_cast<const char*>(&length), word_);
    payload_.clear();
  }
  std::string& bytes() { return out_; }

 private:
  std::size_t word_;
  std::string payload_, out_;
};

}  // namespace

std::string text_file(const DataSet& d, int iflag) {
  std::string out = text(d.longtitle1) + "\n";
  const int codes[] = {kIxcode, kIycode, kIzcode};
  char field[64];
  for (int c = 0; c < 3; ++c) {  // "(I3,2A40)"
    std::snprintf(field, sizeof field, "%3d", codes[c]);
    out += field + text(d.captions[2 * c]) + text(d.captions[2 * c + 1]) + "\n";
  }
  std::snprintf(field, sizeof field, "%3d\n", kNuserecs);
  out += field + text(d.longtitle2) + "\n" + text(d.longtitle3) + "\n";
  for (const std::vector<float>* axis : {&d.x, &d.y}) {
    std::snprintf(field, sizeof field, "%5zu\n", axis->size());
    out += field;
    append_fields(out, items(*axis), "%14.6E");
  }
  std::snprintf(field, sizeof field, "%6zu%6zu%20.12E\n", d.x.size(), d.y.size(),
                static_cast<double>(kScale));
  out += field;
  // The precision bounds the copy by the view's size, since a string_view need not end in a NUL.
  std::snprintf(field, sizeof field, "%2d%.*s\n", iflag, static_cast<int>(kValueFormat.size()),
                kValueFormat.data());
  out += field;
  std::vector<const float*> values;
  for (std::size_t k = 0; k < d.data.size(); ++k) {
    values.push_back(&d.data[k]);
    // With iflag 2 the order is data[0], e[0], data[1], e[1], so a line holds four pairs. With
    // iflag 1, e is left out of the file.
    if (iflag == 2) values.push_back(&d.e[k]);
  }
  append_fields(out, values, "%12.4E");
  return out;
}

std::int64_t text_header_lines(Grid grid) {
  // Title, three code records, the count, two user records; each axis with
  // its count; dimensions and flag.
  return 7 + 1 + lines_of(grid.nx) + 1 + lines_of(grid.ny) + 2;
}

std::string binary_file(const DataSet& d, int iflag, bool f2c_words) {
  RecordWriter w(f2c_words);
  w.put(text(d.longtitle1)).end();
  const std::int32_t codes[] = {kIxcode, kIycode, kIzcode};
  for (int c = 0; c < 3; ++c)
    w.put(codes[c]).put(text(d.captions[2 * c])).put(text(d.captions[2 * c + 1])).end();
  w.put(std::int32_t{kNuserecs}).end();
  w.put(text(d.longtitle2)).end();
  w.put(text(d.longtitle3)).end();
  for (const std::vector<float>* axis : {&d.x, &d.y}) {
    w.put(static_cast<std::int32_t>(axis->size())).end();
    w.put(axis->data(), axis->size() * sizeof(float)).end();
  }
  w.put(static_cast<std::int32_t>(d.x.size())).put(static_cast<std::int32_t>(d.y.size()));
  w.put(kScale).end();
  std::string fmt(kFormatLen, ' ');
  fmt.replace(0, 3, "(*)");
  w.put(std::int32_t{iflag}).put(fmt).end();
  if (iflag == 2) {
    for (std::size_t k = 0; k < d.data.size(); ++k) w.put(d.data[k]).put(d.e[k]);
    // All pairs form one record here, whereas the other layout ends a record after data and
    // another after e.
    w.end();
  } else {
    w.put(d.data.data(), d.data.size() * sizeof(float)).end();
    w.put(d.e.data(), d.e.size() * sizeof(float)).end();
  }
  return std::move(w.bytes());
}

std::int64_t binary_values_offset(Grid grid) {
  constexpr std::int64_t kFraming = 8;
  const std::int64_t payloads = kTitleLen + 3 * (4 + 2 * kCaptionLen) + 4 + 2 * kTitleLen + 4 +
                                4 * std::int64_t{grid.nx} + 4 + 4 * std::int64_t{grid.ny} + 12 + 4 +
                                kFormatLen;
  // Thirteen complete records come first: seven of titles and codes, two for each axis, the
  // dimensions and the flag. Each has two 4-byte length words, and the last 4 skips the leading
  // word of the value record.
  return payloads + 13 * kFraming + 4;
}

}  // namespace peers
