// Heat maps of a data set's values or errors as PNG pictures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "colour_map.h"
#include "data_set.h"
#include "image.h"
#include "ticks.h"
#include "utf8.h"

namespace ds2d {

struct PlotOptions {
  int width = 800, height = 600;
  bool log = false;     // colour by log10 of the values; values <= 0 get their own colour
  bool errors = false;  // the errors instead of the values
  bool log_x = false, log_y = false;  // logarithmic axes
  bool equal_aspect = false;          // one unit of X as long as one of Y
  ColourMap cmap = ColourMap::Viridis;
  std::optional<double> vmin, vmax;  // the colour range's ends, as values
  std::string subtitle;              // a line under the title (file and data set)
  std::string font;                  // TrueType font file for the text; none: no text
};

inline constexpr int kMinPlotWidth = 200, kMinPlotHeight = 150;
inline constexpr int kMaxPlotSide = 5000;

// Where the cells go: the plot area, from (x0, y0) to (x1, y1), right and
// bottom edges excluded; Y grows upwards from y1. With --aspect equal the
// cells take a part of it, centred.
struct PlotLayout {
  int x0, y0, x1, y1;
};
PlotLayout plot_layout(const PlotOptions& options);

// Draws the data set into `out` (a PNG file). Returns an empty string on
// success, else what went wrong.
std::string write_plot(const DataSet& set, const PlotOptions& options, const std::string& out);

// The font file used when none is given: DS2D_FONT, else the build's default.
std::string default_font();

}  // namespace ds2d
