// Format programs: a format text compiled once into a flat program of edit
// operations (the compiler is format_compiler.h); compiling validates the
// whole text, so a bad one fails (100) before any item moves.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace recio {

// Every count, width, digit count, exponent width, position (nX, Tn, TLn,
// TRn) and scale factor may be as large as kMaxNumber (2^31 - 1; a scale
// factor as small as -kMaxNumber): counts are applied as position
// arithmetic, never as loops, so none of them makes a statement slower or
// needs memory. What is limited is what would need room or time growing with
// the text (anything beyond is an error in format, 100):
//  - parentheses nested at most kMaxNesting levels deep, the outer pair included;
//  - at most kMaxOps operations and kMaxLiteralChars characters of literals
//    (a text of 80 characters needs far fewer);
//  - groups without any data descriptor, see kMaxDatalessExpansion.
inline constexpr int kMaxNumber = 2147483647;
inline constexpr int kMaxNesting = 9;
inline constexpr int kMaxOps = 256;
inline constexpr int kMaxLiteralChars = 512;
// A group without any data descriptor, repeated, costs its full expansion on
// every pass; the expansions of all such groups of one text may add up to at
// most this many operations, so no text can make a statement spin.
inline constexpr int kMaxDatalessExpansion = 1024;

enum class Op : std::uint8_t {
  Int,         // Iw
  Real,        // Fw.d, Ew.d, Ew.dEe, Dw.d, Gw.d, Gw.dEe (letter in `letter`)
  Logical,     // Lw
  Octal,       // Ow
  Hex,         // Zw
  Chars,       // A (width 0: the item's length) or Aw
  Skip,        // nX, TRn: move n columns right
  TabTo,       // Tn: move to column n
  TabLeft,     // TLn: move n columns left, never before column 1
  NextRecord,  // /
  Scale,       // kP
  BlankNull,   // BN
  BlankZero,   // BZ
  SignPlus,    // SP
  SignDefault, // S, SS
  Dollar,      // $
  Colon,       // :
  Literal,     // 'text', "text", nH: `arg` indexes the literal pool, `width` its length
  Open,        // '(' of a group; `repeat` its count, `arg` the index of its Close
  Close,       // ')' of a group; `arg` the index of its Open. The last op is the outer ')'.
};

struct EditOp {
  Op op = Op::Close;
  char letter = 0;            // descriptor letter as written, upper case (E, F, D, G)
  bool has_digits = false;    // whether .d was written
  std::int32_t repeat = 1;    // repeat count of a data descriptor or group
  std::int32_t width = 0;     // w (0 for A without width)
  std::int32_t digits = 0;    // d; for Scale: k
  std::int32_t exponent = 0;  // e of Ew.dEe (0 if absent)
  std::int32_t arg = 0;       // position count, literal offset, or matching bracket
};

struct FormatProgram {
  std::array<EditOp, kMaxOps> ops{};
  std::array<char, kMaxLiteralChars> literals{};  // all literals, doubled delimiters undone
  std::int16_t size = 0;              // number of ops; ops[size-1] is the outer Close
  std::int16_t reversion = 0;         // index of the op where reversion resumes
  std::int16_t literal_size = 0;
  bool has_data = false;              // any data descriptor at all
  bool reversion_has_data = false;    // any data descriptor from the reversion point on
};

// Prints a program back as its descriptors, e.g. "(I3,2A40)" gives "I3 A40 A40".
std::string describe(const FormatProgram& program);

}  // namespace recio
