// GET2DB, the binary data-set reader, and GETAXISB, its axis reader: one data
// set per call from a unit its caller has connected for unformatted reading.
#include <algorithm>
#include <array>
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
using recio::UnformattedRead;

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

}  // namespace

const dataset::ReaderMessages BinaryCodec::kReaderMessages{kNoMoreDataSets,
                                                           kEndOfFileInRead,
                                                           kErrorInRead,
                                                           {kXConflict, kYConflict, kDataTooSmall},
                                                           kInvalidIflag};

Outcome BinaryCodec::read_title(dataset::Title longtitle) {
  return UnformattedRead(ind_).item(longtitle).finish();
}

// The code at 0, the captions at 4 and 44.
Outcome BinaryCodec::read_code(int& code, dataset::Caption caption, dataset::Caption caption2) {
  return UnformattedRead(ind_).item(code).item(caption).item(caption2).finish();
}

Outcome BinaryCodec::read_count(int& nuserecs) {
  return UnformattedRead(ind_).item(nuserecs).finish();
}

// User records beyond the second are passed over whole, whatever their length.
Outcome BinaryCodec::pass_over_record() { return UnformattedRead(ind_).finish(); }

void BinaryCodec::read_axis(int& count, const int& capacity, int& status, float* coordinates) {
  getaxisb(count, capacity, status, ind_, coordinates);
}

// nx, ny and scale at 0, 4 and 8.
Outcome BinaryCodec::read_dimensions(int& nx, int& ny, float& scale) {
  return UnformattedRead(ind_).item(nx).item(ny).item(scale).finish();
}

// iflag at 0; the format text at 4 is taken and ignored: values are raw
// single-precision reals.
Outcome BinaryCodec::read_flag(int& iflag) {
  return UnformattedRead(ind_).item(iflag).item(fmt_).finish();
}

UnformattedRead BinaryCodec::value_read() { return UnformattedRead(ind_); }

// The layouts of read_by_layout, with the scale rule folded into the
// transfer where the unit can read the values again: they are then stored
// times scale as they are taken, and read again unscaled should a later step
// of the call fail (the end step, the error record), so that a failed call
// leaves them as they stand in the file. On a unit that cannot, the values
// are scaled in a pass of their own after the last step; values taken and
// dropped (null data) are not scaled.
bool BinaryCodec::read_values(int iflag, float* data, float* e, std::size_t n, float scale,
                              Outcome& o) {
  const bool scaled = data != nullptr && n > 0 && dataset::reader_scale_applies(scale);
  bool folded = false;
  // n reals of statement s into v, stored times scale as taken when folded.
  auto take = [&](UnformattedRead& s, float* v) {
    if (folded) {
      s.items(std::span<float>(v, n), scale);
    } else {
      dataset::take_reals(s, v, n);
    }
  };
  switch (iflag) {
    case dataset::kValuesOnly:
    case dataset::kValuesThenErrors: {
      dataset::note_values(false);
      UnformattedRead values(ind_);
      folded = scaled && values.rereadable();
      take(values, data);
      o = values.finish();
      if (!o.ok()) break;
      if (iflag == dataset::kValuesOnly) {
        // The zero errors, times scale as the scale pass would leave them.
        if (e) std::fill_n(e, n, folded ? 0.0f * scale : 0.0f);
        break;
      }
      dataset::note_values(true);
      UnformattedRead errors(ind_);
      take(errors, e);
      o = errors.finish();
      if (!o.ok()) values.unscale();
      break;
    }
    case dataset::kPairs: {
      dataset::note_values(false);
      const std::array<float*, 2> values_and_errors{data, e};  // outlives the statement
      UnformattedRead pairs(ind_);
      folded = scaled && pairs.rereadable();
      if (folded) {
        pairs.items_in_turn(values_and_errors, n, scale);
      } else {
        dataset::take_pairs(pairs, data, e, n);
      }
      o = pairs.finish();
      break;
    }
    default:
      dataset::note_invalid_iflag();
      return false;
  }
  if (o.ok() && scaled && !folded) dataset::apply_reader_scale(scale, data, e, static_cast<int>(n));
  return true;
}

// Records in order, each one unformatted record: title (80 characters); X, Y
// and Z code records (the code at 0, captions at 4 and 44); the user-record
// count; the user records; X count and coordinates, Y count and coordinates;
// dimensions (nx, ny, scale at 0, 4, 8); flag record (iflag at 0, the format
// text at 4); the value or pair record; for iflag 3 the error record. Longer
// payloads are accepted and their remainder passed over.
void get2db(dataset::ReaderArgs& args) {
  BinaryCodec in(args.ind);
  dataset::read_data_set(in, args);
}

// Records: the count (an integer at 0), then, for a count above 0, one record
// of coordinates of which the first, up to the capacity, are taken; the end
// of that statement passes over the rest, so the file stays aligned. A count
// of 0 or less has no coordinate record; an empty record right after it, as
// some writers leave there, is passed over.
void getaxisb(int& count, const int& capacity, int& status, const int& unit, float* coordinates) {
  // The empty record's outcome is not looked at: a unit that cannot be read
  // fails at the next statement, which reports it.
  dataset::read_axis<UnformattedRead>(count, capacity, status, unit, coordinates, kAxisError,
                                      kTooManyCoords,
                                      [unit] { (void)recio::pass_over_empty_record(unit); });
}

}  // namespace binaryfile
