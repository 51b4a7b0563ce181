// Write, then read: one to three data sets derived from the input go out
// through PUT2DA to one in-memory file and through PUT2DB to another; GET2DA
// and GET2DB then read them back in turn, and a last call finds no data set
// left. Every field must come back: text, codes, counts, modes, flags exactly;
// coordinates to the 7 and values to the 5 significant digits of the text
// fields, and bit for bit from the binary file; values and errors multiplied
// by the scale the writer left unless it is 1. Any difference aborts.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binaryfile/binaryfile.h"
#include "dataset/dataset.h"
#include "fuzz_support.h"
#include "recio/recio.h"
#include "textfile/textfile.h"

namespace {

using dataset::kCaptionLen;
using dataset::kTitleLen;
using Title = std::array<char, kTitleLen>;
using Caption = std::array<char, kCaptionLen>;

enum class Format { Text, Binary };

constexpr int kMaxDataSets = 3;
// Counts run from -2 (an axis with no coordinate record) to the capacity.
constexpr int kLowestCount = -2;
constexpr int kCountChoices = fuzz::kAxisCapacity - kLowestCount + 1;
// Flags the writers refuse; each fits the text writer's I2 field.
constexpr int kInvalidFlags[] = {0, 4, -1, 99, -9, 7, 10, 50};
constexpr int kValidFlagChoices = 224;  // flag bytes below this give a valid flag
// The text writer's I3 fields hold -99..999.
constexpr int kLowestI3 = -99, kHighestI3 = 999;
// Significant digits of the text writer's coordinate and value fields.
constexpr int kCoordinateDigits = 7;
constexpr int kValueDigits = 5;
constexpr int kMaxUserRecords = 2;

struct DataSet {
  Title longtitle1{}, longtitle2{}, longtitle3{};
  Caption xcaption{}, xcaption2{}, ycaption{}, ycaption2{}, zcaption{}, zcaption2{};
  int iflag = 0, ndata = 0, izcode = 0, nxc = 0, ixmode = 0, ixcode = 0, nyc = 0, iymode = 0,
      iycode = 0, nuserecs = 0;
  float scale = 1.0f;
  std::vector<float> x, y, data, e;

  std::int64_t grid() const { return dataset::grid_product(nxc - ixmode, nyc - iymode); }
  dataset::WriterArgs args(const int& unit) {
    return {unit,      iflag,      x.data(),   y.data(),  data.data(), e.data(),  scale,
            ndata,     izcode,     nxc,        ixmode,    ixcode,      nyc,       iymode,
            iycode,    longtitle1, xcaption,   xcaption2, ycaption,    ycaption2, zcaption,
            zcaption2, nuserecs,   longtitle2, longtitle3};
  }
};

std::size_t entries(std::int64_t count) {
  return count > 0 ? static_cast<std::size_t>(count) : std::size_t{0};
}

// A field: a length byte, that many characters, blanks after them.
template <std::size_t N>
void derive_text(fuzz::Bytes& in, std::array<char, N>& field) {
  field.fill(' ');
  const std::string_view s = in.text(in.byte() % (N + 1));
  std::copy(s.begin(), s.end(), field.begin());
}

float derive_scale(fuzz::Bytes& in) {
  switch (in.byte() % 4) {
    case 0:
      return 1.0f;
    case 1:
      return static_cast<float>(static_cast<std::int8_t>(in.byte())) / 8.0f;
    case 2:
      return 1e-31f;  // below the writers' floor
    default:
      return in.real();
  }
}

// A data set of any shape the readers take back whole: modes 0 or 1, counts
// within the reader's capacities, any bit pattern for the reals.
DataSet derive(fuzz::Bytes& in) {
  DataSet d;
  derive_text(in, d.longtitle1);
  derive_text(in, d.longtitle2);
  derive_text(in, d.longtitle3);
  for (Caption* c :
       {&d.xcaption, &d.xcaption2, &d.ycaption, &d.ycaption2, &d.zcaption, &d.zcaption2})
    derive_text(in, *c);
  d.ixcode = in.i32();
  d.iycode = in.i32();
  d.izcode = in.i32();
  d.nuserecs = static_cast<std::int8_t>(in.byte());
  const std::uint8_t flag = in.byte();
  d.iflag = flag < kValidFlagChoices ? dataset::kValuesOnly + flag % 3
                                     : kInvalidFlags[flag % std::size(kInvalidFlags)];
  const std::uint8_t shape = in.byte();
  d.nxc = in.byte() % kCountChoices + kLowestCount;
  d.nyc = in.byte() % kCountChoices + kLowestCount;
  d.ixmode = shape & 1;
  d.iymode = (shape >> 1) & 1;
  d.scale = derive_scale(in);
  const std::size_t n = entries(d.grid());
  d.ndata = static_cast<int>(n);
  // Every array holds at least one entry: the writers are passed them all.
  d.x.resize(std::max<std::size_t>(entries(d.nxc), 1));
  d.y.resize(std::max<std::size_t>(entries(d.nyc), 1));
  d.data.resize(std::max<std::size_t>(n, 1));
  d.e.resize(std::max<std::size_t>(n, 1));
  for (std::vector<float>* v : {&d.x, &d.y, &d.data, &d.e})
    for (float& f : *v) f = in.real();
  return d;
}

// What the text file can carry: no line feed inside a record, codes and
// counts that fit their I3 fields, finite reals (INF and NAN are written,
// but no reader takes them).
float finite(float v) {
  if (std::isfinite(v)) return v;
  return std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) & ~(std::uint32_t{1} << 30));
}
int fit_i3(int v) {
  constexpr std::int64_t span = kHighestI3 - kLowestI3 + 1;
  const std::int64_t r = ((static_cast<std::int64_t>(v) - kLowestI3) % span + span) % span;
  return static_cast<int>(r + kLowestI3);
}
DataSet for_text(DataSet d) {
  auto no_line_feed = [](std::span<char> field) {
    std::replace(field.begin(), field.end(), '\n', ' ');
  };
  for (Title* t : {&d.longtitle1, &d.longtitle2, &d.longtitle3}) no_line_feed(*t);
  for (Caption* c :
       {&d.xcaption, &d.xcaption2, &d.ycaption, &d.ycaption2, &d.zcaption, &d.zcaption2})
    no_line_feed(*c);
  d.ixcode = fit_i3(d.ixcode);
  d.iycode = fit_i3(d.iycode);
  d.izcode = fit_i3(d.izcode);
  d.nuserecs = std::max(d.nuserecs, kLowestI3);
  d.scale = finite(d.scale);
  for (std::vector<float>* v : {&d.x, &d.y, &d.data, &d.e})
    for (float& f : *v) f = finite(f);
  return d;
}

// What a text field of `digits` significant digits reads back as: the
// decimal, correctly rounded from the value, rounded once to single
// precision. Zeros of either sign are written unsigned.
float through_field(float v, int digits) {
  if (v == 0.0f) return 0.0f;
  char decimal[64];
  std::snprintf(decimal, sizeof decimal, "%.*E", digits - 1, static_cast<double>(v));
  return static_cast<float>(std::strtod(decimal, nullptr));
}

bool same(float got, float want) {
  return std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(want) ||
         (std::isnan(got) && std::isnan(want));
}

template <std::size_t N>
bool blank(const std::array<char, N>& field) {
  return std::all_of(field.begin(), field.end(), [](char c) { return c == ' '; });
}

// Checks what one reader call returned against the data set written, whose
// scale is as the writer left it.
void check_read_back(const DataSet& w, const fuzz::Reader& r, Format format) {
  using fuzz::check;
  const bool valid = dataset::valid_iflag(w.iflag);
  check(r.longtitle1 == w.longtitle1, "longtitle1");
  check(r.xcaption == w.xcaption && r.xcaption2 == w.xcaption2, "X captions");
  check(r.ycaption == w.ycaption && r.ycaption2 == w.ycaption2, "Y captions");
  check(r.zcaption == w.zcaption && r.zcaption2 == w.zcaption2, "Z captions");
  check(r.ixcode == w.ixcode && r.iycode == w.iycode, "X and Y codes");
  check(r.izcode == (valid ? w.izcode : dataset::kFailed), "Z code or status");
  check(r.nuserecs == std::min(w.nuserecs, kMaxUserRecords), "user-record count");
  check(w.nuserecs >= 1 ? r.longtitle2 == w.longtitle2 : blank(r.longtitle2), "longtitle2");
  check(w.nuserecs >= 2 ? r.longtitle3 == w.longtitle3 : blank(r.longtitle3), "longtitle3");
  check(r.nxc == w.nxc && r.nyc == w.nyc, "axis counts");
  check(r.ixmode == w.ixmode && r.iymode == w.iymode, "axis modes");
  check(r.ndata == w.grid(), "ndata");
  check(r.iflag == w.iflag, "iflag");

  auto carried = [format](float v, int digits) {
    return format == Format::Text ? through_field(v, digits) : v;
  };
  for (std::size_t i = 0; i < entries(w.nxc); ++i)
    check(same(r.x[i], carried(w.x[i], kCoordinateDigits)), "X coordinate");
  for (std::size_t i = 0; i < entries(w.nyc); ++i)
    check(same(r.y[i], carried(w.y[i], kCoordinateDigits)), "Y coordinate");

  const std::size_t n = entries(w.grid());
  if (!valid) {
    // The reader stops at the flag record: no value is stored.
    for (std::size_t i = 0; i <= n; ++i)
      check(r.data[i] == fuzz::kUntouched && r.e[i] == fuzz::kUntouched, "values for a bad flag");
    return;
  }
  const bool scaled = !(w.scale == 1.0f) && !std::isnan(w.scale);
  for (std::size_t i = 0; i < n; ++i) {
    float v = carried(w.data[i], kValueDigits);
    // For iflag 1 the reader sets the errors to zero, then scales those too.
    float err = w.iflag == dataset::kValuesOnly ? 0.0f : carried(w.e[i], kValueDigits);
    if (scaled) {
      v *= w.scale;
      err *= w.scale;
    }
    check(same(r.data[i], v), "value");
    check(same(r.e[i], err), "error");
  }
  check(r.data[n] == fuzz::kUntouched && r.e[n] == fuzz::kUntouched, "entry past the grid");
}

void round_trip(std::vector<DataSet> sets, Format format) {
  const recio::Form form =
      format == Format::Text ? recio::Form::Formatted : recio::Form::Unformatted;
  std::string file;
  {
    fuzz::MemoryFile out(fuzz::kWriteUnit, {}, form);
    for (DataSet& d : sets) {
      const int izcode = d.izcode;
      const float scale = d.scale;
      dataset::WriterArgs a = d.args(fuzz::kWriteUnit);
      if (format == Format::Text) {
        textfile::put2da(a);
      } else {
        binaryfile::put2db(a);
      }
      const bool valid = dataset::valid_iflag(d.iflag);
      fuzz::check(d.izcode == (valid ? izcode : dataset::kFailed), "writer status");
      // The writers' floor: a scale below 1e-30 in magnitude becomes 1.
      const float left = std::fabs(scale) < 1e-30f ? 1.0f : scale;
      fuzz::check(same(d.scale, left), "scale as the writer left it");
      d.izcode = izcode;  // the file carries the code as passed
    }
    file = out.data();
  }

  fuzz::MemoryFile in(fuzz::kReadUnit, file, form);
  auto read = [format](fuzz::Reader& r) {
    r.arm();
    dataset::ReaderArgs a = r.args();
    if (format == Format::Text) {
      textfile::get2da(a);
    } else {
      binaryfile::get2db(a);
    }
  };
  for (const DataSet& w : sets) {
    fuzz::Reader r;
    read(r);
    check_read_back(w, r, format);
  }
  fuzz::Reader past;
  read(past);
  fuzz::check(past.izcode == dataset::kNoMoreDataSets, "no data set after the last");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  fuzz::Bytes in(data, size);
  const int count = 1 + in.byte() % kMaxDataSets;
  std::vector<DataSet> binary, text;
  for (int k = 0; k < count; ++k) {
    binary.push_back(derive(in));
    text.push_back(for_text(binary.back()));
  }
  round_trip(std::move(text), Format::Text);
  round_trip(std::move(binary), Format::Binary);
  return 0;
}
