// The field rules of formatted input, each a forward pass over the field's
// characters: integer, hexadecimal and logical fields, and real fields
// scanned into a decimal, then converted once.
#include "recio/edit_input.h"

#include "recio/shaped_fields.h"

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

namespace {

// The next character of a field: false at the end of the file.
bool next(Field& f, int& c) {
  c = f.get();
  return c >= 0;
}

}  // namespace

// Integer field in base 8 or 10: leading blanks, a sign, digits; blanks
// later are ignored or count as zeros. Values wrap modulo 2^32. `valued`
// tells whether the value was formed: after a bad character it still is,
// even when passing over the rest of the field then meets the end of file.
Outcome scan_integer(Field& f, int w, int base, bool blank_zero, std::uint32_t& out, bool& valued) {
  auto digit_ok = [&](int c) { return is_digit(c) && c - '0' < base; };
  int ch = 0;
  // Leading blanks; w counts the characters left, the one in ch included.
  do {
    if (!next(f, ch)) return kEndOfFile;
  } while (ch == ' ' && --w);
  std::uint64_t x = 0;
  bool bad = false;  // ch does not belong to the field
  if (ch == ' ' || ch == ',' || ch == kEndOfRecord) {
    w = 0;  // all blank, or ended at once: zero
  } else if (ch == '-' || ch == '+' || digit_ok(ch)) {
    const bool negative = ch == '-';
    if (digit_ok(ch)) x = static_cast<std::uint64_t>(ch - '0');
    while (--w) {
      if (!next(f, ch)) return kEndOfFile;
      if (digit_ok(ch)) {
        x = x * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(ch - '0');
      } else if (ch == ' ') {
        if (blank_zero) x *= static_cast<std::uint64_t>(base);
      } else {
        if (ch == kEndOfRecord || ch == ',') w = 0;  // ended early: well formed
        break;
      }
    }
    if (negative) x = ~x + 1;
  }
  bad = w != 0;
  out = static_cast<std::uint32_t>(x);
  valued = true;
  if (!bad) return kSuccess;
  // The item keeps the digits before the bad character; the rest of the
  // field is passed over, up to the record's end.
  while (--w) {
    if (!next(f, ch)) return kEndOfFile;
    if (ch == kEndOfRecord) break;
  }
  return kUnexpectedChar;
}

// Hexadecimal field: blanks and control characters are passed over, the
// value is the last eight digits.
Outcome scan_hex(Field& f, int w, std::uint32_t& out) {
  std::uint32_t x = 0;
  bool bad = false;
  for (int ch = 0; w; --w) {
    if (!next(f, ch)) return kEndOfFile;
    if (ch == ',' || ch == kEndOfRecord) break;
    if (ch <= ' ') continue;
    const int v = is_digit(ch)               ? ch - '0'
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

// Logical field: blanks, an optional point, then T or F; the rest of the
// field is passed over, up to a comma or the record's end.
Outcome scan_logical(Field& f, int w, int& out) {
  int ch = 0;
  do {
    if (!next(f, ch)) return kEndOfFile;
    --w;
  } while (ch == ' ' && w);
  bool bad = ch == ' ';  // all blank
  for (bool dot = false; !bad && ch == '.'; dot = true) {
    bad = dot || !w;
    if (bad) break;
    if (!next(f, ch)) return kEndOfFile;
    --w;
  }
  if (!bad) {
    if (ch == ',' || ch == kEndOfRecord) return kBadLogical;
    const int upper = ch & ~0x20;
    bad = upper != 'T' && upper != 'F';
    if (!bad) out = upper == 'T' ? 1 : 0;
  }
  if (bad) {
    for (; w > 0; --w) {
      if (!next(f, ch)) return kEndOfFile;
      if (ch == kEndOfRecord) break;
    }
    return kBadLogical;
  }
  while (w-- > 0) {
    if (!next(f, ch)) return kEndOfFile;
    if (ch == ',' || ch == kEndOfRecord) break;
  }
  return kSuccess;
}

namespace {

// Where a real field's characters come from. Both give the field's
// characters in order and then the line feed, which ends it like a comma;
// next() is false at the end of the file.
//
// A field that lies whole in memory: past its width the line feed, and never
// the end of the file.
struct WholeField {
  const char* p;
  const char* end;
  [[gnu::always_inline]] bool next(int& c) {
    c = p < end ? static_cast<unsigned char>(*p++) : kEndOfRecord;
    return true;
  }
};
// A field taken in pieces: its present piece through a local cursor, the
// next one fetched through the Field when the piece runs out. sync() brings
// the Field up to date.
struct PiecedField {
  Field& f;
  const char* p = f.p + f.i;
  const char* end = f.p + f.len;
  [[gnu::always_inline]] bool next(int& c) {
    if (p < end) [[likely]] {
      c = static_cast<unsigned char>(*p++);
      return true;
    }
    f.i = p - f.p;
    c = f.get();
    p = f.p + f.i;
    end = f.p + f.len;
    return c >= 0;
  }
  void sync() { f.i = p - f.p; }
};

// The rules of a real field over its characters from `src`. Blanks are
// ignored, or in blank mode zero count as zeros among the digits. The plain
// shape (digits, a point, an exponent, no blank among them) takes the first
// branch at every step and leaves at the field's end.
template <typename Source>
Outcome scan_real_from(Source& src, const RealRules& r, Decimal& out) {
  int c = 0;
  const bool blank_zero = r.blank_zero;
  // A digit character, or a blank as blank mode zero reads it, or neither.
  auto digit = [&]() __attribute__((always_inline)) {
    return is_digit(c) ? c : c == ' ' && blank_zero ? '0' : 0;
  };
  Decimal::Builder x(out, -r.digits);
  bool any = false;   // a digit was written (zeros and, after the point, blanks read as zeros count)
  bool kept = false;  // a digit was taken after the leading zeros (for the exponent limit)
  if (!src.next(c)) return kEndOfFile;
  while (c == ' ') {
    if (!src.next(c)) return kEndOfFile;
  }
  if (c == '-' || c == '+') {
    x.negative = c == '-';
    if (!src.next(c)) return kEndOfFile;
  }
  // Integer part: leading blanks and zeros change nothing. In blank mode
  // ignore a blank after a leading zero ends them: later zeros are taken.
  for (bool leading = c == ' ' || c == '0'; leading;) {
    while (c == ' ') {
      if (!src.next(c)) return kEndOfFile;
    }
    if (c != '0') break;
    any = true;
    while (c == '0') {
      if (!src.next(c)) return kEndOfFile;
    }
    if (c != ' ') break;
    if (!blank_zero) {
      if (!src.next(c)) return kEndOfFile;
      leading = false;
    }
  }
  // Digits of the integer part or the fraction, blanks among them; false at
  // the end of the file.
  auto digits = [&](bool fraction) __attribute__((always_inline)) {
    for (;;) {
      if (is_digit(c)) [[likely]] {
        x.add(c, fraction);
        any = kept = true;
      } else if (const int d = digit()) {
        x.add(d, fraction);
        any = kept = true;
      } else if (c != ' ') {
        return true;
      }
      if (!src.next(c)) return false;
    }
  };
  if (!digits(false)) return kEndOfFile;
  // Fraction: a point cancels the implied decimals; zeros before its first
  // significant digit only move the point.
  if (c == '.') {
    x.exponent += r.digits;
    if (!src.next(c)) return kEndOfFile;
    while (!kept) {
      if (digit() == '0') {
        any = true;
        --x.exponent;
      } else if (c != ' ') {
        break;
      }
      if (!src.next(c)) return kEndOfFile;
    }
    if (!digits(true)) return kEndOfFile;
  }
  // Exponent: a letter, blanks and an optional sign; or a sign alone; then
  // blanks and at least one digit. It replaces the scale factor.
  std::int64_t scale = r.scale;
  if (c == '-' || c == '+' || is_exponent_letter(c)) {
    if (is_exponent_letter(c)) {
      do {
        if (!src.next(c)) return kEndOfFile;
      } while (c == ' ');
    }
    bool negative = false;
    if (c == '-' || c == '+') {
      negative = c == '-';
      if (!src.next(c)) return kEndOfFile;
    }
    while (c == ' ') {
      if (!src.next(c)) return kEndOfFile;
    }
    if (!is_digit(c)) return kUnexpectedChar;
    std::int64_t e = c - '0';
    for (;;) {
      if (!src.next(c)) return kEndOfFile;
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
  if (c != kEndOfRecord && c != ',') [[unlikely]] return kUnexpectedChar;
  x.exponent -= scale;
  if (x.zero_digits()) x.negative = x.negative && any;
  x.finish();
  return kSuccess;
}

}  // namespace

Outcome scan_real(Field& f, const RealRules& r, Decimal& out) {
  if (f.left != 0) {
    PiecedField src{f};
    const Outcome o = scan_real_from(src, r, out);
    src.sync();
    return o;
  }
  WholeField src{f.p + f.i, f.p + f.len};
  const Outcome o = scan_real_from(src, r, out);
  f.i = src.p - f.p;
  return o;
}

std::int64_t scan_real_fields(const char* p, std::int64_t span, std::int64_t readable,
                              std::int64_t w, std::int64_t run, const RealRules& r, float* values,
                              std::int64_t& used, Outcome& o, std::int64_t& failed_at) {
  const FieldShape shape = shape_of(w, r.digits);
  std::int64_t at = 0, k = 0;
  o = kSuccess;
  while (k < run && at + w <= span) {
    // The fields of the writers' shape, then one of any other through the
    // general rules (or one whose value lies too near a rounding boundary).
    const std::int64_t whole = std::min(run - k, (span - at) / w);
    const std::int64_t got = read_shaped(shape, p + at, whole, readable - at, values + k);
    k += got;
    at += got * w;
    if (got == whole) continue;
    const char* field = p + at;
    if (std::memchr(field, '\n', static_cast<std::size_t>(w))) break;  // the record ends within it
    WholeField src{field, field + w};
    Decimal d;
    o = scan_real_from(src, r, d);
    failed_at = at;
    at += src.p - field;  // all w bytes, or up to a comma that ended the field
    if (!o.ok()) break;
    values[k++] = real_value(d);
  }
  used = at;
  return k;
}

}  // namespace recio
