// GET2DA, the text data-set reader, and GETAXIS, its axis reader: one data set
// per call from a unit its caller has connected for formatted reading.
#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "dataset/dataset.h"
#include "recio/recio.h"
#include "textfile/codec.h"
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

}  // namespace

const dataset::ReaderMessages TextCodec::kReaderMessages{kNoMoreDataSets,
                                                         kEndOfFileInRead,
                                                         kErrorInRead,
                                                         {kXConflict, kYConflict, kDataTooSmall},
                                                         kInvalidIflag};

Outcome TextCodec::read_title(dataset::Title longtitle) {
  return FormattedRead(ind_, kTitleLayout).item(longtitle).finish();
}

Outcome TextCodec::read_code(int& code, dataset::Caption caption, dataset::Caption caption2) {
  return FormattedRead(ind_, kCodeLayout).item(code).item(caption).item(caption2).finish();
}

// The count stands in columns 1-3; the rest of its record is ignored.
Outcome TextCodec::read_count(int& nuserecs) {
  return FormattedRead(ind_, kCodeLayout).item(nuserecs).finish();
}

Outcome TextCodec::pass_over_record() { return FormattedRead(ind_, kTitleLayout).finish(); }

void TextCodec::read_axis(int& count, const int& capacity, int& status, float* coordinates) {
  getaxis(count, capacity, status, ind_, coordinates);
}

Outcome TextCodec::read_dimensions(int& nx, int& ny, float& scale) {
  return ListRead(ind_).item(nx).item(ny).item(scale).finish();
}

// The flag record, taken as text first, then read for the flag and the
// format text as far as it goes, also when the end of the file cut it short:
// a flag read keeps its value. A field that fails comes before the end of
// the file, as in a read of the file itself.
Outcome TextCodec::read_flag(int& iflag) {
  std::array<char, kFlagRecordLen + 1> flag;
  flag.fill('\n');
  const Outcome o = FormattedRead(ind_, kFlagTextLayout)
                        .item(std::span<char>(flag.data(), kFlagRecordLen))
                        .finish();
  if (o.error()) return o;  // nothing was read
  const Outcome columns =
      read_flag_record(flag_record_as_read(flag), recio::unit_blank_zero(ind_), iflag, fmt_);
  static_assert(kShiftedFormatColumn - 1 + kFormatLen == kFlagRecordLen);
  return columns.ok() ? o : columns;
}

// The values under the file's own format text.
FormattedRead TextCodec::value_read() {
  return FormattedRead(ind_, std::string_view(fmt_.data(), fmt_.size()));
}

// Records in order: title (A80); X, Y and Z code records (code in 1-3,
// captions in 4-43 and 44-83); user-record count (1-3); the user records;
// X count and coordinates, Y count and coordinates (list-directed); the
// dimensions nx, ny, scale (list-directed); the flag record; the values.
void get2da(dataset::ReaderArgs& args) {
  TextCodec in(args.ind);
  dataset::read_data_set(in, args);
}

// Records: the count (list-directed, one integer, the rest of its record
// ignored), then from the next record on that many coordinates, cut to the
// capacity; coordinates beyond the cut stay unread for the next statement.
void getaxis(int& count, const int& capacity, int& status, const int& unit, float* coordinates) {
  dataset::read_axis<ListRead>(count, capacity, status, unit, coordinates, kAxisError,
                               kTooManyCoords, [] {});
}

}  // namespace textfile
