// The field rules of formatted input, each a forward pass over the field's
// characters: integer, hexadecimal and logical fields, and real fields
// scanned into a decimal, then converted once.
#include "recio/edit_input.h"

#include <algorithm>
#include <cstring>

namespace recio {

bool Field::expose(std::int64_t width) {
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

int Field::next_piece() {
  for (;;) {
    if (cut || left == 0 || !stream) return eof_after ? kEof : kEndOfRecord;
    if (len > 0) last = p[len - 1];
    stream->advance(static_cast<std::size_t>(i));
    before += i;
    if (!expose(left)) return kEof;
    if (len > 0) return static_cast<unsigned char>(p[i++]);
  }
}

#define GET(x)                                  \
  do {                                          \
    if (((x) = f.get()) < 0) return kEndOfFile; \
  } while (0)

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

namespace {

// The branch of the scanner for a whole field written without blanks among
// its characters, as nearly all are: leading blanks, a sign, digits with
// at most one point, an optional exponent (a letter and an optional sign,
// or a sign), reaching exactly the field's end, with at most
// Decimal::kHeadDigits significant digits. The same rules as below, in one
// tight pass; false for any other field, which then goes the general way
// from its start (nothing is changed before success).
inline bool scan_plain(const char* s, const char* end, const RealRules& r, Decimal& out) {
  auto digit = [&] { return static_cast<unsigned>(static_cast<unsigned char>(*s) - '0'); };
  while (s < end && *s == ' ') ++s;
  if (s == end) return false;
  // Signs without branches: they differ from field to field at random.
  const bool negative = *s == '-';
  s += negative || *s == '+';
  const char* const first = s;
  // Significant digits: leading zeros first, then any digits (`head` wraps
  // past 19 of them, which is refused below).
  std::uint64_t head = 0;
  int count = 0;
  while (s < end && *s == '0') ++s;
  for (; s < end && digit() <= 9; ++s, ++count) head = head * 10 + digit();
  std::int64_t exponent = -r.digits;
  bool written = s > first;
  if (s < end && *s == '.') {
    const char* const point = ++s;
    if (count == 0) {
      while (s < end && *s == '0') ++s;
    }
    const char* const significant = s;
    for (; s < end && digit() <= 9; ++s) head = head * 10 + digit();
    count += static_cast<int>(s - significant);
    exponent = -(s - point);  // the point overrides d
    written = written || s > point;
  }
  if (!written || count > Decimal::kHeadDigits) return false;
  std::int64_t scale = r.scale;
  if (s < end) {
    if (*s == 'E' || *s == 'e' || *s == 'D' || *s == 'd') ++s;
    if (s == end) return false;
    const bool exponent_negative = *s == '-';
    s += exponent_negative || *s == '+';
    // At least one digit, at most eight (within the exponent limit), then the end.
    static_assert(kMaxInputExponent == 99999999);
    const char* const digits = s;
    int e = 0;
    for (; s < end && digit() <= 9; ++s) {
      if (s - digits == 8) return false;
      e = e * 10 + static_cast<int>(digit());
    }
    if (s != end || s == digits) return false;
    exponent += exponent_negative ? -e : e;
    scale = 0;
  }
  out.head = head;
  out.count = count;
  out.exponent = exponent - scale;
  out.inexact = false;
  out.negative = negative;  // a zero keeps its sign too: it has digits
  return true;
}

// The field's characters in order; past its width or at the record's end
// the line feed, which ends it like a comma. Blanks are ignored, or in blank
// mode zero count as zeros among the digits. `kWhole`: the rest of the field
// lies in the present piece, so past it comes the line feed and nothing
// needs fetching (the same rules, compiled without the way to more pieces).
// Callers try scan_plain on a whole field first.
template <bool kWhole>
Outcome scan_real_in(Field& f, const RealRules& r, Decimal& out) {
  // The piece's bytes are taken through a local cursor; `f` is brought up
  // to date when the piece runs out and when the scan ends.
  const char* p = f.p + f.i;
  const char* end = f.p + f.len;
  struct Sync {
    Field& f;
    const char*& p;
    ~Sync() { f.i = p - f.p; }
  } sync{f, p};
  int c = 0;
  // The next character; false at the end of the file.
  auto next = [&]() __attribute__((always_inline)) {
    if (p < end) {
      c = static_cast<unsigned char>(*p++);
      return true;
    }
    if constexpr (kWhole) {
      c = kEndOfRecord;
      return true;
    }
    f.i = p - f.p;
    c = f.get();
    p = f.p + f.i;
    end = f.p + f.len;
    return c >= 0;
  };
  const bool blank_zero = r.blank_zero;
  // A digit character, or a blank as blank mode zero reads it, or neither.
  auto digit = [&]() __attribute__((always_inline)) {
    return is_digit(c) ? c : c == ' ' && blank_zero ? '0' : 0;
  };
  Decimal::Builder x(out, -r.digits);
  bool any = false;   // a digit was written (zeros and, after the point, blanks read as zeros count)
  bool kept = false;  // a digit was taken after the leading zeros (for the exponent limit)
  if (!next()) return kEndOfFile;
  while (c == ' ') {
    if (!next()) return kEndOfFile;
  }
  if (c == '-' || c == '+') {
    x.negative = c == '-';
    if (!next()) return kEndOfFile;
  }
  // Integer part: leading blanks and zeros change nothing. In blank mode
  // ignore a blank after a leading zero ends them: later zeros are taken.
  for (bool leading = true; leading;) {
    while (c == ' ') {
      if (!next()) return kEndOfFile;
    }
    if (c != '0') break;
    any = true;
    while (c == '0') {
      if (!next()) return kEndOfFile;
    }
    if (c != ' ') break;
    if (!blank_zero) {
      if (!next()) return kEndOfFile;
      leading = false;
    }
  }
  // Digits of the integer part or the fraction, blanks among them; false at
  // the end of the file.
  auto digits = [&](bool fraction) {
    for (;;) {
      if (const int d = digit()) {
        x.add(d, fraction);
        any = kept = true;
      } else if (c != ' ') {
        return true;
      }
      if (!next()) return false;
    }
  };
  if (!digits(false)) return kEndOfFile;
  // Fraction: a point cancels the implied decimals; zeros before its first
  // significant digit only move the point.
  if (c == '.') {
    x.exponent += r.digits;
    if (!next()) return kEndOfFile;
    while (!kept) {
      if (digit() == '0') {
        any = true;
        --x.exponent;
      } else if (c != ' ') {
        break;
      }
      if (!next()) return kEndOfFile;
    }
    if (!digits(true)) return kEndOfFile;
  }
  // Exponent: a letter, blanks and an optional sign; or a sign alone; then
  // blanks and at least one digit. It replaces the scale factor.
  std::int64_t scale = r.scale;
  if (c == '-' || c == '+' || is_exponent_letter(c)) {
    if (is_exponent_letter(c)) {
      do {
        if (!next()) return kEndOfFile;
      } while (c == ' ');
    }
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      if (!next()) return kEndOfFile;
    }
    while (c == ' ') {
      if (!next()) return kEndOfFile;
    }
    if (!is_digit(c)) return kUnexpectedChar;
    std::int64_t e = c - '0';
    for (;;) {
      if (!next()) return kEndOfFile;
      const int d = digit();
      if (!d) {
        if (c == ' ') continue;
        break;
      }
      if (e <= kMaxInputExponent) e = 10 * e + (d - '0');
      if (e > kMaxInputExponent && kept) return kUnexpectedChar;
    }
    x.exponent += negative ? -e : e;
    scale = 0;
  }
  // After the number the field must end: its width, a comma, the record.
  if (c != kEndOfRecord && c != ',') return kUnexpectedChar;
  x.exponent -= scale;
  if (x.zero_digits()) x.negative = x.negative && any;
  x.finish();
  return kSuccess;
}

}  // namespace

Outcome scan_real(Field& f, const RealRules& r, Decimal& out) {
  if (f.left != 0) return scan_real_in<false>(f, r, out);
  if (scan_plain(f.p + f.i, f.p + f.len, r, out)) {
    f.i = f.len;
    return kSuccess;
  }
  return scan_real_in<true>(f, r, out);
}

std::int64_t scan_real_fields(const char* p, std::int64_t span, std::int64_t w, std::int64_t run,
                              const RealRules& r, float* values, std::int64_t& used, Outcome& o) {
  Decimal d;
  std::int64_t at = 0, k = 0;
  o = kSuccess;
  for (; k < run && at + w <= span; ++k) {
    if (scan_plain(p + at, p + at + w, r, d)) {
      at += w;  // no line feed among its characters
    } else if (std::memchr(p + at, '\n', static_cast<std::size_t>(w))) {
      break;  // the record ends within this field
    } else {
      Field f = Field::of_bytes(p + at, w);
      o = scan_real_in<true>(f, r, d);
      at += f.i;  // all w bytes, or up to a comma that ended the field
      if (!o.ok()) break;
    }
    values[k] = real_value(d);
  }
  used = at;
  return k;
}

}  // namespace recio
