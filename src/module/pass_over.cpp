// The next data set of a unit passed over by the read walk of its form with
// nothing stored: no arrays, no capacity, every value taken and dropped.
#include "module/pass_over.h"

#include <array>
#include <limits>

#include "binaryfile/binaryfile.h"
#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "recio/recio.h"
#include "textfile/textfile.h"

namespace pass_over {
namespace {

using dataset::kCaptionLen;
using dataset::kTitleLen;

// Capacities no count of a file can exceed but a grid beyond the 32-bit
// range, which a reader of any arrays cuts the same way.
constexpr int kNoCapacity = std::numeric_limits<int>::max();

}  // namespace

void run(const int& unit, int& izcode) {
  dataset::Call report(unit, dataset::Routine::Reader);
  int ndata = kNoCapacity, iflag = 0, nxc = kNoCapacity, ixmode = 0, ixcode = 0, nyc = kNoCapacity,
      iymode = 0, iycode = 0, nuserecs = 0;
  izcode = 0;
  std::array<char, kTitleLen> longtitle1, longtitle2, longtitle3;
  std::array<std::array<char, kCaptionLen>, 6> c;
  dataset::ReaderArgs args = dataset::reader_args(
      &unit, nullptr, nullptr, nullptr, nullptr, &ndata, &izcode, &iflag, &nxc, &ixmode, &ixcode,
      &nyc, &iymode, &iycode, longtitle1.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(),
      c[4].data(), c[5].data(), &nuserecs, longtitle2.data(), longtitle3.data());
  if (recio::unit_unformatted(unit)) {
    binaryfile::get2db(args);
  } else {
    textfile::get2da(args);
  }
  izcode = dataset::last_report().status;
}

}  // namespace pass_over
