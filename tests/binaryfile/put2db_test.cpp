// The binary writer PUT2DB: its worked example byte for byte, the records each
// field decides, every failing statement, and round trips through GET2DB.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "binary_records.h"
#include "dataset/abi.h"
#include "get2da.h"
#include "support/captured_stdout.h"
#include "support/faulty_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace binary_test {
namespace {

// Checks the bytes put2db sends to a unit, the message it prints and the arguments it changes.
// Most tests start from worked_example(), alter a few fields, write through kUnit and compare the
// unit's contents with frames() over a list of expected records that begins as example_records()
// and gets matching edits. Other tests make a chosen record fail, or write many generated data
// sets and read them back in the same order. kUnit is shared, so a test has to release it before
// connecting it to something else.
const std::string kWriteFailed = line("ERROR - DURING WRITE IN PUT2DB binary");
const std::string kBadFlag = line("ERROR - INVALID IFLAG VALUE IN PUT2DB binary");

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// The records of the worked example, in file order.
enum Record : std::size_t {
  // These positions match the unedited example list. An insertion or erasure shifts the entries
  // behind it, which is why some cases below use kDimensions - 1 after dropping a coordinate
  // record.
  kTitle,
  kXCode,
  kYCode,
  kZCode,
  kUserCount,
  kUser1,
  kXCount,
  kXCoords,
  kYCount,
  kYCoords,
  kDimensions,
  kFlag,
  kValues
};
// The text that follows the flag word. With kFormatLen at 80 the flag record holds 4 + 80 = 84
// bytes.
const std::string kStoredFormat = padded("(*)", dataset::kFormatLen);

// Payloads only: the length markers around each record are added by frames(). The order has to
// match the Record enum, since the edits index this list by those names.
std::vector<std::string> example_records() {
  return {padded("Worked example: three columns, two rows", kTitleLen),
          code_record(5, "Position", "mm"),
          code_record(-12, "Time", "s"),
          code_record(100, "Counts", "per bin"),
          word(1),
          padded("First user record", kTitleLen),
          word(3),
          reals({0.5f, 1.5f, 2.5f}),
          word(2),
          reals({10, 20}),
          word(3) + word(2) + real(0.1f),
          word(1) + kStoredFormat,
          reals({1.0f, -2.5f, 123.456f, 0.001f, 3.0f, -0.0f})};
}

// Gives each test its own temporary directory and the means to connect kUnit to a real file in it.
// The tests that use BinaryUnit or a faulty backend leave the directory alone.
class Put2db : public testing::Test {
 protected:
  std::string path(const char* name) const { return (dir_ / name).string(); }
  // Connects kUnit to a file for unformatted access: the iostat.
  static int open(const std::string& path) {
    // The iostat starts at -1, so a routine that stored nothing could not pass for the 0 that
    // callers expect on success.
    int unit = kUnit, iostat = -1;
    // The status is passed as a null pointer with length 0, and the lengths follow the pointers in
    // the same order: path, status, form.
    const std::string form = "UNFORMATTED";
    uopen_(&unit, path.data(), nullptr, form.data(), &iostat, static_cast<CharLen>(path.size()), 0,
           static_cast<CharLen>(form.size()));
    return iostat;
  }
  static void close() {
    int unit = kUnit, iostat = 0;
    uclose_(&unit, &iostat);
  }
  test_support::TempDir dir_{"put2db"};
};

// The exported routine on a real file: every byte as the example gives it.
TEST_F(Put2db, WorkedExampleByteForByte) {
  DataSet d = worked_example();
  ASSERT_EQ(open(path("example.bin")), 0);
  const int unit = kUnit;
  const std::string messages = test_support::captured_stdout([&] {
    // The closing numbers 1 to 9 are the character lengths of the nine text arguments. They
    // disagree with the real 80 and 40 character fields, yet the expected records hold the full
    // fields, so the output must not depend on them.
    put2db_(&unit, &d.iflag, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &d.scale, &d.ndata,
            &d.izcode, &d.nxc, &d.ixmode, &d.ixcode, &d.nyc, &d.iymode, &d.iycode,
            d.longtitle1.data(), d.xcaption.data(), d.xcaption2.data(), d.ycaption.data(),
            d.ycaption2.data(), d.zcaption.data(), d.zcaption2.data(), &d.nuserecs,
            d.longtitle2.data(), d.longtitle3.data(), 1, 2, 3, 4, 5, 6, 7, 8, 9);
  });
  EXPECT_EQ(messages, "");
  // The unit is closed before the file is read, so that the comparison sees everything that was
  // written.
  close();
  const std::string file = test_support::read_file(path("example.bin"));
  EXPECT_EQ(file, frames(example_records()));
  // Each record costs its payload plus 8 marker bytes: 88 title, 3 x 92 codes, 12 + 88 user
  // records, 12 + 20 for X, 12 + 16 for Y, 20 dimensions, 92 flag and 32 values, together 668.
  EXPECT_EQ(file.size(), 668u);
  // The dimensions and flag records as the example spells them out.
  const std::string dimensions("\x0c\0\0\0\x03\0\0\0\x02\0\0\0\xcd\xcc\xcc\x3d\x0c\0\0\0", 20);
  // The marker 0x54 is 84, the payload length; the flag word 1 comes next, then the first four
  // characters of the format, "(*) ".
  const std::string flag_start("\x54\0\0\0\x01\0\0\0\x28\x2a\x29\x20", 12);
  // The dimensions record takes 4 + 12 + 4 = 20 bytes, so the flag record starts at at + 20. Its
  // first 12 bytes cover the marker, the flag and 4 format characters; the other 76 are blanks,
  // followed by the closing marker.
  const std::size_t at = file.find(dimensions);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(file.substr(at + 20, 12), flag_start);
  EXPECT_EQ(file.substr(at + 32, 80), std::string(76, ' ') + std::string("\x54\0\0\0", 4));
  EXPECT_EQ(d.izcode, 100);
  EXPECT_EQ(d.scale, 0.1f);
}

// The second write continues where the first stopped. Reusing the same DataSet also shows that a
// successful call leaves its inputs fit for another one.
TEST_F(Put2db, TwoCallsAppendTwoDataSets) {
  DataSet d = worked_example();
  BinaryUnit unit;
  EXPECT_EQ(d.write(), "");
  EXPECT_EQ(d.write(), "");
  EXPECT_EQ(unit.data(), frames(example_records()) + frames(example_records()));
}

// Each case changes the worked example and the records it is expected to give.
struct Variation {
  // Shown by SCOPED_TRACE, since all the cases run inside one test.
  const char* what;
  std::function<void(DataSet&)> change;
  // Edits the expected records in place; it runs on a fresh copy of example_records() for each
  // case.
  std::function<void(std::vector<std::string>&)> expect;
  std::string messages = {};
  // The caller's code after the call: 100 is the example's own value, left alone on success, and
  // failing cases set 999 here.
  int izcode = 100;
  float scale_after = 0.1f;  // the caller's scale after the call
};

// The new records go in front of the entry now at that position, so inserting at kXCount puts them
// straight after the first user record.
void insert_at(std::vector<std::string>& r, Record at, std::vector<std::string> records) {
  r.insert(r.begin() + static_cast<std::ptrdiff_t>(at), records.begin(), records.end());
}
// Removes n entries starting at the given one; later entries move down by n.
void erase_at(std::vector<std::string>& r, Record at, std::size_t n = 1) {
  r.erase(r.begin() + static_cast<std::ptrdiff_t>(at),
          r.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Builds the cases as change, expected edit, messages, final izcode and final scale. The last
// three fall back to the values of a successful call that leaves the scale at 0.1.
std::vector<Variation> variations() {
  // The low bits are not zero, so a NaN that was replaced by a default one on its way to the file
  // would show up in the bit comparison.
  const float kNaN = std::bit_cast<float>(0x7fc12345u);
  const float kFloor = 1e-30f;
  std::vector<Variation> v;
  v.push_back({"nuserecs 0: the X count follows the user-record count",
               [](DataSet& d) { d.nuserecs = 0; },
               [](auto& r) {
                 r[kUserCount] = word(0);
                 // The count record stays even when it is 0; only the user record itself
                 // disappears.
                 erase_at(r, kUser1);
               }});
  v.push_back({"nuserecs 2", [](DataSet& d) { d.nuserecs = 2; },
               [](auto& r) {
                 r[kUserCount] = word(2);
                 // This is the example's second user text, which appears in the file once the
                 // count reaches 2.
                 insert_at(r, kXCount, {padded("Not written: one user record only", 80)});
               }});
  v.push_back({"nuserecs 5: count 2 and both user records",
               [](DataSet& d) {
                 // The count has an upper limit of 2: 5 is stored as 2, with two user records
                 // behind it.
                 d.nuserecs = 5;
                 d.longtitle3 = field<kTitleLen>("Second");
               },
               [](auto& r) {
                 r[kUserCount] = std::string("\x02\0\0\0", 4);
                 insert_at(r, kXCount, {padded("Second", 80)});
               }});
  v.push_back({"negative nuserecs is written unchanged", [](DataSet& d) { d.nuserecs = -3; },
               [](auto& r) {
                 // There is no matching lower limit, so -3 reaches the file as it is and, like 0,
                 // brings no user records.
                 r[kUserCount] = word(-3);
                 erase_at(r, kUser1);
               }});
  v.push_back({"iflag 2: pairs", [](DataSet& d) { d.iflag = 2; },
               [](auto& r) {
                 r[kFlag] = word(2) + kStoredFormat;
                 // Value and error alternate inside one record, so six points give twelve reals.
                 r[kValues] = reals({1.0f, 9, -2.5f, 9, 123.456f, 9, 0.001f, 9, 3.0f, 9, -0.0f, 9});
               }});
  v.push_back({"iflag 3: values, then errors", [](DataSet& d) { d.iflag = 3; },
               [](auto& r) {
                 r[kFlag] = word(3) + kStoredFormat;
                 // The errors form a record of their own after the values, not a longer value
                 // record.
                 r.push_back(reals({9, 9, 9, 9, 9, 9}));
               }});
  // 0 and 4 lie just outside the accepted flags 1 to 3.
  for (int iflag : {0, 4}) {
    v.push_back({"an invalid iflag stands in the flag record",
                 [iflag](DataSet& d) {
                   d.iflag = iflag;
                   // The zero scale shows the order of steps: the floor and the dimensions record
                   // come before the flag is rejected, so 1.0 is in the file and in the caller's
                   // variable.
                   d.scale = 0;
                 },
                 [iflag](auto& r) {
                   r[kDimensions] = word(3) + word(2) + real(1);
                   r[kFlag] = word(iflag) + kStoredFormat;
                   // The flag record is still written, but no values follow it.
                   r.pop_back();
                 },
                 kBadFlag, 999, 1.0f});
  }
  v.push_back({"n = ndata + 1: nothing after the user records, scale untouched",
               [](DataSet& d) {
                 // The grid needs 3 x 2 = 6 points, one more than 5. The size check comes before
                 // the scale floor, so the zero scale survives, and the list is cut to its first
                 // six records.
                 d.ndata = 5;
                 d.scale = 0;
               },
               [](auto& r) { r.resize(kXCount); }, kWriteFailed, 999, 0.0f});
  v.push_back({"scale 0 becomes 1.0", [](DataSet& d) { d.scale = 0; },
               [](auto& r) { r[kDimensions] = word(3) + word(2) + std::string("\0\0\x80\x3f", 4); },
               "", 100, 1.0f});
  // The size of the scale counts, not its sign, so tiny negative values and negative zero are
  // raised too.
  for (float tiny : {1e-31f, -1e-31f, -0.0f}) {
    v.push_back({"a scale below the floor becomes 1.0", [tiny](DataSet& d) { d.scale = tiny; },
                 [](auto& r) { r[kDimensions] = word(3) + word(2) + real(1); }, "", 100, 1.0f});
  }
  // The comparison is strict: exactly 1e-30 is kept.
  v.push_back(
      {"the floor itself is written unchanged", [kFloor](DataSet& d) { d.scale = kFloor; },
       [](auto& r) { r[kDimensions] = word(3) + word(2) + std::string("\x60\x42\xa2\x0d", 4); }, "",
       100, kFloor});
  // A NaN does not compare as below the floor, so it passes through to the file and stays in the
  // caller's variable.
  v.push_back({"a NaN scale is written bit for bit", [kNaN](DataSet& d) { d.scale = kNaN; },
               [kNaN](auto& r) { r[kDimensions] = word(3) + word(2) + real(kNaN); }, "", 100,
               kNaN});
  v.push_back({"nxc 0: no X coordinate record",
               [](DataSet& d) {
                 d.nxc = 0;
                 // With no columns the grid holds 0 points, which fits a capacity of 0.
                 d.ndata = 0;
               },
               [](auto& r) {
                 r[kXCount] = word(0);
                 erase_at(r, kXCoords);
                 // Erasing the X coordinates has moved the dimensions record up one place.
                 r[kDimensions - 1] = word(0) + word(2) + real(0.1f);
                 // An empty payload is still a record: its two length markers are expected in the
                 // file.
                 r.back() = "";
               }});
  v.push_back({"nyc -1: no Y coordinate record", [](DataSet& d) { d.nyc = -1; },
               [](auto& r) {
                 // The negative count is stored unclamped and also serves as the row dimension.
                 // The product 3 x -1 is below zero, which writes an empty value record instead of
                 // failing.
                 r[kYCount] = word(-1);
                 erase_at(r, kYCoords);
                 r[kDimensions - 1] = word(3) + word(-1) + real(0.1f);
                 r.back() = "";
               }});
  v.push_back({"n = 0 with a single boundary: empty value and error records",
               [](DataSet& d) {
                 // One boundary encloses no bin: 1 - 1 gives 0 columns, though the single
                 // coordinate is still written.
                 d.nxc = 1;
                 d.ixmode = 1;
                 d.iflag = 3;
               },
               [](auto& r) {
                 r[kXCount] = word(1);
                 r[kXCoords] = real(0.5f);
                 r[kDimensions] = word(0) + word(2) + real(0.1f);
                 r[kFlag] = word(3) + kStoredFormat;
                 r.back() = "";
                 // Flag 3 adds its error record even when there are no errors to put in it.
                 r.push_back("");
               }});
  v.push_back({"bins on both axes: all coordinates, dimensions one less",
               [](DataSet& d) {
                 // Three and two boundaries make 2 x 1 bins, so just the first two values are
                 // written while every coordinate stays.
                 d.ixmode = 1;
                 d.iymode = 1;
               },
               [](auto& r) {
                 r[kDimensions] = word(2) + word(1) + real(0.1f);
                 r.back() = reals({1.0f, -2.5f});
               }});
  v.push_back({"ixmode 2 is taken as passed", [](DataSet& d) { d.ixmode = 2; },
               [](auto& r) {
                 // The mode is simply subtracted, 3 - 2 = 1 column, and not limited to 0 or 1.
                 r[kDimensions] = word(1) + word(2) + real(0.1f);
                 r.back() = reals({1.0f, -2.5f});
               }});
  v.push_back({"an ixmode far out of range wraps in the 32-bit field",
               [](DataSet& d) {
                 // 3 minus the smallest int is 2147483651, which does not fit 32 bits and is
                 // stored as -2147483645. The row count of 0 keeps the grid at 0 points, so the
                 // size check against ndata passes.
                 d.ixmode = std::numeric_limits<int>::min();
                 d.nyc = 0;
                 d.ndata = 0;
               },
               [](auto& r) {
                 r[kYCount] = word(0);
                 erase_at(r, kYCoords);
                 r[kDimensions - 1] =
                     word(std::numeric_limits<int>::min() + 3) + word(0) + real(0.1f);
                 r.back() = "";
               }});
  return v;
}

TEST_F(Put2db, RecordsByField) {
  for (const Variation& c : variations()) {
    SCOPED_TRACE(c.what);
    DataSet d = worked_example();
    c.change(d);
    std::vector<std::string> expected = example_records();
    c.expect(expected);
    // A new unit per case keeps the output of earlier cases out of the comparison.
    BinaryUnit unit;
    EXPECT_EQ(d.write(), c.messages);
    EXPECT_EQ(unit.data(), frames(expected));
    EXPECT_EQ(d.izcode, c.izcode);
    // Comparing bits lets the NaN case match, since a NaN is unequal to itself.
    EXPECT_EQ(bits(d.scale), bits(c.scale_after));
  }
}

TEST_F(Put2db, AFailingStatementEndsTheCallAfterTheRecordsBeforeIt) {
  // A scale of 0, which the floor turns into 1.0 before the dimensions record.
  std::vector<std::string> records = example_records();
  records[kDimensions] = word(3) + word(2) + real(1);
  for (std::size_t failing = 0; failing < records.size(); ++failing) {
    SCOPED_TRACE(testing::Message() << "record " << failing << " fails");
    std::string file;
    auto backend = std::make_unique<test_support::FaultyFile>(file);
    backend->error = ENOSPC;
    backend->fail_flushes_from = static_cast<int>(failing) + 1;
    ASSERT_TRUE(recio::connect_backend(kUnit, std::move(backend), recio::Form::Unformatted).ok());
    DataSet d = worked_example();
    d.scale = 0;
    EXPECT_EQ(d.write(), kWriteFailed);
    EXPECT_TRUE(recio::disconnect(kUnit).ok());
    EXPECT_EQ(file, frames(std::vector<std::string>(
                        records.begin(), records.begin() + static_cast<std::ptrdiff_t>(failing))));
    EXPECT_EQ(d.izcode, 999);
    // The scale floor comes just before the dimensions record.
    EXPECT_EQ(d.scale, failing >= kDimensions ? 1.0f : 0.0f);
  }
}

TEST_F(Put2db, AUnitThatCannotTakeUnformattedRecordsFailsAtTheTitle) {
  for (bool formatted : {true, false}) {
    SCOPED_TRACE(formatted ? "connected formatted" : "a stream that cannot seek");
    // The second argument says whether the stream can seek. One pass has a seekable stream with
    // the wrong form, the other the right form without seeking; both must fail before a byte is
    // stored.
    BinaryUnit unit("", formatted, formatted ? recio::Form::Formatted : recio::Form::Unformatted);
    DataSet d = worked_example();
    EXPECT_EQ(d.write(), kWriteFailed);
    EXPECT_EQ(unit.data(), "");
    EXPECT_EQ(d.izcode, 999);
  }
}

// ---------------------------------------------------------------------------
// Round trips: data sets written by PUT2DB come back whole through GET2DB.

struct Shape {
  // The values that decide which records a data set has; make() derives everything else from them
  // and a serial number.
  int nxc, ixmode, nyc, iymode, iflag, nuserecs;
  float scale;
};

// The serial goes into the codes, texts and numbers, so a data set read back out of turn would not
// match. Codes start at 1000 and so cannot be mistaken for the 999 that marks a failure.
DataSet make(const Shape& s, int serial) {
  DataSet d;
  d.longtitle1 = field<kTitleLen>("Data set " + std::to_string(serial));
  d.ixcode = serial;
  d.iycode = -serial;
  d.izcode = 1000 + serial;
  d.xcaption = field<kCaptionLen>("x " + std::to_string(serial));
  d.xcaption2 = field<kCaptionLen>("X unit");
  d.ycaption = field<kCaptionLen>("y");
  // A caption that fills all 40 characters, next to a blank one for the Z unit, covers both ends
  // of the field length.
  d.ycaption2 = field<kCaptionLen>(std::string(40, 'Y'));
  d.zcaption = field<kCaptionLen>("z");
  d.zcaption2 = field<kCaptionLen>("");
  d.nuserecs = s.nuserecs;
  d.longtitle2 = field<kTitleLen>("user 1 of " + std::to_string(serial));
  d.longtitle3 = field<kTitleLen>("user 2 of " + std::to_string(serial));
  d.nxc = s.nxc;
  d.ixmode = s.ixmode;
  d.nyc = s.nyc;
  d.iymode = s.iymode;
  d.iflag = s.iflag;
  d.scale = s.scale;
  const std::int64_t n = dataset::grid_product(s.nxc - s.ixmode, s.nyc - s.iymode);
  // The capacity is the exact grid size or one or two more, and never below zero for a negative
  // grid.
  d.ndata = static_cast<int>(std::max<std::int64_t>(n, 0)) + serial % 3;
  // Values of every kind: fractions, negative zero, subnormals, infinities.
  const float specials[] = {-0.0f, 1e-40f, std::numeric_limits<float>::infinity(), 3.25f};
  // One coordinate per count, whatever the mode: bins reduce the grid but not the boundaries.
  for (int i = 0; i < std::max(s.nxc, 0); ++i) d.x.push_back(0.5f * static_cast<float>(i + serial));
  for (int i = 0; i < std::max(s.nyc, 0); ++i) d.y.push_back(-1.0f / static_cast<float>(i + 3));
  for (std::int64_t i = 0; i < std::max<std::int64_t>(n, 0); ++i) {
    // Every fifth value is a special one: i = 4 takes -0.0 and i = 9 takes 1e-40. The others are
    // multiples of 0.1 that a text conversion could disturb.
    d.data.push_back(i % 5 == 4 ? specials[(i / 5) % 4] : 0.1f * static_cast<float>(i + serial));
    d.e.push_back(std::sqrt(static_cast<float>(i + 1)));
  }
  if (d.data.empty()) {  // the arrays are passed even when nothing of them is written
    d.data.push_back(0);
    d.e.push_back(0);
  }
  return d;
}

// Takes w after it was written, so its scale already includes the floor. The modes are not in the
// file; the reader has to recover them from the coordinate counts and the dimensions.
void expect_read_back(const DataSet& w, const Reader& r) {
  const float scale = w.scale;  // as the writer left it
  // The reader leaves values alone for a scale of exactly 1 or NaN, and the expected values follow
  // the same rule.
  const bool scaled = !(scale == 1.0f) && !std::isnan(scale);
  EXPECT_EQ(r.longtitle1, w.longtitle1);
  EXPECT_EQ(r.ixcode, w.ixcode);
  EXPECT_EQ(r.iycode, w.iycode);
  EXPECT_EQ(r.izcode, w.izcode);
  EXPECT_EQ(r.xcaption, w.xcaption);
  EXPECT_EQ(r.xcaption2, w.xcaption2);
  EXPECT_EQ(r.ycaption, w.ycaption);
  EXPECT_EQ(r.ycaption2, w.ycaption2);
  EXPECT_EQ(r.zcaption, w.zcaption);
  EXPECT_EQ(r.zcaption2, w.zcaption2);
  // The writer stores at most 2, so a data set written with 5 comes back with 2.
  EXPECT_EQ(r.nuserecs, std::min(w.nuserecs, 2));
  // User texts beyond the stored count come back blank, not as whatever the writer held.
  EXPECT_EQ(r.longtitle2, w.nuserecs >= 1 ? w.longtitle2 : field<kTitleLen>(""));
  EXPECT_EQ(r.longtitle3, w.nuserecs >= 2 ? w.longtitle3 : field<kTitleLen>(""));
  EXPECT_EQ(r.nxc, w.nxc);
  EXPECT_EQ(r.nyc, w.nyc);
  EXPECT_EQ(r.ixmode, w.ixmode);
  EXPECT_EQ(r.iymode, w.iymode);
  EXPECT_EQ(r.iflag, w.iflag);
  const std::int64_t n = dataset::grid_product(w.nxc - w.ixmode, w.nyc - w.iymode);
  EXPECT_EQ(r.ndata, n);
  for (int i = 0; i < w.nxc; ++i) EXPECT_EQ(bits(r.x[i]), bits(w.x[i])) << "x " << i;
  for (int i = 0; i < w.nyc; ++i) EXPECT_EQ(bits(r.y[i]), bits(w.y[i])) << "y " << i;
  for (std::int64_t i = 0; i < n; ++i) {
    // Flag 1 stores no errors, and the reader supplies zeros. These are scaled as well, so a scale
    // of -0.5 turns them into -0.0, which the bit comparison sees.
    const float v = w.data[i], e = w.iflag == 1 ? 0.0f : w.e[i];
    EXPECT_EQ(bits(r.data[i]), bits(scaled ? v * scale : v)) << "value " << i;
    EXPECT_EQ(bits(r.e[i]), bits(scaled ? e * scale : e)) << "error " << i;
  }
  // The entry just past the grid must keep its preset, which catches a read that stores one point
  // too many.
  EXPECT_EQ(r.data[std::max<std::int64_t>(n, 0)], kUntouched);
}

TEST_F(Put2db, RoundTripsBitForBit) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float scales[] = {1.0f, 2.5f, -0.5f, 0.0f, 1e-31f, kNaN, std::nextafter(1.0f, 0.0f)};
  std::vector<DataSet> written;
  {
    BinaryUnit unit;
    int serial = 0;
    for (int nxc : {0, 1, 3})
      for (int nyc : {0, 1, 4})
        for (int ixmode : {0, 1})
          for (int iymode : {0, 1})
            for (int iflag : {1, 2, 3}) {
              ++serial;
              const Shape s{nxc,
                            ixmode,
                            nyc,
                            iymode,
                            iflag,
                            serial % 4 == 3 ? 5 : serial % 3,
                            scales[serial % std::size(scales)]};
              DataSet d = make(s, serial);
              ASSERT_EQ(d.write(), "") << serial;
              ASSERT_EQ(d.izcode, 1000 + serial);
              written.push_back(std::move(d));
            }
    const std::string file = unit.data();
    EXPECT_TRUE(recio::disconnect(kUnit).ok());
    BinaryUnit in(file);
    for (const DataSet& w : written) {
      SCOPED_TRACE(testing::Message() << "data set " << w.ixcode << ": nxc " << w.nxc << " ixmode "
                                      << w.ixmode << ", nyc " << w.nyc << " iymode " << w.iymode
                                      << ", iflag " << w.iflag << ", scale " << w.scale);
      Reader r;
      ASSERT_EQ(r.read(), "");
      expect_read_back(w, r);
    }
    Reader last;
    EXPECT_NE(last.read(), "");
    EXPECT_EQ(last.izcode, dataset::kNoMoreDataSets);
  }
}

// Through the exported routines and a real file, several data sets in turn.
TEST_F(Put2db, RoundTripThroughTheExportedRoutines) {
  // The three sets give 2 x 2 pairs with one user record, 2 x 2 values with separate errors and
  // two user records, and an empty grid.
  std::vector<DataSet> written = {make({3, 1, 2, 0, 2, 1, 0.25f}, 1),
                                  make({2, 0, 2, 0, 3, 2, 1}, 2), make({0, 0, 0, 0, 1, 0, 4}, 3)};
  ASSERT_EQ(open(path("sets.bin")), 0);
  for (DataSet& d : written) {
    const int unit = kUnit;
    put2db_(&unit, &d.iflag, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &d.scale, &d.ndata,
            &d.izcode, &d.nxc, &d.ixmode, &d.ixcode, &d.nyc, &d.iymode, &d.iycode,
            d.longtitle1.data(), d.xcaption.data(), d.xcaption2.data(), d.ycaption.data(),
            d.ycaption2.data(), d.zcaption.data(), d.zcaption2.data(), &d.nuserecs,
            d.longtitle2.data(), d.longtitle3.data(), 80, 40, 40, 40, 40, 40, 40, 80, 80);
  }
  close();
  // Connecting the file again puts the unit back at its start, ready for the first data set.
  ASSERT_EQ(open(path("sets.bin")), 0);
  for (const DataSet& w : written) {
    Reader r;
    get2db_(&r.ind, r.x.data(), r.y.data(), r.data.data(), r.e.data(), &r.ndata, &r.izcode,
            &r.iflag, &r.nxc, &r.ixmode, &r.ixcode, &r.nyc, &r.iymode, &r.iycode,
            r.longtitle1.data(), r.xcaption.data(), r.xcaption2.data(), r.ycaption.data(),
            r.ycaption2.data(), r.zcaption.data(), r.zcaption2.data(), &r.nuserecs,
            r.longtitle2.data(), r.longtitle3.data(), 80, 40, 40, 40, 40, 40, 40, 80, 80);
    expect_read_back(w, r);
  }
  Reader last;
  EXPECT_EQ(last.read(), line("ERROR - NO MORE DATA SETS IN FILE (IN GET2DB)"));
  close();
}

}  // namespace
}  // namespace binary_test
