// What reading and writing netCDF files share: the names this library's
// files use, failed netCDF calls as exceptions, an open file, and the text
// fields of a data set. For netcdf_io.cpp, netcdf_read.cpp and netcdf_write.cpp.
#pragma once

#include <netcdf.h>

#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "data_set.h"

namespace ds2d::netcdf {

inline constexpr const char* kConventions = "CF-1.8";
inline constexpr const char* kValuesName = "z";
inline constexpr const char* kErrorsName = "z_error";
inline constexpr const char* kBoundsDim = "bnds";
inline constexpr const char* kStackDim = "data_set";
inline constexpr const char* kGroupPrefix = "set";
inline constexpr std::size_t kBoundsWidth = 2;
inline constexpr int kMaxDeflate = 9;
// The largest grid and axis read from a netCDF file: 2^26 values (256 MB per
// array), so that a file declaring huge dimensions cannot exhaust memory.
inline constexpr std::size_t kMaxValues = std::size_t{1} << 26;

// A netCDF call that failed; caught where the conversion reports its problem.
struct Problem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws a Problem naming `what` unless `status` is NC_NOERR.
void check(int status, const std::string& what);

// An open netCDF file, closed when it goes.
class NcFile {
 public:
  NcFile() = default;
  ~NcFile() { close(); }
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;
  int id() const { return id_; }
  int* out() { return &id_; }
  int close() {
    const int status = id_ >= 0 ? nc_close(id_) : NC_NOERR;
    id_ = -1;
    return status;
  }

 private:
  int id_ = -1;
};

// The text fields of a data set with their names for messages; user records
// only as far as the count reaches.
std::vector<std::pair<std::span<const char>, const char*>> text_fields(const DataSet& d);

}  // namespace ds2d::netcdf
