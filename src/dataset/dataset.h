// The two-dimensional data set as the readers and writers exchange it: field
// widths, capacities, status codes, both argument orders and message lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "get2da.h"
#include "recio/recio.h"

namespace dataset {

inline constexpr int kTitleLen = 80;    // longtitle1..3, format texts, file names
inline constexpr int kCaptionLen = 40;  // the six captions
inline constexpr int kFormatLen = 80;   // fmt as carried in the file

// The unit the module entry reads its file on; get2da_open_unit never picks it.
inline constexpr int kEntryUnit = 52;

// Capacities the module entry passes (1001 x 1001 values).
inline constexpr int kEntryAxisCapacity = 1000;
inline constexpr int kEntryDataCapacity = 1002001;

// Status codes stored over the codes of the file.
inline constexpr int kNoMoreDataSets = GET2DA_NO_MORE_DATA_SETS;  // 998
inline constexpr int kFailed = GET2DA_FAILED;                     // 999

// Layout flags.
inline constexpr int kValuesOnly = GET2DA_VALUES_ONLY;               // 1
inline constexpr int kPairs = GET2DA_PAIRS;                          // 2
inline constexpr int kValuesThenErrors = GET2DA_VALUES_THEN_ERRORS;  // 3
constexpr bool valid_iflag(int iflag) { return iflag >= kValuesOnly && iflag <= kValuesThenErrors; }

using Title = std::span<char, kTitleLen>;
using Caption = std::span<char, kCaptionLen>;
using ConstTitle = std::span<const char, kTitleLen>;
using ConstCaption = std::span<const char, kCaptionLen>;

// The readers' argument order (GET2DA, GET2DB): 24 named references.
struct ReaderArgs {
  const int& ind;
  float* x;
  float* y;
  float* data;
  float* e;
  int& ndata;
  int& izcode;
  int& iflag;
  int& nxc;
  int& ixmode;
  int& ixcode;
  int& nyc;
  int& iymode;
  int& iycode;
  Title longtitle1;
  Caption xcaption;
  Caption xcaption2;
  Caption ycaption;
  Caption ycaption2;
  Caption zcaption;
  Caption zcaption2;
  int& nuserecs;
  Title longtitle2;
  Title longtitle3;
};

// The writers' argument order (PUT2DA, PUT2DB): 25 named references.
struct WriterArgs {
  const int& ind;
  const int& iflag;
  const float* x;
  const float* y;
  const float* data;
  const float* e;
  float& scale;
  const int& ndata;
  int& izcode;
  const int& nxc;
  const int& ixmode;
  const int& ixcode;
  const int& nyc;
  const int& iymode;
  const int& iycode;
  ConstTitle longtitle1;
  ConstCaption xcaption;
  ConstCaption xcaption2;
  ConstCaption ycaption;
  ConstCaption ycaption2;
  ConstCaption zcaption;
  ConstCaption zcaption2;
  const int& nuserecs;
  ConstTitle longtitle2;
  ConstTitle longtitle3;
};

// n = a * b without overflow, as a 64-bit product.
constexpr std::int64_t grid_product(int a, int b) {
  return static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b);
}
// a - b without overflow (the writers' nxc - ixmode).
constexpr std::int64_t difference(int a, int b) {
  return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
}

// Entries to transfer for a count; none for a count of 0 or less.
constexpr std::size_t run_length(std::int64_t count) {
  return count > 0 ? static_cast<std::size_t>(count) : std::size_t{0};
}

// A fixed-length character field as text.
inline std::string_view text(std::span<const char> field) { return {field.data(), field.size()}; }

// Writers' grid size (nxc - ixmode) x (nyc - iymode). Each factor can reach
// 2^32 - 1 in magnitude, so a product beyond the 64-bit range is held at the
// end of the range on its own side, which compares with ndata as the exact
// product does.
std::int64_t writer_grid_size(int nxc, int ixmode, int nyc, int iymode);

// The message lines of a reader's grid checks.
struct GridMessages {
  std::string_view x_conflict, y_conflict, data_too_small;
};
// Readers, after the dimensions record: each axis mode from the count and
// the grid dimension (0 one coordinate per cell, 1 one more: bin
// boundaries; any other relation writes the conflict line, stores 999 and
// leaves the mode as passed), then n = nx * ny cut to the capacity ndata
// (the line and 999), stored into ndata; a product below the smallest
// integer does not fit and becomes 0. Returns the values to transfer.
std::size_t check_grid(ReaderArgs& args, int nx, int ny, const GridMessages& messages);

// Values, or values and errors, as the layout flag lays them out: 1 the
// values alone (a reader then sets the errors to zero), 2 value and error
// alternating in one statement, 3 the values in one statement and the errors
// in a second. `open()` makes each statement afresh on the unit. Returns
// false for any other flag, transferring nothing; otherwise `o` is the
// outcome of the first statement that failed, or 0.
// n real items of the read statement s into v[0..n), or, for a null v
// (a data set passed over), taken into scratch room and dropped: the same
// steps, each item one, nothing stored.
inline constexpr std::size_t kDroppedRun = 512;
template <typename Statement>
Statement& take_reals(Statement& s, float* v, std::size_t n) {
  if (v) return s.items(std::span<float>(v, n));
  float scratch[kDroppedRun];
  for (std::size_t i = 0; i < n && s.outcome().ok(); i += kDroppedRun) {
    s.items(std::span<float>(scratch, std::min(kDroppedRun, n - i)));
  }
  return s;
}
// n pairs a[0], b[0], a[1], b[1], ... likewise: the values a and the
// errors b in turn.
template <typename Statement>
Statement& take_pairs(Statement& s, float* a, float* b, std::size_t n) {
  if (a) return s.items_in_turn(std::array<float*, 2>{a, b}, n);
  float scratch_a[kDroppedRun], scratch_b[kDroppedRun];
  const std::array<float*, 2> scratch{scratch_a, scratch_b};
  for (std::size_t i = 0; i < n && s.outcome().ok(); i += kDroppedRun) {
    s.items_in_turn(scratch, std::min(kDroppedRun, n - i));
  }
  return s;
}

void note_values(bool errors);  // the report's note: the value (errors: error) statement begins
void note_invalid_iflag();
// Null data and e: the values are taken and dropped.
template <typename Open>
bool read_by_layout(int iflag, float* data, float* e, std::size_t n, Open open, recio::Outcome& o) {
  switch (iflag) {
    case kValuesOnly: {
      note_values(false);
      auto values = open();
      o = take_reals(values, data, n).finish();
      if (o.ok() && e) std::fill_n(e, n, 0.0f);
      return true;
    }
    case kPairs: {
      note_values(false);
      auto pairs = open();
      o = take_pairs(pairs, data, e, n).finish();
      return true;
    }
    case kValuesThenErrors: {
      note_values(false);
      {
        auto values = open();
        o = take_reals(values, data, n).finish();
      }
      if (o.ok()) {
        note_values(true);
        auto errors = open();
        o = take_reals(errors, e, n).finish();
      }
      return true;
    }
    default:
      note_invalid_iflag();
      return false;
  }
}

template <typename Open>
bool write_by_layout(int iflag, const float* data, const float* e, std::size_t n, Open open,
                     recio::Outcome& o) {
  switch (iflag) {
    case kValuesOnly:
      note_values(false);
      o = open().items(std::span<const float>(data, n)).finish();
      return true;
    case kPairs:
      note_values(false);
      o = open().items_in_turn(std::array<const float*, 2>{data, e}, n).finish();
      return true;
    case kValuesThenErrors:
      note_values(false);
      o = open().items(std::span<const float>(data, n)).finish();
      if (o.ok()) {
        note_values(true);
        o = open().items(std::span<const float>(e, n)).finish();
      }
      return true;
    default:
      note_invalid_iflag();
      return false;
  }
}

// Readers' scale rule: applied when |scale - 1| exceeds the single-precision 1e-12.
inline constexpr float kReaderScaleTolerance = 1e-12f;
bool reader_scale_applies(float scale);
// Multiplies entries 0..n-1 of data, then of e, by scale when the rule applies.
void apply_reader_scale(float scale, float* data, float* e, int n);
// Writers' scale rule: |scale| strictly below the single-precision 1e-30 becomes 1.0.
inline constexpr float kWriterScaleFloor = 1e-30f;
void apply_writer_scale_floor(float& scale);

// One message line: to the calling thread's sink when it has one, else on
// standard output (a blank, the text, a line feed, a flush).
void write_message(std::string_view text);
void set_message_sink(get2da_message_sink sink, void* context);
struct MessageSink {
  get2da_message_sink sink = nullptr;
  void* context = nullptr;
};
MessageSink message_sink();

// The format of a file from its first n bytes: GET2DA_FORMAT_BINARY when they
// begin the framing of an unformatted record (a length word L >= 0 repeated
// after L payload bytes), else GET2DA_FORMAT_TEXT.
int detect_format(const char* bytes, long long n);

// ---------------------------------------------------------------------------
// The report of the last data-set call on the calling thread. A call opens
// a Call, which holds the unit for the whole call and begins a fresh
// report; the routines tell it what they meet through the notes below.
enum class Routine : std::uint8_t { Reader, Writer };
class Call {
 public:
  Call(int unit, Routine routine);
  ~Call();  // the end position; releases the unit
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // After a writer: what it wrote, as only its arguments show.
  void writer_done(const WriterArgs& args);

 private:
  recio::UnitHold hold_;
};
get2da_report last_report();

// Notes of the routines, each on its failure or checking path only.
// A reader's read statement at `record` (GET2DA_RECORD_...) failed with o,
// ending the call with 999.
void note_read_failure(recio::Outcome o, int record);
// A reader met the end of the file at the title record (998), with o.
void note_no_more_data_sets(recio::Outcome o);
// A reader took the next code record (X, then Y, then Z) whole, with its code.
void note_code(int code);
// A reader took the user-record count.
void note_user_count(int nuserecs);
// An axis reader took the count of its axis (before any cut to the capacity).
void note_axis_count(int count, int capacity);
// An axis could not be read: its count (at_count) or its coordinates.
void note_axis_failed(bool at_count);
// A writer ends the call with 999: its statement at `record` failed with o,
// or (o 0, record NONE) the grid exceeds ndata or iflag is invalid.
void note_write_failure(recio::Outcome o, int record);
// Inside check_grid, read_by_layout and write_by_layout:
void note_grid(int nx, int ny, bool cut, bool failed);
void note_values(bool errors);  // the value (or, errors, the error) statement begins
void note_invalid_iflag();

// The steps of an axis reader, each a read statement of type Statement on
// `unit`: the count, then, for a count above 0, that many coordinates, cut to
// the capacity with the `too_many` line; coordinates beyond the cut are left
// to the end of the statement. A failed statement gives status 999 and the
// `axis_error` line; a count taken before its statement failed is still cut
// to the capacity, since callers size their use of the coordinates by it.
// `no_coordinates` runs for a count of 0 or less.
template <typename Statement, typename NoCoordinates>
void read_axis(int& count, int capacity, int& status, int unit, float* coordinates,
               std::string_view axis_error, std::string_view too_many,
               NoCoordinates no_coordinates) {
  recio::Outcome o = Statement(unit).item(count).finish();
  if (!o.ok()) {
    write_message(axis_error);
    status = kFailed;
    note_axis_failed(true);
    if (count > capacity) count = capacity;
    return;
  }
  note_axis_count(count, capacity);
  if (count <= 0) {
    no_coordinates();
    return;
  }
  if (count > capacity) {
    write_message(too_many);
    count = capacity;
  }
  // A capacity of 0 or less still runs the statement, without items.
  Statement statement(unit);
  o = take_reals(statement, coordinates, run_length(count)).finish();
  if (!o.ok()) {
    write_message(axis_error);
    status = kFailed;
    note_axis_failed(false);
  }
}

}  // namespace dataset
