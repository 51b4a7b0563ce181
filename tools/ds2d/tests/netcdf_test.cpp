// ds2d and netCDF: data sets to netCDF and back bit for bit, what ncdump reads,
// files made by the netCDF C library and by Python's netCDF4 converted exactly,
// and damaged or foreign files refused without an output file.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "run_ds2d.h"

namespace ds2d_test {
namespace {

namespace fs = std::filesystem;
using ds2d::Format;

// The bits are copied, not converted: 0x7f800000 becomes infinity, where a cast of the integer
// would give about 2.1e9. A float literal cannot spell a NaN with a chosen payload, so the tests
// build such values here.
float from_bits(std::uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Values no text can show apart: NaNs with payloads (quiet and signalling),
// both zeros, infinities, a subnormal, the largest float.
const std::vector<float> kAwkward = {from_bits(0x7fc00001),
                                     from_bits(0xffa00005),
                                     -0.0f,
                                     0.0f,
                                     from_bits(0x7f800000),
                                     from_bits(0xff800000),
                                     from_bits(0x00000001),
                                     from_bits(0x7f7fffff),
                                     0.1f,
                                     -123.456f,
                                     1e-30f,
                                     3.0f};

// std::string::copy writes at most `len` characters and no terminating null, so the field stays a
// fixed-width one and a text of the full width uses its last byte too.
void set_text(char* field, std::size_t len, const std::string& text) {
  test_support::padded(text, len).copy(field, len);
}

// A data set built for a case, with errors when `iflag` asks for them.
std::unique_ptr<OwnedSet> make_set(std::vector<float> x, int ixmode, std::vector<float> y,
                                   int iymode, int iflag, const std::string& title = "Round trip") {
  // An axis of mode 1 holds bin boundaries, one more than its bins; mode 0 holds one point per
  // cell. Four X and three Y boundaries give 3 * 2 = 6 cells. The subtraction is unsigned, so an
  // axis must have at least as many entries as its mode. The sizes are taken here because the
  // vectors are moved from below.
  const std::size_t cells =
      (x.size() - static_cast<std::size_t>(ixmode)) * (y.size() - static_cast<std::size_t>(iymode));
  std::vector<float> values(cells);
  // The list has 12 entries and starts over for larger grids: in a grid of 15 cells, cell 12 holds
  // the first NaN again.
  for (std::size_t i = 0; i < cells; ++i) values[i] = kAwkward[i % kAwkward.size()];
  auto s = std::make_unique<OwnedSet>(std::move(x), ixmode, std::move(y), iymode, values, title);
  s->set.iflag = iflag;
  if (iflag != ds2d::kValuesOnly) {
    // The shift by 5 gives a cell an error whose bits differ from its value: cell 0 has the first
    // NaN as value and minus infinity as error. Errors and values that change places therefore
    // show in a comparison of bytes. The elements are assigned by index, so `e` must already have
    // room for all the cells.
    for (std::size_t i = 0; i < cells; ++i) s->e[i] = kAwkward[(i + 5) % kAwkward.size()];
    s->set.e = s->e;
  }
  return s;
}

// Writes the sets in order and stops at the first that fails, leaving the file as it is by then.
// Tests use the result as input or as the expected bytes, so they assert that it is true before
// they go on.
bool write_all(const std::string& path, Format format,
               const std::vector<std::unique_ptr<OwnedSet>>& sets) {
  // Creates the file, or empties an old one, so that the writer opens a path that exists and holds
  // nothing from before.
  write_file(path, "");
  ds2d::Writer w;
  if (w.open(path, format) != 0) return false;
  for (const auto& s : sets)
    if (!w.write(s->set).ok) return false;
  // The result of closing counts as well: a set that was accepted by write does not make the file
  // complete if close reports an error.
  return w.close() == 0;
}

// One data set or several, with the options for the way to netCDF; the way back gets none, so the
// file itself has to tell how it was laid out. `make` is a function because OwnedSet is held by
// unique_ptr, which cannot be copied out of a constant table.
struct RoundTripCase {
  const char* name;
  std::vector<std::string> options;
  std::function<std::vector<std::unique_ptr<OwnedSet>>()> make;
};

// Wraps a single set for write_all. A braced list would not compile here, since a vector copies
// the elements of an initializer list and a unique_ptr can only be moved.
std::vector<std::unique_ptr<OwnedSet>> one(std::unique_ptr<OwnedSet> s) {
  std::vector<std::unique_ptr<OwnedSet>> v;
  v.push_back(std::move(s));
  return v;
}

// The table is built at the first call and kept. Its lambdas read kAwkward when a test calls
// `make`, not while the table is built, so each call gives fresh sets that a test may own and
// change.
const std::vector<RoundTripCase>& round_trip_cases() {
  static const std::vector<RoundTripCase> cases = {
      {"points, values only",
       {},
       [] {
         // Three points by two points give 6 cells, which take the first six awkward values, among
         // them both NaNs, both zeros and both infinities.
         return one(make_set({0.5f, 1.5f, 2.5f}, 0, {10.0f, 20.0f}, 0, ds2d::kValuesOnly));
       }},
      {"bin boundaries on both axes, pairs",
       {},
       [] {
         // Three bins by two. The inner boundary -0.0 ends the first X bin and begins the second,
         // and its sign has to survive; the last Y bin reaches to 1e30, so its centre says little
         // about its ends.
         return one(make_set({-1.0f, -0.0f, 0.25f, 7.0f}, 1, {0.5f, 1.0f, 1e30f}, 1, ds2d::kPairs));
       }},
      {"mixed axes, values then errors, compressed",
       {"--deflate", "6"},
       [] {
         // Five points by three bins give 15 cells, so the awkward values wrap round. Compression
         // has to give back the same bits, NaN payloads included.
         return one(make_set({1.0f, 2.0f, 4.0f, 8.0f, 16.0f}, 0, {0.1f, 0.2f, 0.3f, 0.4f}, 1,
                             ds2d::kValuesThenErrors));
       }},
      {"awkward coordinates and fields",
       {},
       [] {
         // The coordinates are as hard as the values: a NaN and a negative zero on X, and falling
         // boundaries on Y. Three points by three bins give 9 cells. The blanks at the head of the
         // title belong to it and must come back.
         auto s = make_set({from_bits(0x7fc00002), -0.0f, 5.0f}, 0, {3.0f, 2.0f, 1.0f, 0.0f}, 1,
                           ds2d::kPairs, "  leading blanks, and \"quotes\" & UTF-8 \xc3\xa9");
         ds2d::DataSet& d = s->set;
         set_text(d.xcaption, ds2d::kCaptionLen, "Energy");
         set_text(d.xcaption2, ds2d::kCaptionLen, "meV");   // a unit
         set_text(d.ycaption, ds2d::kCaptionLen, "");       // blank first caption
         set_text(d.ycaption2, ds2d::kCaptionLen, " 1/A");  // leading blank: not a unit
         set_text(d.zcaption, ds2d::kCaptionLen, std::string(40, 'Z'));  // the whole field
         set_text(d.zcaption2, ds2d::kCaptionLen, "counts per monitor");
         // The codes span the signed 32-bit range: a negative one, and 2147483647, the largest
         // there is.
         d.ixcode = -99;
         d.iycode = 2147483647;
         d.izcode = 999;
         // The count says that both records below are in use; it travels apart from their texts.
         d.nuserecs = 2;
         // Eighty characters fill the title field to its last byte, so nothing marks the end of
         // the text.
         set_text(d.longtitle2, ds2d::kTitleLen, std::string(80, 'u'));
         set_text(d.longtitle3, ds2d::kTitleLen, "second record");
         return one(std::move(s));
       }},
      {"one user record of five",
       {},
       [] {
         // A grid of one cell, whose value is a NaN with a payload.
         auto s = make_set({1.0f}, 0, {1.0f}, 0, ds2d::kValuesOnly);
         // The count is 1 and just longtitle2 is filled, so the way back must restore the count as
         // well as the text.
         s->set.nuserecs = 1;
         set_text(s->set.longtitle2, ds2d::kTitleLen, "only one");
         return one(std::move(s));
       }},
      {"several data sets in groups",
       {},
       [] {
         // The sets have 2 x 2, 3 x 1 and 1 x 2 cells, with different axis modes and layout flags.
         // They share no grid, so each needs axes and a flag of its own, and their order must be
         // kept.
         std::vector<std::unique_ptr<OwnedSet>> v;
         v.push_back(
             make_set({1.0f, 2.0f}, 0, {1.0f, 2.0f, 3.0f}, 1, ds2d::kValuesThenErrors, "A"));
         v.push_back(make_set({1.0f, 2.0f, 3.0f, 4.0f}, 1, {5.0f}, 0, ds2d::kValuesOnly, "B"));
         v.push_back(make_set({9.0f}, 0, {8.0f, 7.0f}, 0, ds2d::kPairs, "C"));
         return v;
       }},
      {"several data sets stacked",
       {"--stack"},
       [] {
         std::vector<std::unique_ptr<OwnedSet>> v;
         // Stacking needs one grid for all, so the loop changes the title and the user record but
         // not the axes. make_set also gives the three the same values; the 42 put into the second
         // set afterwards is what would show sets out of order.
         for (const char* title : {"first", "second", "third"}) {
           v.push_back(make_set({1.0f, 2.0f, 3.0f}, 1, {4.0f, 5.0f}, 0, ds2d::kPairs, title));
           // Of the three titles only "second" begins with s, so the counts run 0, 1, 0. A stacked
           // file has to keep the count and the record for each data set, not once for the whole.
           v.back()->set.nuserecs = title[0] == 's' ? 1 : 0;
           set_text(v.back()->set.longtitle2, ds2d::kTitleLen, title[0] == 's' ? "user" : "");
         }
         // Different values, one grid.
         v[1]->data[0] = 42.0f;
         return v;
       }},
  };
  return cases;
}

// Data set -> netCDF -> binary data set gives the bytes the binary writer
// writes from the data set itself.
TEST(Netcdf, RoundTripsBitForBit) {
  for (const RoundTripCase& c : round_trip_cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto sets = c.make();
    // in.bin is both the input of the first conversion and the expected result of the second, so
    // it is written once and then only read.
    ASSERT_TRUE(write_all(dir / "in.bin", Format::Binary, sets));
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The options stand between the command and the two paths; the input comes first, the output
    // last.
    args.insert(args.end(), {dir / "in.bin", dir / "mid.nc"});
    const Outcome to = run(args);
    ASSERT_EQ(to.status, 0) << to.out << to.err;
    const Outcome back = run({"convert", dir / "mid.nc", dir / "out.bin"});
    ASSERT_EQ(back.status, 0) << back.out << back.err;
    // The files are compared as bytes, because comparing floats would not do: a NaN is unequal
    // even to itself, and -0.0 equals 0.0.
    EXPECT_EQ(read_file(dir / "out.bin"), read_file(dir / "in.bin"));
    EXPECT_EQ(run({"check", dir / "mid.nc"}).status, 0);
  }
}

// The reference is the direct conversion of an example, not the example's own bytes. Whatever that
// conversion changes in layout or rounding is then on both sides, and a difference can come only
// from the way through netCDF.
TEST(Netcdf, ExamplesRoundTripAndTextFilesToo) {
  for (const std::string& name : example_names()) {
    SCOPED_TRACE(name);
    TempDir dir;
    ASSERT_EQ(run({"convert", example(name), dir / "direct.bin"}).status, 0);
    ASSERT_EQ(run({"convert", example(name), dir / "a.nc"}).status, 0);
    ASSERT_EQ(run({"convert", dir / "a.nc", dir / "back.bin"}).status, 0);
    EXPECT_EQ(read_file(dir / "back.bin"), read_file(dir / "direct.bin"));
    // To the text format by the name .dat, equal to the text conversion.
    ASSERT_EQ(run({"convert", dir / "direct.bin", dir / "direct.dat"}).status, 0);
    ASSERT_EQ(run({"convert", dir / "a.nc", dir / "back.dat"}).status, 0);
    EXPECT_EQ(read_file(dir / "back.dat"), read_file(dir / "direct.dat"));
  }
}

// An axis of no point has no fixed netCDF dimension: it goes as an unlimited
// one of length 0 and comes back (the text format carries such a data set).
TEST(Netcdf, EmptyAxisRoundTripsThroughTheTextFormat) {
  TempDir dir;
  // The counts are 0 on one axis and 2 on the other, so there are coordinates but no cell.
  write_file(
      dir / "empty.dat",
      "Empty\n  1X\n  2Y\n  3Z                                       K\n  0\n0\n2\n1 2\n0 2 1\n"
      " 1(1P8E12.4)\n\n");
  // ds2d rewrites the hand-made text first, so that the reference has the spacing of its own
  // writer; the input typed above need not match that byte for byte.
  ASSERT_EQ(run({"convert", "--to", "text", dir / "empty.dat", dir / "direct.dat"}).status, 0);
  ASSERT_EQ(run({"convert", dir / "empty.dat", dir / "e.nc"}).status, 0);
  const Outcome back = run({"convert", dir / "e.nc", dir / "back.dat"});
  ASSERT_EQ(back.status, 0) << back.out;
  EXPECT_EQ(read_file(dir / "back.dat"), read_file(dir / "direct.dat"));
}

// Checks a call of the netCDF library and shows its message on failure. ASSERT_EQ needs a function
// that returns void and leaves only this one, so the caller runs on after a failure; the test is
// still marked as failed.
void nc(int status) { ASSERT_EQ(status, NC_NOERR) << nc_strerror(status); }

// The length is passed along, so the attribute holds the characters without a terminating null.
// With NC_GLOBAL as `var` the text belongs to the file instead of a variable.
void put_text(int id, int var, const char* name, const std::string& text) {
  nc(nc_put_att_text(id, var, name, text.size(), text.data()));
}

// A netCDF-4 file of one group made by `define` and the C library.
void write_nc(const std::string& path, const std::function<void(int)>& define,
              int mode = NC_NETCDF4) {
  int id;
  // NC_CLOBBER replaces a file already at the path, so a test may write the same name again in a
  // loop.
  nc(nc_create(path.c_str(), NC_CLOBBER | mode, &id));
  // `define` may put values right after its definitions: for a netCDF-4 file the library leaves
  // define mode by itself. A classic file made by way of `mode` would need nc_enddef before its
  // first value.
  define(id);
  nc(nc_close(id));
}

// The dimensions are given slowest first, so {y, x} makes a variable whose values run along x
// fastest. The check is an EXPECT because an ASSERT cannot stand in a function that returns a
// value.
int def(int id, const char* name, nc_type t, std::vector<int> dims) {
  int v;
  EXPECT_EQ(nc_def_var(id, name, t, static_cast<int>(dims.size()), dims.data(), &v), NC_NOERR)
      << name;
  return v;
}

// A length of 0 is not an empty fixed dimension: it equals NC_UNLIMITED and makes an unlimited
// one.
int dim(int id, const char* name, std::size_t len) {
  int d;
  EXPECT_EQ(nc_def_dim(id, name, len, &d), NC_NOERR) << name;
  return d;
}

// Standard output of a shell command and its exit status.
std::pair<int, std::string> shell(const std::string& command) {
  std::string out;
  // The pipe carries standard output alone; a caller that wants error messages in its report adds
  // 2>&1 to the command.
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {-1, out};
  char buf[4096];
  // The output is read to its end before the pipe is closed, since a command still writing to a
  // closed pipe would be killed. A read of 0 bytes ends the loop.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // pclose gives a wait status, not the bare exit code: on Linux an exit code of 1 arrives as 256.
  // Callers therefore compare it with 0 and nothing else.
  return {::pclose(p), out};
}

TEST(Netcdf, NcdumpReadsWhatDs2dWrites) {
  TempDir dir;
  ASSERT_EQ(run({"convert", example("grid-bins.dat"), dir / "bins.nc"}).status, 0);
  ASSERT_EQ(run({"convert", example("several.dat"), dir / "several.nc"}).status, 0);
  // The / binds tighter than the +, so the path is joined first and the command is put before it.
  const auto [status, header] = shell("ncdump -h " + dir / "bins.nc");
  ASSERT_EQ(status, 0) << header;
  // These are pieces of ncdump's own layout, looked up anywhere in the header. A second caption
  // appears in one of two ways: "meV" as the attribute units, "counts per monitor" as caption2.
  // The shape z(y, x) means that X varies fastest.
  for (const char* line :
       {":Conventions = \"CF-1.8\" ;", "float x(x) ;", "x:bounds = \"x_bnds\" ;",
        "float x_bnds(x, bnds) ;", "float y_bnds(y, bnds) ;", "x:units = \"meV\" ;",
        "x:code = 21 ;", ":long_name = \"Intensity\" ;", ":caption2 = \"counts per monitor\" ;",
        "z:ancillary_variables = \"z_error\" ;", "float z_error(y, x) ;", "float z(y, x) ;",
        "z:long_name = \"Intensity\" ;", "z_error:long_name = \"error of Intensity\" ;",
        ":layout_flag = 2 ;", ":user_record_count = 2 ;",
        ":user_record_2 = \"Binned 0.5 meV x 0.5 1/A\" ;",
        ":title = \"Inelastic scattering, sample B7 at 295 K, runs 4711-4714\" ;"})
    EXPECT_NE(header.find(line), std::string::npos) << line << "\n" << header;
  // A variable with a _FillValue would have cells of that value taken as missing by many readers,
  // so none may be declared.
  EXPECT_EQ(header.find("_FillValue"), std::string::npos) << header;
  // The boundaries stand in the bounds exactly; the centres between them.
  const auto [vstatus, values] = shell("ncdump -v x,x_bnds " + dir / "bins.nc");
  ASSERT_EQ(vstatus, 0);
  // A centre is half the sum of its boundaries: (-1 + -0.5) / 2 = -0.75, then (-0.5 + 0) / 2 =
  // -0.25.
  EXPECT_NE(values.find("x = -0.75, -0.25, 0.25,"), std::string::npos) << values;
  // Each row holds the two ends of one bin, so an inner boundary appears twice: -0.5 ends the
  // first row and begins the second.
  EXPECT_NE(values.find("x_bnds =\n  -1, -0.5,\n  -0.5, 0,"), std::string::npos) << values;
  const auto [gstatus, groups] = shell("ncdump -h " + dir / "several.nc");
  ASSERT_EQ(gstatus, 0);
  // A file of several data sets without --stack has one group for each, numbered from 1.
  for (const char* g : {"group: set1 {", "group: set2 {", "group: set3 {"})
    EXPECT_NE(groups.find(g), std::string::npos) << groups;

  // Stacked: one grid along data_set, each data set's texts in variables; a
  // degree sign counts as a unit.
  auto a = make_set({1.0f, 2.0f}, 0, {3.0f}, 0, ds2d::kPairs, "first");
  auto b = make_set({1.0f, 2.0f}, 0, {3.0f}, 0, ds2d::kPairs, "second");
  // The literal is in two parts because a hex escape takes every hex digit that follows; a C
  // straight after \xb0 would be read as part of the number.
  for (OwnedSet* s : {a.get(), b.get()})
    set_text(s->set.zcaption2, ds2d::kCaptionLen,
             "\xc2\xb0"
             "C");
  ASSERT_TRUE(write_sets(dir / "two.bin", Format::Binary, {a.get(), b.get()}));
  ASSERT_EQ(run({"convert", "--stack", dir / "two.bin", dir / "two.nc"}).status, 0);
  // The whole file is dumped, not just the header, because the numbers and titles along data_set
  // are values of variables.
  const auto [sstatus, stacked] = shell("ncdump " + dir / "two.nc");
  ASSERT_EQ(sstatus, 0);
  // The title of the file is that of the first data set; the titles of both stand in
  // data_set_title.
  for (const char* line :
       {"data_set = 2 ;", "float z(data_set, y, x) ;", "float z_error(data_set, y, x) ;",
        "int data_set(data_set) ;", "string data_set_title(data_set) ;",
        "z:units = \"\xc2\xb0"
        "C\" ;",
        ":title = \"first\" ;", "data_set = 1, 2 ;", "data_set_title = \"first\", \"second\" ;"})
    EXPECT_NE(stacked.find(line), std::string::npos) << line << "\n" << stacked;
}

// A file that says layout flag 1 but holds errors (as the xarray backend
// writes a data set of flag 1) gives values only; errors that are not zero
// are told of.
TEST(Netcdf, LayoutFlagOneKeepsValuesOnly) {
  TempDir dir;
  // -0.0 compares equal to zero and so must bring no warning, though its bits are not all zero;
  // 0.5 must bring one.
  for (const float error : {-0.0f, 0.5f}) {
    SCOPED_TRACE(error);
    const std::string path = dir / "f1.nc";
    write_nc(path, [error](int id) {
      const int y = dim(id, "y", 1), x = dim(id, "x", 2);
      const int vy = def(id, "y", NC_FLOAT, {y}), vx = def(id, "x", NC_FLOAT, {x});
      const int vz = def(id, "z", NC_FLOAT, {y, x}), ve = def(id, "z_error", NC_FLOAT, {y, x});
      // This attribute ties z_error to z as its errors. Without it the file would not show the
      // clash between flag and errors that the test is about.
      put_text(id, vz, "ancillary_variables", "z_error");
      const int one = 1;
      nc(nc_put_att_int(id, NC_GLOBAL, "layout_flag", NC_INT, 1, &one));
      // One cell has the error 0 and the other the value under test, so at most one error is
      // counted, as in the message expected below.
      const float ys[] = {1}, xs[] = {1, 2}, zs[] = {3, 4}, es[] = {0, error};
      nc(nc_put_var_float(id, vy, ys));
      nc(nc_put_var_float(id, vx, xs));
      nc(nc_put_var_float(id, vz, zs));
      nc(nc_put_var_float(id, ve, es));
    });
    // The second pass uses the same names, so the output of the first is removed; removing a file
    // that is not there is no error.
    fs::remove(dir / "f1.bin");
    const Outcome o = run({"convert", path, dir / "f1.bin"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("iflag 1: written"), std::string::npos) << o.out;
    // One check serves both passes: whether the warning was found must equal whether the error
    // differs from zero, so it has to be absent for -0.0 and present for 0.5.
    EXPECT_EQ(o.err.find("1 errors of z_error that are not zero are dropped") != std::string::npos,
              error != 0)
        << o.err;
  }
}

// ---- files written by others ----------------------------------------------

// A grid as another program writes it: double coordinates on lat and lon,
// longitude bounds, double values with an error and a flag variable listed
// as ancillary, CF names.
void write_foreign(const std::string& path, const std::string& title) {
  int id, lat, lon, nv, vlat, vlon, vbnds, vtemp, verr, vflag;
  nc(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, &id));
  nc(nc_def_dim(id, "lat", 3, &lat));
  nc(nc_def_dim(id, "lon", 4, &lon));
  nc(nc_def_dim(id, "nv", 2, &nv));
  nc(nc_def_var(id, "lat", NC_DOUBLE, 1, &lat, &vlat));
  nc(nc_def_var(id, "lon", NC_DOUBLE, 1, &lon, &vlon));
  // lon is the last dimension of the grid and so becomes X, with 4 cells; lat becomes Y, with 3.
  const int bdims[] = {lon, nv}, grid[] = {lat, lon};
  nc(nc_def_var(id, "lon_bnds", NC_DOUBLE, 2, bdims, &vbnds));
  nc(nc_def_var(id, "temp", NC_DOUBLE, 2, grid, &vtemp));
  nc(nc_def_var(id, "temp_err", NC_FLOAT, 2, grid, &verr));
  nc(nc_def_var(id, "temp_flag", NC_BYTE, 2, grid, &vflag));
  put_text(id, vlat, "long_name", "latitude");
  put_text(id, vlat, "units", "degrees_north");
  put_text(id, vlon, "long_name", "longitude");
  put_text(id, vlon, "units", "degrees_east");
  put_text(id, vlon, "bounds", "lon_bnds");
  put_text(id, vtemp, "long_name", "Air temperature");
  put_text(id, vtemp, "units", "K");
  // The flag is named before the error, so a reader that took the first name as the errors would
  // end with the byte variable.
  put_text(id, vtemp, "ancillary_variables", "temp_flag temp_err");
  put_text(id, NC_GLOBAL, "title", title);
  put_text(id, vlat, "code", "not ours");  // a code that is no integer counts as 0
  const double lats[] = {-45.0, 0.0, 45.0}, lons[] = {0.5, 1.5, 2.5, 3.5};
  // Read in pairs these are (0, 1), (1, 2), (2, 3), (3, 4). Each bin begins where the one before
  // ends, so the four pairs reduce to the five boundaries 0 to 4.
  const double bnds[] = {0, 1, 1, 2, 2, 3, 3, 4};
  double temp[12];
  float err[12];
  signed char flag[12] = {};
  for (int i = 0; i < 12; ++i) {
    // The values run from 250 to 252.75 in steps of a quarter, which a float holds exactly, so the
    // conversion from double has nothing to warn of.
    temp[i] = 250.0 + 0.25 * i;
    err[i] = 0.5f + static_cast<float>(i);
  }
  nc(nc_put_var_double(id, vlat, lats));
  nc(nc_put_var_double(id, vlon, lons));
  nc(nc_put_var_double(id, vbnds, bnds));
  nc(nc_put_var_double(id, vtemp, temp));
  nc(nc_put_var_float(id, verr, err));
  nc(nc_put_var_schar(id, vflag, flag));
  nc(nc_close(id));
}

// Builds by hand the data set that a file of write_foreign must convert to. The numbers repeat the
// formulas used there, so a change in one function needs the same change in the other.
std::unique_ptr<OwnedSet> foreign_expected(const std::string& title) {
  std::vector<float> values(12), errors(12);
  for (int i = 0; i < 12; ++i) {
    values[static_cast<std::size_t>(i)] = 250.0f + 0.25f * static_cast<float>(i);
    errors[static_cast<std::size_t>(i)] = 0.5f + static_cast<float>(i);
  }
  // X has the five boundaries and mode 1: the bounds count, not the centres 0.5 to 3.5 that the
  // file stores in lon. Y has no bounds and stays as points.
  auto s = std::make_unique<OwnedSet>(std::vector<float>{0, 1, 2, 3, 4}, 1,
                                      std::vector<float>{-45, 0, 45}, 0, values, title);
  s->e = errors;
  s->set.e = s->e;
  s->set.iflag = ds2d::kValuesThenErrors;
  ds2d::DataSet& d = s->set;
  set_text(d.xcaption, ds2d::kCaptionLen, "longitude");
  set_text(d.xcaption2, ds2d::kCaptionLen, "degrees_east");
  set_text(d.ycaption, ds2d::kCaptionLen, "latitude");
  set_text(d.ycaption2, ds2d::kCaptionLen, "degrees_north");
  set_text(d.zcaption, ds2d::kCaptionLen, "Air temperature");
  set_text(d.zcaption2, ds2d::kCaptionLen, "K");
  // The longitude and the values carry no code, and that of the latitude is a text, so all three
  // are 0. They are set here so that the expected bytes do not rest on what the constructor puts
  // in.
  d.ixcode = d.iycode = d.izcode = 0;
  d.nuserecs = 0;
  return s;
}

TEST(Netcdf, FileOfTheCLibraryConvertsExactly) {
  TempDir dir;
  write_foreign(dir / "f.nc", "A grid from elsewhere");
  const Outcome o = run({"convert", dir / "f.nc", dir / "f.bin"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // Every double fits a float exactly; only the foreign code is told.
  EXPECT_EQ(o.err,
            "ds2d: warning: data set 1: the attribute code of lat is not one 32-bit "
            "integer; its code is 0\n");
  ASSERT_TRUE(write_all(dir / "expected.bin", Format::Binary,
                        one(foreign_expected("A grid from elsewhere"))));
  EXPECT_EQ(read_file(dir / "f.bin"), read_file(dir / "expected.bin"));

  const Outcome info = run({"info", dir / "f.nc"});
  EXPECT_EQ(info.status, 0);
  for (const char* part :
       {"values    temp (lat, lon), float64", "lon: 4 bins, bounds lon_bnds: 5 bin boundaries",
        "lat: 3 points", "errors    temp_err, float32", "grid      4 x 3, iflag 3",
        "converts to 1 data set"})
    EXPECT_NE(info.out.find(part), std::string::npos) << part << "\n" << info.out;

  // A title longer than its field is cut, with a warning; a line end in it
  // has no text form, but the binary format carries it.
  write_foreign(dir / "long.nc", std::string(100, 't'));
  const Outcome cut = run({"convert", dir / "long.nc", dir / "long.bin"});
  EXPECT_EQ(cut.status, 0);
  EXPECT_NE(cut.err.find("the title has 100 bytes; cut to 80"), std::string::npos) << cut.err;
  // The expected title is the first 80 of the 100 characters; everything else in the data set is
  // unaffected by the cut.
  ASSERT_TRUE(write_all(dir / "long-expected.bin", Format::Binary,
                        one(foreign_expected(std::string(80, 't')))));
  EXPECT_EQ(read_file(dir / "long.bin"), read_file(dir / "long-expected.bin"));
  write_foreign(dir / "lines.nc", "two\nlines");
  // The same input fails as text and succeeds as binary further down, so the refusal comes from
  // the output format and not from the file read.
  const Outcome text = run({"convert", dir / "lines.nc", dir / "lines.dat"});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("line end"), std::string::npos) << text.out;
  // No output may be left by the refusal. The JSON call further down also counts on lines.dat
  // being absent.
  EXPECT_FALSE(fs::exists(dir / "lines.dat"));
  EXPECT_EQ(run({"convert", dir / "lines.nc", dir / "lines.bin"}).status, 0);
  // The title is shown on one line, with a question mark in place of the line end.
  const Outcome shown = run({"info", dir / "lines.nc"});
  EXPECT_NE(shown.out.find("title     \"two?lines\""), std::string::npos) << shown.out;

  // A path that does not exist sets the exit status to 2, yet the report on the other file must
  // still be complete.
  const Outcome json = run({"info", "--json", dir / "f.nc", dir / "lines.dat"});
  EXPECT_EQ(json.status, 2);  // lines.dat does not exist
  EXPECT_NE(json.out.find("\"format\":\"netcdf\",\"data_sets\":[[\"values    temp (lat, lon), "
                          "float64\""),
            std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"count\":1,\"problem\":false"), std::string::npos) << json.out;
}

TEST(Netcdf, TextThatIsNotUtf8IsWrittenAsItsBytesWithAWarning) {
  // A Latin-1 byte, an overlong form of '/', an encoded surrogate: none is
  // valid UTF-8, and each goes out as its bytes and comes back unchanged.
  for (const char* title : {"Caf\xe9", "a\xc0\xaf" "b", "x\xed\xa0\x80y"}) {
    // The lone byte e9 opens a sequence that never follows. The pair c0 af would decode to 2f, the
    // slash, which UTF-8 must write in one byte. The bytes ed a0 80 would decode to d800, a
    // surrogate, which UTF-8 does not allow.
    TempDir dir;
    OwnedSet s({1.0f}, 0, {1.0f}, 0, {2.0f}, title);
    ASSERT_TRUE(write_sets(dir / "in.bin", Format::Binary, {&s}));
    const Outcome o = run({"convert", dir / "in.bin", dir / "out.nc"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.err.find("data set 1: the title is not UTF-8; written as its bytes"),
              std::string::npos)
        << title << ": " << o.err;
    ASSERT_EQ(run({"convert", dir / "out.nc", dir / "back.bin"}).status, 0);
    EXPECT_EQ(read_file(dir / "back.bin"), read_file(dir / "in.bin")) << title;
  }
}

TEST(Netcdf, ClassicFileAndDoublesThatChange) {
  TempDir dir;
  int id, y, x, vy, vx, vz;
  nc(nc_create((dir / "c.nc").c_str(), NC_CLOBBER, &id));  // classic format
  nc(nc_def_dim(id, "y", 2, &y));
  nc(nc_def_dim(id, "x", 3, &x));
  // Integer coordinates are accepted and become floats; integer values of a grid are not, as a
  // case among the refused files shows.
  nc(nc_def_var(id, "y", NC_INT, 1, &y, &vy));
  nc(nc_def_var(id, "x", NC_FLOAT, 1, &x, &vx));
  const int grid[] = {y, x};
  nc(nc_def_var(id, "z", NC_DOUBLE, 2, grid, &vz));
  // A classic file takes no values until its definitions are closed by this call, unlike the
  // netCDF-4 files of write_nc.
  nc(nc_enddef(id));
  const int ys[] = {7, 8};
  const float xs[] = {-0.0f, from_bits(0x7fc00003), 1.0f};
  // Two of the six change as floats: 0.1 is rounded, and 1e300 is beyond the largest float and
  // becomes infinity. The values 0.5, -0.0, 2 and 3 are exact and must not be counted.
  const double zs[] = {0.1, 0.5, -0.0, 1e300, 2.0, 3.0};
  nc(nc_put_var_int(id, vy, ys));
  nc(nc_put_var_float(id, vx, xs));
  nc(nc_put_var_double(id, vz, zs));
  nc(nc_close(id));
  const Outcome o = run({"convert", dir / "c.nc", dir / "c.bin"});
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("2 of 6 values change in the conversion to float32"), std::string::npos)
      << o.err;
  OwnedSet expected({-0.0f, from_bits(0x7fc00003), 1.0f}, 0, {7.0f, 8.0f}, 0,
                    {0.1f, 0.5f, -0.0f, from_bits(0x7f800000), 2.0f, 3.0f}, "");
  // The file has no long_name and no title, so the captions come out blank and the title empty;
  // names such as x or z are not put in their place.
  for (char* c : {expected.set.xcaption, expected.set.ycaption, expected.set.zcaption})
    set_text(c, ds2d::kCaptionLen, "");
  expected.set.ixcode = expected.set.iycode = expected.set.izcode = 0;
  expected.set.nuserecs = 0;
  ASSERT_TRUE(write_sets(dir / "expected.bin", Format::Binary, {&expected}));
  EXPECT_EQ(read_file(dir / "c.bin"), read_file(dir / "expected.bin"));
}

TEST(Netcdf, FileOfPythonNetcdf4ConvertsExactly) {
  TempDir dir;
  const std::string script = dir / "write.py";
  // The script makes what the C tests do not: a title stored as a netCDF string instead of
  // characters, and dimensions named row and col. The values are given as bit patterns and viewed
  // as floats, so that numpy does not convert them.
  write_file(script,
             "import sys, numpy as np, netCDF4\n"
             "with netCDF4.Dataset(sys.argv[1], 'w') as f:\n"
             "    f.createDimension('row', 2)\n"
             "    f.createDimension('col', 3)\n"
             "    c = f.createVariable('col', 'f4', ('col',))\n"
             "    c[:] = [1.5, 2.5, 3.5]\n"
             "    c.long_name = 'Channel'\n"
             "    r = f.createVariable('row', 'f8', ('row',))\n"
             "    r[:] = [10.0, 20.0]\n"
             "    v = f.createVariable('counts', 'f4', ('row', 'col'))\n"
             "    v.set_auto_mask(False)\n"
             "    v[:] = np.array([0x7fc00009, 0x80000000, 0x3f800000, 0x7f800000, 0x00000001,"
             " 0xc0490fdb], dtype='u4').view('f4').reshape(2, 3)\n"
             "    v.long_name = 'Counts'\n"
             "    v.units = 'counts'\n"
             "    v.code = np.int32(17)\n"
             "    f.setncattr_string('title', 'Written by netCDF4-python')\n");
  // With 2>&1 a traceback of Python lands in `out`, which the check below prints when the script
  // fails.
  const auto [status, out] = shell("/usr/bin/python3 " + script + " " + dir / "p.nc" + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  const Outcome o = run({"convert", dir / "p.nc", dir / "p.bin"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // col is the last dimension and becomes X; the double coordinates of row, 10 and 20, are exact
  // as floats.
  OwnedSet expected({1.5f, 2.5f, 3.5f}, 0, {10.0f, 20.0f}, 0,
                    {from_bits(0x7fc00009), from_bits(0x80000000), from_bits(0x3f800000),
                     from_bits(0x7f800000), from_bits(0x00000001), from_bits(0xc0490fdb)},
                    "Written by netCDF4-python");
  set_text(expected.set.xcaption, ds2d::kCaptionLen, "Channel");
  // row has no long_name, so the Y caption must be blank.
  set_text(expected.set.ycaption, ds2d::kCaptionLen, "");
  set_text(expected.set.zcaption, ds2d::kCaptionLen, "Counts");
  set_text(expected.set.zcaption2, ds2d::kCaptionLen, "counts");
  expected.set.ixcode = expected.set.iycode = 0;
  expected.set.izcode = 17;
  expected.set.nuserecs = 0;
  ASSERT_TRUE(write_sets(dir / "expected.bin", Format::Binary, {&expected}));
  EXPECT_EQ(read_file(dir / "p.bin"), read_file(dir / "expected.bin"));
}

// What xarray writes back from a file of ds2d (its own _FillValue on every
// variable, 64-bit integer attributes) converts to the same data sets.
TEST(Netcdf, XarrayRewriteOfADs2dFileConvertsTheSame) {
  TempDir dir;
  // The reference never passes through netCDF, so it cannot share a mistake with the file that
  // xarray rewrites.
  ASSERT_EQ(run({"convert", example("grid-bins.dat"), dir / "direct.bin"}).status, 0);
  ASSERT_EQ(run({"convert", example("grid-bins.dat"), dir / "a.nc"}).status, 0);
  const auto [status, out] = shell(
      "/usr/bin/python3 -c \"import sys, xarray; xarray.open_dataset(sys.argv[1])"
      ".to_netcdf(sys.argv[2])\" " +
      dir / "a.nc" + " " + dir / "x.nc" + " 2>&1");
  ASSERT_EQ(status, 0) << out;
  const Outcome o = run({"convert", dir / "x.nc", dir / "x.bin"});
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(read_file(dir / "x.bin"), read_file(dir / "direct.bin"));
}

// ---- damaged and foreign files ----------------------------------------------

struct RefusedCase {
  const char* name;
  std::function<void(const std::string&, const std::string&)> make;  // (path, a good file)
  // A piece of the message expected on standard output; standard error is not searched for it.
  const char* says;
  // Options for convert, empty unless a case needs them; the default lets the other cases leave
  // the field out.
  std::vector<std::string> options = {};
};

TEST(Netcdf, DamagedAndForeignFilesGiveExit1AndNoOutput) {
  const std::vector<RefusedCase> cases = {
      {"cut to half",
       [](const std::string& p, const std::string& good) {
         // The beginning of the file is intact, so its signature still marks it as netCDF; the
         // rest of its content is missing.
         const std::string bytes = read_file(good);
         write_file(p, bytes.substr(0, bytes.size() / 2));
       },
       "not a netCDF file that opens"},
      {"cut after the HDF5 signature",
       [](const std::string& p, const std::string& good) {
         write_file(p, read_file(good).substr(0, 100));
       },
       "not a netCDF file that opens"},
      {"text named .nc", [](const std::string& p, const std::string&) { write_file(p, "hello\n"); },
       "not a netCDF file that opens"},
      {"empty file named .nc", [](const std::string& p, const std::string&) { write_file(p, ""); },
       "not a netCDF file that opens"},
      {"classic signature and nothing else",
       [](const std::string& p, const std::string&) {
         // The length 7 is given because the text holds null bytes; without it the string would
         // end after the four bytes of the signature.
         write_file(p, std::string("CDF\x01\0\0\0", 7));
       },
       "not a netCDF file that opens"},
      {"three dimensions",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           // No values are written in this case or in several that follow: the definitions alone
           // are enough for the refusal.
           const int t = dim(id, "time", 2), y = dim(id, "y", 2), x = dim(id, "x", 2);
           def(id, "x", NC_FLOAT, {x});
           def(id, "y", NC_FLOAT, {y});
           def(id, "temp", NC_FLOAT, {t, y, x});
         });
       },
       "the variable temp has 3 dimensions"},
      {"integer values",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           const int y = dim(id, "y", 2), x = dim(id, "x", 2);
           def(id, "x", NC_FLOAT, {x});
           def(id, "y", NC_FLOAT, {y});
           def(id, "n", NC_INT, {y, x});
         });
       },
       "the variable n is not floating point"},
      {"two candidates",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           const int y = dim(id, "y", 2), x = dim(id, "x", 2);
           def(id, "x", NC_FLOAT, {x});
           def(id, "y", NC_FLOAT, {y});
           def(id, "a", NC_FLOAT, {y, x});
           def(id, "b", NC_DOUBLE, {y, x});
         });
       },
       "several variables could convert (a, b); choose one with --var"},
      {"no coordinate variable",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           // The dimension x is defined but no variable has its name, so the columns of `a` have
           // no coordinates.
           const int y = dim(id, "y", 2), x = dim(id, "x", 2);
           def(id, "y", NC_FLOAT, {y});
           def(id, "a", NC_FLOAT, {y, x});
         });
       },
       "the dimension x of a has no coordinate variable"},
      {"2-D coordinates",
       [](const std::string& p, const std::string&) {
         write_nc(
             p,
             [](int id) {
               // The coordinates x have the shape of a grid themselves, so x and `a` are both
               // candidates and the choice fails before the coordinates are looked at. The next
               // case names `a` and gets as far as the coordinates.
               const int y = dim(id, "y", 2), x = dim(id, "x", 2);
               def(id, "y", NC_FLOAT, {y});
               def(id, "x", NC_FLOAT, {y, x});
               def(id, "a", NC_FLOAT, {y, x});
             },
             NC_NETCDF4);
       },
       "several variables could convert"},
      {"2-D coordinates with --var",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           const int y = dim(id, "y", 2), x = dim(id, "x", 2);
           def(id, "y", NC_FLOAT, {y});
           def(id, "x", NC_FLOAT, {y, x});
           def(id, "a", NC_FLOAT, {y, x});
         });
       },
       "the coordinates x are not 1-D",
       {"--var", "a"}},
      {"bounds with a gap",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           const int y = dim(id, "y", 1), x = dim(id, "x", 2), b = dim(id, "b", 2);
           def(id, "y", NC_FLOAT, {y});
           const int vx = def(id, "x", NC_FLOAT, {x});
           put_text(id, vx, "bounds", "xb");
           const int vb = def(id, "xb", NC_FLOAT, {x, b});
           def(id, "a", NC_FLOAT, {y, x});
           // The rows are (0, 1) and (1.5, 2). Boundaries shared by neighbouring bins cannot
           // express the space from 1 to 1.5.
           const float bounds[] = {0, 1, 1.5f, 2};
           nc(nc_put_var_float(id, vb, bounds));
         });
       },
       "the bounds xb are not contiguous: bin 1 ends at 1, bin 2 begins at 1.5"},
      {"a title that is no text",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           const int y = dim(id, "y", 1), x = dim(id, "x", 1);
           def(id, "y", NC_FLOAT, {y});
           def(id, "x", NC_FLOAT, {x});
           def(id, "a", NC_FLOAT, {y, x});
           const int n = 5;
           nc(nc_put_att_int(id, NC_GLOBAL, "title", NC_INT, 1, &n));
         });
       },
       "the attribute title of the file is not text"},
      {"a layout flag that is no integer",
       [](const std::string& p, const std::string&) {
         write_nc(p, [](int id) {
           const int y = dim(id, "y", 1), x = dim(id, "x", 1);
           def(id, "y", NC_FLOAT, {y});
           def(id, "x", NC_FLOAT, {x});
           def(id, "a", NC_FLOAT, {y, x});
           // The text "2" is refused although it reads as a number, while a `code` that is text
           // gives only a warning and counts as 0.
           put_text(id, NC_GLOBAL, "layout_flag", "2");
         });
       },
       "the attribute layout_flag of the file is not one 32-bit integer"},
      {"no such variable",
       [](const std::string& p, const std::string& good) { fs::copy_file(good, p); },
       "no variable nothing",
       {"--var", "nothing"}},
  };
  TempDir dir;
  const std::string good = dir / "good.nc";
  ASSERT_EQ(run({"convert", example("grid-bins.dat"), good}).status, 0);
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = dir / "in.nc", out = dir / "out.bin";
    // The input of the last case goes first: fs::copy_file, used by one of the cases, fails when
    // its target exists.
    fs::remove(in);
    c.make(in, good);
    std::vector<std::string> args = {"convert"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {in, out});
    const Outcome o = run(args);
    // Status 1 stands for a file that cannot be converted, as against 2 for a missing file or
    // wrong usage.
    EXPECT_EQ(o.status, 1) << o.out << o.err;
    EXPECT_NE(o.out.find(c.says), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("out.bin: not written"), std::string::npos) << o.out;
    EXPECT_FALSE(fs::exists(out));
    // check and info are called without options, so they say nothing about a case that depends on
    // --var: the copy of the good file, for one, is refused only for the name asked for.
    if (c.options.empty()) {
      const Outcome check = run({"check", in});
      EXPECT_EQ(check.status, 1);
      EXPECT_NE(check.out.find("does not convert: "), std::string::npos) << check.out;
      EXPECT_EQ(run({"info", in}).status, 1);
    }
    EXPECT_TRUE(fs::directory_iterator(dir.path()) != fs::directory_iterator());
  }
  // Nothing but the two files is left: no temporary beside the output.
  std::size_t files = 0;
  // The two are good.nc and the in.nc of the last case.
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 2u);
}

// A ds2d file of examples/grid-bins.dat with two bytes of a global heap
// changed: libhdf5 crashes on it while the file is opened. The reading runs
// apart, so ds2d reports it and goes on.
TEST(Netcdf, AFileThatCrashesTheNetcdfLibraryIsReported) {
  TempDir dir;
  // NETCDF_FIXTURE_DIR has to be a string defined by the build.
  const std::string damaged = std::string(NETCDF_FIXTURE_DIR) + "/damaged-heap.nc";
  const Outcome o = run({"convert", damaged, dir / "out.bin"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("the netCDF library failed on the file, which is damaged"),
            std::string::npos)
      << o.out;
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
  // Further files are read as before.
  const Outcome check = run({"check", damaged, dir / "none.nc", example("grid-bins.dat")});
  EXPECT_EQ(check.status, 2);  // none.nc does not exist
  EXPECT_NE(check.out.find("damaged-heap.nc: does not convert: the netCDF library failed"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.out.find("grid-bins.dat: ok 1 data set"), std::string::npos) << check.out;
}

TEST(Netcdf, DataSetsWithoutANetcdfFormAreRefused) {
  TempDir dir;
  // One boundary and no bin; then stacking grids that differ.
  OwnedSet lone({1.0f}, 1, {1.0f, 2.0f}, 0, {}, "lone boundary");
  ASSERT_TRUE(write_sets(dir / "lone.bin", Format::Binary, {&lone}));
  Outcome o = run({"convert", dir / "lone.bin", dir / "lone.nc"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("no bin, which netCDF bounds cannot hold"), std::string::npos) << o.out;
  EXPECT_FALSE(fs::exists(dir / "lone.nc"));
  // Both grids have 2 x 1 points and differ only in the second X coordinate, 2 against 3, so
  // comparing sizes would not be enough to refuse them.
  OwnedSet a({1.0f, 2.0f}, 0, {1.0f}, 0, {1, 2}, "a"), b({1.0f, 3.0f}, 0, {1.0f}, 0, {1, 2}, "b");
  ASSERT_TRUE(write_sets(dir / "two.bin", Format::Binary, {&a, &b}));
  o = run({"convert", "--stack", dir / "two.bin", dir / "two.nc"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("data set 2 cannot be stacked: its X axis differs"), std::string::npos)
      << o.out;
  EXPECT_FALSE(fs::exists(dir / "two.nc"));
  // Without --stack they go to groups.
  EXPECT_EQ(run({"convert", dir / "two.bin", dir / "two.nc"}).status, 0);
  // Options that do not fit the direction are usage errors.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--deflate", "10", dir / "two.bin", dir / "x.nc"},
                                             {"--stack", dir / "two.bin", dir / "x.bin"},
                                             {"--deflate", "1", dir / "two.bin", dir / "x.dat"},
                                             {"--var", "data", dir / "two.bin", dir / "x.nc"},
                                             {"--to", "cdf", dir / "two.bin", dir / "x.nc"}}) {
    std::vector<std::string> full = {"convert"};
    full.insert(full.end(), args.begin(), args.end());
    const Outcome u = run(full);
    // Wrong usage gives 2 and a hint on standard error, unlike the refusals above, which give 1
    // and report on standard output. The first argument names the failing case.
    EXPECT_EQ(u.status, 2) << args[0];
    EXPECT_NE(u.err.find("Try `ds2d convert --help`"), std::string::npos) << u.err;
    EXPECT_FALSE(fs::exists(dir / "x.nc"));
  }
}

}  // namespace
}  // namespace ds2d_test
