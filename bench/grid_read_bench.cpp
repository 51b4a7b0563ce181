// Reading the value records of a 1001 x 1001 grid under "(1P8E12.4)": the
// layer's one statement, against libf2c's statements, and against parsing
// the same bytes from memory with std::from_chars alone.
#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "recio/recio.h"

// clang-format off
// Last: f2c.h defines abs, min, max and more as macros.
#include "support/f2c_io.h"
// clang-format on

namespace {

// 1001 * 1001 is 1002001, or 8 * 125250 + 1, so the last record holds a single value.
constexpr int kValues = 1001 * 1001;
constexpr int kUnit = 17;

// The static initialiser runs once, on the first call, so whichever benchmark runs first writes
// the file and the others reuse it. Callers fetch the path ahead of their timed loop to keep that
// work out of the measurement.
const std::string& grid_path() {
  static const std::string path = [] {
    std::string p = (std::filesystem::temp_directory_path() / "grid_read_bench.txt").string();
    // The fixed seed gives the same values in each run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> dist(-1e3f, 1e3f);
    std::string text;
    char buf[32];
    for (int i = 0; i < kValues; ++i) {
      // A negative value such as -1.2345E+02 takes 11 characters, so at least one blank separates
      // neighbouring fields.
      std::snprintf(buf, sizeof buf, "%12.4E", static_cast<double>(dist(rng)));
      text += buf;
      if (i % 8 == 7 || i == kValues - 1) text += '\n';
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }();
  return path;
}

void BM_Layer(benchmark::State& state) {
  std::vector<float> v(kValues);
  const std::string& path = grid_path();
  for (auto _ : state) {
    recio::ConnectRequest r;
    r.unit = kUnit;
    // Pointer and length refer to the static string, which outlives the loop.
    r.file = path.data();
    r.file_len = path.size();
    if (!recio::connect(r).ok()) state.SkipWithError("connect");
    recio::Outcome o = recio::FormattedRead(kUnit, "(1P8E12.4)").items(std::span<float>(v)).finish();
    if (!o.ok()) state.SkipWithError("read");
    if (!recio::disconnect(kUnit).ok()) state.SkipWithError("disconnect");
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_Layer)->Unit(benchmark::kMillisecond);

void BM_FromChars(benchmark::State& state) {
  // The file is loaded before the loop, so only parsing is timed.
  std::ifstream in(grid_path(), std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<float> v(kValues);
  for (auto _ : state) {
    const char* p = text.data();
    const char* e = p + text.size();
    for (int k = 0; k < kValues; ++k) {
      while (*p == ' ' || *p == '\n') ++p;
      double x = 0;
      // from_chars does not skip leading blanks, hence the loop above; the returned pointer is
      // where the next field's search starts.
      p = std::from_chars(p, e, x).ptr;
      v[static_cast<std::size_t>(k)] = static_cast<float>(x);
    }
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_FromChars)->Unit(benchmark::kMillisecond);

void BM_Libf2c(benchmark::State& state) {
  std::vector<float> v(kValues);
  std::string path = grid_path();
  char fmt[] = "(1P8E12.4)";
  for (auto _ : state) {
    // The leading 1 asks libf2c to return an error code instead of ending the program.
    olist o{1, kUnit, path.data(), static_cast<ftnlen>(path.size()), nullptr, nullptr, nullptr, 0, nullptr};
    if (f_open(&o) != 0) state.SkipWithError("f_open");
    cilist c{1, kUnit, 1, fmt, 0};
    integer rc = s_rsfe(&c);
    ftnint one = 1;
    for (int k = 0; k < kValues && rc == 0; ++k) {
      // One library call for each value; a nonzero code ends the loop and skips e_rsfe.
      rc = do_fio(&one, reinterpret_cast<char*>(&v[static_cast<std::size_t>(k)]), sizeof(float));
    }
    if (rc == 0) rc = e_rsfe();
    if (rc != 0) state.SkipWithError("read");
    cllist cl{0, kUnit, nullptr};
    // Runs after a failed read too, so the unit is released before the next f_open.
    f_clos(&cl);
    benchmark::DoNotOptimize(v.data());
  }
}
BENCHMARK(BM_Libf2c)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
