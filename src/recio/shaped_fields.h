// A recogniser of the one shape of real field that the writers write, the
// most common one to read: blanks, an optional sign, one digit, a point,
// d digits, an exponent letter, the exponent's sign and two digits, filling
// the field's w columns exactly. Its value is the one the general rules give
// (edit_input.h); any field not of the shape, and any whose value lies too
// near a rounding boundary to be decided here, is left to them.
#pragma once

#include <cstdint>

namespace recio {

struct FieldShape {
  int width = 0;      // w
  int fraction = 0;   // d: digits after the point
  int sign_at = 0;    // column of the sign or its blank (-1: no room for one)
  bool usable = false;  // w and d allow the shape (d + 1 digits fit a double exactly)
};
// The shape of fields Ew.d, Fw.d, ... of width w and d fraction digits.
FieldShape shape_of(std::int64_t w, std::int64_t d);

// The instruction set the recogniser runs on: chosen at run time, or one
// given (for tests; Avx2 only where the processor has it).
enum class ShapeIsa : std::uint8_t { Best, Scalar, Avx2 };
bool avx2_available();

// Reads the n fields of the shape that lie one after the other from p (n x w
// bytes there, and `readable` >= n x w bytes may be looked at), up to the
// first field not of the shape or not decided: their values into out[0..).
// Returns how many were read.
std::int64_t read_shaped(const FieldShape& shape, const char* p, std::int64_t n,
                         std::int64_t readable, float* out, ShapeIsa isa = ShapeIsa::Best);

}  // namespace recio
