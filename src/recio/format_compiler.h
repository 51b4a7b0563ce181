// Compiling format texts into programs of edit operations. Everything here is
// constexpr, so a fixed layout compiles while the program is built
// (compile_fixed) and a run-time text compiles at the start step.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "recio/format_program.h"
#include "recio/outcome.h"

namespace recio {
namespace format_detail {

inline constexpr char kGlitchDelimiter = '\2';  // a byte of value 2 delimits a literal too

constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_data_letter(char c) {
  switch (c) {
    case 'I': case 'F': case 'E': case 'D': case 'G': case 'L': case 'O': case 'Z': case 'A':
      return true;
    default:
      return false;
  }
}
constexpr bool is_data(Op op) {
  return op == Op::Int || op == Op::Real || op == Op::Logical || op == Op::Octal ||
         op == Op::Hex || op == Op::Chars;
}

class Compiler {
 public:
  constexpr Compiler(std::string_view text, FormatProgram& out) : t_(text), p_(out) {}

  constexpr Outcome run() {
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
    for (int k = 0; k < p_.size; ++k) {
      if (is_data(p_.ops[static_cast<std::size_t>(k)].op)) {
        p_.has_data = true;
        if (k >= p_.reversion) p_.reversion_has_data = true;
      }
    }
    return kSuccess;
  }

 private:
  constexpr bool at(char c) const { return i_ < t_.size() && t_[i_] == c; }
  constexpr bool more() const { return i_ < t_.size(); }
  constexpr char peek_upper() const { return more() ? upper(t_[i_]) : '\0'; }
  constexpr void skip_blanks() {
    while (i_ < t_.size() && t_[i_] == ' ') ++i_;
  }

  // Digits with blanks among and after them. False when no digit is there or
  // the number is above kMaxNumber.
  constexpr bool number(int& n) {
    bool any = false;
    std::int64_t v = 0;
    for (; i_ < t_.size(); ++i_) {
      char c = t_[i_];
      if (c == ' ') continue;
      if (!is_digit(c)) break;
      any = true;
      if (v <= kMaxNumber) v = v * 10 + (c - '0');
    }
    if (!any || v > kMaxNumber) return false;
    n = static_cast<int>(v);
    return true;
  }

  constexpr bool emit(EditOp op) {
    if (p_.size >= kMaxOps) return false;
    p_.ops[static_cast<std::size_t>(p_.size++)] = op;
    return true;
  }

  constexpr bool open_group(int repeat) {
    if (++depth_ > kMaxNesting) return false;
    // The last group opened directly inside the outer one is where reversion resumes.
    if (depth_ == 2) p_.reversion = p_.size;
    EditOp op;
    op.op = Op::Open;
    op.repeat = repeat;
    open_stack_[depth_ - 1] = p_.size;
    return emit(op);
  }

  constexpr bool close_group() {
    EditOp op;
    op.op = Op::Close;
    std::int16_t open = open_stack_[depth_ - 1];
    op.arg = open;
    p_.ops[static_cast<std::size_t>(open)].arg = p_.size;
    --depth_;
    return emit(op);
  }

  // Items up to and including the closing parenthesis of the current group.
  constexpr bool list() {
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

  constexpr bool item() {
    char c = t_[i_];
    if (c == '\'' || c == '"' || c == kGlitchDelimiter) return literal();
    if (c == '+' || c == '-') {
      ++i_;
      int k = 0;
      if (!number(k) || peek_upper() != 'P') return false;
      ++i_;
      return scale(c == '-' ? -k : k);
    }
    int n = 1;
    bool counted = false;
    if (is_digit(c)) {
      if (!number(n)) return false;
      counted = true;
      skip_blanks();
    }
    char u = peek_upper();
    if (counted) {
      switch (u) {
        case 'P':
          ++i_;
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
      if (n == 0) return false;  // a repeat count is at least 1
    }
    if (u == '(') {
      ++i_;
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
        if (next == 'P' || next == 'S') ++i_;
        op.op = next == 'P' ? Op::SignPlus : Op::SignDefault;
        return emit(op);
      }
      case 'T': {
        Op kind = Op::TabTo;
        char next = peek_upper();
        if (next == 'L' || next == 'R') {
          ++i_;
          kind = next == 'L' ? Op::TabLeft : Op::Skip;
        }
        int count = 0;
        if (!number(count)) return false;
        return position(kind, count);
      }
      default:
        return false;
    }
  }

  constexpr bool scale(int k) {
    EditOp op;
    op.op = Op::Scale;
    op.digits = k;
    return emit(op);
  }

  constexpr bool position(Op kind, int n) {
    EditOp op;
    op.op = kind;
    op.arg = n;
    return emit(op);
  }

  // Starts a literal of no characters in the pool; put() adds to it.
  constexpr bool begin_literal() {
    EditOp op;
    op.op = Op::Literal;
    op.arg = p_.literal_size;
    return emit(op);
  }
  constexpr bool put(char c) {
    if (static_cast<std::size_t>(p_.literal_size) == p_.literals.size()) return false;
    p_.literals[static_cast<std::size_t>(p_.literal_size++)] = c;
    ++p_.ops[static_cast<std::size_t>(p_.size - 1)].width;
    return true;
  }

  constexpr bool hollerith(int n) {
    if (static_cast<std::size_t>(n) > t_.size() - i_) return false;
    if (!begin_literal()) return false;
    for (int k = 0; k < n; ++k) {
      if (!put(t_[i_++])) return false;
    }
    return true;
  }

  constexpr bool literal() {
    const char delimiter = t_[i_++];
    if (!begin_literal()) return false;
    for (;;) {
      if (!more()) return false;  // the literal must close within the text
      char c = t_[i_++];
      if (c == delimiter) {
        if (!at(delimiter)) return true;
        ++i_;  // a doubled delimiter stands for one
      }
      if (!put(c)) return false;
    }
  }

  constexpr bool data(char letter, int repeat) {
    ++i_;
    EditOp op;
    op.letter = letter;
    op.repeat = repeat;
    switch (letter) {
      case 'I': op.op = Op::Int; break;
      case 'O': op.op = Op::Octal; break;
      case 'Z': op.op = Op::Hex; break;
      case 'L': op.op = Op::Logical; break;
      case 'A': op.op = Op::Chars; break;
      default: op.op = Op::Real; break;
    }
    int w = 0;
    bool has_width = false;
    skip_blanks();
    if (more() && is_digit(t_[i_])) {
      if (!number(w)) return false;
      has_width = true;
    }
    if (!has_width) {
      w = letter == 'A' ? 0 : 1;  // A takes the item's length, others count as width 1
    } else if (w == 0) {
      return false;
    }
    op.width = w;
    if (letter == 'A' || letter == 'L') return emit(op);
    if (at('.')) {
      ++i_;
      int d = 0;
      if (!number(d)) return false;
      op.digits = d;
      op.has_digits = true;
    }
    if ((letter == 'E' || letter == 'G') && peek_upper() == 'E') {
      ++i_;
      int e = 0;
      if (!number(e)) return false;
      op.exponent = e;
    }
    return emit(op);
  }

  // The full expansion of the groups without data descriptors, which a
  // statement runs through without consuming items, must stay small.
  constexpr bool check_expansion() {
    std::int64_t dataless = 0;
    walk_group(0, dataless);
    return dataless <= kMaxDatalessExpansion;
  }

  struct GroupCost {
    std::int64_t expansion;  // operations run by all passes of the group
    bool has_data;
  };

  constexpr GroupCost walk_group(int open, std::int64_t& dataless) {
    constexpr std::int64_t kCap = kMaxDatalessExpansion + 1;
    const EditOp& g = p_.ops[static_cast<std::size_t>(open)];
    std::int64_t body = 1;  // the closing parenthesis
    bool has_data = false;
    std::int64_t inner_dataless = 0;
    for (int k = open + 1; k < g.arg;) {
      const EditOp& op = p_.ops[static_cast<std::size_t>(k)];
      if (op.op == Op::Open) {
        GroupCost sub = walk_group(k, inner_dataless);
        body = std::min<std::int64_t>(body + sub.expansion, kCap);
        has_data = has_data || sub.has_data;
        k = op.arg + 1;
        continue;
      }
      has_data = has_data || is_data(op.op);
      body = std::min<std::int64_t>(body + 1, kCap);
      ++k;
    }
    std::int64_t expansion = std::min<std::int64_t>(body * g.repeat, kCap);
    if (has_data) {
      dataless = std::min<std::int64_t>(dataless + inner_dataless, kCap);
    } else {
      dataless = std::min<std::int64_t>(dataless + expansion, kCap);
    }
    return {expansion, has_data};
  }

  std::string_view t_;
  FormatProgram& p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  std::int16_t open_stack_[kMaxNesting + 1] = {};
};

}  // namespace format_detail

// Compiles `text` (only its own length is ever examined). Returns 0 or 100.
constexpr Outcome compile_format(std::string_view text, FormatProgram& out) {
  Outcome o = format_detail::Compiler(text, out).run();
  if (!o.ok()) out.size = 0;
  return o;
}

// A fixed layout compiled while the program is built; a text that does not
// compile fails the build:
//   inline constexpr FormatProgram kTitle = compile_fixed("(A80)");
consteval FormatProgram compile_fixed(std::string_view text) {
  FormatProgram p;
  // Throwing is not a constant expression: a text that does not compile
  // fails the build here.
  if (!compile_format(text, p).ok()) throw "a fixed record layout must compile";
  return p;
}

}  // namespace recio
