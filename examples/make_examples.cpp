// Writes the example text data sets into a folder (default: the current one):
// grid-bins.dat, a grid with bin-boundary axes; grid-points.dat, one with point
// axes; several.dat, three data sets one after another.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTitleLen = 80;
constexpr std::size_t kCaptionLen = 40;
constexpr std::size_t kCoordsPerLine = 8;

constexpr int kValuesOnly = 1;
constexpr int kPairs = 2;
constexpr int kValuesThenErrors = 3;

struct Axis {
  int code = 0;
  std::string caption, caption2;
  std::vector<float> coords;
};

// One data set as the reader takes it; values and errors in grid order, X fastest.
struct DataSet {
  std::string title;
  std::vector<std::string> user_records;
  Axis x, y;
  int zcode = 0;
  std::string zcaption, zcaption2;
  int nx = 0, ny = 0;
  const char* scale = "1.0";  // as written on the dimensions record
  int iflag = kValuesOnly;
  const char* fmt = "(1P8E12.4)";  // format text of the value records
  std::size_t per_line = 8;        // fields per value record under fmt
  const char* field = "%12.4E";    // one field under fmt
  std::vector<float> values, errors;
};

std::string fit(const std::string& s, std::size_t len) {
  std::string t = s.substr(0, len);
  t.resize(len, ' ');
  return t;
}

void line(std::FILE* f, std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  std::fprintf(f, "%s\n", s.c_str());
}

// Code in columns 1-3, captions in 4-43 and 44-83, no blank column between.
void write_code_record(std::FILE* f, int code, const std::string& c1, const std::string& c2) {
  char field[8];
  std::snprintf(field, sizeof field, "%3d", code);
  line(f, field + fit(c1, kCaptionLen) + fit(c2, kCaptionLen));
}

// Count on its own record, the coordinates from the next record on.
void write_axis(std::FILE* f, const Axis& axis) {
  std::fprintf(f, "%zu\n", axis.coords.size());
  std::string record;
  for (std::size_t i = 0; i < axis.coords.size(); ++i) {
    char v[32];
    std::snprintf(v, sizeof v, "%s%g", record.empty() ? "" : " ", double{axis.coords[i]});
    record += v;
    if ((i + 1) % kCoordsPerLine == 0 || i + 1 == axis.coords.size()) {
      line(f, record);
      record.clear();
    }
  }
}

// One read statement's worth of fields, per_line to a record.
void write_fields(std::FILE* f, const DataSet& d, const std::vector<float>& fields) {
  std::string record;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    char v[32];
    std::snprintf(v, sizeof v, d.field, double{fields[i]});
    record += v;
    if ((i + 1) % d.per_line == 0 || i + 1 == fields.size()) {
      line(f, record);
      record.clear();
    }
  }
}

void write_data_set(std::FILE* f, const DataSet& d) {
  line(f, fit(d.title, kTitleLen));
  write_code_record(f, d.x.code, d.x.caption, d.x.caption2);
  write_code_record(f, d.y.code, d.y.caption, d.y.caption2);
  write_code_record(f, d.zcode, d.zcaption, d.zcaption2);
  std::fprintf(f, "%3zu\n", d.user_records.size());
  for (const std::string& u : d.user_records) line(f, fit(u, kTitleLen));
  write_axis(f, d.x);
  write_axis(f, d.y);
  std::fprintf(f, "%d %d %s\n", d.nx, d.ny, d.scale);
  // Flag in columns 1-2, the format text from column 3 on.
  std::fprintf(f, "%2d%s\n", d.iflag, d.fmt);
  switch (d.iflag) {
    case kValuesOnly:
      write_fields(f, d, d.values);
      break;
    case kPairs: {
      std::vector<float> pairs;
      for (std::size_t i = 0; i < d.values.size(); ++i) {
        pairs.push_back(d.values[i]);
        pairs.push_back(d.errors[i]);
      }
      write_fields(f, d, pairs);
      break;
    }
    case kValuesThenErrors:
      write_fields(f, d, d.values);
      write_fields(f, d, d.errors);
      break;
  }
}

std::vector<float> steps(float first, float step, int n) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i) v.push_back(first + step * static_cast<float>(i));
  return v;
}

float centre(const std::vector<float>& bounds, int i) {
  const auto k = static_cast<std::size_t>(i);
  return 0.5f * (bounds[k] + bounds[k + 1]);
}

// Counts rounded to whole numbers, as a counting experiment gives them.
float counts(double c) { return static_cast<float>(std::round(c)); }

// Scattered intensity over energy transfer (12 bins) and momentum transfer
// (6 bins): a dispersing peak over a flat background, with counting errors.
DataSet grid_bins() {
  DataSet d;
  d.title = "Inelastic scattering, sample B7 at 295 K, runs 4711-4714";
  d.user_records = {"Monitor normalised, empty-can background subtracted",
                    "Binned 0.5 meV x 0.5 1/A"};
  d.x = {21, "Energy transfer", "meV", steps(-1.0f, 0.5f, 13)};
  d.y = {34, "Momentum transfer", "1/A", steps(0.5f, 0.5f, 7)};
  d.zcode = 5;
  d.zcaption = "Intensity";
  d.zcaption2 = "counts per monitor";
  d.nx = 12;
  d.ny = 6;
  d.iflag = kPairs;
  for (int j = 0; j < d.ny; ++j) {
    for (int i = 0; i < d.nx; ++i) {
      const double e = centre(d.x.coords, i), q = centre(d.y.coords, j);
      const double peak = 1.0 + 0.8 * q;
      const float c = counts(12.0 + 240.0 * std::exp(-(e - peak) * (e - peak) / 0.3));
      d.values.push_back(c);
      d.errors.push_back(static_cast<float>(std::sqrt(double{c})));
    }
  }
  return d;
}

// Surface temperature of a heated plate on a 10 x 5 grid of sensors, written in
// hundredths of a degree and scaled back by the file's scale factor.
DataSet grid_points() {
  DataSet d;
  d.title = "Surface temperature of heated plate P3, steady state";
  d.user_records = {"Sensors 10 mm apart; heater at x = 0"};
  d.x = {1, "Position x", "mm", steps(0.0f, 10.0f, 10)};
  d.y = {2, "Position y", "mm", steps(0.0f, 10.0f, 5)};
  d.zcode = 7;
  d.zcaption = "Temperature";
  d.zcaption2 = "degrees C";
  d.nx = 10;
  d.ny = 5;
  d.scale = "0.01";
  d.iflag = kValuesOnly;
  d.fmt = "(10F8.1)";
  d.per_line = 10;
  d.field = "%8.1f";
  for (int j = 0; j < d.ny; ++j) {
    for (int i = 0; i < d.nx; ++i) {
      const double x = d.x.coords[static_cast<std::size_t>(i)];
      const double y = d.y.coords[static_cast<std::size_t>(j)];
      const double t = 21.0 + 60.0 * std::exp(-x / 35.0) * (1.0 - 0.002 * (y - 20.0) * (y - 20.0));
      d.values.push_back(static_cast<float>(std::round(t * 100.0)));
    }
  }
  return d;
}

// Three frames of a 4 x 3 detector: pixel boundaries on X, pixel centres on Y,
// laid out in each of the three ways a file can carry values and errors.
std::vector<DataSet> several() {
  std::vector<DataSet> frames;
  const int layouts[] = {kValuesThenErrors, kValuesOnly, kPairs};
  for (int k = 0; k < 3; ++k) {
    DataSet d;
    d.title = "Detector frame " + std::to_string(k + 1) + " of 3, exposure 10 s";
    if (k == 0) d.user_records = {"Frames taken 10 s apart"};
    if (k == 2) d.user_records = {"Last frame", "Shutter closed after this frame", "End of run"};
    d.x = {3, "Pixel column edge", "mm", steps(-2.0f, 1.0f, 5)};
    d.y = {4, "Pixel row centre", "mm", steps(-1.0f, 1.0f, 3)};
    d.zcode = 9;
    d.zcaption = "Counts";
    d.zcaption2 = "per pixel";
    d.nx = 4;
    d.ny = 3;
    d.iflag = layouts[k];
    for (int j = 0; j < d.ny; ++j) {
      for (int i = 0; i < d.nx; ++i) {
        const float c = counts(50.0 * (k + 1) + 10.0 * i + 3.0 * j);
        d.values.push_back(c);
        d.errors.push_back(static_cast<float>(std::sqrt(double{c})));
      }
    }
    frames.push_back(d);
  }
  return frames;
}

bool write_file(const std::filesystem::path& path, const std::vector<DataSet>& sets) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  for (const DataSet& d : sets) write_data_set(f, d);
  const bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
  if (std::fclose(f) != 0 || !ok) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: make_examples [FOLDER]\n");
    return 64;
  }
  const std::filesystem::path dir = argc == 2 ? argv[1] : ".";
  const bool ok = write_file(dir / "grid-bins.dat", {grid_bins()}) &&
                  write_file(dir / "grid-points.dat", {grid_points()}) &&
                  write_file(dir / "several.dat", several());
  return ok ? 0 : 1;
}
