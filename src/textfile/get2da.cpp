// GET2DA, the text data-set reader, and GETAXIS, its axis reader: one data set
// per call from a unit its caller has connected for formatted reading.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "dataset/dataset.h"
#include "recio/recio.h"
#include "textfile/layouts.h"
#include "textfile/textfile.h"

namespace textfile {
namespace {

using dataset::kFormatLen;
using recio::FormattedRead;
using recio::ListRead;
using recio::Outcome;

// The flag record is taken as text first: the flag in columns 1-2 and the
// format text in 3-82, or, laid out one column further right, the flag in
// column 3 and the format text in 4-83.
inline constexpr int kFlagRecordLen = 83;
inline constexpr int kShiftedFlagColumn = 3;  // 1-based
inline constexpr int kShiftedFormatColumn = 4;
// User records: the first goes to longtitle2, the second to longtitle3, the
// others are passed over.
inline constexpr int kLongtitle2Record = 1;
inline constexpr int kLongtitle3Record = 2;
inline constexpr int kFirstPassedOverUserRecord = kLongtitle3Record + 1;

constexpr char kBlank = ' ';

// Message lines of GET2DA and GETAXIS, exactly as written (two end with a blank).
constexpr std::string_view kNoMoreDataSets = "ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)";
constexpr std::string_view kEndOfFileInRead = "ERROR - END OF FILE DURING READ IN GET2DA";
constexpr std::string_view kErrorInRead = "ERROR - DURING READ IN GET2DA";
constexpr std::string_view kXConflict = "WARNING: NO. OF X COORDS CONFLICT IN GET2DA ";
constexpr std::string_view kYConflict = "WARNING: NO. OF Y COORDS CONFLICT IN GET2DA ";
constexpr std::string_view kDataTooSmall = "ERROR: DATA ARRAY TOO SMALL IN GET2DA";
constexpr std::string_view kInvalidIflag = "ERROR: INVALID IFLAG VALUE IN GET2DA";
constexpr std::string_view kAxisError = "ERROR IN GET2DA - GETAXIS";
constexpr std::string_view kTooManyCoords = "WARNING: TOO MANY COORDS IN GET2DA - GETAXIS";

// Working fields of GET2DA; zero at load, kept between calls. nx and ny hold
// the capacities of x and y until the dimensions record replaces them.
struct ReaderFields {
  int nx, ny;
  float scale;
  std::int64_t iuser;                     // user record being passed over
  std::size_t count;                      // values (and errors) to transfer
  std::array<char, kFlagRecordLen> flag;  // columns 1-83 of the flag record
  std::array<char, kFormatLen> fmt;       // format text of the value records
};
constinit ReaderFields fields{};

// Working fields of GETAXIS.
struct AxisFields {
  std::size_t n;  // coordinates to read
};
constinit AxisFields axis_fields{};

// Reads the flag and the format text from a flag record already taken as text,
// under the two-column layout "(I2,A)", in the unit's blank mode, so the flag
// field keeps every rule of an integer field (a comma ending it, signs, a
// character that does not belong).
Outcome read_flag_columns(std::span<const char, kFlagRecordLen> record, bool blank_zero, int& iflag,
                          std::span<char, kFormatLen> fmt) {
  return FormattedRead(std::string_view(record.data(), record.size()), kFlagLayout, blank_zero)
      .item(iflag)
      .item(fmt)
      .finish();
}

// Ends a call on the failed read statement o: its message line and 999.
void fail_read(Outcome o, int& izcode) {
  dataset::write_message(o.end_of_file() ? kEndOfFileInRead : kErrorInRead);
  izcode = dataset::kFailed;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Records in order: title (A80); X, Y and Z code records (code in 1-3,
// captions in 4-43 and 44-83); user-record count (1-3); the user records;
// X count and coordinates, Y count and coordinates (list-directed); the
// dimensions nx, ny, scale (list-directed); the flag record; the values.
void get2da(dataset::ReaderArgs& args) {
  ReaderFields& f = fields;

  Outcome o = FormattedRead(args.ind, kTitleLayout).item(args.longtitle1).finish();
  if (o.end_of_file()) {
    dataset::write_message(kNoMoreDataSets);
    args.izcode = dataset::kNoMoreDataSets;
    return;
  }
  if (!o.ok()) return fail_read(o, args.izcode);

  o = FormattedRead(args.ind, kCodeLayout)
          .item(args.ixcode)
          .item(args.xcaption)
          .item(args.xcaption2)
          .finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  o = FormattedRead(args.ind, kCodeLayout)
          .item(args.iycode)
          .item(args.ycaption)
          .item(args.ycaption2)
          .finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  o = FormattedRead(args.ind, kCodeLayout)
          .item(args.izcode)
          .item(args.zcaption)
          .item(args.zcaption2)
          .finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  // The count stands in columns 1-3; the rest of its record is ignored.
  o = FormattedRead(args.ind, kCodeLayout).item(args.nuserecs).finish();
  if (!o.ok()) return fail_read(o, args.izcode);

  recio::assign(args.longtitle2, {});
  recio::assign(args.longtitle3, {});
  if (args.nuserecs >= kLongtitle2Record) {
    o = FormattedRead(args.ind, kTitleLayout).item(args.longtitle2).finish();
    if (!o.ok()) return fail_read(o, args.izcode);
  }
  if (args.nuserecs >= kLongtitle3Record) {
    o = FormattedRead(args.ind, kTitleLayout).item(args.longtitle3).finish();
    if (!o.ok()) return fail_read(o, args.izcode);
  }
  // User records beyond the second are passed over, one record each.
  for (f.iuser = kFirstPassedOverUserRecord; f.iuser <= args.nuserecs; ++f.iuser) {
    o = FormattedRead(args.ind, kTitleLayout).finish();
    if (!o.ok()) return fail_read(o, args.izcode);
  }

  // The capacities as passed in; GETAXIS replaces nxc and nyc by the counts.
  f.nx = args.nxc;
  f.ny = args.nyc;
  // An axis that fails reports in its own code; the read goes on regardless.
  getaxis(args.nxc, f.nx, args.ixcode, args.ind, args.x);
  getaxis(args.nyc, f.ny, args.iycode, args.ind, args.y);

  // A dimensions record that leaves scale unset (a null value, a slash)
  // means no scaling; nx and ny left unset keep the capacities.
  f.scale = 1.0f;
  o = ListRead(args.ind).item(f.nx).item(f.ny).item(f.scale).finish();
  if (!o.ok()) return fail_read(o, args.izcode);

  // The axis modes, then the grid cut to the capacity of data.
  f.count = dataset::check_grid(args, f.nx, f.ny, {kXConflict, kYConflict, kDataTooSmall});

  // The flag in columns 1-2 and the format text from column 3 on; when
  // columns 1 and 2 are blank and column 3 holds a digit, the flag is that
  // digit (columns 1-3) and the format text begins in column 4.
  o = FormattedRead(args.ind, kFlagTextLayout).item(f.flag).finish();
  if (!o.ok()) return fail_read(o, args.izcode);
  const auto flag_column = f.flag.begin() + (kShiftedFlagColumn - 1);
  if (std::all_of(f.flag.begin(), flag_column, [](char c) { return c == kBlank; }) &&
      is_digit(*flag_column)) {
    args.iflag = *flag_column - '0';
    std::copy_n(f.flag.begin() + (kShiftedFormatColumn - 1), kFormatLen, f.fmt.begin());
  } else {
    o = read_flag_columns(f.flag, recio::unit_blank_zero(args.ind), args.iflag, f.fmt);
    if (!o.ok()) return fail_read(o, args.izcode);
  }
  static_assert(kShiftedFormatColumn - 1 + kFormatLen == kFlagRecordLen);

  // Values under the file's own format text. A statement without values
  // still passes over one record.
  const std::string_view fmt(f.fmt.data(), f.fmt.size());
  // The errors of layout 3 begin on a record of their own.
  if (!dataset::read_by_layout(
          args.iflag, args.data, args.e, f.count, [&] { return FormattedRead(args.ind, fmt); },
          o)) {
    dataset::write_message(kInvalidIflag);
    args.izcode = dataset::kFailed;
    return;
  }
  if (!o.ok()) return fail_read(o, args.izcode);

  dataset::apply_reader_scale(f.scale, args.data, args.e, static_cast<int>(f.count));
}

// Records: the count (list-directed, one integer, the rest of its record
// ignored), then from the next record on that many coordinates, cut to the
// capacity; coordinates beyond the cut stay unread for the next statement.
void getaxis(int& count, const int& capacity, int& status, const int& unit, float* coordinates) {
  AxisFields& f = axis_fields;
  Outcome o = ListRead(unit).item(count).finish();
  if (!o.ok()) {
    dataset::write_message(kAxisError);
    status = dataset::kFailed;
    // A count taken before the statement failed is still cut to the
    // capacity: callers size their use of the coordinates by it.
    if (count > capacity) count = capacity;
    return;
  }
  if (count <= 0) return;
  if (count > capacity) {
    dataset::write_message(kTooManyCoords);
    count = capacity;
  }
  // A capacity of 0 or less still runs the statement, without items.
  f.n = dataset::run_length(count);
  o = ListRead(unit).items(std::span<float>(coordinates, f.n)).finish();
  if (!o.ok()) {
    dataset::write_message(kAxisError);
    status = dataset::kFailed;
  }
}

}  // namespace textfile
