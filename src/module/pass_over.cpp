// get2da_pass_over: the next data set of a unit passed over, read by the
// reader of its form into storage of the library's own, which grows to what
// the file declares.
#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "binaryfile/binaryfile.h"
#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"
#include "textfile/textfile.h"

namespace {

using dataset::kCaptionLen;
using dataset::kTitleLen;

// First capacities, and the most a data set passed over may make the
// library hold: a count beyond it is read cut, as by a reader of that size.
constexpr std::size_t kFirstAxisCapacity = 1024;
constexpr std::size_t kFirstDataCapacity = std::size_t{1} << 16;
constexpr std::int64_t kMaxCells = std::int64_t{1} << 26;
// One read at the first capacities, one more at the declared ones.
constexpr int kAttempts = 2;

struct Storage {
  std::vector<float> x, y, data, e;
  int ndata = 0, izcode = 0, iflag = 0, nxc = 0, ixmode = 0, ixcode = 0, nyc = 0, iymode = 0,
      iycode = 0, nuserecs = 0;
  char longtitle1[kTitleLen], longtitle2[kTitleLen], longtitle3[kTitleLen];
  char xcaption[kCaptionLen], xcaption2[kCaptionLen], ycaption[kCaptionLen], ycaption2[kCaptionLen],
      zcaption[kCaptionLen], zcaption2[kCaptionLen];
};

// The message lines of an attempt, kept until it is known to be the last.
void keep_line(void* context, const char* text, int length) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(
      text, static_cast<std::size_t>(std::max(length, 0)));
}

std::size_t capacity_for(std::int64_t declared, std::size_t now) {
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(declared, static_cast<std::int64_t>(now), kMaxCells));
}

void read_once(const int& unit, bool binary, Storage& s, dataset::Call& call) {
  s.nxc = static_cast<int>(s.x.size());
  s.nyc = static_cast<int>(s.y.size());
  s.ndata = static_cast<int>(s.data.size());
  dataset::ReaderArgs args = dataset::reader_args(
      &unit, s.x.data(), s.y.data(), s.data.data(), s.e.data(), &s.ndata, &s.izcode, &s.iflag,
      &s.nxc, &s.ixmode, &s.ixcode, &s.nyc, &s.iymode, &s.iycode, s.longtitle1, s.xcaption,
      s.xcaption2, s.ycaption, s.ycaption2, s.zcaption, s.zcaption2, &s.nuserecs, s.longtitle2,
      s.longtitle3);
  if (binary) {
    binaryfile::get2db(args);
  } else {
    textfile::get2da(args);
  }
  call.reader_done(args);
}

void pass_over(const int& unit, int& izcode) {
  dataset::Call call(unit, dataset::Routine::Reader);
  const bool binary = recio::unit_unformatted(unit);
  const dataset::MessageSink caller = dataset::message_sink();
  std::vector<std::string> lines;
  Storage s;
  s.x.resize(kFirstAxisCapacity);
  s.y.resize(kFirstAxisCapacity);
  s.data.resize(kFirstDataCapacity);
  s.e.resize(kFirstDataCapacity);
  for (int attempt = 1;; ++attempt) {
    lines.clear();
    dataset::set_message_sink(keep_line, &lines);
    read_once(unit, binary, s, call);
    dataset::set_message_sink(caller.sink, caller.context);
    const get2da_report r = dataset::last_report();
    const bool cut = r.x_axis == GET2DA_AXIS_CUT || r.y_axis == GET2DA_AXIS_CUT || r.data_cut;
    if (!cut || attempt == kAttempts) break;
    const std::size_t nx = capacity_for(r.x_count, s.x.size());
    const std::size_t ny = capacity_for(r.y_count, s.y.size());
    const std::size_t n = capacity_for(dataset::grid_product(r.nx, r.ny), s.data.size());
    if (nx == s.x.size() && ny == s.y.size() && n == s.data.size()) break;  // beyond the bound
    const get2da_position start = r.start;
    if (!recio::seek_unit(unit, {start.offset, start.line}).ok()) break;  // a pipe
    s.x.resize(nx);
    s.y.resize(ny);
    s.data.resize(n);
    s.e.resize(n);
    call.restart();
  }
  for (const std::string& line : lines) dataset::write_message(line);
  izcode = dataset::last_report().status;
}

}  // namespace

extern "C" EXPORT void get2da_pass_over(const int* unit, int* izcode) noexcept {
  try {
    pass_over(*unit, *izcode);
  } catch (const std::bad_alloc&) {
    *izcode = dataset::kFailed;
  }
}
