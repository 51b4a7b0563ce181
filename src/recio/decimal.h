// A decimal number as input fields gather it, and its one conversion to the
// correctly rounded double.
#pragma once

#include <array>
#include <cstdint>

namespace recio {

// What the scanners of input fields share: the largest exponent they accept
// (a formatted field refuses a larger one only when it has a significant
// digit) and the characters of numbers.
inline constexpr std::int64_t kMaxInputExponent = 99999999;
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_exponent_letter(int c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Powers of ten that are exact doubles: 10^0 .. 10^22.
inline constexpr std::array<double, 23> kExactPow10 = [] {
  std::array<double, 23> t{};
  double p = 1;
  for (double& x : t) {
    x = p;
    p *= 10;
  }
  return t;
}();

// Significant digits times a power of ten, with the sign apart, as a field
// is scanned (see Builder): leading zeros only move the point, the first
// kMaxDigits significant digits are kept, and beyond them only whether any
// is not zero matters (`inexact`), which is enough for correct rounding: a
// tie between two doubles needs fewer digits than that.
//
// Each kept digit is held once: the first kHeadDigits of them as the
// integer `head`, the rest as characters in `tail`.
struct Decimal {
  class Builder;
  static constexpr int kMaxDigits = 800;
  static constexpr int kHeadDigits = 19;  // digits that always fit `head`

  std::uint64_t head = 0;     // the first min(count, kHeadDigits) digits as an integer
  std::int64_t exponent = 0;  // value = digits x 10^exponent
  int count = 0;              // digits kept
  bool inexact = false;       // a digit beyond the kept ones is not zero
  bool negative = false;
  char tail[kMaxDigits - kHeadDigits];  // digits kHeadDigits + 1 .. count
};

// Gathers digits into a Decimal with its counts held apart (in registers:
// the digit characters stored meanwhile cannot alias them); finish() puts
// them in place.
class Decimal::Builder {
 public:
  Builder(Decimal& d, std::int64_t start_exponent) : exponent(start_exponent), d_(d) {}
  std::int64_t exponent;
  bool negative = false;
  // Starts over with no digits.
  void restart(std::int64_t start_exponent) {
    exponent = start_exponent;
    negative = inexact_ = false;
    head_ = 0;
    count_ = 0;
  }
  // A digit character of the integer part (fraction false) or of the fraction.
  void add(int c, bool fraction) {
    if (count_ == 0 && c == '0') {
      exponent -= fraction;
    } else if (count_ < kHeadDigits) {
      head_ = head_ * 10 + static_cast<std::uint64_t>(c - '0');
      ++count_;
      exponent -= fraction;
    } else if (count_ < kMaxDigits) {
      d_.tail[count_++ - kHeadDigits] = static_cast<char>(c);
      exponent -= fraction;
    } else {
      exponent += !fraction;
      inexact_ = inexact_ || c != '0';
    }
  }
  bool zero_digits() const { return count_ == 0; }
  int count() const { return count_; }
  // The digits so far as an integer, when there are at most kHeadDigits.
  std::uint64_t head() const { return head_; }
  void finish() {
    d_.head = head_;
    d_.exponent = exponent;
    d_.count = count_;
    d_.inexact = inexact_;
    d_.negative = negative;
  }

 private:
  Decimal& d_;
  std::uint64_t head_ = 0;
  int count_ = 0;
  bool inexact_ = false;
};

// Digits and power of ten both exact doubles: one correctly rounded
// operation (the common case of short fields). False when they are not.
inline bool exact_magnitude(std::uint64_t digits, std::int64_t exponent, double& out) {
  constexpr std::uint64_t kExactInteger = std::uint64_t{1} << 53;
  if (digits > kExactInteger || exponent < -22 || exponent > 22) return false;
  const double m = static_cast<double>(digits);
  out = exponent < 0 ? m / kExactPow10[static_cast<std::size_t>(-exponent)]
                     : m * kExactPow10[static_cast<std::size_t>(exponent)];
  return true;
}

// The magnitude of `d` (its sign apart), correctly rounded; beyond the range
// of doubles infinity or zero.
double magnitude_slow(const Decimal& d);
inline double magnitude(const Decimal& d) {
  double m = 0;
  if (d.count <= Decimal::kHeadDigits && exact_magnitude(d.head, d.exponent, m)) return m;
  return magnitude_slow(d);
}

// The signed double of `d`.
inline double to_double(const Decimal& d) {
  const double m = d.count == 0 ? 0.0 : magnitude(d);
  return d.negative ? -m : m;
}

}  // namespace recio
