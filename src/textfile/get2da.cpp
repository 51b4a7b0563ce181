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
  // Columns 1-83 of the flag record and the line feed after them; the
  // columns a record cut short by the end of the file did not reach stay
  // line feeds.
  std::array<char, kFlagRecordLen + 1> flag;
  std::array<char, kFormatLen> fmt;       // format text of the value records
};
thread_local constinit ReaderFields fields{};

// Working fields of GETAXIS.
struct AxisFields {
  std::size_t n;  // coordinates to read
};
thread_local constinit AxisFields axis_fields{};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The flag record as read: its columns up to and including the line feed
// after them, or, when the end of the file cut it short, the columns it
// reached, without a line feed. An A field never receives a line feed, so the
// first one left of those filled in before the read marks where it ended.
std::string_view flag_record_as_read(std::span<const char, kFlagRecordLen + 1> flag) {
  const auto end = std::find(flag.begin(), flag.end() - 1, '\n');
  const auto len =
      end == flag.end() - 1 ? flag.size() : static_cast<std::size_t>(end - flag.begin());
  return {flag.data(), len};
}

// The flag and the format text from the flag record as read. When columns 1
// and 2 are blank and column 3 holds a digit, the flag is that digit and the
// format text begins in column 4. Otherwise the record is read again under
// "(I2,A)", in the unit's blank mode, so the flag field keeps every rule of an
// integer field (a comma ending it, signs, a character that does not belong)
// and, on a record the end of the file cut short, ends where a read of the
// file would: the fields completed before it keep their values.
Outcome read_flag_record(std::string_view record, bool blank_zero, int& iflag,
                         std::span<char, kFormatLen> fmt) {
  constexpr auto flag_column = static_cast<std::size_t>(kShiftedFlagColumn - 1);
  if (record.size() > flag_column && record.find_first_not_of(kBlank) == flag_column &&
      is_digit(record[flag_column])) {
    iflag = record[flag_column] - '0';
    recio::assign(fmt, record.substr(kShiftedFormatColumn - 1, kFormatLen));
    return Outcome{};
  }
  return FormattedRead(record, kFlagLayout, blank_zero)
      .item(iflag)
      .item(fmt)
      .finish();
}

// Ends a call on the failed read statement o: its message line and 999.
void fail_read(Outcome o, int& izcode) {
  dataset::write_message(o.end_of_file() ? kEndOfFileInRead : kErrorInRead);
  izcode = dataset::kFailed;
  dataset::note_read_failure(o);
}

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

  // The flag record, taken as text first, then read for the flag and the
  // format text as far as it goes, also when the end of the file cut it
  // short: a flag read keeps its value. A field that fails comes before the
  // end of the file, as in a read of the file itself.
  f.flag.fill('\n');
  o = FormattedRead(args.ind, kFlagTextLayout)
          .item(std::span<char>(f.flag.data(), kFlagRecordLen))
          .finish();
  if (o.error()) return fail_read(o, args.izcode);  // nothing was read
  const Outcome columns = read_flag_record(flag_record_as_read(f.flag),
                                           recio::unit_blank_zero(args.ind), args.iflag, f.fmt);
  if (!columns.ok()) return fail_read(columns, args.izcode);
  if (!o.ok()) return fail_read(o, args.izcode);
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
    dataset::note_axis_failed(true);
    // A count taken before the statement failed is still cut to the
    // capacity: callers size their use of the coordinates by it.
    if (count > capacity) count = capacity;
    return;
  }
  dataset::note_axis_count(count, capacity);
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
    dataset::note_axis_failed(false);
  }
}

}  // namespace textfile
