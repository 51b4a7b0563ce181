// Writes two data sets to a text file (put2da_) and the same two to a binary
// file (put2db_), reads each file back (get2da_, get2db_) until the reader
// reports 998, and checks every field. Exit status 0 when all came back.
//
//   two_data_sets_cpp [TEXT_FILE [BINARY_FILE]]   (default two.dat, two.bin)
#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "get2da.h"

namespace {

// Fixed-length character fields: blank-filled, never terminated.
template <std::size_t N>
struct Field {
  std::array<char, N> chars{};
  Field() { chars.fill(' '); }
  // From text, cut to N characters or blank-filled to them.
  Field(const char* text) : Field() {  // NOLINT: implicit, so that fields take literals
    const std::string_view t(text);
    std::copy_n(t.begin(), std::min(t.size(), N), chars.begin());
  }
  char* data() { return chars.data(); }
  const char* data() const { return chars.data(); }
  std::string_view view() const { return {chars.data(), N}; }
  bool operator==(const Field&) const = default;
};
constexpr int kTitleLen = 80;
constexpr int kCaptionLen = 40;
using Title = Field<kTitleLen>;
using Caption = Field<kCaptionLen>;

struct DataSet {
  int ixcode = 0, iycode = 0, izcode = 0, nuserecs = 0;
  int nxc = 0, ixmode = 0, nyc = 0, iymode = 0, iflag = 0, ndata = 0;
  float scale = 1.0f;
  std::vector<float> x, y, data, e;
  Title longtitle1, longtitle2, longtitle3;
  Caption xcaption, xcaption2, ycaption, ycaption2, zcaption, zcaption2;
};

// The first data set: 4 x 3 points, values and errors in pairs (iflag 2), one
// user record, scale 1. The second: bin boundaries, 3 columns by 2 rows,
// values then errors (iflag 3), two user records, scale 0.5.
DataSet make(int which) {
  DataSet d;
  d.ixcode = 1 + which;
  d.iycode = 2 + which;
  d.izcode = 3 + which;
  d.ixmode = d.iymode = which;
  d.nxc = (which == 0 ? 4 : 3) + d.ixmode;
  d.nyc = (which == 0 ? 3 : 2) + d.iymode;
  d.iflag = which == 0 ? GET2DA_PAIRS : GET2DA_VALUES_THEN_ERRORS;
  d.nuserecs = which == 0 ? 1 : 2;
  d.scale = which == 0 ? 1.0f : 0.5f;
  d.ndata = (d.nxc - d.ixmode) * (d.nyc - d.iymode);
  for (int i = 0; i < d.nxc; ++i) d.x.push_back(0.5f * static_cast<float>(i) - 1.0f);
  for (int j = 0; j < d.nyc; ++j) d.y.push_back(10.0f + 2.0f * static_cast<float>(j));
  // Values with at most five significant digits come back exactly from text.
  for (int k = 0; k < d.ndata; ++k) {
    d.data.push_back(0.25f * static_cast<float>(k) - 1.5f);
    d.e.push_back(0.125f * static_cast<float>(k + 1));
  }
  d.longtitle1 = which == 0 ? "First data set: points" : "Second: bins";
  d.longtitle2 = "user record one";
  d.longtitle3 = which == 0 ? "" : "user record two";
  d.xcaption = "Energy";
  d.xcaption2 = "meV";
  d.ycaption = "Q";
  d.ycaption2 = "1/A";
  d.zcaption = "Intensity";
  d.zcaption2 = "counts";
  return d;
}

int failures = 0;

template <typename T>
void expect(const char* what, const T& got, const T& want) {
  if (!(got == want)) {
    std::printf("%s differs\n", what);
    ++failures;
  }
}

// The reader hands back the values and errors multiplied by the file's scale
// (unless it is 1), and zero errors for iflag 1.
void check(const DataSet& got, const DataSet& w) {
  std::vector<float> values = w.data, errors = w.e;
  if (w.scale != 1.0f) {
    for (float& v : values) v *= w.scale;
    for (float& v : errors) v *= w.scale;
  }
  if (w.iflag == GET2DA_VALUES_ONLY) std::fill(errors.begin(), errors.end(), 0.0f);
  expect("ixcode", got.ixcode, w.ixcode);
  expect("iycode", got.iycode, w.iycode);
  expect("izcode", got.izcode, w.izcode);
  expect("nuserecs", got.nuserecs, w.nuserecs);
  expect("ixmode", got.ixmode, w.ixmode);
  expect("iymode", got.iymode, w.iymode);
  expect("iflag", got.iflag, w.iflag);
  expect("x", std::vector<float>(got.x.begin(), got.x.begin() + got.nxc), w.x);
  expect("y", std::vector<float>(got.y.begin(), got.y.begin() + got.nyc), w.y);
  expect("data", std::vector<float>(got.data.begin(), got.data.begin() + got.ndata), values);
  expect("e", std::vector<float>(got.e.begin(), got.e.begin() + got.ndata), errors);
  expect("longtitle1", got.longtitle1, w.longtitle1);
  expect("longtitle2", got.longtitle2, w.longtitle2);
  expect("longtitle3", got.longtitle3, w.longtitle3);
  expect("xcaption", got.xcaption, w.xcaption);
  expect("xcaption2", got.xcaption2, w.xcaption2);
  expect("ycaption", got.ycaption, w.ycaption);
  expect("ycaption2", got.ycaption2, w.ycaption2);
  expect("zcaption", got.zcaption, w.zcaption);
  expect("zcaption2", got.zcaption2, w.zcaption2);
}

// A unit connected for the lifetime of the object.
class Unit {
 public:
  Unit(int unit, const std::string& path, std::string_view status, std::string_view form)
      : unit_(unit) {
    uopen_(&unit_, path.data(), status.data(), form.data(), &iostat_,
           static_cast<int>(path.size()), static_cast<int>(status.size()),
           static_cast<int>(form.size()));
    if (iostat_ != 0) std::printf("cannot connect %s: error %d\n", path.c_str(), iostat_);
  }
  ~Unit() {
    int iostat = 0;
    if (iostat_ == 0) uclose_(&unit_, &iostat);
  }
  Unit(const Unit&) = delete;
  Unit& operator=(const Unit&) = delete;
  bool connected() const { return iostat_ == 0; }
  const int* number() const { return &unit_; }

 private:
  int unit_;
  int iostat_ = 0;
};

template <typename Writer, typename Reader>
void round_trip(const std::string& path, std::string_view form, Writer put, Reader get) {
  const std::vector<DataSet> written = {make(0), make(1)};
  {
    Unit unit(10, path, "REPLACE", form);
    if (!unit.connected()) return void(++failures);
    for (DataSet d : written) {  // a copy: the writer may change scale and izcode
      put(unit.number(), &d.iflag, d.x.data(), d.y.data(), d.data.data(), d.e.data(), &d.scale,
          &d.ndata, &d.izcode, &d.nxc, &d.ixmode, &d.ixcode, &d.nyc, &d.iymode, &d.iycode,
          d.longtitle1.data(), d.xcaption.data(), d.xcaption2.data(), d.ycaption.data(),
          d.ycaption2.data(), d.zcaption.data(), d.zcaption2.data(), &d.nuserecs,
          d.longtitle2.data(), d.longtitle3.data(), kTitleLen, kCaptionLen, kCaptionLen,
          kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
    }
  }
  Unit unit(10, path, "OLD", form);
  if (!unit.connected()) return void(++failures);
  std::size_t count = 0;
  for (;;) {
    DataSet r;
    // On entry the capacities, on return the counts read.
    r.nxc = r.nyc = 8;
    r.ndata = 32;
    r.x.resize(8), r.y.resize(8), r.data.resize(32), r.e.resize(32);
    get(unit.number(), r.x.data(), r.y.data(), r.data.data(), r.e.data(), &r.ndata, &r.izcode,
        &r.iflag, &r.nxc, &r.ixmode, &r.ixcode, &r.nyc, &r.iymode, &r.iycode, r.longtitle1.data(),
        r.xcaption.data(), r.xcaption2.data(), r.ycaption.data(), r.ycaption2.data(),
        r.zcaption.data(), r.zcaption2.data(), &r.nuserecs, r.longtitle2.data(),
        r.longtitle3.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen,
        kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
    if (r.izcode == GET2DA_NO_MORE_DATA_SETS) break;
    if (count == written.size()) {
      std::printf("%s: more data sets than written\n", path.c_str());
      return void(++failures);
    }
    check(r, written[count++]);
  }
  expect("data sets read", count, written.size());
}

}  // namespace

int main(int argc, char** argv) {
  round_trip(argc > 1 ? argv[1] : "two.dat", "FORMATTED", put2da_, get2da_);
  round_trip(argc > 2 ? argv[2] : "two.bin", "UNFORMATTED", put2db_, get2db_);
  if (failures != 0) {
    std::printf("C++ caller: %d fields differ\n", failures);
    return 1;
  }
  std::printf("C++ caller: every field came back\n");
  return 0;
}
