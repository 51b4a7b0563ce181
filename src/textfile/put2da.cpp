// The text writer PUT2DA: appends one data set, as the records the text reader
// takes, at the current position of a unit connected for formatted output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "dataset/dataset.h"
#include "recio/recio.h"
#include "textfile/layouts.h"
#include "textfile/textfile.h"

namespace textfile {
namespace {

using recio::FormattedWrite;
using recio::Outcome;

constexpr std::string_view kWriteFailed = "ERROR - DURING WRITE IN PUT2DA";
constexpr std::string_view kInvalidIflag = "ERROR - INVALID IFLAG VALUE IN PUT2DA";

// The values go out under this text, which the flag record also carries:
// eight fields of 12 columns a line, five significant digits.
constexpr std::string_view kValueFormat = "(1P8E12.4)";
constexpr std::size_t kFlagFormatLen = 10;  // characters of fmt in the flag record
static_assert(kValueFormat.size() == kFlagFormatLen);

constexpr int kMaxUserRecords = 2;  // user records written, whatever nuserecs says

// Working fields of the text writer; zero at load, kept between calls.
struct WriterFields {
  char fmt[dataset::kFormatLen];  // value format text, blank-filled
  std::int64_t n;                 // grid size: values written, and errors for iflag 2 and 3
};
thread_local constinit WriterFields fields{};

// A grid size for an I6 field. A value outside the 32-bit range fills the
// field with asterisks, as the nearest 32-bit value does.
int grid_size_field(std::int64_t size) {
  return static_cast<int>(std::clamp<std::int64_t>(size, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

// Ends the call on a failure: the message line, then 999 over the caller's Z code.
void fail(dataset::WriterArgs& a, std::string_view message) {
  dataset::write_message(message);
  a.izcode = dataset::kFailed;
  dataset::note_write_failure(a);
}

}  // namespace

// Records, in the order the reader takes them: title; X, Y and Z code records;
// user-record count (at most 2) and that many user records; then, when the grid
// fits in ndata, X count and coordinates, Y count and coordinates, dimensions
// (nxc - ixmode, nyc - iymode, scale), the flag record with the value format
// text, and the values (and errors) under that text as iflag lays them out.
void put2da(dataset::WriterArgs& a) {
  Outcome o = FormattedWrite(a.ind, kTitleLayout).item(dataset::text(a.longtitle1)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, kCodeLayout)
          .item(a.ixcode)
          .item(dataset::text(a.xcaption))
          .item(dataset::text(a.xcaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, kCodeLayout)
          .item(a.iycode)
          .item(dataset::text(a.ycaption))
          .item(dataset::text(a.ycaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  // The Z code goes out as passed; only the caller's variable receives a status.
  o = FormattedWrite(a.ind, kCodeLayout)
          .item(a.izcode)
          .item(dataset::text(a.zcaption))
          .item(dataset::text(a.zcaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, kCodeLayout).item(std::min(a.nuserecs, kMaxUserRecords)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  if (a.nuserecs >= 1) {
    o = FormattedWrite(a.ind, kTitleLayout).item(dataset::text(a.longtitle2)).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }
  if (a.nuserecs >= 2) {
    o = FormattedWrite(a.ind, kTitleLayout).item(dataset::text(a.longtitle3)).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }

  // A grid larger than ndata ends the call after the user records, scale untouched.
  const std::int64_t columns = dataset::difference(a.nxc, a.ixmode);
  const std::int64_t rows = dataset::difference(a.nyc, a.iymode);
  fields.n = dataset::writer_grid_size(a.nxc, a.ixmode, a.nyc, a.iymode);
  if (fields.n > a.ndata) return fail(a, kWriteFailed);

  // All nxc coordinates, whatever ixmode says; a count of 0 or less gives one empty line.
  o = FormattedWrite(a.ind, kAxisCountLayout).item(a.nxc).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, kCoordinateLayout)
          .items(std::span(a.x, dataset::run_length(a.nxc)))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, kAxisCountLayout).item(a.nyc).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, kCoordinateLayout)
          .items(std::span(a.y, dataset::run_length(a.nyc)))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  // A scale below 1e-30 in magnitude, zeros included, becomes 1.0 in the
  // caller's variable before the dimensions record carries it.
  dataset::apply_writer_scale_floor(a.scale);
  o = FormattedWrite(a.ind, kDimensionsLayout)
          .item(grid_size_field(columns))
          .item(grid_size_field(rows))
          .item(a.scale)
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  recio::assign(fields.fmt, kValueFormat);
  const std::string_view fmt(fields.fmt, sizeof fields.fmt);
  o = FormattedWrite(a.ind, kFlagLayout).item(a.iflag).item(fmt.substr(0, kFlagFormatLen)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  // Values under fmt by iflag; an invalid flag stands in the flag record and
  // no value record follows it.
  const std::size_t count = dataset::run_length(fields.n);
  // The errors of layout 3 begin on a line of their own.
  if (!dataset::write_by_layout(
          a.iflag, a.data, a.e, count, [&] { return FormattedWrite(a.ind, fmt); }, o)) {
    return fail(a, kInvalidIflag);
  }
  if (!o.ok()) return fail(a, kWriteFailed);
}

}  // namespace textfile
