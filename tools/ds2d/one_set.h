// What dump and plot share: the options that pick one data set of one file,
// and reading that data set whole, with every coordinate, value and error.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "data_set.h"
#include "options.h"
#include "reader.h"

namespace ds2d {

// The options that pick one data set of one file: --text or --binary, --set N,
// --errors, and the file named.
struct OneSetOptions {
  Common c;
  int set = 1;
  bool errors = false;
  std::vector<std::string> files;
};

// Takes the options dump and plot share; true when `a` was one.
bool one_set_option(const std::vector<std::string>& args, std::size_t& i, OneSetOptions& o,
                    std::string& error);

// Reads up to the set-th data set of `path` into `d`; on failure reports and
// gives the exit status in `status`. The data set comes back only with every
// coordinate, value and error at hand.
bool read_set(Reader& reader, const std::string& path, const Common& c, int set, DataSet& d,
              int& status);

}  // namespace ds2d
