// A buffered byte stream over a backend, and the unit table. Internal to the
// record I/O layer: statements read fields straight out of the buffer.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "recio/recio.h"

namespace recio {

// The stream is either reading (buffer bytes [0, end_) came from the file at
// offset base_, the cursor is at pos_) or writing (bytes [0, end_) wait to be
// written at offset base_). One backend call per fill or flush.
//
// A stream over bytes has no backend and no buffer of its own: the bytes are
// the whole file and are read where they stand (internal reads), so
// attaching them allocates nothing. It can seek within them and cannot write.
class Stream {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{1} << 16;

  void attach(std::unique_ptr<Backend> backend);
  void attach_bytes(std::string_view bytes);
  std::unique_ptr<Backend> detach();
  Backend* backend() const { return backend_.get(); }
  bool seekable() const { return backend_ ? backend_->seekable() : over_bytes_; }

  // Reading. Makes at least n bytes (n <= kBufferSize / 2) available at the
  // cursor unless the file ends first; returns how many are available (0 at
  // end of file) or -errno.
  std::int64_t fill(std::size_t n) {
    if (end_ - pos_ >= n) return static_cast<std::int64_t>(end_ - pos_);
    return refill(n);
  }
  const char* data() const { return in_ + pos_; }
  std::size_t available() const { return end_ - pos_; }
  void advance(std::size_t n) { pos_ += n; }
  std::size_t behind() const { return pos_; }  // buffered bytes before the cursor
  void back(std::size_t n) { pos_ -= n; }
  // Reads exactly n bytes into dst unless the file ends: bytes copied, or -errno.
  // Bytes already in the buffer are copied here.
  std::int64_t read_bytes(char* dst, std::size_t n) {
    if (n != 0 && end_ - pos_ >= n) {
      std::memcpy(dst, in_ + pos_, n);
      pos_ += n;
      return static_cast<std::int64_t>(n);
    }
    return read_through(dst, n);
  }
  // Passes over bytes up to and including the next line feed. Returns 1 if a
  // line feed was consumed, 0 if the file ended first, or -errno.
  int skip_line();
  // Passes over the line feed at the cursor: 0, or -129 when it ends a
  // record that is too long.
  int pass_line_feed();
  // Records are lines of at most `limit` bytes (formatted units, with
  // kMaxRecordLength; 0: no limit): reading more of one record than that
  // gives -129 (kRecordTooLong), from fill, skip_line and pass_line_feed.
  // Counting starts at the last line feed passed, a seek or a change of
  // direction.
  void limit_records(std::int64_t limit) { record_limit_ = limit; }
  // Where the present record (a line of a formatted unit) begins; a record
  // begins after each line feed passed or written (start_record), at a
  // change of direction, and where a seek lands outside the present record.
  std::int64_t record_start() const { return record_start_; }
  void start_record() { record_start_ = offset(); }

  // The logical position: the read cursor, or the end of what was written.
  std::int64_t offset() const { return writing_ ? base_ + static_cast<std::int64_t>(end_) : base_ + static_cast<std::int64_t>(pos_); }
  // Moves to an absolute offset: 0 or an errno. A move forward within the
  // bytes read into the buffer is made here.
  int seek(std::int64_t offset) {
    if (!writing_ && backend_ && offset >= this->offset() &&
        offset <= base_ + static_cast<std::int64_t>(end_)) {
      if (offset > this->offset()) record_start_ = offset;
      pos_ = static_cast<std::size_t>(offset - base_);
      return 0;
    }
    return seek_far(offset);
  }
  // Whether the file ends before `offset` (the byte before it is missing):
  // where an end step moved past the end of the file. Leaves the stream at
  // `offset`; a read that fails answers false.
  bool ends_before(std::int64_t offset);

  // Switches between reading and writing at the logical position: 0 or an errno.
  int begin_reading();
  int begin_writing();
  bool writing() const { return writing_; }

  // Writing: buffers bytes, writing through when the buffer is full; a run
  // at least half the buffer long goes to the backend in one call. 0 or errno.
  int put(const char* src, std::size_t n) {
    // A short run with room in the buffer is only copied there.
    if (backend_ && n != 0 && n < kBufferSize / 2 && kBufferSize - end_ >= n) {
      std::memcpy(buf_.get() + end_, src, n);
      end_ += n;
      return 0;
    }
    return put_through(src, n);
  }
  // Room for n bytes (n <= kBufferSize) at the end of the buffer, writing
  // the buffer out first when it has less: 0 or an errno. The caller fills
  // space() and then commits what it filled.
  int reserve(std::size_t n) {
    if (kBufferSize - end_ >= n) return 0;
    return drain();
  }
  char* space() { return buf_.get() + end_; }
  void commit(std::size_t n) { end_ += n; }
  // Overwrites n bytes at an absolute offset when all of them are still in
  // the buffer, not yet written; returns whether they were.
  bool patch(std::int64_t offset, const char* src, std::size_t n);
  // Writes buffered bytes and flushes the backend: 0 or an errno.
  int flush();
  // Writes buffered bytes without flushing the backend: 0 or an errno.
  int drain();

 private:
  std::int64_t refill(std::size_t n);
  int seek_far(std::int64_t offset);
  int put_through(const char* src, std::size_t n);
  std::int64_t read_through(char* dst, std::size_t n);
  int write_run(const char* src, std::size_t n);
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<char[]> buf_;  // the buffer of a stream over a backend
  const char* in_ = nullptr;     // where reads take bytes: buf_, or the attached bytes
  bool over_bytes_ = false;      // attached to bytes, without a backend
  std::size_t pos_ = 0, end_ = 0;
  std::int64_t base_ = 0;
  bool writing_ = false;
  bool realigned_ = false;  // the last failed write moved the backend back to base_
  std::int64_t record_limit_ = 0;
  std::int64_t record_start_ = 0;  // offset of the first byte of the present record
};

// The lock of a unit, which the thread that holds it may take again: a
// routine call holds its unit and each of its statements takes it once more.
// Taking it again is a look at the owner and a count, no call into the
// thread library. Only the owner stores its own id, so a thread finds its
// id there exactly while it holds the lock.
class UnitLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return;
    }
    mutex_.lock();
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
  }
  bool try_lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (owner_.load(std::memory_order_relaxed) == me) {
      ++depth_;
      return true;
    }
    if (!mutex_.try_lock()) return false;
    owner_.store(me, std::memory_order_relaxed);
    depth_ = 1;
    return true;
  }
  void unlock() {
    if (--depth_ > 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    mutex_.unlock();
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  unsigned depth_ = 0;  // holds of the owner
};

// Units of different threads do not share cache lines (two lines, for the
// prefetcher that fetches them in pairs): a statement writes its stream's
// cursor for every field.
inline constexpr std::size_t kUnitAlignment = 128;

// One entry of the unit table.
class alignas(kUnitAlignment) Unit {
 public:
  int number = 0;
  bool connected = false;
  bool preconnected = false;  // standard error, input or output: never closed
  Form form = Form::Formatted;
  bool blank_zero = false;    // blank mode of numeric input fields
  bool end_of_file = false;   // the end-of-file flag
  bool last_wrote = false;    // the last statement on the unit wrote
  bool write_only = false;    // connected for writing only, not yet written
  std::string name;           // file name as connected (empty when preconnected)
  dev_t device = 0;
  ino_t inode = 0;
  // device and inode are not known yet: the connection created the file,
  // and they are asked of its descriptor when a request needs them.
  bool identity_pending = false;
  Stream stream;
  // Formatted units: line feeds passed so far (set afresh by a connection
  // and by a seek); the present line begins at stream.record_start().
  std::int64_t lines = 0;
  // Held by a thread for its statements (and routine calls) on the unit.
  UnitLock mutex;
  // Room kept from statement to statement: the record a formatted write
  // builds, and the pairs an unformatted statement splits or gathers.
  std::string record;
  std::unique_ptr<char[]> pair_run;
};

// Passes over the rest of the present line of u, up to and including its
// line feed, counting it: 1 if a line feed was passed, 0 if the file ended
// first, or -errno.
inline int pass_line(Unit& u) {
  const int r = u.stream.skip_line();
  if (r == 1) ++u.lines;
  return r;
}
// Counts a line feed just taken from or written to u's stream.
inline void count_line(Unit& u) {
  ++u.lines;
  u.stream.start_record();
}

enum class StatementKind : std::uint8_t { Formatted, List, Unformatted };

// The unit numbered n, or null when n is outside 0-99. Prepares the
// preconnected units on first use.
Unit* find_unit(int n);

// Start step shared by all statements: the statement's serial, then the
// unit number (101), the hold on the unit (waiting for other threads),
// implicit connection (114, or 102 for list-directed statements), the form
// check (102, 103). The direction change and the end-of-file check follow
// in prepare_read / prepare_write.
Outcome open_statement(int n, StatementKind kind, Unit*& out, UnitHold& hold,
                       std::uint64_t& serial);

// The start step of a formatted statement up to its direction change:
// open_statement's, then a run-time format text, when there is one,
// compiled into `runtime` (100). `out` is set once the unit is held.
Outcome open_formatted_statement(int n, const std::string_view* format_text, FormatProgram& runtime,
                                 Unit*& out, UnitHold& hold, std::uint64_t& serial);

// The calling thread's record of its last failed statement, to be filled.
StatementFailure& failure_slot();
// A failure of statement `serial` on u with nothing known of a field: the
// line or record where u stands.
void note_unit_failure(std::uint64_t serial, const Unit* u, Outcome o, bool formatted);
// Whether the end of the file, met on formatted unit u, cut its last line short.
inline bool ends_inside_line(const Unit& u) {
  return u.stream.offset() > u.stream.record_start();
}
// Notes that statement `serial`, a read, passed over bytes the file lacks.
void note_record_cut_by_end(std::uint64_t serial);
// Direction change for a read (126), then the end-of-file flag (-1) when
// check_eof is set.
Outcome prepare_read(Unit& unit, bool check_eof);
// Direction change for a write (127); a unit connected for writing only is
// emptied by its first write.
Outcome prepare_write(Unit& unit);

// The unit of an internal read: `bytes`, read in place, as the whole file.
Unit& internal_unit(std::string_view bytes, bool blank_zero);

// A backend over a file descriptor of a named file, open for reading,
// writing or both; `length` is a regular file's length (-1 otherwise).
enum class FdAccess : std::uint8_t { Read, Write, Both };
std::unique_ptr<Backend> make_fd_backend(int fd, std::string path, FdAccess access, bool seekable,
                                         dev_t device, ino_t inode, std::int64_t length);
// The device and inode of the file an FdBackend is open on, asked of its
// descriptor: false for any other backend, or when they cannot be had.
bool fd_identity(const Backend* backend, dev_t& device, ino_t& inode);
// A backend over a preconnected standard stream (stdin for input, stdout or
// stderr for output), through its C stream.
std::unique_ptr<Backend> make_stdio_backend(std::FILE* f, bool output);

// The errno a failed system call left, or `fallback` when it left none.
inline int errno_or(int fallback) { return errno != 0 ? errno : fallback; }

}  // namespace recio
