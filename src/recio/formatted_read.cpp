// Formatted read statements: the start step, positions within the record,
// records and reversion, the end step. The field rules themselves are in
// edit_input.cpp; fields are scanned straight out of the stream's buffer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

#include "recio/edit_input.h"
#include "recio/format_runs.h"
#include "recio/format_walk.h"
#include "recio/stream.h"

namespace recio {
namespace {

// Where the items of a run of reals go: one array, two taking turns, or k
// taking turns (item i is element i / k of array i % k).
struct Contiguous {
  float* v;
  float& operator[](std::size_t i) const { return v[i]; }
};
struct TwoInTurn {
  float* a;
  float* b;
  float& operator[](std::size_t i) const {
    float* const v = (i & 1) != 0 ? b : a;
    return v[i >> 1];
  }
};
struct InTurn {
  float* const* arrays;
  std::size_t k;
  float& operator[](std::size_t i) const { return arrays[i % k][i / k]; }
};

}  // namespace

// State of one formatted read statement.
class ReadCursor {
 public:
  ReadCursor(Unit& unit, const FormatProgram& program, std::uint64_t serial)
      : unit_(unit),
        walk_(program),
        blank_zero_(unit.blank_zero),
        serial_(serial),
        sole_real_(sole_real(program)) {}

  // Handler calls of the format walk.
  Outcome apply(const EditOp& op) {
    switch (op.op) {
      case Op::Skip:
        move_right(op.arg);
        break;
      case Op::Literal:
        move_right(op.width);
        break;
      case Op::TabTo:
      case Op::TabLeft:
        col_ = tab_column(op, col_);
        break;
      case Op::NextRecord:
        return next_record();
      case Op::Scale:
        scale_ = op.digits;
        break;
      case Op::BlankNull:
        blank_zero_ = false;
        break;
      case Op::BlankZero:
        blank_zero_ = true;
        break;
      default:
        break;  // S, SP, SS and $ have no effect on input
    }
    return kSuccess;
  }
  Outcome revert() { return next_record(); }

  Outcome read_int(int& v) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    switch (op->op) {
      case Op::Int:
      case Op::Octal:
      case Op::Hex: {
        std::uint32_t u = 0;
        bool valued = false;
        o = integer_field(*op, u, valued);
        if (valued) v = static_cast<int>(u);
        return o;
      }
      case Op::Logical: {
        Field f{};
        if (Outcome p = open_field(op->width, f); !p.ok()) return p;
        int lv = 0;
        o = scan_logical(f, op->width, lv);
        if (o.ok()) v = lv;
        return close_field(f, op->width, o);
      }
      default:
        return kBadFormat;  // a real or character field does not suit an integer
    }
  }

  Outcome read_real(float& v) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    return real_item(*op, v);
  }

  // A run of real items, each a step of its own; the first one that does not
  // return 0 ends it (`done` items were transferred). Fields of a repeated
  // real descriptor that lie whole within the buffered record are taken in
  // one loop, without stepping the format per item.
  template <typename Items>
  Outcome read_reals(Items items, std::size_t n, std::size_t& done) {
    while (done < n && !walk_.exhausted()) {
      Outcome o;
      const EditOp* op = walk_.next_data(*this, o);
      if (!op) return o;
      if (op->op == Op::Real) {
        const std::int64_t run =
            std::min<std::int64_t>(std::int64_t{walk_.repeats_left()} + 1,
                                   static_cast<std::int64_t>(n - done));
        const std::int64_t k = whole_fields(*op, items, done, run, o);
        if (k > 0) {
          walk_.take_repeats(static_cast<int>(k - 1));
          done += static_cast<std::size_t>(k);
          if (!o.ok()) return o;
          if (op == sole_real_ && k == op->repeat) done += whole_records(*op, items, done, n - done);
          continue;
        }
        if (!o.ok()) return o;
      }
      if (Outcome r = real_item(*op, items[done]); !r.ok()) return r;
      ++done;
    }
    return kSuccess;
  }

  Outcome read_chars(std::span<char> item) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    if (op->op != Op::Chars) return kBadFormat;
    const int len = static_cast<int>(item.size());
    const int w = op->width == 0 ? len : op->width;
    chars_len_ = len;
    // Aw with w >= len passes over w - len characters and takes the last len.
    const int skip = w > len ? w - len : 0;
    const int take = w > len ? len : w;
    Field f;
    if (Outcome p = open_field(w, f); !p.ok()) return p;
    // Bytes of the field in pieces; those from `skip` on fill the item.
    int got = 0;
    while (f.stream) {
      const std::int64_t at = f.consumed();
      const std::int64_t from = std::max<std::int64_t>(at, skip);
      const std::int64_t to = std::min<std::int64_t>(at + f.len, skip + take);
      if (to > from) {
        std::memcpy(item.data() + (from - skip), f.p + (from - at), static_cast<std::size_t>(to - from));
        got = static_cast<int>(to - skip);
      }
      f.i = f.len;
      const int next = f.next_piece();
      if (next == kEndOfRecord || next == kEof) break;
      --f.i;  // next_piece took the first byte of the new piece
    }
    const Outcome ended = f.eof_after ? kEndOfFile : kSuccess;
    if (Outcome c = close_field(f, w, ended, false); !c.ok()) return c;
    std::memset(item.data() + got, ' ', static_cast<std::size_t>(len - got));
    return kSuccess;
  }

  // After an error in a field, the rest of the record is passed over.
  void abandon_record() { (void)pass_record(); }

  // Where the item that ended the statement with o stopped: the line, the
  // field's columns and text as found, and its descriptor. Runs only on a
  // failure, before the rest of the record is passed over.
  void note_failure(Outcome o) {
    StatementFailure& f = failure_slot();
    f = StatementFailure{};
    f.statement = serial_;
    f.unit = unit_.number;
    f.outcome = o;
    f.line = unit_.lines + 1;
    f.offset = unit_.stream.record_start();
    if (o.end_of_file()) f.inside_record = ends_inside_line(unit_);
    if (!walk_.started()) return;
    const EditOp& op = walk_.data_op();
    std::int64_t w = op.width;
    if (op.op == Op::Chars && w == 0) w = chars_len_;
    f.first_column = column_number(field_col_ + 1);
    f.last_column = column_number(field_col_ + std::max<std::int64_t>(w, 1));
    // The field's bytes, from its first column as far as its width, the line
    // feed or what the buffer still holds, whichever comes first.
    const std::int64_t back = phys_ - field_col_;
    if (back >= 0 && static_cast<std::size_t>(back) <= unit_.stream.behind()) {
      const char* p = unit_.stream.data() - back;
      const std::int64_t held = back + static_cast<std::int64_t>(unit_.stream.available());
      const std::int64_t n = std::min({w, held, static_cast<std::int64_t>(kFailureFieldLen)});
      std::size_t len = 0;
      while (len < static_cast<std::size_t>(n) && p[len] != '\n') ++len;
      std::memcpy(f.field, p, len);
      f.field[len] = '\0';
    }
    describe_op(op, f.descriptor, sizeof f.descriptor);
  }

  Outcome finish() {
    if (Outcome o = walk_.finish(*this); !o.ok()) return o;
    if (Outcome o = pass_record(); !o.ok()) return o;
    return unit_.end_of_file ? kEndOfFile : kSuccess;
  }

  bool exhausted() const { return walk_.exhausted(); }

 private:
  // After a record's whole run of the sole real descriptor, read from its
  // first column: the records that follow it, as long as each is exactly
  // that run of fields and the items go on for all of it, each taken as
  // the format would (the line feed passed and counted, the same rules),
  // leaving the format where it stands after a record's run. Returns the
  // number of items that took a value; a record that is not whole in the
  // buffer, or whose fields are not all read well, is left to the general
  // path, which reads it again.
  template <typename Items>
  std::size_t whole_records(const EditOp& op, Items items, std::size_t first, std::size_t left) {
    const std::int64_t r = op.repeat, w = op.width, len = r * w;
    if (col_ != len || phys_ != len || eol_ || 1 + len > Field::kPiece) return 0;
    const RealRules rules = real_rules(op);
    std::size_t got = 0;
    while (left - got >= static_cast<std::size_t>(r)) {
      const std::int64_t avail = unit_.stream.fill(static_cast<std::size_t>(1 + len));
      if (avail < 1 + len) break;  // a read error or a short last record: the general path tells
      const char* p = unit_.stream.data();
      if (p[0] != '\n') break;
      Outcome o;
      std::int64_t used = 0, failed_at = 0;
      const std::int64_t k =
          scan_into(items, first + got, p + 1, len, avail - 1, w, r, rules, used, o, failed_at);
      if (k != r || used != len || !o.ok() || unit_.stream.pass_line_feed() != 0) break;
      count_line(unit_);
      unit_.stream.advance(static_cast<std::size_t>(len));
      got += static_cast<std::size_t>(r);
    }
    return got;
  }

  // scan_real_fields into items[first], items[first + 1], ...
  template <typename Items>
  static std::int64_t scan_into(Items items, std::size_t first, const char* p, std::int64_t span,
                                std::int64_t readable, std::int64_t w, std::int64_t run,
                                const RealRules& rules, std::int64_t& at, Outcome& o,
                                std::int64_t& failed_at) {
    std::int64_t k = 0;
    at = 0;
    if constexpr (std::is_same_v<Items, Contiguous>) {
      k = scan_real_fields(p, span, readable, w, run, rules, &items[first], at, o, failed_at);
    } else {
      // Two arrays taking turns: through a small buffer.
      float buf[64];
      o = kSuccess;
      for (std::int64_t got = -1; o.ok() && k < run && got != 0;) {
        std::int64_t used = 0, failed = 0;
        got = scan_real_fields(p + at, span - at, readable - at, w, std::min<std::int64_t>(run - k, 64),
                               rules, buf, used, o, failed);
        for (std::int64_t j = 0; j < got; ++j) items[first + static_cast<std::size_t>(k + j)] = buf[j];
        k += got;
        failed_at = at + failed;
        at += used;
      }
    }
    return k;
  }

  // One real item under the data descriptor `op`.
  Outcome real_item(const EditOp& op, float& v) {
    switch (op.op) {
      case Op::Real: {
        Field f{};
        if (Outcome p = open_field(op.width, f); !p.ok()) return p;
        Decimal d;
        Outcome o = scan_real(f, real_rules(op), d);
        if (o.ok()) v = real_value(d);
        return close_field(f, op.width, o);
      }
      case Op::Int:
      case Op::Octal:
      case Op::Hex: {
        // An integer field into a real item stores the integer's value.
        std::uint32_t u = 0;
        bool valued = false;
        Outcome o = integer_field(op, u, valued);
        if (valued) v = static_cast<float>(static_cast<std::int32_t>(u));
        return o;
      }
      default:
        return kBadFormat;  // L or A does not suit a real
    }
  }

  RealRules real_rules(const EditOp& op) const { return {op.digits, scale_, blank_zero_}; }

  static int column_number(std::int64_t c) {
    return static_cast<int>(std::min<std::int64_t>(c, std::numeric_limits<int>::max()));
  }

  // A data descriptor as written: "E12.4", "I3", "A", "A80", "F10.2E3".
  static void describe_op(const EditOp& op, char* out, std::size_t size) {
    // The letters of the data descriptors, in the order of Op; a real keeps
    // its own in `letter`.
    constexpr char kLetters[] = {'I', 'E', 'L', 'O', 'Z', 'A'};
    static_assert(static_cast<std::size_t>(Op::Chars) + 1 == std::size(kLetters));
    const auto kind = static_cast<std::size_t>(op.op);
    const char letter = op.letter != 0            ? op.letter
                        : kind < std::size(kLetters) ? kLetters[kind]
                                                     : 'E';
    int n = std::snprintf(out, size, "%c", letter);
    if (op.width != 0)
      n += std::snprintf(out + n, size - static_cast<std::size_t>(n), "%d", op.width);
    if (op.has_digits)
      n += std::snprintf(out + n, size - static_cast<std::size_t>(n), ".%d", op.digits);
    if (op.exponent != 0)
      (void)std::snprintf(out + n, size - static_cast<std::size_t>(n), "E%d", op.exponent);
  }

  // Up to `run` fields of the real descriptor `op` from the stream's cursor,
  // into items[first], items[first + 1], ...: as many as lie whole before the
  // record's line feed within the buffer, each scanned by the same field
  // rules as any other. Returns the number of items that took a value; `o`
  // receives the outcome of a field that failed after them.
  template <typename Items>
  std::int64_t whole_fields(const EditOp& op, Items items, std::size_t first, std::int64_t run,
                            Outcome& o) {
    const std::int64_t w = op.width;
    if (col_ != phys_ || eol_ || w > Field::kPiece) return 0;
    const std::int64_t want = std::min(run * w, Field::kPiece - Field::kPiece % w);
    const std::int64_t avail = unit_.stream.fill(static_cast<std::size_t>(want));
    if (avail < 0) {
      o = Outcome{static_cast<int>(-avail)};
      return 0;
    }
    const char* p = unit_.stream.data();
    const std::int64_t span = std::min(avail, want);  // the fields stop at a line feed
    std::int64_t at = 0, failed_at = 0;
    const std::int64_t k =
        scan_into(items, first, p, span, avail, w, run, real_rules(op), at, o, failed_at);
    if (!o.ok()) field_col_ = col_ + failed_at;  // the field that failed (commas may have moved it)
    unit_.stream.advance(static_cast<std::size_t>(at));
    phys_ += at;
    col_ += at;
    return k;
  }

  // Reads an I, O or Z field; `valued` tells whether the item takes u. An I
  // or O field that meets a bad character still stores the digits before
  // it; a Z field stores nothing then.
  Outcome integer_field(const EditOp& op, std::uint32_t& u, bool& valued) {
    Field f{};
    valued = false;
    if (Outcome p = open_field(op.width, f); !p.ok()) return p;
    Outcome o = kSuccess;
    if (op.op == Op::Hex) {
      o = scan_hex(f, op.width, u);
      valued = o.ok();
    } else {
      o = scan_integer(f, op.width, op.op == Op::Octal ? 8 : 10, blank_zero_, u, valued);
    }
    return close_field(f, op.width, o);
  }

  // Brings the stream to the field's column and exposes the field's first piece.
  Outcome open_field(int w, Field& f) {
    f = Field{};
    field_col_ = col_;
    if (Outcome p = position(); !p.ok()) return p;
    if (eol_) return kSuccess;  // beyond the record: the line feed at once
    f.stream = &unit_.stream;
    if (!f.expose(w)) return Outcome{f.error};
    return kSuccess;
  }

  // Passes over what the field consumed; a numeric field ended by a comma
  // moves the column only as far as the comma.
  Outcome close_field(const Field& f, int w, Outcome o, bool comma_ends = true) {
    if (f.stream) unit_.stream.advance(static_cast<std::size_t>(f.i));
    const std::int64_t taken = f.consumed();
    phys_ += taken;
    if (f.error) return Outcome{f.error};
    if (o == kEndOfFile) {
      unit_.end_of_file = true;
      return o;
    }
    if (f.i == f.len && f.cut) eol_ = !f.eof_after;
    move_right(comma_ends && f.ended_by_comma() ? taken : w);
    return o;
  }

  // Moves the column wanted n to the right. Every item may move it by many
  // counts of up to 2^31 - 1, so it stops at a column that lies beyond any
  // record; from there on every field reads as the end of the record all
  // the same (a move left by a count cannot bring it back into a record).
  void move_right(std::int64_t n) {
    constexpr std::int64_t kBeyondAnyRecord = std::int64_t{1} << 62;
    col_ = std::min(col_ + n, kBeyondAnyRecord);
  }

  // Moves the stream from the bytes consumed to the column wanted.
  Outcome position() {
    if (col_ > phys_) {
      if (eol_) return kSuccess;  // beyond the end of the record: blanks
      std::int64_t need = col_ - phys_;
      while (need > 0) {
        std::int64_t avail = unit_.stream.fill(1);
        if (avail < 0) return Outcome{static_cast<int>(-avail)};
        if (avail == 0) {
          unit_.end_of_file = true;
          return kEndOfFile;
        }
        std::size_t n = static_cast<std::size_t>(std::min(avail, need));
        const char* p = unit_.stream.data();
        const void* lf = std::memchr(p, '\n', n);
        if (lf) {
          std::size_t k = static_cast<std::size_t>(static_cast<const char*>(lf) - p);
          unit_.stream.advance(k);
          phys_ += static_cast<std::int64_t>(k);
          eol_ = true;
          return kSuccess;
        }
        unit_.stream.advance(n);
        phys_ += static_cast<std::int64_t>(n);
        need -= static_cast<std::int64_t>(n);
      }
    } else if (col_ < phys_) {
      // Moving back needs a stream that can seek.
      if (!unit_.stream.seekable()) return kCantBackspace;
      std::size_t delta = static_cast<std::size_t>(phys_ - col_);
      if (unit_.stream.behind() >= delta) {
        unit_.stream.back(delta);
      } else if (int e =
                     unit_.stream.seek(unit_.stream.offset() - static_cast<std::int64_t>(delta))) {
        return Outcome{e};
      }
      phys_ = col_;
      eol_ = false;
    }
    return kSuccess;
  }

  // The rest of the record, up to and including its line feed: 0, or the
  // outcome of a read that failed (a record too long among them).
  Outcome pass_record() {
    Outcome o = kSuccess;
    if (!unit_.end_of_file) {
      int r = pass_line(unit_);
      if (r == 0) unit_.end_of_file = true;
      if (r < 0) o = Outcome{-r};
    }
    col_ = phys_ = 0;
    eol_ = false;
    return o;
  }

  Outcome next_record() { return pass_record(); }

  Unit& unit_;
  FormatWalk walk_;
  std::int64_t col_ = 0;   // column wanted, counting from 0; may lie beyond the record
  std::int64_t phys_ = 0;  // bytes of the record consumed
  bool eol_ = false;       // the stream stands at the record's line feed
  int scale_ = 0;
  bool blank_zero_;
  std::uint64_t serial_;
  std::int64_t field_col_ = 0;  // first column of the field last opened, from 0
  int chars_len_ = 0;           // length of the character item last read under A
  const EditOp* sole_real_;     // see sole_real(), format_runs.h
};

static_assert(sizeof(ReadCursor) <= kCursorStorage);

namespace {
ReadCursor& cursor_of(std::byte* storage) {
  return *std::launder(reinterpret_cast<ReadCursor*>(storage));
}
}  // namespace

FormattedRead::FormattedRead(int unit, const FormatProgram& program) : program_(&program) {
  start(unit, nullptr);
}

FormattedRead::FormattedRead(int unit, std::string_view format_text) : program_(&runtime_) {
  start(unit, &format_text);
}

FormattedRead::FormattedRead(std::string_view record, const FormatProgram& program, bool blank_zero)
    : program_(&program) {
  serial_ = statement_serial();
  unit_ = &internal_unit(record, blank_zero);
  new (cursor_) ReadCursor(*unit_, *program_, serial_);
  live_ = true;
}

// Start step: the unit checks, then a run-time format text compiled (100),
// then the direction change.
void FormattedRead::start(int unit, const std::string_view* format_text) {
  outcome_ = open_formatted_statement(unit, format_text, runtime_, unit_, hold_, serial_);
  if (!outcome_.ok()) return;
  outcome_ = prepare_read(*unit_, true);
  if (!outcome_.ok()) return;
  new (cursor_) ReadCursor(*unit_, *program_, serial_);
  live_ = true;
}

FormattedRead::~FormattedRead() {
  if (!finished_) (void)finish();
  if (live_) cursor_of(cursor_).~ReadCursor();
}

namespace {
// One item of each kind.
Outcome read_one(ReadCursor& c, int& v) { return c.read_int(v); }
Outcome read_one(ReadCursor& c, float& v) { return c.read_real(v); }
Outcome read_one(ReadCursor& c, std::span<char> v) { return c.read_chars(v); }

// Runs one transfer; on an error (not end of file) the record is passed over.
template <typename T>
Outcome transfer_step(ReadCursor& c, T&& v) {
  Outcome o = read_one(c, std::forward<T>(v));
  if (!o.ok()) c.note_failure(o);
  if (o.error()) c.abandon_record();
  return o;
}

// A run of items, each a step of its own; one that does not return 0 ends it.
// Once no data descriptor can be reached the rest are not transferred.
template <typename T>
Outcome transfer_run(ReadCursor& c, T* v, std::size_t n) {
  for (std::size_t i = 0; i < n && !c.exhausted(); ++i) {
    if (Outcome o = transfer_step(c, v[i]); !o.ok()) return o;
  }
  return kSuccess;
}

// A run of real items, as transfer_run would take them one by one.
template <typename Items>
Outcome transfer_reals(ReadCursor& c, Items items, std::size_t n) {
  std::size_t done = 0;
  Outcome o = c.read_reals(items, n, done);
  if (!o.ok()) c.note_failure(o);
  if (o.error()) c.abandon_record();
  return o;
}
}  // namespace

FormattedRead& FormattedRead::item(int& v) {
  if (outcome_.ok() && live_) outcome_ = transfer_step(cursor_of(cursor_), v);
  return *this;
}

FormattedRead& FormattedRead::item(float& v) {
  if (outcome_.ok() && live_) outcome_ = transfer_step(cursor_of(cursor_), v);
  return *this;
}

FormattedRead& FormattedRead::item(std::span<char> chars) {
  if (outcome_.ok() && live_) outcome_ = transfer_step(cursor_of(cursor_), chars);
  return *this;
}

FormattedRead& FormattedRead::items(std::span<int> v) {
  if (outcome_.ok() && live_) outcome_ = transfer_run(cursor_of(cursor_), v.data(), v.size());
  return *this;
}

FormattedRead& FormattedRead::items(std::span<float> v) {
  if (outcome_.ok() && live_) outcome_ = transfer_reals(cursor_of(cursor_), Contiguous{v.data()}, v.size());
  return *this;
}

FormattedRead& FormattedRead::items_in_turn(std::span<float* const> arrays, std::size_t n) {
  if (!outcome_.ok() || !live_) return *this;
  ReadCursor& c = cursor_of(cursor_);
  switch (arrays.size()) {
    case 0:
      break;
    case 1:
      return items(std::span<float>(arrays[0], n));
    case 2:
      outcome_ = transfer_reals(c, TwoInTurn{arrays[0], arrays[1]}, 2 * n);
      break;
    default:
      outcome_ = transfer_reals(c, InTurn{arrays.data(), arrays.size()}, arrays.size() * n);
      break;
  }
  return *this;
}

Outcome FormattedRead::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (outcome_.ok() && live_) outcome_ = cursor_of(cursor_).finish();
  // A failure outside any field (the start step, the end step): where the unit stands.
  if (!outcome_.ok() && last_failure().statement != serial_) {
    note_unit_failure(serial_, unit_, outcome_, true);
  }
  return outcome_;
}

}  // namespace recio
