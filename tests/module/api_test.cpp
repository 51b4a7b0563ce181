// The interface for front ends, through the exported names of libget2da.so:
// the message sink, the report of the last call, unit positions, a free
// unit, passing over a data set and telling the formats apart.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "get2da.h"
#include "support/captured_stdout.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/units.h"

namespace {

using test_support::close_unit;
using test_support::open_unit;
using test_support::read_file;
using test_support::write_file;

constexpr int kTitleLen = 80;
constexpr int kCaptionLen = 40;

// A data set as the readers fill it, with room for `axis` coordinates per
// axis and `cells` values.
struct Read {
  explicit Read(int axis = 16, int cells = 64)
      : x(static_cast<std::size_t>(axis)),
        y(x.size()),
        data(static_cast<std::size_t>(cells)),
        e(data.size()),
        nxc(axis),
        nyc(axis),
        ndata(cells) {}
  std::vector<float> x, y, data, e;
  int nxc, nyc, ndata, izcode = 0, iflag = 0, ixmode = 0, ixcode = 0, iymode = 0, iycode = 0,
                       nuserecs = 0;
  std::array<char, kTitleLen> longtitle1{}, longtitle2{}, longtitle3{};
  std::array<char, kCaptionLen> xcaption{}, xcaption2{}, ycaption{}, ycaption2{}, zcaption{},
      zcaption2{};

  // GET2DA (text) or GET2DB (binary) on the unit.
  void from(int unit, bool binary) {
    auto reader = binary ? get2db_ : get2da_;
    reader(&unit, x.data(), y.data(), data.data(), e.data(), &ndata, &izcode, &iflag, &nxc, &ixmode,
           &ixcode, &nyc, &iymode, &iycode, longtitle1.data(), xcaption.data(), xcaption2.data(),
           ycaption.data(), ycaption2.data(), zcaption.data(), zcaption2.data(), &nuserecs,
           longtitle2.data(), longtitle3.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen,
           kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  }
};

get2da_report report() {
  get2da_report r;
  std::memset(&r, 0x5a, sizeof r);
  get2da_last_report(&r);
  return r;
}

get2da_position position(int unit) {
  get2da_position p{-1, -1};
  int iostat = -5;
  get2da_unit_position(&unit, &p, &iostat);
  EXPECT_EQ(iostat, 0);
  return p;
}

// A data set of nx x ny values (0, 1, 2, ...), written by PUT2DB, or by PUT2DA,
// with Z code zcode.
void put_binary(int unit, int nx, int ny, bool binary = true, int zcode = 3) {
  std::vector<float> x(static_cast<std::size_t>(nx)), y(static_cast<std::size_t>(ny));
  std::vector<float> data(static_cast<std::size_t>(nx * ny)), e(data.size(), 0.5f);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
  const auto title = test_support::field<kTitleLen>("Binary data set");
  const auto caption = test_support::field<kCaptionLen>("");
  int iflag = GET2DA_PAIRS, ndata = nx * ny, izcode = zcode, ixmode = 0, ixcode = 1, iymode = 0,
      iycode = 2, nuserecs = 0;
  float scale = 1.0f;
  (binary ? put2db_ : put2da_)(
      &unit, &iflag, x.data(), y.data(), data.data(), e.data(), &scale, &ndata, &izcode, &nx,
      &ixmode, &ixcode, &ny, &iymode, &iycode, title.data(), caption.data(), caption.data(),
      caption.data(), caption.data(), caption.data(), caption.data(), &nuserecs, title.data(),
      title.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen,
      kCaptionLen, kTitleLen, kTitleLen);
  ASSERT_EQ(izcode, zcode);
}

// The lines a sink receives.
void collect(void* context, const char* text, int length) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text,
                                                                static_cast<std::size_t>(length));
}

class ApiTest : public testing::Test {
 protected:
  void SetUp() override { get2da_set_message_sink(collect, &lines_); }
  void TearDown() override { get2da_set_message_sink(nullptr, nullptr); }
  std::filesystem::path file(const std::string& name, std::string_view bytes) {
    write_file(dir_ / name, bytes);
    return dir_ / name;
  }
  // two.bin: a data set of 3 x 2 pairs, then one of 2 x 2, written by PUT2DB.
  std::filesystem::path two_binary_sets() {
    const auto path = dir_ / "two.bin";
    const int unit = open_unit(path, "UNFORMATTED", "REPLACE");
    put_binary(unit, 3, 2);
    put_binary(unit, 2, 2);
    close_unit(unit);
    return path;
  }
  test_support::TempDir dir_{"api-test"};
  std::vector<std::string> lines_;
};

TEST_F(ApiTest, SinkTakesTheLinesOfItsThreadOnly) {
  const int unit = open_unit(file("empty.dat", ""), "FORMATTED");
  Read r;
  test_support::StdoutToFile out;
  r.from(unit, false);
  error_("from the sink's thread", 22);
  // Another thread without a sink: its lines go to standard output.
  std::thread([] { error_("from another thread", 19); }).join();
  get2da_set_message_sink(nullptr, nullptr);
  error_("after the sink", 14);
  EXPECT_EQ(out.text(), " from another thread\n after the sink\n");
  EXPECT_EQ(lines_, (std::vector<std::string>{"ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)",
                                              "from the sink's thread"}));
  close_unit(unit);
}

// The report of a text read on the damaged files, call by call.
struct TextCase {
  const char* name;
  std::string bytes;
  int call;  // the call (from 1) reported on
  int status, file_end, record, outcome;
  long long line;
  int first_column, last_column;
  const char* field;
  const char* descriptor;
};

TEST_F(ApiTest, ReportOfTextReads) {
  const std::string bad = TEST_DATA_DIR "/bad/";
  const std::string good_head =
      "Title\n  1X\n  2Y\n  3Z\n  0\n2\n0.5 1.5\n1\n7.0\n2 1 1.0\n 1(2E12.4)\n";
  const TextCase cases[] = {
      // The end of the file met in a field: the field it was reading.
      {"empty file", "", 1, 998, GET2DA_END_AT_BOUNDARY, GET2DA_RECORD_TITLE, -1, 1, 1, 80, "",
       "A80"},
      {"title without a line feed", "Tit", 1, 998, GET2DA_END_IN_FIRST_RECORD, GET2DA_RECORD_TITLE,
       -1, 1, 1, 80, "Tit", "A80"},
      {"trailing empty line", read_file(bad + "trailing_empty_line.txt"), 2, 999,
       GET2DA_END_BETWEEN_RECORDS, GET2DA_RECORD_X_CODE, -1, 14, 1, 3, "", "I3"},
      // At the end of a statement, after its last field: the line alone.
      {"no final newline", read_file(bad + "no_final_newline.txt"), 1, 999,
       GET2DA_END_INSIDE_RECORD, GET2DA_RECORD_VALUES, -1, 12, 0, 0, "", ""},
      {"flag record at the end", read_file(bad + "flag_record_at_end.txt"), 2, 999,
       GET2DA_END_INSIDE_RECORD, GET2DA_RECORD_FLAG, -1, 25, 3, 82, "(2F6.1)", "A"},
      {"a letter in a value", good_head + "  1.0000E+00  2.5x00E+00\n", 1, 999, GET2DA_END_NOT_MET,
       GET2DA_RECORD_VALUES, 115, 12, 13, 24, "  2.5x00E+00", "E12.4"},
      {"a letter in a code", "Title\n  1X\n 2xY\n", 1, 999, GET2DA_END_NOT_MET,
       GET2DA_RECORD_Y_CODE, 115, 3, 1, 3, " 2x", "I3"},
      {"a letter in the dimensions", "Title\n  1X\n  2Y\n  3Z\n  0\n1\n1.0\n1\n2.0\n1 1 x.5\n", 1,
       999, GET2DA_END_NOT_MET, GET2DA_RECORD_DIMENSIONS, 112, 10, 5, 7, "x.5", "list"},
      {"a bad format text", "Title\n  1X\n  2Y\n  3Z\n  0\n1\n1.0\n1\n2.0\n1 1 1.0\n 1(E12.4\n", 1,
       999, GET2DA_END_NOT_MET, GET2DA_RECORD_VALUES, 100, 12, 0, 0, "", ""},
      {"the errors cut short",
       good_head.substr(0, good_head.size() - 11) + " 3(2E12.4)\n" + "  1.0000E+00  2.0000E+00\n",
       1, 999, GET2DA_END_BETWEEN_RECORDS, GET2DA_RECORD_ERRORS, -1, 13, 1, 12, "", "E12.4"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int unit = open_unit(file("case.dat", c.bytes), "FORMATTED");
    Read r;
    for (int call = 1; call <= c.call; ++call) r.from(unit, false);
    const get2da_report rep = report();
    EXPECT_EQ(rep.status, c.status);
    EXPECT_EQ(rep.file_end, c.file_end);
    EXPECT_EQ(rep.record, c.record);
    EXPECT_EQ(rep.outcome, c.outcome);
    EXPECT_EQ(rep.line, c.line);
    EXPECT_EQ(rep.first_column, c.first_column);
    EXPECT_EQ(rep.last_column, c.last_column);
    EXPECT_STREQ(rep.field, c.field);
    EXPECT_STREQ(rep.descriptor, c.descriptor);
    EXPECT_EQ(rep.end.offset, position(unit).offset);
    close_unit(unit);
  }
}

TEST_F(ApiTest, ReportTellsDeclaredCountsBeyondTheCapacities) {
  // Five X coordinates for a capacity of 3, a grid of 4 x 1 for 2 cells.
  const int unit =
      open_unit(file("cut.dat",
                     "Title\n  1X\n  2Y\n  3Z\n  2\nu1\nu2\n5\n0 1 2\n3 4\n1\n7.0\n4 1 1.0\n"
                     " 1(4F4.1)\n 1.0 2.0 3.0 4.0\n"),
                "FORMATTED");
  Read r(3, 2);
  r.from(unit, false);
  get2da_report rep = report();
  EXPECT_EQ(rep.status, 999);  // the cut grid, and the conflict the cut axis brings
  EXPECT_EQ(rep.nuserecs, 2);
  EXPECT_EQ(rep.x_count, 5);
  EXPECT_EQ(rep.x_axis, GET2DA_AXIS_CUT);
  EXPECT_EQ(r.nxc, 3);
  EXPECT_EQ(rep.start.offset, 0);
  EXPECT_EQ(rep.start.line, 1);
  // The cut axis left "3 4" to be read as the Y count: the file is misread.
  EXPECT_NE(rep.y_count, 1);

  // Read again from where it began, with room for what the file declared.
  get2da_position start = rep.start;
  int iostat = -5;
  get2da_unit_seek(&unit, &start, &iostat);
  ASSERT_EQ(iostat, 0);
  Read big(rep.x_count, 4);
  big.from(unit, false);
  rep = report();
  EXPECT_EQ(rep.status, 0);
  EXPECT_EQ(big.izcode, 3);
  EXPECT_EQ(rep.x_axis, GET2DA_AXIS_WHOLE);
  EXPECT_EQ(rep.y_axis, GET2DA_AXIS_WHOLE);
  EXPECT_EQ(rep.x_count, 5);
  EXPECT_EQ(rep.y_count, 1);
  EXPECT_EQ(rep.nx, 4);
  EXPECT_EQ(rep.ny, 1);
  EXPECT_EQ(rep.data_cut, 0);
  EXPECT_EQ(rep.record, GET2DA_RECORD_NONE);
  EXPECT_EQ(rep.values.line, 15);
  EXPECT_EQ(rep.end.line, 16);
  EXPECT_EQ(big.data[3], 4.0f);
  close_unit(unit);
}

TEST_F(ApiTest, AxisFailureIsReportedAndTheReadGoesOn) {
  const int unit =
      open_unit(file("axis.dat",
                     "Title\n  1X\n  2Y\n  3Z\n  0\n2\n0.5 z1.5\n1\n7.0\n1 1 1.0\n 1(E12.4)\n"
                     "  1.0000E+00\n"),
                "FORMATTED");
  Read r;
  r.from(unit, false);
  const get2da_report rep = report();
  EXPECT_EQ(r.ixcode, 999);
  EXPECT_EQ(rep.x_axis, GET2DA_AXIS_FAILED);
  EXPECT_EQ(rep.y_axis, GET2DA_AXIS_WHOLE);
  EXPECT_EQ(rep.x_count, 2);
  EXPECT_EQ(rep.record, GET2DA_RECORD_X_AXIS);
  EXPECT_EQ(rep.outcome, 112);
  EXPECT_EQ(rep.line, 7);
  EXPECT_EQ(rep.first_column, 5);
  EXPECT_STREQ(rep.field, "z1.5");
  EXPECT_STREQ(rep.descriptor, "list");
  close_unit(unit);
}

TEST_F(ApiTest, BinaryReportsGiveRecordOffsets) {
  const auto path = two_binary_sets();
  const std::string whole = read_file(path);
  // One data set of 3 x 2 pairs: 13 records (88, 3 x 92, 12, 0, 12 + 12, 12 + 8, 20, 92, 56).
  const long long second = 88 + 3 * 92 + 12 + 12 + 20 + 12 + 16 + 20 + 92 + 8 + 48;
  ASSERT_EQ(whole.substr(second, 4), std::string("\x50\0\0\0", 4));

  int unit = open_unit(path, "UNFORMATTED");
  Read r;
  r.from(unit, true);
  EXPECT_EQ(report().end.offset, second);
  EXPECT_EQ(report().values.offset, second - 56);
  EXPECT_EQ(report().values.line, 0);
  close_unit(unit);

  // Cut inside the second data set's pair record, and inside its title record.
  for (const long long cut : {static_cast<long long>(whole.size()) - 5, second + 2, second + 40}) {
    SCOPED_TRACE(cut);
    write_file(dir_ / "cut.bin", whole.substr(0, static_cast<std::size_t>(cut)));
    unit = open_unit(dir_ / "cut.bin", "UNFORMATTED");
    Read a, b;
    a.from(unit, true);
    b.from(unit, true);
    const get2da_report rep = report();
    if (cut > second + 88) {
      EXPECT_EQ(rep.status, 999);
      EXPECT_EQ(rep.file_end, GET2DA_END_INSIDE_RECORD);
      EXPECT_EQ(rep.record, GET2DA_RECORD_VALUES);
      EXPECT_EQ(rep.offset, static_cast<long long>(whole.size()) - 40);
    } else {
      EXPECT_EQ(rep.status, 998);
      EXPECT_EQ(rep.file_end, GET2DA_END_IN_FIRST_RECORD);
      EXPECT_EQ(rep.offset, second);
    }
    EXPECT_EQ(rep.outcome, -1);
    EXPECT_EQ(rep.start.offset, second);
    close_unit(unit);
  }
}

// A binary file cut at every offset of its last data set's last record, and
// followed by bytes that make no record: the end is told where it lies, by
// the read of that data set and by the call after it, read or pass-over.
TEST_F(ApiTest, BinaryFileCutInItsLastRecordEndsInsideIt) {
  const std::string whole = read_file(two_binary_sets());
  int unit = -1;
  const long long size = static_cast<long long>(whole.size());
  const long long last = size - 40;  // the pair record of 2 x 2 pairs: 4 + 32 + 4 bytes
  const long long trailer = size - 4;
  struct Outcomes {
    int second_status, second_end, third_status, third_end;
  };
  auto expected = [&](long long cut) -> Outcomes {
    if (cut == last) return {999, GET2DA_END_BETWEEN_RECORDS, -1, 0};
    if (cut < trailer) return {999, GET2DA_END_INSIDE_RECORD, -1, 0};
    if (cut < size) return {0, GET2DA_END_INSIDE_RECORD, 998, GET2DA_END_INSIDE_RECORD};
    if (cut == size) return {0, GET2DA_END_NOT_MET, 998, GET2DA_END_AT_BOUNDARY};
    return {0, GET2DA_END_NOT_MET, 998, GET2DA_END_IN_FIRST_RECORD};
  };
  // Bytes after the last data set: part of a length word, a length word and
  // part of its payload.
  std::vector<std::string> files;
  for (long long cut = last; cut <= size; ++cut) files.push_back(whole.substr(0, cut));
  files.push_back(whole + std::string("\x50\0", 2));
  files.push_back(whole + std::string("\x50\0\0\0Title", 9));
  for (const std::string& bytes : files) {
    const long long cut = static_cast<long long>(bytes.size());
    SCOPED_TRACE(cut);
    write_file(dir_ / "cut.bin", bytes);
    const Outcomes want = expected(cut);
    for (bool pass : {false, true}) {
      SCOPED_TRACE(pass ? "pass-over" : "read");
      unit = open_unit(dir_ / "cut.bin", "UNFORMATTED");
      std::vector<get2da_report> reps;
      for (int call = 0; call < 3; ++call) {
        int izcode = -1;
        Read r;
        if (pass) {
          get2da_pass_over(&unit, &izcode);
        } else {
          r.from(unit, true);
        }
        reps.push_back(report());
        if (call == 1 && want.second_status == 0 && !pass) {
          EXPECT_EQ(r.data[3], 3.0f);
        }
      }
      close_unit(unit);
      EXPECT_EQ(reps[0].status, 0);
      EXPECT_EQ(reps[0].file_end, GET2DA_END_NOT_MET);
      EXPECT_EQ(reps[1].status, want.second_status);
      EXPECT_EQ(reps[1].file_end, want.second_end);
      if (want.third_status > 0) {
        EXPECT_EQ(reps[2].status, want.third_status);
        EXPECT_EQ(reps[2].file_end, want.third_end);
        EXPECT_EQ(reps[2].start.offset, std::max(size, std::min(cut, size)));
        EXPECT_EQ(reps[2].record, GET2DA_RECORD_TITLE);
      }
    }
  }
}

// Cut inside a record's trailing length word, or inside the part of its
// payload the reader passes over, within a data set: the read fails at the
// next record, whose statement begins past the end of the file.
TEST_F(ApiTest, BinaryRecordCutAtItsEndWithinADataSet) {
  const auto path = dir_ / "one.bin";
  int unit = open_unit(path, "UNFORMATTED", "REPLACE");
  put_binary(unit, 3, 2);
  close_unit(unit);
  const std::string whole = read_file(path);
  // The title record (88 bytes) cut in its trailing word; the X code
  // record (92 bytes) after 40 of its 84 payload bytes, read whole by a
  // reader that takes them all: cut inside its captions.
  struct Case {
    long long cut;
    int record, file_end;
  };
  for (const Case& c : {Case{86, GET2DA_RECORD_X_CODE, GET2DA_END_INSIDE_RECORD},
                        Case{88, GET2DA_RECORD_X_CODE, GET2DA_END_BETWEEN_RECORDS},
                        Case{88 + 92 - 2, GET2DA_RECORD_Y_CODE, GET2DA_END_INSIDE_RECORD}}) {
    SCOPED_TRACE(c.cut);
    write_file(dir_ / "cut.bin", whole.substr(0, static_cast<std::size_t>(c.cut)));
    unit = open_unit(dir_ / "cut.bin", "UNFORMATTED");
    Read r;
    r.from(unit, true);
    const get2da_report rep = report();
    EXPECT_EQ(rep.status, 999);
    EXPECT_EQ(rep.record, c.record);
    EXPECT_EQ(rep.file_end, c.file_end);
    EXPECT_EQ(rep.outcome, -1);
    close_unit(unit);
  }
}

// The report keeps the codes as the file carries them where a status
// replaced them in ixcode, iycode or izcode, and says how many it read.
TEST_F(ApiTest, ReportKeepsTheCodesOfTheFile) {
  const std::string head = "Title\n  7X\n  8Y\n  9Z\n  0\n";
  struct Case {
    const char* name;
    std::string text;
    int izcode, ixcode, codes_read, x_code, y_code, z_code;
  };
  const Case cases[] = {
      {"whole", head + "2\n0 1\n1\n5\n2 1 1.0\n 1(2F4.1)\n 1.0 2.0\n", 9, 7, 3, 7, 8, 9},
      {"grid too large", head + "3\n0 1 2\n1\n5\n3 1 1.0\n 1(3F4.1)\n 1.0 2.0 3.0\n", 999, 7, 3,
       7, 8, 9},
      {"axes in conflict", head + "2\n0 1\n1\n5\n5 1 1.0\n 1(2F4.1)\n 1.0 2.0\n", 999, 7, 3, 7, 8,
       9},
      {"X axis unreadable", head + "x\n1\n5\n1 1 1.0\n 1(F4.1)\n 1.0\n", 9, 999, 3, 7, 8, 9},
      {"cut at the Z code", "Title\n  7X\n  8Y\n", 999, 7, 2, 7, 8, 0},
      {"a letter in the X code", "Title\n 7xX\n", 999, -5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int unit = open_unit(file("codes.dat", c.text), "FORMATTED");
    Read r(2, 2);
    r.ixcode = -5;
    r.from(unit, false);
    const get2da_report rep = report();
    EXPECT_EQ(r.izcode, c.izcode);
    if (c.codes_read > 0) {
      EXPECT_EQ(r.ixcode, c.ixcode);
    }
    EXPECT_EQ(rep.codes_read, c.codes_read);
    EXPECT_EQ(rep.x_code, c.x_code);
    EXPECT_EQ(rep.y_code, c.y_code);
    EXPECT_EQ(rep.z_code, c.z_code);
    close_unit(unit);
  }
  // A pass-over, and a read with no room for values, tell the Z code too.
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const auto path = dir_ / "codes";
    int unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED", "REPLACE");
    put_binary(unit, 3, 2, binary);
    EXPECT_EQ(report().codes_read, 3);
    EXPECT_EQ(report().z_code, 3);
    close_unit(unit);
    unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED");
    Read r(16, 0);
    r.from(unit, binary);
    EXPECT_EQ(r.izcode, 999);
    EXPECT_EQ(report().z_code, 3);
    EXPECT_EQ(report().x_code, 1);
    EXPECT_EQ(report().y_code, 2);
    int iostat = -1;
    get2da_position start = report().start;
    get2da_unit_seek(&unit, &start, &iostat);
    int izcode = -1;
    get2da_pass_over(&unit, &izcode);
    EXPECT_EQ(izcode, 0);
    EXPECT_EQ(report().z_code, 3);
    EXPECT_EQ(report().codes_read, 3);
    close_unit(unit);
  }
}

TEST_F(ApiTest, WriterReportsTheRecordThatFailed) {
  // A text writer on a unit connected unformatted fails at its first record.
  const int unit = open_unit(dir_ / "w.bin", "UNFORMATTED", "REPLACE");
  const auto title = test_support::field<kTitleLen>("T");
  const auto caption = test_support::field<kCaptionLen>("");
  float x[2] = {1, 2}, data[4] = {}, scale = 1.0f;
  int iflag = 1, ndata = 4, izcode = 0, nxc = 2, mode = 0, code = 0, nuserecs = 0;
  put2da_(&unit, &iflag, x, x, data, data, &scale, &ndata, &izcode, &nxc, &mode, &code, &nxc, &mode,
          &code, title.data(), caption.data(), caption.data(), caption.data(), caption.data(),
          caption.data(), caption.data(), &nuserecs, title.data(), title.data(), kTitleLen,
          kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen,
          kTitleLen);
  get2da_report rep = report();
  EXPECT_EQ(izcode, 999);
  EXPECT_EQ(rep.status, 999);
  EXPECT_EQ(rep.record, GET2DA_RECORD_TITLE);
  EXPECT_EQ(rep.outcome, 102);
  // A grid larger than ndata: nothing after the user records.
  izcode = 0;
  ndata = 3;
  put2db_(&unit, &iflag, x, x, data, data, &scale, &ndata, &izcode, &nxc, &mode, &code, &nxc, &mode,
          &code, title.data(), caption.data(), caption.data(), caption.data(), caption.data(),
          caption.data(), caption.data(), &nuserecs, title.data(), title.data(), kTitleLen,
          kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen,
          kTitleLen);
  rep = report();
  EXPECT_EQ(rep.status, 999);
  EXPECT_EQ(rep.data_cut, 1);
  EXPECT_EQ(rep.record, GET2DA_RECORD_NONE);
  EXPECT_EQ(rep.outcome, 0);
  EXPECT_EQ(rep.end.offset, 88 + 3 * 92 + 12);
  close_unit(unit);
}

TEST_F(ApiTest, PassOverGoesStraightToALaterDataSet) {
  const std::string two = read_file(TEST_DATA_DIR "/good/two_sets.txt");
  int unit = open_unit(file("two.dat", two), "FORMATTED");
  int izcode = -1;
  get2da_pass_over(&unit, &izcode);
  EXPECT_EQ(izcode, 0);
  const get2da_report first = report();
  EXPECT_EQ(first.start.line, 1);
  EXPECT_EQ(first.values.line, 13);
  EXPECT_EQ(first.end.line, 15);
  EXPECT_EQ(first.nx, 2);
  EXPECT_EQ(first.x_axis, GET2DA_AXIS_WHOLE);
  Read r;
  r.from(unit, false);
  EXPECT_EQ(r.nuserecs, 3);
  EXPECT_EQ(r.data[1], 6.0f);
  get2da_pass_over(&unit, &izcode);
  EXPECT_EQ(izcode, 998);
  EXPECT_EQ(report().file_end, GET2DA_END_AT_BOUNDARY);
  close_unit(unit);
}

// A pass-over tells, message for message, what a read with arrays as large
// as the file declares tells, and leaves the unit where that read does.
TEST_F(ApiTest, PassOverReportsAsAReadOfEveryFixture) {
  for (const char* name : {"good/two_sets.txt", "bad/flag_record_at_end.txt",
                           "bad/no_final_newline.txt", "bad/trailing_empty_line.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(TEST_DATA_DIR "/") + name;
    std::vector<std::string> read_lines, passed_lines;
    std::vector<get2da_report> reads, passes;
    int unit = open_unit(path, "FORMATTED");
    for (int call = 0; call < 5; ++call) {
      Read r(64, 64);
      r.from(unit, false);
      reads.push_back(report());
      if (reads.back().status == 998) break;
    }
    close_unit(unit);
    read_lines.swap(lines_);
    unit = open_unit(path, "FORMATTED");
    for (std::size_t call = 0; call < reads.size(); ++call) {
      int izcode = -1;
      get2da_pass_over(&unit, &izcode);
      passes.push_back(report());
      EXPECT_EQ(izcode, passes.back().status);
    }
    close_unit(unit);
    passed_lines.swap(lines_);
    EXPECT_EQ(passed_lines, read_lines);
    for (std::size_t c = 0; c < reads.size(); ++c) {
      SCOPED_TRACE(c + 1);
      const get2da_report& a = reads[c];
      const get2da_report& b = passes[c];
      EXPECT_EQ(b.status, a.status);
      EXPECT_EQ(b.file_end, a.file_end);
      EXPECT_EQ(b.end.offset, a.end.offset);
      EXPECT_EQ(b.end.line, a.end.line);
      EXPECT_EQ(b.values.line, a.values.line);
      EXPECT_EQ(b.x_count, a.x_count);
      EXPECT_EQ(b.y_count, a.y_count);
      EXPECT_EQ(b.nx, a.nx);
      EXPECT_EQ(b.ny, a.ny);
      EXPECT_EQ(b.nuserecs, a.nuserecs);
      EXPECT_EQ(b.record, a.record);
      EXPECT_EQ(b.outcome, a.outcome);
      EXPECT_EQ(b.line, a.line);
      EXPECT_STREQ(b.field, a.field);
    }
  }
}

TEST_F(ApiTest, PassOverNeedsNoCapacityAndTellsWhatARead) {
  // 2000 coordinates and 2000 x 40 pairs, beyond the capacities a caller might pass.
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const auto path = dir_ / "big";
    int unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED", "REPLACE");
    put_binary(unit, 2000, 40, binary);
    put_binary(unit, 2, 2, binary);
    close_unit(unit);
    unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED");
    int izcode = -1;
    get2da_pass_over(&unit, &izcode);
    const get2da_report rep = report();
    EXPECT_EQ(izcode, 0);
    EXPECT_EQ(rep.x_count, 2000);
    EXPECT_EQ(rep.y_count, 40);
    EXPECT_EQ(rep.x_axis, GET2DA_AXIS_WHOLE);
    EXPECT_EQ(rep.nx, 2000);
    EXPECT_EQ(rep.data_cut, 0);
    EXPECT_GT(rep.values.offset, 0);
    EXPECT_TRUE(lines_.empty());
    const get2da_position second = rep.end;
    Read r;
    r.from(unit, binary);
    EXPECT_EQ(r.izcode, 3);
    EXPECT_EQ(r.nxc, 2);
    EXPECT_EQ(report().start.offset, second.offset);
    close_unit(unit);
  }
}

TEST_F(ApiTest, ReturningToAPositionKeepsWhatWasWritten) {
  const auto path = dir_ / "written.bin";
  const int unit = open_unit(path, "UNFORMATTED", "REPLACE");
  put_binary(unit, 2, 2);
  const get2da_position second = position(unit);
  put_binary(unit, 3, 1);
  const get2da_position end = position(unit);
  int iostat = -1;
  get2da_unit_seek(&unit, &second, &iostat);
  ASSERT_EQ(iostat, 0);
  Read r;
  r.from(unit, true);  // the second data set, read where it was written
  EXPECT_EQ(r.nxc, 3);
  EXPECT_EQ(report().start.offset, second.offset);
  EXPECT_EQ(report().end.offset, end.offset);
  get2da_unit_seek(&unit, &second, &iostat);
  close_unit(unit);
  EXPECT_EQ(static_cast<long long>(read_file(path).size()), end.offset);
}

TEST(ApiUnits, OpenUnitPicksFreeUnitsFromTheTop) {
  test_support::TempDir dir("api-units");
  std::vector<int> units;
  for (int i = 0; i < 3; ++i)
    units.push_back(open_unit(dir / ("f" + std::to_string(i)), "F", "NEW"));
  EXPECT_EQ(units, (std::vector<int>{99, 98, 97}));
  close_unit(98);
  EXPECT_EQ(open_unit(dir / "g", "F", "NEW"), 98);
  // A missing file with status old connects nothing.
  int unit = 0, iostat = 0;
  const std::string missing = (dir / "missing").string();
  get2da_open_unit(&unit, missing.data(), "OLD", "F", &iostat, static_cast<int>(missing.size()), 3,
                   1);
  EXPECT_EQ(iostat, 2);
  EXPECT_EQ(open_unit(dir / "h", "F", "NEW"), 96);
  for (int u : {99, 98, 97, 96}) close_unit(u);
  // Positions of units that are not there.
  get2da_position p{};
  int bad = 100;
  get2da_unit_position(&bad, &p, &iostat);
  EXPECT_EQ(iostat, 101);
  bad = 42;
  get2da_unit_position(&bad, &p, &iostat);
  EXPECT_EQ(iostat, 114);
}

TEST(ApiFormat, DetectsTheBinaryFraming) {
  struct Case {
    std::string bytes;
    int format;
  };
  const Case cases[] = {
      {std::string("\x04\0\0\0abcd\x04\0\0\0", 12), GET2DA_FORMAT_BINARY},
      {std::string("\0\0\0\0\0\0\0\0", 8), GET2DA_FORMAT_BINARY},  // an empty record
      {std::string("\x04\0\0\0abcd\x05\0\0\0", 12), GET2DA_FORMAT_TEXT},
      {std::string("\x04\0\0\0abcd\x04\0\0", 11), GET2DA_FORMAT_TEXT},  // cut before the word
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xff", 8), GET2DA_FORMAT_TEXT},
      {"Title of a text file\n", GET2DA_FORMAT_TEXT},
      {"", GET2DA_FORMAT_TEXT},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(get2da_detect_format(c.bytes.data(), static_cast<long long>(c.bytes.size())),
              c.format);
  }
  EXPECT_EQ(get2da_detect_format(nullptr, 0), GET2DA_FORMAT_TEXT);
}

TEST(ApiOutcomes, TextsOfOutcomeNumbers) {
  struct Case {
    int outcome;
    std::string text;
  };
  const Case cases[] = {
      {0, "success"},
      {-1, "end of file"},
      {2, std::strerror(2)},
      {99, std::strerror(99)},
      {110, "off end of record"},
      {129, "record too long"},
      {130, "unknown error 130"},
      {-7, "unknown error -7"},
  };
  for (const Case& c : cases) {
    std::array<char, 128> text;
    text.fill('#');
    EXPECT_EQ(get2da_outcome_text(c.outcome, text.data(), static_cast<int>(text.size())),
              static_cast<int>(c.text.size()));
    EXPECT_EQ(std::string(text.data()), c.text) << c.outcome;
  }
  // Cut to the room given, always terminated; no room: only the length.
  std::array<char, 5> small;
  small.fill('#');
  EXPECT_EQ(get2da_outcome_text(-1, small.data(), 5), 11);
  EXPECT_EQ(std::string(small.data()), "end ");
  EXPECT_EQ(get2da_outcome_text(-1, nullptr, 0), 11);
  small.fill('#');
  EXPECT_EQ(get2da_outcome_text(-1, small.data(), 1), 11);
  EXPECT_EQ(small[0], '\0');
  EXPECT_EQ(small[1], '#');
}

// Codes at the ends of the text format's range read back; one beyond fills
// the field with asterisks, which the reader refuses.
TEST_F(ApiTest, TextCodeRangeIsWhatTheTextFormatCarries) {
  const struct {
    int code;
    bool reads;
  } cases[] = {{GET2DA_TEXT_CODE_MIN, true},
               {GET2DA_TEXT_CODE_MAX, true},
               {GET2DA_TEXT_CODE_MIN - 1, false},
               {GET2DA_TEXT_CODE_MAX + 1, false}};
  for (const auto& c : cases) {
    const auto path = dir_ / "code.txt";
    int unit = open_unit(path, "FORMATTED", "REPLACE");
    put_binary(unit, 3, 2, false, c.code);
    close_unit(unit);
    unit = open_unit(path, "FORMATTED");
    Read r;
    r.from(unit, false);
    close_unit(unit);
    EXPECT_EQ(report().status == 0 && r.izcode == c.code, c.reads) << c.code;
  }
}

}  // namespace
