// Writing data sets through the library's exported writers.
#pragma once

#include <string>
#include <vector>

#include "data_set.h"
#include "format_detection.h"

namespace ds2d {

// Writes data sets in turn on its own unit.
class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  int open(const std::string& path, Format format);
  // Writes one data set (values already scaled, so with scale 1).
  struct Written {
    bool ok = true;                     // the writer's report gives status 0
    std::vector<std::string> messages;  // its message lines
  };
  Written write(const DataSet& set);
  // Disconnects; returns uclose_'s outcome.
  int close();

 private:
  int unit_ = -1;
  Format format_ = Format::Text;
};

}  // namespace ds2d
