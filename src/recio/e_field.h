// Output of a real under Ew.d and Ew.dEe: the significant digits, correctly
// rounded, and the field laid out from them.
#pragma once

#include <cstddef>

#include "recio/shaped_fields.h"

namespace recio {

// Significant digits up to this many come from one multiplication of the
// value by a power of ten, without a general conversion.
inline constexpr int kMaxScaledDigits = 9;

// The first nd (1..kMaxScaledDigits) significant digits of mag (finite,
// above 0) rounded to nearest, ties to even, into digits[0..nd), and the
// decimal exponent x10 of the first of them (mag = d.ddd x 10^x10). The
// scaled value's error is bounded well below what could change the
// rounding, except near a tie: there, and for a decimal exponent beyond
// those of single-precision values, it returns false and sets nothing.
bool scaled_digits(double mag, int nd, char* digits, int& x10);

// The same for any nd >= 1 by a general conversion: digits[0..nd) (a double
// has no significant digit beyond its 767th, so the rest are zeros).
void converted_digits(double mag, int nd, char* digits, int& x10);

// Writes the field of w columns (w >= 1) for v into out[0..w): under scale
// factor k, k digits before the point (for k <= 0 none, and -k zeros after
// it), d + 1 (or d + k) significant digits correctly rounded, then the
// exponent: the letter, its sign and two digits, three digits without the
// letter, or with e > 0 exactly e digits. Right-justified with blanks; a
// minus sign for negative values, a plus sign under SP; a negative zero is
// written as zero. INF, -INF and NAN for the values that have no digits;
// w asterisks when the field cannot hold the value.
void write_e_field(char* out, double v, int w, int d, int e, int k, bool plus, char letter);

// E fields of one descriptor Ew.d under scale factor 1 with two exponent
// digits (the writers' fields), one after the other: the same characters as
// write_e_field, from the digits as one integer laid out in columns that
// stay from one field to the next; the values that write_e_field takes
// another way (a near tie, no digits) go to it.
class EFieldWriter {
 public:
  // Whether fields Ew.dEe of w columns under scale factor k are taken: k 1,
  // no e, d + 1 digits within kMaxScaledDigits, and room for a sign.
  static bool takes(int w, int d, int e, int k);
  // 1PE12.4 goes eight fields at a time on AVX2 where the processor has it
  // (isa: as for the reader's recogniser).
  EFieldWriter(int w, int d, bool plus, ShapeIsa isa = ShapeIsa::Best);
  // Writes the field for v into out[0..w), which holds blanks.
  void write(char* out, float v) const;
  // The fields for v[0..n) into out[0..n x w), which holds blanks.
  void write(char* out, const float* v, std::size_t n) const;
  // Whole records of per_record fields each, for v[0..records x per_record),
  // each record followed by a line feed: every byte of
  // out[0..records x (per_record x w + 1)) is written.
  void write_records(char* out, const float* v, std::size_t records, std::size_t per_record) const;

  static constexpr int kFixedColumns = 7;  // a sign, one digit, the point, E, sign, two digits
  // Digits laid out by one 8-byte store (with the point; the exponent
  // overwrites what lies beyond them).
  static constexpr int kMinWordDigits = 3, kMaxWordDigits = 7;

 private:
  int w_, d_;
  bool plus_;
  bool vector_;
};

}  // namespace recio
