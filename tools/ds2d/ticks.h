// Tick positions and how their numbers are written.
#pragma once

#include <string>
#include <vector>

namespace ds2d {

// Round tick positions over [lo, hi], about `target` of them; `step` is set
// to their distance.
std::vector<double> nice_ticks(double lo, double hi, int target, double& step);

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
// A range's end in notation `n`, with up to four more digits where it lies
// between ticks.
std::string format_end(double v, Notation n);

}  // namespace ds2d
