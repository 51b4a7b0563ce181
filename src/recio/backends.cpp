// The backends streams read and write through: a named file on a file
// descriptor, a preconnected standard stream over its C stream, and an
// in-memory file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "recio/stream.h"

namespace recio {
namespace {

// A named file on a file descriptor. Direction changes open the file again
// with the access they need (unless it was opened for both) and check that
// it is still the same file. Of a regular file it knows the length, as far
// as its own writes change it, so that a cut at or beyond the end costs no
// system call.
class FdBackend final : public Backend {
 public:
  FdBackend(int fd, std::string path, FdAccess access, bool seekable, dev_t device, ino_t inode,
            std::int64_t length)
      : fd_(fd), path_(std::move(path)), writable_(access != FdAccess::Read),
        readable_(access != FdAccess::Write), seekable_(seekable), device_(device), inode_(inode),
        length_(length) {}
  ~FdBackend() override { close(); }

  std::int64_t read(char* dst, std::size_t n) override {
    for (;;) {
      ssize_t got = ::read(fd_, dst, n);
      if (got >= 0) {
        at_ += got;
        return got;
      }
      if (errno != EINTR) return -errno_or(EIO);
    }
  }
  int write(const char* src, std::size_t n) override {
    while (n > 0) {
      ssize_t put = ::write(fd_, src, n);
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno_or(EIO);
      }
      src += put;
      n -= static_cast<std::size_t>(put);
      at_ += put;
      if (length_ >= 0) length_ = std::max(length_, at_);
    }
    return 0;
  }
  int seek(std::int64_t offset) override {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return errno_or(ESPIPE);
    at_ = offset;
    return 0;
  }
  int truncate(std::int64_t length) override {
    if (length_ >= 0 && length_ <= length) return 0;  // nothing beyond: nothing to cut
    if (::ftruncate(fd_, static_cast<off_t>(length)) < 0) return errno_or(EIO);
    if (length_ >= 0) length_ = length;
    return 0;
  }
  bool seekable() const override { return seekable_; }
  bool identity(dev_t& device, ino_t& inode) const {
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
  }
  int reopen(bool for_write) override {
    if (for_write ? writable_ : readable_) return 0;
    const int failure = for_write ? kCantWrite.code : kCantRead.code;
    off_t at = seekable_ ? ::lseek(fd_, 0, SEEK_CUR) : 0;
    // Read and write when the file allows both, else just what is asked.
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    bool both = fd >= 0;
    if (fd < 0) fd = ::open(path_.c_str(), (for_write ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return failure;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_dev != device_ || st.st_ino != inode_ ||
        (seekable_ && ::lseek(fd, at, SEEK_SET) < 0)) {
      ::close(fd);
      return failure;
    }
    ::close(fd_);
    fd_ = fd;
    readable_ = both || !for_write;
    writable_ = both || for_write;
    return 0;
  }
  int close() override {
    if (fd_ < 0) return 0;
    int r = ::close(fd_);
    fd_ = -1;
    return r < 0 ? errno_or(EIO) : 0;
  }

 private:
  int fd_;
  std::string path_;
  bool writable_, readable_, seekable_;
  dev_t device_;
  ino_t inode_;
  std::int64_t length_;  // a regular file's length; -1 when not known
  std::int64_t at_ = 0;  // the descriptor's offset, from the start of the connection
};

// A preconnected standard stream, shared with the rest of the process
// through its C stream, so that lines keep their order with other output.
class StdioBackend final : public Backend {
 public:
  StdioBackend(std::FILE* f, bool output) : f_(f), output_(output) {}
  std::int64_t read(char* dst, std::size_t n) override {
    // Whole lines as they come, so a terminal or a pipe never blocks for more.
    std::size_t got = 0;
    while (got < n) {
      int c = std::getc(f_);
      if (c == EOF) {
        if (std::ferror(f_)) {
          std::clearerr(f_);
          return got > 0 ? static_cast<std::int64_t>(got) : -EIO;
        }
        std::clearerr(f_);
        break;
      }
      dst[got++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    return static_cast<std::int64_t>(got);
  }
  int write(const char* src, std::size_t n) override {
    if (n > 0 && std::fwrite(src, 1, n, f_) != n) return errno_or(EIO);
    return 0;
  }
  int flush() override { return std::fflush(f_) != 0 ? errno_or(EIO) : 0; }
  int seek(std::int64_t offset) override {
    return std::fseek(f_, static_cast<long>(offset), SEEK_SET) != 0 ? errno_or(ESPIPE) : 0;
  }
  int truncate(std::int64_t) override { return 0; }
  bool seekable() const override { return false; }
  int reopen(bool for_write) override {
    if (for_write == output_) return 0;
    return for_write ? kCantWrite.code : kCantRead.code;
  }

 private:
  std::FILE* f_;
  bool output_;
};

}  // namespace

std::unique_ptr<Backend> make_fd_backend(int fd, std::string path, FdAccess access, bool seekable,
                                         dev_t device, ino_t inode, std::int64_t length) {
  return std::make_unique<FdBackend>(fd, std::move(path), access, seekable, device, inode, length);
}

bool fd_identity(const Backend* backend, dev_t& device, ino_t& inode) {
  const auto* fd = dynamic_cast<const FdBackend*>(backend);
  return fd != nullptr && fd->identity(device, inode);
}

std::unique_ptr<Backend> make_stdio_backend(std::FILE* f, bool output) {
  return std::make_unique<StdioBackend>(f, output);
}

std::int64_t MemoryBackend::read(char* dst, std::size_t n) {
  if (pos_ >= data_.size()) return 0;
  std::size_t take = std::min(n, data_.size() - pos_);
  std::memcpy(dst, data_.data() + pos_, take);
  pos_ += take;
  return static_cast<std::int64_t>(take);
}

int MemoryBackend::write(const char* src, std::size_t n) {
  if (pos_ > data_.size()) data_.resize(pos_, '\0');
  std::size_t overlap = std::min(n, data_.size() - pos_);
  data_.replace(pos_, overlap, src, n);
  pos_ += n;
  return 0;
}

int MemoryBackend::seek(std::int64_t offset) {
  if (!seekable_) return ESPIPE;
  if (offset < 0) return EINVAL;
  pos_ = static_cast<std::size_t>(offset);
  return 0;
}

int MemoryBackend::truncate(std::int64_t length) {
  if (fail_truncate_) return fail_truncate_;
  if (!seekable_) return EINVAL;
  data_.resize(static_cast<std::size_t>(length));
  return 0;
}

}  // namespace recio
