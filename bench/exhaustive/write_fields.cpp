// Every float bit pattern under the writers' E fields (1PE12.4, 1PE14.6,
// 1PE20.12), written by the batched writer and by write_e_field, compared
// character by character. The batched writer takes the patterns in runs of
// consecutive ones, as a record's values, so that its vector path (1PE12.4
// on AVX2, eight fields at a time) and the scalar fields after the last whole
// eight are both used. Not part of the suite (minutes on a few threads):
//   build-bench/bench/exhaustive-write-fields [THREADS] [scalar] [WIDTH.DIGITS ...]
// `scalar`: the batched writer without its vector path.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recio/e_field.h"

namespace {

struct Width {
  int w, d;
};

// Patterns a run of the batched writer takes: 8 x 8 and 3 more, so that
// every run ends in scalar fields.
constexpr std::size_t kRun = 67;

// Patterns [from, to) under one width: mismatches (the first few printed).
std::int64_t check(Width f, recio::ShapeIsa isa, std::uint64_t from, std::uint64_t to,
                   std::atomic<int>& printed) {
  const recio::EFieldWriter writer(f.w, f.d, false, isa);
  const bool taken = recio::EFieldWriter::takes(f.w, f.d, 0, 1);
  const auto w = static_cast<std::size_t>(f.w);
  std::int64_t mismatches = 0;
  std::vector<char> a(kRun * w), b(w);
  float v[kRun];
  for (std::uint64_t at = from; at < to; at += kRun) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kRun, to - at));
    for (std::size_t i = 0; i < n; ++i) {
      const auto u = static_cast<std::uint32_t>(at + i);
      std::memcpy(&v[i], &u, sizeof u);
    }
    std::fill(a.begin(), a.end(), ' ');
    if (taken) writer.write(a.data(), v, n);
    for (std::size_t i = 0; i < n; ++i) {
      char* got = a.data() + i * w;
      if (!taken) recio::write_e_field(got, static_cast<double>(v[i]), f.w, f.d, 0, 1, false, 'E');
      recio::write_e_field(b.data(), static_cast<double>(v[i]), f.w, f.d, 0, 1, false, 'E');
      if (std::memcmp(got, b.data(), w) != 0) {
        ++mismatches;
        if (printed.fetch_add(1) < 10) {
          std::printf("mismatch at %08x: \"%.*s\" and \"%.*s\"\n", static_cast<unsigned>(at + i),
                      f.w, got, f.w, b.data());
        }
      }
    }
  }
  return mismatches;
}

}  // namespace

int main(int argc, char** argv) {
  int threads = argc > 1 ? std::atoi(argv[1]) : 4;
  if (threads < 1) threads = 1;
  std::vector<Width> widths;
  recio::ShapeIsa isa = recio::ShapeIsa::Best;
  for (int i = 2; i < argc; ++i) {
    if (std::string_view(argv[i]) == "scalar") {
      isa = recio::ShapeIsa::Scalar;
      continue;
    }
    Width f{};
    if (std::sscanf(argv[i], "%d.%d", &f.w, &f.d) != 2) return 2;
    widths.push_back(f);
  }
  if (widths.empty()) widths = {{12, 4}, {14, 6}, {20, 12}};
  bool failed = false;
  for (Width f : widths) {
    const auto start = std::chrono::steady_clock::now();
    constexpr std::uint64_t kAll = std::uint64_t{1} << 32;
    std::atomic<std::int64_t> mismatches{0};
    std::atomic<int> printed{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&, t] {
        const std::uint64_t from = kAll * static_cast<std::uint64_t>(t) / static_cast<std::uint64_t>(threads);
        const std::uint64_t to = kAll * static_cast<std::uint64_t>(t + 1) / static_cast<std::uint64_t>(threads);
        mismatches += check(f, isa, from, to, printed);
      });
    }
    for (std::thread& t : pool) t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "1PE%d.%d: 4294967296 patterns, %s, %lld mismatches; %.0f s on %d threads\n", f.w, f.d,
        !recio::EFieldWriter::takes(f.w, f.d, 0, 1) ? "not batched (write_e_field both ways)"
        : isa == recio::ShapeIsa::Scalar            ? "batched writer, scalar"
                                         : "batched writer, vector path where it applies",
        static_cast<long long>(mismatches.load()), s, threads);
    std::fflush(stdout);
    failed = failed || mismatches.load() != 0;
  }
  return failed ? 1 : 0;
}
