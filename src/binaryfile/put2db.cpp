// The binary writer PUT2DB: appends one data set, as the records the binary
// reader takes, at the current position of a unit connected for unformatted
// output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "binaryfile/binaryfile.h"
#include "dataset/dataset.h"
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

constexpr int kMaxUserRecords = 2;  // user records written, whatever nuserecs says

// Working fields of the binary writer; zero at load, kept between calls.
struct WriterFields {
  char fmt[dataset::kFormatLen];  // format text of the flag record
  std::int64_t n;                 // grid size: values written, and errors for iflag 2 and 3
};
thread_local constinit WriterFields fields{};

// A grid dimension for its 32-bit field, modulo 2^32 as 32-bit arithmetic
// gives it. The reader takes nxc minus this field for the axis mode, which so
// comes out as ixmode whenever ixmode is 0 or 1, and as a conflict otherwise.
int dimension_field(std::int64_t dimension) {
  return static_cast<int>(static_cast<std::uint32_t>(dimension));
}

// Ends the call on a failure: the message line, then 999 over the caller's Z code.
void fail(dataset::WriterArgs& a, std::string_view message) {
  dataset::write_message(message);
  a.izcode = dataset::kFailed;
  dataset::note_write_failure(a);
}

}  // namespace

// Records, in the order the reader takes them, each one unformatted record:
// title; X, Y and Z code records (code, then both captions); user-record count
// (at most 2) and that many user records; then, when the grid fits in ndata,
// X count and coordinates, Y count and coordinates (no coordinate record for
// a count of 0 or less, which the reader does not expect), dimensions
// (nxc - ixmode, nyc - iymode, scale), the flag record with "(*)", and the
// values (and errors) as iflag lays them out.
void put2db(dataset::WriterArgs& a) {
  Outcome o = UnformattedWrite(a.ind).item(dataset::text(a.longtitle1)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = UnformattedWrite(a.ind)
          .item(a.ixcode)
          .item(dataset::text(a.xcaption))
          .item(dataset::text(a.xcaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = UnformattedWrite(a.ind)
          .item(a.iycode)
          .item(dataset::text(a.ycaption))
          .item(dataset::text(a.ycaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  // The Z code goes out as passed; only the caller's variable receives a status.
  o = UnformattedWrite(a.ind)
          .item(a.izcode)
          .item(dataset::text(a.zcaption))
          .item(dataset::text(a.zcaption2))
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  o = UnformattedWrite(a.ind).item(std::min(a.nuserecs, kMaxUserRecords)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  if (a.nuserecs >= 1) {
    o = UnformattedWrite(a.ind).item(dataset::text(a.longtitle2)).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }
  if (a.nuserecs >= 2) {
    o = UnformattedWrite(a.ind).item(dataset::text(a.longtitle3)).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }

  // A grid larger than ndata ends the call after the user records, scale untouched.
  const std::int64_t columns = dataset::difference(a.nxc, a.ixmode);
  const std::int64_t rows = dataset::difference(a.nyc, a.iymode);
  fields.n = dataset::writer_grid_size(a.nxc, a.ixmode, a.nyc, a.iymode);
  if (fields.n > a.ndata) return fail(a, kWriteFailed);

  // All nxc coordinates, whatever ixmode says.
  o = UnformattedWrite(a.ind).item(a.nxc).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  if (a.nxc > 0) {
    o = UnformattedWrite(a.ind).items(std::span(a.x, dataset::run_length(a.nxc))).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }
  o = UnformattedWrite(a.ind).item(a.nyc).finish();
  if (!o.ok()) return fail(a, kWriteFailed);
  if (a.nyc > 0) {
    o = UnformattedWrite(a.ind).items(std::span(a.y, dataset::run_length(a.nyc))).finish();
    if (!o.ok()) return fail(a, kWriteFailed);
  }

  // A scale below 1e-30 in magnitude, zeros included, becomes 1.0 in the
  // caller's variable before the dimensions record carries it.
  dataset::apply_writer_scale_floor(a.scale);
  o = UnformattedWrite(a.ind)
          .item(dimension_field(columns))
          .item(dimension_field(rows))
          .item(a.scale)
          .finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  recio::assign(fields.fmt, kStoredFormat);
  o = UnformattedWrite(a.ind).item(a.iflag).item(dataset::text(fields.fmt)).finish();
  if (!o.ok()) return fail(a, kWriteFailed);

  // Values as passed, by iflag; an invalid flag stands in the flag record and
  // no value record follows it. With no value the record is written empty.
  const std::size_t count = dataset::run_length(fields.n);
  if (!dataset::write_by_layout(
          a.iflag, a.data, a.e, count, [&] { return UnformattedWrite(a.ind); }, o)) {
    return fail(a, kInvalidIflag);
  }
  if (!o.ok()) return fail(a, kWriteFailed);
}

}  // namespace binaryfile
