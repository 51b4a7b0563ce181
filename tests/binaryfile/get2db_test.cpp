// The binary reader GET2DB and its axis reader GETAXISB on files built record
// by record: every failure row, the edge cases of the records, the message
// lines, and files cut at every offset.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "binary_records.h"
#include "support/captured_stdout.h"

namespace binary_test {
namespace {

// Builds binary data-set files in memory and checks what the reader makes of them: fields, codes,
// message lines and the position left in the unit. Most tests start from the records of sample(),
// change or cut some of them, let frames() add the length words and read the result through a
// Reader on a BinaryUnit. The Reader's nxc, nyc and ndata are capacities before a call and counts
// after it, so a test that wants a small capacity sets it before reading. Messages are compared as
// whole strings, so their order and number count too.
const std::string kNoMore = line("ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)");
const std::string kEof = line("ERROR - END OF FILE DURING READ IN GET2DB");
const std::string kError = line("ERROR - DURING READ IN GET2DB binary");
// The blank before the closing quote is part of the message. The tests compare exact text, so
// trimming it here or in the reader makes them fail.
const std::string kXConflict = line("WARNING: NO. OF X COORDS CONFLICT IN GET2DB ");
const std::string kYConflict = line("WARNING: NO. OF Y COORDS CONFLICT IN GET2DB ");
const std::string kTooSmall = line("ERROR: DATA ARRAY TOO SMALL IN GET2DB");
const std::string kBadFlag = line("ERROR: INVALID IFLAG VALUE IN GET2DB binary");
// GETAXISB writes this line once for each axis that fails, so a file that ends in the X axis gives
// it twice: the reader still tries the Y axis.
const std::string kAxis = line("ERROR IN GET2DB - GETAXISB binary");
const std::string kTooMany = line("WARNING: TOO MANY COORDS IN GET2DB - GETAXIS");

constexpr int kAny = std::numeric_limits<int>::min() + 1;  // a code a row does not check

// The records of the sample data set, in file order.
enum Record : std::size_t {
  // The enumerators index the vector from sample(), so their order must be the file order.
  // cut_in() keeps the records below an index, and the cut test compares indices to tell which
  // part of the data set failed. kRecords stays last so that it equals the number of records.
  kTitle,
  kXCode,
  kYCode,
  kZCode,
  kUserCount,
  kUser1,
  kUser2,
  kUser3,
  kXCount,
  kXCoords,
  kYCount,
  kYCoords,
  kDimensions,
  kFlag,
  kValues,
  kErrors,
  kRecords
};

// Title; codes 1, 2 and 30; three user records, the third passed over; an X
// axis of three bin boundaries (two columns), a Y axis of two points; a 2 x 2
// grid with scale 2; iflag 3: the values, then the errors.
std::vector<std::string> sample() {
  // Each entry is a bare payload. The length words come from frame(), so a changed payload still
  // makes a well-formed record, merely one of another size.
  std::vector<std::string> r(kRecords);
  r[kTitle] = padded("Sample title", kTitleLen);
  r[kXCode] = code_record(1, "Position", "mm");
  r[kYCode] = code_record(2, "Time", "s");
  r[kZCode] = code_record(30, "Counts", "per bin");
  r[kUserCount] = word(3);
  r[kUser1] = padded("User one", kTitleLen);
  r[kUser2] = padded("User two", kTitleLen);
  // Left at 18 bytes, not padded to 80: a user record after the second is skipped whatever its
  // length.
  r[kUser3] = "third, passed over";
  r[kXCount] = word(3);
  r[kXCoords] = reals({0.5f, 1.5f, 2.5f});
  r[kYCount] = word(2);
  r[kYCoords] = reals({10, 20});
  // Three words, 12 bytes: columns, rows and scale. The grid has 2 * 2 = 4 values, which is why
  // the value and error records below hold four reals each.
  r[kDimensions] = word(2) + word(2) + real(2.0f);
  r[kFlag] = word(dataset::kValuesThenErrors) + padded("(*)", dataset::kFormatLen);
  r[kValues] = reals({1, 2, 3, 4});
  // The negative error shows that errors are multiplied by the scale with their sign kept: with
  // scale 2, -1 comes back as -2.
  r[kErrors] = reals({0.5f, 0.25f, -1, 8});
  return r;
}

// The sample with one payload replaced. Its length words are computed from the new payload, so a
// short one tests a record with too few bytes, not a damaged frame.
std::vector<std::string> with(Record at, std::string payload) {
  std::vector<std::string> r = sample();
  r[at] = std::move(payload);
  return r;
}
// The sample's records before `at`, then the first `bytes` bytes of it in the file.
std::string cut_in(Record at, std::size_t bytes) {
  // The byte count includes the leading length word. Thus 40 bytes of the title are 4 of length
  // and 36 of text, and 0 ends the file exactly after the record before.
  std::vector<std::string> r = sample();
  r.resize(at);
  return frames(r) + frame(sample()[at]).substr(0, bytes);
}

// The plain case: a complete data set gives no message, and the codes, captions, counts and scaled
// numbers all arrive in their own fields.
TEST(Get2db, ReadsEveryField) {
  BinaryUnit unit(frames(sample()));
  Reader r;
  EXPECT_EQ(r.read(), "");
  EXPECT_EQ(text(r.longtitle1), padded("Sample title", kTitleLen));
  EXPECT_EQ(r.ixcode, 1);
  EXPECT_EQ(text(r.xcaption), padded("Position", kCaptionLen));
  EXPECT_EQ(text(r.xcaption2), padded("mm", kCaptionLen));
  EXPECT_EQ(r.iycode, 2);
  EXPECT_EQ(text(r.ycaption), padded("Time", kCaptionLen));
  EXPECT_EQ(text(r.ycaption2), padded("s", kCaptionLen));
  EXPECT_EQ(r.izcode, 30);
  EXPECT_EQ(text(r.zcaption), padded("Counts", kCaptionLen));
  EXPECT_EQ(text(r.zcaption2), padded("per bin", kCaptionLen));
  EXPECT_EQ(r.nuserecs, 3);
  EXPECT_EQ(text(r.longtitle2), padded("User one", kTitleLen));
  EXPECT_EQ(text(r.longtitle3), padded("User two", kTitleLen));
  EXPECT_EQ(r.nxc, 3);
  // The mode follows from the counts: three X coordinates for two columns are boundaries, mode 1,
  // while two Y coordinates for two rows are points, mode 0.
  EXPECT_EQ(r.ixmode, 1);
  EXPECT_EQ(r.nyc, 2);
  EXPECT_EQ(r.iymode, 0);
  EXPECT_EQ(r.ndata, 4);
  EXPECT_EQ(r.iflag, 3);
  // The last entry of each list lies one past the data and must keep its fill value, which catches
  // a reader that stores too much. The scale of 2 applies to values and errors, not to the axes.
  const float x[] = {0.5f, 1.5f, 2.5f, kUntouched}, y[] = {10, 20, kUntouched};
  const float data[] = {2, 4, 6, 8, kUntouched}, e[] = {1, 0.5f, -2, 16, kUntouched};
  for (std::size_t i = 0; i < std::size(x); ++i) EXPECT_EQ(r.x[i], x[i]) << i;
  for (std::size_t i = 0; i < std::size(y); ++i) EXPECT_EQ(r.y[i], y[i]) << i;
  for (std::size_t i = 0; i < std::size(data); ++i) EXPECT_EQ(r.data[i], data[i]) << i;
  for (std::size_t i = 0; i < std::size(e); ++i) EXPECT_EQ(r.e[i], e[i]) << i;
  // The next call finds no data set left.
  EXPECT_EQ(r.read(), kNoMore);
  // 998 is the normal way for a caller's loop to end. 999 is kept for failures inside a data set
  // or in reading its title record.
  EXPECT_EQ(r.izcode, dataset::kNoMoreDataSets);
}

// Runs the three data layouts with scales around the special cases. Results are compared as bit
// patterns, because == takes 0 and -0 as equal and finds a NaN unequal to itself.
TEST(Get2db, LayoutsAndScale) {
  // The smallest float above 1. Scaling must still happen here, so a reader that skips it for
  // scales merely close to 1 fails the case.
  const float kAboveOne = std::nextafter(1.0f, 2.0f);
  // A product with NaN is NaN, so finding the numbers as they were in the file proves that no
  // multiplication took place.
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    // The flag sets how many data records follow: 1 is one record of values, 2 is one record of
    // value and error pairs, 3 is a record of values and then one of errors.
    int iflag;
    float scale;
    std::vector<std::string> data_records;
    std::vector<float> data, e;  // after the call, bit for bit
  };
  // With flag 1 the errors are set to zero and then scaled like the rest, hence -0 for scale -1.
  // With flag 2 the eight reals alternate, so 1, 2, 3, 4 gives values 1 and 3 and errors 2 and 4
  // before scaling.
  const Case kCases[] = {
      {"values, scale 2", 1, 2.0f, {reals({1, -2, 3, 4})}, {2, -4, 6, 8}, {0, 0, 0, 0}},
      {"values, scale -1: the zero errors become -0",
       1,
       -1.0f,
       {reals({1, 2, 3, 4})},
       {-1, -2, -3, -4},
       {-0.0f, -0.0f, -0.0f, -0.0f}},
      {"pairs, scale 1 leaves them as read",
       2,
       1.0f,
       {reals({1.1f, 0.1f, 2.2f, 0.2f, 3.3f, 0.3f, 4.4f, 0.4f})},
       {1.1f, 2.2f, 3.3f, 4.4f},
       {0.1f, 0.2f, 0.3f, 0.4f}},
      {"pairs, a negative scale turns the errors' sign",
       2,
       -0.5f,
       {reals({1, 2, 3, 4, 5, 6, 7, 8})},
       {-0.5f, -1.5f, -2.5f, -3.5f},
       {-1, -2, -3, -4}},
      {"values then errors, the next number above 1",
       3,
       kAboveOne,
       {reals({1, 2, 3, 4}), reals({1, 1, 1, 1})},
       {kAboveOne, 2 * kAboveOne, 3 * kAboveOne, 4 * kAboveOne},
       {kAboveOne, kAboveOne, kAboveOne, kAboveOne}},
      {"values then errors, a NaN scale touches nothing",
       3,
       kNaN,
       {reals({1, 2, 3, 4}), reals({5, 6, 7, 8})},
       {1, 2, 3, 4},
       {5, 6, 7, 8}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> r = sample();
    // Drops both data records of the sample, since a case brings one or two of its own.
    r.resize(kValues);
    r[kDimensions] = word(2) + word(2) + real(c.scale);
    r[kFlag] = word(c.iflag) + padded("(*)", dataset::kFormatLen);
    r.insert(r.end(), c.data_records.begin(), c.data_records.end());
    BinaryUnit unit(frames(r));
    Reader reader;
    EXPECT_EQ(reader.read(), "");
    EXPECT_EQ(reader.iflag, c.iflag);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(reader.data[i]),
                std::bit_cast<std::uint32_t>(c.data[i]))
          << "value " << i;
      EXPECT_EQ(std::bit_cast<std::uint32_t>(reader.e[i]), std::bit_cast<std::uint32_t>(c.e[i]))
          << "error " << i;
    }
    // The Reader has room for 16 values but the grid has 4, so the fifth must stay as it was.
    EXPECT_EQ(reader.data[4], kUntouched);
  }
}

// One row of the failure table. setup changes the Reader before the call, usually a capacity;
// check looks at fields afterwards. izcode and the messages are compared for each row, the two
// axis codes only where a row gives them.
struct Row {
  const char* what;
  std::string file;
  std::string messages;
  int izcode, ixcode = kAny, iycode = kAny;
  std::function<void(Reader&)> setup = nullptr;
  std::function<void(const Reader&)> check = nullptr;
};

// Rows follow the file order of the record they disturb, with the capacity and conflict rows among
// them. A field that was filled before a failure keeps its value, and several checks rely on that.
std::vector<Row> failure_rows() {
  std::vector<Row> rows;
  auto add = [&](Row row) { rows.push_back(std::move(row)); };
  // A title record that is present but too short is an error, 999. A file that ends within the
  // title, as in the next two rows, counts as having no more data sets, 998.
  add({"title record of 60 bytes", frames(with(kTitle, padded("Short", 60))), kError, 999});
  add({"file ends inside the title record", cut_in(kTitle, 40), kNoMore, 998});
  add({"file ends inside the title's length word", cut_in(kTitle, 2), kNoMore, 998});
  // A record longer than its items is accepted: the first 80 bytes are taken, the other 20
  // skipped, and the data set reads normally.
  add({"title record of 100 bytes", frames(with(kTitle, padded("Long", 100))), "", 30, 1, 2,
       nullptr, [](const Reader& r) { EXPECT_EQ(text(r.longtitle1), padded("Long", kTitleLen)); }});
  add({"X code record of 50 bytes", frames(with(kXCode, word(1) + padded("x", 46))), kError, 999});
  add({"file ends after the title", cut_in(kXCode, 0), kEof, 999});
  // The 60 bytes are 4 of length, 4 of code, 40 of the first caption and 12 of the second, so the
  // cut falls inside the second caption.
  add({"file ends inside the Z captions", cut_in(kZCode, 60), kEof, 999});
  add({"user-record count of 1 byte", frames(with(kUserCount, "\x03")), kError, 999});
  add({"first user record of 79 bytes", frames(with(kUser1, padded("u", 79))), kError, 999});
  add({"file ends before the second user record", cut_in(kUser2, 0), kEof, 999});
  // The third user record is not stored, yet its length word is still checked: a negative length
  // stops the read with an error.
  add({"a passed-over user record with a negative length", cut_in(kUser3, 0) + word(-8) + word(-8),
       kError, 999});
  // A failed axis does not stop the reader at once. X fails, Y is tried at the same end of file
  // and fails, and the next record read gives the end-of-file line, so all three codes are 999.
  add({"file ends after a positive X count", cut_in(kXCoords, 0), kAxis + kAxis + kEof, 999, 999,
       999});
  // The failed coordinate left the position inside its record: the dimensions
  // read takes the trailing word for a length and fails too.
  add({"Y coordinate record of 4 bytes", frames(with(kYCoords, real(10))), kAxis + kError, 999, 1,
       999, nullptr, [](const Reader& r) {
         // The count was read from its own record before the coordinates failed, so it remains set
         // although the Y code is 999.
         EXPECT_EQ(r.nyc, 2);
         EXPECT_EQ(r.y[0], 10);  // taken before the second coordinate failed
       }});
  // The capacity of 2 cuts the count of 3 down to 2. This is just a warning: izcode stays 30, and
  // the mode is then judged by the reduced count.
  add({"X count above the capacity", frames(sample()), kTooMany, 30, 1, 2,
       [](Reader& r) { r.nxc = 2; },
       [](const Reader& r) {
         EXPECT_EQ(r.nxc, 2);
         EXPECT_EQ(r.x[1], 1.5f);
         EXPECT_EQ(r.x[2], kUntouched);
         EXPECT_EQ(r.ixmode, 0);  // two coordinates for two columns
         EXPECT_EQ(r.y[1], 20);   // the rest of the X record was passed over
       }});
  // The count is cut to 1, which is neither the 2 columns nor 2 + 1 boundaries. The conflict
  // leaves the mode as the caller passed it and turns izcode into 999, although its message says
  // warning.
  add({"X count above the capacity, then the X conflict", frames(sample()), kTooMany + kXConflict,
       999, 1, 2, [](Reader& r) { r.nxc = 1; },
       [](const Reader& r) { EXPECT_EQ(r.ixmode, kPassedMode); }});
  add({"a capacity of 0 still consumes the coordinate record", frames(sample()),
       kTooMany + kXConflict, 999, 1, 2, [](Reader& r) { r.nxc = 0; },
       [](const Reader& r) {
         EXPECT_EQ(r.x[0], kUntouched);
         EXPECT_EQ(r.y[0], 10);
       }});
  // Four columns need 4 or 5 coordinates and there are 3, so X conflicts. The grid of 4 * 2 = 8
  // also exceeds the capacity of 4. Neither stops the read: the four values that fit are taken and
  // doubled.
  add({"nx = nxc + 1: X conflict", frames(with(kDimensions, word(4) + word(2) + real(2))),
       kXConflict + kTooSmall, 999, 1, 2, [](Reader& r) { r.ndata = 4; },
       [](const Reader& r) {
         EXPECT_EQ(r.ixmode, kPassedMode);
         EXPECT_EQ(r.ndata, 4);
         EXPECT_EQ(r.data[3], 8);  // still read and scaled
       }});
  // The capacity is raised to 64 so that the grid of 5 * 5 = 25 fits and the too-small message
  // stays out. Both axes are checked even though the first already conflicts.
  add({"both conflicts", frames(with(kDimensions, word(5) + word(5) + real(2))),
       kXConflict + kYConflict, 999, 1, 2, [](Reader& r) { r.ndata = 64; },
       [](const Reader& r) {
         EXPECT_EQ(r.ndata, 25);
         EXPECT_EQ(r.data[4], kUntouched);  // the record holds only 4 of 25 values
       }});
  // With 25 values wanted from a record of 4 the value record fails.
  rows.back().messages += kError;
  // Three of the four values fit and are scaled: 3 * 2 = 6. The error at index 2 being -2 shows
  // that the fourth value was skipped and the error record read from its start.
  add({"grid above the capacity", frames(sample()), kTooSmall, 999, 1, 2,
       [](Reader& r) { r.ndata = 3; },
       [](const Reader& r) {
         EXPECT_EQ(r.ndata, 3);
         EXPECT_EQ(r.data[2], 6);
         EXPECT_EQ(r.data[3], kUntouched);
         EXPECT_EQ(r.e[2], -2);
       }});
  // The flag and the grid size are stored before the flag is judged, so both are visible after the
  // failure while the data arrays are untouched.
  add({"iflag 4", frames(with(kFlag, word(4) + padded("(*)", 80))), kBadFlag, 999, 1, 2, nullptr,
       [](const Reader& r) {
         EXPECT_EQ(r.iflag, 4);
         EXPECT_EQ(r.data[0], kUntouched);
         EXPECT_EQ(r.ndata, 4);
       }});
  add({"iflag 0", frames(with(kFlag, word(0) + padded("(*)", 80))), kBadFlag, 999});
  add({"flag record without its format text", frames(with(kFlag, word(3))), kError, 999});
  // The format text must be present, as the row above shows, but its content has no effect on a
  // binary read: 80 bytes of 0xff do as well as a real format.
  add({"any format text", frames(with(kFlag, word(3) + std::string(80, '\xff'))), "", 30});
  add({"dimensions record of 8 bytes", frames(with(kDimensions, word(2) + word(2))), kError, 999});
  // Scaling comes after the reading has succeeded. The third value is therefore still 3 and not 6,
  // and a caller must not use the arrays after 999 as if they were scaled.
  add({"value record of 3 values", frames(with(kValues, reals({1, 2, 3}))), kError, 999, 1, 2,
       nullptr, [](const Reader& r) {
         EXPECT_EQ(r.data[2], 3);  // taken, and not scaled
         EXPECT_EQ(r.data[3], kUntouched);
       }});
  add({"file ends before the error record", cut_in(kErrors, 0), kEof, 999});
  // Of the 10 bytes, 4 are the length word, so the file holds one whole error and half of the
  // second.
  add({"file ends inside the error record", cut_in(kErrors, 10), kEof, 999});
  // 4 + 16 + 2 bytes: all errors are there and half of the trailing length word. A cut in that
  // last word is not reported, as no item is lost.
  add({"file ends inside the last trailing word", cut_in(kErrors, 22), "", 30});
  return rows;
}

// Each row gets its own unit and Reader, so a failure cannot carry its position or its fields into
// the next row.
TEST(Get2db, FailuresAndEdgesOfTheRecords) {
  for (const Row& row : failure_rows()) {
    SCOPED_TRACE(row.what);
    BinaryUnit unit(row.file);
    Reader r;
    // Must come before read(), because the call takes its capacities from the fields that setup
    // changes.
    if (row.setup) row.setup(r);
    EXPECT_EQ(r.read(), row.messages);
    EXPECT_EQ(r.izcode, row.izcode);
    if (row.ixcode != kAny) {
      EXPECT_EQ(r.ixcode, row.ixcode);
    }
    if (row.iycode != kAny) {
      EXPECT_EQ(r.iycode, row.iycode);
    }
    if (row.check) row.check(r);
  }
}

// With no title to read, the reader must return before it writes to the caller's fields. A Reader
// that was never used serves as the reference.
TEST(Get2db, EmptyFileChangesNothingButIzcode) {
  BinaryUnit unit;
  Reader r;
  EXPECT_EQ(r.read(), kNoMore);
  EXPECT_EQ(r.izcode, 998);
  const Reader fresh;
  EXPECT_EQ(r.longtitle1, fresh.longtitle1);
  EXPECT_EQ(r.nuserecs, kUnset);
  EXPECT_EQ(r.nxc, fresh.nxc);
  EXPECT_EQ(r.ndata, fresh.ndata);
  EXPECT_EQ(r.x, fresh.x);
}

// The content is the valid sample, so the form of the connection alone causes the failure. It must
// give 999, since 998 would look like the normal end of a file.
TEST(Get2db, UnitConnectedFormattedIsAnErrorNotTheEnd) {
  BinaryUnit unit(frames(sample()), true, recio::Form::Formatted);
  Reader r;
  EXPECT_EQ(r.read(), kError);
  EXPECT_EQ(r.izcode, 999);
}

// At most two user records are stored, and a title without a record comes back blank. The rest are
// skipped at any length, here 0, 200 and 3 bytes. A negative count means no records but is
// returned unchanged.
TEST(Get2db, UserRecords) {
  struct Case {
    int nuserecs;
    std::vector<std::string> user_records;
    std::string longtitle2, longtitle3;
  };
  const Case kCases[] = {
      {0, {}, "", ""},
      {-4, {}, "", ""},
      {1, {padded("one", 80)}, "one", ""},
      {2, {padded("one", 80), padded("two", 90)}, "one", "two"},
      {5, {padded("one", 80), padded("two", 80), "", std::string(200, 'x'), "abc"}, "one", "two"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "nuserecs " << c.nuserecs);
    std::vector<std::string> r = sample();
    // Removes the three user records of the sample. The count record stands before them, so its
    // index is still valid, and kUser1 is now where the case's own records go.
    r.erase(r.begin() + kUser1, r.begin() + kXCount);
    r[kUserCount] = word(c.nuserecs);
    r.insert(r.begin() + kUser1, c.user_records.begin(), c.user_records.end());
    BinaryUnit unit(frames(r));
    Reader reader;
    EXPECT_EQ(reader.read(), "");
    EXPECT_EQ(reader.nuserecs, c.nuserecs);
    EXPECT_EQ(text(reader.longtitle2), padded(c.longtitle2, kTitleLen));
    EXPECT_EQ(text(reader.longtitle3), padded(c.longtitle3, kTitleLen));
    EXPECT_EQ(reader.nxc, 3);  // and the axes follow, aligned
  }
}

// After the two stored titles, the remaining records of the file, axes and data included, are
// skipped as user records. The loop must then stop at the end of the file and not go on to the
// full count; no axis message appears because the axes are not reached.
TEST(Get2db, AHugeUserRecordCountEndsAtTheEndOfTheFile) {
  BinaryUnit unit(frames(with(kUserCount, word(std::numeric_limits<int>::max()))));
  Reader r;
  EXPECT_EQ(r.read(), kEof);
  EXPECT_EQ(r.izcode, 999);
}

TEST(Get2db, EmptyAxes) {
  // A count of 0 or less has no coordinate record; an empty record right
  // after it is passed over, a record of the next count is not.
  struct Case {
    const char* what;
    std::vector<std::string> axes;  // X count to Y coordinates
    int nx, ny;                     // in the dimensions record
    int nxc, nyc, ixmode, iymode;
  };
  // A negative count is stored as it stands and still compared with the grid: -2 matches nx -2,
  // mode 0. For the Y count of 0 with ny -1, the count equals ny + 1, so the mode is 1.
  const Case kCases[] = {
      {"X count 0", {word(0), word(2), reals({10, 20})}, 0, 2, 0, 2, 0, 0},
      {"X count 0 and an empty record", {word(0), "", word(2), reals({10, 20})}, 0, 2, 0, 2, 0, 0},
      {"X count -2 and an empty record",
       {word(-2), "", word(2), reals({10, 20})},
       -2,
       2,
       -2,
       2,
       0,
       0},
      {"Y count 0 and an empty record",
       {word(3), reals({1, 2, 3}), word(0), ""},
       2,
       -1,
       3,
       0,
       1,
       1},
      {"both 0, each with an empty record", {word(0), "", word(0), ""}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> r = sample();
    r.resize(kXCount);
    r.insert(r.end(), c.axes.begin(), c.axes.end());
    r.push_back(word(c.nx) + word(c.ny) + real(2));
    r.push_back(word(dataset::kValuesOnly) + padded("(*)", 80));
    r.push_back("");  // no value
    // The sample follows as a second data set. It reads correctly only if the first one consumed
    // exactly its own records, optional empty ones included.
    BinaryUnit unit(frames(r) + frames(sample()));
    Reader reader;
    EXPECT_EQ(reader.read(), "");
    EXPECT_EQ(reader.nxc, c.nxc);
    EXPECT_EQ(reader.nyc, c.nyc);
    EXPECT_EQ(reader.ixmode, c.ixmode);
    EXPECT_EQ(reader.iymode, c.iymode);
    EXPECT_EQ(reader.ixcode, 1);
    EXPECT_EQ(reader.iycode, 2);
    // The size is the plain signed product, so nx -2 and ny 2 give -4. Such a size passes the
    // capacity check and stores no values.
    EXPECT_EQ(reader.ndata, c.nx * c.ny);
    EXPECT_EQ(reader.data[0], kUntouched);
    if (c.nxc <= 0) {
      EXPECT_EQ(reader.x[0], kUntouched);
    }
    // The empty value record was consumed: the next data set reads whole.
    Reader next;
    EXPECT_EQ(next.read(), "");
    EXPECT_EQ(next.data[3], 8);
  }
}

// The same Reader is used throughout, so the counts returned by the first call, 3, 2 and 4, are
// the capacities of the second. That works because both data sets have the same sizes.
TEST(Get2db, TwoDataSetsReadByThreeCalls) {
  std::vector<std::string> second = with(kTitle, padded("Second", 80));
  second[kZCode] = code_record(31, "", "");
  BinaryUnit unit(frames(sample()) + frames(second));
  Reader r;
  EXPECT_EQ(r.read(), "");
  EXPECT_EQ(r.izcode, 30);
  EXPECT_EQ(r.read(), "");
  EXPECT_EQ(r.izcode, 31);
  EXPECT_EQ(text(r.longtitle1), padded("Second", 80));
  EXPECT_EQ(r.read(), kNoMore);
  EXPECT_EQ(r.izcode, 998);
}

// The grid of 2 * 3 = 6 exceeds the capacity of 4. The two surplus numbers must be skipped in the
// value record and again in the error record, or the next title would be read from the wrong
// place.
TEST(Get2db, AGridAboveTheCapacityLeavesTheNextDataSetAligned) {
  std::vector<std::string> big = sample();
  big[kDimensions] = word(2) + word(3) + real(1);  // 6 values: ny 3 for 2 Y points conflicts
  big[kValues] = reals({1, 2, 3, 4, 5, 6});
  big[kErrors] = reals({7, 8, 9, 10, 11, 12});
  BinaryUnit unit(frames(big) + frames(sample()));
  Reader r;
  r.ndata = 4;
  EXPECT_EQ(r.read(), kYConflict + kTooSmall);
  EXPECT_EQ(r.ndata, 4);
  EXPECT_EQ(r.data[3], 4);
  EXPECT_EQ(r.e[3], 10);
  EXPECT_EQ(r.data[4], kUntouched);
  Reader next;
  EXPECT_EQ(next.read(), "");
  EXPECT_EQ(next.izcode, 30);
  EXPECT_EQ(next.data[3], 8);
  EXPECT_EQ(next.e[3], 16);
}

// Neither data record is consumed after a bad flag, so a caller that simply reads on is out of
// step with the file.
TEST(Get2db, AnInvalidFlagLeavesTheUnitAtTheFirstDataRecord) {
  BinaryUnit unit(frames(with(kFlag, word(4) + padded("(*)", 80))));
  Reader r;
  EXPECT_EQ(r.read(), kBadFlag);
  // The value record, 16 bytes, is then taken for a title record.
  EXPECT_EQ(r.read(), kError);
}

// Cuts the sample at each offset from 0 to its full 798 bytes and works out the expected result
// from the record in which the items run out.
TEST(Get2db, FileCutAtEveryOffset) {
  const std::vector<std::string> records = sample();
  // The bytes the reader must get from each record, without the length words. The third user
  // record has 0 since none of it is stored: a cut inside its text is first noticed at the X
  // count.
  const std::size_t taken[kRecords] = {80, 84, 84, 84, 4, 80, 80, 0, 4, 12, 4, 8, 12, 84, 16, 16};
  std::vector<std::size_t> items_end;  // file offset after the items of each record
  std::string file;
  for (std::size_t i = 0; i < kRecords; ++i) {
    // The 4 is the leading length word; the trailing one is left out because a cut there loses no
    // item. For the title this gives 0 + 4 + 80 = 84, and for the errors 794, so cuts from 794 to
    // 798 still read without a message.
    items_end.push_back(file.size() + 4 + taken[i]);
    file += frame(records[i]);
  }
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "file cut at " << cut << " of " << file.size());
    // The first record whose items the cut reaches fails with end of file,
    // and so does every record after it.
    std::size_t failing = 0;
    while (failing < kRecords && cut >= items_end[failing]) ++failing;
    std::string messages;
    int izcode = 30, ixcode = 1, iycode = 2;
    if (failing == kTitle) {
      messages = kNoMore;
      izcode = 998;
      ixcode = iycode = kUnset;
    } else if (failing < kRecords) {
      izcode = 999;
      // Covers both X records. The Y axis then fails at the same end of file, which doubles the
      // message and sets both codes.
      if (failing <= kXCoords && failing >= kXCount) {
        messages = kAxis + kAxis;
        ixcode = iycode = 999;
      } else if (failing <= kYCoords && failing >= kYCount) {
        messages = kAxis;
        iycode = 999;
      }
      // Before the axes, a code has its value from the file only if its record was read
      // completely; otherwise it is still unset.
      if (failing < kXCount) {
        ixcode = failing > kXCode ? 1 : kUnset;
        iycode = failing > kYCode ? 2 : kUnset;
      }
      messages += kEof;
    }
    BinaryUnit unit(file.substr(0, cut));
    Reader r;
    EXPECT_EQ(r.read(), messages);
    EXPECT_EQ(r.izcode, izcode);
    // If the cut lies inside one of these two records, the code may or may not have been stored
    // before the captions ran out, so the axis codes are not compared.
    if (failing != kXCode && failing != kYCode) {
      EXPECT_EQ(r.ixcode, ixcode);
      EXPECT_EQ(r.iycode, iycode);
    }
  }
}

// Two empty records follow the count of 0. One is skipped; reading an integer must then meet the
// second and run off its end, not find the 9 behind it.
TEST(Getaxisb, OnlyOneEmptyRecordIsPassedOver) {
  BinaryUnit unit(frames({word(0), "", "", word(9)}));
  int count = kUnset, status = kUnset;
  float coords[1] = {kUntouched};
  binaryfile::getaxisb(count, 4, status, kUnit, coords);
  int next = kUnset;
  EXPECT_EQ(recio::UnformattedRead(kUnit).item(next).finish(), recio::kOffEndOfRecord);
  EXPECT_EQ(next, kUnset);
}

// Calls the axis reader directly. status is written only on failure, so success and a reduced
// count both leave it unset, and a caller has to initialise it.
TEST(Getaxisb, CountsAndCapacities) {
  struct Case {
    const char* what;
    std::string file;
    int capacity;
    std::string messages;
    int count, status;
    std::vector<float> coordinates;  // the first entries afterwards
    int next;                        // the integer record that follows, or kAny for none
  };
  // The integer record 9 after an axis shows that exactly the axis was consumed. Rows that fail do
  // not check it, as their position may be inside a record. In the row that ends in the
  // coordinates, the length word announces 12 bytes but 4 follow, so one coordinate is stored.
  const Case kCases[] = {
      {"three coordinates",
       frames({word(3), reals({1, 2, 3}), word(9)}),
       4,
       "",
       3,
       kUnset,
       {1, 2, 3, kUntouched},
       9},
      {"count above the capacity",
       frames({word(3), reals({1, 2, 3}), word(9)}),
       2,
       kTooMany,
       2,
       kUnset,
       {1, 2, kUntouched},
       9},
      {"count 0: no coordinate record",
       frames({word(0), word(9)}),
       4,
       "",
       0,
       kUnset,
       {kUntouched},
       9},
      {"count 0 and an empty record",
       frames({word(0), "", word(9)}),
       4,
       "",
       0,
       kUnset,
       {kUntouched},
       9},
      {"negative count", frames({word(-5), word(9)}), 4, "", -5, kUnset, {kUntouched}, 9},
      {"count record of 3 bytes",
       frames({"abc", word(9)}),
       4,
       kAxis,
       kUnset,
       999,
       {kUntouched},
       kAny},
      {"end of file at the count", "", 4, kAxis, kUnset, 999, {kUntouched}, kAny},
      {"end of file in the coordinates",
       frames({word(3)}) + word(12) + real(1),
       4,
       kAxis,
       3,
       999,
       {1, kUntouched},
       kAny},
      {"coordinate record too short",
       frames({word(3), reals({1, 2}), word(9)}),
       4,
       kAxis,
       3,
       999,
       {1, 2, kUntouched},
       kAny},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    BinaryUnit unit(c.file);
    int count = kUnset, status = kUnset;
    // Eight entries are more than any capacity in the table, so a store past the capacity lands in
    // the vector and shows up as a changed fill value.
    std::vector<float> coords(8, kUntouched);
    const std::string messages = test_support::captured_stdout(
        [&] { binaryfile::getaxisb(count, c.capacity, status, kUnit, coords.data()); });
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(status, c.status);
    for (std::size_t i = 0; i < c.coordinates.size(); ++i) EXPECT_EQ(coords[i], c.coordinates[i]);
    if (c.next != kAny) {
      int next = 0;
      EXPECT_TRUE(recio::UnformattedRead(kUnit).item(next).finish().ok());
      EXPECT_EQ(next, c.next);
    }
  }
}

}  // namespace
}  // namespace binary_test
