// The batched E-field writer alone, without the statement or the file: the
// records of 1PE12.4 (eight fields and a line feed) and of 1PE14.6 for
// 2^20 values of many magnitudes, into memory, on the scalar path and on the
// vector path (where the processor has AVX2). Reports fields per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "recio/e_field.h"

namespace {

constexpr std::size_t kValues = std::size_t{1} << 13;
constexpr std::size_t kPerRecord = 8;

// Values as the benchmark's data sets hold them: mantissas 1-10, powers of
// ten -8..8, both signs, a few zeros.
std::vector<float> values() {
  std::vector<float> v(kValues);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
  std::uniform_int_distribution<int> power(-8, 8), sign(0, 1), zero(0, 999);
  for (float& x : v) {
    x = zero(rng) == 0 ? 0.0f : mantissa(rng) * std::pow(10.0f, static_cast<float>(power(rng)));
    if (sign(rng)) x = -x;
  }
  return v;
}

void BM_EFieldRecords(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), d = static_cast<int>(state.range(1));
  const auto isa = state.range(2) ? recio::ShapeIsa::Best : recio::ShapeIsa::Scalar;
  if (state.range(2) && !recio::avx2_available()) state.SkipWithError("no AVX2");
  const std::vector<float> v = values();
  const recio::EFieldWriter writer(w, d, false, isa);
  const std::size_t records = kValues / kPerRecord;
  std::vector<char> out(records * (kPerRecord * static_cast<std::size_t>(w) + 1));
  for (auto _ : state) {
    writer.write_records(out.data(), v.data(), records, kPerRecord);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kValues));
}
// w, d, vector path (0: scalar).
BENCHMARK(BM_EFieldRecords)->Args({12, 4, 0})->Args({12, 4, 1})->Args({14, 6, 0});

}  // namespace

BENCHMARK_MAIN();
