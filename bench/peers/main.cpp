// bench-peers: the C++ programs of the data-set benchmark.
//   bench-peers generate DIR NX NY
//     writes the input files of an NX x NY grid into DIR;
//   bench-peers run PROGRAM WORK DIR NX NY REPS MIN_SECONDS
//     runs one work with one program (ours, libf2c or limit) and prints one
//     line "result key=value ..." with the median and minimum time and the
//     peak memory of the process;
//   bench-peers threads WORK DIR NX NY REPS MIN_SECONDS THREADS
//     reads THREADS copies of the work's input file by THREADS threads at
//     once and one after another, and prints both medians.
#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

#include "peers/peers.h"

namespace {

using namespace peers;

int to_int(std::string_view s) {
  int v = 0;
  if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc() || v < 0)
    fail("not a count: " + std::string(s));
  return v;
}

// The peak resident memory of this process (VmHWM), in KiB; -1 if unknown.
long peak_kib() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
  std::fclose(f);
  return kib;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench-peers generate DIR NX NY\n"
               "       bench-peers run ours|libf2c|limit WORK DIR NX NY REPS MIN_SECONDS\n"
               "       bench-peers threads WORK DIR NX NY REPS MIN_SECONDS THREADS\n");
  return 2;
}

void print(std::string_view program, const Options& o, Result& r) {
  std::sort(r.ns.begin(), r.ns.end());
  const std::size_t m = r.ns.size();
  const std::int64_t median = m % 2 ? r.ns[m / 2] : (r.ns[m / 2 - 1] + r.ns[m / 2]) / 2;
  std::printf("result program=%.*s work=%.*s cells=%" PRId64 " reps=%zu median_ns=%" PRId64
              " min_ns=%" PRId64 " checksum=%s allocs=%" PRId64 " alloc_bytes=%" PRId64
              " unit_allocs=%" PRId64 " unit_alloc_bytes=%" PRId64 " peak_kib=%ld\n",
              static_cast<int>(program.size()), program.data(),
              static_cast<int>(name_of(o.work).size()), name_of(o.work).data(), o.grid.cells(), m,
              median, r.ns.front(), r.checksum.c_str(), r.allocs, r.alloc_bytes, r.unit_allocs,
              r.unit_alloc_bytes, peak_kib());
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.size() == 4 && args[0] == "generate") {
    Files files{std::string(args[1])};
    return generate(files, {to_int(args[2]), to_int(args[3])}) ? 0 : 1;
  }
  // WORK DIR NX NY REPS MIN_TIME from args[k] on.
  auto options_from = [&args](std::size_t k, Options& o) {
    if (!parse_work(args[k], o.work)) return false;
    o.files.dir = std::string(args[k + 1]);
    o.grid = {to_int(args[k + 2]), to_int(args[k + 3])};
    o.reps = std::clamp(to_int(args[k + 4]), 1, kMaxReps);
    o.min_time = std::stod(std::string(args[k + 5]));
    return true;
  };
  if (args.size() == 8 && args[0] == "threads") {
    Options o;
    if (!options_from(1, o)) return usage();
    return run_threads(o, std::clamp(to_int(args[7]), 1, 64));
  }
  if (args.size() != 8 || args[0] != "run") return usage();
  Options o;
  if (!options_from(2, o)) return usage();
  Result r;
  if (args[1] == "ours") {
    r = run_ours(o);
  } else if (args[1] == "libf2c") {
    r = run_libf2c(o);
  } else if (args[1] == "limit") {
    r = run_limit(o);
  } else {
    return usage();
  }
  print(args[1], o, r);
  return 0;
}
