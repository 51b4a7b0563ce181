// Every float bit pattern under the writers' E fields (1PE12.4, 1PE14.6,
// 1PE20.12), written by the batched writer and by write_e_field, compared
// character by character. Not part of the suite (minutes on a few threads):
//   build-bench/bench/exhaustive-write-fields [THREADS] [WIDTH.DIGITS ...]
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "recio/e_field.h"

namespace {

struct Width {
  int w, d;
};

// Patterns [from, to) under one width: mismatches (the first few printed),
// and how many the batched writer formed itself.
std::int64_t check(Width f, std::uint64_t from, std::uint64_t to, std::atomic<int>& printed) {
  const recio::EFieldWriter writer(f.w, f.d, false);
  const bool taken = recio::EFieldWriter::takes(f.w, f.d, 0, 1);
  std::int64_t mismatches = 0;
  char a[64], b[64];
  for (std::uint64_t bits = from; bits < to; ++bits) {
    float v = 0;
    const auto u = static_cast<std::uint32_t>(bits);
    std::memcpy(&v, &u, sizeof v);
    std::memset(a, ' ', static_cast<std::size_t>(f.w));
    if (taken) {
      writer.write(a, v);
    } else {
      recio::write_e_field(a, static_cast<double>(v), f.w, f.d, 0, 1, false, 'E');
    }
    recio::write_e_field(b, static_cast<double>(v), f.w, f.d, 0, 1, false, 'E');
    if (std::memcmp(a, b, static_cast<std::size_t>(f.w)) != 0) {
      ++mismatches;
      if (printed.fetch_add(1) < 10) {
        std::printf("mismatch at %08x: \"%.*s\" and \"%.*s\"\n", u, f.w, a, f.w, b);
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
  for (int i = 2; i < argc; ++i) {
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
        mismatches += check(f, from, to, printed);
      });
    }
    for (std::thread& t : pool) t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("1PE%d.%d: 4294967296 patterns, %s, %lld mismatches; %.0f s on %d threads\n", f.w, f.d,
                recio::EFieldWriter::takes(f.w, f.d, 0, 1) ? "batched writer" : "not batched (write_e_field both ways)",
                static_cast<long long>(mismatches.load()), s, threads);
    std::fflush(stdout);
    failed = failed || mismatches.load() != 0;
  }
  return failed ? 1 : 0;
}
