// A writer: one unit, a data set per call, the writer's message lines caught.
#include "writer.h"

#include "get2da.h"
#include "units.h"

namespace ds2d {

Writer::~Writer() { (void)close(); }

// Any earlier unit is released first, so when connect fails unit_ stays -1 and the writer is left
// closed.
int Writer::open(const std::string& path, Format format) {
  (void)close();
  format_ = format;
  int unit = -1;
  const int iostat = connect(unit, path, "OLD", format);
  if (iostat == 0) unit_ = unit;
  return iostat;
}

int Writer::close() {
  int iostat = 0;
  if (unit_ >= 0) iostat = disconnect(unit_);
  // Reset even if disconnect fails, so a repeated close, or the destructor after one, does nothing
  // and returns 0.
  unit_ = -1;
  return iostat;
}

Writer::Written Writer::write(const DataSet& set) {
  const int unit = unit_;
  float scale = 1.0f;  // the reader has applied the file's scale already
  int izcode = set.izcode;
  auto put = format_ == Format::Text ? put2da_ : put2db_;
  Written w;
  {
    // The braces end the catching before w.messages is tested below.
    CaughtMessages caught(w.messages);
    // The trailing lengths pair in order with the nine text arguments: title, six captions, two
    // titles. Reordering either list means reordering both.
    put(&unit, &set.iflag, set.x.data(), set.y.data(), set.data.data(), set.e.data(), &scale,
        &set.ndata, &izcode, &set.nxc, &set.ixmode, &set.ixcode, &set.nyc, &set.iymode, &set.iycode,
        set.longtitle1, set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption,
        set.zcaption2, &set.nuserecs, set.longtitle2, set.longtitle3, kTitleLen, kCaptionLen,
        kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  }
  get2da_report report{};
  get2da_last_report(&report);
  w.ok = report.status == 0;
  if (!w.ok && w.messages.empty()) w.messages.emplace_back("the writer failed");
  return w;
}

}  // namespace ds2d
