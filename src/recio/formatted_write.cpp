// Formatted output: records built in memory (positions may move back within
// a record), fields I, A, L and E, literals, and one flush per statement.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "recio/format_walk.h"
#include "recio/stream.h"

namespace recio {
namespace {

// The record being written. Statements never run concurrently, so one
// buffer serves them all and keeps its capacity.
std::string& record_buffer() {
  static std::string buf;
  return buf;
}
std::string& field_buffer() {
  static std::string buf;
  return buf;
}

// Fields up to this width are built in stack buffers; wider E fields go
// through format_exponential_wide.
constexpr int kMaxFieldWidth = 4096;

void put_asterisks(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// The exponent part of an E field (see format_exponential): false when it
// does not fit its form.
bool exponent_part(std::string& out, int exp10, int e, char letter) {
  char ebuf[16];
  auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp10 < 0 ? -exp10 : exp10);
  const int edigits = static_cast<int>(er.ptr - ebuf);
  const char esign = exp10 < 0 ? '-' : '+';
  if (e <= 0) {
    if (edigits > 3) return false;
    if (edigits <= 2) out += letter;
    out += esign;
    if (edigits < 2) out += '0';
  } else {
    if (edigits > e) return false;
    out += letter;
    out += esign;
    out.append(static_cast<std::size_t>(e - edigits), '0');
  }
  out.append(ebuf, static_cast<std::size_t>(edigits));
  return true;
}

// An E field wider than the stack buffers: the same layout, its digits the
// value's exact decimal expansion (at most 767 significant digits) followed
// by zeros, appended straight to the record.
void format_exponential_wide(std::string& out, double v, int w, int d, int e, int k, bool plus,
                             char letter) {
  const double mag = std::fabs(v);
  const bool negative = v < 0;
  const bool signspace = negative || plus;
  const std::int64_t frac = static_cast<std::int64_t>(k <= 0 ? d - 1 : d) + (k < 0 ? k : 0);
  const std::int64_t nd = frac + 1;
  const std::int64_t mantissa = k <= 0 ? 1 - std::int64_t{k} + nd : nd + 1;
  const std::int64_t exponent_len = e <= 0 ? 4 : 2 + std::int64_t{e};
  if (signspace + mantissa + exponent_len > w) return put_asterisks(out, w);
  constexpr int kExact = 800;  // more digits than any double's exact expansion has
  char sci[kExact + 16];
  int have = 0, x10 = 0;
  if (mag != 0) {
    const int precision = static_cast<int>(std::min<std::int64_t>(frac, kExact));
    auto r = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, precision);
    const char* ep =
        static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(r.ptr - sci)));
    std::from_chars(ep + 1 + (ep[1] == '+'), r.ptr, x10);
    have = precision + 1;
    if (have > 1) std::memmove(sci + 1, sci + 2, static_cast<std::size_t>(have - 1));
  }
  const int exp10 = mag == 0 ? 0 : x10 + 1 - k;
  // Digits [from, to) of the expansion, zeros past what to_chars gave.
  auto digits = [&](std::int64_t from, std::int64_t to) {
    const std::int64_t real = std::clamp<std::int64_t>(have, from, to);
    out.append(sci + from, static_cast<std::size_t>(std::max<std::int64_t>(real - from, 0)));
    out.append(static_cast<std::size_t>(to - std::max(real, from)), '0');
  };
  std::string tail;
  if (!exponent_part(tail, exp10, e, letter)) return put_asterisks(out, w);
  const std::int64_t total = signspace + mantissa + static_cast<std::int64_t>(tail.size());
  if (total > w) return put_asterisks(out, w);
  out.append(static_cast<std::size_t>(w - total), ' ');
  if (signspace) out += negative ? '-' : '+';
  if (k <= 0) {
    out += '.';
    out.append(static_cast<std::size_t>(-std::int64_t{k}), '0');
    digits(0, nd);
  } else {
    digits(0, k);
    out += '.';
    digits(k, nd);
  }
  out += tail;
}

// Iw and Iw.m: right-justified, a minus sign for negative values, a plus
// sign only under SP; too wide gives w asterisks.
void format_integer(std::string& out, std::int64_t x, int w, int m, bool has_m, bool plus) {
  char digits[24];
  std::uint64_t mag =
      x < 0 ? static_cast<std::uint64_t>(-(x + 1)) + 1 : static_cast<std::uint64_t>(x);
  auto r = std::to_chars(digits, digits + sizeof digits, mag);
  int nd = static_cast<int>(r.ptr - digits);
  const bool sign = x < 0 || plus;
  if (has_m) {
    if (nd + sign > w || m + sign > w) return put_asterisks(out, w);
    if (x == 0 && m == 0) {
      out.append(static_cast<std::size_t>(w), ' ');
      return;
    }
    int body = std::max(nd, m);
    out.append(static_cast<std::size_t>(w - body - sign), ' ');
    if (sign) out += x < 0 ? '-' : '+';
    out.append(static_cast<std::size_t>(body - nd), '0');
    out.append(digits, static_cast<std::size_t>(nd));
    return;
  }
  if (nd + sign > w) return put_asterisks(out, w);
  out.append(static_cast<std::size_t>(w - nd - sign), ' ');
  if (sign) out += x < 0 ? '-' : '+';
  out.append(digits, static_cast<std::size_t>(nd));
}

// Ew.d and Ew.dEe under scale factor k: k digits before the point (none
// and -k zeros after it when k <= 0), d + 1 (or d + k) significant digits
// correctly rounded from the value widened to double, then the exponent.
void format_exponential(std::string& out, double v, int w, int d, int e, int k, bool plus,
                        char letter) {
  // The scale factor must leave at least one significant digit.
  if (std::int64_t{k} >= std::int64_t{d} + 2 || k <= -d) return put_asterisks(out, w);
  const bool negative = v < 0;  // a negative zero is written as zero
  const bool signspace = negative || plus;
  char text[kMaxFieldWidth + 64];
  std::size_t n = 0;
  if (std::isnan(v) || std::isinf(v)) {
    const char* word = std::isnan(v) ? "NAN" : "INF";
    const bool sign = std::isinf(v) && signspace;
    std::size_t len = 3 + (sign ? 1 : 0);
    if (len > static_cast<std::size_t>(w)) return put_asterisks(out, w);
    out.append(static_cast<std::size_t>(w) - len, ' ');
    if (sign) out += negative ? '-' : '+';
    out += word;
    return;
  }
  if (w > kMaxFieldWidth || d > kMaxFieldWidth || e > kMaxFieldWidth)
    return format_exponential_wide(out, v, w, d, e, k, plus, letter);
  const double mag = std::fabs(v);
  int frac = k <= 0 ? d - 1 : d;  // digits after the first in scientific form
  if (k < 0) frac += k;
  // The field's length is known before any digit is formed: what cannot
  // fit is asterisks, and what fits stays within the buffers below.
  {
    const int mantissa = k <= 0 ? 1 - k + (frac + 1) : frac + 2;
    const int exponent_part = e <= 0 ? 4 : 2 + e;
    if (static_cast<long>(signspace) + mantissa + exponent_part > w) return put_asterisks(out, w);
  }
  // Significant digits and the decimal exponent of the first one.
  char sci[kMaxFieldWidth + 64];
  int x10 = 0;
  const char* digits = sci;
  int nd = frac + 1;
  if (mag == 0) {
    std::memset(sci, '0', static_cast<std::size_t>(nd));
  } else {
    auto r = std::to_chars(sci, sci + sizeof sci, mag, std::chars_format::scientific, frac);
    // "d.ddde+XX": move the digits together and read the exponent.
    const char* ep =
        static_cast<const char*>(std::memchr(sci, 'e', static_cast<std::size_t>(r.ptr - sci)));
    std::from_chars(ep + 1 + (ep[1] == '+'), r.ptr, x10);
    if (nd > 1) std::memmove(sci + 1, sci + 2, static_cast<std::size_t>(nd - 1));
  }
  int exp10 = mag == 0 ? 0 : x10 + 1 - k;

  // Mantissa.
  if (k <= 0) {
    text[n++] = '.';
    for (int i = k; i < 0; ++i) text[n++] = '0';
    std::memcpy(text + n, digits, static_cast<std::size_t>(nd));
    n += static_cast<std::size_t>(nd);
  } else {
    std::memcpy(text + n, digits, static_cast<std::size_t>(k));
    n += static_cast<std::size_t>(k);
    text[n++] = '.';
    std::memcpy(text + n, digits + k, static_cast<std::size_t>(nd - k));
    n += static_cast<std::size_t>(nd - k);
  }
  // Exponent: E and two digits; three digits go without the letter; an
  // explicit Ee gives exactly e digits.
  char ebuf[16];
  auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp10 < 0 ? -exp10 : exp10);
  int edigits = static_cast<int>(er.ptr - ebuf);
  const char esign = exp10 < 0 ? '-' : '+';
  if (e <= 0) {
    if (edigits <= 2) {
      text[n++] = letter;
      text[n++] = esign;
      if (edigits < 2) text[n++] = '0';
    } else if (edigits == 3) {
      text[n++] = esign;
    } else {
      return put_asterisks(out, w);
    }
  } else {
    if (edigits > e) return put_asterisks(out, w);
    text[n++] = letter;
    text[n++] = esign;
    for (int i = edigits; i < e; ++i) text[n++] = '0';
  }
  std::memcpy(text + n, ebuf, static_cast<std::size_t>(edigits));
  n += static_cast<std::size_t>(edigits);

  const std::size_t total = n + (signspace ? 1 : 0);
  if (total > static_cast<std::size_t>(w)) return put_asterisks(out, w);
  out.append(static_cast<std::size_t>(w) - total, ' ');
  if (signspace) out += negative ? '-' : '+';
  out.append(text, n);
}

}  // namespace

// State of one formatted write statement.
class WriteCursor {
 public:
  WriteCursor(Unit& unit, const FormatProgram& program)
      : unit_(unit),
        walk_(program),
        rec_(record_buffer()),
        field_(field_buffer()),
        program_(&program) {
    rec_.clear();
  }

  Outcome apply(const EditOp& op) {
    switch (op.op) {
      case Op::Skip:
        col_ += op.arg;
        break;
      case Op::TabTo:
        col_ = op.arg > 0 ? op.arg - 1 : 0;
        break;
      case Op::TabLeft:
        col_ = col_ > op.arg ? col_ - op.arg : 0;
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
    field_.clear();
    switch (op->op) {
      case Op::Int:
        format_integer(field_, v, op->width, op->digits, op->has_digits, plus_);
        break;
      case Op::Logical:
        field_.append(static_cast<std::size_t>(op->width - 1), ' ');
        field_ += v != 0 ? 'T' : 'F';
        break;
      default:
        return kBadFormat;
    }
    place(field_);
    return kSuccess;
  }

  Outcome write_real(float v) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    if (op->op != Op::Real || op->letter != 'E') return kBadFormat;
    field_.clear();
    format_exponential(field_, static_cast<double>(v), op->width, op->digits, op->exponent, scale_,
                       plus_, 'E');
    place(field_);
    return kSuccess;
  }

  Outcome write_chars(std::string_view s) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    if (op->op != Op::Chars) return kBadFormat;
    const std::size_t w = op->width == 0 ? s.size() : static_cast<std::size_t>(op->width);
    if (w > s.size()) {
      field_.assign(w - s.size(), ' ');
      field_.append(s);
      place(field_);
    } else {
      place(s.substr(0, w));
    }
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
    rec_.clear();
    (void)unit_.stream.flush();
  }

  bool exhausted() const { return walk_.exhausted(); }

 private:
  const char* program_literal(const EditOp& op) const { return program_->literals.data() + op.arg; }

  // Writes text at the current column, padding with blanks from the end of
  // what the record holds; pending X moves cost nothing until then.
  void place(std::string_view text) {
    const std::size_t at = static_cast<std::size_t>(col_);
    if (at > rec_.size()) rec_.append(at - rec_.size(), ' ');
    std::size_t overlap = std::min(text.size(), rec_.size() - at);
    rec_.replace(at, overlap, text.data(), text.size());
    col_ += static_cast<std::int64_t>(text.size());
  }

  Outcome end_record() {
    rec_ += '\n';
    int e = unit_.stream.put(rec_.data(), rec_.size());
    rec_.clear();
    col_ = 0;
    return e ? Outcome{e} : kSuccess;
  }

  Unit& unit_;
  FormatWalk walk_;
  std::string& rec_;
  std::string& field_;
  const FormatProgram* program_;
  std::int64_t col_ = 0;
  int scale_ = 0;
  bool plus_ = false;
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
  Unit* u = nullptr;
  outcome_ = open_statement(unit, StatementKind::Formatted, u);
  if (!outcome_.ok()) return;
  if (format_text) {
    outcome_ = compile_format(*format_text, runtime_);
    if (!outcome_.ok()) return;
  }
  outcome_ = prepare_write(*u);
  if (!outcome_.ok()) return;
  new (cursor_) WriteCursor(*u, *program_);
  live_ = true;
}

FormattedWrite::~FormattedWrite() {
  if (!finished_) (void)finish();
  if (live_) cursor_of(cursor_).~WriteCursor();
}

FormattedWrite& FormattedWrite::item(int v) {
  if (outcome_.ok() && live_) outcome_ = cursor_of(cursor_).write_int(v);
  return *this;
}

FormattedWrite& FormattedWrite::item(float v) {
  if (outcome_.ok() && live_) outcome_ = cursor_of(cursor_).write_real(v);
  return *this;
}

FormattedWrite& FormattedWrite::item(std::string_view chars) {
  if (outcome_.ok() && live_) outcome_ = cursor_of(cursor_).write_chars(chars);
  return *this;
}

FormattedWrite& FormattedWrite::items(std::span<const int> v) {
  if (!outcome_.ok() || !live_) return *this;
  WriteCursor& c = cursor_of(cursor_);
  for (std::size_t i = 0; i < v.size() && outcome_.ok() && !c.exhausted(); ++i) {
    outcome_ = c.write_int(v[i]);
  }
  return *this;
}

FormattedWrite& FormattedWrite::items(std::span<const float> v) {
  if (!outcome_.ok() || !live_) return *this;
  WriteCursor& c = cursor_of(cursor_);
  for (std::size_t i = 0; i < v.size() && outcome_.ok() && !c.exhausted(); ++i) {
    outcome_ = c.write_real(v[i]);
  }
  return *this;
}

FormattedWrite& FormattedWrite::items_interleaved(const float* a, const float* b, std::size_t n) {
  if (!outcome_.ok() || !live_) return *this;
  WriteCursor& c = cursor_of(cursor_);
  for (std::size_t i = 0; i < n && outcome_.ok() && !c.exhausted(); ++i) {
    outcome_ = c.write_real(a[i]);
    if (outcome_.ok()) outcome_ = c.write_real(b[i]);
  }
  return *this;
}

Outcome FormattedWrite::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (live_) {
    if (outcome_.ok()) {
      outcome_ = cursor_of(cursor_).finish();
    } else {
      cursor_of(cursor_).abandon();
    }
  }
  return outcome_;
}

}  // namespace recio
