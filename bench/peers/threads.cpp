// Files read by threads at once against the same reads one after another:
// copies of one input file, each connected by get2da_open_unit on a unit of
// its own, read whole by GET2DA or GET2DB and disconnected.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "get2da.h"
#include "peers/peers.h"

namespace peers {

namespace {

// One file read whole; true when the grid came back whole with the checksum expected.
bool read_file(const std::string& path, Grid g, bool text, int iflag, DataSet& d,
               const std::string& expected) {
  int unit = 0, iostat = -1;
  const char* form = text ? "FORMATTED" : "UNFORMATTED";
  // The three trailing ints are the lengths of path, status and form, in that order: 3 for "OLD",
  // then 9 for FORMATTED or 11 for UNFORMATTED.
  get2da_open_unit(&unit, path.data(), "OLD", form, &iostat, static_cast<int>(path.size()), 3,
                   static_cast<int>(std::char_traits<char>::length(form)));
  if (iostat != 0) return false;
  // Capacities on entry, counts read on return, so they are set afresh for each call.
  int ndata = static_cast<int>(d.data.size()), nxc = g.nx, nyc = g.ny;
  int izcode = 0, got_iflag = 0, ixmode = 0, ixcode = 0, iymode = 0, iycode = 0, nuserecs = 0;
  auto& c = d.captions;
  (text ? get2da_ : get2db_)(&unit, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &ndata,
                             &izcode, &got_iflag, &nxc, &ixmode, &ixcode, &nyc, &iymode, &iycode,
                             d.longtitle1.data(), c[0].data(), c[1].data(), c[2].data(),
                             c[3].data(), c[4].data(), c[5].data(), &nuserecs, d.longtitle2.data(),
                             d.longtitle3.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen,
                             kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  // Disconnects before any result is judged, so a bad read still frees the unit. It also
  // overwrites iostat, which from here on tells of the disconnect.
  uclose_(&unit, &iostat);
  // An empty expected skips the checksum, which lets the first read supply the reference.
  // Otherwise the checksum is computed inside the timed span of both variants.
  return iostat == 0 && izcode == kIzcode && got_iflag == iflag && ndata == g.cells() &&
         (expected.empty() || checksum(d) == expected);
}

// Takes a copy, so the caller's samples keep their order. Needs at least one sample. An even count
// averages the middle two in integers: 10, 20, 31, 40 gives (20 + 31) / 2 = 25.
std::int64_t median(std::vector<std::int64_t> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size();
  return m % 2 ? v[m / 2] : (v[m / 2 - 1] + v[m / 2]) / 2;
}

}  // namespace

// Needs threads >= 1, since the first copy and the first data set supply the reference checksum.
int run_threads(const Options& o, int threads) {
  using Clock = std::chrono::steady_clock;
  const bool text = is_text(o.work);
  const int iflag = iflag_of(o.work);
  if (!is_read(o.work)) fail("threads: a read work is needed");
  const std::string input = text ? o.files.text(iflag) : o.files.binary(iflag, false);
  std::vector<std::string> paths;
  for (int t = 0; t < threads; ++t) {
    paths.push_back(o.files.dir + "/threads-" + std::to_string(t));
    std::filesystem::copy_file(input, paths.back(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  // One data set per thread, built before the timing, so that no two threads share a destination.
  std::vector<DataSet> sets(static_cast<std::size_t>(threads), DataSet(o.grid));
  std::string expected;
  if (!read_file(paths[0], o.grid, text, iflag, sets[0], expected))
    fail("threads: the first read failed");
  expected = checksum(sets[0]);

  auto one_after_another = [&] {
    bool ok = true;
    // &= does not short-circuit, so the remaining files are still read after a failure.
    for (int t = 0; t < threads; ++t)
      ok &= read_file(paths[t], o.grid, text, iflag, sets[t], expected);
    return ok;
  };
  auto together = [&] {
    // char rather than bool: vector<bool> packs its elements into shared words, and threads
    // setting neighbours would race.
    std::vector<char> ok(static_cast<std::size_t>(threads), 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back(
          [&, t] { ok[t] = read_file(paths[t], o.grid, text, iflag, sets[t], expected); });
    }
    // Joining must come before ok is read and before pool is destroyed, as destroying a joinable
    // thread calls std::terminate.
    for (std::thread& th : pool) th.join();
    return std::all_of(ok.begin(), ok.end(), [](char c) { return c != 0; });
  };
  // For together the span includes starting and joining the threads.
  auto timed = [&](auto&& work) {
    const Clock::time_point t0 = Clock::now();
    if (!work()) fail("threads: a timed read failed");
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
  };
  (void)timed(one_after_another);  // warm-up
  (void)timed(together);
  std::vector<std::int64_t> alone, parallel;
  // Taken after the warm-up, which therefore does not count towards min_time.
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  // In turn, so that the noise of a shared machine falls on both.
  while (static_cast<int>(alone.size()) < o.reps ||
         (elapsed() < o.min_time && static_cast<int>(alone.size()) < kMaxReps)) {
    alone.push_back(timed(one_after_another));
    parallel.push_back(timed(together));
  }
  for (const std::string& p : paths) std::filesystem::remove(p);
  // Both medians cover reading all the copies once, so 8 ms sequential against 2 ms threaded is a
  // speedup of 4.
  std::printf(
      "result program=threads work=%.*s cells=%lld threads=%d reps=%zu "
      "sequential_ns=%lld threaded_ns=%lld checksum=%s nproc=%u\n",
      static_cast<int>(name_of(o.work).size()), name_of(o.work).data(),
      static_cast<long long>(o.grid.cells()), threads, alone.size(),
      static_cast<long long>(median(alone)), static_cast<long long>(median(parallel)),
      expected.c_str(), std::thread::hardware_concurrency());
  return 0;
}

}  // namespace peers
