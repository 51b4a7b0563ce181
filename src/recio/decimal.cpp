// The conversion of decimals that do not fit the exact one-operation case.
#include "recio/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {

double magnitude_slow(Decimal& d) {
  // Up to kHeadDigits digits may be held in `head` alone.
  if (d.count <= Decimal::kHeadDigits) {
    std::to_chars(d.digits, d.digits + Decimal::kHeadDigits, d.head);
  }
  if (!d.inexact) {
    // Trailing zeros only shift the exponent; what is left may fit the exact case.
    int n = d.count;
    while (n > 0 && d.digits[n - 1] == '0') --n;
    if (n < d.count) {
      d.exponent += d.count - n;
      d.count = n;
      d.head = 0;
      for (int i = 0; i < n && i < Decimal::kHeadDigits; ++i) {
        d.head = d.head * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
      }
      if (n <= Decimal::kHeadDigits) return magnitude(d);
    }
  }
  // The digits kept, a digit 1 for the dropped ones that are not all zero
  // (below the last kept digit, so it breaks only ties), and the exponent.
  // An exponent beyond this clamp gives infinity or zero all the same.
  constexpr std::int64_t kClamp = 100000000;
  char buf[Decimal::kMaxDigits + 32];
  std::size_t len = static_cast<std::size_t>(d.count);
  std::memcpy(buf, d.digits, len);
  std::int64_t e = d.exponent;
  if (d.inexact) {
    buf[len++] = '1';
    --e;
  }
  e = e < -kClamp ? -kClamp : e > kClamp ? kClamp : e;
  buf[len++] = 'e';
  len = static_cast<std::size_t>(std::to_chars(buf + len, buf + sizeof buf, e).ptr - buf);
  double v = 0;
  const auto res = std::from_chars(buf, buf + len, v, std::chars_format::scientific);
  if (res.ec == std::errc::result_out_of_range) {
    v = static_cast<std::int64_t>(d.count) + e > 0 ? HUGE_VAL : 0.0;
  }
  return v;
}

}  // namespace recio
