// The buffered stream over a backend or over bytes in memory.
#include "recio/stream.h"

#include <cerrno>
#include <cstring>

namespace recio {

void Stream::attach(std::unique_ptr<Backend> backend) {
  backend_ = std::move(backend);
  if (!buf_) buf_ = std::make_unique<char[]>(kBufferSize);
  in_ = buf_.get();
  over_bytes_ = false;
  pos_ = end_ = 0;
  base_ = 0;
  writing_ = false;
  record_start_ = 0;
}

void Stream::attach_bytes(std::string_view bytes) {
  backend_.reset();
  in_ = bytes.data() != nullptr ? bytes.data() : "";  // never a null pointer to read from
  over_bytes_ = true;
  pos_ = 0;
  end_ = bytes.size();
  base_ = 0;
  writing_ = false;
  record_start_ = 0;
}

// Buffered output is not written here, so flush first. Afterwards backend_ is null: fills report
// end of file and put gives EBADF.
std::unique_ptr<Backend> Stream::detach() {
  in_ = buf_.get();
  over_bytes_ = false;
  pos_ = end_ = 0;
  base_ = 0;
  writing_ = false;
  return std::move(backend_);
}

std::int64_t Stream::refill(std::size_t n) {
  // Attached bytes are the whole file: there is nothing more to read.
  if (!backend_) return static_cast<std::int64_t>(end_ - pos_);
  // More than the longest record consumed since the last line feed.
  if (record_limit_ > 0 &&
      base_ + static_cast<std::int64_t>(pos_) - record_start_ > record_limit_) {
    return -kRecordTooLong.code;
  }
  // Keep the unread bytes, moved to the front, and read behind them until n
  // are there or the file ends.
  if (pos_ > 0) {
    std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
    base_ += static_cast<std::int64_t>(pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  while (end_ < n) {
    std::int64_t got = backend_->read(buf_.get() + end_, kBufferSize - end_);
    if (got < 0) return got;
    if (got == 0) break;
    end_ += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(end_ - pos_);
}

std::int64_t Stream::read_through(char* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (pos_ == end_) {
      // Large transfers go straight into the destination.
      if (backend_ && n - done >= kBufferSize / 2) {
        base_ += static_cast<std::int64_t>(end_);
        pos_ = end_ = 0;
        std::int64_t got = backend_->read(dst + done, n - done);
        if (got < 0) return got;
        if (got == 0) break;
        base_ += got;
        done += static_cast<std::size_t>(got);
        continue;
      }
      std::int64_t got = refill(1);
      if (got < 0) return got;
      if (got == 0) break;
    }
    std::size_t take = std::min(n - done, end_ - pos_);
    std::memcpy(dst + done, in_ + pos_, take);
    pos_ += take;
    done += take;
  }
  return static_cast<std::int64_t>(done);
}

int Stream::skip_line() {
  for (;;) {
    if (pos_ == end_) {
      std::int64_t got = refill(1);
      if (got < 0) return static_cast<int>(got);
      if (got == 0) return 0;
    }
    const void* lf = std::memchr(in_ + pos_, '\n', end_ - pos_);
    if (lf) {
      pos_ = static_cast<std::size_t>(static_cast<const char*>(lf) - in_);
      return pass_line_feed() == 0 ? 1 : -kRecordTooLong.code;
    }
    pos_ = end_;
  }
}

int Stream::pass_line_feed() {
  const std::int64_t at = base_ + static_cast<std::int64_t>(pos_);
  if (record_limit_ > 0 && at - record_start_ > record_limit_) return -kRecordTooLong.code;
  ++pos_;
  record_start_ = at + 1;
  return 0;
}

int Stream::seek_far(std::int64_t offset) {
  // A move back within the present record keeps its start; any other move
  // starts counting afresh.
  if (offset < record_start_ || offset > this->offset()) record_start_ = offset;
  if (!backend_) {
    // Within the attached bytes only.
    if (offset < 0 || offset > static_cast<std::int64_t>(end_)) return EINVAL;
    pos_ = static_cast<std::size_t>(offset);
    return 0;
  }
  if (writing_) {
    if (int e = drain()) return e;
    if (int e = backend_->seek(offset)) return e;
    base_ = offset;
    return 0;
  }
  std::int64_t buffered_end = base_ + static_cast<std::int64_t>(end_);
  if (offset >= base_ && offset <= buffered_end) {
    pos_ = static_cast<std::size_t>(offset - base_);
    return 0;
  }
  if (int e = backend_->seek(offset)) return e;
  base_ = offset;
  pos_ = end_ = 0;
  return 0;
}

bool Stream::ends_before(std::int64_t offset) {
  if (offset <= 0) return false;
  if (!backend_) return offset > static_cast<std::int64_t>(end_);
  if (!writing_ && offset - 1 >= base_ && offset - 1 < base_ + static_cast<std::int64_t>(end_))
    return false;
  bool missing = false;
  if (seek(offset - 1) == 0) missing = fill(1) == 0;
  (void)seek(offset);
  return missing;
}

int Stream::begin_reading() {
  if (!writing_) return 0;
  if (int e = drain()) return e;
  base_ += static_cast<std::int64_t>(end_);
  pos_ = end_ = 0;
  writing_ = false;
  record_start_ = base_;
  return 0;
}

int Stream::begin_writing() {
  if (!backend_) return EBADF;
  if (writing_) return 0;
  std::int64_t at = base_ + static_cast<std::int64_t>(pos_);
  // The backend has read ahead of the cursor; put it back where the cursor is.
  if (end_ != pos_ && backend_->seekable()) {
    // With base_ 0, pos_ 80 and end_ 4096 the backend is at 4096, and writing there would miss the
    // cursor by 4016 bytes.
    if (int e = backend_->seek(at)) return e;
  }
  base_ = at;
  pos_ = end_ = 0;
  writing_ = true;
  return 0;
}

int Stream::put_through(const char* src, std::size_t n) {
  if (!backend_) return EBADF;
  while (n > 0) {
    if (end_ == kBufferSize || (n >= kBufferSize / 2 && n > kBufferSize - end_)) {
      if (int e = drain()) return e;
    }
    if (end_ == 0 && n >= kBufferSize / 2) {
      if (int e = write_run(src, n)) return e;
      base_ += static_cast<std::int64_t>(n);
      return 0;
    }
    std::size_t take = std::min(n, kBufferSize - end_);
    std::memcpy(buf_.get() + end_, src, take);
    end_ += take;
    src += take;
    n -= take;
  }
  return 0;
}

bool Stream::patch(std::int64_t offset, const char* src, std::size_t n) {
  if (!writing_ || offset < base_) return false;
  const auto at = static_cast<std::uint64_t>(offset - base_);
  // Testing at first keeps end_ - at from wrapping. With base_ 100 and end_ 50, four bytes fit at
  // offset 146 but not at 147.
  if (at > end_ || n > end_ - at) return false;
  std::memcpy(buf_.get() + at, src, n);
  return true;
}

int Stream::drain() {
  if (!writing_ || end_ == 0) return 0;
  int e = write_run(buf_.get(), end_);
  // Whatever happened, the bytes are no longer ours to write again.
  if (e == 0 || !realigned_) base_ += static_cast<std::int64_t>(end_);
  end_ = 0;
  return e;
}

// A run of bytes for the file at base_. When the backend fails, how many of
// them reached the file is not known (a full disk takes a part): the backend
// goes back to base_, the end of what surely reached it, so that the
// position, the next write and the cut of a disconnection count only those
// bytes. realigned_ tells whether that move succeeded.
int Stream::write_run(const char* src, std::size_t n) {
  const int e = backend_->write(src, n);
  realigned_ = e != 0 && backend_->seekable() && backend_->seek(base_) == 0;
  return e;
}

int Stream::flush() {
  if (int e = drain()) return e;
  return backend_ ? backend_->flush() : 0;
}

}  // namespace recio
