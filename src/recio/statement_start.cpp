// The start step every statement shares (the unit, its form, the direction
// change) and the calling thread's record of its statements and of the last
// one that failed.
#include "recio/stream.h"

namespace recio {
namespace {

// Statements started on this thread, and where the last failed one stopped.
thread_local std::uint64_t serial_count = 0;
thread_local StatementFailure failure;
// Serials start at 1 because the counter is incremented before use, so 0 here matches no
// statement.
thread_local std::uint64_t cut_record = 0;

}  // namespace

Outcome open_statement(int n, StatementKind kind, Unit*& out, UnitHold& hold,
                       std::uint64_t& serial) {
  // Counted before any check, so a statement refused for its unit number still has a serial to
  // record its failure under.
  serial = ++serial_count;
  Unit* u = find_unit(n);
  if (!u) return kBadUnit;
  // Taken before connected is read, since another thread could change it. The hold is the caller's
  // and outlasts a failed return.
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

Outcome open_formatted_statement(int n, const std::string_view* format_text, FormatProgram& runtime,
                                 Unit*& out, UnitHold& hold, std::uint64_t& serial) {
  if (Outcome o = open_statement(n, StatementKind::Formatted, out, hold, serial); !o.ok()) {
    return o;
  }
  // By now out is set, so a format that fails to compile can still be reported against its unit.
  return format_text ? compile_format(*format_text, runtime) : kSuccess;
}

Outcome prepare_read(Unit& u, bool check_eof) {
  if (u.last_wrote || u.write_only || u.stream.writing()) {
    if (u.stream.backend()->reopen(false) != 0) return kCantRead;
    if (u.stream.begin_reading() != 0) return kCantRead;
    u.write_only = false;
  }
  // Reached only once the change of direction has succeeded; after a failure the flags stand and
  // the next read tries again.
  u.last_wrote = false;
  if (check_eof && u.end_of_file) return kEndOfFile;
  return kSuccess;
}

Outcome prepare_write(Unit& u) {
  if (!u.stream.writing() || !u.last_wrote) {
    if (u.stream.backend()->reopen(true) != 0) return kCantWrite;
    if (u.stream.begin_writing() != 0) return kCantWrite;
  }
  if (u.write_only) {
    // A file that could only be opened for writing is emptied by its first write.
    if (u.stream.seekable() && (u.stream.seek(0) != 0 || u.stream.backend()->truncate(0) != 0)) {
      return kCantWrite;
    }
    // Cleared so that later writes do not empty the file again.
    u.write_only = false;
  }
  u.last_wrote = true;
  return kSuccess;
}

std::uint64_t statement_serial() { return serial_count; }
std::uint64_t last_record_cut_by_end() { return cut_record; }
void note_record_cut_by_end(std::uint64_t serial) { cut_record = serial; }
const StatementFailure& last_failure() { return failure; }
StatementFailure& failure_slot() { return failure; }

void note_unit_failure(std::uint64_t serial, const Unit* u, Outcome o, bool formatted) {
  StatementFailure& f = failure;
  // Reset first, so nothing of an earlier failure remains when u is null and only these three
  // fields are set.
  f = StatementFailure{};
  f.statement = serial;
  f.outcome = o;
  f.formatted = formatted;
  if (!u) return;
  f.unit = u->number;
  if (formatted) {
    f.line = u->lines + 1;
    f.offset = u->stream.record_start();
    // With a line starting at 40, an end met at 43 is inside it; one met at 40 is not.
    if (o.end_of_file()) f.inside_record = ends_inside_line(*u);
  } else {
    f.offset = u->stream.offset();
  }
}

}  // namespace recio
