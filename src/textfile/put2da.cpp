// The text writer PUT2DA: appends one data set, as the records the text reader
// takes, at the current position of a unit connected for formatted output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "dataset/dataset.h"
#include "dataset/walk.h"
#include "recio/recio.h"
#include "textfile/codec.h"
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

// A grid size for an I6 field. A value outside the 32-bit range fills the
// field with asterisks, as the nearest 32-bit value does.
int grid_size_field(std::int64_t size) {
  return static_cast<int>(std::clamp<std::int64_t>(size, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

const dataset::WriterMessages TextCodec::kWriterMessages{kWriteFailed, kInvalidIflag};

Outcome TextCodec::write_title(dataset::ConstTitle longtitle) {
  return FormattedWrite(ind_, kTitleLayout).item(dataset::text(longtitle)).finish();
}

Outcome TextCodec::write_code(int code, dataset::ConstCaption caption,
                              dataset::ConstCaption caption2) {
  return FormattedWrite(ind_, kCodeLayout)
      .item(code)
      .item(dataset::text(caption))
      .item(dataset::text(caption2))
      .finish();
}

// The count alone under the code layout: columns 1-3.
Outcome TextCodec::write_count(int nuserecs) {
  return FormattedWrite(ind_, kCodeLayout).item(nuserecs).finish();
}

Outcome TextCodec::write_axis_count(int count) {
  return FormattedWrite(ind_, kAxisCountLayout).item(count).finish();
}

// A count of 0 or less gives one empty line.
Outcome TextCodec::write_coordinates(const float* coordinates, int count) {
  return FormattedWrite(ind_, kCoordinateLayout)
      .items(std::span(coordinates, dataset::run_length(count)))
      .finish();
}

Outcome TextCodec::write_dimensions(std::int64_t columns, std::int64_t rows, float scale) {
  return FormattedWrite(ind_, kDimensionsLayout)
      .item(grid_size_field(columns))
      .item(grid_size_field(rows))
      .item(scale)
      .finish();
}

// The flag, then the first characters of the value format text, which the
// values go out under.
Outcome TextCodec::write_flag(int iflag) {
  recio::assign(fmt_, kValueFormat);
  return FormattedWrite(ind_, kFlagLayout)
      .item(iflag)
      .item(std::string_view(fmt_.data(), kFlagFormatLen))
      .finish();
}

FormattedWrite TextCodec::value_write() {
  return FormattedWrite(ind_, std::string_view(fmt_.data(), fmt_.size()));
}

// Records, in the order the reader takes them: title; X, Y and Z code records;
// user-record count (at most 2) and that many user records; then, when the grid
// fits in ndata, X count and coordinates, Y count and coordinates, dimensions
// (nxc - ixmode, nyc - iymode, scale), the flag record with the value format
// text, and the values (and errors) under that text as iflag lays them out.
void put2da(dataset::WriterArgs& args) {
  TextCodec out(args.ind);
  dataset::write_data_set(out, args);
}

}  // namespace textfile
