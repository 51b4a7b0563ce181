// Splitting and laying out pairs: eight pairs a step by AVX2 where the
// processor has it, four by SSE2 shuffles, the rest one by one. Shuffles
// and permutes move bits as they stand.
#include "recio/pair_runs.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "recio/shaped_fields.h"

namespace recio {
namespace {

bool use_avx2(PairIsa isa) {
#if defined(__x86_64__)
  return isa == PairIsa::Avx2 || (isa == PairIsa::Best && avx2_available());
#else
  (void)isa;
  return false;
#endif
}

#if defined(__x86_64__)
// Pairs in steps of eight: returns how many were split.
template <bool kScaled>
[[gnu::target("avx2")]] std::size_t split_avx2(const char* __restrict src, std::size_t n,
                                               float* __restrict a, float* __restrict b,
                                               float scale) {
  const __m256 s = _mm256_set1_ps(scale);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    // Lanes a0 b0 a1 b1 | a2 b2 a3 b3 and a4 b4 a5 b5 | a6 b6 a7 b7.
    const __m256 lo = _mm256_loadu_ps(reinterpret_cast<const float*>(src + 8 * i));
    const __m256 hi = _mm256_loadu_ps(reinterpret_cast<const float*>(src + 8 * i + 32));
    // a0 a1 a4 a5 | a2 a3 a6 a7, then the middle 64-bit halves exchanged.
    __m256 va = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    __m256 vb = _mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    va = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(va), _MM_SHUFFLE(3, 1, 2, 0)));
    vb = _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(vb), _MM_SHUFFLE(3, 1, 2, 0)));
    if constexpr (kScaled) {
      va = _mm256_mul_ps(va, s);
      vb = _mm256_mul_ps(vb, s);
    }
    _mm256_storeu_ps(a + i, va);
    _mm256_storeu_ps(b + i, vb);
  }
  return i;
}

[[gnu::target("avx2")]] std::size_t interleave_avx2(const float* __restrict a,
                                                    const float* __restrict b, std::size_t n,
                                                    char* __restrict dst) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 va = _mm256_loadu_ps(a + i), vb = _mm256_loadu_ps(b + i);
    // a0 b0 a1 b1 | a4 b4 a5 b5 and a2 b2 a3 b3 | a6 b6 a7 b7, then the lanes in order.
    const __m256 lo = _mm256_unpacklo_ps(va, vb), hi = _mm256_unpackhi_ps(va, vb);
    _mm256_storeu_ps(reinterpret_cast<float*>(dst + 8 * i), _mm256_permute2f128_ps(lo, hi, 0x20));
    _mm256_storeu_ps(reinterpret_cast<float*>(dst + 8 * i + 32),
                     _mm256_permute2f128_ps(lo, hi, 0x31));
  }
  return i;
}
#endif

// Blocks of a fixed number of pairs let the compiler turn the inner loop
// into vector shuffles where the machine has no SSE2.
template <bool kScaled>
void split(const char* __restrict src, std::size_t n, float* __restrict a, float* __restrict b,
           float scale, PairIsa isa) {
  constexpr std::size_t kBlock = 8;
  const auto take = [&](std::size_t i) {
    if constexpr (kScaled) {
      float va, vb;
      std::memcpy(&va, src + 8 * i, sizeof(float));
      std::memcpy(&vb, src + 8 * i + 4, sizeof(float));
      a[i] = va * scale;
      b[i] = vb * scale;
    } else {
      std::memcpy(a + i, src + 8 * i, sizeof(float));
      std::memcpy(b + i, src + 8 * i + 4, sizeof(float));
    }
  };
  std::size_t i = 0;
#if defined(__x86_64__)
  if (use_avx2(isa)) i = split_avx2<kScaled>(src, n, a, b, scale);
#else
  (void)isa;
#endif
#if defined(__SSE2__)
  // Four pairs at a time by two shuffles, and the product where asked for.
  const __m128 s = _mm_set1_ps(scale);
  for (; i + 4 <= n; i += 4) {
    const __m128 lo = _mm_loadu_ps(reinterpret_cast<const float*>(src + 8 * i));
    const __m128 hi = _mm_loadu_ps(reinterpret_cast<const float*>(src + 8 * i + 16));
    __m128 va = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
    __m128 vb = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
    if constexpr (kScaled) {
      va = _mm_mul_ps(va, s);
      vb = _mm_mul_ps(vb, s);
    }
    _mm_storeu_ps(a + i, va);
    _mm_storeu_ps(b + i, vb);
  }
#endif
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) take(i + k);
  }
  for (; i < n; ++i) take(i);
}

}  // namespace

void split_pairs(const char* src, std::size_t n, float* a, float* b, bool scaled, float scale,
                 PairIsa isa) {
  if (scaled) {
    split<true>(src, n, a, b, scale, isa);
  } else {
    split<false>(src, n, a, b, scale, isa);
  }
}

void interleave(const float* __restrict a, const float* __restrict b, std::size_t n,
                char* __restrict dst, PairIsa isa) {
  std::size_t i = 0;
#if defined(__x86_64__)
  if (use_avx2(isa)) i = interleave_avx2(a, b, n, dst);
#else
  (void)isa;
#endif
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128 va = _mm_loadu_ps(a + i), vb = _mm_loadu_ps(b + i);
    _mm_storeu_ps(reinterpret_cast<float*>(dst + 8 * i), _mm_unpacklo_ps(va, vb));
    _mm_storeu_ps(reinterpret_cast<float*>(dst + 8 * i + 16), _mm_unpackhi_ps(va, vb));
  }
#endif
  for (; i < n; ++i) {
    std::memcpy(dst + 8 * i, a + i, sizeof(float));
    std::memcpy(dst + 8 * i + 4, b + i, sizeof(float));
  }
}

}  // namespace recio
