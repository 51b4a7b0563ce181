// Helpers shared by the fuzz targets: the input cap, silenced message lines,
// a cursor over the input bytes, in-memory units, and the fields of a reader
// call with small capacities.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "dataset/dataset.h"
#include "recio/recio.h"

namespace fuzz {

// Inputs beyond this are refused, so every run stays short.
inline constexpr std::size_t kMaxInput = std::size_t{64} << 10;

// Units the targets connect; none of them is preconnected.
inline constexpr int kReadUnit = 21;
inline constexpr int kWriteUnit = 22;

// Message lines go to standard output; the targets send it to /dev/null once,
// so a run is not slowed down by them.
inline void silence_stdout() {
  static const bool done = [] {
    std::fflush(stdout);
    const int fd = ::open("/dev/null", O_WRONLY);
    if (fd >= 0) {
      ::dup2(fd, STDOUT_FILENO);
      ::close(fd);
    }
    return true;
  }();
  (void)done;
}

// A fault the target found: what differed, on standard error, then abort.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// Takes values off the front of the input; past its end every byte is 0.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : std::uint8_t{0}; }
  std::uint16_t u16() {
    const auto lo = byte();
    return static_cast<std::uint16_t>(lo | byte() << 8);
  }
  std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
  std::uint32_t u32() {
    const std::uint32_t lo = u16();
    return lo | static_cast<std::uint32_t>(u16()) << 16;
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  float real() { return std::bit_cast<float>(u32()); }
  // The next n bytes as text (fewer where the input ends).
  std::string_view text(std::size_t n) {
    n = std::min(n, size_ - pos_);
    const std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return s;
  }
  std::string_view rest() { return text(size_ - pos_); }
  bool empty() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// An in-memory file that hands out at most `chunk` bytes a read, as a pipe
// or a terminal does, so the stream's refills meet every boundary.
class TrickleBackend final : public recio::Backend {
 public:
  TrickleBackend(std::string content, std::size_t chunk, bool seekable)
      : data_(std::move(content)), chunk_(std::max<std::size_t>(chunk, 1)), seekable_(seekable) {}
  std::int64_t read(char* dst, std::size_t n) override {
    if (pos_ >= data_.size()) return 0;
    const std::size_t take = std::min({n, chunk_, data_.size() - pos_});
    std::memcpy(dst, data_.data() + pos_, take);
    pos_ += take;
    return static_cast<std::int64_t>(take);
  }
  int write(const char* src, std::size_t n) override {
    if (pos_ > data_.size()) data_.resize(pos_, '\0');
    data_.replace(pos_, std::min(n, data_.size() - pos_), src, n);
    pos_ += n;
    return 0;
  }
  int seek(std::int64_t offset) override {
    if (!seekable_) return ESPIPE;
    if (offset < 0) return EINVAL;
    pos_ = static_cast<std::size_t>(offset);
    return 0;
  }
  int truncate(std::int64_t length) override {
    if (!seekable_) return EINVAL;
    data_.resize(static_cast<std::size_t>(length));
    return 0;
  }
  bool seekable() const override { return seekable_; }
  int reopen(bool) override { return 0; }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::size_t chunk_;
  bool seekable_;
};

// How a target connects its input as a file.
struct Connection {
  bool seekable = true;
  bool blank_zero = false;
  std::size_t chunk = 0;  // 0: a MemoryBackend; otherwise a TrickleBackend of this chunk
};

// The connection byte of the formatted input targets: bit 0 blank mode zero,
// bit 1 not seekable, bits 2-4 the read size of a trickling backend (0: whole
// buffers). The higher bits are each target's own.
inline Connection formatted_connection(std::uint8_t how) {
  Connection c;
  c.blank_zero = (how & 1) != 0;
  c.seekable = (how & 2) == 0;
  c.chunk = static_cast<std::size_t>((how >> 2) & 7);
  return c;
}

// Connects `unit` to `content` in memory; disconnected at the end of the scope.
class MemoryFile {
 public:
  MemoryFile(int unit, std::string_view content, recio::Form form, const Connection& how = {})
      : unit_(unit) {
    std::unique_ptr<recio::Backend> b;
    if (how.chunk == 0) {
      b = std::make_unique<recio::MemoryBackend>(std::string(content), how.seekable);
    } else {
      b = std::make_unique<TrickleBackend>(std::string(content), how.chunk, how.seekable);
    }
    memory_ = dynamic_cast<recio::MemoryBackend*>(b.get());
    check(recio::connect_backend(unit_, std::move(b), form, how.blank_zero).ok(),
          "connecting an in-memory unit");
  }
  ~MemoryFile() { (void)recio::disconnect(unit_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  // What has been written so far (MemoryBackend only; every statement flushes).
  const std::string& data() const { return memory_->data(); }

 private:
  int unit_;
  recio::MemoryBackend* memory_ = nullptr;
};

// Reader capacities small enough that the arrays stay small.
inline constexpr int kAxisCapacity = 50;
inline constexpr int kDataCapacity = kAxisCapacity * kAxisCapacity;
// Entries past the capacities, which no reader call may touch.
inline constexpr std::size_t kGuard = 4;
inline constexpr float kUntouched = -99.0f;
inline constexpr char kFill = '#';  // what the character fields hold before a call

// The fields of one reader call: capacities in nxc, nyc and ndata, the
// arrays one guard entry longer each, to see that nothing lands past them.
struct Reader {
  std::array<float, kAxisCapacity + kGuard> x, y;
  std::array<float, kDataCapacity + kGuard> data, e;
  int ind = kReadUnit, ndata = kDataCapacity, izcode = 0, iflag = 0, nxc = kAxisCapacity,
      ixmode = 0, ixcode = 0, nyc = kAxisCapacity, iymode = 0, iycode = 0, nuserecs = 0;
  std::array<char, dataset::kTitleLen> longtitle1, longtitle2, longtitle3;
  std::array<char, dataset::kCaptionLen> xcaption, xcaption2, ycaption, ycaption2, zcaption,
      zcaption2;

  Reader() {
    x.fill(kUntouched);
    y.fill(kUntouched);
    data.fill(kUntouched);
    e.fill(kUntouched);
    for (auto* t : {&longtitle1, &longtitle2, &longtitle3}) t->fill(kFill);
    for (auto* c : {&xcaption, &xcaption2, &ycaption, &ycaption2, &zcaption, &zcaption2})
      c->fill(kFill);
  }
  // Sets the capacities again, as a caller does before every call.
  void arm() {
    nxc = kAxisCapacity;
    nyc = kAxisCapacity;
    ndata = kDataCapacity;
  }
  dataset::ReaderArgs args() {
    return {ind,       x.data(), y.data(),   data.data(), e.data(),   ndata,
            izcode,    iflag,    nxc,        ixmode,      ixcode,     nyc,
            iymode,    iycode,   longtitle1, xcaption,    xcaption2,  ycaption,
            ycaption2, zcaption, zcaption2,  nuserecs,    longtitle2, longtitle3};
  }
  // Whether the guard entries past every capacity still hold their mark.
  bool guards_intact() const {
    auto intact = [](std::span<const float> tail) {
      return std::all_of(tail.begin(), tail.end(), [](float v) { return v == kUntouched; });
    };
    return intact(std::span(x).subspan(kAxisCapacity)) &&
           intact(std::span(y).subspan(kAxisCapacity)) &&
           intact(std::span(data).subspan(kDataCapacity)) &&
           intact(std::span(e).subspan(kDataCapacity));
  }
};

// Calls read(args) on fresh capacities until it reports no more data sets or
// a failure, or `max_calls` calls have run; checks after each call that the
// counts stay within the capacities and nothing lands past them.
template <typename Read>
void read_all(Reader& r, int max_calls, Read read) {
  for (int call = 0; call < max_calls; ++call) {
    r.arm();
    dataset::ReaderArgs a = r.args();
    read(a);
    check(r.guards_intact(), "a reader wrote past a capacity");
    check(r.ndata <= kDataCapacity, "ndata beyond the capacity");
    // A count record that fails after its value was taken leaves that count,
    // uncut; the call then fails as a whole.
    check((r.nxc <= kAxisCapacity && r.nyc <= kAxisCapacity) || r.izcode == dataset::kFailed,
          "an axis count beyond the capacity in a call that succeeded");
    if (r.izcode == dataset::kNoMoreDataSets || r.izcode == dataset::kFailed) return;
  }
}

}  // namespace fuzz
