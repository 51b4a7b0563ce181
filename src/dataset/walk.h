// The order of a data set's records, written once for reading and once for
// writing, over a codec that reads or writes one record in its file format.
// Every working field of a call is a local of one walk; nothing is kept from
// one call to the next.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dataset/dataset.h"
#include "recio/recio.h"

namespace dataset {

// The message lines of a reader (each names its routine).
struct ReaderMessages {
  std::string_view no_more_data_sets;  // the file ended at the title record: 998
  std::string_view end_of_file;        // the file ended at a later record: 999
  std::string_view read_error;         // a record could not be read: 999
  GridMessages grid;                   // the axis modes and the capacity of data
  std::string_view invalid_iflag;
};

// The message lines of a writer.
struct WriterMessages {
  std::string_view write_failed;  // a record could not be written, or the grid exceeds ndata
  std::string_view invalid_iflag;
};

// A read statement's outcome: true when it succeeded; otherwise the
// reader's message line for an end of file or an error, 999 in izcode, and
// the failure, at `record` (GET2DA_RECORD_...), in the report of the call.
class ReadStep {
 public:
  ReadStep(int& izcode, const ReaderMessages& messages) : izcode_(izcode), messages_(messages) {}
  bool operator()(recio::Outcome o, int record) const;

 private:
  int& izcode_;
  const ReaderMessages& messages_;
};

// A write statement's outcome: true when it succeeded; otherwise the
// writer's message line, 999 in izcode, and the failure, at `record`, in the report.
class WriteStep {
 public:
  WriteStep(WriterArgs& args, const WriterMessages& messages) : args_(args), messages_(messages) {}
  bool operator()(recio::Outcome o, int record) const;
  // Ends the call with `message` and 999 whatever the outcome.
  void fail(std::string_view message) const;

 private:
  WriterArgs& args_;
  const WriterMessages& messages_;
};

// User records: the first goes to longtitle2, the second to longtitle3; a
// reader passes over the others, a writer writes no more than these two.
inline constexpr int kLongtitle2Record = 1;
inline constexpr int kLongtitle3Record = 2;
inline constexpr int kMaxUserRecords = kLongtitle3Record;

// Reads the next data set: title; X, Y and Z code records; user-record
// count and user records; X axis, Y axis (each count and coordinates, by the
// codec's axis reader, whose failure the walk does not look at); dimensions
// nx, ny, scale; the axis modes and the grid cut to the capacity; the flag
// record; the values (and errors) as iflag lays them out; the scale rule.
//
// A Codec reads one record per call, returning the statement's outcome:
//   read_title(Title), read_code(int&, Caption, Caption), read_count(int&),
//   read_user_record(Title), pass_over_record(),
//   read_axis(int& count, const int& capacity, int& status, float* coordinates),
//   read_dimensions(int& nx, int& ny, float& scale), read_flag(int& iflag),
//   and value_read(), a new statement for the value records (or
//   read_values, read_by_layout with the scale rule applied);
// Codec::kReaderMessages holds its routine's message lines.
template <class Codec>
void read_data_set(Codec& in, ReaderArgs& a) {
  const ReaderMessages& m = Codec::kReaderMessages;
  const ReadStep step{a.izcode, m};

  // The end of the file at the title record: no data set is left.
  if (const recio::Outcome o = in.read_title(a.longtitle1); o.end_of_file()) {
    write_message(m.no_more_data_sets);
    a.izcode = kNoMoreDataSets;
    note_no_more_data_sets(o);
    return;
  } else if (!step(o, GET2DA_RECORD_TITLE)) {
    return;
  }
  // Each code goes to the report as read, before a status can replace it.
  if (!step(in.read_code(a.ixcode, a.xcaption, a.xcaption2), GET2DA_RECORD_X_CODE)) return;
  note_code(a.ixcode);
  if (!step(in.read_code(a.iycode, a.ycaption, a.ycaption2), GET2DA_RECORD_Y_CODE)) return;
  note_code(a.iycode);
  if (!step(in.read_code(a.izcode, a.zcaption, a.zcaption2), GET2DA_RECORD_Z_CODE)) return;
  note_code(a.izcode);
  if (!step(in.read_count(a.nuserecs), GET2DA_RECORD_USER_COUNT)) return;
  note_user_count(a.nuserecs);

  recio::assign(a.longtitle2, {});
  recio::assign(a.longtitle3, {});
  if (a.nuserecs >= kLongtitle2Record &&
      !step(in.read_user_record(a.longtitle2), GET2DA_RECORD_USER)) {
    return;
  }
  if (a.nuserecs >= kLongtitle3Record &&
      !step(in.read_user_record(a.longtitle3), GET2DA_RECORD_USER)) {
    return;
  }
  for (std::int64_t i = kLongtitle3Record + 1; i <= a.nuserecs; ++i) {
    if (!step(in.pass_over_record(), GET2DA_RECORD_USER)) return;
  }

  // The capacities as passed in; the axis reader replaces nxc and nyc by the
  // counts. An axis that fails reports in its own code; the read goes on.
  int nx = a.nxc, ny = a.nyc;
  in.read_axis(a.nxc, nx, a.ixcode, a.x);
  in.read_axis(a.nyc, ny, a.iycode, a.y);

  // A scale the dimensions record leaves unset (a null value, a slash) means
  // no scaling; nx and ny left unset keep the capacities.
  float scale = 1.0f;
  if (!step(in.read_dimensions(nx, ny, scale), GET2DA_RECORD_DIMENSIONS)) return;
  const std::size_t n = check_grid(a, nx, ny, m.grid);

  if (!step(in.read_flag(a.iflag), GET2DA_RECORD_FLAG)) return;
  // A statement without values still consumes its record; the errors of
  // layout 3 are a statement of their own. A codec with read_values applies
  // the scale rule itself, as part of the transfer; otherwise the rule
  // follows the last step.
  recio::Outcome o;
  bool valid = false;
  if constexpr (requires { in.read_values(a.iflag, a.data, a.e, n, scale, o); }) {
    valid = in.read_values(a.iflag, a.data, a.e, n, scale, o);
  } else {
    valid = read_by_layout(
        a.iflag, a.data, a.e, n, [&] { return in.value_read(); }, o);
  }
  if (!valid) {
    write_message(m.invalid_iflag);
    a.izcode = kFailed;
    return;
  }
  if (!step(o, GET2DA_RECORD_VALUES)) return;  // the report tells the errors of layout 3 apart
  if constexpr (!requires { in.read_values(a.iflag, a.data, a.e, n, scale, o); }) {
    apply_reader_scale(scale, a.data, a.e, static_cast<int>(n));
  }
}

// Writes one data set, in the order the readers take its records: title;
// X, Y and Z code records; the user-record count (at most 2) and that many
// user records; then, when the grid (nxc - ixmode) x (nyc - iymode) fits in
// ndata, the X count and coordinates, the Y count and coordinates, the
// dimensions with scale after the writers' scale floor, the flag record, and
// the values (and errors) as iflag lays them out.
//
// A Codec writes one record per call, returning the statement's outcome:
//   write_title(ConstTitle), write_code(int, ConstCaption, ConstCaption),
//   write_count(int), write_user_record(ConstTitle), write_axis_count(int),
//   write_coordinates(const float*, int count),
//   write_dimensions(std::int64_t columns, std::int64_t rows, float scale),
//   write_flag(int iflag), and value_write(), a new statement for the values;
// Codec::kWriterMessages holds its routine's message lines.
template <class Codec>
void write_data_set(Codec& out, WriterArgs& a) {
  const WriterMessages& m = Codec::kWriterMessages;
  const WriteStep step{a, m};

  // The Z code goes out as passed; only the caller's variable receives a status.
  // The report takes each code as written.
  if (!step(out.write_title(a.longtitle1), GET2DA_RECORD_TITLE) ||
      !step(out.write_code(a.ixcode, a.xcaption, a.xcaption2), GET2DA_RECORD_X_CODE)) {
    return;
  }
  note_code(a.ixcode);
  if (!step(out.write_code(a.iycode, a.ycaption, a.ycaption2), GET2DA_RECORD_Y_CODE)) return;
  note_code(a.iycode);
  if (!step(out.write_code(a.izcode, a.zcaption, a.zcaption2), GET2DA_RECORD_Z_CODE)) return;
  note_code(a.izcode);
  if (!step(out.write_count(std::min(a.nuserecs, kMaxUserRecords)), GET2DA_RECORD_USER_COUNT)) {
    return;
  }
  if (a.nuserecs >= kLongtitle2Record &&
      !step(out.write_user_record(a.longtitle2), GET2DA_RECORD_USER)) {
    return;
  }
  if (a.nuserecs >= kLongtitle3Record &&
      !step(out.write_user_record(a.longtitle3), GET2DA_RECORD_USER)) {
    return;
  }

  // A grid larger than ndata ends the call after the user records, scale untouched.
  const std::int64_t n = writer_grid_size(a.nxc, a.ixmode, a.nyc, a.iymode);
  if (n > a.ndata) return step.fail(m.write_failed);

  // All nxc coordinates, whatever ixmode says.
  if (!step(out.write_axis_count(a.nxc), GET2DA_RECORD_X_COUNT) ||
      !step(out.write_coordinates(a.x, a.nxc), GET2DA_RECORD_X_AXIS) ||
      !step(out.write_axis_count(a.nyc), GET2DA_RECORD_Y_COUNT) ||
      !step(out.write_coordinates(a.y, a.nyc), GET2DA_RECORD_Y_AXIS)) {
    return;
  }

  // A scale below 1e-30 in magnitude, zeros included, becomes 1.0 in the
  // caller's variable before the dimensions record carries it.
  apply_writer_scale_floor(a.scale);
  if (!step(out.write_dimensions(difference(a.nxc, a.ixmode), difference(a.nyc, a.iymode), a.scale),
            GET2DA_RECORD_DIMENSIONS) ||
      !step(out.write_flag(a.iflag), GET2DA_RECORD_FLAG)) {
    return;
  }

  // An invalid flag stands in the flag record and no value record follows it.
  recio::Outcome o;
  if (!write_by_layout(
          a.iflag, a.data, a.e, run_length(n), [&] { return out.value_write(); }, o)) {
    return step.fail(m.invalid_iflag);
  }
  (void)step(o, GET2DA_RECORD_VALUES);
}

}  // namespace dataset
