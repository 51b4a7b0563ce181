// A progress line on standard error.
#pragma once

#include <chrono>
#include <string>

namespace ds2d {

// A progress line on standard error, only when it is a terminal, at most ten
// times a second; cleared when done.
class Progress {
 public:
  Progress();
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void show(const std::string& line);
  void clear();

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace ds2d
