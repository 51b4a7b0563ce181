// Heat maps of a data set: cells on the axes' true positions, coloured by the
// viridis map, with a colour bar, tick labels, title and captions, written as
// PNG through libpng; text through FreeType.
#include "plot.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef DS2D_DEFAULT_FONT
// A build can define another path. This one is used when DS2D_FONT is unset or empty.
#define DS2D_DEFAULT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

namespace ds2d {
namespace {

constexpr Rgb kInk{0, 0, 0};
constexpr Rgb kFrame{60, 60, 60};

// Pixels are stored row by row from the top left, so (x, y) is at y * width + x. Every pixel
// starts as background, which is what remains wherever nothing is drawn.
struct Image {
  int width, height;
  std::vector<Rgb> pixels;
  Image(int w, int h)
      : width(w),
        height(h),
        pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kBackground) {}
  void set(int x, int y, Rgb c) {
    // Points outside the image are dropped, so labels and frames may run over the border without
    // checks by their callers.
    if (x >= 0 && y >= 0 && x < width && y < height)
      pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(x)] = c;
  }
  // Lays `c` over the pixel with coverage `alpha` (0-255).
  void blend(int x, int y, Rgb c, int alpha) {
    if (x < 0 || y < 0 || x >= width || y >= height || alpha <= 0) return;
    Rgb& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                    static_cast<std::size_t>(x)];
    auto mix = [alpha](std::uint8_t under, std::uint8_t over) {
      // Adding 127 rounds to nearest instead of down. Black under white at alpha 128 gives (32640
      // + 127) / 255 = 128, and alpha 255 gives exactly the upper colour.
      return static_cast<std::uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
    };
    p = {mix(p.r, c.r), mix(p.g, c.g), mix(p.b, c.b)};
  }
  // The right and lower bounds are exclusive here but inclusive in frame(). A frame just around a
  // filled box therefore goes from (x0 - 1, y0 - 1) to (x1, y1).
  void fill(int x0, int y0, int x1, int y1, Rgb c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  void frame(int x0, int y0, int x1, int y1, Rgb c) {
    for (int x = x0; x <= x1; ++x) set(x, y0, c), set(x, y1, c);
    for (int y = y0; y <= y1; ++y) set(x0, y, c), set(x1, y, c);
  }
};

// A line of text rendered into a coverage map, the baseline at `ascent`.
struct TextBitmap {
  // Coverage is row by row, width * height bytes. The default empty bitmap draws nothing, which is
  // how text disappears when no font could be loaded.
  int width = 0, height = 0, ascent = 0;
  std::vector<std::uint8_t> alpha;
};

class Font {
 public:
  // Failure is not reported here: face_ stays null, ok() is false and render() returns empty
  // bitmaps.
  explicit Font(const std::string& path) {
    if (path.empty() || FT_Init_FreeType(&library_) != 0) return;
    if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) face_ = nullptr;
  }
  ~Font() {
    // The face goes first, because closing the library also destroys the faces that belong to it.
    if (face_) FT_Done_Face(face_);
    if (library_) FT_Done_FreeType(library_);
  }
  // A copy would hold the same FreeType handles and release them a second time.
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  bool ok() const { return face_ != nullptr; }

  // Bytes of `text` as Latin-1 characters, `size` pixels high.
  TextBitmap render(const std::string& text, int size) {
    TextBitmap b;
    if (!ok() || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)) != 0) return b;
    // FreeType gives these metrics in 1/64 pixel, hence the shift by 6. The descender is normally
    // negative, so subtracting it adds the depth below the baseline: 832 and -256 give 13 + 4 = 17
    // rows.
    b.ascent = static_cast<int>(face_->size->metrics.ascender >> 6);
    b.height = b.ascent - static_cast<int>(face_->size->metrics.descender >> 6);
    // The first pass only adds up the advances to find the width; the second draws into a buffer
    // of that size.
    int pen = 0;
    // The unsigned type keeps bytes above 127 as codes 128 to 255 instead of negative values. A
    // multi-byte UTF-8 character thus appears as several characters.
    for (unsigned char ch : text) {
      if (FT_Load_Char(face_, ch, FT_LOAD_DEFAULT) != 0) continue;
      pen += static_cast<int>(face_->glyph->advance.x >> 6);
    }
    b.width = pen;
    b.alpha.assign(static_cast<std::size_t>(b.width) * static_cast<std::size_t>(b.height), 0);
    pen = 0;
    for (unsigned char ch : text) {
      if (FT_Load_Char(face_, ch, FT_LOAD_RENDER) != 0) continue;
      const FT_GlyphSlot g = face_->glyph;
      for (unsigned row = 0; row < g->bitmap.rows; ++row) {
        for (unsigned col = 0; col < g->bitmap.width; ++col) {
          // The glyph's left bearing may be negative and its top is measured upwards from the
          // baseline, so parts can overhang the box; the check below cuts them off.
          const int x = pen + g->bitmap_left + static_cast<int>(col);
          const int y = b.ascent - g->bitmap_top + static_cast<int>(row);
          if (x < 0 || y < 0 || x >= b.width || y >= b.height) continue;
          std::uint8_t& a =
              b.alpha[static_cast<std::size_t>(y) * static_cast<std::size_t>(b.width) +
                      static_cast<std::size_t>(x)];
          // Where neighbouring glyphs overlap, the stronger coverage wins, so a later glyph's
          // empty pixels don't erase an earlier one. Rows are pitch bytes apart, which may be more
          // than the glyph's width.
          a = std::max(a,
                       g->bitmap.buffer[static_cast<std::ptrdiff_t>(row) * g->bitmap.pitch + col]);
        }
      }
      pen += static_cast<int>(g->advance.x >> 6);
    }
    return b;
  }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

enum class Anchor { Left, Centre, Right };

// Draws `text` with its box's vertical middle at y; horizontally by anchor.
// Returns the text's width.
int draw_text(Image& img, Font& font, const std::string& text, int size, int x, int y,
              Anchor anchor, Rgb colour = kInk) {
  const TextBitmap b = font.render(text, size);
  // x is the left edge, the middle or the right edge of the text, depending on the anchor.
  int left = anchor == Anchor::Left ? x : anchor == Anchor::Centre ? x - b.width / 2 : x - b.width;
  const int top = y - b.height / 2;
  for (int r = 0; r < b.height; ++r)
    for (int c = 0; c < b.width; ++c)
      img.blend(left + c, top + r, colour,
                b.alpha[static_cast<std::size_t>(r) * static_cast<std::size_t>(b.width) +
                        static_cast<std::size_t>(c)]);
  return b.width;
}

// Draws `text` turned a quarter left (reading upwards), centred on (x, y).
void draw_text_up(Image& img, Font& font, const std::string& text, int size, int x, int y) {
  const TextBitmap b = font.render(text, size);
  // The turn swaps the axes: bitmap rows run to the right from `left`, and bitmap columns run
  // upwards from `bottom`. The box is thus b.height wide and b.width high.
  const int left = x - b.height / 2, bottom = y + b.width / 2;
  for (int r = 0; r < b.height; ++r)
    for (int c = 0; c < b.width; ++c)
      img.blend(left + r, bottom - c, kInk,
                b.alpha[static_cast<std::size_t>(r) * static_cast<std::size_t>(b.width) +
                        static_cast<std::size_t>(c)]);
}

// Where the cells of one axis lie: n cells between n + 1 ascending edges.
struct AxisMap {
  std::vector<double> edges;
  bool reversed = false;  // coordinates descend: cell k lies at n - 1 - k
  bool by_index = false;  // coordinates not usable: cells by their index
  // lo() and hi() need at least one edge, so callers must first rule out an axis without cells.
  double lo() const { return edges.front(); }
  double hi() const { return edges.back(); }
  int cells() const { return static_cast<int>(edges.size()) - 1; }
  // The cell at position v, or -1.
  int cell_at(double v) const {
    // An edge belongs to the cell above it. With edges 0, 1, 3, v = 1 gives cell 1, while v = 3 is
    // past the last cell and gives -1. If reversed, v = 1 gives cell 0.
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    const int k = static_cast<int>(it - edges.begin()) - 1;
    if (k < 0 || k >= cells()) return -1;
    return reversed ? cells() - 1 - k : k;
  }
};

// Bins lie between their boundaries; points get cells centred on them that
// reach half-way to their neighbours. An axis of no points has no edges.
AxisMap map_axis(std::span<const float> coords, int mode, int n) {
  AxisMap m;
  std::vector<double> e;
  if (mode == 1) {
    for (int i = 0; i <= n; ++i) e.push_back(coords[static_cast<std::size_t>(i)]);
  } else if (n == 1) {
    // A lone point has no neighbour to set its width, so its cell is one unit wide.
    e = {coords[0] - 0.5, coords[0] + 0.5};
  } else if (n > 1) {
    // Widening to double first keeps the differences and sums below from being rounded or
    // overflowing as float.
    auto c = [&](int i) { return double{coords[static_cast<std::size_t>(i)]}; };
    e.push_back(c(0) - (c(1) - c(0)) / 2);
    for (int i = 1; i < n; ++i) e.push_back((c(i - 1) + c(i)) / 2);
    e.push_back(c(n - 1) + (c(n - 1) - c(n - 2)) / 2);
  }
  bool ascending = true, descending = true;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (!std::isfinite(e[i])) ascending = descending = false;
    // Written as a negation so that equal edges and NaN both count as not ascending; the next line
    // does the same for descending.
    if (i > 0 && !(e[i] > e[i - 1])) ascending = false;
    if (i > 0 && !(e[i] < e[i - 1])) descending = false;
  }
  // With fewer than two edges both flags stay true, and the edges are kept as they are.
  if (descending && !ascending) {
    std::reverse(e.begin(), e.end());
    m.reversed = true;
  } else if (!ascending) {
    e.clear();
    // Bins then span 0 to n, while points are centred on their index: three points get the edges
    // -0.5, 0.5, 1.5, 2.5.
    const double start = mode == 1 ? 0.0 : -0.5;
    for (int i = 0; i <= n; ++i) e.push_back(start + i);
    m.by_index = true;
  }
  m.edges = e;
  return m;
}

// Round tick positions over [lo, hi], about `target` of them.
std::vector<double> nice_ticks(double lo, double hi, int target, double& step) {
  std::vector<double> ticks;
  const double range = hi - lo;
  // An empty, NaN or infinite range gives no ticks and leaves `step` untouched.
  if (!(range > 0) || !std::isfinite(range)) return ticks;
  const double raw = range / std::max(target, 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  // The raw step is rounded to 1, 2, 5 or 10 times a power of ten. For 0 to 10 with target 4, raw
  // is 2.5, so the step is 2 and the ticks are 0, 2, 4, 6, 8, 10.
  step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * mag;
  // The small slack keeps a last tick that repeated addition has pushed just past `hi`. A tick
  // that misses zero by rounding is set to 0, or its label would read like 1e-17.
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

std::string tick_label(double v) {
  char buf[32];
  // Six significant digits hide the rounding error gathered while stepping.
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

std::string short_number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string caption_of(const char* c1, const char* c2) {
  const std::string a = trimmed(std::span<const char>(c1, kCaptionLen));
  const std::string b = trimmed(std::span<const char>(c2, kCaptionLen));
  // Brackets appear only when both parts have text: "Energy" and "meV" become "Energy (meV)".
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " (" + b + ")";
}

// Returns an empty string on success, otherwise a message. Every exit after the file is opened
// closes it.
std::string write_png(const Image& img, const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return std::string("cannot write: ") + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "cannot set up the PNG writer";
  }
  // The row pointers refer straight into the image, without a copy. They are built before setjmp
  // so that a jump back from libpng doesn't cross the vector's construction.
  std::vector<png_bytep> rows(static_cast<std::size_t>(img.height));
  for (int y = 0; y < img.height; ++y)
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(reinterpret_cast<const png_byte*>(
        &img.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(img.width)]));
  // With no error handlers given, libpng reports a failure by jumping back here, so this must come
  // before the first writing call. The half-written file is removed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return "writing the PNG failed";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(img.width), static_cast<png_uint_32>(img.height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may reach the disk only at closing, so a full disk can show up here first.
  if (std::fclose(f) != 0) {
    std::remove(path.c_str());
    return std::string("cannot write: ") + std::strerror(errno);
  }
  return "";
}

// Text and margins follow the tighter dimension: 1600 x 600 gives 1.0, not 2.0. The limits keep
// text legible in small pictures, so 400 x 300 gives 0.6 instead of 0.5.
double size_scale(const PlotOptions& o) {
  return std::clamp(std::min(o.width / 800.0, o.height / 600.0), 0.6, 2.0);
}

}  // namespace

PlotLayout plot_layout(const PlotOptions& o) {
  const double scale = size_scale(o);
  auto px = [scale](double v) { return std::max(1, static_cast<int>(std::lround(v * scale))); };
  // Margins: title and subtitle above; tick labels and the X caption below;
  // the Y caption and tick labels left; the colour bar and its labels right.
  const int top = px(62), bottom = px(70), left = px(90), right = px(150);
  // The right and lower bounds are exclusive. At 800 x 600 the result is 90, 62, 650, 530. Small
  // pictures can leave little or nothing between the margins, which write_plot() checks.
  return {left, top, o.width - right, o.height - bottom};
}

std::string default_font() {
  const char* env = std::getenv("DS2D_FONT");
  return env && *env ? env : DS2D_DEFAULT_FONT;
}

// Returns an empty string on success, otherwise a message. The colour range must be complete
// before colour_of() is used, since that reads vmin and vmax by reference.
std::string write_plot(const DataSet& set, const PlotOptions& o, const std::string& out) {
  static_assert(sizeof(Rgb) == 3, "pixels are handed to libpng as packed RGB");
  Image img(o.width, o.height);
  Font font(o.font);
  const double scale = size_scale(o);
  auto px = [scale](double v) { return std::max(1, static_cast<int>(std::lround(v * scale))); };
  const int title_size = px(17), label_size = px(13), tick_size = px(11);

  const int nx = set.nx(), ny = set.ny();
  const std::span<const float> grid = o.errors ? set.e : set.data;
  const AxisMap xm = map_axis(set.x, set.ixmode, nx);
  const AxisMap ym = map_axis(set.y, set.iymode, ny);

  // The colour range: finite values, or under --log finite values above zero.
  double vmin = 0, vmax = 0;
  std::size_t shown = 0, non_finite = 0, not_positive = 0;
  for (float v : grid) {
    // Tested before the sign, so minus infinity counts as non-finite. colour_of() tests in the
    // same order, which keeps the legend's counts in step with the colours drawn.
    if (!std::isfinite(v)) {
      ++non_finite;
      continue;
    }
    if (o.log && v <= 0) {
      ++not_positive;
      continue;
    }
    const double c = o.log ? std::log10(double{v}) : double{v};
    if (shown == 0 || c < vmin) vmin = c;
    if (shown == 0 || c > vmax) vmax = c;
    ++shown;
  }
  auto colour_of = [&](float v) {
    if (!std::isfinite(v)) return kNonFiniteColour;
    if (o.log && v <= 0) return kNotPositiveColour;
    const double c = o.log ? std::log10(double{v}) : double{v};
    // If all shown values are equal, the middle colour is used, avoiding a division by zero. For a
    // range of 0 to 10, the value 4 gives t = 0.4 and entry 102.
    const double t = vmax > vmin ? (c - vmin) / (vmax - vmin) : 0.5;
    return kViridis[static_cast<std::size_t>(std::clamp(std::lround(t * 255.0), 0L, 255L))];
  };

  const PlotLayout layout = plot_layout(o);
  const int x0 = layout.x0, x1 = layout.x1, y0 = layout.y0, y1 = layout.y1;
  // Must precede the divisions by the map's width and height below; no file has been created yet.
  if (x1 - x0 < 10 || y1 - y0 < 10) return "picture too small";

  // An axis of no points has no edges, so lo() and hi() must not be called for it.
  if (nx > 0 && ny > 0) {
    // The column of each pixel across is the same in every row.
    std::vector<int> columns;
    columns.reserve(static_cast<std::size_t>(x1 - x0));
    for (int pxl = x0; pxl < x1; ++pxl) {
      // Sampling at the pixel's centre keeps positions off the outer edges, where cell_at() would
      // give -1 for the upper one.
      const double xv = xm.lo() + (pxl + 0.5 - x0) / (x1 - x0) * (xm.hi() - xm.lo());
      columns.push_back(xm.cell_at(xv));
    }
    for (int py = y0; py < y1; ++py) {
      // Picture rows count downwards while Y grows upwards, so the distance is taken from y1.
      const double yv = ym.lo() + (y1 - (py + 0.5)) / (y1 - y0) * (ym.hi() - ym.lo());
      const int j = ym.cell_at(yv);
      if (j < 0) continue;
      for (int pxl = x0; pxl < x1; ++pxl) {
        const int i = columns[static_cast<std::size_t>(pxl - x0)];
        if (i < 0) continue;
        img.set(pxl, py,
                colour_of(grid[static_cast<std::size_t>(i) +
                               static_cast<std::size_t>(j) * static_cast<std::size_t>(nx)]));
      }
    }
  }
  // Drawn one pixel outside the map, so it covers no cell.
  img.frame(x0 - 1, y0 - 1, x1, y1, kFrame);

  const std::string xcap =
      caption_of(set.xcaption, set.xcaption2) + (xm.by_index ? " [by index]" : "");
  const std::string ycap =
      caption_of(set.ycaption, set.ycaption2) + (ym.by_index ? " [by index]" : "");
  std::string zcap = caption_of(set.zcaption, set.zcaption2);
  if (o.errors) zcap = zcap.empty() ? "errors" : "errors of " + zcap;
  if (o.log) zcap = (zcap.empty() ? std::string("values") : zcap) + ", log scale";

  // Ticks on both axes.
  const int tick_len = px(5);
  double step = 0;
  if (nx > 0 && ny > 0) {
    // Aims at one tick per 90 scaled pixels, but at least two: a map 560 wide at scale 1 gets a
    // target of 6.
    for (double t : nice_ticks(xm.lo(), xm.hi(), std::max(2, (x1 - x0) / px(90)), step)) {
      const int x =
          x0 + static_cast<int>(std::lround((t - xm.lo()) / (xm.hi() - xm.lo()) * (x1 - x0)));
      for (int k = 0; k < tick_len; ++k) img.set(x, y1 + 1 + k, kFrame);
      draw_text(img, font, tick_label(t), tick_size, x, y1 + tick_len + px(10), Anchor::Centre);
    }
    for (double t : nice_ticks(ym.lo(), ym.hi(), std::max(2, (y1 - y0) / px(60)), step)) {
      const int y =
          y1 - static_cast<int>(std::lround((t - ym.lo()) / (ym.hi() - ym.lo()) * (y1 - y0)));
      // The frame's left side is at x0 - 1, so the mark starts one pixel beyond it.
      for (int k = 0; k < tick_len; ++k) img.set(x0 - 2 - k, y, kFrame);
      draw_text(img, font, tick_label(t), tick_size, x0 - tick_len - px(5), y, Anchor::Right);
    }
  }

  // Title, subtitle and captions.
  draw_text(img, font, trimmed(set.longtitle1), title_size, (x0 + x1) / 2, px(20), Anchor::Centre);
  draw_text(img, font, o.subtitle, tick_size, (x0 + x1) / 2, px(44), Anchor::Centre, kFrame);
  draw_text(img, font, xcap, label_size, (x0 + x1) / 2, y1 + px(42), Anchor::Centre);
  draw_text_up(img, font, ycap, label_size, px(16), (y0 + y1) / 2);

  // The colour bar, low at the bottom, with the range at its ends.
  const int bx0 = x1 + px(22), bx1 = bx0 + px(20);
  // The bar stops short of the map's bottom to leave room for the legend beneath it.
  const int by0 = y0, by1 = y1 - px(50);
  for (int y = by0; y < by1; ++y) {
    // Each row takes the colour at its centre, from near 1 at the top to near 0 at the bottom.
    const double t = 1.0 - (y - by0 + 0.5) / (by1 - by0);
    img.fill(bx0, y, bx1, y + 1,
             kViridis[static_cast<std::size_t>(std::clamp(std::lround(t * 255.0), 0L, 255L))]);
  }
  img.frame(bx0 - 1, by0 - 1, bx1, by1, kFrame);
  const int label_x = bx1 + tick_len + px(4);
  int widest = 0;  // of the colour bar's labels, to place the Z caption beyond them
  auto bar_label = [&](const std::string& text, int y, Rgb colour) {
    widest =
        std::max(widest, draw_text(img, font, text, tick_size, label_x, y, Anchor::Left, colour));
  };
  if (shown > 0) {
    // Takes v on the colour scale, so a logarithm under --log. With a single value the mark is at
    // the bar's middle, matching the middle colour the map uses.
    auto bar_y = [&](double v) {
      return vmax > vmin
                 ? by1 - static_cast<int>(std::lround((v - vmin) / (vmax - vmin) * (by1 - by0)))
                 : (by0 + by1) / 2;
    };
    auto label = [&](double v) {
      // Turns the logarithm back into the data value, so the labels show real values on both
      // scales.
      return o.log ? short_number(std::pow(10.0, v)) : short_number(v);
    };
    bar_label(label(vmax), bar_y(vmax), kInk);
    if (vmax > vmin) bar_label(label(vmin), bar_y(vmin), kInk);
    for (int k = 0; k < tick_len; ++k)
      img.set(bx1 + 1 + k, bar_y(vmax), kFrame), img.set(bx1 + 1 + k, bar_y(vmin), kFrame);
    const int gap = px(16);
    std::vector<double> ticks;
    if (o.log) {
      // One tick per whole power of ten: values from 5 to 2000 span 0.70 to 3.30 and give 10, 100
      // and 1000. A range within one decade may have none.
      for (double t = std::ceil(vmin); t <= vmax; t += 1) ticks.push_back(t);
    } else {
      ticks = nice_ticks(vmin, vmax, std::max(2, (by1 - by0) / px(50)), step);
    }
    for (double t : ticks) {
      const int y = bar_y(t);
      for (int k = 0; k < tick_len - 2; ++k) img.set(bx1 + 1 + k, y, kFrame);
      // The mark stays, but its label is left out where it would run into the label of the maximum
      // or minimum.
      if (std::abs(y - bar_y(vmax)) < gap || std::abs(y - bar_y(vmin)) < gap) continue;
      bar_label(o.log ? tick_label(std::pow(10.0, t)) : tick_label(t), y, kFrame);
    }
  } else {
    bar_label("no finite value", (by0 + by1) / 2, kInk);
  }
  // Placed beyond the widest label, but held back from the right border so that long labels don't
  // push it out of the picture.
  draw_text_up(img, font, zcap, label_size, std::min(o.width - px(12), label_x + widest + px(14)),
               (by0 + by1) / 2);

  // The legend of the colours outside the map.
  const int sw = px(12);
  int ly = by1 + px(18);
  // Each call draws one entry and moves `ly` down for the next, so the order of calls is the order
  // on the picture.
  auto legend = [&](Rgb c, const std::string& text) {
    img.fill(bx0, ly - sw / 2, bx0 + sw, ly + sw / 2, c);
    img.frame(bx0 - 1, ly - sw / 2 - 1, bx0 + sw, ly + sw / 2, kFrame);
    draw_text(img, font, text, tick_size, bx0 + sw + px(6), ly, Anchor::Left);
    ly += px(20);
  };
  // Shown even when the count is zero; the second entry appears only under --log, where values of
  // zero or less have no logarithm.
  legend(kNonFiniteColour, "non-finite: " + std::to_string(non_finite));
  if (o.log) legend(kNotPositiveColour, "<= 0: " + std::to_string(not_positive));

  return write_png(img, out);
}

}  // namespace ds2d
