// The field rules of formatted input: the characters of one field, and the
// I, O, Z, L and F/E/D/G fields read from them.
#pragma once

#include <cstdint>

#include "recio/decimal.h"
#include "recio/recio.h"
#include "recio/stream.h"

namespace recio {

inline constexpr int kEof = -1;
inline constexpr int kEndOfRecord = '\n';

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

  // Exposes the next piece of a field of `width` bytes at the stream's
  // cursor; false after a failed read (`error`).
  bool expose(std::int64_t width);
  // A field of exactly the n bytes at p, ended by its width.
  static Field of_bytes(const char* p, std::int64_t n) {
    Field f;
    f.p = p;
    f.len = n;
    return f;
  }
  int get() {
    if (i < len) return static_cast<unsigned char>(p[i++]);
    return left == 0 ? kEndOfRecord : next_piece();  // width used up: the field ends
  }
  // Past the piece: the first byte of the next one, or what ends the field.
  int next_piece();
  std::int64_t consumed() const { return before + i; }
  bool ended_by_comma() const { return i > 0 ? p[i - 1] == ',' : before > 0 && last == ','; }
};

// Integer field (I: base 10, O: base 8) of width w. Values wrap modulo 2^32.
// `valued` tells whether the item takes `out`: an I or O field that meets a
// bad character still stores the digits before it (and gives 115).
Outcome scan_integer(Field& f, int w, int base, bool blank_zero, std::uint32_t& out, bool& valued);
// Hexadecimal field: blanks and control characters are passed over, the value
// is the last eight digits; a bad character gives 115 and no value.
Outcome scan_hex(Field& f, int w, std::uint32_t& out);
// Logical field: blanks, an optional point, then T or F (116 otherwise).
Outcome scan_logical(Field& f, int w, int& out);

// What a real field's rules depend on besides its characters.
struct RealRules {
  std::int64_t digits = 0;  // d: without a point, the last d digits are the fraction
  std::int64_t scale = 0;   // k: without an exponent, the value is divided by 10^k
  bool blank_zero = false;  // blanks among the digits count as zeros
};
// Real field (F, E, D, G alike), in one forward pass: digits, decimal
// exponent and sign gathered into `out`; 115 for a character that does not
// belong, end of file when the file ends within the field.
Outcome scan_real(Field& f, const RealRules& rules, Decimal& out);
// Up to `run` real fields of width w, one after the other from p, as many as
// lie whole within the span bytes there and before a line feed (`readable`
// >= span bytes there may be looked at): their values into values[0],
// values[1], ... Returns the number of values; `used` receives the bytes
// consumed, `o` the outcome of a field that failed after them (115), with
// the bytes it consumed counted, and `failed_at` where that field began.
std::int64_t scan_real_fields(const char* p, std::int64_t span, std::int64_t readable,
                              std::int64_t w, std::int64_t run, const RealRules& r, float* values,
                              std::int64_t& used, Outcome& o, std::int64_t& failed_at);
// The single-precision value of a scanned real field: the decimal rounded to
// double, then to single. Zero digits give zero, negative only when the field
// had a minus sign and a digit.
inline float real_value(Decimal& d) { return static_cast<float>(to_double(d)); }

}  // namespace recio
