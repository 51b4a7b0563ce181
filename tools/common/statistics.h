// Minimum, maximum and mean of an array's finite entries, and the count of
// the others, as ds2d and the host show them.
#pragma once

#include <cstddef>
#include <span>

namespace programs {

struct Stats {
  double min = 0, max = 0, sum = 0;
  std::size_t finite = 0, non_finite = 0;
  // The mean of the finite entries; NaN when there is none.
  double mean() const;
};

Stats stats_of(std::span<const float> v);

}  // namespace programs
