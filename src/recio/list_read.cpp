// List-directed input of integers and reals, and list-directed output of one
// character value.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "recio/decimal.h"
#include "recio/stream.h"

namespace recio {
namespace {

constexpr int kEof = -1;

void store(int& item, double v) {
  // Truncated toward zero; values beyond the 32-bit range saturate.
  double t = std::trunc(v);
  if (t >= 2147483647.0) item = std::numeric_limits<int>::max();
  else if (t <= -2147483648.0) item = std::numeric_limits<int>::min();
  else item = static_cast<int>(t);
}
void store(float& item, double v) { item = static_cast<float>(v); }

}  // namespace

ListRead::ListRead(int unit) {
  Unit* u = nullptr;
  outcome_ = open_statement(unit, StatementKind::List, u, hold_, serial_);
  if (!outcome_.ok()) {
    note_unit_failure(serial_, nullptr, outcome_, true);
    return;
  }
  outcome_ = prepare_read(*u, true);
  if (!outcome_.ok()) {
    note_unit_failure(serial_, u, outcome_, true);
    return;
  }
  unit_ = u;
}

namespace {
bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '/'; }
}  // namespace

// Where the value that ended the statement stands: its line, its columns and
// text as far as the buffer holds them (from the separator before it to the
// one after it), descriptor "list". Runs only on a failure.
void ListRead::note_failure() {
  note_unit_failure(serial_, unit_, outcome_, true);
  StatementFailure& f = failure_slot();
  std::snprintf(f.descriptor, sizeof f.descriptor, "list");
  Stream& s = unit_->stream;
  const std::int64_t at = s.offset();  // the character that did not fit, or the end of the file
  const std::int64_t in_line = at - s.record_start();
  std::size_t back = 0;
  const char* p = s.data();
  while (back < s.behind() && static_cast<std::int64_t>(back) < in_line &&
         !is_separator(p[-1 - static_cast<std::ptrdiff_t>(back)]))
    ++back;
  std::size_t ahead = 0;
  while (ahead < s.available() && !is_separator(p[ahead])) ++ahead;
  if (outcome_.error() && ahead == 0 && s.available() > 0 && p[0] != '\n')
    ahead = 1;  // a lone bad character
  const std::size_t len = std::min(back + ahead, kFailureFieldLen);
  std::memcpy(f.field, p - back, len);
  f.field[len] = '\0';
  const std::int64_t first = in_line - static_cast<std::int64_t>(back) + 1;
  if (back + ahead > 0) {
    f.first_column =
        static_cast<int>(std::min<std::int64_t>(first, std::numeric_limits<int>::max()));
    f.last_column = static_cast<int>(std::min<std::int64_t>(
        first + static_cast<std::int64_t>(back + ahead) - 1, std::numeric_limits<int>::max()));
  } else {
    f.first_column = f.last_column =
        static_cast<int>(std::min<std::int64_t>(in_line + 1, std::numeric_limits<int>::max()));
  }
}

ListRead::~ListRead() {
  if (!finished_) (void)finish();
}

Outcome ListRead::next_byte(int& c) {
  std::int64_t avail = unit_->stream.fill(1);
  if (avail < 0) return Outcome{static_cast<int>(-avail)};
  if (avail == 0) {
    c = kEof;
    unit_->end_of_file = true;
    hit_eof_ = true;
    return kSuccess;
  }
  c = static_cast<unsigned char>(*unit_->stream.data());
  return kSuccess;
}

// One value: an optional sign, digits with an optional point, an optional
// exponent; or a repeat count r* followed by a value or by nothing. The
// character that ends the value stays in the input.
Outcome ListRead::scan_value(bool after_star) {
  Decimal dec;
  Decimal::Builder x(dec, 0);
  bool havestar = after_star;
  int ch = 0;
  has_value_ = false;
  // Takes the present character and looks at the next one.
  auto take = [&] {
    unit_->stream.advance(1);
    return next_byte(ch);
  };
  // Takes characters while `more` holds of them, calling `each` for each.
  auto take_while = [&](auto more, auto each) {
    Outcome o;
    while (o.ok() && more(ch)) {
      each();
      o = take();
    }
    return o;
  };
  auto is_zero = [](int c) { return c == '0'; };
  auto is_sign = [](int c) { return c == '-' || c == '+'; };
  bool negative = false;
  std::int64_t havenum = 0;  // digits written, leading zeros included
  // The integer part, once more after a repeat count.
  for (;;) {
    x.restart(0);
    havenum = 0;
    if (Outcome o = next_byte(ch); !o.ok()) return o;
    negative = ch == '-';
    const bool signed_value = is_sign(ch);
    if (signed_value) {
      if (Outcome o = take(); !o.ok()) return o;
    }
    if (Outcome o = take_while(is_zero, [&] { ++havenum; }); !o.ok()) return o;
    if (Outcome o = take_while(is_digit, [&] { x.add(ch, false); }); !o.ok()) return o;
    if (ch != '*' || havestar) break;
    // A repeat count: digits only, above zero, within 32 bits.
    constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
    constexpr int kMaxCountDigits = 10;
    if (x.count() == 0 || x.exponent != 0 || signed_value) return kBadListInput;
    if (x.count() > kMaxCountDigits || x.head() > static_cast<std::uint64_t>(kMaxCount)) {
      return kBadListInput;
    }
    count_ = static_cast<std::int64_t>(x.head());
    havestar = true;
    unit_->stream.advance(1);
  }
  // Fraction: zeros before its first significant digit only move the point.
  if (ch == '.') {
    if (Outcome o = take(); !o.ok()) return o;
    if (x.count() == 0) {
      auto zero = [&] {
        ++havenum;
        --x.exponent;
      };
      if (Outcome o = take_while(is_zero, zero); !o.ok()) return o;
    }
    if (Outcome o = take_while(is_digit, [&] { x.add(ch, true); }); !o.ok()) return o;
  }
  havenum += x.count();
  // Exponent: a letter (after a digit) and an optional sign, or a sign
  // alone; then digits.
  if (is_sign(ch) || (havenum && is_exponent_letter(ch))) {
    if (!is_sign(ch)) {
      if (Outcome o = take(); !o.ok()) return o;
    }
    const bool exp_negative = ch == '-';
    if (is_sign(ch)) {
      if (Outcome o = take(); !o.ok()) return o;
    }
    if (!is_digit(ch)) return kBadListInput;
    std::int64_t e = 0;
    while (is_digit(ch)) {
      e = 10 * e + (ch - '0');
      if (e > kMaxInputExponent) return kBadListInput;
      if (Outcome o = take(); !o.ok()) return o;
    }
    x.exponent += exp_negative ? -e : e;
  }
  if (x.count() > 0) {
    x.negative = negative;
    x.finish();
    value_ = to_double(dec);
    has_value_ = true;
  } else if (havenum) {
    value_ = negative ? -0.0 : 0.0;
    has_value_ = true;
  } else if (!(ch == ',' || ch == '/' ||
               (havestar && (ch == ' ' || ch == '\t' || ch == '\n')))) {
    return kBadListInput;  // nothing that begins like a number
  }
  if (!havestar) count_ = 1;
  return kSuccess;
}

template <typename T>
Outcome ListRead::read_value(T& item) {
  if (quit_) return kSuccess;
  int ch = 0;
  if (count_ == 0) {
    if (hit_eof_) return kEndOfFile;
    // Before a value: blanks, tabs and line feeds; a comma is a null value,
    // a slash ends the transfer.
    for (;;) {
      if (Outcome o = next_byte(ch); !o.ok()) return o;
      if (ch == kEof) return kEndOfFile;
      if (ch == ' ' || ch == '\t') {
        unit_->stream.advance(1);
        continue;
      }
      if (ch == '\n') {
        if (int e = unit_->stream.pass_line_feed()) return Outcome{-e};
        count_line(*unit_);
        continue;
      }
      break;
    }
    if (ch == '/') {
      unit_->stream.advance(1);
      quit_ = true;
      return kSuccess;
    }
    if (ch == ',') {
      unit_->stream.advance(1);
      return kSuccess;  // null value: the item keeps its value
    }
    if (Outcome o = scan_value(false); !o.ok()) return o;
  }
  // After each value, repeated ones too: blanks and tabs, and one comma
  // unless the value repeats further.
  for (;;) {
    if (Outcome o = next_byte(ch); !o.ok()) return o;
    if (ch != ' ' && ch != '\t') break;
    unit_->stream.advance(1);
  }
  if (ch == ',' && count_ <= 1) unit_->stream.advance(1);
  if (has_value_) store(item, value_);
  if (count_ > 0) --count_;
  return kSuccess;
}

ListRead& ListRead::item(int& v) {
  if (outcome_.ok() && unit_) outcome_ = read_value(v);
  return *this;
}

ListRead& ListRead::item(float& v) {
  if (outcome_.ok() && unit_) outcome_ = read_value(v);
  return *this;
}

ListRead& ListRead::items(std::span<int> v) {
  for (std::size_t i = 0; i < v.size() && outcome_.ok() && unit_; ++i) outcome_ = read_value(v[i]);
  return *this;
}

ListRead& ListRead::items(std::span<float> v) {
  for (std::size_t i = 0; i < v.size() && outcome_.ok() && unit_; ++i) outcome_ = read_value(v[i]);
  return *this;
}

Outcome ListRead::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (!unit_) return outcome_;
  if (outcome_.error()) {
    note_failure();
    // After an error the rest of the record is passed over.
    if (!unit_->end_of_file && pass_line(*unit_) == 0) unit_->end_of_file = true;
    return outcome_;
  }
  if (!outcome_.ok()) {
    note_failure();
    return outcome_;
  }
  // The end of the file met among the values ends the statement well.
  if (hit_eof_) return kSuccess;
  int r = pass_line(*unit_);
  if (r < 0) outcome_ = Outcome{-r};
  if (r == 0) {
    unit_->end_of_file = true;
    outcome_ = kEndOfFile;
  }
  if (!outcome_.ok()) note_unit_failure(serial_, unit_, outcome_, true);
  return outcome_;
}

Outcome write_list_chars(int unit, std::string_view value) {
  Unit* u = nullptr;
  UnitHold hold;
  std::uint64_t serial = 0;
  if (Outcome o = open_statement(unit, StatementKind::List, u, hold, serial); !o.ok()) return o;
  if (Outcome o = prepare_write(*u); !o.ok()) return o;
  if (int e = u->stream.put(" ", 1)) return Outcome{e};
  if (int e = u->stream.put(value.data(), value.size())) return Outcome{e};
  if (int e = u->stream.put("\n", 1)) return Outcome{e};
  count_line(*u);
  int e = u->stream.flush();
  return e ? Outcome{e} : kSuccess;
}

}  // namespace recio
