// The limits: the least that any program must do for each work.
// Text read: one read of the file, then the faster of fast_float and
// std::from_chars (both to float, measured before the timed runs) over every
// number of the value records. Text write: std::to_chars of every value into
// one buffer (right-aligned in 12 columns, eight to a line), then one write.
// Binary: one read or write of each value payload straight into or out of
// the arrays; pairs (iflag 2) split or joined in one pass through one buffer.
// A read applies the scale, as the readers must: in the pass that splits
// pairs, or in one pass over the values. Every run opens and closes its
// file, as the other programs do. Buffers are allocated ahead of the timed
// runs.
#include <fcntl.h>
#include <unistd.h>

#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "peers/layout.h"
#include "peers/peers.h"

namespace peers {

namespace {

constexpr std::size_t kFieldWidth = 12, kPerLine = 8;

bool read_at(int fd, void* p, std::size_t n, off_t offset) {
  auto* at = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t got = pread(fd, at, n, offset);
    if (got <= 0) return false;
    at += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

bool write_all(int fd, const void* p, std::size_t n) {
  const auto* at = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t put = ::write(fd, at, n);
    if (put <= 0) return false;
    at += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool write_file(const std::string& path, const void* p, std::size_t n) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0) return false;
  const bool ok = write_all(fd, p, n);
  return ::close(fd) == 0 && ok;
}

std::size_t file_size(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) fail("cannot open " + path);
  std::fseek(f, 0, SEEK_END);
  const long size = std::ftell(f);
  std::fclose(f);
  return static_cast<std::size_t>(size);
}

// The parsers of the text read: one number at p, to float.
enum class Parser { FastFloat, FromChars };
const char* parse(Parser parser, const char* p, const char* end, float& v) {
  if (parser == Parser::FastFloat) {
    const fast_float::from_chars_result r = fast_float::from_chars(p, end, v);
    return r.ec == std::errc() ? r.ptr : nullptr;
  }
  const std::from_chars_result r = std::from_chars(p, end, v);
  return r.ec == std::errc() ? r.ptr : nullptr;
}

void scale(DataSet& d) {
  for (std::vector<float>* v : {&d.data, &d.e})
    for (float& x : *v) x *= kScale;
}

bool read_text(const Options& o, DataSet& d, std::vector<char>& buffer, Parser parser) {
  const int fd = ::open(o.files.text(iflag_of(o.work)).c_str(), O_RDONLY);
  if (fd < 0) return false;
  const bool read_ok = read_at(fd, buffer.data(), buffer.size(), 0);
  if (::close(fd) != 0 || !read_ok) return false;
  const char* p = buffer.data();
  const char* end = p + buffer.size();
  for (std::int64_t line = 0; line < text_header_lines(o.grid); ++line) {
    p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!p) return false;
    ++p;
  }
  const bool pairs = iflag_of(o.work) == 2;
  for (std::size_t k = 0; k < d.data.size(); ++k) {
    for (float* to : {&d.data[k], &d.e[k]}) {
      while (p < end && (*p == ' ' || *p == '\n')) ++p;
      p = parse(parser, p, end, *to);
      if (!p) return false;
      if (!pairs) break;
    }
  }
  scale(d);
  return true;
}

// The faster parser on this file: the least of three runs with each.
Parser faster_parser(const Options& o, DataSet& d, std::vector<char>& buffer) {
  using Clock = std::chrono::steady_clock;
  Parser best = Parser::FastFloat;
  Clock::duration least = Clock::duration::max();
  for (Parser parser : {Parser::FastFloat, Parser::FromChars}) {
    for (int run = 0; run < 3; ++run) {
      const Clock::time_point t0 = Clock::now();
      if (!read_text(o, d, buffer, parser)) fail("the text limit cannot read its file");
      const Clock::duration t = Clock::now() - t0;
      if (t < least) {
        least = t;
        best = parser;
      }
    }
  }
  return best;
}

bool read_binary(const Options& o, DataSet& d, std::vector<float>& pairs) {
  const int fd = ::open(o.files.binary(iflag_of(o.work), false).c_str(), O_RDONLY);
  if (fd < 0) return false;
  const auto offset = static_cast<off_t>(binary_values_offset(o.grid));
  const std::size_t n = d.data.size(), bytes = n * sizeof(float);
  bool ok = false;
  if (iflag_of(o.work) == 2) {
    ok = read_at(fd, pairs.data(), 2 * bytes, offset);
    for (std::size_t k = 0; k < n; ++k) {
      d.data[k] = pairs[2 * k] * kScale;
      d.e[k] = pairs[2 * k + 1] * kScale;
    }
  } else {
    constexpr off_t kFraming = 8;  // the trailing and the leading word between the records
    ok = read_at(fd, d.data.data(), bytes, offset) &&
         read_at(fd, d.e.data(), bytes, offset + static_cast<off_t>(bytes) + kFraming);
    scale(d);
  }
  return ::close(fd) == 0 && ok;
}

bool write_text(const std::string& path, const DataSet& d, std::vector<char>& buffer) {
  char* p = buffer.data();
  std::size_t field = 0;
  char digits[32];
  for (std::size_t k = 0; k < d.data.size(); ++k) {
    for (float v : {d.data[k], d.e[k]}) {
      const std::to_chars_result r =
          std::to_chars(digits, digits + sizeof digits, v, std::chars_format::scientific, 4);
      const auto len = static_cast<std::size_t>(r.ptr - digits);
      std::memset(p, ' ', kFieldWidth - len);
      std::memcpy(p + kFieldWidth - len, digits, len);
      p += kFieldWidth;
      if (++field % kPerLine == 0) *p++ = '\n';
    }
  }
  if (field % kPerLine != 0) *p++ = '\n';
  return write_file(path, buffer.data(), static_cast<std::size_t>(p - buffer.data()));
}

bool write_binary(const std::string& path, const DataSet& d, std::vector<float>& pairs) {
  for (std::size_t k = 0; k < d.data.size(); ++k) {
    pairs[2 * k] = d.data[k];
    pairs[2 * k + 1] = d.e[k];
  }
  return write_file(path, pairs.data(), pairs.size() * sizeof(float));
}

}  // namespace

Result run_limit(const Options& o) {
  Result r;
  DataSet d(o.grid);
  const std::size_t n = d.data.size();
  const bool reading = is_read(o.work), text = is_text(o.work);
  const std::string out = o.files.output(o.work, "limit");
  std::vector<char> chars;
  std::vector<float> pairs;
  if (reading && text) chars.resize(file_size(o.files.text(iflag_of(o.work))));
  if (!reading && text) chars.resize(2 * n * kFieldWidth + 2 * n / kPerLine + 1);
  if (!text) pairs.resize(2 * n);
  if (!reading && !load_values(o.files, d)) fail("cannot load " + o.files.values());
  auto prepare = [&] {
    if (!reading) std::remove(out.c_str());
  };
  const Parser parser = reading && text ? faster_parser(o, d, chars) : Parser::FastFloat;
  repeat(o, r, prepare, [&] {
    if (reading) return text ? read_text(o, d, chars, parser) : read_binary(o, d, pairs);
    return text ? write_text(out, d, chars) : write_binary(out, d, pairs);
  });
  if (reading) r.checksum = checksum(d);
  return r;
}

}  // namespace peers
