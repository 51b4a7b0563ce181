// Formatted output: records built in memory (positions may move back within
// a record), fields I, A, L and E, literals, and one flush per statement.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>

#include "recio/e_field.h"
#include "recio/format_runs.h"
#include "recio/format_walk.h"
#include "recio/stream.h"

namespace recio {
namespace {

// Where the items of a run of reals come from: one array, two taking turns,
// or k taking turns (item i is element i / k of array i % k).
// copy(first, n, out): items [first, first + n) into out[0..n).
struct Contiguous {
  const float* v;
  float operator[](std::size_t i) const { return v[i]; }
  void copy(std::size_t first, std::size_t n, float* out) const {
    std::memcpy(out, v + first, n * sizeof(float));
  }
};
struct TwoInTurn {
  const float* a;
  const float* b;
  float operator[](std::size_t i) const {
    const float* const v = (i & 1) != 0 ? b : a;
    return v[i >> 1];
  }
  void copy(std::size_t first, std::size_t n, float* out) const {
    std::size_t i = 0;
    if (n > 0 && (first & 1) != 0) out[i++] = b[first >> 1];
    const std::size_t pair = (first + i) >> 1;  // whole pairs from here on
    for (std::size_t k = 0; i + 2 <= n; i += 2, ++k) {
      out[i] = a[pair + k];
      out[i + 1] = b[pair + k];
    }
    if (i < n) out[i] = a[(first + i) >> 1];
  }
};
struct InTurn {
  const float* const* arrays;
  std::size_t k;
  float operator[](std::size_t i) const { return arrays[i % k][i / k]; }
  void copy(std::size_t first, std::size_t n, float* out) const {
    for (std::size_t i = 0; i < n; ++i) out[i] = (*this)[first + i];
  }
};

// The record being written is built in its unit's buffer, which keeps its
// capacity from statement to statement, up to kKeptRecordCapacity: a longer
// record's room is given back when its statement ends.
inline constexpr std::size_t kKeptRecordCapacity = std::size_t{1} << 20;

// Whole records of a run go straight into the stream's buffer in blocks of
// at most this many values and bytes (a record of more goes through the
// record buffer).
inline constexpr std::size_t kBlockValues = 512;
inline constexpr std::size_t kMaxBlockBytes = Stream::kBufferSize / 8;

// Iw and Iw.m into the w columns at out: right-justified, a minus sign for
// negative values, a plus sign only under SP; too wide gives w asterisks.
void format_integer(char* out, std::int64_t x, int w, int m, bool has_m, bool plus) {
  const std::size_t width = static_cast<std::size_t>(w);
  char digits[24];
  std::uint64_t mag =
      x < 0 ? static_cast<std::uint64_t>(-(x + 1)) + 1 : static_cast<std::uint64_t>(x);
  auto r = std::to_chars(digits, digits + sizeof digits, mag);
  int nd = static_cast<int>(r.ptr - digits);
  const bool sign = x < 0 || plus;
  if (has_m && x == 0 && m == 0 && nd + sign <= w) {
    std::memset(out, ' ', width);
    return;
  }
  const int body = has_m ? std::max(nd, m) : nd;
  if (body + sign > w) {
    std::memset(out, '*', width);
    return;
  }
  char* at = out + (w - body - sign);
  std::memset(out, ' ', static_cast<std::size_t>(at - out));
  if (sign) *at++ = x < 0 ? '-' : '+';
  std::memset(at, '0', static_cast<std::size_t>(body - nd));
  std::memcpy(at + (body - nd), digits, static_cast<std::size_t>(nd));
}

}  // namespace

// State of one formatted write statement.
class WriteCursor {
 public:
  WriteCursor(Unit& unit, const FormatProgram& program)
      : unit_(unit), walk_(program), rec_(unit.record), program_(&program), sole_real_(sole_real(program)) {}
  ~WriteCursor() {
    if (rec_.size() > kKeptRecordCapacity) std::string().swap(rec_);
  }
  WriteCursor(const WriteCursor&) = delete;
  WriteCursor& operator=(const WriteCursor&) = delete;

  Outcome apply(const EditOp& op) {
    switch (op.op) {
      case Op::Skip:
        col_ += op.arg;
        break;
      case Op::TabTo:
      case Op::TabLeft:
        col_ = tab_column(op, col_);
        break;
      case Op::NextRecord:
        return end_record();
      case Op::Scale:
        scale_ = op.digits;
        break;
      case Op::SignPlus:
        plus_ = true;
        break;
      case Op::SignDefault:
        plus_ = false;
        break;
      case Op::Literal:
        place(std::string_view(program_literal(op), static_cast<std::size_t>(op.width)));
        break;
      default:
        break;  // BN, BZ and $ change nothing on output
    }
    return kSuccess;
  }
  Outcome revert() { return end_record(); }

  Outcome write_int(int v) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    switch (op->op) {
      case Op::Int:
        format_integer(slot(static_cast<std::size_t>(op->width)), v, op->width, op->digits,
                       op->has_digits, plus_);
        break;
      case Op::Logical: {
        char* at = slot(static_cast<std::size_t>(op->width));
        std::memset(at, ' ', static_cast<std::size_t>(op->width - 1));
        at[op->width - 1] = v != 0 ? 'T' : 'F';
        break;
      }
      default:
        return kBadFormat;
    }
    return kSuccess;
  }

  Outcome write_real(float v) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    if (op->op != Op::Real || op->letter != 'E') return kBadFormat;
    write_e_field(slot(static_cast<std::size_t>(op->width)), static_cast<double>(v), op->width,
                  op->digits, op->exponent, scale_, plus_, 'E');
    return kSuccess;
  }

  // A run of real items, as write_real would take them one by one: the
  // fields of a repeated E descriptor that the batched writer takes go into
  // the record in one loop, without stepping the format per item.
  template <typename Items>
  Outcome write_reals(Items items, std::size_t n) {
    for (std::size_t done = 0; done < n && !walk_.exhausted();) {
      Outcome o;
      const EditOp* op = walk_.next_data(*this, o);
      if (!op) return o;
      if (op->op != Op::Real || op->letter != 'E') return kBadFormat;
      if (!EFieldWriter::takes(op->width, op->digits, op->exponent, scale_)) {
        write_e_field(slot(static_cast<std::size_t>(op->width)), static_cast<double>(items[done]),
                      op->width, op->digits, op->exponent, scale_, plus_, 'E');
        ++done;
        continue;
      }
      const std::size_t run =
          std::min<std::size_t>(static_cast<std::size_t>(walk_.repeats_left()) + 1, n - done);
      const EFieldWriter writer(op->width, op->digits, plus_);
      write_fields(writer, static_cast<std::size_t>(op->width), items, done, run);
      walk_.take_repeats(static_cast<int>(run - 1));
      done += run;
      if (op == sole_real_ && run == static_cast<std::size_t>(op->repeat)) {
        // The records after a whole run, as the format would write them: the
        // record ended, the next run of fields from its first column.
        const std::size_t len = run * static_cast<std::size_t>(op->width);
        if (n - done >= 2 * run && col_ == static_cast<std::int64_t>(len) && len_ == len) {
          const Outcome e =
              write_records(writer, static_cast<std::size_t>(op->width), run, items, done, n);
          if (!e.ok()) return e;
        }
        while (n - done >= run && col_ == static_cast<std::int64_t>(len) && len_ == len) {
          if (Outcome e = end_record(); !e.ok()) return e;
          write_fields(writer, static_cast<std::size_t>(op->width), items, done, run);
          done += run;
        }
      }
    }
    return kSuccess;
  }

  // The record in progress, a whole run of len columns, ended; then the
  // records of whole runs after it that the items fill, all but the last,
  // straight into the stream's buffer, a block at a time, each with its line
  // feed (the last stays the record in progress, as one write_fields leaves
  // it). Records too long for that go the way of end_record.
  template <typename Items>
  Outcome write_records(const EFieldWriter& writer, std::size_t w, std::size_t run, Items items,
                        std::size_t& done, std::size_t n) {
    const std::size_t record = run * w + 1;
    if (!unit_.stream.backend() || run > kBlockValues || record > kMaxBlockBytes) return kSuccess;
    if (Outcome e = end_record(); !e.ok()) return e;
    std::size_t left = (n - done) / run - 1;  // whole records before the last
    const std::size_t per_block = std::min(kBlockValues / run, kMaxBlockBytes / record);
    float values[kBlockValues];
    while (left > 0) {
      const std::size_t records = std::min(left, per_block);
      const std::size_t count = records * run;
      if (int e = unit_.stream.reserve(records * record)) return Outcome{e};
      items.copy(done, count, values);
      writer.write_records(unit_.stream.space(), values, records, run);
      unit_.stream.commit(records * record);
      unit_.lines += static_cast<std::int64_t>(records);
      unit_.stream.start_record();
      done += count;
      left -= records;
    }
    write_fields(writer, w, items, done, run);
    done += run;
    return kSuccess;
  }

  // n fields of w columns for items[first..] at the current column.
  template <typename Items>
  void write_fields(const EFieldWriter& writer, std::size_t w, Items items, std::size_t first,
                    std::size_t n) {
    char* at = slot(n * w);
    std::memset(at, ' ', n * w);
    // The values in order through a small buffer, then written in one loop.
    float values[64];
    for (std::size_t i = 0; i < n;) {
      const std::size_t k = std::min(n - i, std::size(values));
      items.copy(first + i, k, values);
      writer.write(at + i * w, values, k);
      i += k;
    }
  }

  Outcome write_chars(std::string_view s) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    if (op->op != Op::Chars) return kBadFormat;
    // The first w characters, or all of them right-justified in w columns.
    const std::size_t w = op->width == 0 ? s.size() : static_cast<std::size_t>(op->width);
    const std::size_t n = std::min(w, s.size());
    char* at = slot(w);
    std::memset(at, ' ', w - n);
    if (n > 0) std::memcpy(at + (w - n), s.data(), n);
    return kSuccess;
  }

  Outcome finish() {
    if (Outcome o = walk_.finish(*this); !o.ok()) return o;
    if (Outcome o = end_record(); !o.ok()) return o;
    int e = unit_.stream.flush();
    return e ? Outcome{e} : kSuccess;
  }

  // A failed statement: the records completed so far go out, the record
  // in progress does not.
  void abandon() {
    len_ = 0;
    (void)unit_.stream.flush();
  }

  bool exhausted() const { return walk_.exhausted(); }

 private:
  const char* program_literal(const EditOp& op) const { return program_->literals.data() + op.arg; }

  // Writes text at the current column, padding with blanks from the end of
  // what the record holds; pending X moves cost nothing until then.
  void place(std::string_view text) {
    char* at = slot(text.size());  // blanks up to the column even for an empty text
    if (!text.empty()) std::memcpy(at, text.data(), text.size());
  }

  // The w columns from the current column on, for a field to be written
  // into directly; blanks fill the record up to them.
  char* slot(std::size_t w) {
    const std::size_t at = static_cast<std::size_t>(col_);
    if (len_ < at + w) {
      reserve(at + w + 1);
      if (len_ < at) std::memset(rec_.data() + len_, ' ', at - len_);
      len_ = at + w;
    }
    col_ += static_cast<std::int64_t>(w);
    return rec_.data() + at;
  }

  // The buffer holds the record in [0, len_); it only grows, and keeps its
  // size from one statement to the next.
  void reserve(std::size_t n) {
    if (rec_.size() < n) rec_.resize(std::max(n, 2 * rec_.size()));
  }

  Outcome end_record() {
    reserve(len_ + 1);
    rec_[len_++] = '\n';
    int e = unit_.stream.put(rec_.data(), len_);
    len_ = 0;
    col_ = 0;
    if (e) return Outcome{e};
    count_line(unit_);
    return kSuccess;
  }

  Unit& unit_;
  FormatWalk walk_;
  std::string& rec_;
  const FormatProgram* program_;
  std::size_t len_ = 0;  // length of the record so far
  std::int64_t col_ = 0;
  int scale_ = 0;
  bool plus_ = false;
  const EditOp* sole_real_;  // see sole_real(), format_runs.h
};

static_assert(sizeof(WriteCursor) <= kCursorStorage);

namespace {
WriteCursor& cursor_of(std::byte* storage) {
  return *std::launder(reinterpret_cast<WriteCursor*>(storage));
}
}  // namespace

FormattedWrite::FormattedWrite(int unit, const FormatProgram& program) : program_(&program) {
  start(unit, nullptr);
}

FormattedWrite::FormattedWrite(int unit, std::string_view format_text) : program_(&runtime_) {
  start(unit, &format_text);
}

// Start step: the unit checks, then a run-time format text compiled (100),
// then the direction change.
void FormattedWrite::start(int unit, const std::string_view* format_text) {
  outcome_ = open_formatted_statement(unit, format_text, runtime_, unit_, hold_, serial_);
  if (!outcome_.ok()) return;
  outcome_ = prepare_write(*unit_);
  if (!outcome_.ok()) return;
  new (cursor_) WriteCursor(*unit_, *program_);
  live_ = true;
}

FormattedWrite::~FormattedWrite() {
  if (!finished_) (void)finish();
  if (live_) cursor_of(cursor_).~WriteCursor();
}

namespace {
// A caller's format can ask for a record of any length up to 2^31 - 1
// columns per position; a record the process cannot hold is out of space
// (113), never an exception through the exported routines.
template <typename Transfer> Outcome guarded(Transfer transfer) noexcept {
  try {
    return transfer();
  } catch (const std::bad_alloc&) {
    return kOutOfSpace;
  } catch (const std::length_error&) {
    return kOutOfSpace;
  }
}
}  // namespace

FormattedWrite& FormattedWrite::item(int v) {
  if (outcome_.ok() && live_) outcome_ = guarded([&] { return cursor_of(cursor_).write_int(v); });
  return *this;
}

FormattedWrite& FormattedWrite::item(float v) {
  if (outcome_.ok() && live_) outcome_ = guarded([&] { return cursor_of(cursor_).write_real(v); });
  return *this;
}

FormattedWrite& FormattedWrite::item(std::string_view chars) {
  if (outcome_.ok() && live_) {
    outcome_ = guarded([&] { return cursor_of(cursor_).write_chars(chars); });
  }
  return *this;
}

FormattedWrite& FormattedWrite::items(std::span<const int> v) {
  if (!outcome_.ok() || !live_) return *this;
  WriteCursor& c = cursor_of(cursor_);
  outcome_ = guarded([&] {
    Outcome o;
    for (std::size_t i = 0; i < v.size() && o.ok() && !c.exhausted(); ++i) o = c.write_int(v[i]);
    return o;
  });
  return *this;
}

FormattedWrite& FormattedWrite::items(std::span<const float> v) {
  if (!outcome_.ok() || !live_) return *this;
  WriteCursor& c = cursor_of(cursor_);
  outcome_ = guarded([&] { return c.write_reals(Contiguous{v.data()}, v.size()); });
  return *this;
}

FormattedWrite& FormattedWrite::items_in_turn(std::span<const float* const> arrays, std::size_t n) {
  if (!outcome_.ok() || !live_) return *this;
  WriteCursor& c = cursor_of(cursor_);
  switch (arrays.size()) {
    case 0:
      break;
    case 1:
      return items(std::span<const float>(arrays[0], n));
    case 2:
      outcome_ = guarded([&] { return c.write_reals(TwoInTurn{arrays[0], arrays[1]}, 2 * n); });
      break;
    default:
      outcome_ = guarded([&] {
        return c.write_reals(InTurn{arrays.data(), arrays.size()}, arrays.size() * n);
      });
      break;
  }
  return *this;
}

Outcome FormattedWrite::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (live_) {
    if (outcome_.ok()) {
      outcome_ = guarded([&] { return cursor_of(cursor_).finish(); });
    } else {
      cursor_of(cursor_).abandon();
    }
  }
  if (!outcome_.ok()) note_unit_failure(serial_, unit_, outcome_, true);
  return outcome_;
}

}  // namespace recio
