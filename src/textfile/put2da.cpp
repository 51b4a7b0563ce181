// The text writer PUT2DA: appends one data set, as the records the text reader
// takes, at the current position of a unit connected for formatted output.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "dataset/dataset.h"
#include "recio/recio.h"
#include "textfile/textfile.h"

namespace textfile {
namespace {

using recio::FormatProgram;
using recio::FormattedWrite;
using recio::Outcome;

constexpr std::string_view kWriteFailed = "ERROR - DURING WRITE IN PUT2DA";
constexpr std::string_view kInvalidIflag = "ERROR - INVALID IFLAG VALUE IN PUT2DA";

// Title and user records: the 80 characters as they stand.
constexpr std::string_view kTitleLayout = "(A80)";
// Code records: the code in columns 1-3, the captions in 4-43 and 44-83, the
// columns the reader takes them from. With the count alone as its item the
// same layout gives the user-record count in columns 1-3 and nothing more.
constexpr std::string_view kCodeLayout = "(I3,2A40)";
// Axis count records: the count in columns 1-5.
constexpr std::string_view kAxisCountLayout = "(I5)";
// Coordinate records: eight fields of 14 columns a line, seven significant digits.
constexpr std::string_view kCoordinateLayout = "(1P,8E14.6)";
// Dimensions record: the grid size in columns 1-6 and 7-12, the scale in 13-32
// with thirteen significant digits.
constexpr std::string_view kDimensionsLayout = "(2I6,1P,E20.12)";
// Flag record: the flag in columns 1-2, the value format text from column 3 on.
constexpr std::string_view kFlagLayout = "(I2,A)";

// The values go out under this text, which the flag record also carries:
// eight fields of 12 columns a line, five significant digits.
constexpr std::string_view kValueFormat = "(1P8E12.4)";
constexpr std::size_t kFlagFormatLen = 10;  // characters of fmt in the flag record
static_assert(kValueFormat.size() == kFlagFormatLen);

constexpr int kMaxUserRecords = 2;  // user records written, whatever nuserecs says

// The fixed record layouts, compiled at the first call and kept.
struct Layouts {
  FormatProgram title, code, axis_count, coordinates, dimensions, flag;
  bool ready;
};
constinit Layouts layouts{};

void compile_fixed(std::string_view text, FormatProgram& program) {
  [[maybe_unused]] const Outcome o = recio::compile_format(text, program);
  assert(o.ok() && "a fixed record layout must compile");
}

const Layouts& fixed_layouts() {
  if (!layouts.ready) {
    compile_fixed(kTitleLayout, layouts.title);
    compile_fixed(kCodeLayout, layouts.code);
    compile_fixed(kAxisCountLayout, layouts.axis_count);
    compile_fixed(kCoordinateLayout, layouts.coordinates);
    compile_fixed(kDimensionsLayout, layouts.dimensions);
    compile_fixed(kFlagLayout, layouts.flag);
    layouts.ready = true;
  }
  return layouts;
}

// Working fields of the text writer; zero at load, kept between calls.
struct WriterFields {
  char fmt[dataset::kFormatLen];  // value format text, blank-filled
  std::int64_t n;                 // grid size: values written, and errors for iflag 2 and 3
};
constinit WriterFields fields{};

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
}

}  // namespace

// Records, in the order the reader takes them: title; X, Y and Z code records;
// user-record count (at most 2) and that many user records; then, when the grid
// fits in ndata, X count and coordinates, Y count and coordinates, dimensions
// (nxc - ixmode, nyc - iymode, scale), the flag record with the value format
// text, and the values (and errors) under that text as iflag lays them out.
void put2da(dataset::WriterArgs& a) {
  const Layouts& layout = fixed_layouts();

  Outcome o = FormattedWrite(a.ind, layout.title).item(dataset::text(a.longtitle1)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, layout.code)
          .item(a.ixcode)
          .item(dataset::text(a.xcaption))
          .item(dataset::text(a.xcaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, layout.code)
          .item(a.iycode)
          .item(dataset::text(a.ycaption))
          .item(dataset::text(a.ycaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  // The Z code goes out as passed; only the caller's variable receives a status.
  o = FormattedWrite(a.ind, layout.code)
          .item(a.izcode)
          .item(dataset::text(a.zcaption))
          .item(dataset::text(a.zcaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, layout.code).item(std::min(a.nuserecs, kMaxUserRecords)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  if (a.nuserecs >= 1) {
    o = FormattedWrite(a.ind, layout.title).item(dataset::text(a.longtitle2)).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }
  if (a.nuserecs >= 2) {
    o = FormattedWrite(a.ind, layout.title).item(dataset::text(a.longtitle3)).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }

  // A grid larger than ndata ends the call after the user records, scale untouched.
  const std::int64_t columns = dataset::difference(a.nxc, a.ixmode);
  const std::int64_t rows = dataset::difference(a.nyc, a.iymode);
  fields.n = dataset::writer_grid_size(a.nxc, a.ixmode, a.nyc, a.iymode);
  if (fields.n > a.ndata) return fail(a, kWriteFailed);

  // All nxc coordinates, whatever ixmode says; a count of 0 or less gives one empty line.
  o = FormattedWrite(a.ind, layout.axis_count).item(a.nxc).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, layout.coordinates)
          .items(std::span(a.x, dataset::run_length(a.nxc)))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, layout.axis_count).item(a.nyc).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = FormattedWrite(a.ind, layout.coordinates)
          .items(std::span(a.y, dataset::run_length(a.nyc)))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  // A scale below 1e-30 in magnitude, zeros included, becomes 1.0 in the
  // caller's variable before the dimensions record carries it.
  dataset::apply_writer_scale_floor(a.scale);
  o = FormattedWrite(a.ind, layout.dimensions)
          .item(grid_size_field(columns))
          .item(grid_size_field(rows))
          .item(a.scale)
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  recio::assign(fields.fmt, kValueFormat);
  const std::string_view fmt(fields.fmt, sizeof fields.fmt);
  o = FormattedWrite(a.ind, layout.flag).item(a.iflag).item(fmt.substr(0, kFlagFormatLen)).finish();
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
