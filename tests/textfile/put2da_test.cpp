// Tests of the text writer: its records byte for byte, what each failure
// leaves in the file, and data sets written and then read by the text reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"
#include "support/captured_stdout.h"
#include "support/connect.h"
#include "support/data_sets.h"
#include "support/draws.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "textfile/textfile.h"

namespace {

using dataset::kCaptionLen;
using dataset::kTitleLen;
using test_support::CaptionField;
using test_support::captured_stdout;
using test_support::DataSet;
using test_support::field;
using test_support::grid;
using test_support::read_file;
using test_support::text;
using test_support::TitleField;
using test_support::worked_example;

constexpr int kUnit = 20;      // the unit a test writes on
constexpr int kReadUnit = 21;  // the unit it reads back on
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// Message lines as they reach standard output.
const std::string kWriteFailed = " ERROR - DURING WRITE IN PUT2DA\n";
const std::string kInvalidIflag = " ERROR - INVALID IFLAG VALUE IN PUT2DA\n";
const std::string kNoMoreDataSets = " ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)\n";
const std::string kReadFailed = " ERROR - DURING READ IN GET2DA\n";
const std::string kAxisFailed = " ERROR IN GET2DA - GETAXIS\n";

// What the second and third titles are expected to read back as when the data set has too few user
// records to carry them.
const TitleField kBlankTitle = field<kTitleLen>("");

// Passes d's own fields as the arguments, so what the writer changes, izcode and scale, is seen in
// d after the call. A test that needs the input again has to work on a copy.
void put(DataSet& d) {
  const int unit = kUnit;
  dataset::WriterArgs args = d.args(unit);
  textfile::put2da(args);
}

// Calls the writer and returns what it wrote to standard output.
std::string put_capturing(DataSet& d) {
  return captured_stdout([&] { put(d); });
}

// Splits at line feeds and drops them. A rest without a line feed is kept with a marker, so a
// record cut short cannot compare equal to a whole one: "a\nb" gives "a" and "b<no line feed>",
// "\n" gives one empty line and "" gives no line.
std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = s.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(s.substr(start, lf - start));
  // After the loop start is just past the last line feed, so this holds only when bytes follow it.
  if (start < s.size()) lines.push_back(s.substr(start) + "<no line feed>");
  return lines;
}

// Puts back the line feeds that split_lines drops. The two undo each other for text that ends in a
// line feed; the marker of an unfinished line is not taken out.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + '\n';
  return s;
}

const std::vector<std::string>& example_lines() {
  static const std::vector<std::string> lines =
      split_lines(read_file(std::filesystem::path(TEST_DATA_DIR) / "put2da_example.txt"));
  return lines;
}

// A fresh directory per test; the units used are disconnected afterwards.
class Put2da : public testing::Test {
 protected:
  // The results are ignored because a test may have disconnected a unit itself or never connected
  // it. This runs before the fixture's members are destroyed, so the units are released while dir_
  // still exists.
  void TearDown() override {
    (void)recio::disconnect(kUnit);
    (void)recio::disconnect(kReadUnit);
  }
  std::filesystem::path path(const char* name) const { return dir_ / name; }

  // Connects a unit to a file, by default a new empty one.
  void connect(int unit, const std::filesystem::path& file, std::string_view status = "REPLACE",
               std::string_view form = "FORMATTED") {
    const std::string name = file.string();
    // A fatal assertion returns from this helper only. The calling test goes on with the unit not
    // connected.
    ASSERT_EQ(test_support::connect_file(unit, name, status, form).code, 0) << name;
  }
  // Writes the data sets on a new file and returns its contents.
  std::string write_file(std::vector<DataSet*> sets, std::string* messages = nullptr) {
    // The unit stays connected for the whole list, so the data sets follow one another in one
    // file, and the messages of all the calls end up in one string in call order.
    connect(kUnit, path("out.txt"));
    const std::string out = captured_stdout([&] {
      for (DataSet* d : sets) put(*d);
    });
    if (messages) *messages = out;
    // Disconnecting comes before the read, so that nothing is still held by the unit when the
    // contents are taken. EXPECT is used because a fatal assertion cannot stand in a function that
    // returns a value.
    EXPECT_EQ(recio::disconnect(kUnit).code, 0);
    return read_file(path("out.txt"));
  }

  test_support::TempDir dir_{"put2da"};
};

// Records as written.

TEST_F(Put2da, WritesTheWorkedExample) {
  DataSet d = worked_example();
  std::string messages;
  const std::string file = write_file({&d}, &messages);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(file, join_lines(example_lines()));
  // Success leaves izcode as the caller's Z code; a failed call would have put kFailed there. The
  // scale 0.1 lies above the floor and so is not replaced.
  EXPECT_EQ(d.izcode, 100);
  EXPECT_EQ(d.scale, 0.1f);
}

// Two calls on one connected unit must give the example's bytes twice, with no record between them
// and no rewind.
TEST_F(Put2da, AppendsOneDataSetPerCall) {
  DataSet first = worked_example(), second = worked_example();
  const std::string once = join_lines(example_lines());
  EXPECT_EQ(write_file({&first, &second}), once + once);
}

// The exported function takes its arguments by address in the writer's order, followed by one
// length by value for each of the nine text arguments. The lengths passed are 1, which would cut
// titles and captions if they were used, so equal bytes also show that they are ignored.
TEST_F(Put2da, ExportedNameTakesTheWritersOrder) {
  DataSet d = worked_example();
  connect(kUnit, path("out.txt"));
  const int unit = kUnit;
  constexpr int kIgnored = 1;  // the passed lengths do not matter
  const std::string messages = captured_stdout([&] {
    put2da_(&unit, &d.iflag, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &d.scale, &d.ndata,
            &d.izcode, &d.nxc, &d.ixmode, &d.ixcode, &d.nyc, &d.iymode, &d.iycode,
            d.longtitle1.data(), d.xcaption.data(), d.xcaption2.data(), d.ycaption.data(),
            d.ycaption2.data(), d.zcaption.data(), d.zcaption2.data(), &d.nuserecs,
            d.longtitle2.data(), d.longtitle3.data(), kIgnored, kIgnored, kIgnored, kIgnored,
            kIgnored, kIgnored, kIgnored, kIgnored, kIgnored);
  });
  EXPECT_EQ(messages, "");
  EXPECT_EQ(recio::disconnect(kUnit).code, 0);
  EXPECT_EQ(read_file(path("out.txt")), join_lines(example_lines()));
}

// Variations of the worked example and the lines they change, numbered from 1.
struct LayoutCase {
  const char* name;
  // Applied to a fresh worked example, so no case sees the changes of another.
  std::function<void(DataSet&)> change;
  // The full text of the lines to compare. Lines left out here are not compared, which is why
  // line_count is checked as well.
  std::vector<std::pair<int, std::string>> lines;
  std::size_t line_count;
};

// Defined ahead of the case tables, which copy these strings while they are initialized. Within
// one source file that happens in order of definition, so moving a table above them would copy
// strings not yet built.
const std::string kLongTitle2 = text(field<kTitleLen>("First user record"));
const std::string kLongTitle3 = text(field<kTitleLen>("Not written: one user record only"));
// Line 13 of the worked example: its six values.
const std::string kValues =
    "  1.0000E+00 -2.5000E+00  1.2346E+02  1.0000E-03  3.0000E+00  0.0000E+00";

// The worked example has 13 lines: 1 title, 2 to 4 the X, Y and Z codes with captions, 5 the
// user-record count, 6 the user record, 7 and 8 the X count and coordinates, 9 and 10 the same for
// Y, 11 the dimensions and scale, 12 the flag, 13 the values. A user record more or less, or a
// second coordinate line, shifts the numbers after it.
const LayoutCase kLayoutCases[] = {
    {"no user record: the X count follows the count at once",
     [](DataSet& d) { d.nuserecs = 0; },
     {{5, "  0"}, {6, "    3"}},
     12},
    {"two user records",
     [](DataSet& d) { d.nuserecs = 2; },
     {{5, "  2"}, {6, kLongTitle2}, {7, kLongTitle3}, {8, "    3"}},
     14},
    {"five user records: count 2 and two records",
     [](DataSet& d) { d.nuserecs = 5; },
     {{5, "  2"}, {6, kLongTitle2}, {7, kLongTitle3}, {8, "    3"}},
     14},
    {"negative user-record count, written unchanged",
     [](DataSet& d) { d.nuserecs = -3; },
     {{5, " -3"}, {6, "    3"}},
     12},
    {"codes too wide for three columns",
     [](DataSet& d) {
       // 1000 and -100 need four columns and come out as asterisks; -99 just fits in three. The
       // captions after an overflowing code keep their columns.
       d.ixcode = 1000;
       d.iycode = -100;
       d.izcode = -99;
     },
     {{2, "***" + text(field<kCaptionLen>("Position")) + text(field<kCaptionLen>("mm"))},
      {3, "***" + text(field<kCaptionLen>("Time")) + text(field<kCaptionLen>("s"))},
      {4, "-99" + text(field<kCaptionLen>("Counts")) + text(field<kCaptionLen>("per bin"))}},
     13},
    {"captions filling all 40 columns",
     [](DataSet& d) {
       d.xcaption = field<kCaptionLen>(std::string(kCaptionLen, 'a'));
       // The different last character shows that column 40 is written and not cut off.
       d.xcaption2 = field<kCaptionLen>(std::string(kCaptionLen - 1, 'b') + "c");
     },
     {{2, "  5" + std::string(kCaptionLen, 'a') + std::string(kCaptionLen - 1, 'b') + "c"}},
     13},
    {"empty X axis: an empty line after its count, no values",
     [](DataSet& d) {
       d.nxc = 0;
       d.x.clear();
     },
     {{7, "    0"}, {8, ""}, {9, "    2"}, {11, "     0     2  1.000000014901E-01"}, {13, ""}},
     13},
    {"negative Y count, negative grid",
     [](DataSet& d) {
       // The negative count goes out as it is, in its own record and as the second dimension,
       // since iymode is 0. The grid of 3 times -4 is below the capacity and has no values to
       // write.
       d.nyc = -4;
       d.y.clear();
     },
     {{9, "   -4"}, {10, ""}, {11, "     3    -4  1.000000014901E-01"}, {13, ""}},
     13},
    {"counts too wide for their fields",
     [](DataSet& d) {
       // -100000 has seven characters, too many for the five columns of the count and for the six
       // columns of the dimension, so both fields fill with asterisks.
       d.nxc = -100000;
       d.x.clear();
     },
     {{7, "*****"}, {8, ""}, {11, "******     2  1.000000014901E-01"}, {13, ""}},
     13},
    {"bin boundaries: nxc coordinates, nxc - 1 columns",
     [](DataSet& d) {
       // The dimensions are the counts less the modes: 4 - 1 = 3 and 3 - 1 = 2. That is the
       // example's grid again, so the value line does not change although both coordinate lines
       // do.
       d.nxc = 4;
       d.ixmode = 1;
       d.x = {0.0f, 1.0f, 2.0f, 3.0f};
       d.nyc = 3;
       d.iymode = 1;
       d.y = {-1.0f, 0.0f, 1.0f};
     },
     {{7, "    4"},
      {8, "  0.000000E+00  1.000000E+00  2.000000E+00  3.000000E+00"},
      {9, "    3"},
      {10, " -1.000000E+00  0.000000E+00  1.000000E+00"},
      {11, "     3     2  1.000000014901E-01"},
      {13, kValues}},
     13},
    {"an axis mode other than 0 or 1 is taken as passed",
     [](DataSet& d) { d.ixmode = 2; },
     {{11, "     1     2  1.000000014901E-01"}, {13, "  1.0000E+00 -2.5000E+00"}},
     13},
    {"nine coordinates: eight on the first line, one on the second",
     [](DataSet& d) {
       d.nxc = 9;
       // With the mode subtracted as it stands, 9 - 6 = 3 columns remain, so the example's six
       // values still fit while the nine coordinates need a second line.
       d.ixmode = 6;
       d.x = {1, 2, 3, 4, 5, 6, 7, 8, -9};
     },
     {{7, "    9"},
      {8,
       "  1.000000E+00  2.000000E+00  3.000000E+00  4.000000E+00  5.000000E+00  6.000000E+00"
       "  7.000000E+00  8.000000E+00"},
      {9, " -9.000000E+00"},
      {10, "    2"},
      {12, "     3     2  1.000000014901E-01"}},
     14},
    {"pairs: four to a line",
     [](DataSet& d) {
       // Each value is followed by its error, so six cells give twelve numbers: eight on the first
       // line and four on the second. The error -0.0f is written without a sign.
       d.iflag = dataset::kPairs;
       d.e = {0.5f, 0.25f, 1e-3f, -0.0f, 7e7f, 2.0f};
     },
     {{12, " 2(1P8E12.4)"},
      {13,
       "  1.0000E+00  5.0000E-01 -2.5000E+00  2.5000E-01  1.2346E+02  1.0000E-03  1.0000E-03"
       "  0.0000E+00"},
      {14, "  3.0000E+00  7.0000E+07  0.0000E+00  2.0000E+00"}},
     14},
    {"values then errors, the errors on a line of their own",
     [](DataSet& d) {
       d.iflag = dataset::kValuesThenErrors;
       d.e = {0.5f, 0.25f, 1e-3f, -0.0f, 7e7f, 2.0f};
     },
     {{12, " 3(1P8E12.4)"},
      {13, kValues},
      {14, "  5.0000E-01  2.5000E-01  1.0000E-03  0.0000E+00  7.0000E+07  2.0000E+00"}},
     14},
    {"values then errors on an empty grid: two empty lines",
     [](DataSet& d) {
       d.iflag = dataset::kValuesThenErrors;
       d.nyc = 0;
       d.y.clear();
     },
     {{10, ""}, {11, "     3     0  1.000000014901E-01"}, {13, ""}, {14, ""}},
     14},
    {"values that are not finite, and extremes",
     [](DataSet& d) {
       // These words are right-justified in the 12 columns of a value. A NaN loses its sign, an
       // infinity keeps only a minus, and the smallest subnormal still goes out with a two-digit
       // exponent.
       d.data = {kNaN,
                 -kNaN,
                 kInf,
                 -kInf,
                 std::numeric_limits<float>::max(),
                 -std::numeric_limits<float>::denorm_min()};
     },
     {{13, "         NAN         NAN         INF        -INF  3.4028E+38 -1.4013E-45"}},
     13},
    {"coordinates that are not finite",
     [](DataSet& d) {
       // The same words in the 14 columns of a coordinate.
       d.x = {kInf, kNaN, -kInf};
     },
     {{8, "           INF           NAN          -INF"}},
     13},
    {"rounding up to the next power of ten",
     [](DataSet& d) { d.data = {9.99995f, -9.99996e-6f, 99999.4f, 0.5f, 1e10f, 1e-10f}; },
     {{13, "  1.0000E+01 -1.0000E-05  9.9999E+04  5.0000E-01  1.0000E+10  1.0000E-10"}},
     13},
};

// Writes each variation to a new file and compares the line count and the listed lines. An
// unexpected count does not stop the case, so the lines that differ are reported too.
TEST_F(Put2da, LineLayouts) {
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.name);
    DataSet d = worked_example();
    c.change(d);
    std::string messages;
    const std::vector<std::string> lines = split_lines(write_file({&d}, &messages));
    EXPECT_EQ(messages, "");
    EXPECT_EQ(lines.size(), c.line_count);
    for (const auto& [number, expected] : c.lines) {
      // Fatal, because the next line indexes with this number and would run past the end of a file
      // that came out short.
      ASSERT_LE(static_cast<std::size_t>(number), lines.size());
      EXPECT_EQ(lines[static_cast<std::size_t>(number) - 1], expected) << "line " << number;
    }
  }
}

// The scale floor: the dimensions record and the caller's scale after the call.
struct ScaleCase {
  float scale;
  const char* written;  // columns 13-32 of the dimensions record
  // What the caller finds in its scale argument, which the writer overwrites when it replaces the
  // scale.
  float after;
};
// A magnitude below this is replaced by 1.0; the floor itself, of either sign, is kept. The case
// built with nextafter is the closest float on the other side of that limit.
constexpr float kFloor = 1e-30f;
// The field shows twelve decimals of the stored float, not of the literal, so 0.1f appears as
// 1.000000014901E-01. Infinities and NaN do not count as below the floor and pass through
// unchanged.
const ScaleCase kScaleCases[] = {
    {0.0f, "  1.000000000000E+00", 1.0f},
    {-0.0f, "  1.000000000000E+00", 1.0f},
    {1e-31f, "  1.000000000000E+00", 1.0f},
    {-1e-31f, "  1.000000000000E+00", 1.0f},
    {std::nextafter(kFloor, 0.0f), "  1.000000000000E+00", 1.0f},
    {std::numeric_limits<float>::denorm_min(), "  1.000000000000E+00", 1.0f},
    {kFloor, "  1.000000003171E-30", kFloor},
    {-kFloor, " -1.000000003171E-30", -kFloor},
    {0.1f, "  1.000000014901E-01", 0.1f},
    {-2.5f, " -2.500000000000E+00", -2.5f},
    {kInf, "                 INF", kInf},
    {-kInf, "                -INF", -kInf},
    {kNaN, "                 NAN", kNaN},
};

TEST_F(Put2da, ScaleFloor) {
  for (const ScaleCase& c : kScaleCases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    DataSet d = worked_example();
    d.scale = c.scale;
    const std::vector<std::string> lines = split_lines(write_file({&d}));
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[10], std::string("     3     2") + c.written);
    // Compared as bit patterns, because a NaN is not equal to itself and the NaN case would fail
    // with a plain comparison.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(d.scale), std::bit_cast<std::uint32_t>(c.after));
    // The value line is the same for all these scales: the writer neither divides nor multiplies
    // the values by the scale.
    EXPECT_EQ(lines[12], kValues) << "the values are written as passed";
  }
}

// Failures.

// An in-memory file whose statements each end in one flush. The flush
// numbered fail_at (from 1) fails with ENOSPC and the bytes of its statement
// never arrive; every earlier statement's bytes have. The offsets at which
// the successful flushes left the file are recorded.
class FailingFlush final : public recio::Backend {
 public:
  FailingFlush(int fail_at, std::string& file, std::vector<std::size_t>& flushes)
      : fail_at_(fail_at), file_(file), flushes_(flushes) {}
  std::int64_t read(char*, std::size_t) override { return 0; }
  int write(const char* src, std::size_t n) override {
    // Holds the bytes back until the flush, so that a statement arrives in file_ whole or not at
    // all.
    pending_.append(src, n);
    return 0;
  }
  int flush() override {
    // The count is raised before the comparison, so the first flush is number 1 and a fail_at of 0
    // matches none.
    if (++count_ == fail_at_) {
      // Dropped here, or the next flush that succeeds would deliver the bytes of the failed
      // statement.
      pending_.clear();
      return ENOSPC;
    }
    file_ += pending_;
    pending_.clear();
    // Entry i is the size of the file after statement i + 1, counting entries from 0, as long as
    // no flush has failed.
    flushes_.push_back(file_.size());
    return 0;
  }
  // What a seek on a pipe reports, in keeping with seekable() returning false.
  int seek(std::int64_t) override { return ESPIPE; }
  int truncate(std::int64_t) override { return 0; }
  bool seekable() const override { return false; }
  int reopen(bool) override { return 0; }

 private:
  int fail_at_, count_ = 0;
  std::string pending_;
  // The unit owns the backend through the unique_ptr given to connect_backend, while the test
  // inspects the results after disconnecting. They are therefore kept by reference in objects of
  // the test, which must outlive the connection.
  std::string& file_;
  std::vector<std::size_t>& flushes_;
};

// Writes d on a unit whose flush number fail_at fails (0: none fails).
std::string put_failing_at(DataSet& d, int fail_at, std::string& file,
                           std::vector<std::size_t>& flushes) {
  EXPECT_EQ(recio::connect_backend(kUnit, std::make_unique<FailingFlush>(fail_at, file, flushes),
                                   recio::Form::Formatted)
                .code,
            0);
  const std::string messages = put_capturing(d);
  // Code 0 is expected after a failing write too: the failure has been reported to the writer's
  // statement and does not come up again here.
  EXPECT_EQ(recio::disconnect(kUnit).code, 0);
  return messages;
}

// Runs once without a failure to learn where each statement ends, then once for every statement
// with its flush failing. The file must then hold exactly the statements before it, and no later
// statement may add to it.
TEST_F(Put2da, AWriteFailingAtItsFlushEndsTheCall) {
  // One statement per record kind, in this order.
  enum Statement {
    // Numbered from 1 like fail_at, so an enumerator is also the number of the flush to fail, and
    // the last one, 15, is the number of statements.
    kTitleRecord = 1,
    kXCodeRecord,
    kYCodeRecord,
    kZCodeRecord,
    kUserCountRecord,
    kUserRecord1,
    kUserRecord2,
    kXCountRecord,
    kXCoordinateRecords,
    kYCountRecord,
    kYCoordinateRecords,
    kDimensionsRecord,
    kFlagRecord,
    kValueRecords,
    kErrorRecords
  };
  // Chosen so that every kind of statement takes part: two user records, and errors written apart
  // from the values.
  DataSet base = worked_example();
  base.iflag = dataset::kValuesThenErrors;
  base.nuserecs = 2;
  base.nxc = 9;  // two coordinate lines, still one statement
  // 9 - 6 = 3 columns, which keeps the grid at the six values and errors of the example.
  base.ixmode = 6;
  base.x = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Below the floor, so the value left in d shows whether the call got as far as replacing the
  // scale.
  base.scale = 0.0f;

  std::string whole;
  std::vector<std::size_t> ends;
  DataSet d = base;
  ASSERT_EQ(put_failing_at(d, 0, whole, ends), "");
  ASSERT_EQ(ends.size(), static_cast<std::size_t>(kErrorRecords)) << "one flush per statement";
  // Fifteen statements give sixteen lines, as the nine X coordinates take two.
  EXPECT_EQ(split_lines(whole).size(), 16u);

  for (int k = kTitleRecord; k <= kErrorRecords; ++k) {
    SCOPED_TRACE(testing::Message() << "flush " << k << " fails");
    // The previous call has changed izcode and scale in d, so each round starts again from the
    // unchanged input.
    d = base;
    std::string file;
    std::vector<std::size_t> flushes;
    EXPECT_EQ(put_failing_at(d, k, file, flushes), kWriteFailed);
    EXPECT_EQ(d.izcode, dataset::kFailed);
    // When statement k fails, the file ends where statement k - 1 did. That offset is ends[k - 2]:
    // for k = 2 it is ends[0], the end of the title. For k = 1 nothing has been written and there
    // is no such entry.
    EXPECT_EQ(file, whole.substr(0, k == kTitleRecord ? 0 : ends[static_cast<std::size_t>(k) - 2]));
    // The dimensions record is statement 12. Failures at 1 to 11 leave the caller's 0.0, and from
    // 12 on it reads 1.0 even though the record itself may not have arrived.
    EXPECT_EQ(d.scale, k >= kDimensionsRecord ? 1.0f : 0.0f)
        << "scale replaced just before its record";
  }
}

// A seekable file on a disk that holds `capacity` bytes: a write stores what
// fits and fails with ENOSPC for the rest, as write(2) does; a cut extends
// the file with NUL bytes as ftruncate(2) does, or fails with cut_error.
class FullDisk final : public recio::Backend {
 public:
  FullDisk(std::string& file, std::size_t capacity, int cut_error)
      : file_(file), capacity_(capacity), cut_error_(cut_error) {}
  std::int64_t read(char*, std::size_t) override { return 0; }
  int write(const char* src, std::size_t n) override {
    // The position can lie beyond the capacity after a seek, and the unsigned subtraction would
    // then wrap to a huge room. With a capacity of 100 and the position at 95, a write of 10 bytes
    // stores 5 and returns ENOSPC.
    const std::size_t room = capacity_ > pos_ ? capacity_ - pos_ : 0;
    const std::size_t fits = std::min(n, room);
    // Grows the file when the write passes its end. A gap left by a seek beyond the end fills with
    // NUL bytes, which the test below can find.
    if (file_.size() < pos_ + fits) file_.resize(pos_ + fits, '\0');
    file_.replace(pos_, fits, src, fits);
    // Moves past the stored bytes only, so after a partial write the position is where the data
    // really ends.
    pos_ += fits;
    return fits == n ? 0 : ENOSPC;
  }
  int seek(std::int64_t offset) override {
    pos_ = static_cast<std::size_t>(offset);
    return 0;
  }
  int truncate(std::int64_t length) override {
    // A failing cut leaves the file as it was.
    if (cut_error_ != 0) return cut_error_;
    // A length beyond the present size adds NUL bytes instead of cutting. This is how a cut at a
    // position the data never reached becomes visible.
    file_.resize(static_cast<std::size_t>(length), '\0');
    return 0;
  }
  bool seekable() const override { return true; }
  int reopen(bool) override { return 0; }

 private:
  std::string& file_;
  std::size_t capacity_, pos_ = 0;
  int cut_error_;
};

// Data sets written until the disk is full, then UCLOSE: the file ends with
// the bytes that reached it, a prefix of what a larger disk receives, and no
// byte the writer never wrote; a cut that fails gives the system's number.
TEST_F(Put2da, UcloseAfterAFullDiskCutsOnlyAtBytesThatReachedTheFile) {
  DataSet d = worked_example();
  d.iflag = dataset::kPairs;
  d.nxc = d.nyc = 30;
  // Both modes are 0, so the grid has 30 times 30 = 900 cells. As pairs they are 1800 numbers,
  // eight to a line: 225 lines of 96 columns and a line feed, 21825 bytes before the other
  // records. Five data sets cannot fit in kCapacity.
  d.ndata = d.nxc * d.nyc;
  d.x.assign(30, 1.5f);
  d.y.assign(30, -2.5f);
  d.data.assign(static_cast<std::size_t>(d.ndata), 123.25f);
  d.e.assign(static_cast<std::size_t>(d.ndata), 0.5f);
  constexpr std::size_t kCapacity = 100000;  // about four data sets
  constexpr int kMaxCalls = 20;

  std::string whole;
  // The reference run, on a disk ten times as large. Every call must stay silent, so whole holds
  // kMaxCalls complete data sets for the shorter files to be compared with.
  ASSERT_TRUE(recio::connect_backend(kUnit, std::make_unique<FullDisk>(whole, 10 * kCapacity, 0),
                                     recio::Form::Formatted)
                  .ok());
  for (int i = 0; i < kMaxCalls; ++i) {
    DataSet copy = d;
    ASSERT_EQ(put_capturing(copy), "");
  }
  ASSERT_TRUE(recio::disconnect(kUnit).ok());

  // With 0 the cut succeeds; with EIO it fails, and that number has to come back in iostat.
  for (const int cut_error : {0, EIO}) {
    SCOPED_TRACE(testing::Message() << "cut error " << cut_error);
    std::string file;
    ASSERT_TRUE(recio::connect_backend(kUnit,
                                       std::make_unique<FullDisk>(file, kCapacity, cut_error),
                                       recio::Form::Formatted)
                    .ok());
    int calls = 0;
    // Ends with the first call that fails, which is counted too. The limit keeps the loop finite
    // should no failure be reported, and the check after the loop tells the two endings apart.
    for (DataSet copy = d; copy.izcode != dataset::kFailed && calls < kMaxCalls; ++calls) {
      copy = d;
      (void)put_capturing(copy);
    }
    EXPECT_LT(calls, kMaxCalls) << "the disk never filled";
    // Preset to a number that neither case expects, so an iostat that was not set cannot pass.
    int unit = kUnit, iostat = -7;
    uclose_(&unit, &iostat);
    EXPECT_EQ(iostat, cut_error);
    // The unit is released even when the cut has failed.
    EXPECT_FALSE(recio::unit_connected(kUnit));
    EXPECT_LE(file.size(), kCapacity);
    // A NUL byte would mean that the file was set to a length greater than the bytes it had
    // received.
    EXPECT_EQ(file.find('\0'), std::string::npos);
    EXPECT_TRUE(whole.starts_with(file)) << "the file is not what a larger disk receives";
  }
}

// A write to /dev/full fails with ENOSPC. The device is connected as OLD because it exists and is
// not to be replaced. The failure comes before the dimensions record, so the scale 0.0 is still
// there afterwards.
TEST_F(Put2da, AFullDeviceFailsAtTheTitleRecord) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  connect(kUnit, "/dev/full", "OLD");
  DataSet d = worked_example();
  d.scale = 0.0f;
  EXPECT_EQ(put_capturing(d), kWriteFailed);
  EXPECT_EQ(d.izcode, dataset::kFailed);
  EXPECT_EQ(d.scale, 0.0f);
}

// The writer's formatted records do not suit an unformatted connection. The first one is refused,
// so the file is created but stays empty, and the scale is not reached.
TEST_F(Put2da, AUnitConnectedUnformattedTakesNoRecord) {
  connect(kUnit, path("binary.dat"), "REPLACE", "UNFORMATTED");
  DataSet d = worked_example();
  d.scale = 0.0f;
  EXPECT_EQ(put_capturing(d), kWriteFailed);
  EXPECT_EQ(d.izcode, dataset::kFailed);
  EXPECT_EQ(d.scale, 0.0f);
  EXPECT_EQ(recio::disconnect(kUnit).code, 0);
  EXPECT_EQ(read_file(path("binary.dat")), "");
}

// Grids against the capacity ndata. A grid that does not fit leaves the title,
// the code records, the user-record count and the user records, nothing more.
struct CapacityCase {
  const char* name;
  // The grid compared with ndata is nxc - ixmode times nyc - iymode.
  int nuserecs, nxc, ixmode, nyc, iymode, ndata;
  bool fits;
  std::vector<std::string> after_codes;  // lines after the Z code record when it does not fit
};
// A grid fits when its product is at most ndata, signs included: 0 does not fit -1, but -6 fits
// -6. The last two products would seem to fit if they wrapped. kIntMin times -2 is 4294967296,
// which is 0 in 32 bits. kIntMin - kIntMax is -4294967295, and its square would wrap to a negative
// number in 64 bits.
const CapacityCase kCapacityCases[] = {
    {"one cell more than ndata", 1, 3, 0, 2, 0, 5, false, {"  1", kLongTitle2}},
    {"exactly ndata", 1, 3, 0, 2, 0, 6, true, {}},
    {"bin boundaries, one cell more", 0, 3, 1, 2, 1, 1, false, {"  0"}},
    {"bin boundaries, exactly ndata", 0, 3, 1, 2, 1, 2, true, {}},
    {"five user records", 5, 3, 0, 2, 0, 0, false, {"  2", kLongTitle2, kLongTitle3}},
    {"an empty grid against a negative ndata", -2, 0, 0, 2, 0, -1, false, {" -2"}},
    {"a negative grid against a negative ndata", 0, -3, 0, 2, 0, -6, true, {}},
    {"a product beyond 64 bits", 0, kIntMin, kIntMax, kIntMin, kIntMax, kIntMax, false, {"  0"}},
    {"a product beyond 32 bits", 0, kIntMin, 0, -2, 0, kIntMax, false, {"  0"}},
};

TEST_F(Put2da, GridAgainstCapacity) {
  for (const CapacityCase& c : kCapacityCases) {
    SCOPED_TRACE(c.name);
    DataSet d = worked_example();
    d.nuserecs = c.nuserecs;
    d.nxc = c.nxc;
    d.ixmode = c.ixmode;
    d.nyc = c.nyc;
    d.iymode = c.iymode;
    d.ndata = c.ndata;
    // The larger of the count and 0 is taken, since a negative count converted to size_t would ask
    // for an enormous vector.
    d.x.resize(static_cast<std::size_t>(std::max(c.nxc, 0)));
    d.y.resize(static_cast<std::size_t>(std::max(c.nyc, 0)));
    // Tells how far the call went: 1.0 when the grid fits and the dimensions record is reached,
    // still 0.0 when it is refused before.
    d.scale = 0.0f;
    std::string messages;
    const std::string file = write_file({&d}, &messages);
    if (c.fits) {
      EXPECT_EQ(messages, "");
      EXPECT_EQ(d.izcode, 100);
      EXPECT_EQ(d.scale, 1.0f);
      continue;
    }
    EXPECT_EQ(messages, kWriteFailed);
    EXPECT_EQ(d.izcode, dataset::kFailed);
    EXPECT_EQ(d.scale, 0.0f) << "scale untouched";
    // The title and the three code records come first in a refused data set too; what follows
    // depends on the user-record count.
    std::vector<std::string> expected(example_lines().begin(), example_lines().begin() + 4);
    expected.insert(expected.end(), c.after_codes.begin(), c.after_codes.end());
    EXPECT_EQ(file, join_lines(expected));
  }
}

// The flag goes out in two columns ahead of the format text before it is judged, so 100 leaves
// asterisks in the file. No value line follows it. The cases 0 and 4 lie just outside the valid
// range of 1 to 3.
TEST_F(Put2da, InvalidIflagEndsAfterTheFlagRecord) {
  struct {
    int iflag;
    const char* flag_record;
  } const cases[] = {
      {0, " 0(1P8E12.4)"}, {4, " 4(1P8E12.4)"}, {-1, "-1(1P8E12.4)"}, {100, "**(1P8E12.4)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "iflag " << c.iflag);
    DataSet d = worked_example();
    d.iflag = c.iflag;
    d.scale = 0.0f;
    std::string messages;
    const std::string file = write_file({&d}, &messages);
    EXPECT_EQ(messages, kInvalidIflag);
    EXPECT_EQ(d.izcode, dataset::kFailed);
    EXPECT_EQ(d.scale, 1.0f) << "scale replaced before the dimensions record";
    // Ten lines, through the Y coordinates, match the example. The dimensions line differs because
    // the scale 0.0 has been replaced by 1.0.
    std::vector<std::string> expected(example_lines().begin(), example_lines().begin() + 10);
    expected.push_back("     3     2  1.000000000000E+00");
    expected.push_back(c.flag_record);
    EXPECT_EQ(file, join_lines(expected));
  }
}

TEST_F(Put2da, ACallAfterAFailureAppends) {
  DataSet bad = worked_example(), good = worked_example();
  // Six cells against a capacity of 0, so the first data set stops after its user record and
  // leaves six lines. They are not taken back, and the second data set starts right behind them.
  bad.ndata = 0;
  std::string messages;
  const std::string file = write_file({&bad, &good}, &messages);
  EXPECT_EQ(messages, kWriteFailed);
  std::vector<std::string> expected(example_lines().begin(), example_lines().begin() + 6);
  expected.insert(expected.end(), example_lines().begin(), example_lines().end());
  EXPECT_EQ(file, join_lines(expected));
  EXPECT_EQ(good.izcode, 100);
}

// Written, then read back by the text reader.

// A data set as the reader returns it.
struct ReadBack {
  // The members that the reader fills in. nxc, nyc and ndata have two uses: they go in as
  // capacities and come back as the counts found in the file.
  TitleField longtitle1{}, longtitle2{}, longtitle3{};
  CaptionField xcaption{}, xcaption2{}, ycaption{}, ycaption2{}, zcaption{}, zcaption2{};
  // The modes start at -7, which no data set read back here uses, so a mode the reader did not set
  // is noticed.
  int ndata = 0, izcode = 0, iflag = 0, nxc = 0, ixmode = -7, ixcode = 0, nyc = 0, iymode = -7,
      iycode = 0, nuserecs = 0;
  std::vector<float> x, y, data, e;
};

// Reads the next data set, with capacities that just hold the one written.
ReadBack get(const DataSet& written) {
  ReadBack r;
  r.nxc = std::max(written.nxc, 0);
  r.nyc = std::max(written.nyc, 0);
  r.ndata = std::max(written.ndata, 0);
  r.x.assign(static_cast<std::size_t>(r.nxc), kNaN);
  r.y.assign(static_cast<std::size_t>(r.nyc), kNaN);
  r.data.assign(static_cast<std::size_t>(r.ndata), kNaN);
  r.e.assign(static_cast<std::size_t>(r.ndata), kNaN);
  int unit = kReadUnit;
  dataset::ReaderArgs args = test_support::reader_args_of(unit, r);
  textfile::get2da(args);
  return r;
}

// What a real field of `digits` significant digits reads back as: the decimal
// rounded once to single precision. A zero of either sign is written unsigned.
float through_field(float v, int digits) {
  // Handled apart because printing -0.0f would keep the minus sign, which the writer drops.
  if (v == 0.0f) return 0.0f;
  char decimal[64];
  // The E format puts one digit before the point, hence the precision of digits - 1. For example
  // 123.456f with five digits becomes 1.2346E+02 and comes back as 123.46f.
  std::snprintf(decimal, sizeof decimal, "%.*E", digits - 1, static_cast<double>(v));
  return static_cast<float>(std::strtod(decimal, nullptr));
}
constexpr int kCoordinateDigits = 7;
constexpr int kValueDigits = 5;

// Entries 0..count-1 of v as read back, multiplied by scale unless it is 1.0
// (missing entries are the zeros a reader sets for absent errors).
std::vector<float> through_fields(const std::vector<float>& v, std::size_t count, int digits,
                                  float scale) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = i < v.size() ? through_field(v[i], digits) : 0.0f;
    // The scale is applied after the rounding, as the reader multiplies what it has read. A zero
    // under a negative scale turns into -0.0f here, and the comparison by bits requires the reader
    // to return that too.
    if (scale != 1.0f) out[i] *= scale;
  }
  return out;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Compares the entries of want with the first of got, bit for bit, and reports
// the first that differs.
void expect_entries(const char* what, const std::vector<float>& got,
                    const std::vector<float>& want) {
  // got may be longer, as it is sized by the capacity. Entries beyond want are not looked at.
  ASSERT_GE(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Compares bit patterns, so 0.0f and -0.0f count as different. One report per vector is
    // enough, as a shifted read would make nearly all later entries differ.
    if (bits(got[i]) != bits(want[i])) {
      ADD_FAILURE() << what << " entry " << i << ": got " << got[i] << ", want " << want[i];
      return;
    }
  }
}

// The number of entries for a count that may be negative. The parameter is 64 bits wide to take a
// grid product as well as an axis count.
std::size_t entries(std::int64_t count) {
  return count > 0 ? static_cast<std::size_t>(count) : std::size_t{0};
}

// Checks a data set read back against the one written, whose scale is as the
// writer left it.
void expect_read_back(const DataSet& w, const ReadBack& r) {
  EXPECT_EQ(text(r.longtitle1), text(w.longtitle1));
  EXPECT_EQ(r.ixcode, w.ixcode);
  EXPECT_EQ(r.iycode, w.iycode);
  EXPECT_EQ(r.izcode, w.izcode);
  EXPECT_EQ(text(r.xcaption), text(w.xcaption));
  EXPECT_EQ(text(r.xcaption2), text(w.xcaption2));
  EXPECT_EQ(text(r.ycaption), text(w.ycaption));
  EXPECT_EQ(text(r.ycaption2), text(w.ycaption2));
  EXPECT_EQ(text(r.zcaption), text(w.zcaption));
  EXPECT_EQ(text(r.zcaption2), text(w.zcaption2));
  // More than two user records are written and read as two, while a negative count comes back as
  // it is: 5 gives 2, -1 gives -1.
  EXPECT_EQ(r.nuserecs, std::min(w.nuserecs, 2));
  EXPECT_EQ(text(r.longtitle2), text(w.nuserecs >= 1 ? w.longtitle2 : kBlankTitle));
  EXPECT_EQ(text(r.longtitle3), text(w.nuserecs >= 2 ? w.longtitle3 : kBlankTitle));
  EXPECT_EQ(r.nxc, w.nxc);
  EXPECT_EQ(r.nyc, w.nyc);
  // No record holds the mode itself. The reader has to find it from the count and the dimension,
  // so 4 coordinates for 3 columns give mode 1.
  EXPECT_EQ(r.ixmode, w.ixmode);
  EXPECT_EQ(r.iymode, w.iymode);
  // The product of the dimensions replaces the capacity passed in. It can be negative even though
  // no values are read.
  EXPECT_EQ(r.ndata, grid(w));
  EXPECT_EQ(r.iflag, w.iflag);

  expect_entries("x", r.x, through_fields(w.x, entries(w.nxc), kCoordinateDigits, 1.0f));
  expect_entries("y", r.y, through_fields(w.y, entries(w.nyc), kCoordinateDigits, 1.0f));
  const std::size_t n = entries(grid(w));
  expect_entries("data", r.data, through_fields(w.data, n, kValueDigits, w.scale));
  // For iflag 1 the reader sets the errors to zero and scales those.
  expect_entries("e", r.e,
                 through_fields(w.iflag == dataset::kValuesOnly ? std::vector<float>{} : w.e, n,
                                kValueDigits, w.scale));
}

class Put2daThenGet2da : public Put2da {
 protected:
  // Writes every data set on one unit, reads the file back in turn on another,
  // then calls once more, which finds no data set left.
  void round_trip(std::vector<DataSet>& sets) {
    std::vector<DataSet*> pointers;
    // The writer works on the elements themselves, so sets holds the scales as left by the call,
    // which the comparison needs. The pointers stay valid because the vector does not grow
    // meanwhile.
    for (DataSet& d : sets) pointers.push_back(&d);
    std::string messages;
    write_file(pointers, &messages);
    // Fatal, since a data set that broke off would put the reader out of step for everything after
    // it.
    ASSERT_EQ(messages, "");
    connect(kReadUnit, path("out.txt"), "OLD");
    std::vector<ReadBack> back;
    ReadBack past;
    messages = captured_stdout([&] {
      // The capacities come from the data set expected next, so the order of reading must be the
      // order of writing.
      for (const DataSet& d : sets) back.push_back(get(d));
      past = get(DataSet{});
    });
    EXPECT_EQ(messages, kNoMoreDataSets);
    EXPECT_EQ(past.izcode, dataset::kNoMoreDataSets);
    // The comparison waits until the capture has ended. The report of a failed check goes to
    // standard output and would otherwise be taken for a message of the reader.
    for (std::size_t i = 0; i < sets.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "data set " << i + 1 << ": " << text(sets[i].longtitle1));
      expect_read_back(sets[i], back[i]);
    }
  }
};

TEST_F(Put2daThenGet2da, TwoDataSetsThenNoMore) {
  std::vector<DataSet> sets = {worked_example(), worked_example()};
  sets[1].nuserecs = 2;
  sets[1].iflag = dataset::kPairs;
  round_trip(sets);
}

struct ShapeCase {
  const char* name;
  std::function<void(DataSet&)> change;
};

// A grid of nxc - ixmode by nyc - iymode cells, values 1, 2, ... and errors
// of a tenth of them; coordinates 0.5, 1.5, ... on X and -1, -2, ... on Y.
void shape(DataSet& d, int nxc, int ixmode, int nyc, int iymode) {
  d.nxc = nxc;
  d.ixmode = ixmode;
  d.nyc = nyc;
  d.iymode = iymode;
  d.x.clear();
  d.y.clear();
  // Runs over the count, not the number of cells, and not at all for a negative count.
  for (int i = 0; i < nxc; ++i) d.x.push_back(static_cast<float>(i) + 0.5f);
  for (int i = 0; i < nyc; ++i) d.y.push_back(-static_cast<float>(i + 1));
  // Needs the four members set above. shape(d, 4, 1, 3, 1) gives 3 times 2 = 6 cells, and a
  // negative product gives 0. Counts of -2 and -3 with mode 0 give 6 cells although neither axis
  // has a coordinate.
  d.ndata = static_cast<int>(std::max<std::int64_t>(grid(d), 0));
  d.data.clear();
  d.e.clear();
  for (int i = 0; i < d.ndata; ++i) {
    d.data.push_back(static_cast<float>(i + 1));
    d.e.push_back(static_cast<float>(i + 1) / 10.0f);
  }
}

const ShapeCase kShapeCases[] = {
    {"worked example", [](DataSet&) {}},
    {"bin boundaries on both axes", [](DataSet& d) { shape(d, 4, 1, 3, 1); }},
    {"bin boundaries on X, pairs",
     [](DataSet& d) {
       shape(d, 5, 1, 3, 0);
       d.iflag = dataset::kPairs;
     }},
    {"bin boundaries on Y, values then errors over several lines",
     [](DataSet& d) {
       // 5 by 4 cells: twenty values on lines of 8, 8 and 4, then the errors laid out in the same
       // way.
       shape(d, 5, 0, 5, 1);
       d.iflag = dataset::kValuesThenErrors;
     }},
    {"more than eight coordinates", [](DataSet& d) { shape(d, 17, 0, 9, 1); }},
    {"no user records", [](DataSet& d) { d.nuserecs = 0; }},
    {"two user records", [](DataSet& d) { d.nuserecs = 2; }},
    {"three user records", [](DataSet& d) { d.nuserecs = 3; }},
    {"four user records", [](DataSet& d) { d.nuserecs = 4; }},
    {"five user records", [](DataSet& d) { d.nuserecs = 5; }},
    {"a negative user-record count", [](DataSet& d) { d.nuserecs = -1; }},
    {"empty X axis, values then errors",
     [](DataSet& d) {
       shape(d, 0, 0, 2, 0);
       d.iflag = dataset::kValuesThenErrors;
     }},
    {"empty Y axis of bin boundaries, pairs",
     [](DataSet& d) {
       // The Y dimension is 0 - 1 = -1, so the grid is -3, which must come back as ndata although
       // there is nothing to read.
       shape(d, 3, 0, 0, 1);
       d.iflag = dataset::kPairs;
     }},
    {"both axes empty", [](DataSet& d) { shape(d, 0, 0, 0, 0); }},
    {"negative counts on both axes: a positive grid", [](DataSet& d) { shape(d, -2, 0, -3, 0); }},
    {"negative zeros under a negative scale",
     [](DataSet& d) {
       // Zeros of both signs are written alike and read as 0.0f, and the scale -2 then makes each
       // of them -0.0f in values and errors. The coordinates are not scaled and stay 0.0f.
       d.iflag = dataset::kPairs;
       d.x = {-0.0f, 1.0f, -0.0f};
       d.data = {-0.0f, 0.0f, -0.0f, 1.0f, -1.0f, -0.0f};
       d.e = {-0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 2.0f};
       d.scale = -2.0f;
     }},
    {"scale zero", [](DataSet& d) { d.scale = 0.0f; }},
    {"scale just below the floor", [](DataSet& d) { d.scale = -1e-31f; }},
    {"scale at the floor", [](DataSet& d) { d.scale = 1e-30f; }},
    {"scale exactly one", [](DataSet& d) { d.scale = 1.0f; }},
    {"a large scale", [](DataSet& d) { d.scale = 3.0e35f; }},
    {"extreme magnitudes",
     [](DataSet& d) {
       d.iflag = dataset::kValuesThenErrors;
       // The largest float rounds down in both fields, to 3.402823E+38 as a coordinate and
       // 3.4028E+38 as a value, so it is still finite when read.
       d.x = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::min(),
              std::numeric_limits<float>::denorm_min()};
       d.data = {std::numeric_limits<float>::max(),
                 -std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::min(),
                 9.99995f,
                 1.23456e-40f,
                 -99999.5f};
       d.e = {1e38f, 1e-38f, 1e-45f, 0.999995f, 5e-5f, 123456.0f};
       d.scale = 1.0f;
     }},
    {"codes at the edges of three columns",
     [](DataSet& d) {
       // -99 and 999 are the smallest and largest numbers that fit in three columns.
       d.ixcode = -99;
       d.iycode = 999;
       d.izcode = 998;
     }},
    {"captions and titles using every column",
     [](DataSet& d) {
       d.longtitle1 = field<kTitleLen>(std::string(kTitleLen - 1, '=') + "|");
       d.xcaption = field<kCaptionLen>(std::string(kCaptionLen - 1, 'x') + "|");
       d.xcaption2 = field<kCaptionLen>("|" + std::string(kCaptionLen - 1, 'X'));
       // Exactly 40 characters. The blank in the first column and the letter in the last show that
       // the text is neither trimmed nor shifted.
       d.ycaption = field<kCaptionLen>(" leading blank, trailing letter        Z");
       d.zcaption2 = field<kCaptionLen>(std::string(kCaptionLen, '9'));
       d.nuserecs = 2;
       d.longtitle3 = field<kTitleLen>(std::string(kTitleLen, '~'));
     }},
    {"texts with quotes, commas, slashes and parentheses",
     [](DataSet& d) {
       // List-directed input would treat these characters as quotes, separators or a repeat count.
       // In titles and captions they have to come back as plain text.
       d.xcaption = field<kCaptionLen>("'a', \"b\" / (c)");
       d.longtitle2 = field<kTitleLen>("1, 2 / 3*4 ,, 'x'");
     }},
};

TEST_F(Put2daThenGet2da, Shapes) {
  std::vector<DataSet> sets;
  for (const ShapeCase& c : kShapeCases) {
    DataSet d = worked_example();
    c.change(d);
    // A case that has not set a title of its own gets its name as the title. round_trip prints the
    // title in its trace, so a failure names the case.
    if (text(d.longtitle1) == text(worked_example().longtitle1))
      d.longtitle1 = field<kTitleLen>(c.name);
    sets.push_back(d);
  }
  // All cases share one file, so each read also checks that the previous one stopped at the right
  // record.
  round_trip(sets);
}

// Random data sets from a fixed seed.
class Draw : public test_support::SeededDraws {
 public:
  using SeededDraws::SeededDraws;
  bool percent(int p) { return between(1, 100) <= p; }
  // Any finite value: zeros of both signs, small integers, subnormals, and
  // bit patterns over the whole exponent range.
  float value() {
    // Sign, mantissa and kind are drawn for every kind, even where one of them goes unused.
    const std::uint32_t sign = next() & 0x80000000u;
    const std::uint32_t mantissa = next() & 0x007fffffu;
    const int kind = between(1, 10);
    if (kind == 1) return std::bit_cast<float>(sign);
    if (kind == 2) return static_cast<float>(between(-1000, 1000));
    // An exponent of 0 with a mantissa is a subnormal, or a zero if the mantissa happens to be 0.
    if (kind == 3) return std::bit_cast<float>(sign | mantissa);
    // 1 to 254 are the exponents of normal numbers. 255 would make an infinity or a NaN, which
    // cannot be read back.
    const auto exponent = static_cast<std::uint32_t>(between(1, 254));
    return std::bit_cast<float>(sign | exponent << 23 | mantissa);
  }
  float scale() {
    static constexpr float kSpecial[] = {
        0.0f,   -0.0f,   1e-31f, -1e-31f,
        1e-30f, -1e-30f, 1e30f,  std::numeric_limits<float>::denorm_min()};
    const int kind = between(1, 10);
    // Four draws in ten give exactly 1.0, for which no scaling is expected. Three give a number of
    // either sign with a magnitude from 2^-27 to just below 2^28, as the exponent is stored with
    // 127 added. The remaining three take a value from the table, mostly around the floor.
    if (kind <= 4) return 1.0f;
    if (kind <= 7) {
      return std::bit_cast<float>((next() & 0x80000000u) |
                                  static_cast<std::uint32_t>(between(100, 154)) << 23 |
                                  (next() & 0x007fffffu));
    }
    return kSpecial[between(0, std::size(kSpecial) - 1)];
  }
  template <std::size_t N>
  std::array<char, N> chars() {
    // The length runs from 0 to N and the characters from blank to tilde, so no line feed can
    // break a record in two.
    std::string s(static_cast<std::size_t>(between(0, N)), ' ');
    for (char& c : s) c = static_cast<char>(between(' ', '~'));
    return field<N>(s);
  }
};

// Draws a data set that the writer must accept and the reader must be able to return. The order of
// the draws matters: adding or moving one changes everything that follows from the same seed.
DataSet random_data_set(Draw& draw) {
  DataSet d;
  d.longtitle1 = draw.chars<kTitleLen>();
  d.longtitle2 = draw.chars<kTitleLen>();
  d.longtitle3 = draw.chars<kTitleLen>();
  for (CaptionField* c :
       {&d.xcaption, &d.xcaption2, &d.ycaption, &d.ycaption2, &d.zcaption, &d.zcaption2})
    *c = draw.chars<kCaptionLen>();
  // Kept within three columns, as wider codes would be written as asterisks and could not be read
  // back.
  d.ixcode = draw.between(-99, 999);
  d.iycode = draw.between(-99, 999);
  d.izcode = draw.between(-99, 999);
  d.nuserecs = draw.between(-1, 5);
  d.iflag = draw.between(dataset::kValuesOnly, dataset::kValuesThenErrors);
  // About one data set in twenty may have axes of up to 120, which spreads coordinates and values
  // over many lines.
  const int largest = draw.percent(5) ? 120 : 12;
  // Starting at -2 brings in empty and negative axes, and two negative ones can give a positive
  // grid.
  d.nxc = draw.between(-2, largest);
  d.nyc = draw.between(-2, largest);
  d.ixmode = draw.between(0, 1);
  d.iymode = draw.between(0, 1);
  for (int i = 0; i < d.nxc; ++i) d.x.push_back(draw.value());
  for (int i = 0; i < d.nyc; ++i) d.y.push_back(draw.value());
  const std::size_t n = entries(grid(d));
  // The capacity is the grid or up to two more, so the writer does not refuse it. The vectors hold
  // just the n cells that the grid uses.
  d.ndata = static_cast<int>(n) + draw.between(0, 2);
  for (std::size_t i = 0; i < n; ++i) {
    d.data.push_back(draw.value());
    d.e.push_back(draw.value());
  }
  d.scale = draw.scale();
  return d;
}

TEST_F(Put2daThenGet2da, GeneratedShapes) {
  Draw draw(20240611u);
  std::vector<DataSet> sets;
  for (int i = 0; i < 300; ++i) sets.push_back(random_data_set(draw));
  round_trip(sets);
}

// Values that are not finite go out as INF, -INF and NAN, which no numeric
// input field or list-directed value takes back: the reader reports the
// record that holds them.
struct NotFiniteCase {
  const char* name;
  std::function<void(DataSet&)> change;
  std::string messages;
  // The codes expected after reading. kFailed in izcode stands for a data set that failed, kFailed
  // in ixcode for the X axis alone; 5 and 100 are the example's own codes.
  int ixcode, izcode;
};
// The writer takes these values without complaint, so the messages listed are the reader's. The
// infinite coordinate is the one case that leaves izcode intact.
const NotFiniteCase kNotFiniteCases[] = {
    {"NaN value", [](DataSet& d) { d.data[2] = kNaN; }, kReadFailed, 5, dataset::kFailed},
    {"infinite error, pairs",
     [](DataSet& d) {
       d.iflag = dataset::kPairs;
       d.e[0] = kInf;
     },
     kReadFailed, 5, dataset::kFailed},
    {"negative infinite value, values then errors",
     [](DataSet& d) {
       d.iflag = dataset::kValuesThenErrors;
       d.data[5] = -kInf;
     },
     kReadFailed, 5, dataset::kFailed},
    {"infinite coordinate: that axis fails, the rest reads", [](DataSet& d) { d.x[2] = kInf; },
     kAxisFailed, dataset::kFailed, 100},
    {"NaN scale", [](DataSet& d) { d.scale = kNaN; }, kReadFailed, 5, dataset::kFailed},
    {"infinite scale", [](DataSet& d) { d.scale = -kInf; }, kReadFailed, 5, dataset::kFailed},
};

TEST_F(Put2daThenGet2da, NotFinite) {
  for (const NotFiniteCase& c : kNotFiniteCases) {
    SCOPED_TRACE(c.name);
    DataSet d = worked_example();
    c.change(d);
    std::string messages;
    write_file({&d}, &messages);
    ASSERT_EQ(messages, "");
    connect(kReadUnit, path("out.txt"), "OLD");
    ReadBack r;
    messages = captured_stdout([&] { r = get(d); });
    // Frees the reading unit, which the next case connects again to a newly written file of the
    // same name.
    EXPECT_EQ(recio::disconnect(kReadUnit).code, 0);
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(r.ixcode, c.ixcode);
    EXPECT_EQ(r.izcode, c.izcode);
    // The title comes before the record that fails, so it is returned in every case.
    EXPECT_EQ(text(r.longtitle1), text(d.longtitle1));
    // When the data set has failed, its values are not examined. In the remaining case they must
    // be complete in spite of the failed axis.
    if (c.izcode != dataset::kFailed)
      expect_entries("data", r.data, through_fields(d.data, d.data.size(), kValueDigits, d.scale));
  }
}

}  // namespace
