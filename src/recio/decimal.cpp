// The conversion of decimals that do not fit the exact one-operation case.
#include "recio/decimal.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace recio {

double magnitude_slow(const Decimal& d) {
  // The kept digits as characters: `head` (its first digit is not zero, so
  // it has min(count, kHeadDigits) of them), then the tail.
  char buf[Decimal::kMaxDigits + 32];
  std::size_t len = static_cast<std::size_t>(std::to_chars(buf, buf + Decimal::kHeadDigits, d.head).ptr - buf);
  const std::size_t tail = static_cast<std::size_t>(d.count) - len;
  std::memcpy(buf + len, d.tail, tail);
  len += tail;
  std::int64_t e = d.exponent;
  if (!d.inexact) {
    // Trailing zeros only shift the exponent; what is left may fit the exact case.
    std::size_t n = len;
    while (n > 0 && buf[n - 1] == '0') --n;
    if (n < len && n <= Decimal::kHeadDigits) {
      std::uint64_t head = 0;
      for (std::size_t i = 0; i < n; ++i) head = head * 10 + static_cast<std::uint64_t>(buf[i] - '0');
      double m = 0;
      if (exact_magnitude(head, e + static_cast<std::int64_t>(len - n), m)) return m;
    }
  }
  // The digits kept, a digit 1 for the dropped ones that are not all zero
  // (below the last kept digit, so it breaks only ties), and the exponent.
  // An exponent beyond this clamp gives infinity or zero all the same.
  constexpr std::int64_t kClamp = 100000000;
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
