// The recogniser of the writers' field shape: a branchless scalar pass, and
// an AVX2 pass of four fields at a time where the processor has it.
//
// The value: the d + 1 digits M as an integer, the exponent X, and
// y = M x P, P the double nearest 10^(X - d). M is exact, so y is within two
// units in the last place of the exact value, and so of the double the
// general rules give (correctly rounded, then rounded to single precision).
// Both round to the same float unless a float rounding boundary lies within
// a few units of y: in the 29 bits that single precision drops, the
// boundary is the pattern 1000...0; there, and where the float would be
// subnormal (other bits dropped), the field is left to the general rules.
#include "recio/shaped_fields.h"

#include <bit>
#include <cstring>
#include <iterator>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace recio {
namespace {

constexpr int kMaxFraction = 14;  // d + 1 <= 15 digits: below 2^53
constexpr int kMinQ = -99 - kMaxFraction, kMaxQ = 99;
// The double nearest 10^q, q = kMinQ .. kMaxQ.
constexpr double kPow10[] = {
    1e-113, 1e-112, 1e-111, 1e-110, 1e-109, 1e-108, 1e-107, 1e-106, 1e-105, 1e-104, 1e-103, 1e-102, 
    1e-101, 1e-100, 1e-99, 1e-98, 1e-97, 1e-96, 1e-95, 1e-94, 1e-93, 1e-92, 1e-91, 1e-90, 1e-89, 
    1e-88, 1e-87, 1e-86, 1e-85, 1e-84, 1e-83, 1e-82, 1e-81, 1e-80, 1e-79, 1e-78, 1e-77, 1e-76, 
    1e-75, 1e-74, 1e-73, 1e-72, 1e-71, 1e-70, 1e-69, 1e-68, 1e-67, 1e-66, 1e-65, 1e-64, 1e-63, 
    1e-62, 1e-61, 1e-60, 1e-59, 1e-58, 1e-57, 1e-56, 1e-55, 1e-54, 1e-53, 1e-52, 1e-51, 1e-50, 
    1e-49, 1e-48, 1e-47, 1e-46, 1e-45, 1e-44, 1e-43, 1e-42, 1e-41, 1e-40, 1e-39, 1e-38, 1e-37, 
    1e-36, 1e-35, 1e-34, 1e-33, 1e-32, 1e-31, 1e-30, 1e-29, 1e-28, 1e-27, 1e-26, 1e-25, 1e-24, 
    1e-23, 1e-22, 1e-21, 1e-20, 1e-19, 1e-18, 1e-17, 1e-16, 1e-15, 1e-14, 1e-13, 1e-12, 1e-11, 
    1e-10, 1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 
    1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 
    1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 
    1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46, 1e47, 1e48, 1e49, 1e50, 1e51, 1e52, 1e53, 1e54, 
    1e55, 1e56, 1e57, 1e58, 1e59, 1e60, 1e61, 1e62, 1e63, 1e64, 1e65, 1e66, 1e67, 1e68, 1e69, 1e70, 
    1e71, 1e72, 1e73, 1e74, 1e75, 1e76, 1e77, 1e78, 1e79, 1e80, 1e81, 1e82, 1e83, 1e84, 1e85, 1e86, 
    1e87, 1e88, 1e89, 1e90, 1e91, 1e92, 1e93, 1e94, 1e95, 1e96, 1e97, 1e98, 1e99
};
static_assert(std::size(kPow10) == kMaxQ - kMinQ + 1);

// Dropped bits of a double for single precision, and how near the
// boundary pattern y may lie (in units of y's last place) to be decided.
constexpr std::uint64_t kDropped = (std::uint64_t{1} << 29) - 1;
constexpr std::uint64_t kBoundary = std::uint64_t{1} << 28;
constexpr std::uint64_t kMargin = 8;
// Below the least normal float the boundaries lie elsewhere; below half the
// least subnormal (with room for y's error) every value rounds to zero.
constexpr double kLeastNormal = 0x1p-126, kRoundsToZero = 0x1p-151;

bool decided(double y) {
  const std::uint64_t low = std::bit_cast<std::uint64_t>(y) & kDropped;
  const bool near = low - (kBoundary - kMargin) <= 2 * kMargin;
  return !near && !(y < kLeastNormal && y >= kRoundsToZero);
}

unsigned digit(char c) { return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0'; }

// One field; false when not of the shape or not decided.
bool read_one(const FieldShape& s, const char* f, float& out) {
  unsigned bad = 0;
  for (int i = 0; i < s.sign_at; ++i) bad |= static_cast<unsigned>(f[i] != ' ');
  const char sign = s.sign_at >= 0 ? f[s.sign_at] : ' ';
  bad |= static_cast<unsigned>(sign != ' ' && sign != '+' && sign != '-');
  const char* m = f + s.sign_at + 1;
  std::uint64_t mantissa = digit(m[0]);
  bad |= static_cast<unsigned>(digit(m[0]) > 9) | static_cast<unsigned>(m[1] != '.');
  for (int i = 0; i < s.fraction; ++i) {
    const unsigned d = digit(m[2 + i]);
    bad |= static_cast<unsigned>(d > 9);
    mantissa = mantissa * 10 + d;
  }
  const char* e = m + 2 + s.fraction;
  const int letter = e[0] | 0x20;
  bad |= static_cast<unsigned>(letter != 'e' && letter != 'd');
  bad |= static_cast<unsigned>(e[1] != '+' && e[1] != '-');
  const unsigned e1 = digit(e[2]), e2 = digit(e[3]);
  bad |= static_cast<unsigned>(e1 > 9) | static_cast<unsigned>(e2 > 9);
  if (bad) return false;
  const int x = static_cast<int>(e1 * 10 + e2);
  const int q = (e[1] == '-' ? -x : x) - s.fraction;
  const double y = static_cast<double>(mantissa) * kPow10[q - kMinQ];
  if (!decided(y)) return false;
  const float v = static_cast<float>(y);
  out = sign == '-' ? -v : v;
  return true;
}

std::int64_t read_scalar(const FieldShape& s, const char* p, std::int64_t n, float* out) {
  std::int64_t k = 0;
  while (k < n && read_one(s, p + k * s.width, out[k])) ++k;
  return k;
}

#if defined(__x86_64__)

// What the AVX2 pass needs of a shape, per column of a 16-byte lane.
struct Avx2Masks {
  __m256i blank, sign, digit, point, letter, exponent_sign, beyond;
  __m256i gather;  // digit bytes: mantissa right-aligned in 0..7, exponent in 14..15
  __m256i signs;   // '-' bytes: the sign into dword 0, the exponent's sign into dword 1
};

// The 16 bytes at b in both lanes.
[[gnu::target("avx2")]] inline __m256i both_lanes(const unsigned char* b) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(b)));
}

[[gnu::target("avx2")]] void masks_of(const FieldShape& s, Avx2Masks& k) {
  if (s.width > 16 || s.fraction > 7) return;  // not taken: read_shaped sees to it
  alignas(16) unsigned char blank[16] = {}, sign[16] = {}, digit[16] = {}, point[16] = {},
                            letter[16] = {}, esign[16] = {}, beyond[16] = {};
  alignas(16) unsigned char gather[16], signs[16];
  std::memset(gather, 0x80, 16);
  std::memset(signs, 0x80, 16);
  const int m = s.sign_at + 1, e = m + 2 + s.fraction;
  for (int i = 0; i < 16; ++i) {
    beyond[i] = i >= s.width ? 0xff : 0;
    blank[i] = i < s.sign_at ? 0xff : 0;
  }
  if (s.sign_at >= 0) {
    sign[s.sign_at] = 0xff;
    for (int i = 0; i < 4; ++i) signs[i] = static_cast<unsigned char>(s.sign_at);
  }
  digit[m] = point[m + 1] = 0xff;
  const int digits = s.fraction + 1;
  gather[8 - digits] = static_cast<unsigned char>(m);
  for (int i = 0; i < s.fraction; ++i) {
    digit[m + 2 + i] = 0xff;
    gather[8 - digits + 1 + i] = static_cast<unsigned char>(m + 2 + i);
  }
  letter[e] = esign[e + 1] = digit[e + 2] = digit[e + 3] = 0xff;
  gather[14] = static_cast<unsigned char>(e + 2);
  gather[15] = static_cast<unsigned char>(e + 3);
  for (int i = 4; i < 8; ++i) signs[i] = static_cast<unsigned char>(e + 1);
  k = {both_lanes(blank), both_lanes(sign), both_lanes(digit), both_lanes(point),
       both_lanes(letter), both_lanes(esign), both_lanes(beyond), both_lanes(gather),
       both_lanes(signs)};
}

// Two fields, at a and b, in the two lanes.
[[gnu::target("avx2")]] inline __m256i load_two(const char* a, const char* b) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  return _mm256_set_m128i(hi, lo);
}

// Of two fields: the columns that fit the shape (a bit each, 16 per lane),
// and per lane dword 0 the mantissa, dword 1 the exponent's magnitude, and
// in  the sign masks in the same places.
[[gnu::target("avx2")]] inline unsigned parse_two(const Avx2Masks& k, __m256i v, __m256i& numbers,
                                                  __m256i& minus) {
  const __m256i d = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
  const __m256i is_blank = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(' '));
  const __m256i is_minus = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('-'));
  const __m256i is_sign = _mm256_or_si256(is_minus, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('+')));
  const __m256i is_point = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('.'));
  const __m256i lower = _mm256_or_si256(v, _mm256_set1_epi8(0x20));
  const __m256i is_letter = _mm256_or_si256(_mm256_cmpeq_epi8(lower, _mm256_set1_epi8('e')),
                                            _mm256_cmpeq_epi8(lower, _mm256_set1_epi8('d')));
  __m256i ok = _mm256_or_si256(k.beyond, _mm256_and_si256(is_blank, k.blank));
  ok = _mm256_or_si256(ok, _mm256_and_si256(_mm256_or_si256(is_blank, is_sign), k.sign));
  ok = _mm256_or_si256(ok, _mm256_and_si256(is_digit, k.digit));
  ok = _mm256_or_si256(ok, _mm256_and_si256(is_point, k.point));
  ok = _mm256_or_si256(ok, _mm256_and_si256(is_letter, k.letter));
  ok = _mm256_or_si256(ok, _mm256_and_si256(is_sign, k.exponent_sign));
  // Digits to integers: pairs, fours, eights.
  const __m256i g = _mm256_shuffle_epi8(d, k.gather);
  const __m256i pairs = _mm256_maddubs_epi16(g, _mm256_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1,
                                                                 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
  const __m256i fours = _mm256_madd_epi16(pairs, _mm256_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1,
                                                                    100, 1, 100, 1, 100, 1, 100, 1));
  const __m256i packed = _mm256_packus_epi32(fours, fours);
  numbers = _mm256_madd_epi16(packed, _mm256_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1,
                                                        10000, 1, 10000, 1, 10000, 1, 10000, 1));
  minus = _mm256_shuffle_epi8(is_minus, k.signs);
  return static_cast<unsigned>(_mm256_movemask_epi8(ok));
}

[[gnu::target("avx2")]] std::int64_t read_avx2(const FieldShape& s, const char* p, std::int64_t n,
                                               std::int64_t readable, float* out) {
  // The masks of the last shape read on this thread: a run of records
  // keeps its shape.
  thread_local Avx2Masks k{};
  thread_local int cached_width = 0, cached_fraction = -1;
  if (s.width != cached_width || s.fraction != cached_fraction) {
    masks_of(s, k);
    cached_width = s.width;
    cached_fraction = s.fraction;
  }
  const std::int64_t w = s.width;
  const __m256i order = _mm256_setr_epi32(0, 4, 2, 6, 1, 5, 3, 7);
  const __m128i lowest = _mm_set1_epi32(0), highest = _mm_set1_epi32(kMaxQ - kMinQ);
  const __m128i offset = _mm_set1_epi32(-kMinQ - s.fraction);
  std::int64_t k4 = 0;
  // Four fields at a time, each read as 16 bytes from its start.
  for (; k4 + 4 <= n && (k4 + 3) * w + 16 <= readable; k4 += 4) {
    const char* f = p + k4 * w;
    __m256i n01, n23, m01, m23;
    const unsigned ok01 = parse_two(k, load_two(f, f + w), n01, m01);
    const unsigned ok23 = parse_two(k, load_two(f + 2 * w, f + 3 * w), n23, m23);
    // [M0 X0 M2 X2 | M1 X1 M3 X3] to [M0 M1 M2 M3 | X0 X1 X2 X3].
    const __m256i nums = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(n01, n23), order);
    const __m256i negs = _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(m01, m23), order);
    const __m128i mantissa = _mm256_castsi256_si128(nums);
    const __m128i x = _mm256_extracti128_si256(nums, 1);
    const __m128i exponent_minus = _mm256_extracti128_si256(negs, 1);
    const __m128i signed_x = _mm_sub_epi32(_mm_xor_si128(x, exponent_minus), exponent_minus);
    const __m128i index = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(signed_x, offset), lowest), highest);
    const __m256d pow10 = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), kPow10, index,
                                                   _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), 8);
    const __m256d y = _mm256_mul_pd(_mm256_cvtepi32_pd(mantissa), pow10);
    // Not decided: near a boundary pattern, or subnormal as a float.
    const __m256i low = _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x(kDropped));
    const __m256i from = _mm256_sub_epi64(low, _mm256_set1_epi64x(kBoundary - kMargin));
    const __m256i near = _mm256_and_si256(_mm256_cmpgt_epi64(from, _mm256_set1_epi64x(-1)),
                                          _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * kMargin + 1), from));
    const __m256d tiny = _mm256_and_pd(_mm256_cmp_pd(y, _mm256_set1_pd(kLeastNormal), _CMP_LT_OQ),
                                       _mm256_cmp_pd(y, _mm256_set1_pd(kRoundsToZero), _CMP_GE_OQ));
    const int undecided = _mm256_movemask_pd(_mm256_or_pd(_mm256_castsi256_pd(near), tiny));
    if ((ok01 & ok23) != 0xffffffffu || undecided != 0) break;
    const __m128 v = _mm256_cvtpd_ps(y);
    const __m128i sign_bits = _mm_and_si128(_mm256_castsi256_si128(negs), _mm_set1_epi32(INT32_MIN));
    _mm_storeu_ps(out + k4, _mm_xor_ps(v, _mm_castsi128_ps(sign_bits)));
  }
  return k4 + read_scalar(s, p + k4 * w, n - k4, out + k4);
}

#endif

}  // namespace

FieldShape shape_of(std::int64_t w, std::int64_t d) {
  FieldShape s;
  if (d < 0 || d > kMaxFraction || w < d + 6) return s;
  s.width = static_cast<int>(w);
  s.fraction = static_cast<int>(d);
  s.sign_at = static_cast<int>(w - d - 7);
  s.usable = true;
  return s;
}

bool avx2_available() {
#if defined(__x86_64__)
  static const bool available = __builtin_cpu_supports("avx2");
  return available;
#else
  return false;
#endif
}

std::int64_t read_shaped(const FieldShape& shape, const char* p, std::int64_t n,
                         std::int64_t readable, float* out, ShapeIsa isa) {
  if (!shape.usable || n <= 0) return 0;
#if defined(__x86_64__)
  const bool vector = isa == ShapeIsa::Avx2 || (isa == ShapeIsa::Best && avx2_available());
  if (vector && shape.width <= 16 && shape.fraction <= 7) return read_avx2(shape, p, n, readable, out);
#endif
  return read_scalar(shape, p, n, out);
}

}  // namespace recio
