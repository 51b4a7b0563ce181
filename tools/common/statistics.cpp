// Statistics of an array of floats.
#include "statistics.h"

#include <cmath>

namespace programs {

double Stats::mean() const { return finite ? sum / static_cast<double>(finite) : std::nan(""); }

Stats stats_of(std::span<const float> v) {
  Stats s;
  for (const float f : v) {
    if (!std::isfinite(f)) {
      ++s.non_finite;
      continue;
    }
    // The first finite entry sets both limits; otherwise the initial zeros would stand as the
    // minimum of {3, 5}. Entries 3, NaN, 5 give mean 4.
    if (s.finite == 0 || f < s.min) s.min = f;
    if (s.finite == 0 || f > s.max) s.max = f;
    s.sum += f;
    ++s.finite;
  }
  return s;
}

}  // namespace programs
