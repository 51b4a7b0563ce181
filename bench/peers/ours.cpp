// Our routines through the exported API: each run connects the unit, calls
// GET2DA, GET2DB, PUT2DA or PUT2DB once and disconnects the unit. The heap
// allocations of the timed calls are counted, the routine's apart from those
// of UOPEN and UCLOSE.
#include <algorithm>
#include <cstdio>
#include <string>

#include "get2da.h"
#include "peers/alloc_count.h"
#include "peers/peers.h"

namespace peers {

namespace {

// The three trailing integers are the lengths of the character arguments, in the order path,
// status, form; "OLD" passes 3. They must follow that order, since the texts go over as bare
// pointers. Starting iostat at -1 makes a call that never sets it count as a failure.
bool connect(const std::string& path, const char* status, const char* form) {
  const int unit = kUnit;
  int iostat = -1;
  uopen_(&unit, path.data(), status, form, &iostat, static_cast<int>(path.size()),
         static_cast<int>(std::char_traits<char>::length(status)),
         static_cast<int>(std::char_traits<char>::length(form)));
  return iostat == 0;
}

bool disconnect() {
  const int unit = kUnit;
  int iostat = -1;
  uclose_(&unit, &iostat);
  return iostat == 0;
}

// One reader call on the whole data set; true when it read the grid whole.
bool read(DataSet& d, Grid g, bool text, int expected_iflag) {
  const int ind = kUnit;
  // These go in as the capacities of the arrays and come back as the counts read, so they are
  // fresh locals on each call.
  int ndata = static_cast<int>(d.data.size()), nxc = g.nx, nyc = g.ny;
  int izcode = 0, iflag = 0, ixmode = 0, ixcode = 0, iymode = 0, iycode = 0, nuserecs = 0;
  auto& c = d.captions;
  auto* reader = text ? get2da_ : get2db_;
  reader(&ind, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &ndata, &izcode, &iflag, &nxc,
         &ixmode, &ixcode, &nyc, &iymode, &iycode, d.longtitle1.data(), c[0].data(), c[1].data(),
         c[2].data(), c[3].data(), c[4].data(), c[5].data(), &nuserecs, d.longtitle2.data(),
         d.longtitle3.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen,
         kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  // Codes, modes and counts are compared here, but neither the texts nor the values; the values
  // are covered by the checksum run_ours takes at the end.
  return izcode == kIzcode && iflag == expected_iflag && ndata == g.cells() && nxc == g.nx &&
         nyc == g.ny && ixcode == kIxcode && iycode == kIycode && ixmode == 0 && iymode == 0 &&
         nuserecs == kNuserecs;
}

// izcode and scale are passed by non-const pointer, so each call starts from its own copies. An
// izcode that comes back changed counts as a failed write.
bool write(DataSet& d, Grid g, bool text, int iflag) {
  const int ind = kUnit, ndata = static_cast<int>(d.data.size()), nxc = g.nx, nyc = g.ny;
  const int ixmode = 0, iymode = 0, ixcode = kIxcode, iycode = kIycode, nuserecs = kNuserecs;
  int izcode = kIzcode;
  float scale = kScale;
  auto& c = d.captions;
  auto* writer = text ? put2da_ : put2db_;
  writer(&ind, &iflag, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &scale, &ndata, &izcode,
         &nxc, &ixmode, &ixcode, &nyc, &iymode, &iycode, d.longtitle1.data(), c[0].data(),
         c[1].data(), c[2].data(), c[3].data(), c[4].data(), c[5].data(), &nuserecs,
         d.longtitle2.data(), d.longtitle3.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen,
         kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  return izcode == kIzcode;
}

}  // namespace

Result run_ours(const Options& o) {
  Result r;
  DataSet d(o.grid);
  const bool text = is_text(o.work);
  const int iflag = iflag_of(o.work);
  const char* form = text ? "FORMATTED" : "UNFORMATTED";
  std::string path;
  if (is_read(o.work)) {
    path = text ? o.files.text(iflag) : o.files.binary(iflag, false);
  } else {
    path = o.files.output(o.work, "ours");
    // Loaded once, before any timing, and reused by every run.
    if (!load_values(o.files, d)) fail("cannot load " + o.files.values());
  }
  const bool reading = is_read(o.work);
  // The most any timed run allocated in the routine, and in connecting and
  // disconnecting the unit; the warm-up's counts are not kept.
  AllocCount routine, unit;
  int runs = 0;
  auto keep_most = [](AllocCount& most, AllocCount counted) {
    // Calls and bytes are maximised separately, so they may come from different runs: 3 calls with
    // 100 bytes and 2 calls with 400 bytes give 3 and 400.
    most.calls = std::max(most.calls, counted.calls);
    most.bytes = std::max(most.bytes, counted.bytes);
  };
  auto prepare = [&] {
    // The write work connects with status NEW, so the output of the previous run has to be gone
    // first; removing it here keeps that out of the timing.
    if (!reading) std::remove(path.c_str());
  };
  auto work = [&] {
    start_counting();
    bool ok = connect(path, reading ? "OLD" : "NEW", form);
    AllocCount in_unit = stop_counting();
    AllocCount in_routine;
    if (ok) {
      start_counting();
      ok = reading ? read(d, o.grid, text, iflag) : write(d, o.grid, text, iflag);
      in_routine = stop_counting();
      start_counting();
      // disconnect() stands first so that the unit is released even when the routine failed; with
      // the operands swapped, && would skip it.
      ok = disconnect() && ok;
      const AllocCount in_disconnect = stop_counting();
      in_unit.calls += in_disconnect.calls;
      in_unit.bytes += in_disconnect.bytes;
    }
    // The warm-up sees runs at 0 and is skipped; the first timed run sees 1.
    if (runs++ > 0) {
      keep_most(routine, in_routine);
      keep_most(unit, in_unit);
    }
    return ok;
  };
  repeat(o, r, prepare, work);
  r.allocs = routine.calls;
  r.alloc_bytes = routine.bytes;
  r.unit_allocs = unit.calls;
  r.unit_alloc_bytes = unit.bytes;
  // Taken from what the last run left in d; a write work keeps the default "-".
  if (reading) r.checksum = checksum(d);
  return r;
}

}  // namespace peers
