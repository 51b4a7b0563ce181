// Compiling format texts into programs of edit operations, and printing them back.
#include <algorithm>
#include <cstdint>
#include <string>

#include "recio/recio.h"

namespace recio {
namespace {

// Parses a format such as (I5,3(F8.2,2X)) in one pass, with no separate token stage, into the flat
// operation array of a FormatProgram, and can turn that array back into text. compile_format()
// runs one Compiler over the text: list() handles commas and closing parentheses and gives the
// rest to item(), whose helpers append operations through emit(). These methods share the cursor
// i_ and the stack of open groups, and a false return from list() or item() ends the compile with
// kBadFormat. A group's opening and closing operations hold each other's index, so the expansion
// check can run only after list() has closed every group.
constexpr char kGlitchDelimiter = '\2';  // a byte of value 2 delimits a literal too

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_data_letter(char c) {
  switch (c) {
    case 'I': case 'F': case 'E': case 'D': case 'G': case 'L': case 'O': case 'Z': case 'A':
      return true;
    default:
      return false;
  }
}

// Recursive only in the cost check: nesting during the parse is kept in depth_ and open_stack_.
// One object compiles one text, since i_ and depth_ are not reset by run().
class Compiler {
 public:
  Compiler(std::string_view text, FormatProgram& out) : t_(text), p_(out) {}

  Outcome run() {
    p_.size = 0;
    p_.literal_size = 0;
    p_.reversion = 0;
    p_.has_data = false;
    p_.reversion_has_data = false;
    skip_blanks();
    if (!at('(')) return kBadFormat;
    ++i_;
    if (!open_group(1)) return kBadFormat;
    if (!list()) return kBadFormat;
    // Whatever follows the outer parenthesis is not part of the format.
    if (!check_expansion()) return kBadFormat;
    // These flags need the final reversion index, which each new group at depth 2 moves. For
    // (I2,2(F4.1),(A3)) the operations are 0 open, 1 I2, 2 open, 3 F4.1, 4 close, 5 open, 6 A3, 7
    // and 8 close; reversion is 5, and A3 at 6 sets reversion_has_data. Without an inner group
    // reversion stays 0, the whole format.
    for (int k = 0; k < p_.size; ++k) {
      if (is_data(p_.ops[static_cast<std::size_t>(k)].op)) {
        p_.has_data = true;
        if (k >= p_.reversion) p_.reversion_has_data = true;
      }
    }
    return kSuccess;
  }

 private:
  static bool is_data(Op op) {
    return op == Op::Int || op == Op::Real || op == Op::Logical || op == Op::Octal ||
           op == Op::Hex || op == Op::Chars;
  }
  bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  bool more() const { return i_ < t_.size(); }
  // The zero byte at the end of the text matches no descriptor letter, so callers need no separate
  // end check.
  char peek_upper() const { return more() ? upper(t_[i_]) : '\0'; }
  void skip_blanks() {
    while (i_ < t_.size() && t_[i_] == ' ') ++i_;
  }

  // Digits with blanks among and after them. False when no digit is there.
  // A value above `limit` marks the number as too large.
  bool number(int& n, bool& too_large, int limit) {
    bool any = false;
    std::int64_t v = 0;
    too_large = false;
    for (; i_ < t_.size(); ++i_) {
      char c = t_[i_];
      // Blanks do not end a number, so a blank cannot separate a width from a following count: I2
      // 3X reads as I23 and then X.
      if (c == ' ') continue;
      if (!is_digit(c)) break;
      any = true;
      // Once v passes the limit it stops growing, but the remaining digits are still consumed.
      // With limit 100, 1234 gives v = 1, 12, 123, skips the 4, and returns n = 100 with too_large
      // set, so no length of digits can overflow v.
      if (v <= limit) v = v * 10 + (c - '0');
    }
    if (v > limit) too_large = true;
    n = static_cast<int>(std::min<std::int64_t>(v, limit));
    return any;
  }

  bool emit(EditOp op) {
    if (p_.size >= kMaxOps) return false;
    p_.ops[static_cast<std::size_t>(p_.size++)] = op;
    return true;
  }

  // The depth is tested before open_stack_ is indexed. The index saved there is that of the
  // opening operation about to be emitted, whose arg stays unset until close_group() fills it in.
  bool open_group(int repeat) {
    if (++depth_ > kMaxNesting) return false;
    // The last group opened directly inside the outer one is where reversion resumes.
    if (depth_ == 2) p_.reversion = p_.size;
    EditOp op;
    op.op = Op::Open;
    op.repeat = static_cast<std::int16_t>(repeat);
    open_stack_[depth_ - 1] = p_.size;
    return emit(op);
  }

  bool close_group() {
    EditOp op;
    op.op = Op::Close;
    std::int16_t open = open_stack_[depth_ - 1];
    op.arg = open;
    // p_.size is the index the closing operation gets from the emit() below, so this must come
    // before it.
    p_.ops[static_cast<std::size_t>(open)].arg = p_.size;
    --depth_;
    return emit(op);
  }

  // Items up to and including the closing parenthesis of the current group.
  bool list() {
    // Commas are optional between items, and one may stand before a closing parenthesis: (I2,)
    // compiles, while (,I2) and (I2,,I2) do not.
    bool after_item = false;
    for (;;) {
      skip_blanks();
      if (!more()) return false;
      char c = t_[i_];
      if (c == ')') {
        ++i_;
        if (!close_group()) return false;
        if (depth_ == 0) return true;
        after_item = true;
        continue;
      }
      if (c == ',') {
        if (!after_item) return false;  // a comma needs an item before it
        ++i_;
        after_item = false;
        continue;
      }
      if (!item()) return false;
      // An opening parenthesis is not yet an item: no comma may follow it.
      after_item = p_.ops[static_cast<std::size_t>(p_.size - 1)].op != Op::Open;
    }
  }

  bool item() {
    char c = t_[i_];
    if (c == '\'' || c == '"' || c == kGlitchDelimiter) return literal();
    if (c == '+' || c == '-') {
      ++i_;
      int k = 0;
      bool big = false;
      if (!number(k, big, kMaxScale) || big || peek_upper() != 'P') return false;
      ++i_;
      return scale(c == '-' ? -k : k);
    }
    int n = 1;
    bool counted = false;
    if (is_digit(c)) {
      bool big = false;
      // The result can be ignored because a digit is known to be at the cursor; only the size
      // needs a check.
      number(n, big, kMaxCount);
      if (big) return false;
      counted = true;
      skip_blanks();
    }
    char u = peek_upper();
    if (counted) {
      switch (u) {
        case 'P':
          ++i_;
          // The count was read against kMaxCount, so the scale factor's own limit has to be
          // applied here.
          if (n > kMaxScale) return false;
          return scale(n);
        case 'X':
          ++i_;
          return position(Op::Skip, n);
        case 'H':
          ++i_;
          return hollerith(n);
        default:
          break;
      }
      // 0P, 0X and 0H have already returned above, so zero stays valid for them.
      if (n == 0) return false;  // a repeat count is at least 1
    }
    if (u == '(') {
      ++i_;
      // Only the opening is handled here; the loop in list() reads the group's items and its
      // closing parenthesis.
      return open_group(n);
    }
    if (is_data_letter(u)) return data(u, n);
    if (counted) return false;  // no other item takes a count
    ++i_;
    EditOp op;
    switch (u) {
      case 'X':
        return position(Op::Skip, 1);
      case 'P':
        return scale(1);
      case '/':
        op.op = Op::NextRecord;
        return emit(op);
      case ':':
        op.op = Op::Colon;
        return emit(op);
      case '$':
        op.op = Op::Dollar;
        return emit(op);
      case 'B': {
        char next = peek_upper();
        if (next != 'N' && next != 'Z') return false;
        ++i_;
        op.op = next == 'Z' ? Op::BlankZero : Op::BlankNull;
        return emit(op);
      }
      case 'S': {
        char next = peek_upper();
        // The second letter must follow at once. S P with a blank between gives SignDefault and
        // then a scale factor of 1.
        if (next == 'P' || next == 'S') ++i_;
        op.op = next == 'P' ? Op::SignPlus : Op::SignDefault;
        return emit(op);
      }
      case 'T': {
        Op kind = Op::TabTo;
        char next = peek_upper();
        if (next == 'L' || next == 'R') {
          ++i_;
          // TR moves right just as X does, so both become Skip.
          kind = next == 'L' ? Op::TabLeft : Op::Skip;
        }
        int count = 0;
        bool big = false;
        if (!number(count, big, kMaxCount) || big) return false;
        return position(kind, count);
      }
      default:
        return false;
    }
  }

  bool scale(int k) {
    EditOp op;
    op.op = Op::Scale;
    // The scale factor travels in the digits field and may be negative.
    op.digits = static_cast<std::int16_t>(k);
    return emit(op);
  }

  bool position(Op kind, int n) {
    EditOp op;
    op.op = kind;
    op.arg = static_cast<std::int16_t>(n);
    return emit(op);
  }

  // A literal operation holds no characters itself: arg is its offset in the shared pool and width
  // its length.
  bool add_literal(std::string_view chars) {
    if (static_cast<std::size_t>(p_.literal_size) + chars.size() > p_.literals.size()) return false;
    EditOp op;
    op.op = Op::Literal;
    op.arg = p_.literal_size;
    op.width = static_cast<std::int16_t>(chars.size());
    std::copy(chars.begin(), chars.end(),
              p_.literals.begin() + static_cast<std::ptrdiff_t>(p_.literal_size));
    p_.literal_size = static_cast<std::int16_t>(p_.literal_size + chars.size());
    return emit(op);
  }

  bool hollerith(int n) {
    // i_ never exceeds the text's size, so the unsigned subtraction cannot wrap. The n characters
    // are then taken as they stand, parentheses, quotes and blanks included.
    if (static_cast<std::size_t>(n) > t_.size() - i_) return false;
    std::string_view chars = t_.substr(i_, static_cast<std::size_t>(n));
    i_ += static_cast<std::size_t>(n);
    return add_literal(chars);
  }

  bool literal() {
    const char delimiter = t_[i_++];
    char buf[kMaxFieldWidth];
    std::size_t len = 0;
    for (;;) {
      if (!more()) return false;  // the literal must close within the text
      char c = t_[i_++];
      if (c == delimiter) {
        // Two literals with the same delimiter need something between them: 'a''b' is the single
        // literal a'b.
        if (!at(delimiter)) break;
        ++i_;  // a doubled delimiter stands for one
      }
      if (len == sizeof buf) return false;
      buf[len++] = c;
    }
    return add_literal(std::string_view(buf, len));
  }

  bool data(char letter, int repeat) {
    ++i_;
    EditOp op;
    op.letter = letter;
    op.repeat = static_cast<std::int16_t>(repeat);
    switch (letter) {
      case 'I': op.op = Op::Int; break;
      case 'O': op.op = Op::Octal; break;
      case 'Z': op.op = Op::Hex; break;
      case 'L': op.op = Op::Logical; break;
      case 'A': op.op = Op::Chars; break;
      default: op.op = Op::Real; break;
    }
    int w = 0;
    bool big = false;
    bool has_width = number(w, big, kMaxFieldWidth);
    if (big) return false;
    if (!has_width) {
      w = letter == 'A' ? 0 : 1;  // A takes the item's length, others count as width 1
    } else if (w == 0) {
      // Rejecting a written zero leaves width 0 with one meaning, an A without a width.
      return false;
    }
    op.width = static_cast<std::int16_t>(w);
    // A point after A or L is left unread, and item() then rejects it.
    if (letter == 'A' || letter == 'L') return emit(op);
    if (at('.')) {
      ++i_;
      int d = 0;
      if (!number(d, big, kMaxFieldWidth) || big) return false;
      op.digits = static_cast<std::int16_t>(d);
      op.has_digits = true;
    }
    // number() has passed any blanks after the digits, so E10.2 E3 is one descriptor with exponent
    // 3, while E10.2,E3 is two. After F or D the E starts a new descriptor: F8.2E3 is F8.2 and
    // then E3.
    if ((letter == 'E' || letter == 'G') && peek_upper() == 'E') {
      ++i_;
      int e = 0;
      if (!number(e, big, kMaxFieldWidth) || big) return false;
      op.exponent = static_cast<std::int16_t>(e);
    }
    return emit(op);
  }

  // The full expansion of the groups without data descriptors, which a
  // statement runs through without consuming items, must stay small.
  bool check_expansion() {
    std::int64_t dataless = 0;
    walk_group(0, dataless);
    return dataless <= kMaxDatalessExpansion;
  }

  struct GroupCost {
    std::int64_t expansion;  // operations run by all passes of the group
    bool has_data;
  };

  // Returns the group's own cost and adds to dataless what its dataless parts cost. In
  // (I5,3(2X,/)) the inner body is 2X, / and the close, 3 operations, times 3 passes is 9; the
  // outer group has data, so it passes on just that 9.
  GroupCost walk_group(int open, std::int64_t& dataless) {
    const EditOp& g = p_.ops[static_cast<std::size_t>(open)];
    std::int64_t body = 1;  // the closing parenthesis
    bool has_data = false;
    std::int64_t inner_dataless = 0;
    for (int k = open + 1; k < g.arg;) {
      const EditOp& op = p_.ops[static_cast<std::size_t>(k)];
      if (op.op == Op::Open) {
        GroupCost sub = walk_group(k, inner_dataless);
        // Capping one above the limit keeps nested repeats from overflowing while a total that is
        // too large still compares as too large.
        body = std::min<std::int64_t>(body + sub.expansion, kMaxDatalessExpansion + 1);
        has_data = has_data || sub.has_data;
        // The inner cost already counts its closing operation, so the walk resumes after it.
        k = op.arg + 1;
        continue;
      }
      has_data = has_data || is_data(op.op);
      body = std::min<std::int64_t>(body + 1, kMaxDatalessExpansion + 1);
      ++k;
    }
    std::int64_t expansion = std::min<std::int64_t>(body * g.repeat, kMaxDatalessExpansion + 1);
    // A dataless group's expansion already contains its inner groups, so inner_dataless is dropped
    // there to avoid counting them twice.
    if (has_data) {
      dataless = std::min<std::int64_t>(dataless + inner_dataless, kMaxDatalessExpansion + 1);
    } else {
      dataless = std::min<std::int64_t>(dataless + expansion, kMaxDatalessExpansion + 1);
    }
    return {expansion, has_data};
  }

  std::string_view t_;
  FormatProgram& p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::int16_t open_stack_[kMaxNesting + 1] = {};
};

}  // namespace

Outcome compile_format(std::string_view text, FormatProgram& out) {
  Outcome o = Compiler(text, out).run();
  // A failed compile may have emitted some operations; clearing the size keeps them from being run
  // or printed.
  if (!o.ok()) out.size = 0;
  return o;
}

std::string describe(const FormatProgram& p) {
  std::string s;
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
        d = "'" + std::string(p.literals.data() + op.arg, static_cast<std::size_t>(op.width)) + "'";
        break;
      case Op::Open:
        sep();
        s += (op.repeat != 1 ? std::to_string(op.repeat) : "") + "(";
        continue;
      case Op::Close:
        s += ")";
        continue;
    }
    bool data = op.op == Op::Int || op.op == Op::Real || op.op == Op::Logical ||
                op.op == Op::Octal || op.op == Op::Hex || op.op == Op::Chars;
    // Small repeats are written out and larger ones keep their count: 3I5 prints as I5 I5 I5, 6I5
    // as 6I5.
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
