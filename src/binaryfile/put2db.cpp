// The binary writer PUT2DB: appends one data set, as the records the binary
// reader takes, at the current position of a unit connected for unformatted
// output.
#include <cstdint>
#include <span>
#include <string_view>

#include "binaryfile/binaryfile.h"
#include "binaryfile/codec.h"
#include "dataset/dataset.h"
#include "dataset/walk.h"
#include "recio/recio.h"

namespace binaryfile {
namespace {

using recio::Outcome;
using recio::UnformattedWrite;

constexpr std::string_view kWriteFailed = "ERROR - DURING WRITE IN PUT2DB binary";
constexpr std::string_view kInvalidIflag = "ERROR - INVALID IFLAG VALUE IN PUT2DB binary";

// The flag record carries this text, blank-filled to 80 characters; the
// values themselves are raw reals and need no format.
constexpr std::string_view kStoredFormat = "(*)";

// A grid dimension for its 32-bit field, modulo 2^32 as 32-bit arithmetic
// gives it. The reader takes nxc minus this field for the axis mode, which so
// comes out as ixmode whenever ixmode is 0 or 1, and as a conflict otherwise.
int dimension_field(std::int64_t dimension) {
  return static_cast<int>(static_cast<std::uint32_t>(dimension));
}

}  // namespace

const dataset::WriterMessages BinaryCodec::kWriterMessages{kWriteFailed, kInvalidIflag};

Outcome BinaryCodec::write_title(dataset::ConstTitle longtitle) {
  return UnformattedWrite(ind_).item(dataset::text(longtitle)).finish();
}

Outcome BinaryCodec::write_code(int code, dataset::ConstCaption caption,
                                dataset::ConstCaption caption2) {
  return UnformattedWrite(ind_)
      .item(code)
      .item(dataset::text(caption))
      .item(dataset::text(caption2))
      .finish();
}

Outcome BinaryCodec::write_count(int nuserecs) {
  return UnformattedWrite(ind_).item(nuserecs).finish();
}

Outcome BinaryCodec::write_axis_count(int count) {
  return UnformattedWrite(ind_).item(count).finish();
}

// No coordinate record for a count of 0 or less, which the reader does not expect.
Outcome BinaryCodec::write_coordinates(const float* coordinates, int count) {
  if (count <= 0) return recio::kSuccess;
  return UnformattedWrite(ind_).items(std::span(coordinates, dataset::run_length(count))).finish();
}

Outcome BinaryCodec::write_dimensions(std::int64_t columns, std::int64_t rows, float scale) {
  return UnformattedWrite(ind_)
      .item(dimension_field(columns))
      .item(dimension_field(rows))
      .item(scale)
      .finish();
}

// iflag and all 80 characters of "(*)" blank-filled.
Outcome BinaryCodec::write_flag(int iflag) {
  recio::assign(fmt_, kStoredFormat);
  return UnformattedWrite(ind_).item(iflag).item(dataset::text(fmt_)).finish();
}

UnformattedWrite BinaryCodec::value_write() { return UnformattedWrite(ind_); }

// Records, in the order the reader takes them, each one unformatted record:
// title; X, Y and Z code records (code, then both captions); user-record count
// (at most 2) and that many user records; then, when the grid fits in ndata,
// X count and coordinates, Y count and coordinates (no coordinate record for
// a count of 0 or less), dimensions (nxc - ixmode, nyc - iymode, scale), the
// flag record with "(*)", and the values (and errors) as iflag lays them out.
// With no value the value record is written empty.
void put2db(dataset::WriterArgs& args) {
  BinaryCodec out(args.ind);
  dataset::write_data_set(out, args);
}

}  // namespace binaryfile
