// Draws from a fixed seed for generated cases: std::mt19937's output is the
// same on every platform, and the draws use nothing else (no distribution of
// the standard library), so a seed names the same cases everywhere.
#pragma once

#include <cstdint>
#include <random>

namespace test_support {

class SeededDraws {
 public:
  explicit SeededDraws(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t next() { return static_cast<std::uint32_t>(engine_()); }
  // A whole number from lo to hi, both included.
  int between(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1));
  }

 private:
  std::mt19937 engine_;
};

}  // namespace test_support
