// The unit table: units 0-99, the preconnected standard streams, the hold
// a thread takes on a unit, what a unit tells of its connection, and its
// position between statements.
#include <sys/stat.h>

#include <cstdio>

#include "recio/stream.h"

namespace recio {
namespace {

// The table is made on first use, once, whichever thread comes first.
Unit* make_table() {
  static Unit storage[kMaxUnit + 1];
  for (int i = 0; i <= kMaxUnit; ++i) storage[i].number = i;
  struct Standard { int unit; std::FILE* f; bool output; };
  for (Standard s : {Standard{kStdErrUnit, stderr, true}, Standard{kStdInUnit, stdin, false},
                     Standard{kStdOutUnit, stdout, true}}) {
    Unit& u = storage[s.unit];
    u.stream.attach(make_stdio_backend(s.f, s.output));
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

}  // namespace

Unit* find_unit(int n) {
  if (n < 0 || n > kMaxUnit) return nullptr;
  return &units()[n];
}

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

}  // namespace recio
