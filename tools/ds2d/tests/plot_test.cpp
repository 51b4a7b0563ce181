// The pictures of plot: their size, the colours of known cells on the axes'
// true positions, and a golden picture of an example within a tolerance.
#include "heat_map.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "run_ds2d.h"
#include "viridis.h"

namespace ds2d_test {
namespace {

using ds2d::Rgb;
namespace fs = std::filesystem;

struct Picture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

Picture load_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Picture p;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
  image.format = PNG_FORMAT_RGB;
  p.pixels.resize(PNG_IMAGE_SIZE(image) / 3);
  if (!png_image_finish_read(&image, nullptr, p.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return {};
  }
  p.width = static_cast<int>(image.width);
  p.height = static_cast<int>(image.height);
  return p;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The pixel at position (x, y) of the data, within the plot area of a
// picture whose axes run from lo to hi.
struct Place {
  ds2d::PlotLayout l;
  double xlo, xhi, ylo, yhi;
  int px(double x) const {
    return l.x0 + static_cast<int>((x - xlo) / (xhi - xlo) * (l.x1 - l.x0));
  }
  int py(double y) const {
    return l.y1 - 1 - static_cast<int>((y - ylo) / (yhi - ylo) * (l.y1 - l.y0));
  }
};

TEST(Plot, SizeAsAskedAndDefault) {
  TempDir dir;
  for (const auto& [size, w, h] :
       {std::tuple{"", 800, 600}, {"320x200", 320, 200}, {"1200x900", 1200, 900}}) {
    std::vector<std::string> args{"plot", example("grid-bins.dat"), "-o", dir / "p.png"};
    if (*size) args.insert(args.end(), {"--size", size});
    ASSERT_EQ(run(args).status, 0);
    const Picture p = load_png(dir / "p.png");
    EXPECT_EQ(p.width, w);
    EXPECT_EQ(p.height, h);
  }
}

// Points on X (0, 1, 2) and uneven bins on Y (0, 1, 3): every cell has its
// colour at its true place; the smallest value the first colour of the map,
// the largest the last, the middle one the middle, NaN and infinity grey.
TEST(Plot, KnownCellsOnTheirTruePositions) {
  TempDir dir;
  OwnedSet s({0, 1, 2}, 0, {0, 1, 3}, 1,
             {0, 5, 10, kNaN, 2.5f, std::numeric_limits<float>::infinity()});
  const std::string file = dir / "s.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  ASSERT_EQ(run({"plot", file, "-o", dir / "p.png"}).status, 0);
  const Picture p = load_png(dir / "p.png");
  ASSERT_EQ(p.width, 800);
  const Place at{ds2d::plot_layout({}), -0.5, 2.5, 0, 3};
  EXPECT_EQ(p.at(at.px(0), at.py(0.5)), ds2d::kViridis[0]);
  EXPECT_EQ(p.at(at.px(1), at.py(0.5)), ds2d::kViridis[128]);
  EXPECT_EQ(p.at(at.px(2), at.py(0.5)), ds2d::kViridis[255]);
  // The second row is the bin from 1 to 3, twice as high as the first.
  for (double y : {1.1, 2.0, 2.9}) {
    EXPECT_EQ(p.at(at.px(0), at.py(y)), ds2d::kNonFiniteColour) << y;
    EXPECT_EQ(p.at(at.px(1), at.py(y)), ds2d::kViridis[64]) << y;
    EXPECT_EQ(p.at(at.px(2), at.py(y)), ds2d::special_colours(ds2d::ColourMap::Viridis).plus_inf)
        << y;
  }
  // Cells of points reach half-way to their neighbours.
  EXPECT_EQ(p.at(at.px(0.45), at.py(0.5)), ds2d::kViridis[0]);
  EXPECT_EQ(p.at(at.px(0.55), at.py(0.5)), ds2d::kViridis[128]);

  // Under --log zero has its own colour; 10 the top of the map, 5 between.
  ASSERT_EQ(run({"plot", "--log", file, "-o", dir / "log.png"}).status, 0);
  const Picture l = load_png(dir / "log.png");
  EXPECT_EQ(l.at(at.px(0), at.py(0.5)), ds2d::kNotPositiveColour);
  EXPECT_EQ(l.at(at.px(2), at.py(0.5)), ds2d::kViridis[255]);
  EXPECT_EQ(l.at(at.px(1), at.py(2.0)), ds2d::kViridis[0]);  // 2.5, the smallest above zero
}

// A descending axis puts its first cell on the right; --errors shows the errors.
TEST(Plot, DescendingAxisAndErrors) {
  TempDir dir;
  OwnedSet s({3, 2, 1}, 0, {0}, 0, {1, 2, 3});
  s.e = {30, 20, 10};
  s.set.e = s.e;
  s.set.iflag = ds2d::kValuesThenErrors;
  const std::string file = dir / "s.dat";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Text, {&s}));
  ASSERT_EQ(run({"plot", file, "-o", dir / "v.png"}).status, 0);
  ASSERT_EQ(run({"plot", "--errors", file, "-o", dir / "e.png"}).status, 0);
  const Place at{ds2d::plot_layout({}), 0.5, 3.5, -0.5, 0.5};
  const Picture v = load_png(dir / "v.png"), e = load_png(dir / "e.png");
  EXPECT_EQ(v.at(at.px(3), at.py(0)), ds2d::kViridis[0]);  // the first value, 1, at x = 3
  EXPECT_EQ(v.at(at.px(1), at.py(0)), ds2d::kViridis[255]);
  EXPECT_EQ(e.at(at.px(3), at.py(0)), ds2d::kViridis[255]);  // its error, 30
  EXPECT_EQ(e.at(at.px(1), at.py(0)), ds2d::kViridis[0]);
}

// Coordinates out of order cannot place cells: they go by their index.
TEST(Plot, UnorderedAxisByIndex) {
  TempDir dir;
  OwnedSet s({0, 5, 1}, 0, {0}, 0, {1, 2, 3});
  const std::string file = dir / "s.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  ASSERT_EQ(run({"plot", file, "-o", dir / "p.png"}).status, 0);
  const Picture p = load_png(dir / "p.png");
  const Place at{ds2d::plot_layout({}), -0.5, 2.5, -0.5, 0.5};
  EXPECT_EQ(p.at(at.px(0), at.py(0)), ds2d::kViridis[0]);
  EXPECT_EQ(p.at(at.px(1), at.py(0)), ds2d::kViridis[128]);
  EXPECT_EQ(p.at(at.px(2), at.py(0)), ds2d::kViridis[255]);
}

// An axis of no points makes a grid of no cells: a picture with an empty
// plot area, and no coordinate looked up outside the axis.
TEST(Plot, AxisWithoutPoints) {
  TempDir dir;
  OwnedSet no_x({}, 0, {0, 1}, 0, {}), no_y({0, 1}, 0, {}, 0, {});
  for (const OwnedSet* s : {&no_x, &no_y}) {
    const std::string file = dir / "s.bin";
    ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {s}));
    const Outcome r = run({"plot", file, "-o", dir / "p.png"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = load_png(dir / "p.png");
    ASSERT_EQ(p.width, 800);
    const ds2d::PlotLayout l = ds2d::plot_layout({});
    EXPECT_EQ(p.at((l.x0 + l.x1) / 2, (l.y0 + l.y1) / 2), ds2d::kBackground);
  }
}

// A 1000 x 1000 grid: a value ramp along X, with a block of NaN.
TEST(Plot, LargeGrid) {
  TempDir dir;
  constexpr int n = 1000;
  std::vector<float> axis(n), values(static_cast<std::size_t>(n) * n);
  for (int i = 0; i < n; ++i) axis[static_cast<std::size_t>(i)] = static_cast<float>(i);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      values[static_cast<std::size_t>(j) * n + static_cast<std::size_t>(i)] =
          i >= 400 && i < 600 && j >= 400 && j < 600 ? kNaN : static_cast<float>(i);
  OwnedSet s(axis, 0, axis, 0, values);
  const std::string file = dir / "big.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  ASSERT_EQ(run({"plot", file, "-o", dir / "p.png"}).status, 0);
  const Picture p = load_png(dir / "p.png");
  const Place at{ds2d::plot_layout({}), -0.5, n - 0.5, -0.5, n - 0.5};
  EXPECT_EQ(p.at(at.px(0), at.py(100)), ds2d::kViridis[0]);
  EXPECT_EQ(p.at(at.px(999), at.py(900)), ds2d::kViridis[255]);
  EXPECT_EQ(p.at(at.px(500), at.py(500)), ds2d::kNonFiniteColour);
  EXPECT_EQ(p.at(at.px(500), at.py(700)), ds2d::kViridis[128]);
}

// The picture of an example against the golden one: the same size, and few
// pixels apart by more than a little (room for another font rasteriser).
TEST(Plot, GoldenPictureOfAnExample) {
  TempDir dir;
  ASSERT_EQ(run({"plot", example("grid-bins.dat"), "-o", dir / "p.png"}).status, 0);
  const Picture got = load_png(dir / "p.png");
  const Picture want = load_png(std::string(GOLDEN_DIR) + "/grid-bins.png");
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  std::size_t far = 0;
  for (std::size_t k = 0; k < got.pixels.size(); ++k) {
    const Rgb a = got.pixels[k], b = want.pixels[k];
    const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    if (d > 40) ++far;
  }
  EXPECT_LT(far, got.pixels.size() / 200) << far << " pixels differ";
}


// NaN, +inf and -inf each have a colour of their own, apart from every
// colour of the map, under each map.
TEST(Plot, NaNAndInfinitiesToldApartUnderEveryMap) {
  TempDir dir;
  const float inf = std::numeric_limits<float>::infinity();
  OwnedSet s({0, 1, 2, 3, 4}, 0, {0}, 0, {-1, kNaN, inf, -inf, 1});
  const std::string file = dir / "s.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  const Place at{ds2d::plot_layout({}), -0.5, 4.5, -0.5, 0.5};
  for (const auto& [name, map] : {std::pair{"viridis", ds2d::ColourMap::Viridis},
                                  {"diverging", ds2d::ColourMap::Diverging},
                                  {"grey", ds2d::ColourMap::Grey}}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(run({"plot", "--cmap", name, file, "-o", dir / "p.png"}).status, 0);
    const Picture p = load_png(dir / "p.png");
    const ds2d::SpecialColours c = ds2d::special_colours(map);
    EXPECT_EQ(p.at(at.px(0), at.py(0)), ds2d::map_colour(map, 0));
    EXPECT_EQ(p.at(at.px(1), at.py(0)), c.nan);
    EXPECT_EQ(p.at(at.px(2), at.py(0)), c.plus_inf);
    EXPECT_EQ(p.at(at.px(3), at.py(0)), c.minus_inf);
    EXPECT_EQ(p.at(at.px(4), at.py(0)), ds2d::map_colour(map, 1));
    // None of them is a colour of the map.
    for (int k = 0; k <= 1000; ++k) {
      const Rgb m = ds2d::map_colour(map, k / 1000.0);
      for (Rgb special : {c.nan, c.plus_inf, c.minus_inf, c.not_positive}) {
        const int d = std::max({std::abs(m.r - special.r), std::abs(m.g - special.g),
                                std::abs(m.b - special.b)});
        ASSERT_GT(d, 40) << k;
      }
    }
  }
}

// --vmin and --vmax fix the colour range: values beyond take the end colours.
TEST(Plot, ColourRangeFromVminAndVmax) {
  TempDir dir;
  OwnedSet s({0, 1, 2, 3}, 0, {0}, 0, {0, 5, 10, 20});
  const std::string file = dir / "s.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  ASSERT_EQ(run({"plot", "--vmin", "5", "--vmax", "15", file, "-o", dir / "p.png"}).status, 0);
  const Picture p = load_png(dir / "p.png");
  const Place at{ds2d::plot_layout({}), -0.5, 3.5, -0.5, 0.5};
  EXPECT_EQ(p.at(at.px(0), at.py(0)), ds2d::kViridis[0]);  // below: the low end
  EXPECT_EQ(p.at(at.px(1), at.py(0)), ds2d::kViridis[0]);
  EXPECT_EQ(p.at(at.px(2), at.py(0)), ds2d::kViridis[128]);
  EXPECT_EQ(p.at(at.px(3), at.py(0)), ds2d::kViridis[255]);  // above: the high end
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--vmin", "3", "--vmax", "2"}, {"--vmin", "x"},
        {"--vmax", "nan"}, {"--log", "--vmin", "0"}, {"--cmap", "jet"}, {"--aspect", "square"}}) {
    std::vector<std::string> args{"plot"};
    args.insert(args.end(), bad.begin(), bad.end());
    args.insert(args.end(), {file, "-o", dir / "q.png"});
    EXPECT_EQ(run(args).status, 2) << bad[0];
  }
  // The diverging map puts white-grey at zero when the values take both signs.
  OwnedSet signs({0, 1, 2}, 0, {0}, 0, {-1, 0, 4});
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&signs}));
  ASSERT_EQ(run({"plot", "--cmap", "diverging", file, "-o", dir / "d.png"}).status, 0);
  const Picture d = load_png(dir / "d.png");
  const Place dat{ds2d::plot_layout({}), -0.5, 2.5, -0.5, 0.5};
  EXPECT_EQ(d.at(dat.px(1), dat.py(0)), ds2d::map_colour(ds2d::ColourMap::Diverging, 0.5));
  EXPECT_EQ(d.at(dat.px(2), dat.py(0)), ds2d::map_colour(ds2d::ColourMap::Diverging, 1));
}

// A logarithmic X axis puts log-spaced points at even distances; --aspect
// equal makes a unit of X as long as a unit of Y.
TEST(Plot, LogAxesAndEqualAspect) {
  TempDir dir;
  OwnedSet s({1, 10, 100, 1000}, 0, {0}, 0, {1, 2, 3, 4});
  const std::string file = dir / "s.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  ASSERT_EQ(run({"plot", "--log-x", file, "-o", dir / "p.png"}).status, 0);
  const Picture p = load_png(dir / "p.png");
  const Place at{ds2d::plot_layout({}), -0.5, 3.5, -0.5, 0.5};  // in decades
  for (int k = 0; k < 4; ++k) EXPECT_EQ(p.at(at.px(k), at.py(0)), ds2d::kViridis[85 * k]) << k;
  // Coordinates of zero or below have no logarithm.
  OwnedSet zero({0, 1}, 0, {0}, 0, {1, 2});
  ASSERT_TRUE(write_sets(dir / "z.bin", ds2d::Format::Binary, {&zero}));
  const Outcome refused = run({"plot", "--log-x", dir / "z.bin", "-o", dir / "z.png"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("zero or below"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir / "z.png"));

  // Bins 0..100 across and 0..20 up: the cells fill a band 5 times wider than high.
  OwnedSet wide({0, 100}, 1, {0, 20}, 1, {1});
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&wide}));
  ASSERT_EQ(run({"plot", "--aspect", "equal", file, "-o", dir / "a.png"}).status, 0);
  const Picture a = load_png(dir / "a.png");
  const ds2d::PlotLayout l = ds2d::plot_layout({});
  int top = -1, bottom = -1;
  for (int y = l.y0; y < l.y1; ++y)
    if (a.at((l.x0 + l.x1) / 2, y) == ds2d::kViridis[128]) (top < 0 ? top : bottom) = y, bottom = y;
  ASSERT_GE(top, 0);
  const double height = bottom - top + 1, width = l.x1 - l.x0;
  EXPECT_NEAR(width / height, 5.0, 0.1);
}

// A title and captions far too long for their room are set smaller and cut
// with an ellipsis: nothing runs off the picture or over the colour bar.
TEST(Plot, LongTextStaysInItsRoom) {
  TempDir dir;
  OwnedSet s({0, 1}, 0, {0, 1}, 0, {1, 2, 3, 4}, std::string(80, 'W'));
  for (char* c : {s.set.xcaption, s.set.xcaption2, s.set.zcaption, s.set.zcaption2})
    std::memset(c, 'M', ds2d::kCaptionLen);
  const std::string file = dir / "s.bin";
  ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {&s}));
  for (const char* size : {"800x600", "200x150"}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(run({"plot", "--size", size, file, "-o", dir / "p.png"}).status, 0);
    const Picture p = load_png(dir / "p.png");
    ds2d::PlotOptions o;
    o.width = p.width;
    o.height = p.height;
    const ds2d::PlotLayout l = ds2d::plot_layout(o);
    // The outermost columns hold no ink, nor do the rows of the X caption
    // beside the colour bar (the caption stays within the plot's width).
    for (int y = 0; y < p.height; ++y) {
      EXPECT_EQ(p.at(0, y), ds2d::kBackground) << y;
      EXPECT_EQ(p.at(p.width - 1, y), ds2d::kBackground) << y;
    }
    for (int y = (l.y1 + p.height) / 2 - 2; y < p.height; ++y)
      for (int x = l.x1 + 2; x < p.width; ++x)
        ASSERT_EQ(p.at(x, y), ds2d::kBackground) << x << "," << y;
  }
}

// One notation per axis: fixed with the step's decimals, or all scientific.
TEST(Plot, TickLabelsInOneNotation) {
  struct Case {
    std::vector<double> ticks;
    double step;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {{0, 0.5, 1, 1.5}, 0.5, {"0.0", "0.5", "1.0", "1.5"}},
      {{-1, 0, 1, 2}, 1, {"-1", "0", "1", "2"}},
      {{0, 50000, 100000, 150000}, 50000, {"0.0e+00", "5.0e+04", "1.0e+05", "1.5e+05"}},
      {{0, 5e-5, 1e-4, 1.5e-4}, 5e-5, {"0.0e+00", "5.0e-05", "1.0e-04", "1.5e-04"}},
      {{1e6, 1.2e6, 1.4e6}, 2e5, {"1.0e+06", "1.2e+06", "1.4e+06"}},
      {{0.001, 0.002, 0.003}, 0.001, {"0.001", "0.002", "0.003"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ds2d::tick_labels(c.ticks, c.step), c.labels);
  EXPECT_EQ(ds2d::cut_with_ellipsis("Temp\xc3\xa9rature", 5), "Temp\xc3\xa9\xe2\x80\xa6");
  EXPECT_EQ(ds2d::cut_with_ellipsis("short", 5), "short");
}

}  // namespace
}  // namespace ds2d_test
