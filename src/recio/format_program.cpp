// The compiled program of a format text printed back as its descriptors
// (the program is format_program.h; its compiler, constexpr, format_compiler.h).
#include <string>

#include "recio/format_compiler.h"
#include "recio/format_program.h"

namespace recio {
// Makes one pass over the flat ops, never following bracket indexes, so a group's contents print
// once however often it repeats.
std::string describe(const FormatProgram& p) {
  std::string s;
  // Separates pieces by one space, except at the start and just after "("; Close skips this call,
  // so ")" stays tight.
  auto sep = [&] {
    if (!s.empty() && s.back() != '(') s += ' ';
  };
  for (int k = 0; k < p.size; ++k) {
    const EditOp& op = p.ops[static_cast<std::size_t>(k)];
    if (k == 0 || k == p.size - 1) continue;  // the outer parentheses
    std::string d;
    switch (op.op) {
      case Op::Int: case Op::Real: case Op::Logical: case Op::Octal: case Op::Hex: case Op::Chars:
        d += op.letter;
        if (op.width) d += std::to_string(op.width);
        // Tests has_digits, not digits, so that F8.0 keeps its ".0".
        if (op.has_digits) d += '.' + std::to_string(op.digits);
        if (op.exponent) d += 'E' + std::to_string(op.exponent);
        break;
      case Op::Skip: d = std::to_string(op.arg) + "X"; break;
      case Op::TabTo: d = "T" + std::to_string(op.arg); break;
      case Op::TabLeft: d = "TL" + std::to_string(op.arg); break;
      case Op::NextRecord: d = "/"; break;
      case Op::Scale: d = std::to_string(op.digits) + "P"; break;
      case Op::BlankNull: d = "BN"; break;
      case Op::BlankZero: d = "BZ"; break;
      case Op::SignPlus: d = "SP"; break;
      case Op::SignDefault: d = "S"; break;
      case Op::Dollar: d = "$"; break;
      case Op::Colon: d = ":"; break;
      case Op::Literal:
        // The length comes from width, so the text needs no terminator in the pool.
        d = "'" + std::string(p.literals.data() + op.arg, static_cast<std::size_t>(op.width)) + "'";
        break;
      case Op::Open:
        sep();
        // A group keeps its count at any size, as in "2(I3 A4)"; continue bypasses the data repeat
        // code below.
        s += (op.repeat != 1 ? std::to_string(op.repeat) : "") + "(";
        continue;
      case Op::Close:
        s += ")";
        continue;
    }
    const bool data = format_detail::is_data(op.op);
    // Short repeats are written out: 3I4 gives "I4 I4 I4", while 5I4 stays "5I4".
    if (data && op.repeat > 1 && op.repeat <= 4) {
      for (int r = 0; r < op.repeat; ++r) {
        sep();
        s += d;
      }
    } else {
      sep();
      s += (data && op.repeat > 1 ? std::to_string(op.repeat) : "") + d;
    }
  }
  return s;
}

}  // namespace recio
