// Connection and disconnection: connection requests, units connected to a
// backend or to bytes in memory, the first free unit, and the cut of a file
// at its last record when it is disconnected.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "recio/stream.h"

namespace recio {
namespace {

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
  u.identity_pending = false;
  u.lines = 0;
}

void attach_unit(Unit& u, std::unique_ptr<Backend> backend, Form form, bool blank_zero,
                 bool write_only, std::string name, dev_t device, ino_t inode) {
  u.stream.attach(std::move(backend));
  u.stream.limit_records(form == Form::Formatted ? kMaxRecordLength : 0);
  start_connection(u, form, blank_zero, write_only, std::move(name), device, inode);
}

void drop_connection(Unit& u) {
  if (!u.preconnected) {
    std::unique_ptr<Backend> b = u.stream.detach();
    if (b) (void)b->close();
  }
  u.connected = false;
  u.preconnected = false;
  u.name.clear();
  u.identity_pending = false;
  u.end_of_file = false;
  u.last_wrote = false;
  u.write_only = false;
  u.blank_zero = false;
}

}  // namespace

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
      if (u->identity_pending && fd_identity(u->stream.backend(), u->device, u->inode)) {
        u->identity_pending = false;
      }
      struct stat st {};
      same = !u->identity_pending && ::stat(path.c_str(), &st) == 0 && st.st_dev == u->device &&
             st.st_ino == u->inode;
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
  // What the exclusive create of a new file opened is a regular file, empty;
  // its device and inode are asked of the descriptor only should a later
  // request on the unit need them.
  const bool created = status == 'N' && fd >= 0;
  if (created) {
    st = {};
    st.st_mode = S_IFREG;
  }

  // Open for reading (and writing, where the file allows it, so that the
  // first write needs no second open); if refused, for writing without
  // shortening; if that fails too, create the file empty. A device gets
  // only the one attempt for reading.
  const bool device = exists && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
  bool write_only = false;
  // Only what the exclusive create opened is known without asking the
  // descriptor: any other path may have been replaced since the look ahead,
  // so the file fd is open on is asked for its kind, identity and length.
  const bool looked = created;
  if (fd < 0 && exists && !device) fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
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
  u->identity_pending = created;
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

Outcome connect_free_unit(ConnectRequest request, std::initializer_list<int> reserved, int& unit) {
  for (int n = kMaxUnit; n > kStdErrUnit; --n) {
    if (n == kStdInUnit || n == kStdOutUnit ||
        std::find(reserved.begin(), reserved.end(), n) != reserved.end())
      continue;
    Unit& u = *find_unit(n);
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

}  // namespace recio
