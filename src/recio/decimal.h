// Decimal digits and a power of ten to double, correctly rounded.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace recio {

// Significant digits a field keeps; beyond them only whether any is not zero
// matters for correct rounding, and the caller passes one digit 1 for those.
inline constexpr int kMaxDecimalDigits = 800;

// digits (n of them, no leading zeros) x 10^exp. Exact products and quotients
// of small integers and powers of ten are taken directly; everything else
// goes through from_chars. Out of range gives infinity or zero.
inline double decimal_value(const char* digits, int n, std::int64_t exp) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n <= 15 && exp >= -22 && exp <= 22) {
    std::uint64_t m = 0;
    for (int i = 0; i < n; ++i) m = m * 10 + static_cast<std::uint64_t>(digits[i] - '0');
    const double dm = static_cast<double>(m);  // exact: fewer than 16 digits
    return exp < 0 ? dm / kPow10[-exp] : dm * kPow10[exp];
  }
  constexpr std::int64_t kClamp = 100000000;
  const std::int64_t e = exp < -kClamp ? -kClamp : exp > kClamp ? kClamp : exp;
  // Callers pass at most a field's width of digits.
  char buf[kMaxDecimalDigits + 24];
  if (n > kMaxDecimalDigits + 1) n = kMaxDecimalDigits + 1;
  const std::size_t need = sizeof buf;
  std::memcpy(buf, digits, static_cast<std::size_t>(n));
  std::size_t len = static_cast<std::size_t>(n);
  buf[len++] = 'e';
  len = static_cast<std::size_t>(std::to_chars(buf + len, buf + need, e).ptr - buf);
  double v = 0;
  auto res = std::from_chars(buf, buf + len, v, std::chars_format::scientific);
  if (res.ec == std::errc::result_out_of_range) v = n + e > 0 ? HUGE_VAL : 0.0;
  return v;
}

}  // namespace recio
