// The text reader GET2DA and its axis reader GETAXIS on files and streams:
// every failure row, the edge cases of the records, and the exact message lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"
#include "support/captured_stdout.h"
#include "support/connect.h"
#include "support/data_sets.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "textfile/textfile.h"

namespace {

using dataset::kCaptionLen;
using dataset::kTitleLen;
using test_support::captured_stdout;
using test_support::kPassedMode;
using test_support::kUnset;
using test_support::kUntouched;
using test_support::padded;
using test_support::text;

// Every test in the fixture shares this unit, so each one has to leave it disconnected; TearDown
// sees to that. The flag record test also connects kUnit + 1 for its direct read.
constexpr int kUnit = 31;
// Larger than the capacities passed to the reader (at most 4 per axis and 8 values), so a write
// past a capacity lands in a marked entry of the array, where expect_values can see it, and not in
// other memory.
constexpr int kRoom = 32;  // entries of each array a test provides
// One above the smallest integer, because that integer itself is an expected count in kReadCases.
// No row expects this value for a code, so it can mean "not checked".
constexpr int kAnyCode = std::numeric_limits<int>::min() + 1;  // a code the row does not check

// These lines are compared byte for byte with what reaches standard output, so the leading blank
// and the line feed belong to the expected text.
constexpr std::string_view kNoMore = " ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)\n";
constexpr std::string_view kEof = " ERROR - END OF FILE DURING READ IN GET2DA\n";
constexpr std::string_view kError = " ERROR - DURING READ IN GET2DA\n";
// The blank before the line feed in the two conflict messages is part of the line; dropping it
// here makes the rows with a conflict fail.
constexpr std::string_view kXConflict = " WARNING: NO. OF X COORDS CONFLICT IN GET2DA \n";
constexpr std::string_view kYConflict = " WARNING: NO. OF Y COORDS CONFLICT IN GET2DA \n";
constexpr std::string_view kTooSmall = " ERROR: DATA ARRAY TOO SMALL IN GET2DA\n";
constexpr std::string_view kBadFlag = " ERROR: INVALID IFLAG VALUE IN GET2DA\n";
constexpr std::string_view kAxis = " ERROR IN GET2DA - GETAXIS\n";
constexpr std::string_view kTooMany = " WARNING: TOO MANY COORDS IN GET2DA - GETAXIS\n";

// Repeats a message line, so that 2 * kAxis is the text of two failed axes. A count of zero or
// less gives an empty string.
std::string operator*(int times, std::string_view s) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Title, X, Y and Z code records (Z code 30) and a user-record count of 0.
constexpr std::string_view kHeader = "Title\n  1\n  2\n 30\n  0\n";
// Two points on each axis, a 2 x 2 grid, the values on one record.
constexpr std::string_view kAxes = "2\n1 2\n2\n10 20\n";
// The records of kAxes followed by dimensions 2 x 2, scale 1.0, flag 1 and a format of four
// 6-column fields, which the 24 columns of the value record fill exactly. The defaults of ReadCase
// describe the outcome of reading it after kHeader.
constexpr std::string_view kGrid =
    "2\n1 2\n2\n10 20\n2 2 1.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n";

// The fields of one reader call, set up as a caller would: room for 4
// coordinates on each axis and 8 values.
struct Reader : test_support::ReaderCall<kRoom> {
  // The numbers are the axis capacity and the data capacity. They travel in nxc, nyc and ndata,
  // which the call overwrites with counts, so a Reader serves for one call unless these are set
  // again.
  Reader() : ReaderCall(kUnit, 4, 8) {}
};

// Fails every read with an errno.
class FailingBackend final : public recio::Backend {
 public:
  // A read returns a byte count, so its error comes back as a negated errno; write returns the
  // errno itself, with 0 for success.
  std::int64_t read(char*, std::size_t) override { return -EIO; }
  int write(const char*, std::size_t) override { return EIO; }
  int seek(std::int64_t) override { return 0; }
  int truncate(std::int64_t) override { return 0; }
  bool seekable() const override { return false; }
  int reopen(bool) override { return 0; }
};

// File puts the content in a real file and connects it by name; Pipe hands the same bytes to the
// unit through a memory backend that refuses to seek. Running a case both ways shows that the
// result does not depend on going back in the input.
enum class Stream { File, Pipe };

// A test connects kUnit with open() or connect(), calls read() for the message lines, looks at the
// fields left in its Reader, and may then call next_record() to see where the unit stands. The
// position belongs to the unit, so successive read() calls go through the data sets of one file in
// turn.
class Get2da : public testing::Test {
 protected:
  // Runs after a failed assertion too, so the next test finds the unit free. The outcome is
  // dropped because a test may already have disconnected it. It comes before the destruction of
  // dir_, so the unit has let go of its file when the directory is removed.
  void TearDown() override { (void)recio::disconnect(kUnit); }

  // Connects kUnit to `content`: a file in the temporary directory, or a
  // stream that cannot seek.
  void open(std::string_view content, Stream stream = Stream::File) {
    (void)recio::disconnect(kUnit);
    // The content is copied into the backend and the unit takes ownership of that backend, so
    // neither has to be kept alive by the test.
    if (stream == Stream::Pipe) {
      ASSERT_TRUE(recio::connect_backend(
                      kUnit, std::make_unique<recio::MemoryBackend>(std::string(content), false),
                      recio::Form::Formatted)
                      .ok());
      return;
    }
    // One name serves every call within a test: the unit was disconnected above, so the file can
    // be emptied and written again before it is reconnected.
    const std::filesystem::path file = dir_ / "data.txt";
    test_support::write_file(file, content);
    connect(file);
  }
  // Does not disconnect first, unlike open(), so a test that connects several files in a loop has
  // to disconnect kUnit itself. Reads the file where it lies, which suits the data directory and
  // devices.
  void connect(const std::filesystem::path& file) {
    // Kept in a local string because connect_file passes on a pointer and a length into it, which
    // have to stay valid during the call.
    const std::string name = file.string();
    // A fatal assertion returns from the function it stands in, so it needs a function returning
    // void and ends connect() alone, not the test that called it.
    ASSERT_EQ(test_support::connect_file(kUnit, name, "OLD").code, 0) << name;
  }

  // Runs GET2DA on r and returns its message lines.
  std::string read(Reader& r) {
    // Descriptor 1 is redirected just for the duration of the call, so the returned text holds the
    // routine's own lines and none of the test framework's output.
    return captured_stdout([&] {
      // The argument list is built over r's own fields, so the counts, codes, texts and arrays are
      // found in r once the call returns.
      dataset::ReaderArgs args = r.args();
      textfile::get2da(args);
    });
  }

  // The record the unit stands at, without its trailing blanks, or "<eof>".
  std::string next_record() {
    std::array<char, kTitleLen> record{};
    // Reading moves the unit past this record, so a second call would give the one after it. The
    // field takes up to 80 characters, and a shorter record is filled with blanks.
    const recio::Outcome o = recio::FormattedRead(kUnit, "(A80)").item(record).finish();
    if (o.end_of_file()) return "<eof>";
    std::string s = text(record);
    // For a record of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole
    // string is erased and the result is empty. For "NEXT" and 76 blanks it gives 3, and the
    // erasing starts at 4.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }

  // The framework builds a new fixture object for each test, so the tests get separate directories
  // and their data.txt files cannot meet.
  test_support::TempDir dir_{"get2da"};
};

// The first entries of `got` are `want`, sign of zero included; unless the
// extent is open, the entry after them is untouched.
void expect_values(const std::array<float, kRoom>& got, const std::vector<float>& want,
                   const char* what, bool open_extent = false) {
  // Adds the array's name to each failure reported below, since the same checks run on x, y, data
  // and e.
  SCOPED_TRACE(what);
  for (std::size_t i = 0; i < want.size(); ++i) {
    // Exact comparison, with no tolerance: the rows give the float the reader has to produce, down
    // to the last bit. A wanted value of kUntouched says that the entry was not written.
    EXPECT_EQ(got[i], want[i]) << "entry " << i;
    // Needed beside the comparison above because -0.0f == 0.0f holds. The rows with scale 0 and
    // with a negative scale expect negative zeros and would pass without them otherwise.
    EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << "sign of entry " << i;
  }
  // Nothing beyond what the reader is to fill.
  if (!open_extent && want.size() < got.size()) {
    // With want = {1, 2} this looks at entry 2, which must still be -99. An empty want therefore
    // checks entry 0, that is, that nothing was stored at the start of the array.
    EXPECT_EQ(got[want.size()], kUntouched) << "entry " << want.size();
  }
}

// ---------------------------------------------------------------------------
// Calls that complete: every row is followed in its file by the record "NEXT",
// where the unit should stand afterwards unless the row says otherwise.
struct ReadCase {
  const char* name;
  // Placed between the header and the record "NEXT" when the file is put together, so it has to
  // end with a line feed.
  std::string body;  // the records after the header
  // Replaced by the row that puts the code 999 in the file, to tell a 999 that was read from a 999
  // that reports a conflict.
  std::string header = std::string(kHeader);
  // Stored in nxc, nyc and ndata before the call. The same three fields come back as counts, which
  // are expected separately below.
  int cap_x = 4, cap_y = 4, cap_data = 8;
  std::string messages = "";
  // The codes that kHeader holds. A conflict, a data array that is too small or an invalid flag
  // turns izcode into 999 and leaves the two axis codes as read.
  int izcode = 30, ixcode = 1, iycode = 2;
  // A mode is 0 when the axis has as many coordinates as the grid has cells along it, and 1 when
  // it has one more: 3 coordinates on 2 columns are boundaries. Any other difference, such as 3
  // coordinates on 1 column, is a conflict, and the mode keeps what the caller passed,
  // kPassedMode.
  int nxc = 2, ixmode = 0, nyc = 2, iymode = 0, ndata = 4, iflag = 1;
  // Values read with flag 1 bring no errors of their own, and the reader sets e to zero for as
  // many entries as it reads values, hence the four zeros.
  std::vector<float> x = {1, 2}, y = {10, 20}, data = {1, 2, 3, 4}, e = {0, 0, 0, 0};
  // What next_record() gives after the call. Rows whose values stay unread, or are read in part,
  // name the first record left over.
  const char* next = "NEXT";
};

// Each row names just the fields that differ from the defaults, in the order of their declaration,
// as designated initializers require. Take the grid one row above the capacity: 2 x 3 cells make 6
// values for room of 4, so ndata comes back as 4, two records are read and scaled by 2 to 2, 4, 6,
// 8, and "   5.0   6.0" is left for the next read. Its 2 Y coordinates on 3 rows add the Y
// conflict line before the line about the array.
const ReadCase kReadCases[] = {
    {.name = "points on both axes, values only", .body = std::string(kGrid)},
    {.name = "pairs of value and error",
     .body = std::string(kAxes) +
             "2 2 1.0\n 2(4F6.1)\n   1.0   0.1   2.0   0.2\n   3.0   0.3   4.0   0.4\n",
     .iflag = 2,
     .e = {0.1f, 0.2f, 0.3f, 0.4f}},
    {.name = "values then errors, the errors on a record of their own",
     .body = std::string(kAxes) + "1 2 1.0\n 3(4F6.1)\n   1.0   2.0\n   0.1   0.2\n",
     .nxc = 2,
     .ixmode = 1,
     .ndata = 2,
     .iflag = 3,
     .data = {1, 2},
     .e = {0.1f, 0.2f}},
    {.name = "bin boundaries on both axes",
     .body = "3\n1 2 3\n2\n10 20\n2 1 1.0\n 1(2F6.1)\n   1.0   2.0\n",
     .nxc = 3,
     .ixmode = 1,
     .nyc = 2,
     .iymode = 1,
     .ndata = 2,
     .x = {1, 2, 3},
     .data = {1, 2},
     .e = {0, 0}},
    {.name = "X conflict: two coordinates more than columns; the read goes on and scales",
     .body = "3\n1 2 3\n2\n10 20\n1 2 2.0\n 1(4F6.1)\n   1.0   2.0\n",
     .messages = std::string(kXConflict),
     .izcode = 999,
     .nxc = 3,
     .ixmode = kPassedMode,
     .ndata = 2,
     .x = {1, 2, 3},
     .data = {2, 4},
     .e = {0, 0}},
    {.name = "Y conflict: fewer coordinates than rows",
     .body = std::string(kAxes) + "2 3 1.0\n 1(6F6.1)\n   1.0   2.0   3.0   4.0   5.0   6.0\n",
     .messages = std::string(kYConflict),
     .izcode = 999,
     .iymode = kPassedMode,
     .ndata = 6,
     .data = {1, 2, 3, 4, 5, 6},
     .e = {0, 0, 0, 0, 0, 0}},
    {.name = "grid exactly at the capacity is read silently",
     .body = std::string(kGrid),
     .cap_data = 4},
    {.name = "grid one cell above the capacity",
     .body = std::string(kGrid),
     .cap_data = 3,
     .messages = std::string(kTooSmall),
     .izcode = 999,
     .ndata = 3,
     .data = {1, 2, 3},
     .e = {0, 0, 0}},
    {.name = "grid one row above the capacity: read and scaled up to it, the rest unread",
     .body = std::string(kAxes) + "2 3 2.0\n 1(2F6.1)\n   1.0   2.0\n   3.0   4.0\n   5.0   6.0\n",
     .cap_data = 4,
     .messages = std::string(kYConflict) + std::string(kTooSmall),
     .izcode = 999,
     .iymode = kPassedMode,
     .data = {2, 4, 6, 8},
     .next = "   5.0   6.0"},
    {.name = "every message of one call, in order",
     .body = "3\n1 2 3\n6\n10 20 30 40 50 60\n5 5 1.0\n 9(4F6.1)\n   1.0\n",
     .cap_x = 2,
     .messages = std::string(kTooMany) + std::string(kTooMany) + std::string(kXConflict) +
                 std::string(kYConflict) + std::string(kTooSmall) + std::string(kBadFlag),
     .izcode = 999,
     .ixmode = kPassedMode,
     .nyc = 4,
     .iymode = kPassedMode,
     .ndata = 8,
     .iflag = 9,
     .y = {10, 20, 30, 40},
     .data = {},
     .e = {},
     .next = "   1.0"},
    {.name = "X count above the capacity: the surplus record is read as the Y count",
     .body = "3\n1 2\n2\n10 20\n2 2 1.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .cap_x = 2,
     .messages = std::string(kTooMany)},
    {.name = "X count 0: no coordinates, an empty line before the Y count passed over",
     .body = "0\n\n2\n10 20\n0 2 1.0\n 1(4F6.1)\n   9.0\n",
     .nxc = 0,
     .ndata = 0,
     .x = {},
     .data = {},
     .e = {}},
    {.name = "negative X count and nx: no coordinates, no values, one value record passed over",
     .body = "-3\n2\n10 20\n-3 2 1.0\n 1(4F6.1)\n   9.0\n",
     .nxc = -3,
     .ndata = -6,
     .x = {},
     .data = {},
     .e = {}},
    {.name = "null X count keeps the capacity and reads that many coordinates",
     .body = ",\n1 2\n2\n10 20\n2 2 1.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .cap_x = 2},
    {.name = "coordinates on the count record are dropped with it",
     .body = "2 1 2\n3 4\n2\n10 20\n2 2 1.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .x = {3, 4}},
    {.name = "a letter among the X coordinates: axis 999, its record passed over, read goes on",
     .body = "2\n1 x\n2\n10 20\n2 2 1.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .messages = std::string(kAxis),
     .ixcode = 999,
     .x = {1}},
    {.name = "a code of 999 in the file comes back without a message",
     .body = std::string(kGrid),
     .header = "Title\n  1\n  2\n999\n  0\n",
     .izcode = 999},
    {.name = "product of the dimensions above the integer range is cut to the capacity",
     .body =
         "0\n0\n100000 100000 1.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n   5.0   6.0   7.0   8.0\n",
     .messages = std::string(kXConflict) + std::string(kYConflict) + std::string(kTooSmall),
     .izcode = 999,
     .nxc = 0,
     .ixmode = kPassedMode,
     .nyc = 0,
     .iymode = kPassedMode,
     .ndata = 8,
     .x = {},
     .y = {},
     .data = {1, 2, 3, 4, 5, 6, 7, 8},
     .e = {0, 0, 0, 0, 0, 0, 0, 0}},
    {.name = "product below the smallest integer: ndata 0, no values, one record passed over",
     .body = "0\n0\n100000 -100000 1.0\n 1(4F6.1)\n   1.0\n",
     .messages = std::string(kXConflict) + std::string(kYConflict),
     .izcode = 999,
     .nxc = 0,
     .ixmode = kPassedMode,
     .nyc = 0,
     .iymode = kPassedMode,
     .ndata = 0,
     .x = {},
     .y = {},
     .data = {},
     .e = {}},
    {.name = "extreme counts: smallest integer equal to nx, largest one below a count",
     .body = "-2147483648\n-2147483648\n2147483647 -2147483648 1.0\n 1(F6.1)\n   1.0\n",
     .messages = std::string(kXConflict),
     .izcode = 999,
     .nxc = std::numeric_limits<int>::min(),
     .ixmode = kPassedMode,
     .nyc = std::numeric_limits<int>::min(),
     .ndata = 0,
     .x = {},
     .y = {},
     .data = {},
     .e = {}},
    {.name = "smallest integer as the product: ndata takes it, no values",
     .body = "0\n1\n10\n-2147483648 1 1.0\n 1(F6.1)\n   1.0\n",
     .messages = std::string(kXConflict),
     .izcode = 999,
     .nxc = 0,
     .ixmode = kPassedMode,
     .nyc = 1,
     .ndata = std::numeric_limits<int>::min(),
     .x = {},
     .y = {10},
     .data = {},
     .e = {}},
    // The scale rule.
    {.name = "scale exactly 1 leaves the values bit for bit",
     .body = std::string(kAxes) + "2 2 1.0\n 1(4F6.3)\n 0.100 0.300-0.700 1.000\n",
     .data = {0.1f, 0.3f, -0.7f, 1.0f}},
    {.name = "scale one step above 1 multiplies",
     .body = std::string(kAxes) + "2 2 1.00000012\n 1(4F6.3)\n 0.100 0.300-0.700 1.000\n",
     .data = {0.1f * 1.00000012f, 0.3f * 1.00000012f, -0.7f * 1.00000012f, 1.00000012f}},
    {.name = "scale 0.5 halves values and errors",
     .body = std::string(kAxes) +
             "2 2 0.5\n 2(8F6.1)\n   1.0   0.2   2.0   0.4   3.0   0.6   4.0   0.8\n",
     .iflag = 2,
     .data = {0.5f, 1, 1.5f, 2},
     .e = {0.1f, 0.2f, 0.3f, 0.4f}},
    {.name = "scale 0 gives zeros, negative zero for a negative value",
     .body = std::string(kAxes) + "2 2 0\n 1(4F6.1)\n  -1.0   2.0  -3.0   4.0\n",
     .data = {-0.0f, 0, -0.0f, 0}},
    {.name = "negative scale turns the zero errors of values-only into negative zeros",
     .body = std::string(kAxes) + "2 2 -2\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .data = {-2, -4, -6, -8},
     .e = {-0.0f, -0.0f, -0.0f, -0.0f}},
    {.name = "dimensions over several records",
     .body = std::string(kAxes) + "2\n2\n2.0\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .data = {2, 4, 6, 8}},
    {.name = "scale left null means no scaling",
     .body = std::string(kAxes) + "2,2,,\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n"},
    {.name = "a slash first: nx and ny keep the capacities, no scaling",
     .body = std::string(kAxes) + "/\n 1(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .cap_x = 2,
     .cap_y = 2},
    // The flag record.
    {.name = "flag in column 3 after two blanks, format text from column 4",
     .body = std::string(kAxes) +
             "2 2 1.0\n  3(4F6.1)\n   1.0   2.0   3.0   4.0\n   0.1   0.2   0.3   0.4\n",
     .iflag = 3,
     .e = {0.1f, 0.2f, 0.3f, 0.4f}},
    {.name = "format text from column 4 running to column 83",
     .body = std::string(kAxes) + "2 2 1.0\n  1(4F6.1" + std::string(73, ' ') +
             ")\n   1.0   2.0   3.0   4.0\n"},
    {.name = "flag in column 1 and a blank",
     .body = std::string(kAxes) + "2 2 1.0\n1 (4F6.1)\n   1.0   2.0   3.0   4.0\n"},
    {.name = "a comma ends the flag field",
     .body = std::string(kAxes) +
             "2 2 1.0\n2,(8F6.1)\n   1.0   0.1   2.0   0.2   3.0   0.3   4.0   0.4\n",
     .iflag = 2,
     .e = {0.1f, 0.2f, 0.3f, 0.4f}},
    {.name = "blank flag before the format text: invalid, the values stay unread",
     .body = std::string(kAxes) + "2 2 1.0\n  (4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .messages = std::string(kBadFlag),
     .izcode = 999,
     .iflag = 0,
     .data = {},
     .e = {},
     .next = "   1.0   2.0   3.0   4.0"},
    {.name = "flag 0 in column 3: invalid",
     .body = std::string(kAxes) + "2 2 1.0\n  0(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .messages = std::string(kBadFlag),
     .izcode = 999,
     .iflag = 0,
     .data = {},
     .e = {},
     .next = "   1.0   2.0   3.0   4.0"},
    {.name = "flag 4: invalid",
     .body = std::string(kAxes) + "2 2 1.0\n 4(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .messages = std::string(kBadFlag),
     .izcode = 999,
     .iflag = 4,
     .data = {},
     .e = {},
     .next = "   1.0   2.0   3.0   4.0"},
    {.name = "no values: each of the two statements of values-then-errors passes one record",
     .body = "0\n0\n0 0 1.0\n 3(4F6.1)\n   1.0\n   2.0\n",
     .nxc = 0,
     .nyc = 0,
     .ndata = 0,
     .iflag = 3,
     .x = {},
     .y = {},
     .data = {},
     .e = {}},
};

// Goes through the whole table twice, once per kind of stream, and compares messages, codes,
// counts, arrays and the final position of the unit.
TEST_F(Get2da, ReadsEachCaseOnFilesAndStreamsThatCannotSeek) {
  for (const Stream stream : {Stream::File, Stream::Pipe}) {
    for (const ReadCase& c : kReadCases) {
      // The row names repeat on the second pass, so the trace says which kind of stream a failure
      // belongs to.
      SCOPED_TRACE(testing::Message() << c.name << (stream == Stream::Pipe ? " (pipe)" : ""));
      // Reconnecting for every row starts it at its first record, whatever the row before left
      // unread. "NEXT" behind the body is the record that shows whether too many or too few were
      // taken.
      open(c.header + c.body + "NEXT\n", stream);
      // A fresh Reader restores the marks; with values left from the row before, the checks for
      // untouched entries would mean nothing.
      Reader r;
      // From here the row's capacities replace the 4, 4 and 8 of the constructor. They have to be
      // set before read(), which takes them as limits and returns counts in their place.
      r.nxc = c.cap_x;
      r.nyc = c.cap_y;
      r.ndata = c.cap_data;
      EXPECT_EQ(read(r), c.messages);
      EXPECT_EQ(r.izcode, c.izcode);
      EXPECT_EQ(r.ixcode, c.ixcode);
      EXPECT_EQ(r.iycode, c.iycode);
      EXPECT_EQ(r.nxc, c.nxc);
      EXPECT_EQ(r.ixmode, c.ixmode);
      EXPECT_EQ(r.nyc, c.nyc);
      EXPECT_EQ(r.iymode, c.iymode);
      EXPECT_EQ(r.ndata, c.ndata);
      EXPECT_EQ(r.iflag, c.iflag);
      expect_values(r.x, c.x, "x");
      expect_values(r.y, c.y, "y");
      expect_values(r.data, c.data, "data");
      expect_values(r.e, c.e, "e");
      // Has to follow read(), because it takes a record from the same unit.
      EXPECT_EQ(next_record(), c.next);
    }
  }
}

// ---------------------------------------------------------------------------
// Calls that end early: the message lines, the three codes and, where a row
// gives them, the values transferred before the end.
struct FailureCase {
  const char* name;
  // The whole file, header included; nothing is appended to it, since where it stops is often the
  // point of the row.
  std::string file;
  std::string messages;
  // A code left at kAnyCode is not compared. kUnset, by contrast, is a real expectation: the call
  // ended before it stored that field.
  int izcode = 999, ixcode = kAnyCode, iycode = kAnyCode, iflag = kAnyCode;
  // Empty means not checked, unlike in ReadCase, where an empty list demands an untouched first
  // entry. Here that demand is written {kUntouched}.
  std::vector<float> data = {}, e = {};
};

// A complete start up to and including the dimensions, so that the flag record comes next. The
// scale is 2.0 to make scaling visible: a row that expects 1, 2, 3, 4 would get 2, 4, 6, 8 if the
// values were scaled before the call ended. It has to be defined above kFailureCases, whose rows
// are built from it during start-up.
const std::string kThrough = std::string(kHeader) + std::string(kAxes) + "2 2 2.0\n";

// The rows follow the order of the records in a data set, then turn to unreadable fields. A failed
// axis does not end the call: with the file stopping at the X count, each axis prints its line and
// gets code 999, and the dimensions then meet the end of the file, which makes three lines. If the
// X axis is complete, ixcode stays 1 and one axis line is left. The end of the file at the title
// is the one case with 998.
const FailureCase kFailureCases[] = {
    {.name = "empty file",
     .file = "",
     .messages = std::string(kNoMore),
     .izcode = 998,
     .ixcode = kUnset,
     .iycode = kUnset},
    {.name = "end of file at the X code record", .file = "Title\n", .messages = std::string(kEof)},
    {.name = "end of file at the Y code record",
     .file = "Title\n  1\n",
     .messages = std::string(kEof)},
    {.name = "end of file at the Z code record",
     .file = "Title\n  1\n  2\n",
     .messages = std::string(kEof)},
    {.name = "end of file at the user-record count",
     .file = "Title\n  1\n  2\n  3\n",
     .messages = std::string(kEof)},
    {.name = "end of file at the first user record",
     .file = "Title\n  1\n  2\n  3\n  1\n",
     .messages = std::string(kEof)},
    {.name = "end of file at a passed-over user record",
     .file = "Title\n  1\n  2\n  3\n  3\none\ntwo\n",
     .messages = std::string(kEof)},
    {.name = "end of file at the X count: both axes fail, then the dimensions",
     .file = std::string(kHeader),
     .messages = 2 * kAxis + std::string(kEof),
     .ixcode = 999,
     .iycode = 999},
    {.name = "end of file inside the X coordinates",
     .file = std::string(kHeader) + "2\n1\n",
     .messages = 2 * kAxis + std::string(kEof),
     .ixcode = 999,
     .iycode = 999},
    {.name = "end of file at the Y count",
     .file = std::string(kHeader) + "2\n1 2\n",
     .messages = std::string(kAxis) + std::string(kEof),
     .ixcode = 1,
     .iycode = 999},
    {.name = "end of file inside the Y coordinates",
     .file = std::string(kHeader) + "2\n1 2\n2\n10\n",
     .messages = std::string(kAxis) + std::string(kEof),
     .ixcode = 1,
     .iycode = 999},
    {.name = "end of file at the dimensions",
     .file = std::string(kHeader) + std::string(kAxes),
     .messages = std::string(kEof),
     .ixcode = 1,
     .iycode = 2},
    {.name = "end of file at the flag record",
     .file = kThrough,
     .messages = std::string(kEof),
     .iflag = kUnset},
    // A flag record ended by the end of the file: the fields it holds are
    // read as they stand, and then the end of the file ends the call.
    {.name = "flag record without a line feed",
     .file = kThrough + " 1(4F6.1)",
     .messages = std::string(kEof),
     .iflag = 1},
    {.name = "flag in column 3 after two blanks, without a line feed",
     .file = kThrough + "  2(4F6.1)",
     .messages = std::string(kEof),
     .iflag = 2},
    {.name = "flag -1 without a line feed: the end of the file, not the invalid flag",
     .file = kThrough + "-1(4F6.1)",
     .messages = std::string(kEof),
     .iflag = -1},
    {.name = "flag 4 without a line feed",
     .file = kThrough + " 4(4F6.1)",
     .messages = std::string(kEof),
     .iflag = 4},
    {.name = "a comma ends the flag field, without a line feed",
     .file = kThrough + "3,(4F6.1)",
     .messages = std::string(kEof),
     .iflag = 3},
    {.name = "the flag alone, in two columns",
     .file = kThrough + " 3",
     .messages = std::string(kEof),
     .iflag = 3},
    {.name = "one column: the flag field meets the end of the file",
     .file = kThrough + "1",
     .messages = std::string(kEof),
     .iflag = kUnset},
    {.name = "more than 83 columns without a line feed",
     .file = kThrough + " 2(4F6.1)" + std::string(80, ' ') + "x",
     .messages = std::string(kEof),
     .iflag = 2},
    {.name = "a letter in the flag field comes before the end of the file",
     .file = kThrough + "x1(4F6.1)",
     .messages = std::string(kError)},
    {.name = "end of file at the values",
     .file = kThrough + " 1(4F6.1)\n",
     .messages = std::string(kEof)},
    {.name = "last value record without a line feed: values kept, errors not set, no scaling",
     .file = kThrough + " 1(4F6.1)\n   1.0   2.0   3.0   4.0",
     .messages = std::string(kEof),
     .data = {1, 2, 3, 4},
     .e = {kUntouched}},
    {.name = "end of file inside the pairs",
     .file = kThrough + " 2(4F6.1)\n   1.0   0.1   2.0   0.2\n",
     .messages = std::string(kEof),
     .data = {1, 2},
     .e = {0.1f, 0.2f}},
    {.name = "end of file at the errors of values-then-errors",
     .file = kThrough + " 3(4F6.1)\n   1.0   2.0   3.0   4.0\n",
     .messages = std::string(kEof),
     .data = {1, 2, 3, 4},
     .e = {kUntouched}},
    {.name = "a letter in a code field", .file = "Title\n ab\n", .messages = std::string(kError)},
    {.name = "a letter in the user-record count",
     .file = "Title\n  1\n  2\n  3\n  x\n",
     .messages = std::string(kError)},
    {.name = "a letter among the dimensions",
     .file = std::string(kHeader) + std::string(kAxes) + "2 2 x\n",
     .messages = std::string(kError)},
    {.name = "a letter in the flag field",
     .file = kThrough + "x1(4F6.1)\n   1.0\n",
     .messages = std::string(kError)},
    {.name = "a format text the layer rejects",
     .file = kThrough + " 1(4Q6.1)\n   1.0\n",
     .messages = std::string(kError),
     .data = {kUntouched}},
    {.name = "a letter among the values: the values before it kept, no scaling",
     .file = kThrough + " 1(4F6.1)\n   1.0   2.0   abc\n",
     .messages = std::string(kError),
     .data = {1, 2}},
};

// Compares the messages and izcode for every row, and the other fields where the row gives them.
TEST_F(Get2da, EndsEarlyWithTheMessageAndStatusOfEachFailure) {
  for (const FailureCase& c : kFailureCases) {
    SCOPED_TRACE(c.name);
    open(c.file);
    Reader r;
    EXPECT_EQ(read(r), c.messages);
    EXPECT_EQ(r.izcode, c.izcode);
    // Many rows end before or regardless of the axis codes and leave them open, so these three
    // comparisons depend on the row.
    if (c.ixcode != kAnyCode) {
      EXPECT_EQ(r.ixcode, c.ixcode);
    }
    if (c.iycode != kAnyCode) {
      EXPECT_EQ(r.iycode, c.iycode);
    }
    if (c.iflag != kAnyCode) {
      EXPECT_EQ(r.iflag, c.iflag);
    }
    // Where a field fails, what its item then holds is the layer's.
    if (!c.data.empty()) expect_values(r.data, c.data, "data", true);
    if (!c.e.empty()) expect_values(r.e, c.e, "e", true);
  }
}

// A flag record that ends the file without a line feed gives the flag and the
// outcome that one "(I2,A)" read of that record as a file gives.
TEST_F(Get2da, FlagRecordCutByTheEndOfTheFileReadsAsTheFileWould) {
  // A second unit for the direct read, so that it does not disturb the unit GET2DA reads from.
  constexpr int kOtherUnit = kUnit + 1;
  // Compiled once and used for every record below; it stands for the statement that reads a flag
  // record from a file.
  recio::FormatProgram flag_record;
  ASSERT_TRUE(recio::compile_format("(I2,A)", flag_record).ok());
  // The records cover one and two columns, blanks, signs, a comma on either side, letters and an
  // empty record. None has a line feed, so the end of the file cuts every one of them.
  for (const char* record :
       {" 1(F5.1)", "1", "", " ", "12", "-1", "+3x", "1,", ",1", " 3 ", "x", "1x(F5)", "-", "9(",
        "3 (F5.1)", " 2" /* the A field meets the end */}) {
    // The quotes make the empty record and those with blanks at their ends readable in a failure
    // message.
    SCOPED_TRACE(testing::Message() << '"' << record << '"');
    ASSERT_TRUE(recio::connect_backend(kOtherUnit, std::make_unique<recio::MemoryBackend>(record),
                                       recio::Form::Formatted)
                    .ok());
    // Starts with the same mark as the Reader's iflag. If the flag field is not transferred, as
    // with the single column "1", both sides still hold -7 and compare equal.
    int want = kUnset;
    std::array<char, dataset::kFormatLen> fmt{};
    // The expected flag and outcome come from this read and not from a table, so the test holds
    // GET2DA to whatever the I/O layer does with such a record.
    const recio::Outcome direct =
        recio::FormattedRead(kOtherUnit, flag_record).item(want).item(fmt).finish();
    // A record without a line feed has to end in a failure here as well; otherwise there would be
    // no outcome to translate into a message below.
    ASSERT_FALSE(direct.ok());
    (void)recio::disconnect(kOtherUnit);

    open(kThrough + record);
    Reader r;
    // The end of the file and a field that cannot be read have different message lines, and the
    // direct read decides which of the two is due.
    EXPECT_EQ(read(r), direct.end_of_file() ? kEof : kError);
    EXPECT_EQ(r.izcode, dataset::kFailed);
    EXPECT_EQ(r.iflag, want);
  }
}

TEST_F(Get2da, EndOfFileAtTheTitleChangesNoOtherField) {
  open("");
  Reader r;
  EXPECT_EQ(read(r), kNoMore);
  EXPECT_EQ(r.izcode, dataset::kNoMoreDataSets);
  // A second Reader that no call has touched serves as the reference for the marks and capacities
  // the constructor sets.
  Reader untouched;
  untouched.izcode = dataset::kNoMoreDataSets;
  EXPECT_EQ(
      std::tie(r.ndata, r.iflag, r.nxc, r.ixmode, r.ixcode, r.nyc, r.iymode, r.iycode, r.nuserecs),
      std::tie(untouched.ndata, untouched.iflag, untouched.nxc, untouched.ixmode, untouched.ixcode,
               untouched.nyc, untouched.iymode, untouched.iycode, untouched.nuserecs));
  // One title and one caption are compared in full. longtitle1 is left out, being the field of the
  // read that met the end of the file.
  EXPECT_EQ(r.longtitle2, untouched.longtitle2);
  EXPECT_EQ(r.xcaption, untouched.xcaption);
}

TEST_F(Get2da, FailsAtTheTitleOnUnitsThatCannotBeRead) {
  struct UnitCase {
    const char* name;
    int unit;
    // A function and not a backend, because connecting hands ownership to the unit and a backend
    // could not be moved out of the const table. Null where the row connects nothing.
    std::unique_ptr<recio::Backend> (*backend)();
    recio::Form form;
  };
  const UnitCase cases[] = {
      {"unit outside 0-99", recio::kMaxUnit + 1, nullptr, recio::Form::Formatted},
      {"unit connected unformatted", kUnit,
       []() -> std::unique_ptr<recio::Backend> {
         // The content is a complete data set, so what makes the read fail is the form of the
         // connection and not the data.
         return std::make_unique<recio::MemoryBackend>(std::string(kHeader) + std::string(kGrid));
       },
       recio::Form::Unformatted},
      {"stream whose reads fail", kUnit,
       []() -> std::unique_ptr<recio::Backend> { return std::make_unique<FailingBackend>(); },
       recio::Form::Formatted},
  };
  for (const UnitCase& c : cases) {
    SCOPED_TRACE(c.name);
    (void)recio::disconnect(kUnit);
    if (c.backend != nullptr) {
      ASSERT_TRUE(recio::connect_backend(kUnit, c.backend(), c.form).ok());
    }
    Reader r;
    // Replaces the unit the constructor put there; the row with a unit outside the range differs
    // from the others in this.
    r.ind = c.unit;
    // These failures must not look like the end of the data: the line is the read error and the
    // code 999, where an empty file gives the other line and 998.
    EXPECT_EQ(read(r), kError);
    EXPECT_EQ(r.izcode, dataset::kFailed);
    // Still the mark, which shows that the call stopped at the title and did not go on to the X
    // code record.
    EXPECT_EQ(r.ixcode, kUnset);
  }
}

// A title record that never ends (a device of zero bytes) is cut at 2^31 - 1
// bytes: the call ends with the read error, in bounded time.
TEST_F(Get2da, ATitleRecordWithoutEndFailsInsteadOfRunningForEver) {
  // The device is a feature of the platform, so the test is skipped where it does not exist.
  if (!std::filesystem::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  connect("/dev/zero");
  Reader r;
  EXPECT_EQ(read(r), kError);
  EXPECT_EQ(r.izcode, dataset::kFailed);
  EXPECT_EQ(r.ixcode, kUnset);
  // The field was filled with '#' before the call, so the 80 zero bytes show that the start of the
  // record was transferred although the read then failed.
  EXPECT_EQ(text(r.longtitle1), std::string(kTitleLen, '\0'));
}

// ---------------------------------------------------------------------------
// Run-time formats of several shapes, each reading the 2 x 2 grid 1.0, 2.5,
// -0.5, 400.0 from the records that follow its flag record.
struct FormatCase {
  // The flag is 1 in each row, in column 2, and the format text starts in column 3.
  const char* flag_record;
  // Complete records with their line feeds, as many as the format needs for four values.
  const char* values;
};
// Two rows worked through: under (4F6.2) the field "   100" has no decimal point, so its last two
// digits are decimals and it gives 1.00. Under (BZ,4F3.0) the record splits into "  1", "2.5",
// "-.5" and "4  ", and the last is 400 because its blanks count as zeros. When a format runs out
// before the four values are read, reading goes on with a new record, which is why (2F8.2) needs
// two.
constexpr FormatCase kFormatCases[] = {
    {" 1(1P8E12.4)", "  1.0000E+00  2.5000E+00 -5.0000E-01  4.0000E+02\n"},
    {" 1(1P,4E12.4)", "  1.0000E+00  2.5000E+00 -5.0000E-01  4.0000E+02\n"},
    {" 1(2F8.2)", "    1.00    2.50\n   -0.50  400.00\n"},  // reversion
    {" 1(4f6.1)", "   1.0   2.5  -0.5 400.0\n"},            // lower case
    {" 1(4F6.2)", "   100   250   -50 40000\n"},            // implied decimals
    {" 1(4F10.0)", "1.0,2.5,-0.5,4e2\n"},                   // commas end fields
    {" 1(BZ,4F3.0)", "  12.5-.54  \n"},                     // blanks as zeros
    {" 1(2X,2(F5.1,1X))", "ab  1.0   2.5\n -0.5 400.0\n"},  // reversion to the group
    {" 1(F4.1/(F6.1))", " 1.0\n   2.5\n  -0.5\n 400.0\n"},  // slash, then the group
    {" 1(4F6.1) and words after the format", "   1.0   2.5  -0.5 400.0\n"},  // ignored after ')'
    {" 1 ( 4 F 6 . 1 )", "   1.0   2.5  -0.5 400.0\n"},                      // blanks inside
    {" 1('text',4F6.1)", "....   1.0   2.5  -0.5 400.0\n"},  // a literal is passed over
};

TEST_F(Get2da, ReadsValuesUnderRunTimeFormatsOfSeveralShapes) {
  for (const FormatCase& c : kFormatCases) {
    SCOPED_TRACE(c.flag_record);
    // Scale 1.0 leaves the values as the format delivers them, so a difference points at the
    // format.
    open(std::string(kHeader) + std::string(kAxes) + "2 2 1.0\n" + c.flag_record + "\n" + c.values +
         "NEXT\n");
    Reader r;
    EXPECT_EQ(read(r), "");
    EXPECT_EQ(r.izcode, 30);
    // All four numbers are exact in binary, so the comparison does not depend on rounding.
    expect_values(r.data, {1.0f, 2.5f, -0.5f, 400.0f}, "data");
    // Shows that the format used up exactly its own records: one too few and a value record would
    // come back here, one too many and it would be "<eof>".
    EXPECT_EQ(next_record(), "NEXT");
  }
}

// ---------------------------------------------------------------------------
// Title, captions and user records.
struct TextCase {
  const char* name;
  std::string header;  // records 1 to 6
  // Written without their trailing blanks; the test pads them to the field length before
  // comparing.
  std::string title, xcaption, xcaption2;
  int ixcode, nuserecs;
  // Blank is a real expectation: where the file has no such user record the reader has to blank
  // the field, since otherwise the '#' marks would remain.
  std::string longtitle2 = "", longtitle3 = "";
};

// "Energy" and 34 blanks make 40 characters, the length of one caption, so "MeV" begins the second
// caption. With one more blank in front the first 40 characters are " Energy" and 33 blanks, and
// the second caption becomes " MeV".
const std::string kCaptions = "Energy" + std::string(34, ' ') + "MeV";
// The count of user records comes back as the file gives it, 4 or -1, while at most two are kept:
// the first in longtitle2, the second in longtitle3. A longer series has to be read past, or its
// rest would be taken for the X count.
const TextCase kTextCases[] = {
    {"captions in columns 4-43 and 44-83", "Title\n  1" + kCaptions + "\n  2\n  3\n  0\n", "Title",
     "Energy", "MeV", 1, 0},
    {"captions after a blank column come back shifted by one",
     "Title\n  1 " + kCaptions + "\n  2\n  3\n  0\n", "Title", " Energy" + std::string(33, ' '),
     " MeV", 1, 0},
    {"a short code record: blank captions; a blank code: 0", "Title\n\n  2\n  3\n  0\n", "Title",
     "", "", 0, 0},
    {"a title past column 80 is cut", std::string(85, 't') + "\n  1\n  2\n  3\n  0\n",
     std::string(80, 't'), "", "", 1, 0},
    {"one user record", "Title\n  1\n  2\n  3\n  1\nfirst\n", "Title", "", "", 1, 1, "first"},
    {"four user records: the last two passed over",
     "Title\n  1\n  2\n  3\n  4\nfirst\nsecond\nthird\nfourth\n", "Title", "", "", 1, 4, "first",
     "second"},
    {"negative user-record count reads none", "Title\n  1\n  2\n  3\n -1\n", "Title", "", "", 1,
     -1},
    {"the count is columns 1-3 only", "Title\n  1\n  2\n  3\n  1 9 more\nfirst\n", "Title", "", "",
     1, 1, "first"},
};

TEST_F(Get2da, ReadsTitleCaptionsAndUserRecords) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.name);
    // The known grid after the header checks the number of header records taken: one too many or
    // too few and the counts, values or the final "NEXT" would be wrong.
    open(c.header + std::string(kGrid) + "NEXT\n");
    Reader r;
    EXPECT_EQ(read(r), "");
    EXPECT_EQ(text(r.longtitle1), padded(c.title, kTitleLen));
    EXPECT_EQ(r.ixcode, c.ixcode);
    EXPECT_EQ(text(r.xcaption), padded(c.xcaption, kCaptionLen));
    EXPECT_EQ(text(r.xcaption2), padded(c.xcaption2, kCaptionLen));
    EXPECT_EQ(r.nuserecs, c.nuserecs);
    EXPECT_EQ(text(r.longtitle2), padded(c.longtitle2, kTitleLen));
    EXPECT_EQ(text(r.longtitle3), padded(c.longtitle3, kTitleLen));
    expect_values(r.data, {1, 2, 3, 4}, "data");
    EXPECT_EQ(next_record(), "NEXT");
  }
}

// ---------------------------------------------------------------------------
// Files of tests/data: several data sets in turn, then the ones that end badly.
struct CallResult {
  int izcode;
  std::string messages;
  // Not compared when the row expects 998, where the title read itself met the end of the file.
  std::string title;
  int iflag = kAnyCode;
};
struct FileCase {
  const char* file;
  // Made one after the other on a single connection, each starting where the one before stopped.
  std::vector<CallResult> calls;
};

// In the file with a trailing empty line the second call takes that line as a blank title and
// meets the end at the X code record, so it gives 999 with the end-of-file line; the third finds
// no title and gives 998. The last two calls on two_sets.txt show that asking again at the end
// repeats the same answer.
const FileCase kFileCases[] = {
    {"good/two_sets.txt",
     {{30, "", "First data set"},
      {6, "", "Second data set"},
      {998, std::string(kNoMore), "Second data set"},
      {998, std::string(kNoMore), "Second data set"}}},
    {"bad/trailing_empty_line.txt",
     {{3, "", "Only data set"}, {999, std::string(kEof), ""}, {998, std::string(kNoMore), ""}}},
    {"bad/no_final_newline.txt", {{999, std::string(kEof), "Only data set"}}},
    {"bad/flag_record_at_end.txt",
     {{30, "", "First data set", 2},
      {999, std::string(kEof), "Second data set", 3},
      {998, std::string(kNoMore), "Second data set"}}},
};

TEST_F(Get2da, ReadsTheDataSetsOfAFileInTurn) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.file);
    (void)recio::disconnect(kUnit);
    // Connected directly and not through open(), so the unit has to be released first, as done
    // above.
    connect(std::filesystem::path(TEST_DATA_DIR) / c.file);
    for (std::size_t call = 0; call < c.calls.size(); ++call) {
      SCOPED_TRACE(testing::Message() << "call " << call + 1);
      // A new Reader for each call, because the call before replaced the capacities in nxc, nyc
      // and ndata with its own counts.
      Reader r;
      EXPECT_EQ(read(r), c.calls[call].messages);
      EXPECT_EQ(r.izcode, c.calls[call].izcode);
      if (c.calls[call].izcode != dataset::kNoMoreDataSets) {
        EXPECT_EQ(text(r.longtitle1), padded(c.calls[call].title, kTitleLen));
      }
      if (c.calls[call].iflag != kAnyCode) {
        EXPECT_EQ(r.iflag, c.calls[call].iflag);
      }
    }
  }
}

// The expectations follow the content of two_sets.txt, so a change to that file has to be matched
// here and in the test of the exported name.
TEST_F(Get2da, KeepsNoScaleFromTheCallBefore) {
  connect(std::filesystem::path(TEST_DATA_DIR) / "good/two_sets.txt");
  Reader first;
  EXPECT_EQ(read(first), "");
  EXPECT_EQ(std::tie(first.ixcode, first.iycode, first.izcode), std::make_tuple(1, 2, 30));
  EXPECT_EQ(text(first.xcaption), padded("Position", kCaptionLen));
  EXPECT_EQ(text(first.xcaption2), padded("Millimetre", kCaptionLen));
  EXPECT_EQ(text(first.zcaption2), padded("per bin", kCaptionLen));
  EXPECT_EQ(text(first.longtitle2), padded("Run 42", kTitleLen));
  // The numbers fit together: 3 X coordinates in mode 1 bound 2 columns, 2 Y coordinates in mode 0
  // are 2 rows, so ndata is 2 x 2 = 4, as pairs under flag 2.
  EXPECT_EQ(std::tie(first.nxc, first.ixmode, first.nyc, first.iymode, first.ndata, first.iflag),
            std::make_tuple(3, 1, 2, 0, 4, 2));
  expect_values(first.x, {0, 1, 2}, "x");
  // Scale 0.5 on pairs.
  expect_values(first.data, {0.5f, 1.0f, 1.5f, 2.0f}, "data");
  // Written as products of floats, so that the expected value goes through the same
  // single-precision multiplication as the value read.
  expect_values(first.e, {0.1f * 0.5f, 0.2f * 0.5f, 0.3f * 0.5f, 0.4f * 0.5f}, "e");

  // The second set's dimensions end with a slash before its scale: its values
  // come back as read, not multiplied by the first set's 0.5.
  Reader second;
  EXPECT_EQ(read(second), "");
  // The count is 3 though there are two fields for user records; longtitle3 below holds the
  // second, and the third is read past.
  EXPECT_EQ(second.nuserecs, 3);
  EXPECT_EQ(text(second.longtitle3), padded("user two", kTitleLen));
  EXPECT_EQ(std::tie(second.nxc, second.nyc, second.ndata, second.iflag),
            std::make_tuple(2, 1, 2, 3));
  // With the 0.5 of the first set still in force these would be 2.5 and 3, and the errors 0.25 and
  // 0.3.
  expect_values(second.data, {5.0f, 6.0f}, "data");
  expect_values(second.e, {0.5f, 0.6f}, "e");
}

// ---------------------------------------------------------------------------
// GETAXIS alone, through its exported name.
struct AxisCase {
  const char* name;
  const char* file;
  int capacity;
  int count;  // after the call; it starts as the capacity, as GET2DA passes it
  // Set to 999 on failure and otherwise left alone, so kUnset stands for success. Cutting the
  // count to the capacity prints a warning but is not a failure.
  int status;
  std::vector<float> coordinates;
  std::string messages;
  // The record the unit stands at afterwards. The rest of a record that was partly used is gone,
  // while whole records beyond it remain.
  const char* next;
};

// In the row with five coordinates and room for 3, the count is cut from 5 to 3, reading takes 1,
// 2 and 3, and the 4 goes with its record, so the unit stands at the record "5". In the row "60 x"
// the count is cut to 4 as well, but the failed read gives just the axis line, without the
// warning.
const AxisCase kAxisCases[] = {
    {"coordinates over several records", "3\n1\n2 3\nNEXT\n", 4, 3, kUnset, {1, 2, 3}, "", "NEXT"},
    {"further values on the count record are ignored",
     "2 9 9\n1 2\nNEXT\n",
     4,
     2,
     kUnset,
     {1, 2},
     "",
     "NEXT"},
    {"count 0: nothing more read", "0\nNEXT\n", 4, 0, kUnset, {}, "", "NEXT"},
    {"null count keeps the value passed in",
     ",\n1 2 3\nNEXT\n",
     3,
     3,
     kUnset,
     {1, 2, 3},
     "",
     "NEXT"},
    {"cut at the capacity, the rest of that record dropped",
     "5\n1 2 3 4\n5\nNEXT\n",
     3,
     3,
     kUnset,
     {1, 2, 3},
     std::string(kTooMany),
     "5"},
    {"cut at the capacity, whole records beyond stay unread",
     "4\n1 2\n3 4\nNEXT\n",
     2,
     2,
     kUnset,
     {1, 2},
     std::string(kTooMany),
     "3 4"},
    {"end of file at the count", "", 4, 4, 999, {}, std::string(kAxis), "<eof>"},
    {"a letter as the count", "x\nNEXT\n", 4, 4, 999, {}, std::string(kAxis), "NEXT"},
    // The count was taken before the statement met the end of the file: it
    // is still cut to the capacity, so no caller reads past its array.
    {"count above the capacity, then end of file", "60 x", 4, 4, 999, {}, std::string(kAxis),
     "<eof>"},
    {"end of file among the coordinates",
     "3\n1 2\n",
     4,
     3,
     999,
     {1, 2},
     std::string(kAxis),
     "<eof>"},
    {"a letter among the coordinates: its record passed over",
     "3\n1 x 3\n4\nNEXT\n",
     4,
     3,
     999,
     {1},
     std::string(kAxis),
     "4"},
};

// Calls the axis reader by itself, so its count, status and position are seen before GET2DA does
// anything with them.
TEST_F(Get2da, GetaxisReadsCountThenCoordinates) {
  for (const AxisCase& c : kAxisCases) {
    SCOPED_TRACE(c.name);
    open(c.file);
    std::array<float, kRoom> coordinates;
    coordinates.fill(kUntouched);
    // Every argument goes by address. The capacity is passed twice, since count is overwritten by
    // the file's count while capacity remains the limit to cut it to.
    int count = c.capacity, capacity = c.capacity, status = kUnset, unit = kUnit;
    const std::string messages =
        captured_stdout([&] { getaxis_(&count, &capacity, &status, &unit, coordinates.data()); });
    EXPECT_EQ(messages, c.messages);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(status, c.status);
    expect_values(coordinates, c.coordinates, "coordinates");
    EXPECT_EQ(next_record(), c.next);
  }
}

// ---------------------------------------------------------------------------
TEST_F(Get2da, ExportedReaderTakesTheFortranArgumentOrder) {
  const std::string name = (std::filesystem::path(TEST_DATA_DIR) / "good/two_sets.txt").string();
  int unit = kUnit, iostat = kUnset;
  // The lengths of the three texts follow the other arguments by value, in the order of the texts:
  // the name's size, 3 for "OLD" and 9 for "FORMATTED".
  uopen_(&unit, name.c_str(), "OLD", "FORMATTED", &iostat, static_cast<CharLen>(name.size()), 3, 9);
  ASSERT_EQ(iostat, 0);
  Reader r;
  // Lengths as a caller might pass them; the routine uses 80 and 40 whatever they say.
  const std::string messages = captured_stdout([&] {
    // Each array, number and text goes by address in the fixed order, with one length for each of
    // the nine texts at the end.
    get2da_(&r.ind, r.x.data(), r.y.data(), r.data.data(), r.e.data(), &r.ndata, &r.izcode,
            &r.iflag, &r.nxc, &r.ixmode, &r.ixcode, &r.nyc, &r.iymode, &r.iycode,
            r.longtitle1.data(), r.xcaption.data(), r.xcaption2.data(), r.ycaption.data(),
            r.ycaption2.data(), r.zcaption.data(), r.zcaption2.data(), &r.nuserecs,
            r.longtitle2.data(), r.longtitle3.data(), 1, 1, 1, 1, 1, 1, 1, 1, 1);
  });
  EXPECT_EQ(messages, "");
  // The same first data set as in the test of the scale, now through the exported name: a swapped
  // pair of arguments would show up as a swapped pair here.
  EXPECT_EQ(std::tie(r.izcode, r.ixcode, r.iycode, r.nxc, r.nyc, r.ndata, r.iflag, r.nuserecs),
            std::make_tuple(30, 1, 2, 3, 2, 4, 2, 1));
  // Compared over the full 80 characters, although the length passed for this field was 1.
  EXPECT_EQ(text(r.longtitle1), padded("First data set", kTitleLen));
  EXPECT_EQ(text(r.ycaption), padded("Time", kCaptionLen));
  EXPECT_EQ(text(r.zcaption), padded("Counts", kCaptionLen));
  expect_values(r.y, {10, 20}, "y");
  // Closed through the exported name too, as the unit was opened; the disconnect in TearDown then
  // has nothing left to do.
  uclose_(&unit, &iostat);
  EXPECT_EQ(iostat, 0);
}

}  // namespace
