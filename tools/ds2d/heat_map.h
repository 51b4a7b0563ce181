// Heat maps of a data set's values or errors as PNG pictures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "data_set.h"
#include "utf8.h"
#include "viridis.h"

namespace ds2d {

enum class ColourMap { Viridis, Diverging, Grey };
// The map of a name of --cmap ("viridis", "diverging", "grey" or "gray").
bool colour_map_of(const std::string& name, ColourMap& map);
// The colour of t, from 0 (low) to 1 (high).
Rgb map_colour(ColourMap map, double t);

struct PlotOptions {
  int width = 800, height = 600;
  bool log = false;      // colour by log10 of the values; values <= 0 get their own colour
  bool errors = false;   // the errors instead of the values
  bool log_x = false, log_y = false;  // logarithmic axes
  bool equal_aspect = false;          // one unit of X as long as one of Y
  ColourMap cmap = ColourMap::Viridis;
  std::optional<double> vmin, vmax;  // the colour range's ends, as values
  std::string subtitle;  // a line under the title (file and data set)
  std::string font;      // TrueType font file for the text; none: no text
};

// Colours outside the map, each told apart in the legend: NaN, +inf and
// -inf cells, and under --log cells of zero or below. They differ from every
// colour of the map they go with.
struct SpecialColours {
  Rgb nan, plus_inf, minus_inf, not_positive;
};
SpecialColours special_colours(ColourMap map);
inline constexpr Rgb kNonFiniteColour{160, 160, 160};  // NaN under viridis
inline constexpr Rgb kNotPositiveColour{255, 140, 0};  // zero or below under viridis
inline constexpr Rgb kBackground{255, 255, 255};

inline constexpr int kMinPlotWidth = 200, kMinPlotHeight = 150;
inline constexpr int kMaxPlotSide = 5000;

// Where the cells go: the plot area, from (x0, y0) to (x1, y1), right and
// bottom edges excluded; Y grows upwards from y1. With --aspect equal the
// cells take a part of it, centred.
struct PlotLayout {
  int x0, y0, x1, y1;
};
PlotLayout plot_layout(const PlotOptions& options);

// How the numbers of one axis are written: fixed or scientific, with so
// many decimals (of the mantissa, when scientific).
struct Notation {
  bool scientific = false;
  int decimals = 0;
};
// The notation for ticks `step` apart (ticks of a log axis: their smallest).
Notation notation_of(const std::vector<double>& ticks, double step);
std::string format_number(double v, const Notation& n);

// Tick labels of one axis in one notation: fixed with the decimals the step
// needs, or, when the magnitudes call for it, all in scientific notation.
std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step);

// Draws the data set into `out` (a PNG file). Returns an empty string on
// success, else what went wrong.
std::string write_plot(const DataSet& set, const PlotOptions& options, const std::string& out);

// The font file used when none is given: DS2D_FONT, else the build's default.
std::string default_font();

}  // namespace ds2d
