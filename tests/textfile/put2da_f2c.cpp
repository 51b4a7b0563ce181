// The text writer against libf2c: for random data sets, the file PUT2DA writes
// is compared byte for byte with the same records written by libf2c under the
// same formats. libf2c writes a NaN whose sign bit is set as -NAN, the writer
// as NAN; that is the one difference allowed. PUT2DA_F2C_CASES (environment)
// sets the number of data sets, PUT2DA_F2C_SEED the seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset.h"
#include "recio/recio.h"
#include "support/captured_stdout.h"
#include "support/connect.h"
#include "support/data_sets.h"
#include "support/draws.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "textfile/textfile.h"

// clang-format off
// Last: f2c.h defines abs, min, max and more as macros.
#include "support/f2c_io.h"
// clang-format on

namespace {

using test_support::DataSet;
using test_support::grid;
using test_support::read_file;

constexpr int kUnit = 20;         // the writer's unit
constexpr integer kF2cUnit = 30;  // libf2c's unit, in libf2c's own unit table

// One formatted write statement through libf2c, with the error trap set. Each
// item is one transfer step, as in a translated program.
class F2cWrite {
 public:
  F2cWrite(integer unit, const char* format) {
    cilist control{1, unit, 0, const_cast<char*>(format), 0};
    outcome_ = s_wsfe(&control);
  }
  F2cWrite& item(integer v) { return step(&v, sizeof v); }
  F2cWrite& item(real v) { return step(&v, sizeof v); }
  F2cWrite& item(std::string_view s) { return step(s.data(), s.size()); }
  integer finish() { return outcome_ != 0 ? outcome_ : e_wsfe(); }

 private:
  F2cWrite& step(const void* p, std::size_t len) {
    ftnint one = 1;
    if (outcome_ == 0)
      outcome_ = do_fio(&one, static_cast<char*>(const_cast<void*>(p)), static_cast<ftnlen>(len));
    return *this;
  }
  integer outcome_ = 0;
};

template <std::size_t N>
std::string_view chars(const std::array<char, N>& f) {
  return {f.data(), N};
}

// The records of one data set in the writer's order and layouts, through libf2c.
void f2c_put2da(integer unit, const DataSet& d) {
  const auto ok = [](integer outcome) { ASSERT_EQ(outcome, 0) << "libf2c write"; };
  ok(F2cWrite(unit, "(A80)").item(chars(d.longtitle1)).finish());
  ok(F2cWrite(unit, "(I3,2A40)")
         .item(d.ixcode)
         .item(chars(d.xcaption))
         .item(chars(d.xcaption2))
         .finish());
  ok(F2cWrite(unit, "(I3,2A40)")
         .item(d.iycode)
         .item(chars(d.ycaption))
         .item(chars(d.ycaption2))
         .finish());
  ok(F2cWrite(unit, "(I3,2A40)")
         .item(d.izcode)
         .item(chars(d.zcaption))
         .item(chars(d.zcaption2))
         .finish());
  ok(F2cWrite(unit, "(I3,2A40)").item(std::min(d.nuserecs, 2)).finish());
  if (d.nuserecs >= 1) ok(F2cWrite(unit, "(A80)").item(chars(d.longtitle2)).finish());
  if (d.nuserecs >= 2) ok(F2cWrite(unit, "(A80)").item(chars(d.longtitle3)).finish());
  const std::int64_t n = grid(d);
  if (n > d.ndata) return;
  const auto each = [](F2cWrite& w, const float* v, std::int64_t count) -> F2cWrite& {
    for (std::int64_t i = 0; i < count; ++i) w.item(v[i]);
    return w;
  };
  ok(F2cWrite(unit, "(I5)").item(d.nxc).finish());
  F2cWrite xs(unit, "(1P,8E14.6)");
  ok(each(xs, d.x.data(), d.nxc).finish());
  ok(F2cWrite(unit, "(I5)").item(d.nyc).finish());
  F2cWrite ys(unit, "(1P,8E14.6)");
  ok(each(ys, d.y.data(), d.nyc).finish());
  const float scale = std::fabs(d.scale) < 1e-30f ? 1.0f : d.scale;
  ok(F2cWrite(unit, "(2I6,1P,E20.12)")
         .item(d.nxc - d.ixmode)
         .item(d.nyc - d.iymode)
         .item(scale)
         .finish());
  ok(F2cWrite(unit, "(I2,A)").item(d.iflag).item("(1P8E12.4)").finish());
  if (d.iflag == 1 || d.iflag == 3) {
    F2cWrite values(unit, "(1P8E12.4)");
    ok(each(values, d.data.data(), n).finish());
  }
  if (d.iflag == 2) {
    F2cWrite pairs(unit, "(1P8E12.4)");
    for (std::int64_t i = 0; i < n; ++i)
      pairs.item(d.data[static_cast<std::size_t>(i)]).item(d.e[static_cast<std::size_t>(i)]);
    ok(pairs.finish());
  }
  if (d.iflag == 3) {
    F2cWrite errors(unit, "(1P8E12.4)");
    ok(each(errors, d.e.data(), n).finish());
  }
}

void put(DataSet& d) {
  const int unit = kUnit;
  dataset::WriterArgs args = d.args(unit);
  textfile::put2da(args);
}

// Random data sets: every byte in the texts, codes and counts too wide for
// their fields, any axis mode, invalid flags, grids one cell too large, and
// values of every kind: zeros, subnormals, infinities and NaNs of both signs.
class Draw : public test_support::SeededDraws {
 public:
  using SeededDraws::SeededDraws;
  float value() {
    const std::uint32_t sign = next() & 0x80000000u, mantissa = next() & 0x007fffffu;
    switch (between(1, 12)) {
      case 1:
        return std::bit_cast<float>(sign);  // a zero
      case 2:
        return std::bit_cast<float>(sign | 0x7f800000u);  // an infinity
      case 3:
        return std::bit_cast<float>(sign | 0x7f800000u | mantissa | 1);  // a NaN
      case 4:
        return std::bit_cast<float>(sign | mantissa);  // subnormal
      case 5:
        return static_cast<float>(between(-100000, 100000)) / 8.0f;  // decimal ties
      default:
        return std::bit_cast<float>(sign | static_cast<std::uint32_t>(between(1, 254)) << 23 |
                                    mantissa);
    }
  }
  int code() { return between(1, 4) == 1 ? between(-2000, 2000) : between(-99, 999); }
  template <std::size_t N>
  void fill(std::array<char, N>& f) {
    for (char& c : f) c = static_cast<char>(between(0, 8) == 0 ? ' ' : between(0, 255));
  }
};

DataSet random_data_set(Draw& draw) {
  DataSet d;
  for (auto* t : {&d.longtitle1, &d.longtitle2, &d.longtitle3}) draw.fill(*t);
  for (auto* c : {&d.xcaption, &d.xcaption2, &d.ycaption, &d.ycaption2, &d.zcaption, &d.zcaption2})
    draw.fill(*c);
  d.ixcode = draw.code();
  d.iycode = draw.code();
  d.izcode = draw.code();
  d.nuserecs = draw.between(-12, 6);
  d.iflag = draw.between(1, 10) == 1 ? draw.between(-10, 100) : draw.between(1, 3);
  d.nxc = draw.between(1, 20) == 1 ? -draw.between(0, 200000) : draw.between(0, 30);
  d.nyc = draw.between(1, 20) == 1 ? -draw.between(0, 200000) : draw.between(0, 30);
  d.ixmode = draw.between(1, 10) == 1 ? draw.between(-3, 3) : draw.between(0, 1);
  d.iymode = draw.between(1, 10) == 1 ? draw.between(-3, 3) : draw.between(0, 1);
  for (int i = 0; i < d.nxc; ++i) d.x.push_back(draw.value());
  for (int i = 0; i < d.nyc; ++i) d.y.push_back(draw.value());
  const std::int64_t n = grid(d);
  if (n > 100000) {
    d.ndata = draw.between(0, 1000);  // far too small: a capacity failure
  } else {
    const auto cells = static_cast<int>(std::max<std::int64_t>(n, 0));
    d.ndata = cells + draw.between(-1, 2);
    for (int i = 0; i < std::max(cells, d.ndata); ++i) {
      d.data.push_back(draw.value());
      d.e.push_back(draw.value());
    }
  }
  static constexpr float kScales[] = {0.0f, -0.0f, 1e-31f, -1e-31f, 1e-30f, -1e-30f, 1.0f};
  d.scale =
      draw.between(1, 3) == 1 ? kScales[draw.between(0, std::size(kScales) - 1)] : draw.value();
  return d;
}

// libf2c's record with each NaN written as the writer writes it.
std::string unsigned_nans(std::string s) {
  for (std::size_t at = 0; (at = s.find("-NAN", at)) != std::string::npos; at += 4) s[at] = ' ';
  return s;
}

// The first line where a and b differ, for the failure message.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  const std::size_t line_start = a.rfind('\n', i == 0 ? 0 : i - 1);
  const std::size_t from = line_start == std::string::npos || i == 0 ? 0 : line_start + 1;
  const auto line = [from](const std::string& s) {
    return s.substr(from, s.find('\n', from) - from);
  };
  return "line " +
         std::to_string(std::count(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(from), '\n') +
                        1) +
         "\n  writer: \"" + line(a) + "\"\n  libf2c: \"" + line(b) + "\"";
}

int environment_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

class Put2daAgainstF2c : public testing::Test {
 protected:
  // The writer's file for d, and its message lines.
  std::string writer_file(DataSet& d, std::string& messages) {
    const std::string name = (dir_ / "writer.txt").string();
    EXPECT_EQ(test_support::connect_file(kUnit, name, "REPLACE", "FORMATTED").code, 0);
    messages = test_support::captured_stdout([&] { put(d); });
    EXPECT_EQ(recio::disconnect(kUnit).code, 0);
    return read_file(name);
  }
  // libf2c's file for d.
  std::string f2c_file(const DataSet& d) {
    std::string name = (dir_ / "libf2c.txt").string();
    std::filesystem::remove(name);
    olist open{1,
               kF2cUnit,
               name.data(),
               static_cast<ftnlen>(name.size()),
               const_cast<char*>("NEW"),
               nullptr,
               const_cast<char*>("FORMATTED"),
               0,
               nullptr};
    EXPECT_EQ(f_open(&open), 0);
    f2c_put2da(kF2cUnit, d);
    cllist close{1, kF2cUnit, nullptr};
    EXPECT_EQ(f_clos(&close), 0);
    return read_file(name);
  }

  test_support::TempDir dir_{"put2da-f2c"};
};

TEST_F(Put2daAgainstF2c, RandomDataSets) {
  const int cases = environment_int("PUT2DA_F2C_CASES", 2000);
  const auto seed = static_cast<std::uint32_t>(environment_int("PUT2DA_F2C_SEED", 1977));
  Draw draw(seed);
  int failures = 0;
  for (int i = 0; i < cases && failures < 5; ++i) {
    DataSet d = random_data_set(draw);
    const DataSet passed = d;
    std::string messages;
    const std::string ours = writer_file(d, messages);
    const std::string theirs = unsigned_nans(f2c_file(passed));
    const bool fits = grid(passed) <= passed.ndata;
    const bool valid = passed.iflag >= 1 && passed.iflag <= 3;
    const char* expected_messages = !fits    ? " ERROR - DURING WRITE IN PUT2DA\n"
                                    : !valid ? " ERROR - INVALID IFLAG VALUE IN PUT2DA\n"
                                             : "";
    const bool same = ours == theirs && messages == expected_messages &&
                      d.izcode == (fits && valid ? passed.izcode : dataset::kFailed);
    if (!same) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ", data set " << i << " (iflag " << passed.iflag
                    << ", nxc " << passed.nxc << ", ixmode " << passed.ixmode << ", nyc "
                    << passed.nyc << ", iymode " << passed.iymode << ", ndata " << passed.ndata
                    << ")\n"
                    << (ours == theirs ? "files equal" : first_difference(ours, theirs))
                    << "\nmessages: \"" << messages << "\", izcode " << d.izcode;
    }
  }
}

}  // namespace
