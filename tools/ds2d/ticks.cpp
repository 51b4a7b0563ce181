// Ticks and their labels.
#include "ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ds2d {

// Places ticks at multiples of a round step and writes an axis's numbers in one shared notation.
// The step found here goes on with the ticks to the labelling, which fixes the notation once and
// then prints each tick in it. A range's end may need more digits than the ticks, so it takes the
// notation by value and widens its own copy.
std::vector<double> nice_ticks(double lo, double hi, int target, double& step) {
  std::vector<double> ticks;
  const double range = hi - lo;
  // The negated test also catches NaN; `step` then keeps the caller's value.
  if (!(range > 0) || !std::isfinite(range)) return ticks;
  const double raw = range / std::max(target, 1);
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  // For 0 to 10 with a target of 4, raw is 2.5 and mag 1, so the step is 2 and six ticks come out.
  step = (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10) * mag;
  // The tolerance keeps a last tick that summed rounding has pushed just past `hi`, and turns a
  // near-zero tick into exactly 0.
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step)
    ticks.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

Notation notation_of(const std::vector<double>& ticks, double step) {
  double largest = 0;
  for (double t : ticks) largest = std::max(largest, std::fabs(t));
  if (!(step > 0)) step = largest;
  Notation n;
  n.scientific = largest >= 1e5 || (largest > 0 && largest < 1e-3) || (step > 0 && step < 1e-4);
  // The small addend stops an exact power of ten from falling to the exponent below through
  // rounding. A step of 0.2 gives -1, hence one decimal in fixed notation.
  const int step_exp = step > 0 ? static_cast<int>(std::floor(std::log10(step) + 1e-9)) : 0;
  const int top_exp = largest > 0 ? static_cast<int>(std::floor(std::log10(largest) + 1e-9)) : 0;
  // Steps of 1, 2 or 5 times a power of ten need no more digits than that power says.
  n.decimals = n.scientific ? std::clamp(top_exp - step_exp, 0, 6) : std::clamp(-step_exp, 0, 9);
  return n;
}

std::string format_number(double v, const Notation& n) {
  char buf[48];
  // Negative zero compares equal to 0, so it prints without a minus sign.
  std::snprintf(buf, sizeof buf, n.scientific ? "%.*e" : "%.*f", n.decimals, v == 0 ? 0.0 : v);
  return buf;
}

std::string format_end(double v, Notation n) {
  // As the ticks, with up to four more digits where the end lies between them.
  for (int more = 0; more <= 4; ++more, ++n.decimals) {
    const std::string text = format_number(v, n);
    // The text is read back and accepted within 0.05 percent: 12.34 from no decimals passes over
    // 12 and 12.3 and returns 12.34.
    if (std::fabs(std::strtod(text.c_str(), nullptr) - v) <= 5e-4 * std::fabs(v)) return text;
  }
  return format_number(v, n);
}

std::vector<std::string> tick_labels(const std::vector<double>& ticks, double step) {
  const Notation n = notation_of(ticks, step);
  std::vector<std::string> labels;
  for (double t : ticks) labels.push_back(format_number(t, n));
  return labels;
}

}  // namespace ds2d
