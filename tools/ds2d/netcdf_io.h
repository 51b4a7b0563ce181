// Data sets to and from CF netCDF-4 files through libnetcdf: ds2d convert
// writes and reads them, ds2d info and check describe what a file would give.
// The names written are in docs/netcdf.md.
#pragma once

#include <string>
#include <vector>

#include "data_set.h"

namespace ds2d {

// A data set with its own arrays; the spans of `set` point into them.
// Moving keeps the arrays where they are; copying is not offered.
struct HeldSet {
  DataSet set{};
  std::vector<float> x, y, data, e;

  HeldSet() = default;
  // A copy of `from`, whose arrays may belong to a reader's workspace.
  explicit HeldSet(const DataSet& from);
  HeldSet(HeldSet&&) noexcept = default;
  HeldSet& operator=(HeldSet&&) noexcept = default;
  HeldSet(const HeldSet&) = delete;
  HeldSet& operator=(const HeldSet&) = delete;
  // Points the spans of `set` at the arrays.
  void bind();
};

// A name ending in .nc (any case).
bool has_netcdf_name(const std::string& path);
// Whether ds2d reads `path` as netCDF: its first bytes are those of a netCDF
// file (classic "CDF" with 1, 2 or 5, or HDF5), or it is an existing file
// named .nc, which then must open as netCDF.
bool netcdf_input(const std::string& path);

struct NetcdfWriteOptions {
  int deflate = 0;     // 0 (none) to 9
  bool stack = false;  // several data sets along a data_set dimension
  std::string source;  // for the history attribute
};

// Writes `sets` (at least one) as a netCDF-4 file at `path`, replacing what is
// there. Returns empty on success, otherwise why nothing usable was written;
// adds to `warnings` a line for each text field that is not UTF-8.
std::string write_netcdf(const std::string& path, const std::vector<HeldSet>& sets,
                         const NetcdfWriteOptions& options, std::vector<std::string>& warnings);

struct NetcdfReadOptions {
  std::string var;     // the values variable; empty: the only candidate
  std::string errors;  // the errors variable; empty: from ancillary_variables
};

// What reading a netCDF file gave: its data sets, or the problem that stops
// the conversion; warnings for what was cut or changed; and for each data
// set, lines telling where it came from (for ds2d info).
struct NetcdfRead {
  std::vector<HeldSet> sets;
  std::string problem;  // empty when every data set converts
  std::vector<std::string> warnings;
  std::vector<std::vector<std::string>> how;
  bool ok() const { return problem.empty(); }
};

NetcdfRead read_netcdf(const std::string& path, const NetcdfReadOptions& options);

// Why the text format cannot carry the text fields of `d` (a line end inside
// one), or empty.
std::string text_fields_problem(const DataSet& d);

}  // namespace ds2d
