// Viridis, diverging and grey colour maps.
#include "colour_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace ds2d {
namespace {

// A diverging map from blue through light grey to red, by these stops.
constexpr Rgb kDivergingStops[] = {
    {59, 76, 192}, {124, 159, 249}, {221, 221, 221}, {244, 154, 123}, {180, 4, 38}};

}  // namespace

// Leaves `map` untouched when the name is unknown.
bool colour_map_of(const std::string& name, ColourMap& map) {
  if (name == "viridis")
    map = ColourMap::Viridis;
  else if (name == "diverging")
    map = ColourMap::Diverging;
  else if (name == "grey" || name == "gray")
    map = ColourMap::Grey;
  else
    return false;
  return true;
}

Rgb map_colour(ColourMap map, double t) {
  // A NaN or infinite t takes the middle of the map, which also keeps NaN out of the rounding and
  // indexing below.
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.5;
  switch (map) {
    case ColourMap::Viridis:
      break;
    case ColourMap::Grey: {
      // Runs from 20 to 250, so pure black and pure white do not occur.
      const auto v = static_cast<std::uint8_t>(std::lround(20 + t * 230));
      return {v, v, v};
    }
    case ColourMap::Diverging: {
      constexpr int kLast = static_cast<int>(std::size(kDivergingStops)) - 1;
      const double at = t * kLast;
      // Five stops make four segments. The cap puts t = 1 in the last one, with k = 3 and f = 1,
      // instead of reading past the final stop. For t = 0.625, at is 2.5, k is 2 and f is 0.5,
      // giving {233, 188, 172}.
      const int k = std::min(kLast - 1, static_cast<int>(at));
      const double f = at - k;
      const Rgb a = kDivergingStops[k], b = kDivergingStops[k + 1];
      auto mix = [f](std::uint8_t p, std::uint8_t q) {
        // q - p is computed as int, so a channel that falls between two stops gives a negative
        // step and does not wrap.
        return static_cast<std::uint8_t>(std::lround(p + (q - p) * f));
      };
      return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
    }
  }
  return kViridis[static_cast<std::size_t>(std::clamp(std::lround(t * 255.0), 0L, 255L))];
}

SpecialColours special_colours(ColourMap map) {
  switch (map) {
    case ColourMap::Viridis:
      break;
    case ColourMap::Diverging:
      // The order is that of the struct: NaN, +inf, -inf, not positive.
      return {{90, 170, 60}, {120, 20, 140}, {0, 160, 160}, {255, 200, 0}};
    case ColourMap::Grey:
      return {{230, 40, 60}, {255, 190, 0}, {30, 110, 255}, {0, 170, 80}};
  }
  return {kNonFiniteColour, {230, 30, 200}, {0, 200, 255}, kNotPositiveColour};
}

}  // namespace ds2d
