// Scale rules, grid checks and the exported message and unit routines.
#include "dataset/dataset.h"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/abi.h"
#include "get2da.h"
#include "recio/recio.h"
#include "support/captured_stdout.h"
#include "support/temp_dir.h"

namespace {

// Checks the rules shared by the readers and writers, then the exported message and unit routines.
// The scale, grid size and grid check tests run tables of edge values through one function each
// and look at results and changed arguments. The routine tests capture standard output or use
// files in a temporary directory, and read records through recio to see what a unit is connected
// to. Comparisons go through bits() where a NaN or the sign of a zero matters.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(ReaderScale, AppliesToEverythingButOneAndNaN) {
  struct Case {
    float scale;
    bool applies;
  };
  // Only exactly 1 and NaN are skipped. Both neighbours of 1 count as real scales, and so does 0,
  // which wipes out the values.
  const Case cases[] = {
      {1.0f, false},
      {std::nextafter(1.0f, 2.0f), true},
      {std::nextafter(1.0f, 0.0f), true},
      {kNaN, false},
      {0.0f, true},
      {-1.0f, true},
      {kInf, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    EXPECT_EQ(dataset::reader_scale_applies(c.scale), c.applies);
  }
}

TEST(ReaderScale, MultipliesValuesThenErrorsUpToN) {
  std::vector<float> data = {1.0f, -2.0f, 3.0f}, e = {0.0f, 0.5f, 7.0f};
  // The arrays hold three entries but n is 2, so the last of each lies outside the range to be
  // scaled.
  dataset::apply_reader_scale(-0.5f, data.data(), e.data(), 2);
  EXPECT_EQ(data, (std::vector<float>{-0.5f, 1.0f, 3.0f}));  // entry 3 beyond n stays
  // 0.0 times -0.5 is -0.0, which an ordinary comparison would treat as equal to 0.0.
  EXPECT_EQ(bits(e[0]), bits(-0.0f));                        // zero errors keep the sign rule
  EXPECT_EQ(e[1], -0.25f);
  std::vector<float> z = {0.0f};
  // Infinity times zero is NaN, so zeros must be multiplied and not skipped. The same entry serves
  // as value and error and is scaled twice, which leaves it NaN.
  dataset::apply_reader_scale(kInf, z.data(), z.data(), 1);
  EXPECT_TRUE(std::isnan(z[0]));
}

TEST(WriterScaleFloor, BelowTheThresholdBecomesOne) {
  struct Case {
    float scale;
    float after;
  };
  // Pairs on both sides of the threshold: 1e-31 of either sign is raised to 1, while 1e-30 itself
  // keeps its value and sign.
  const Case cases[] = {
      {0.0f, 1.0f},     {-0.0f, 1.0f},      {1e-31f, 1.0f}, {-1e-31f, 1.0f},
      {1e-30f, 1e-30f}, {-1e-30f, -1e-30f}, {0.5f, 0.5f},   {kInf, kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    // A copy, because the function changes its argument in place and the table is constant.
    float s = c.scale;
    dataset::apply_writer_scale_floor(s);
    EXPECT_EQ(bits(s), bits(c.after));
  }
  float nan = kNaN;
  dataset::apply_writer_scale_floor(nan);
  EXPECT_EQ(bits(nan), bits(kNaN));
}

TEST(WriterGridSize, NeverOverflows) {
  using L = std::numeric_limits<int>;
  // Each mode is taken off its count before multiplying: 3 x 2 here, and (4 - 1) x (3 - 1) below.
  EXPECT_EQ(dataset::writer_grid_size(3, 0, 2, 0), 6);
  EXPECT_EQ(dataset::writer_grid_size(4, 1, 3, 1), 6);
  // Each side is 4294967295, and their product exceeds the 64-bit range, so the result stops at
  // the largest value; with one side negative it stops at the smallest.
  EXPECT_EQ(dataset::writer_grid_size(L::max(), L::min(), L::max(), L::min()),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(dataset::writer_grid_size(L::min(), L::max(), L::max(), L::min()),
            std::numeric_limits<std::int64_t>::min());
  // The product is 2 to the power 62, which still fits and must come back exact, not limited.
  EXPECT_EQ(dataset::writer_grid_size(L::min(), 0, L::min(), 0),
            static_cast<std::int64_t>(L::min()) * L::min());
}

// Owns the variables that a ReaderArgs refers to, so it has to outlive the arguments made from it.
// The presets of 7 for the modes and 5 for izcode make it visible whether the check stored
// anything.
struct GridFixture {
  std::vector<float> x, y, data, e;
  int ind = 0, ndata, izcode = 5, iflag = 0, nxc, ixmode = 7, ixcode = 0, nyc, iymode = 7,
      iycode = 0, nuserecs = 0;
  char t1[80], t2[80], t3[80], c[6][40];
  GridFixture(int nx_coords, int ny_coords, int capacity)
      : ndata(capacity), nxc(nx_coords), nyc(ny_coords) {}
  dataset::ReaderArgs args() {
    return dataset::reader_args(&ind, x.data(), y.data(), data.data(), e.data(), &ndata, &izcode,
                                &iflag, &nxc, &ixmode, &ixcode, &nyc, &iymode, &iycode, t1, c[0],
                                c[1], c[2], c[3], c[4], c[5], &nuserecs, t2, t3);
  }
};

TEST(CheckGrid, ModesConflictsAndCapacity) {
  const dataset::GridMessages m{"X CONFLICT", "Y CONFLICT", "TOO SMALL"};
  struct Case {
    // The first five fields are inputs: coordinate counts, array capacity and the grid dimensions.
    // The rest is what must stand after the check.
    int nxc, nyc, capacity, nx, ny;
    int ixmode, iymode, izcode, ndata;
    std::size_t count;
    const char* lines;
  };
  // Counts of 4 and 3 against a 3 x 2 grid give mode 1 on both axes. A count of 5 against 3 fits
  // neither mode, so that mode keeps its preset 7. Six points in a capacity of 5 leave both ndata
  // and the count at 5, while a grid of -3 x 2 stores -6 in ndata but counts 0 points.
  const Case cases[] = {
      {3, 2, 100, 3, 2, 0, 0, 5, 6, 6, ""},
      {4, 3, 100, 3, 2, 1, 1, 5, 6, 6, ""},
      {5, 2, 100, 3, 2, 7, 0, 999, 6, 6, " X CONFLICT\n"},
      {3, 9, 100, 3, 2, 0, 7, 999, 6, 6, " Y CONFLICT\n"},
      {3, 2, 6, 3, 2, 0, 0, 5, 6, 6, ""},  // exactly the capacity: silent
      {3, 2, 5, 3, 2, 0, 0, 999, 5, 5, " TOO SMALL\n"},
      {0, 2, 5, 0, 2, 0, 0, 5, 0, 0, ""},
      {-3, 2, 5, -3, 2, 0, 0, 5, -6, 0, ""},
      {3, 2, 5, 2000000, -2000000, 7, 7, 999, 0, 0, " X CONFLICT\n Y CONFLICT\n"},  // below INT_MIN
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nx << " x " << c.ny << " capacity " << c.capacity);
    GridFixture g(c.nxc, c.nyc, c.capacity);
    dataset::ReaderArgs a = g.args();
    std::size_t count = 0;
    std::string lines =
        test_support::captured_stdout([&] { count = dataset::check_grid(a, c.nx, c.ny, m); });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(g.ixmode, c.ixmode);
    EXPECT_EQ(g.iymode, c.iymode);
    EXPECT_EQ(g.izcode, c.izcode);
    EXPECT_EQ(g.ndata, c.ndata);
    EXPECT_EQ(count, c.count);
  }
}

TEST(ErrorRoutine, OneLineWithALeadingBlank) {
  std::string long_text(120, 'x');
  std::string out = test_support::captured_stdout([&] {
    // The length is passed apart from the text, and 30 covers this message exactly.
    error_("ERROR - DURING WRITE IN PUT2DA", 30);
    // An empty message still produces a line, made up of the leading blank.
    error_("", 0);
    // 120 characters must stay on one line without wrapping.
    error_(long_text.data(), static_cast<CharLen>(long_text.size()));
    std::printf("after\n");  // message lines keep their order with the process's own output
  });
  EXPECT_EQ(out, " ERROR - DURING WRITE IN PUT2DA\n \n " + long_text + "\nafter\n");
}

TEST(UnitRoutines, StatusAndForm) {
  namespace fs = std::filesystem;
  const test_support::TempDir dir("dataset-units");
  const std::string file = (dir / "f").string();
  // -7 matches none of the expected codes, so a routine that stored no status would be noticed.
  int unit = 33, iostat = -7;
  auto open = [&](std::string name, const char* status, const char* form) {
    uopen_(&unit, name.data(), status, form, &iostat, static_cast<CharLen>(name.size()),
           static_cast<CharLen>(std::strlen(status)), static_cast<CharLen>(std::strlen(form)));
    return iostat;
  };
  // The file does not exist yet, which gives 2; the status is accepted in lower case.
  EXPECT_EQ(open(file, "old", "FORMATTED"), 2);
  EXPECT_EQ(open(file, "NEW", "UNFORMATTED"), 0);
  int v = 0;
  // Connected unformatted: a formatted read is refused.
  EXPECT_EQ(recio::FormattedRead(unit, "(I1)").item(v).finish().code, 102);
  uclose_(&unit, &iostat);
  EXPECT_EQ(iostat, 0);
  // The file now exists, so NEW is refused with 128, with an all-blank form accepted on the way.
  EXPECT_EQ(open(file, "New", "    "), 128);
  // Trailing blanks are not part of the file name, and a single F is enough for the form.
  EXPECT_EQ(open(file + "   ", "unknown", "F"), 0);
  uclose_(&unit, &iostat);
  { std::ofstream(file) << "old contents\n"; }
  EXPECT_EQ(open(file, "REPLACE", ""), 0);
  uclose_(&unit, &iostat);
  // REPLACE discards the line written just before, so an empty file is left.
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_EQ(open("          ", "    ", "F"), 107);
  // Unit 100 is refused with 101 even though the file exists and the status and form are fine.
  int bad = 100;
  uopen_(&bad, file.data(), "OLD", "F", &iostat, static_cast<CharLen>(file.size()), 3, 1);
  EXPECT_EQ(iostat, 101);
}

// A status or form the routine does not know is refused with 22 before
// anything happens: no file is made, and a connected unit keeps its file,
// its form and its position.
TEST(UnitRoutines, UnknownStatusOrFormConnectsNothing) {
  namespace fs = std::filesystem;
  const test_support::TempDir dir("dataset-units");
  const std::string data = (dir / "data").string();
  const std::string other = (dir / "other").string();
  { std::ofstream(data) << "1\n2\n"; }
  int unit = 34, iostat = -7;
  auto open = [&](const std::string& name, std::string_view status, std::string_view form) {
    // The lengths come from the views, so the routine is given the exact extent of each text,
    // including length 0.
    uopen_(&unit, name.data(), status.data(), form.data(), &iostat,
           static_cast<CharLen>(name.size()), static_cast<CharLen>(status.size()),
           static_cast<CharLen>(form.size()));
    return iostat;
  };
  struct Request {
    std::string_view status, form;
  };
  // Each pair has one unknown side, so both the status and the form have to be checked. Leading
  // blanks do not turn the second status into a known one.
  constexpr Request kUnknown[] = {
      {"XYZ", "FORMATTED"}, {"OLD", "BOGUS"}, {"  scratch", ""}, {"", "direct"}, {"UNKNOWN", "1"}};

  for (const Request& r : kUnknown) {
    SCOPED_TRACE(testing::Message() << '"' << r.status << "\" \"" << r.form << '"');
    EXPECT_EQ(open(other, r.status, r.form), EINVAL);
    EXPECT_FALSE(recio::unit_connected(unit));
    EXPECT_FALSE(fs::exists(other));
  }

  // A valid connection comes first, so that the second round of refusals has a file, a form and a
  // position to preserve.
  ASSERT_EQ(open(data, "OLD", "FORMATTED"), 0);
  int v = 0;
  // Reads the first record, moving the unit to the line holding 2.
  ASSERT_TRUE(recio::FormattedRead(unit, "(I1)").item(v).finish().ok());
  for (const Request& r : kUnknown) {
    SCOPED_TRACE(testing::Message() << '"' << r.status << "\" \"" << r.form << '"');
    EXPECT_EQ(open(other, r.status, r.form), EINVAL);
    EXPECT_FALSE(fs::exists(other));
  }
  // Still on the same file, formatted, at its second record.
  EXPECT_TRUE(recio::FormattedRead(unit, "(I1)").item(v).finish().ok());
  // The value 2 shows that the refused calls neither rewound the unit nor moved it to another
  // file.
  EXPECT_EQ(v, 2);
  uclose_(&unit, &iostat);
  EXPECT_EQ(iostat, 0);
}

}  // namespace
