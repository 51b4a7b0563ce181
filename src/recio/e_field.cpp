// E editing on output: digits by a power-of-ten scaling where that decides
// the rounding, by a general conversion otherwise, then the field.
#include "recio/e_field.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace recio {
namespace {

// The double nearest to 10^j for j = kMinPow10..kMaxPow10: the decimal
// exponents of the values a scaled conversion takes, and the factors that
// scale them (10^-x for x down to -45 and nd up to 9).
constexpr int kMinPow10 = -48, kMaxPow10 = 56;
constexpr double kPow10[] = {
    1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37,
    1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25,
    1e-24, 1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13,
    1e-12, 1e-11, 1e-10, 1e-9,  1e-8,  1e-7,  1e-6,  1e-5,  1e-4,  1e-3,  1e-2,  1e-1,
    1e0,   1e1,   1e2,   1e3,   1e4,   1e5,   1e6,   1e7,   1e8,   1e9,   1e10,  1e11,
    1e12,  1e13,  1e14,  1e15,  1e16,  1e17,  1e18,  1e19,  1e20,  1e21,  1e22,  1e23,
    1e24,  1e25,  1e26,  1e27,  1e28,  1e29,  1e30,  1e31,  1e32,  1e33,  1e34,  1e35,
    1e36,  1e37,  1e38,  1e39,  1e40,  1e41,  1e42,  1e43,  1e44,  1e45,  1e46,  1e47,
    1e48,  1e49,  1e50,  1e51,  1e52,  1e53,  1e54,  1e55,  1e56};
static_assert(std::size(kPow10) == kMaxPow10 - kMinPow10 + 1);
constexpr double pow10(int j) { return kPow10[j - kMinPow10]; }
constexpr std::uint32_t kIntPow10[] = {1,      10,      100,      1000,      10000,
                                       100000, 1000000, 10000000, 100000000, 1000000000};

// The scaled value is below 10^9 and carries two roundings (of the factor
// and of the product), so it is off by at most 10^9 x 2^-52 (about 2.3e-7):
// a fraction this near one half is left to the general conversion.
constexpr double kTieMargin = 1e-6;

// A double has no significant digit beyond its 767th.
constexpr int kMaxConvertedPrecision = 780;

// "00" to "99".
constexpr auto kDigitPairs = [] {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return t;
}();

// The nd lowest decimal digits of q into digits[0..nd), two at a time.
void put_digits(std::uint32_t q, int nd, char* digits) {
  int i = nd;
  for (; i >= 2; i -= 2) {
    std::memcpy(digits + i - 2, kDigitPairs.data() + 2 * (q % 100), 2);
    q /= 100;
  }
  if (i == 1) digits[0] = static_cast<char>('0' + q % 10);
}

void put_asterisks(char* out, int w) { std::memset(out, '*', static_cast<std::size_t>(w)); }

// The first nd significant digits of a finite mag above 0 as the integer r,
// 10^(nd-1) <= r < 10^nd, and the decimal exponent x10 of the first; false
// near a tie (see scaled_digits).
[[gnu::always_inline]] inline bool scale_to_integer(double mag, int nd, std::uint32_t& r, int& x10) {
  if (nd < 1 || nd > kMaxScaledDigits) return false;
  // mag lies in [2^e2, 2^(e2+1)), so its decimal exponent is x or x + 1
  // with x = floor(e2 log10 2) (78913 / 2^18 is log10 2 to within 2^-20).
  // Both scalings are formed, and the one in [10^(nd-1), 10^nd) is taken.
  const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(mag) >> 52) & 0x7ff) - 1023;
  int x = (e2 * 78913) >> 18;
  const int p = nd - 1 - x;
  if (p - 1 < kMinPow10 || p > kMaxPow10) return false;
  const double low = mag * pow10(p), high = mag * pow10(p - 1);
  // Chosen without a branch: which one it is varies from value to value.
  const bool up = low >= static_cast<double>(kIntPow10[nd]);
  const std::uint64_t pick = std::uint64_t{0} - static_cast<std::uint64_t>(up);
  const double s = std::bit_cast<double>((std::bit_cast<std::uint64_t>(high) & pick) |
                                         (std::bit_cast<std::uint64_t>(low) & ~pick));
  x += static_cast<int>(up);
  // Outside [10^(nd-1), 10^nd) only when the product rounds across a bound.
  if (!(s >= static_cast<double>(kIntPow10[nd - 1]) && s < static_cast<double>(kIntPow10[nd]))) {
    return false;
  }
  const auto q = static_cast<std::uint32_t>(s);
  const double fraction = s - static_cast<double>(q);  // exact: s is below 2^30
  if (std::fabs(fraction - 0.5) < kTieMargin) return false;
  r = q + (fraction > 0.5 ? 1 : 0);
  if (r == kIntPow10[nd]) {  // 9.99..95 and up round to 10.0
    r = kIntPow10[nd - 1];
    ++x;
  }
  x10 = x;
  return true;
}

// scaled_digits for a finite mag above 0, inlined into the field's writer.
[[gnu::always_inline]] inline bool scale_to_digits(double mag, int nd, char* digits, int& x10) {
  std::uint32_t r = 0;
  if (!scale_to_integer(mag, nd, r, x10)) return false;
  put_digits(r, nd, digits);
  return true;
}

}  // namespace

bool scaled_digits(double mag, int nd, char* digits, int& x10) {
  return mag > 0 && std::isfinite(mag) && scale_to_digits(mag, nd, digits, x10);
}

void converted_digits(double mag, int nd, char* digits, int& x10) {
  // "d.ddd...e+XX", or "de+XX" without digits after the first.
  char text[kMaxConvertedPrecision + 16];
  const int precision = std::min(nd - 1, kMaxConvertedPrecision);
  const auto r =
      std::to_chars(text, text + sizeof text, mag, std::chars_format::scientific, precision);
  digits[0] = text[0];
  const char* ep = text + 1;
  if (precision > 0) {
    std::memcpy(digits + 1, text + 2, static_cast<std::size_t>(precision));
    ep = text + 2 + precision;
  }
  if (nd - 1 > precision) {
    std::memset(digits + 1 + precision, '0', static_cast<std::size_t>(nd - 1 - precision));
  }
  // ep points at the 'e'; then the sign and at least two digits.
  int x = 0;
  for (const char* c = ep + 2; c < r.ptr; ++c) x = x * 10 + (*c - '0');
  x10 = ep[1] == '-' ? -x : x;
}

void write_e_field(char* out, double v, int w, int d, int e, int k, bool plus, char letter) {
  // The scale factor must leave at least one significant digit.
  // Counted in 64 bits: d and k may lie near the ends of int.
  const std::int64_t d64 = d, k64 = k;
  if (k64 >= d64 + 2 || k64 <= -d64) return put_asterisks(out, w);
  const bool negative = v < 0;  // a negative zero is written as zero
  const bool signspace = negative || plus;
  if (!std::isfinite(v)) {
    const char* word = std::isnan(v) ? "NAN" : "INF";
    const bool sign = std::isinf(v) && signspace;
    const int len = 3 + (sign ? 1 : 0);
    if (len > w) return put_asterisks(out, w);
    std::memset(out, ' ', static_cast<std::size_t>(w - len));
    if (sign) out[w - 4] = negative ? '-' : '+';
    std::memcpy(out + w - 3, word, 3);
    return;
  }
  // Digits after the first in scientific form, and the field's length, known
  // before any digit is formed: what cannot fit is asterisks.
  const std::int64_t frac64 = k <= 0 ? d64 - 1 + k64 : d64;
  const std::int64_t mantissa = k <= 0 ? 1 - k64 + frac64 + 1 : frac64 + 2;
  const std::int64_t exponent_part = e <= 0 ? 4 : std::int64_t{2} + e;
  const std::int64_t total = (signspace ? 1 : 0) + mantissa + exponent_part;
  if (total > w) return put_asterisks(out, w);
  const int nd = static_cast<int>(frac64 + 1);  // below w now

  // Blanks in front; for a field of 8 columns or more, 8 of them go in one
  // fixed-size store first, as what lies beyond the blanks is written below.
  const auto pad = static_cast<std::size_t>(w - total);
  if (w >= 8) {
    std::memcpy(out, "        ", 8);
    if (pad > 8) std::memset(out + 8, ' ', pad - 8);
  } else {
    std::memset(out, ' ', pad);
  }
  char* m = out + pad;
  if (signspace) *m++ = negative ? '-' : '+';
  // The digits go straight to their place: after the point and -k zeros for
  // k <= 0; for k > 0 all together one column right, then the first k moved
  // back one column, over the point's place.
  char* digits = k <= 0 ? m + 1 - k : m + 1;
  const double mag = std::fabs(v);
  int x10 = 0;
  if (mag == 0) {
    std::memset(digits, '0', static_cast<std::size_t>(nd));
  } else if (!scale_to_digits(mag, nd, digits, x10)) {
    converted_digits(mag, nd, digits, x10);
  }
  if (k <= 0) {
    m[0] = '.';
    std::memset(m + 1, '0', static_cast<std::size_t>(-k));
  } else {
    for (int i = 0; i < k; ++i) m[i] = m[i + 1];
    m[k] = '.';
  }

  // Exponent: E and two digits; three digits go without the letter; an
  // explicit Ee gives exactly e digits.
  const std::int64_t exp10 = mag == 0 ? 0 : x10 + 1 - k64;
  const char esign = exp10 < 0 ? '-' : '+';
  const std::int64_t magnitude = exp10 < 0 ? -exp10 : exp10;
  int edigits = 1;
  for (std::int64_t t = magnitude; t >= 10; t /= 10) ++edigits;
  char* x = out + (w - exponent_part);
  if (e <= 0) {
    if (edigits <= 2) {
      *x++ = letter;
      *x++ = esign;
      edigits = 2;
    } else if (edigits == 3) {
      *x++ = esign;
    } else {
      return put_asterisks(out, w);
    }
  } else {
    if (edigits > e) return put_asterisks(out, w);
    *x++ = letter;
    *x++ = esign;
    edigits = e;
  }
  // The exponent's digits, leading zeros included, from the right.
  std::int64_t t = magnitude;
  for (int i = edigits - 1; i >= 0; --i, t /= 10) x[i] = static_cast<char>('0' + t % 10);
}

bool EFieldWriter::takes(int w, int d, int e, int k) {
  return k == 1 && e == 0 && d >= 0 && d + 1 <= kMaxScaledDigits && w >= d + kFixedColumns;
}

namespace {

// The 8 decimal digits of n < 10^8 as characters, the first in the lowest
// byte: two groups of four, each split in two pairs, each pair in two
// digits, every step on all lanes of one 64-bit word at once.
inline std::uint64_t eight_digits(std::uint32_t n) {
  const std::uint64_t fours = (n / 10000) | (std::uint64_t{n % 10000} << 32);
  const std::uint64_t hundreds = ((fours * 5243) >> 19) & 0x0000007f0000007fu;  // x / 100, x < 10000
  const std::uint64_t pairs = hundreds | ((fours - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000fu;     // x / 10, x < 100
  return (tens | ((pairs - tens * 10) << 8)) + 0x3030303030303030u;
}

// "E+00" to "E+99" and "E-01" to "E-99", for exponents -99 .. 99.
constexpr int kMaxExponent = 99;
constexpr auto kExponents = [] {
  std::array<std::array<char, 4>, 2 * kMaxExponent + 1> t{};
  for (int x = -kMaxExponent; x <= kMaxExponent; ++x) {
    const int m = x < 0 ? -x : x;
    t[static_cast<std::size_t>(x + kMaxExponent)] = {'E', x < 0 ? '-' : '+',
                                                     static_cast<char>('0' + m / 10),
                                                     static_cast<char>('0' + m % 10)};
  }
  return t;
}();

}  // namespace

namespace {

// One field of the batched writer; its digit count is the constant kNd, or
// d + 1 when kNd is 0.
template <int kNd>
[[gnu::always_inline]] inline void batched_field(char* out, float v, int w, int d, bool plus) {
  const int nd = kNd > 0 ? kNd : d + 1;
  const auto bits = std::bit_cast<std::uint32_t>(v);
  if ((bits & 0x7f800000u) == 0x7f800000u) {
    return write_e_field(out, static_cast<double>(v), w, nd - 1, 0, 1, plus, 'E');  // no digits
  }
  // Signs without branches: they vary at random. A negative zero has none.
  const unsigned negative = (bits >> 31) & static_cast<unsigned>((bits << 1) != 0);
  const double mag = std::fabs(static_cast<double>(v));
  std::uint32_t r = 0;
  int x10 = 0;
  if (mag != 0 && !scale_to_integer(mag, nd, r, x10)) {
    return write_e_field(out, static_cast<double>(v), w, nd - 1, 0, 1, plus, 'E');  // near a tie
  }
  // Into the blanks: the sign's column, the digits with the point after the
  // first, then the exponent (within two digits for every float; E+00 for
  // zero) over what the digits' store wrote beyond them.
  char* at = out + (w - nd - (EFieldWriter::kFixedColumns - 1));
  constexpr char kSigns[2][2] = {{' ', '+'}, {'-', '-'}};  // [negative][plus]
  at[0] = kSigns[negative][plus ? 1 : 0];
  if (nd >= EFieldWriter::kMinWordDigits && nd <= EFieldWriter::kMaxWordDigits) {
    const std::uint64_t digits = eight_digits(r) >> (8 * (8 - nd));
    const std::uint64_t text = (digits & 0xff) | (std::uint64_t{'.'} << 8) | ((digits >> 8) << 16);
    std::memcpy(at + 1, &text, 8);  // little-endian: the first character first
  } else {
    put_digits(r, nd, at + 2);
    at[1] = at[2];
    at[2] = '.';
  }
  std::memcpy(out + w - 4, kExponents[static_cast<std::size_t>(x10 + kMaxExponent)].data(), 4);
}

template <int kNd>
void batched_fields(char* out, const float* v, std::size_t n, int w, int d, bool plus) {
  for (std::size_t i = 0; i < n; ++i, out += w) batched_field<kNd>(out, v[i], w, d, plus);
}

// The fields the vector path writes: 1PE12.4, eight at a time.
constexpr int kVectorNd = 5, kVectorWidth = 12;
constexpr std::size_t kVectorFields = 8;

#if defined(__x86_64__)

// Eight fields of 1PE12.4 at once, each as three 4-byte words: the blank,
// the sign, the first digit and the point; the four digits after it; the
// exponent. The digits as in scale_to_integer, on four doubles at a time:
// s = mag x 10^p for the lower of the two decimal exponents the binary
// exponent allows, divided by ten when it reaches 10^5 (four roundings in
// all, each within 2^-53 of the value, so s is within 10^5 x 2^-51 of the
// exact product: far inside kTieMargin). The lanes left to batched_field:
// a near tie, an s outside [10^4, 10^5), infinities, NaNs and subnormals.

// Four values: the rounded s as an integer, plus 2^20 where s was divided
// by ten; bit i of declined for lane i when it is left.
struct FourDigits {
  __m128i scaled;
  int declined;
};

[[gnu::target("avx2")]] inline FourDigits four_digits(__m128 v, const std::int32_t* pow10_index) {
  const __m256d sign_bit = _mm256_set1_pd(-0.0);
  const __m256d mag = _mm256_andnot_pd(sign_bit, _mm256_cvtps_pd(v));
  // The factors by four loads: a gather is slower on some processors.
  const __m256d factor = _mm256_setr_pd(kPow10[pow10_index[0]], kPow10[pow10_index[1]],
                                        kPow10[pow10_index[2]], kPow10[pow10_index[3]]);
  const __m256d low = _mm256_mul_pd(mag, factor);
  const __m256d top = _mm256_set1_pd(static_cast<double>(kIntPow10[kVectorNd]));
  const __m256d bottom = _mm256_set1_pd(static_cast<double>(kIntPow10[kVectorNd - 1]));
  const __m256d up = _mm256_cmp_pd(low, top, _CMP_GE_OQ);
  const __m256d s = _mm256_blendv_pd(low, _mm256_mul_pd(low, _mm256_set1_pd(0.1)), up);
  const __m256d q = _mm256_round_pd(s, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __m256d fraction = _mm256_sub_pd(s, q);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d near_tie = _mm256_cmp_pd(_mm256_andnot_pd(sign_bit, _mm256_sub_pd(fraction, half)),
                                         _mm256_set1_pd(kTieMargin), _CMP_LT_OQ);
  // Unordered (NaN) counts as outside.
  const __m256d outside =
      _mm256_or_pd(_mm256_cmp_pd(s, bottom, _CMP_NGE_UQ), _mm256_cmp_pd(s, top, _CMP_NLT_UQ));
  const __m256d round_up =
      _mm256_and_pd(_mm256_cmp_pd(fraction, half, _CMP_GT_OQ), _mm256_set1_pd(1.0));
  const __m256d divided = _mm256_and_pd(up, _mm256_set1_pd(0x1p20));
  FourDigits d;
  d.scaled = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_add_pd(q, round_up), divided));
  d.declined = _mm256_movemask_pd(_mm256_or_pd(near_tie, outside));
  return d;
}

// The eight fields for v[0..8) into out[0..96); returns the fields (bit i:
// the field of v[i]) that the caller writes again with batched_field.
[[gnu::target("avx2")]] unsigned eight_fields(char* out, const float* v, bool plus) {
  const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v));
  const __m256i biased = _mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xff));
  const __m256i magnitude_bits = _mm256_and_si256(bits, _mm256_set1_epi32(0x7fffffff));
  const __m256i zero = _mm256_cmpeq_epi32(magnitude_bits, _mm256_setzero_si256());
  // No digits (all exponent bits set), or subnormal (none set, not zero).
  const __m256i special = _mm256_or_si256(
      _mm256_cmpeq_epi32(biased, _mm256_set1_epi32(0xff)),
      _mm256_andnot_si256(zero, _mm256_cmpeq_epi32(biased, _mm256_setzero_si256())));
  // The lower decimal exponent, floor(e2 log10 2) as in scale_to_integer;
  // its factor's index lies within kPow10 for every biased exponent 0..255.
  const __m256i e2 = _mm256_sub_epi32(biased, _mm256_set1_epi32(127));
  const __m256i x = _mm256_srai_epi32(_mm256_mullo_epi32(e2, _mm256_set1_epi32(78913)), 18);
  alignas(32) std::int32_t index[kVectorFields];
  _mm256_store_si256(reinterpret_cast<__m256i*>(index),
                     _mm256_sub_epi32(_mm256_set1_epi32(kVectorNd - 1 - kMinPow10), x));
  const __m256 values = _mm256_castsi256_ps(bits);
  const FourDigits lo = four_digits(_mm256_castps256_ps128(values), index);
  const FourDigits hi = four_digits(_mm256_extractf128_ps(values, 1), index + 4);
  const int zeros = _mm256_movemask_ps(_mm256_castsi256_ps(zero));
  const auto declined = static_cast<unsigned>(((lo.declined | (hi.declined << 4)) & ~zeros) |
                                              _mm256_movemask_ps(_mm256_castsi256_ps(special)));
  // The rounded digits r (0 for a zero), 10^5 for 9.99995 and up, which
  // give 1.0000 one decade up; the exponent.
  const __m256i scaled = _mm256_set_m128i(hi.scaled, lo.scaled);
  __m256i r = _mm256_and_si256(scaled, _mm256_set1_epi32(0xfffff));
  const __m256i carry =
      _mm256_cmpeq_epi32(r, _mm256_set1_epi32(static_cast<int>(kIntPow10[kVectorNd])));
  r = _mm256_sub_epi32(
      r, _mm256_and_si256(carry, _mm256_set1_epi32(static_cast<int>(kIntPow10[kVectorNd] -
                                                                    kIntPow10[kVectorNd - 1]))));
  const __m256i x10 = _mm256_andnot_si256(
      zero, _mm256_sub_epi32(_mm256_add_epi32(x, _mm256_srli_epi32(scaled, 20)), carry));
  // The first digit, r / 10^4 as ((r >> 4) x 6711) >> 22 (exact below
  // 2^17), and the other four, r - 10^4 x first, on 16-bit lanes.
  const __m256i first =
      _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi32(r, 4), _mm256_set1_epi32(6711)), 6);
  const __m256i rest =
      _mm256_and_si256(_mm256_sub_epi16(r, _mm256_mullo_epi16(first, _mm256_set1_epi32(10000))),
                       _mm256_set1_epi32(0xffff));

  // The blank, the sign (none for a zero of either sign), the first digit, the point.
  const __m256i negative = _mm256_andnot_si256(zero, _mm256_srai_epi32(bits, 31));
  const __m256i sign =
      _mm256_blendv_epi8(_mm256_set1_epi32(plus ? '+' : ' '), _mm256_set1_epi32('-'), negative);
  const __m256i head =
      _mm256_or_si256(_mm256_set1_epi32(' ' | ('0' << 16) | ('.' << 24)),
                      _mm256_or_si256(_mm256_slli_epi32(sign, 8), _mm256_slli_epi32(first, 16)));
  // The four digits after the point: two pairs (rest / 100 as
  // (rest x 5243) >> 19, exact below 10^4), each pair in two digits
  // ((pair x 103) >> 10, exact below 100), on 16-bit lanes.
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(rest, _mm256_set1_epi32(5243)), 3);
  const __m256i pairs = _mm256_or_si256(
      hundreds,
      _mm256_slli_epi32(
          _mm256_sub_epi16(rest, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100))), 16));
  const __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_set1_epi16(103)), 10);
  const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
  const __m256i body =
      _mm256_add_epi8(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), _mm256_set1_epi8('0'));
  // E, the exponent's sign and its two digits.
  const __m256i magnitude = _mm256_abs_epi32(x10);
  const __m256i etens =
      _mm256_srli_epi16(_mm256_mullo_epi16(magnitude, _mm256_set1_epi32(103)), 10);
  const __m256i eones =
      _mm256_sub_epi16(magnitude, _mm256_mullo_epi16(etens, _mm256_set1_epi32(10)));
  const __m256i esign =
      _mm256_sub_epi32(_mm256_set1_epi32('+'), _mm256_slli_epi32(_mm256_srai_epi32(x10, 31), 1));
  const __m256i tail =
      _mm256_or_si256(_mm256_or_si256(_mm256_set1_epi32('E' | ('0' << 16) | ('0' << 24)),
                                      _mm256_slli_epi32(esign, 8)),
                      _mm256_or_si256(_mm256_slli_epi32(etens, 16), _mm256_slli_epi32(eones, 24)));

  // The words in field order: head, body and tail of field 0, of field 1, ...
  const __m256i pick0 = _mm256_setr_epi32(0, 0, 0, 1, 1, 1, 2, 2);
  const __m256i pick1 = _mm256_setr_epi32(2, 3, 3, 3, 4, 4, 4, 5);
  const __m256i pick2 = _mm256_setr_epi32(5, 5, 6, 6, 6, 7, 7, 7);
  const __m256i out0 =
      _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(head, pick0),
                                            _mm256_permutevar8x32_epi32(body, pick0), 0b10010010),
                         _mm256_permutevar8x32_epi32(tail, pick0), 0b00100100);
  const __m256i out1 =
      _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(head, pick1),
                                            _mm256_permutevar8x32_epi32(body, pick1), 0b00100100),
                         _mm256_permutevar8x32_epi32(tail, pick1), 0b01001001);
  const __m256i out2 =
      _mm256_blend_epi32(_mm256_blend_epi32(_mm256_permutevar8x32_epi32(head, pick2),
                                            _mm256_permutevar8x32_epi32(body, pick2), 0b01001001),
                         _mm256_permutevar8x32_epi32(tail, pick2), 0b10010010);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), out0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), out1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64), out2);
  return declined;
}

// A field the vector path left, written again on its own.
[[gnu::noinline]] void vector_field_again(char* out, float v, bool plus) {
  batched_field<kVectorNd>(out, v, kVectorWidth, kVectorNd - 1, plus);
}

[[gnu::target("avx2"), gnu::always_inline]] inline void vector_run(char* out, const float* v,
                                                                   std::size_t n, bool plus) {
  // Up to 64 fields at a time, the lanes left noted in one word and written
  // again after them, so that the vector loop holds no call.
  constexpr std::size_t kGroups = 64 / kVectorFields;
  std::size_t i = 0;
  while (n - i >= kVectorFields) {
    const std::size_t groups = std::min((n - i) / kVectorFields, kGroups);
    std::uint64_t declined = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t at = i + g * kVectorFields;
      declined |= std::uint64_t{eight_fields(out + at * kVectorWidth, v + at, plus)}
                  << (g * kVectorFields);
    }
    for (; declined != 0; declined &= declined - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(declined));
      vector_field_again(out + at * kVectorWidth, v[at], plus);
    }
    i += groups * kVectorFields;
  }
  batched_fields<kVectorNd>(out + i * kVectorWidth, v + i, n - i, kVectorWidth, kVectorNd - 1,
                            plus);
}

[[gnu::target("avx2")]] void vector_fields(char* out, const float* v, std::size_t n, bool plus) {
  vector_run(out, v, n, plus);
}

// Whole records of per_record fields (a multiple of eight), each followed by
// a line feed, in one loop.
[[gnu::target("avx2")]] void vector_records(char* out, const float* v, std::size_t records,
                                            std::size_t per_record, bool plus) {
  const std::size_t len = per_record * kVectorWidth;
  for (std::size_t r = 0; r < records; ++r, out += len + 1, v += per_record) {
    vector_run(out, v, per_record, plus);
    out[len] = '\n';
  }
}

#endif

}  // namespace

EFieldWriter::EFieldWriter(int w, int d, bool plus, ShapeIsa isa) : w_(w), d_(d), plus_(plus) {
#if defined(__x86_64__)
  const bool avx2 = isa == ShapeIsa::Avx2 || (isa == ShapeIsa::Best && avx2_available());
  vector_ = avx2 && w == kVectorWidth && d == kVectorNd - 1;
#else
  (void)isa;
  vector_ = false;
#endif
}

void EFieldWriter::write(char* out, float v) const { write(out, &v, 1); }

void EFieldWriter::write(char* out, const float* v, std::size_t n) const {
#if defined(__x86_64__)
  if (vector_) return vector_fields(out, v, n, plus_);
#endif
  // The writers' E12.4 and E14.6 with their digit counts as constants.
  switch (d_) {
    case 4:
      return batched_fields<5>(out, v, n, w_, d_, plus_);
    case 6:
      return batched_fields<7>(out, v, n, w_, d_, plus_);
    default:
      return batched_fields<0>(out, v, n, w_, d_, plus_);
  }
}

void EFieldWriter::write_records(char* out, const float* v, std::size_t records,
                                 std::size_t per_record) const {
  // The vector path writes every column of its fields; the others leave the
  // blanks in front of each to be there already.
#if defined(__x86_64__)
  if (vector_ && per_record % kVectorFields == 0) {
    return vector_records(out, v, records, per_record, plus_);
  }
#endif
  const std::size_t len = per_record * static_cast<std::size_t>(w_);
  for (std::size_t r = 0; r < records; ++r, out += len + 1, v += per_record) {
    std::memset(out, ' ', len);
    write(out, v, per_record);
    out[len] = '\n';
  }
}

}  // namespace recio
