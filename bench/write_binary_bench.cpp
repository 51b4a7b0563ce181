// The text writer and the binary reader and writer on a grid of 1001 x 1001
// cells and on smaller ones, each against its limit:
//  - text write: std::to_chars of every value into one buffer, one write;
//  - binary: one read or write of the payload into or out of the arrays.
// Every benchmark reports the cost per cell (items per second) and the heap
// allocations made during the timed calls; the binary ones check that what
// was read back equals what was written.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "binaryfile/binaryfile.h"
#include "dataset/dataset.h"
#include "recio/recio.h"
#include "support/connect.h"
#include "support/data_sets.h"
#include "textfile/textfile.h"

// Heap allocations, counted for the whole process.
namespace {
std::atomic<long> allocations{0};
}  // namespace
[[gnu::noinline]] void* operator new(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kUnit = 23;

// The binary data sets carry a scale of 1 (nothing to scale) or 2 (the
// reader scales what it reads), as the benchmark's third argument says.
constexpr float kBinaryScale = 2.0f;
float scale_of(const benchmark::State& state) { return state.range(2) ? kBinaryScale : 1.0f; }

std::string bench_path(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

// A data set of side x side cells: values and errors spread over many
// magnitudes and both signs, blank texts.
struct Grid : test_support::DataSet {
  Grid(int side, int flag, float s = 1.0f) {
    iflag = flag;
    scale = s;
    nxc = nyc = side;
    const std::size_t n = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    ndata = static_cast<int>(n);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> mantissa(1.0f, 10.0f);
    std::uniform_int_distribution<int> power(-8, 8), sign(0, 1);
    auto draw = [&] {
      const float v = mantissa(rng) * std::pow(10.0f, static_cast<float>(power(rng)));
      return sign(rng) ? -v : v;
    };
    for (int i = 0; i < side; ++i) x.push_back(static_cast<float>(i) * 0.5f);
    y = x;
    data.resize(n);
    e.resize(n);
    for (std::size_t i = 0; i < n; ++i) data[i] = draw();
    for (std::size_t i = 0; i < n; ++i) e[i] = std::fabs(draw());
  }
  dataset::ReaderArgs reader(int& unit) { return test_support::reader_args_of(unit, *this); }
  std::size_t cells() const { return data.size(); }
};

bool connect(const std::string& path, bool formatted, bool replace) {
  return test_support::connect_file(kUnit, path, replace ? "REPLACE" : "OLD",
                                    formatted ? "FORMATTED" : "UNFORMATTED")
      .ok();
}

// The file emptied and opened for writing, as a connection that replaces
// the file does it (emptying and writing through one descriptor would make
// some file systems write the data out at the close).
int open_emptied(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0) ::close(fd);
  return ::open(path.c_str(), O_WRONLY);
}

void report(benchmark::State& state, std::size_t cells, long allocs) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cells));
  state.counters["allocs"] = static_cast<double>(allocs) / static_cast<double>(state.iterations());
}

int side_of(const benchmark::State& state) { return static_cast<int>(state.range(0)); }
int flag_of(const benchmark::State& state) { return static_cast<int>(state.range(1)); }

// One writer call per iteration on a file the connection replaces, from
// connecting the unit to disconnecting it.
void write_with(benchmark::State& state, void (*writer)(dataset::WriterArgs&), const char* name,
                bool formatted, float scale, const char* file) {
  Grid g(side_of(state), flag_of(state), scale);
  const std::string path = bench_path(file);
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    if (!connect(path, formatted, true)) state.SkipWithError("connect");
    const int unit = kUnit;
    dataset::WriterArgs a = g.args(unit);
    writer(a);
    if (g.izcode != 0) state.SkipWithError(name);
    if (!recio::disconnect(kUnit).ok()) state.SkipWithError("disconnect");
    allocs += allocations.load() - before;
  }
  report(state, g.cells(), allocs);
}

// ---------------------------------------------------------------------------
// Text writing, PUT2DA against std::to_chars.

void BM_WriteText(benchmark::State& state) {
  write_with(state, textfile::put2da, "put2da", true, 1.0f, "write_binary_bench.txt");
}

// The values (and errors for layouts 2 and 3) through std::to_chars with the
// digits of E12.4, into one buffer, written with one call.
void BM_WriteTextLimit(benchmark::State& state) {
  Grid g(side_of(state), flag_of(state));
  const std::string path = bench_path("write_binary_bench_limit.txt");
  const std::size_t values = g.cells() * (g.iflag == 1 ? 1 : 2);
  std::vector<char> buf(values * 13 + 16);
  for (auto _ : state) {
    char* p = buf.data();
    char* end = buf.data() + buf.size();
    auto put = [&](float v) {
      p = std::to_chars(p, end, static_cast<double>(v), std::chars_format::scientific, 4).ptr;
      *p++ = ' ';
    };
    if (g.iflag == 2) {
      for (std::size_t i = 0; i < g.cells(); ++i) {
        put(g.data[i]);
        put(g.e[i]);
      }
    } else {
      for (float v : g.data) put(v);
      if (g.iflag == 3) {
        for (float v : g.e) put(v);
      }
    }
    const int fd = open_emptied(path);
    if (fd < 0 || ::write(fd, buf.data(), static_cast<std::size_t>(p - buf.data())) < 0) {
      state.SkipWithError("write");
    }
    ::close(fd);
  }
  report(state, g.cells(), 0);
}

// ---------------------------------------------------------------------------
// Binary writing and reading, PUT2DB and GET2DB against one write or read of
// the payload.

void BM_WriteBinary(benchmark::State& state) {
  write_with(state, binaryfile::put2db, "put2db", false, kBinaryScale, "write_binary_bench.bin");
}

// Layout 2 has no array laid out as the file is: its limit writes a buffer
// of the pairs' size, as layout 3 writes its two arrays.
void BM_WriteBinaryLimit(benchmark::State& state) {
  Grid g(side_of(state), flag_of(state));
  const std::string path = bench_path("write_binary_bench_limit.bin");
  std::vector<float> pairs(2 * g.cells());
  for (auto _ : state) {
    const int fd = open_emptied(path);
    bool ok = fd >= 0;
    const std::size_t bytes = g.cells() * sizeof(float);
    if (g.iflag == 2) {
      ok = ok && ::write(fd, pairs.data(), 2 * bytes) >= 0;
    } else {
      ok = ok && ::write(fd, g.data.data(), bytes) >= 0;
      if (g.iflag == 3) ok = ok && ::write(fd, g.e.data(), bytes) >= 0;
    }
    if (!ok) state.SkipWithError("write");
    ::close(fd);
  }
  report(state, g.cells(), 0);
}

const std::string& binary_file(int side, int flag, float scale) {
  static std::string path;
  static int made_side = -1, made_flag = -1;
  static float made_scale = 0;
  if (side != made_side || flag != made_flag || scale != made_scale) {
    path = bench_path("write_binary_bench_in.bin");
    Grid g(side, flag, scale);
    if (!connect(path, false, true)) std::abort();
    const int unit = kUnit;
    dataset::WriterArgs a = g.args(unit);
    binaryfile::put2db(a);
    if (!recio::disconnect(kUnit).ok()) std::abort();
    if (g.izcode != 0) std::abort();
    made_side = side;
    made_flag = flag;
    made_scale = scale;
  }
  return path;
}

void BM_ReadBinary(benchmark::State& state) {
  // The reader multiplies what it reads by the scale, exactly for a power of two.
  Grid want(side_of(state), flag_of(state));
  for (float& v : want.data) v *= scale_of(state);
  for (float& v : want.e) v *= scale_of(state);
  Grid g(side_of(state), flag_of(state));
  std::fill(g.data.begin(), g.data.end(), 0.0f);
  std::fill(g.e.begin(), g.e.end(), 0.0f);
  const std::string& path = binary_file(side_of(state), flag_of(state), scale_of(state));
  long allocs = 0;
  for (auto _ : state) {
    const long before = allocations.load();
    if (!connect(path, false, false)) state.SkipWithError("connect");
    int unit = kUnit;
    g.nxc = g.nyc = 1000000;
    g.ndata = static_cast<int>(g.cells());
    dataset::ReaderArgs a = g.reader(unit);
    binaryfile::get2db(a);
    if (g.izcode != 0) state.SkipWithError("get2db");
    if (!recio::disconnect(kUnit).ok()) state.SkipWithError("disconnect");
    allocs += allocations.load() - before;
  }
  if (g.data != want.data || (g.iflag != 1 && g.e != want.e)) state.SkipWithError("values differ");
  report(state, g.cells(), allocs);
}

void BM_ReadBinaryLimit(benchmark::State& state) {
  Grid g(side_of(state), flag_of(state));
  const std::string& path = binary_file(side_of(state), flag_of(state), scale_of(state));
  std::vector<float> pairs(2 * g.cells());
  // The value record is last (layouts 1 and 2) or last but one (layout 3).
  const off_t record = static_cast<off_t>(g.cells() * (g.iflag == 2 ? 8 : 4) + 8);
  const off_t payload =
      static_cast<off_t>(std::filesystem::file_size(path)) - (g.iflag == 3 ? 2 : 1) * record + 4;
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const std::size_t bytes = g.cells() * sizeof(float);
    bool ok = fd >= 0 && ::lseek(fd, payload, SEEK_SET) >= 0;
    if (g.iflag == 2) {
      ok = ok && ::read(fd, pairs.data(), 2 * bytes) >= 0;
    } else {
      ok = ok && ::read(fd, g.data.data(), bytes) >= 0;
      if (g.iflag == 3) {
        ok = ok && ::lseek(fd, 8, SEEK_CUR) >= 0 && ::read(fd, g.e.data(), bytes) >= 0;
      }
    }
    if (!ok) state.SkipWithError("read");
    ::close(fd);
    benchmark::DoNotOptimize(g.data.data());
  }
  report(state, g.cells(), 0);
}

// Layout 2 read as one read of the pairs into a buffer and one pass that
// splits them into the arrays: the least a reader of pairs can do.
void BM_ReadPairsSplitLimit(benchmark::State& state) {
  Grid g(side_of(state), 2);
  const std::string& path = binary_file(side_of(state), 2, scale_of(state));
  std::vector<float> pairs(2 * g.cells());
  const off_t payload = static_cast<off_t>(std::filesystem::file_size(path) - g.cells() * 8 - 4);
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::lseek(fd, payload, SEEK_SET) < 0 ||
        ::read(fd, pairs.data(), pairs.size() * sizeof(float)) < 0) {
      state.SkipWithError("read");
    }
    ::close(fd);
    for (std::size_t i = 0; i < g.cells(); ++i) {
      g.data[i] = pairs[2 * i];
      g.e[i] = pairs[2 * i + 1];
    }
    benchmark::DoNotOptimize(g.data.data());
    benchmark::DoNotOptimize(g.e.data());
  }
  report(state, g.cells(), 0);
}

// Sides of about 10^4 and 10^5 cells and the full grid, under each layout.
void sizes(benchmark::internal::Benchmark* b) {
  for (int side : {100, 316, 1001}) {
    for (int flag : {1, 2, 3}) b->Args({side, flag});
  }
  b->ArgNames({"side", "iflag"})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05);
}

// The same, with and without a scale for the binary reader.
void scaled_sizes(benchmark::internal::Benchmark* b) {
  for (int side : {100, 316, 1001}) {
    for (int flag : {1, 2, 3}) {
      for (int scaled : {0, 1}) b->Args({side, flag, scaled});
    }
  }
  b->ArgNames({"side", "iflag", "scaled"})->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.05);
}

BENCHMARK(BM_WriteText)->Apply(sizes);
BENCHMARK(BM_WriteTextLimit)->Apply(sizes);
BENCHMARK(BM_WriteBinary)->Apply(sizes);
BENCHMARK(BM_WriteBinaryLimit)->Apply(sizes);
BENCHMARK(BM_ReadBinary)->Apply(scaled_sizes);
BENCHMARK(BM_ReadBinaryLimit)->Apply(scaled_sizes);
BENCHMARK(BM_ReadPairsSplitLimit)
    ->ArgsProduct({{100, 316, 1001}, {2}, {0}})
    ->ArgNames({"side", "iflag", "scaled"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
