// Pairs split into two arrays and laid out from them, on every instruction
// set the processor has, over seeded bit patterns (NaN payloads, infinities,
// subnormals among them) and run lengths around the vector steps: each
// element lands where it belongs, bit for bit or times the scale exactly as
// one product gives it, and nothing beyond the run is touched.
#include "recio/pair_runs.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "recio/shaped_fields.h"

namespace {

using recio::PairIsa;

std::vector<PairIsa> isas() {
  std::vector<PairIsa> v = {PairIsa::Best, PairIsa::Baseline};
  if (recio::avx2_available()) v.push_back(PairIsa::Avx2);
  return v;
}

constexpr std::size_t kLengths[] = {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 31, 33, 1000};
constexpr std::uint32_t kGuard = 0x7fc0dead;  // a NaN no run writes

std::vector<std::uint32_t> patterns(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint32_t> v(n);
  constexpr std::uint32_t kSpecial[] = {0x7f800001, 0xffbfffff, 0x7fc00001, 0x7f800000,
                                        0x80000000, 0x00000001, 0x807fffff, 0x3f800000};
  for (std::size_t i = 0; i < n; ++i)
    v[i] = i % 5 == 0 ? kSpecial[rng() % 8] : static_cast<std::uint32_t>(rng());
  return v;
}

float product(std::uint32_t bits, float scale) {
  volatile float v = std::bit_cast<float>(bits);  // one product at run time
  return v * scale;
}

TEST(PairRuns, SplitTakesEveryElementWhereItBelongs) {
  for (PairIsa isa : isas()) {
    for (std::size_t n : kLengths) {
      const std::vector<std::uint32_t> src = patterns(2 * n, static_cast<std::uint32_t>(n) + 1);
      for (const bool scaled : {false, true}) {
        for (const float scale : {2.0f, 0.1f}) {
          std::vector<float> fa(n + 1, std::bit_cast<float>(kGuard)), fb = fa;
          recio::split_pairs(reinterpret_cast<const char*>(src.data()), n, fa.data(), fb.data(),
                             scaled, scale, isa);
          for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t want_a =
                scaled ? std::bit_cast<std::uint32_t>(product(src[2 * i], scale)) : src[2 * i];
            const std::uint32_t want_b =
                scaled ? std::bit_cast<std::uint32_t>(product(src[2 * i + 1], scale))
                       : src[2 * i + 1];
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fa[i]), want_a)
                << "isa " << static_cast<int>(isa) << " n " << n << " i " << i << " scaled "
                << scaled;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(fb[i]), want_b)
                << "isa " << static_cast<int>(isa) << " n " << n << " i " << i << " scaled "
                << scaled;
          }
          EXPECT_EQ(std::bit_cast<std::uint32_t>(fa[n]), kGuard);
          EXPECT_EQ(std::bit_cast<std::uint32_t>(fb[n]), kGuard);
        }
      }
    }
  }
}

TEST(PairRuns, InterleaveLaysOutEveryPairInOrder) {
  for (PairIsa isa : isas()) {
    for (std::size_t n : kLengths) {
      const std::vector<std::uint32_t> a = patterns(n, 100 + static_cast<std::uint32_t>(n));
      const std::vector<std::uint32_t> b = patterns(n, 200 + static_cast<std::uint32_t>(n));
      std::vector<float> fa, fb;
      for (std::size_t i = 0; i < n; ++i) {
        fa.push_back(std::bit_cast<float>(a[i]));
        fb.push_back(std::bit_cast<float>(b[i]));
      }
      std::vector<std::uint32_t> dst(2 * n + 1, kGuard);
      recio::interleave(fa.data(), fb.data(), n, reinterpret_cast<char*>(dst.data()), isa);
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(dst[2 * i], a[i]) << "isa " << static_cast<int>(isa) << " n " << n << " i " << i;
        ASSERT_EQ(dst[2 * i + 1], b[i])
            << "isa " << static_cast<int>(isa) << " n " << n << " i " << i;
      }
      EXPECT_EQ(dst[2 * n], kGuard);
    }
  }
}

}  // namespace
