// The colour maps of the heat map, and the colours outside each map.
#pragma once

#include <string>

#include "viridis.h"

namespace ds2d {

enum class ColourMap { Viridis, Diverging, Grey };
// The map of a name of --cmap ("viridis", "diverging", "grey" or "gray").
bool colour_map_of(const std::string& name, ColourMap& map);
// The colour of t, from 0 (low) to 1 (high).
Rgb map_colour(ColourMap map, double t);

// Colours outside the map, each told apart in the legend: NaN, +inf and
// -inf cells, and under --log cells of zero or below. They differ from every
// colour of the map they go with.
struct SpecialColours {
  Rgb nan, plus_inf, minus_inf, not_positive;
};
SpecialColours special_colours(ColourMap map);
inline constexpr Rgb kNonFiniteColour{160, 160, 160};  // NaN under viridis
inline constexpr Rgb kNotPositiveColour{255, 140, 0};  // zero or below under viridis

}  // namespace ds2d
