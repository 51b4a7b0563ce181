// Heat maps of a data set: cells on the axes' true positions, coloured by a
// colour map, with a colour bar, tick labels, title and captions.
#include "heat_map.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "text_drawing.h"

#ifndef DS2D_DEFAULT_FONT
#define DS2D_DEFAULT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#endif

namespace ds2d {
namespace {

// Where the cells of one axis lie: n cells between n + 1 ascending edges, in
// the axis's drawn scale (log10 of the coordinates on a logarithmic axis).
struct AxisMap {
  std::vector<double> edges;
  bool reversed = false;  // coordinates descend: cell k lies at n - 1 - k
  bool by_index = false;  // coordinates not usable: cells by their index
  bool log = false;       // edges are log10 of the coordinates
  double lo() const { return edges.front(); }
  double hi() const { return edges.back(); }
  int cells() const { return static_cast<int>(edges.size()) - 1; }
  // The cell at position v, or -1.
  int cell_at(double v) const {
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    const int k = static_cast<int>(it - edges.begin()) - 1;
    if (k < 0 || k >= cells()) return -1;
    return reversed ? cells() - 1 - k : k;
  }
};

// Bins lie between their boundaries; points get cells centred on them that
// reach half-way to their neighbours (in the drawn scale). An axis of no
// points has no edges. A logarithmic axis needs coordinates above zero:
// `error` says so otherwise.
AxisMap map_axis(std::span<const float> coords, int mode, int n, bool log, const char* name,
                 std::string& error) {
  AxisMap m;
  m.log = log;
  const int count = mode == 1 ? n + 1 : n;
  auto c = [&](int i) {
    const double v = coords[static_cast<std::size_t>(i)];
    return log ? std::log10(v) : v;
  };
  if (log) {
    for (int i = 0; i < count; ++i)
      if (!(coords[static_cast<std::size_t>(i)] > 0) ||
          !std::isfinite(coords[static_cast<std::size_t>(i)])) {
        error = std::string("log-") + name + ": the " + (name[0] == 'x' ? "X" : "Y") +
                " axis has a coordinate of zero or below, or not finite";
        return m;
      }
  }
  std::vector<double> e;
  if (mode == 1) {
    for (int i = 0; i <= n; ++i) e.push_back(c(i));
  } else if (n == 1) {
    e = {c(0) - 0.5, c(0) + 0.5};  // half a unit, or half a decade, either side
  } else if (n > 1) {
    e.push_back(c(0) - (c(1) - c(0)) / 2);
    for (int i = 1; i < n; ++i) e.push_back((c(i - 1) + c(i)) / 2);
    e.push_back(c(n - 1) + (c(n - 1) - c(n - 2)) / 2);
  }
  bool ascending = true, descending = true;
  for (std::size_t i = 0; i < e.size(); ++i) {
    if (!std::isfinite(e[i])) ascending = descending = false;
    if (i > 0 && !(e[i] > e[i - 1])) ascending = false;
    if (i > 0 && !(e[i] < e[i - 1])) descending = false;
  }
  if (descending && !ascending) {
    std::reverse(e.begin(), e.end());
    m.reversed = true;
  } else if (!ascending) {
    e.clear();
    const double start = mode == 1 ? 0.0 : -0.5;
    for (int i = 0; i <= n; ++i) e.push_back(start + i);
    m.by_index = true;
    m.log = false;
  }
  m.edges = e;
  return m;
}

// Ticks of an axis in its drawn scale, with their labels. A logarithmic
// axis over a decade or more has ticks at powers of ten; over less, round
// values placed at their logarithms.
struct Ticks {
  std::vector<double> at;  // in the drawn scale
  std::vector<std::string> labels;
};

Ticks axis_ticks(const AxisMap& m, int target) {
  Ticks t;
  double step = 0;
  if (!m.log) {
    t.at = nice_ticks(m.lo(), m.hi(), target, step);
    t.labels = tick_labels(t.at, step);
    return t;
  }
  std::vector<double> values;
  if (m.hi() - m.lo() >= 1) {
    const double every = std::max(1.0, std::ceil((m.hi() - m.lo()) / std::max(target, 1)));
    for (double k = std::ceil(m.lo() / every) * every; k <= m.hi() + 1e-9; k += every)
      values.push_back(std::pow(10.0, k));
    step = values.empty() ? 1 : values.front();
  } else {
    values = nice_ticks(std::pow(10.0, m.lo()), std::pow(10.0, m.hi()), target, step);
  }
  std::erase_if(values, [](double v) { return !(v > 0); });
  for (double v : values) t.at.push_back(std::log10(v));
  if (m.hi() - m.lo() >= 1 && !values.empty()) {
    // Powers of ten: whole numbers from 1 to 1000, else all as 1e+NN.
    const Notation n{values.front() < 1 || values.back() >= 1e4, 0};
    for (double v : values) t.labels.push_back(format_number(v, n));
  } else {
    t.labels = tick_labels(values, step);
  }
  return t;
}

std::string caption_of(const char* c1, const char* c2) {
  const std::string a = text_of_field(trimmed(std::span<const char>(c1, kCaptionLen)));
  const std::string b = text_of_field(trimmed(std::span<const char>(c2, kCaptionLen)));
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + " (" + b + ")";
}

// Control characters of a field would draw as boxes: blanks instead.
std::string printable(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return text;
}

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
  return {left, top, o.width - right, o.height - bottom};
}

std::string default_font() {
  const char* env = std::getenv("DS2D_FONT");
  return env && *env ? env : DS2D_DEFAULT_FONT;
}

namespace {

// Pixel sizes of the picture, scaled with it.
struct Sizes {
  double scale;
  int px(double v) const { return std::max(1, static_cast<int>(std::lround(v * scale))); }
  int title() const { return px(17); }
  int label() const { return px(13); }
  int tick() const { return px(11); }
  int least() const { return std::max(7, px(9)); }
  int tick_len() const { return px(5); }
};

// The colour range: finite values, or under --log finite values above
// zero; --vmin and --vmax fix either end. With the counts of the cells that
// take a colour outside the map.
struct ColourRange {
  double vmin = 0, vmax = 0;
  bool ranged = false;  // a range to show: a value in it, or an end given
  std::size_t nans = 0, plus_inf = 0, minus_inf = 0, not_positive = 0;
};

ColourRange colour_range(std::span<const float> grid, const PlotOptions& o) {
  ColourRange c;
  std::size_t shown = 0;
  for (const float v : grid) {
    if (std::isnan(v)) {
      ++c.nans;
      continue;
    }
    if (std::isinf(v)) {
      ++(v > 0 ? c.plus_inf : c.minus_inf);
      continue;
    }
    if (o.log && v <= 0) {
      ++c.not_positive;
      continue;
    }
    const double at = o.log ? std::log10(double{v}) : double{v};
    if (shown == 0 || at < c.vmin) c.vmin = at;
    if (shown == 0 || at > c.vmax) c.vmax = at;
    ++shown;
  }
  auto in_scale = [&o](double v) { return o.log ? std::log10(v) : v; };
  if (o.cmap == ColourMap::Diverging && !o.log && !o.vmin && !o.vmax && c.vmin < 0 && c.vmax > 0) {
    const double m = std::max(-c.vmin, c.vmax);  // white at zero
    c.vmin = -m;
    c.vmax = m;
  }
  if (o.vmin) c.vmin = in_scale(*o.vmin);
  if (o.vmax) c.vmax = in_scale(*o.vmax);
  c.ranged = shown > 0 || o.vmin || o.vmax;
  if (o.vmin && !o.vmax && c.vmax < c.vmin) c.vmax = c.vmin;
  if (o.vmax && !o.vmin && c.vmin > c.vmax) c.vmin = c.vmax;
  return c;
}

Rgb cell_colour(float v, const ColourRange& c, const PlotOptions& o,
                const SpecialColours& special) {
  if (std::isnan(v)) return special.nan;
  if (std::isinf(v)) return v > 0 ? special.plus_inf : special.minus_inf;
  if (o.log && v <= 0) return special.not_positive;
  const double at = o.log ? std::log10(double{v}) : double{v};
  const double t = c.vmax > c.vmin ? (at - c.vmin) / (c.vmax - c.vmin) : 0.5;
  return map_colour(o.cmap, t);
}

// With --aspect equal, the same length per unit on both axes: the plot area
// shrinks along one.
PlotLayout equal_aspect(PlotLayout layout, const AxisMap& xm, const AxisMap& ym) {
  const double ux = (xm.hi() - xm.lo()) / (layout.x1 - layout.x0);
  const double uy = (ym.hi() - ym.lo()) / (layout.y1 - layout.y0);
  if (ux > uy && ux > 0) {
    const int h = std::max(10, static_cast<int>(std::lround((ym.hi() - ym.lo()) / ux)));
    const int mid = (layout.y0 + layout.y1) / 2;
    layout.y0 = mid - h / 2;
    layout.y1 = layout.y0 + h;
  } else if (uy > ux && uy > 0) {
    const int w = std::max(10, static_cast<int>(std::lround((xm.hi() - xm.lo()) / uy)));
    const int mid = (layout.x0 + layout.x1) / 2;
    layout.x0 = mid - w / 2;
    layout.x1 = layout.x0 + w;
  }
  return layout;
}

// The cells, each pixel of the plot area coloured by the cell it falls in.
void draw_cells(Image& img, const PlotLayout& l, const AxisMap& xm, const AxisMap& ym,
                std::span<const float> grid, int nx, const ColourRange& range, const PlotOptions& o,
                const SpecialColours& special) {
  // The column of each pixel across is the same in every row.
  std::vector<int> columns;
  columns.reserve(static_cast<std::size_t>(l.x1 - l.x0));
  for (int pxl = l.x0; pxl < l.x1; ++pxl) {
    const double xv = xm.lo() + (pxl + 0.5 - l.x0) / (l.x1 - l.x0) * (xm.hi() - xm.lo());
    columns.push_back(xm.cell_at(xv));
  }
  for (int py = l.y0; py < l.y1; ++py) {
    const double yv = ym.lo() + (l.y1 - (py + 0.5)) / (l.y1 - l.y0) * (ym.hi() - ym.lo());
    const int j = ym.cell_at(yv);
    if (j < 0) continue;
    for (int pxl = l.x0; pxl < l.x1; ++pxl) {
      const int i = columns[static_cast<std::size_t>(pxl - l.x0)];
      if (i < 0) continue;
      img.set(pxl, py,
              cell_colour(grid[static_cast<std::size_t>(i) +
                               static_cast<std::size_t>(j) * static_cast<std::size_t>(nx)],
                          range, o, special));
    }
  }
}

// Ticks and their labels on both axes.
void draw_axes(Image& img, Font& font, const PlotLayout& l, const AxisMap& xm, const AxisMap& ym,
               const Sizes& z) {
  const int tick_len = z.tick_len();
  const Ticks xt = axis_ticks(xm, std::max(2, (l.x1 - l.x0) / z.px(90)));
  for (std::size_t k = 0; k < xt.at.size(); ++k) {
    const double t = xt.at[k];
    const int x =
        l.x0 + static_cast<int>(std::lround((t - xm.lo()) / (xm.hi() - xm.lo()) * (l.x1 - l.x0)));
    for (int q = 0; q < tick_len; ++q) img.set(x, l.y1 + 1 + q, kFrame);
    draw_text(img, font, xt.labels[k], z.tick(), x, l.y1 + tick_len + z.px(10), Anchor::Centre);
  }
  const Ticks yt = axis_ticks(ym, std::max(2, (l.y1 - l.y0) / z.px(60)));
  for (std::size_t k = 0; k < yt.at.size(); ++k) {
    const double t = yt.at[k];
    const int y =
        l.y1 - static_cast<int>(std::lround((t - ym.lo()) / (ym.hi() - ym.lo()) * (l.y1 - l.y0)));
    for (int q = 0; q < tick_len; ++q) img.set(l.x0 - 2 - q, y, kFrame);
    draw_text(img, font, yt.labels[k], z.tick(), l.x0 - tick_len - z.px(5), y, Anchor::Right);
  }
}

// The caption of an axis as drawn: its two captions, and how it is scaled.
std::string axis_caption(const char* c1, const char* c2, const AxisMap& m) {
  return printable(caption_of(c1, c2)) + (m.by_index ? " [by index]" : m.log ? " [log]" : "");
}

// The caption of the colour bar: Z's captions, what is shown and how.
std::string z_caption(const DataSet& set, const PlotOptions& o) {
  std::string zcap = printable(caption_of(set.zcaption, set.zcaption2));
  if (o.errors) zcap = zcap.empty() ? "errors" : "errors of " + zcap;
  if (o.log) zcap = (zcap.empty() ? std::string("values") : zcap) + ", log scale";
  return zcap;
}

// Title, subtitle and captions, each within its room: the title and
// subtitle across the picture, the X caption under the plot area, the Y
// caption beside it.
void draw_titles(Image& img, Font& font, const DataSet& set, const PlotOptions& o,
                 const PlotLayout& l, const PlotLayout& outer, const AxisMap& xm, const AxisMap& ym,
                 const Sizes& z) {
  const int centre = (outer.x0 + outer.x1) / 2;
  const int across = 2 * std::min(centre, o.width - centre) - z.px(16);
  auto [t, size] =
      fitted(font, printable(text_of_field(trimmed(set.longtitle1))), z.title(), z.least(), across);
  draw_text(img, font, t, size, centre, z.px(20), Anchor::Centre);
  auto [st, ssize] = fitted(font, printable(o.subtitle), z.tick(), z.least(), across);
  draw_text(img, font, st, ssize, centre, z.px(44), Anchor::Centre, kFrame);
  auto [xc, xsize] = fitted(font, axis_caption(set.xcaption, set.xcaption2, xm), z.label(),
                            z.least(), outer.x1 - outer.x0);
  draw_text(img, font, xc, xsize, (outer.x0 + outer.x1) / 2, l.y1 + z.px(42), Anchor::Centre);
  auto [yc, ysize] = fitted(font, axis_caption(set.ycaption, set.ycaption2, ym), z.label(),
                            z.least(), outer.y1 - outer.y0);
  draw_text_up(img, font, yc, ysize, l.x0 - outer.x0 + z.px(16), (outer.y0 + outer.y1) / 2);
}

// Where the colour bar goes: beside the plot area, room for the legend below.
struct Bar {
  int x0, x1, y0, y1;
};

Bar bar_of(const PlotLayout& outer, const Sizes& z) {
  const int x0 = outer.x1 + z.px(22);
  return {x0, x0 + z.px(20), outer.y0, outer.y1 - z.px(70)};
}

// The bar's tick positions in the colour scale, and their values (the ends
// first) with the step their notation goes by.
struct BarTicks {
  std::vector<double> at;
  std::vector<double> values;  // vmax, vmin, then one per tick
  double step = 0;
};

BarTicks bar_ticks(const ColourRange& c, const PlotOptions& o, int target) {
  BarTicks b;
  const bool decades = o.log && c.vmax - c.vmin >= 1;
  if (decades) {
    for (double t = std::ceil(c.vmin); t <= c.vmax; t += 1) b.at.push_back(t);
  } else if (o.log) {
    // Less than a decade: round values, placed at their logarithms.
    for (double v : nice_ticks(std::pow(10.0, c.vmin), std::pow(10.0, c.vmax), target, b.step))
      if (v > 0) b.at.push_back(std::log10(v));
  } else {
    b.at = nice_ticks(c.vmin, c.vmax, target, b.step);
  }
  b.values = {c.vmax, c.vmin};
  for (double t : b.at) b.values.push_back(t);
  if (o.log) {
    for (double& v : b.values) v = std::pow(10.0, v);
    // Powers of ten need no decimals; the ends get what they need.
    if (decades) b.step = *std::max_element(b.values.begin(), b.values.end());
  }
  return b;
}

// The colour bar, low at the bottom, with the range at its ends and ticks
// between; returns the width of its widest label.
int draw_colour_bar(Image& img, Font& font, const Bar& bar, const ColourRange& c,
                    const PlotOptions& o, const Sizes& z) {
  for (int y = bar.y0; y < bar.y1; ++y) {
    const double t = 1.0 - (y - bar.y0 + 0.5) / (bar.y1 - bar.y0);
    img.fill(bar.x0, y, bar.x1, y + 1, map_colour(o.cmap, t));
  }
  img.frame(bar.x0 - 1, bar.y0 - 1, bar.x1, bar.y1, kFrame);
  const int tick_len = z.tick_len();
  const int label_x = bar.x1 + tick_len + z.px(4);
  int widest = 0;
  auto bar_label = [&](const std::string& text, int y, Rgb colour) {
    widest =
        std::max(widest, draw_text(img, font, text, z.tick(), label_x, y, Anchor::Left, colour));
  };
  if (!c.ranged) {
    bar_label("no finite value", (bar.y0 + bar.y1) / 2, kInk);
    return widest;
  }
  auto bar_y = [&](double v) {
    return c.vmax > c.vmin ? bar.y1 - static_cast<int>(std::lround(
                                          (v - c.vmin) / (c.vmax - c.vmin) * (bar.y1 - bar.y0)))
                           : (bar.y0 + bar.y1) / 2;
  };
  // The ends and the ticks between, in one notation: the ticks', the ends
  // with the digits they need.
  const BarTicks b = bar_ticks(c, o, std::max(2, (bar.y1 - bar.y0) / z.px(50)));
  const Notation n = notation_of(b.values, b.step);
  bar_label(format_end(b.values[0], n), bar_y(c.vmax), kInk);
  if (c.vmax > c.vmin) bar_label(format_end(b.values[1], n), bar_y(c.vmin), kInk);
  for (int k = 0; k < tick_len; ++k)
    img.set(bar.x1 + 1 + k, bar_y(c.vmax), kFrame), img.set(bar.x1 + 1 + k, bar_y(c.vmin), kFrame);
  const int gap = z.px(16);
  for (std::size_t k = 0; k < b.at.size(); ++k) {
    const int y = bar_y(b.at[k]);
    for (int q = 0; q < tick_len - 2; ++q) img.set(bar.x1 + 1 + q, y, kFrame);
    if (std::abs(y - bar_y(c.vmax)) < gap || std::abs(y - bar_y(c.vmin)) < gap) continue;
    bar_label(format_number(b.values[k + 2], n), y, kFrame);
  }
  return widest;
}

// The legend of the colours outside the map, each with its count.
void draw_legend(Image& img, Font& font, const Bar& bar, const ColourRange& c, const PlotOptions& o,
                 const SpecialColours& special, const Sizes& z) {
  const int sw = z.px(12);
  int ly = bar.y1 + z.px(16);
  const int legend_room = o.width - (bar.x0 + sw + z.px(6)) - z.px(4);
  auto legend = [&](Rgb colour, const std::string& text) {
    img.fill(bar.x0, ly - sw / 2, bar.x0 + sw, ly + sw / 2, colour);
    img.frame(bar.x0 - 1, ly - sw / 2 - 1, bar.x0 + sw, ly + sw / 2, kFrame);
    auto [t, size] = fitted(font, text, z.tick(), z.least(), legend_room);
    draw_text(img, font, t, size, bar.x0 + sw + z.px(6), ly, Anchor::Left);
    ly += z.px(16);
  };
  legend(special.nan, "NaN: " + std::to_string(c.nans));
  legend(special.plus_inf, "+inf: " + std::to_string(c.plus_inf));
  legend(special.minus_inf, "-inf: " + std::to_string(c.minus_inf));
  if (o.log) legend(special.not_positive, "<= 0: " + std::to_string(c.not_positive));
}

}  // namespace

std::string write_plot(const DataSet& set, const PlotOptions& o, const std::string& out) {
  static_assert(sizeof(Rgb) == 3, "pixels are handed to libpng as packed RGB");
  Image img(o.width, o.height);
  Font font(o.font);
  const Sizes z{size_scale(o)};

  const int nx = set.nx(), ny = set.ny();
  const std::span<const float> grid = o.errors ? set.e : set.data;
  std::string error;
  const AxisMap xm = map_axis(set.x, set.ixmode, nx, o.log_x, "x", error);
  if (!error.empty()) return error;
  const AxisMap ym = map_axis(set.y, set.iymode, ny, o.log_y, "y", error);
  if (!error.empty()) return error;
  const SpecialColours special = special_colours(o.cmap);
  const ColourRange range = colour_range(grid, o);

  const PlotLayout outer = plot_layout(o);
  const bool cells = nx > 0 && ny > 0;
  const PlotLayout l = o.equal_aspect && cells ? equal_aspect(outer, xm, ym) : outer;
  if (outer.x1 - outer.x0 < 10 || outer.y1 - outer.y0 < 10) return "picture too small";

  if (cells) draw_cells(img, l, xm, ym, grid, nx, range, o, special);
  img.frame(l.x0 - 1, l.y0 - 1, l.x1, l.y1, kFrame);
  if (cells) draw_axes(img, font, l, xm, ym, z);
  draw_titles(img, font, set, o, l, outer, xm, ym, z);

  const Bar bar = bar_of(outer, z);
  const int widest = draw_colour_bar(img, font, bar, range, o, z);
  const int label_x = bar.x1 + z.tick_len() + z.px(4);
  const int zx = std::min(o.width - z.px(10), label_x + widest + z.px(14));
  auto [zc, zsize] = fitted(font, z_caption(set, o), z.label(), z.least(), bar.y1 - bar.y0);
  draw_text_up(img, font, zc, zsize, zx, (bar.y0 + bar.y1) / 2);
  draw_legend(img, font, bar, range, o, special, z);

  return write_png(img, out);
}

}  // namespace ds2d
