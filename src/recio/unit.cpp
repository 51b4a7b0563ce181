// The unit table: preconnected standard streams, connection and disconnection
// requests, implicit connection, direction changes and outcome texts.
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

// Keeps a fixed table of units, each with a stream over a backend that is either a file descriptor
// or a C stream. A connect request settles the path, opens the file and attaches the backend;
// open_statement finds the unit, or connects it implicitly, and checks its form. The prepare calls
// then turn the direction, backend first and stream second, before any data moves. The flags
// last_wrote, write_only and end_of_file carry state from one statement to the next, and
// disconnect uses the first to decide whether to cut the file. System failures travel as errno
// values, with a nonzero fallback so that none reads as success.
int errno_or(int fallback) { return errno != 0 ? errno : fallback; }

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
          // Bytes taken before the error are handed over as a short read; -EIO is returned only
          // when there are none.
          return got > 0 ? static_cast<std::int64_t>(got) : -EIO;
        }
        // Without this the C stream could keep reporting its end, and a terminal could not supply
        // more input to a later read.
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
  // Holds even when the stream is redirected to a regular file.
  bool seekable() const override { return false; }
  // The direction is fixed at construction: asking standard input for writing gives the kCantWrite
  // code, and nothing is ever opened again.
  int reopen(bool for_write) override {
    if (for_write == output_) return 0;
    return for_write ? kCantWrite.code : kCantRead.code;
  }

 private:
  std::FILE* f_;
  bool output_;
};

// The table is made on first use, once, whichever thread comes first.
Unit* make_table() {
  static Unit storage[kMaxUnit + 1];
  for (int i = 0; i <= kMaxUnit; ++i) storage[i].number = i;
  struct Standard { int unit; std::FILE* f; bool output; };
  for (Standard s : {Standard{kStdErrUnit, stderr, true}, Standard{kStdInUnit, stdin, false},
                     Standard{kStdOutUnit, stdout, true}}) {
    Unit& u = storage[s.unit];
    u.stream.attach(std::make_unique<StdioBackend>(s.f, s.output));
    u.stream.limit_records(kMaxRecordLength);
    if (s.output) (void)u.stream.begin_writing();
    u.connected = true;
    u.preconnected = true;
    struct stat st {};
    if (::fstat(::fileno(s.f), &st) == 0) {
      u.device = st.st_dev;
      u.inode = st.st_ino;
    }
  }
  return storage;
}

Unit* units() {
  static Unit* const table = make_table();
  return table;
}

// Statements started on this thread, and where the last failed one stopped.
thread_local std::uint64_t serial_count = 0;
thread_local StatementFailure failure;
thread_local std::uint64_t cut_record = 0;

// The first nonblank character, with a to z raised to upper case: "  old" gives 'O', and an empty
// or blank text gives ' '.
char first_letter(std::string_view text) {
  for (char c : text) {
    if (c != ' ') return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return ' ';
}

// A request names a status and a form by their first letters; blanks or an
// empty text name none.
bool known_status(std::string_view status) {
  switch (first_letter(status)) {
    case ' ':
    case 'O':
    case 'N':
    case 'R':
    case 'U':
      return true;
    default:
      return false;
  }
}
bool known_form(std::string_view form) {
  const char c = first_letter(form);
  return c == ' ' || c == 'F' || c == 'U';
}

// The state of a new connection of u, whose stream is attached: form, blank
// mode and identity; the end-of-file flag and the direction state start afresh.
void start_connection(Unit& u, Form form, bool blank_zero, bool write_only, std::string name,
                      dev_t device, ino_t inode) {
  u.connected = true;
  u.preconnected = false;
  u.form = form;
  u.blank_zero = blank_zero;
  u.end_of_file = false;
  u.last_wrote = false;
  u.write_only = write_only;
  u.name = std::move(name);
  u.device = device;
  u.inode = inode;
  u.lines = 0;
}

void attach_unit(Unit& u, std::unique_ptr<Backend> backend, Form form, bool blank_zero,
                 bool write_only, std::string name, dev_t device, ino_t inode) {
  u.stream.attach(std::move(backend));
  u.stream.limit_records(form == Form::Formatted ? kMaxRecordLength : 0);
  start_connection(u, form, blank_zero, write_only, std::move(name), device, inode);
}

// Form, device and inode keep their old values; the code here reads them only on a connected unit.
void drop_connection(Unit& u) {
  if (!u.preconnected) {
    std::unique_ptr<Backend> b = u.stream.detach();
    if (b) (void)b->close();
  }
  u.connected = false;
  u.preconnected = false;
  u.name.clear();
  u.end_of_file = false;
  u.last_wrote = false;
  u.write_only = false;
  u.blank_zero = false;
}

}  // namespace

// Gives null for a number outside 0 to kMaxUnit, which callers must test before use.
Unit* find_unit(int n) {
  if (n < 0 || n > kMaxUnit) return nullptr;
  return &units()[n];
}

Unit& internal_unit(std::string_view bytes, bool blank_zero) {
  // A thread's statements never overlap, so one unit outside the table
  // serves every internal read of the thread. Its stream reads the bytes
  // where they stand: no backend, no buffer, nothing allocated.
  static thread_local Unit unit;
  unit.number = -1;
  unit.stream.attach_bytes(bytes);
  start_connection(unit, Form::Formatted, blank_zero, false, {}, 0, 0);
  return unit;
}

std::unique_ptr<Backend> make_fd_backend(int fd, std::string path, FdAccess access, bool seekable,
                                         dev_t device, ino_t inode, std::int64_t length) {
  return std::make_unique<FdBackend>(fd, std::move(path), access, seekable, device, inode, length);
}

Outcome connect(const ConnectRequest& request) {
  Unit* u = find_unit(request.unit);
  if (!u) return kBadUnit;
  UnitHold hold(u);
  // Refused before anything is touched: the unit stays as it was.
  if (!known_status(request.status) || !known_form(request.form)) return kUnknownRequest;

  std::string path;
  const bool named = request.file != nullptr;
  if (named) {
    std::size_t len = request.file_len;
    while (len > 0 && request.file[len - 1] == ' ') --len;
    if (len == 0) return kNullFileName;
    path.assign(request.file, len);
    // A NUL would silently cut the path short: refuse the name instead.
    if (path.find('\0') != std::string::npos) return Outcome{ENOENT};
  } else {
    path = "fort." + std::to_string(request.unit);
  }
  const bool blank_zero = first_letter(request.blank) == 'Z';

  if (u->connected) {
    bool same = !named;
    if (named) {
      struct stat st {};
      same = ::stat(path.c_str(), &st) == 0 && st.st_dev == u->device && st.st_ino == u->inode;
    }
    if (same) {
      if (!request.blank.empty()) u->blank_zero = blank_zero;
      return kSuccess;
    }
    if (Outcome o = disconnect(request.unit); !o.ok()) return o;
  }

  // A new file is created by an exclusive open, which opens nothing that is
  // already there: it needs no look at the path ahead. Every other status
  // looks first, so that a device or a FIFO gets one open, for reading.
  const char status = first_letter(request.status);
  struct stat st {};
  bool exists = status != 'N' && ::stat(path.c_str(), &st) == 0;
  // A regular file the status creates or empties stays open for reading and
  // writing, the connection's one open; where that is refused it is created
  // or emptied for writing only and opened again below.
  int fd = -1;
  FdAccess access = FdAccess::Both;
  auto create = [&](int how) -> Outcome {
    if (!exists || S_ISREG(st.st_mode)) fd = ::open(path.c_str(), O_RDWR | how | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (status == 'N' && ::stat(path.c_str(), &st) == 0) return kFileExists;
      const int once = ::open(path.c_str(), O_WRONLY | how | O_CLOEXEC, 0666);
      if (once < 0) return Outcome{errno_or(EIO)};
      ::close(once);
      exists = ::stat(path.c_str(), &st) == 0;
    }
    return kSuccess;
  };
  switch (status) {
    case 'O':
      if (!exists) return Outcome{errno_or(ENOENT)};
      break;
    case 'N':
      if (Outcome o = create(O_CREAT | O_EXCL); !o.ok()) return o;
      break;
    case 'R':
      if (Outcome o = create(O_CREAT | O_TRUNC); !o.ok()) return o;
      break;
    default:
      break;
  }

  const Form form = first_letter(request.form) == 'U' ? Form::Unformatted : Form::Formatted;

  // Open for reading (and writing, where the file allows it, so that the
  // first write needs no second open); if refused, for writing without
  // shortening; if that fails too, create the file empty. A device gets
  // only the one attempt for reading.
  const bool device = exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  bool write_only = false;
  // Whether st, from the look ahead, describes the file fd is open on: a
  // regular file opened for both at once, unchanged by the status.
  bool looked = false;
  if (fd < 0 && exists && !device) {
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    looked = fd >= 0 && S_ISREG(st.st_mode);
  }
  if (fd < 0) {
    access = FdAccess::Read;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0 && !device) {
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    write_only = fd >= 0;
    access = FdAccess::Write;
  }
  if (fd < 0) return Outcome{errno_or(EIO)};
  if (!looked && ::fstat(fd, &st) != 0) {
    ::close(fd);
    return kCantStat;
  }
  // A directory opens for reading but holds no records: refused, whatever the status.
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return Outcome{EISDIR};
  }
  const bool seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);

  const std::int64_t length = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : -1;
  auto backend = make_fd_backend(fd, path, access, seekable, st.st_dev, st.st_ino, length);
  attach_unit(*u, std::move(backend), form, blank_zero, write_only, std::move(path), st.st_dev,
              st.st_ino);
  return kSuccess;
}

Outcome connect_backend(int unit, std::unique_ptr<Backend> backend, Form form, bool blank_zero,
                        std::int64_t max_record_length) {
  Unit* u = find_unit(unit);
  if (!u) return kBadUnit;
  UnitHold hold(u);
  if (u->connected) {
    if (Outcome o = disconnect(unit); !o.ok()) return o;
  }
  attach_unit(*u, std::move(backend), form, blank_zero, false, "(memory)", 0, 0);
  if (form == Form::Formatted) u->stream.limit_records(max_record_length);
  return kSuccess;
}

// The stream keeps ownership, so the pointer must not be used after the unit is disconnected.
Backend* unit_backend(int unit) {
  Unit* u = find_unit(unit);
  return u && u->connected ? u->stream.backend() : nullptr;
}

bool unit_blank_zero(int unit) {
  Unit* u = find_unit(unit);
  return u && u->connected && u->blank_zero;
}

bool unit_unformatted(int unit) {
  Unit* u = find_unit(unit);
  if (!u) return false;
  UnitHold hold(u);
  return u->connected && u->form == Form::Unformatted;
}

bool unit_connected(int unit) {
  Unit* u = find_unit(unit);
  return u && u->connected;
}

Outcome disconnect(int unit) {
  Unit* u = find_unit(unit);
  if (!u) return kSuccess;
  UnitHold hold(u);
  if (!u->connected) {
    u->end_of_file = false;
    return kSuccess;
  }
  Outcome result = kSuccess;
  if (u->last_wrote && !u->preconnected) {
    // Cut the file after the last record written: at the stream's position,
    // which after a failed write counts only the bytes that reached the file.
    int e = u->stream.drain();
    std::int64_t at = u->stream.offset();
    if (e == 0 && u->stream.seekable()) e = u->stream.backend()->truncate(at);
    if (e != 0) result = Outcome{e};
  } else if (u->stream.writing()) {
    (void)u->stream.flush();
  }
  drop_connection(*u);
  return result;
}

Outcome open_statement(int n, StatementKind kind, Unit*& out, UnitHold& hold,
                       std::uint64_t& serial) {
  serial = ++serial_count;
  Unit* u = find_unit(n);
  if (!u) return kBadUnit;
  hold.hold(u);
  if (!u->connected) {
    ConnectRequest implicit;
    implicit.unit = n;
    implicit.form = kind == StatementKind::Unformatted ? "UNFORMATTED" : "FORMATTED";
    if (!connect(implicit).ok()) {
      return kind == StatementKind::List ? kFormattedNotAllowed : kNotConnected;
    }
  }
  switch (kind) {
    case StatementKind::Formatted:
      if (u->form != Form::Formatted) return kFormattedNotAllowed;
      break;
    case StatementKind::List:
      if (u->form != Form::Formatted) return kUnformattedNotAllowed;
      break;
    case StatementKind::Unformatted:
      if (u->form != Form::Unformatted || !u->stream.seekable()) return kUnformattedNotAllowed;
      break;
  }
  out = u;
  return kSuccess;
}

// Does no reopening when the unit is already reading. The end-of-file flag is tested but not
// cleared here.
Outcome prepare_read(Unit& u, bool check_eof) {
  if (u.last_wrote || u.write_only || u.stream.writing()) {
    if (u.stream.backend()->reopen(false) != 0) return kCantRead;
    if (u.stream.begin_reading() != 0) return kCantRead;
    // With read access gained, the next write no longer empties the file.
    u.write_only = false;
  }
  u.last_wrote = false;
  if (check_eof && u.end_of_file) return kEndOfFile;
  return kSuccess;
}

Outcome prepare_write(Unit& u) {
  // Consecutive writes skip the reopening; a read in between clears last_wrote and brings it back.
  if (!u.stream.writing() || !u.last_wrote) {
    if (u.stream.backend()->reopen(true) != 0) return kCantWrite;
    if (u.stream.begin_writing() != 0) return kCantWrite;
  }
  if (u.write_only) {
    // A file that could only be opened for writing is emptied by its first write.
    if (u.stream.seekable() && (u.stream.seek(0) != 0 || u.stream.backend()->truncate(0) != 0)) {
      return kCantWrite;
    }
    // Cleared so that only the first write empties the file and later records follow it.
    u.write_only = false;
  }
  // Tells disconnect to cut the file after this output.
  u.last_wrote = true;
  return kSuccess;
}

void UnitHold::hold(Unit* u) {
  release();
  if (!u) return;
  u->mutex.lock();
  unit_ = u;
}

void UnitHold::hold(int unit) { hold(find_unit(unit)); }

void UnitHold::release() {
  if (!unit_) return;
  unit_->mutex.unlock();
  unit_ = nullptr;
}

Outcome unit_position(int unit, Position& out) {
  Unit* u = find_unit(unit);
  if (!u) return kBadUnit;
  UnitHold hold(u);
  if (!u->connected) return kNotConnected;
  out.offset = u->stream.offset();
  out.line = u->form == Form::Formatted ? u->lines + 1 : 0;
  return kSuccess;
}

Outcome seek_unit(int unit, const Position& position) {
  Unit* u = find_unit(unit);
  if (!u) return kBadUnit;
  UnitHold hold(u);
  if (!u->connected) return kNotConnected;
  if (position.offset < 0) return Outcome{EINVAL};
  if (int e = u->stream.seek(position.offset)) return Outcome{e};
  u->end_of_file = false;
  // The file keeps its length: a disconnection cuts it only after a write.
  u->last_wrote = false;
  u->lines = position.line > 0 ? position.line - 1 : 0;
  u->stream.start_record();
  return kSuccess;
}

Outcome connect_free_unit(ConnectRequest request, std::initializer_list<int> reserved, int& unit) {
  for (int n = kMaxUnit; n > kStdErrUnit; --n) {
    if (n == kStdInUnit || n == kStdOutUnit ||
        std::find(reserved.begin(), reserved.end(), n) != reserved.end())
      continue;
    Unit& u = units()[n];
    // A unit another thread holds is in use, connected or not.
    if (!u.mutex.try_lock()) continue;
    UnitHold hold(&u);
    u.mutex.unlock();  // the hold keeps it
    if (u.connected) continue;
    request.unit = n;
    const Outcome o = connect(request);
    if (o.ok()) unit = n;
    return o;
  }
  return kNotConnected;
}

std::uint64_t statement_serial() { return serial_count; }
std::uint64_t last_record_cut_by_end() { return cut_record; }
void note_record_cut_by_end(std::uint64_t serial) { cut_record = serial; }
const StatementFailure& last_failure() { return failure; }
StatementFailure& failure_slot() { return failure; }

void note_unit_failure(std::uint64_t serial, const Unit* u, Outcome o, bool formatted) {
  StatementFailure& f = failure;
  f = StatementFailure{};
  f.statement = serial;
  f.outcome = o;
  f.formatted = formatted;
  if (!u) return;
  f.unit = u->number;
  if (formatted) {
    f.line = u->lines + 1;
    f.offset = u->stream.record_start();
    if (o.end_of_file()) f.inside_record = ends_inside_line(*u);
  } else {
    f.offset = u->stream.offset();
  }
}

std::string outcome_text(Outcome o) {
  switch (o.code) {
    case 0: return "success";
    case -1: return "end of file";
    case 100: return "error in format";
    case 101: return "illegal unit number";
    case 102: return "formatted io not allowed";
    case 103: return "unformatted io not allowed";
    case 106: return "can't backspace file";
    case 107: return "null file name";
    case 108: return "can't stat file";
    case 110: return "off end of record";
    case 111: return "truncation failed in endfile";
    case 112: return "incomprehensible list input";
    case 113: return "out of free space";
    case 114: return "unit not connected";
    case 115: return "read unexpected character";
    case 116: return "bad logical input field";
    case 126: return "can't read file";
    case 127: return "can't write file";
    case 128: return "'new' file exists";
    case 129:
      return "record too long";
    default: break;
  }
  if (o.code > 0 && o.code < 100) return std::strerror(o.code);
  return "unknown error " + std::to_string(o.code);
}

}  // namespace recio
