// GET2DB, the binary data-set reader, and GETAXISB, its axis reader: one data
// set per call from a unit its caller has connected for unformatted reading.
#include <algorithm>
#include <array>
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

using dataset::kFormatLen;
using recio::Outcome;
using recio::UnformattedRead;

// User records from the third on are passed over.
inline constexpr int kFirstPassedOverUserRecord = 3;

// Message lines of GET2DB and GETAXISB, exactly as written: three end in
// "binary", two in a blank, and the capacity warning names GETAXIS.
constexpr std::string_view kNoMoreDataSets = "ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)";
constexpr std::string_view kEndOfFileInRead = "ERROR - END OF FILE DURING READ IN GET2DB";
constexpr std::string_view kErrorInRead = "ERROR - DURING READ IN GET2DB binary";
constexpr std::string_view kXConflict = "WARNING: NO. OF X COORDS CONFLICT IN GET2DB ";
constexpr std::string_view kYConflict = "WARNING: NO. OF Y COORDS CONFLICT IN GET2DB ";
constexpr std::string_view kDataTooSmall = "ERROR: DATA ARRAY TOO SMALL IN GET2DB";
constexpr std::string_view kInvalidIflag = "ERROR: INVALID IFLAG VALUE IN GET2DB binary";
constexpr std::string_view kAxisError = "ERROR IN GET2DB - GETAXISB binary";
constexpr std::string_view kTooManyCoords = "WARNING: TOO MANY COORDS IN GET2DB - GETAXIS";

// Working fields of GET2DB; zero at load, kept between calls. nx and ny hold
// the capacities of x and y until the dimensions record replaces them.
struct ReaderFields {
  int nx, ny;
  float scale;
  std::int64_t iuser;                // user record being passed over
  std::size_t count;                 // values (and errors) to take
  std::array<char, kFormatLen> fmt;  // format text of the flag record, unused
};
thread_local constinit ReaderFields fields{};

// Working fields of GETAXISB.
struct AxisFields {
  std::size_t n;  // coordinates to take
};
thread_local constinit AxisFields axis_fields{};

// Ends a call on the failed read statement o: its message line and 999.
void fail_read(Outcome o, int& izcode) {
  dataset::write_message(o.end_of_file() ? kEndOfFileInRead : kErrorInRead);
  izcode = dataset::kFailed;
  dataset::note_read_failure(o);
}

}  // namespace

// Records in order, each one unformatted record: title (80 characters); X, Y
// and Z code records (the code at 0, captions at 4 and 44); the user-record
// count; the user records; X count and coordinates, Y count and coordinates;
// dimensions (nx, ny, scale at 0, 4, 8); flag record (iflag at 0, the format
// text at 4); the value or pair record; for iflag 3 the error record. Longer
// payloads are accepted and their remainder passed over.
void get2db(dataset::ReaderArgs& args) {
  ReaderFields& f = fields;

  Outcome o = UnformattedRead(args.ind).item(args.longtitle1).finish();
  if (o.end_of_file()) {
    dataset::write_message(kNoMoreDataSets);
    args.izcode = dataset::kNoMoreDataSets;
    return;
  }
  if (!o.ok()) return fail_read(o, args.izcode);

  o = UnformattedRead(args.ind).item(args.ixcode).item(args.xcaption).item(args.xcaption2).finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  o = UnformattedRead(args.ind).item(args.iycode).item(args.ycaption).item(args.ycaption2).finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  o = UnformattedRead(args.ind).item(args.izcode).item(args.zcaption).item(args.zcaption2).finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  o = UnformattedRead(args.ind).item(args.nuserecs).finish();
  if (!o.ok()) return fail_read(o, args.izcode);

  recio::assign(args.longtitle2, {});
  recio::assign(args.longtitle3, {});
  if (args.nuserecs >= 1) {
    o = UnformattedRead(args.ind).item(args.longtitle2).finish();
    if (!o.ok()) return fail_read(o, args.izcode);
  }
  if (args.nuserecs >= 2) {
    o = UnformattedRead(args.ind).item(args.longtitle3).finish();
    if (!o.ok()) return fail_read(o, args.izcode);
  }
  // User records beyond the second are passed over whole, whatever their length.
  for (f.iuser = kFirstPassedOverUserRecord; f.iuser <= args.nuserecs; ++f.iuser) {
    o = UnformattedRead(args.ind).finish();
    if (!o.ok()) return fail_read(o, args.izcode);
  }

  // The capacities as passed in; GETAXISB replaces nxc and nyc by the counts.
  f.nx = args.nxc;
  f.ny = args.nyc;
  // An axis that fails reports in its own code; the read goes on regardless.
  getaxisb(args.nxc, f.nx, args.ixcode, args.ind, args.x);
  getaxisb(args.nyc, f.ny, args.iycode, args.ind, args.y);

  o = UnformattedRead(args.ind).item(f.nx).item(f.ny).item(f.scale).finish();
  if (!o.ok()) return fail_read(o, args.izcode);

  // The axis modes, then the grid cut to the capacity of data.
  f.count = dataset::check_grid(args, f.nx, f.ny, {kXConflict, kYConflict, kDataTooSmall});

  // The format text is taken and ignored: values are raw single-precision reals.
  o = UnformattedRead(args.ind).item(args.iflag).item(f.fmt).finish();
  if (!o.ok()) return fail_read(o, args.izcode);

  // With no value to take, each statement still consumes its record.
  if (!dataset::read_by_layout(
          args.iflag, args.data, args.e, f.count, [&] { return UnformattedRead(args.ind); }, o)) {
    dataset::write_message(kInvalidIflag);
    args.izcode = dataset::kFailed;
    return;
  }
  if (!o.ok()) return fail_read(o, args.izcode);

  dataset::apply_reader_scale(f.scale, args.data, args.e, static_cast<int>(f.count));
}

// Records: the count (an integer at 0), then, for a count above 0, one record
// of coordinates of which the first, up to the capacity, are taken; the end
// of that statement passes over the rest, so the file stays aligned. A count
// of 0 or less has no coordinate record; an empty record right after it, as
// some writers leave there, is passed over.
void getaxisb(int& count, const int& capacity, int& status, const int& unit, float* coordinates) {
  AxisFields& f = axis_fields;
  Outcome o = UnformattedRead(unit).item(count).finish();
  if (!o.ok()) {
    dataset::write_message(kAxisError);
    status = dataset::kFailed;
    dataset::note_axis_failed(true);
    // A count taken before the statement failed is still cut to the
    // capacity: callers size their use of the coordinates by it.
    if (count > capacity) count = capacity;
    return;
  }
  dataset::note_axis_count(count, capacity);
  if (count <= 0) {
    // Its outcome is not looked at: a unit that cannot be read fails at the
    // next statement, which reports it.
    (void)recio::pass_over_empty_record(unit);
    return;
  }
  if (count > capacity) {
    dataset::write_message(kTooManyCoords);
    count = capacity;
  }
  // A capacity of 0 or less still runs the statement, without items.
  f.n = dataset::run_length(count);
  o = UnformattedRead(unit).items(std::span<float>(coordinates, f.n)).finish();
  if (!o.ok()) {
    dataset::write_message(kAxisError);
    status = dataset::kFailed;
    dataset::note_axis_failed(false);
  }
}

}  // namespace binaryfile
