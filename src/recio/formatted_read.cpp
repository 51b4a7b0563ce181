// Formatted input: positions within the record, and the I, F/E/D/G, L, O, Z
// and A fields, scanned straight out of the stream's buffer.
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "recio/decimal.h"
#include "recio/stream.h"
#include "recio/format_walk.h"
#include "recio/stream.h"

namespace recio {
namespace {

constexpr int kEof = -1;
constexpr int kEndOfRecord = '\n';
constexpr std::int64_t kMaxExponent = 99999999;  // larger exponents with digits are refused

// The characters of one field as the field rules see them: the real bytes
// of the record, then the line feed (returned again and again, never
// consumed) or the end of the file. A field wider than the stream can expose
// at once is taken in pieces: get() asks the stream for the next one.
struct Field {
  static constexpr std::int64_t kPiece = Stream::kBufferSize / 2;
  Stream* stream = nullptr;  // where further pieces come from
  const char* p = nullptr;
  std::int64_t len = 0;      // bytes of this piece
  std::int64_t left = 0;     // bytes of the field's width beyond this piece
  bool eof_after = false;    // the file ends after the piece (rather than the record)
  bool cut = false;          // the piece ended at a line feed or the end of the file
  std::int64_t i = 0;        // bytes of this piece consumed
  std::int64_t before = 0;   // bytes of earlier pieces, consumed and passed in the stream
  int error = 0;             // a failed read of the stream
  char last = 0;             // the last byte of the earlier pieces

  // Exposes the next piece of a field of `width` bytes at the stream's cursor.
  bool expose(std::int64_t width) {
    const std::int64_t want = std::min(width, kPiece);
    std::int64_t avail = stream->fill(static_cast<std::size_t>(want));
    if (avail < 0) {
      error = static_cast<int>(-avail);
      return false;
    }
    std::int64_t n = std::min(avail, want);
    p = stream->data();
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(n));
    if (lf) n = static_cast<const char*>(lf) - p;
    eof_after = !lf && n < want;
    cut = lf || n < want;
    len = n;
    left = width - n;
    i = 0;
    return true;
  }
  int get() {
    if (i < len) return static_cast<unsigned char>(p[i++]);
    return next_piece();
  }
  int next_piece() {
    for (;;) {
      if (cut || left == 0 || !stream) return eof_after ? kEof : kEndOfRecord;
      if (len > 0) last = p[len - 1];
      stream->advance(static_cast<std::size_t>(i));
      before += i;
      if (!expose(left)) return kEof;
      if (len > 0) return static_cast<unsigned char>(p[i++]);
    }
  }
  std::int64_t consumed() const { return before + i; }
  bool ended_by_comma() const { return i > 0 ? p[i - 1] == ',' : before > 0 && last == ','; }
};

#define GET(x)                                  \
  do {                                          \
    if (((x) = f.get()) < 0) return kEndOfFile; \
  } while (0)

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Integer field in base 8 or 10: leading blanks, a sign, digits; blanks
// later are ignored or count as zeros. Values wrap modulo 2^32. `valued`
// tells whether the value was formed: after a bad character it still is,
// even when passing over the rest of the field then meets the end of file.
Outcome scan_integer(Field& f, int w, int base, bool blank_zero, std::uint32_t& out, bool& valued) {
  int ch = 0;
  bool negative = false;
  std::uint64_t x = 0;
  auto digit_ok = [&](int c) { return is_digit(c) && c - '0' < base; };
  for (;;) {
    GET(ch);
    if (ch != ' ') break;
    if (!--w) goto have_x;
  }
  switch (ch) {
    case ',':
    case kEndOfRecord:
      w = 0;
      goto have_x;
    case '-':
      negative = true;
      [[fallthrough]];
    case '+':
      break;
    default:
      if (digit_ok(ch)) {
        x = static_cast<std::uint64_t>(ch - '0');
        break;
      }
      goto have_x;
  }
  while (--w) {
    GET(ch);
    if (digit_ok(ch)) {
      x = x * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(ch - '0');
      continue;
    }
    if (ch != ' ') {
      if (ch == kEndOfRecord || ch == ',') w = 0;
      break;
    }
    if (blank_zero) x *= static_cast<std::uint64_t>(base);
  }
  if (negative) x = ~x + 1;
have_x:
  out = static_cast<std::uint32_t>(x);
  valued = true;
  if (w) {
    // The item keeps the digits before the bad character; the rest of the
    // field is passed over.
    while (--w) {
      GET(ch);
      if (ch == kEndOfRecord) break;  // the record ends within the field
    }
    return kUnexpectedChar;
  }
  return kSuccess;
}

// Hexadecimal field: blanks and control characters are passed over, the
// value is the last eight digits.
Outcome scan_hex(Field& f, int w, std::uint32_t& out) {
  std::uint32_t x = 0;
  bool bad = false;
  while (w) {
    int ch;
    GET(ch);
    if (ch == ',' || ch == kEndOfRecord) break;
    --w;
    if (ch <= ' ') continue;
    int v = is_digit(ch)               ? ch - '0'
            : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
            : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                       : -1;
    if (v < 0) {
      bad = true;
      continue;
    }
    x = (x << 4) | static_cast<std::uint32_t>(v);
  }
  if (bad) return kUnexpectedChar;
  out = x;
  return kSuccess;
}

// Real field (F, E, D, G alike): blanks, sign, digits with one point, an
// optional exponent; without a point the last d digits are the fraction;
// without an exponent the scale factor divides by 10^k.
Outcome scan_real(Field& f, int w, int d, int scale, bool blank_zero, double& out) {
  // Significant digits kept; beyond them only whether any is not zero
  // matters for correct rounding (`inexact`).
  char s[kMaxDecimalDigits + 1];
  int sp = 0;
  bool inexact = false;
  std::int64_t exp = -std::int64_t{d}, e = 0;
  auto keep = [&](int c, bool fraction) {
    if (sp == 0 && c == '0') {
      if (fraction) --exp;  // a leading zero only moves the point
    } else if (sp < kMaxDecimalDigits) {
      s[sp++] = static_cast<char>(c);
      if (fraction) --exp;
    } else {
      if (!fraction) ++exp;
      if (c != '0') inexact = true;
    }
  };
  std::int64_t scale1 = 0;
  bool negative = false, any_digit = false, exp_negative = false;
  int ch = 0;

  do {
    GET(ch);
    w--;
  } while (ch == ' ' && w);
  switch (ch) {
    case '-':
      negative = true;
      [[fallthrough]];
    case '+':
      if (!w) goto zero;
      --w;
      GET(ch);
      break;
    default:
      break;
  }
  while (ch == ' ') {
  blankdrop:
    if (!w--) goto zero;
    GET(ch);
  }
  while (ch == '0') {
    any_digit = true;
    if (!w--) goto zero;
    GET(ch);
  }
  if (ch == ' ' && blank_zero) goto blankdrop;
  scale1 = scale;
  while (is_digit(ch)) {
  digloop1:
    any_digit = true;
    keep(ch, false);
  digloop1e:
    if (!w--) goto done;
    GET(ch);
  }
  if (ch == ' ') {
    if (blank_zero) {
      ch = '0';
      goto digloop1;
    }
    goto digloop1e;
  }
  if (ch == '.') {
    exp += d;
    if (!w--) goto done;
    GET(ch);
    if (sp == 0) {  // no significant digit yet: zeros only move the point
      while (ch == '0') {
      skip01:
        any_digit = true;
        --exp;
      skip0:
        if (!w--) goto done;
        GET(ch);
      }
      if (ch == ' ') {
        if (blank_zero) goto skip01;
        goto skip0;
      }
    }
    while (is_digit(ch)) {
    digloop2:
      any_digit = true;
      keep(ch, true);
    digloop2e:
      if (!w--) goto done;
      GET(ch);
    }
    if (ch == ' ') {
      if (blank_zero) {
        ch = '0';
        goto digloop2;
      }
      goto digloop2e;
    }
  }
  switch (ch) {
    case '-':
      exp_negative = true;
      goto signonly;
    case '+':
      goto signonly;
    case 'e':
    case 'E':
    case 'd':
    case 'D':
      if (!w--) goto bad;
      GET(ch);
      while (ch == ' ') {
        if (!w--) goto bad;
        GET(ch);
      }
      if (ch == '-' || ch == '+') {
        exp_negative = ch == '-';
      signonly:
        if (!w--) goto bad;
        GET(ch);
      }
      while (ch == ' ') {
        if (!w--) goto bad;
        GET(ch);
      }
      if (!is_digit(ch)) goto bad;
      e = ch - '0';
      for (;;) {
        if (!w--) {
          ch = kEndOfRecord;
          break;
        }
        GET(ch);
        if (!is_digit(ch)) {
          if (ch != ' ') break;
          if (!blank_zero) continue;
          ch = '0';
        }
        if (e <= kMaxExponent) e = 10 * e + (ch - '0');
        if (e > kMaxExponent && sp > 0) goto bad;
      }
      exp += exp_negative ? -e : e;
      scale1 = 0;
      break;
    default:
      break;
  }
  if (ch != kEndOfRecord && ch != ',') goto bad;
done:
  // Zeros after a blank are kept as digits, so the digits may be zeros only.
  while (!inexact && sp > 0 && s[sp - 1] == '0') {
    --sp;
    ++exp;
  }
  if (inexact) {
    // A digit 1 past the kept ones stands for the non-zero digits dropped.
    s[sp++] = '1';
    --exp;
  }
  if (sp > 0) {
    double v = decimal_value(s, sp, exp - scale1);
    out = negative ? -v : v;
    return kSuccess;
  }
zero:
  // A field without digits reads as zero; zero digits keep their sign.
  out = (negative && any_digit) ? -0.0 : 0.0;
  return kSuccess;
bad:
  return kUnexpectedChar;
}

// A real field of the plain shape [blanks][sign]digits[.digits][E[sign]digits]
// that fills exactly w bytes, with at most 15 significant digits and a small
// exponent: converted exactly as the general rules would. Anything else
// (embedded blanks, commas, line feeds, other letters, long digit strings)
// returns false and is left to scan_real.
bool plain_real(const char* p, int w, int d, int scale, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  int i = 0;
  while (i < w && p[i] == ' ') ++i;
  if (i == w) return false;
  bool negative = false;
  if (p[i] == '-' || p[i] == '+') {
    negative = p[i] == '-';
    ++i;
  }
  std::uint64_t m = 0;
  int significant = 0, after_point = 0, digits = 0;
  bool point = false;
  for (; i < w; ++i) {
    const char c = p[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      if (point) ++after_point;
      if (m == 0 && c == '0') continue;
      if (++significant > 15) return false;
      m = m * 10 + static_cast<std::uint64_t>(c - '0');
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  std::int64_t exp = point ? -after_point : -std::int64_t{d};
  if (i < w) {
    if (p[i] != 'E' && p[i] != 'e') return false;
    ++i;
    bool exp_negative = false;
    if (i < w && (p[i] == '-' || p[i] == '+')) {
      exp_negative = p[i] == '-';
      ++i;
    }
    int e = 0, edigits = 0;
    for (; i < w && p[i] >= '0' && p[i] <= '9'; ++i) {
      if (++edigits > 4) return false;
      e = e * 10 + (p[i] - '0');
    }
    if (edigits == 0 || i != w) return false;
    exp += exp_negative ? -e : e;
  } else {
    exp -= scale;  // without an exponent the scale factor applies
  }
  if (m == 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  // Trailing zeros of the digits only shift the exponent; the quotient or
  // product of two exact doubles is correctly rounded.
  if (exp < -22 || exp > 22) return false;
  const double dm = static_cast<double>(m);
  const double v = exp < 0 ? dm / kPow10[-exp] : dm * kPow10[exp];
  out = negative ? -v : v;
  return true;
}

// Logical field: blanks, an optional point, then T or F.
Outcome scan_logical(Field& f, int w, int& out) {
  int ch = 0;
  bool dot = false;
  for (;;) {
    GET(ch);
    --w;
    if (ch != ' ') break;
    if (!w) goto bad;
  }
retry:
  switch (ch) {
    case '.':
      if (dot || !w) goto bad;
      dot = true;
      GET(ch);
      --w;
      goto retry;
    case 't':
    case 'T':
      out = 1;
      break;
    case 'f':
    case 'F':
      out = 0;
      break;
    case ',':
    case kEndOfRecord:
      return kBadLogical;
    default:
    bad:
      for (; w > 0; --w) {
        GET(ch);
        if (ch == kEndOfRecord) break;
      }
      return kBadLogical;
  }
  // The rest of the field is passed over, up to a comma or the record's end.
  while (w-- > 0) {
    GET(ch);
    if (ch == ',' || ch == kEndOfRecord) break;
  }
  return kSuccess;
}

#undef GET

}  // namespace

// State of one formatted read statement.
class ReadCursor {
 public:
  ReadCursor(Unit& unit, const FormatProgram& program)
      : unit_(unit), walk_(program), blank_zero_(unit.blank_zero) {}

  // Handler calls of the format walk.
  Outcome apply(const EditOp& op) {
    switch (op.op) {
      case Op::Skip:
        col_ += op.arg;
        break;
      case Op::Literal:
        col_ += op.width;
        break;
      case Op::TabTo:
        col_ = op.arg > 0 ? op.arg - 1 : 0;
        break;
      case Op::TabLeft:
        col_ = col_ > op.arg ? col_ - op.arg : 0;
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
    switch (op->op) {
      case Op::Real: {
        // Most fields are a plain number filling the field within the
        // buffered record: read those in one pass, everything else below.
        if (col_ == phys_ && !eol_ &&
            unit_.stream.available() >= static_cast<std::size_t>(op->width)) {
          double d = 0;
          if (plain_real(unit_.stream.data(), op->width, op->digits, scale_, d)) {
            v = static_cast<float>(d);
            unit_.stream.advance(static_cast<std::size_t>(op->width));
            phys_ += op->width;
            col_ += op->width;
            return kSuccess;
          }
        }
        Field f{};
        if (Outcome p = open_field(op->width, f); !p.ok()) return p;
        double d = 0;
        o = scan_real(f, op->width, op->digits, scale_, blank_zero_, d);
        if (o.ok()) v = static_cast<float>(d);
        return close_field(f, op->width, o);
      }
      case Op::Int:
      case Op::Octal:
      case Op::Hex: {
        // An integer field into a real item stores the integer's value.
        std::uint32_t u = 0;
        bool valued = false;
        o = integer_field(*op, u, valued);
        if (valued) v = static_cast<float>(static_cast<std::int32_t>(u));
        return o;
      }
      default:
        return kBadFormat;  // L or A does not suit a real
    }
  }

  Outcome read_chars(std::span<char> item) {
    Outcome o;
    const EditOp* op = walk_.next_data(*this, o);
    if (!op) return o;
    if (op->op != Op::Chars) return kBadFormat;
    const int len = static_cast<int>(item.size());
    const int w = op->width == 0 ? len : op->width;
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
  void abandon_record() { pass_record(); }

  Outcome finish() {
    if (Outcome o = walk_.finish(*this); !o.ok()) return o;
    pass_record();
    return unit_.end_of_file ? kEndOfFile : kSuccess;
  }

  bool exhausted() const { return walk_.exhausted(); }

 private:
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
    col_ += comma_ends && f.ended_by_comma() ? taken : w;
    return o;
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

  void pass_record() {
    if (!unit_.end_of_file) {
      int r = unit_.stream.skip_line();
      if (r == 0) unit_.end_of_file = true;
    }
    col_ = phys_ = 0;
    eol_ = false;
  }

  Outcome next_record() {
    pass_record();
    return kSuccess;
  }

  Unit& unit_;
  FormatWalk walk_;
  std::int64_t col_ = 0;   // column wanted, counting from 0; may lie beyond the record
  std::int64_t phys_ = 0;  // bytes of the record consumed
  bool eol_ = false;       // the stream stands at the record's line feed
  int scale_ = 0;
  bool blank_zero_;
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
  new (cursor_) ReadCursor(internal_unit(record, blank_zero), *program_);
  live_ = true;
}

// Start step: the unit checks, then a run-time format text compiled (100),
// then the direction change.
void FormattedRead::start(int unit, const std::string_view* format_text) {
  Unit* u = nullptr;
  outcome_ = open_statement(unit, StatementKind::Formatted, u);
  if (!outcome_.ok()) return;
  if (format_text) {
    outcome_ = compile_format(*format_text, runtime_);
    if (!outcome_.ok()) return;
  }
  outcome_ = prepare_read(*u, true);
  if (!outcome_.ok()) return;
  new (cursor_) ReadCursor(*u, *program_);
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
  if (outcome_.ok() && live_) outcome_ = transfer_run(cursor_of(cursor_), v.data(), v.size());
  return *this;
}

FormattedRead& FormattedRead::items_interleaved(float* a, float* b, std::size_t n) {
  if (!outcome_.ok() || !live_) return *this;
  ReadCursor& c = cursor_of(cursor_);
  for (std::size_t i = 0; i < n && !c.exhausted() && outcome_.ok(); ++i) {
    outcome_ = transfer_step(c, a[i]);
    if (outcome_.ok()) outcome_ = transfer_step(c, b[i]);
  }
  return *this;
}

Outcome FormattedRead::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (outcome_.ok() && live_) outcome_ = cursor_of(cursor_).finish();
  return outcome_;
}

}  // namespace recio
