// Data sets to and from CF-1.8 netCDF-4 files through libnetcdf: what both
// directions share, the data sets held, and which inputs are netCDF.
#include "netcdf_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "input.h"
#include "netcdf_file.h"

namespace ds2d {
namespace netcdf {

// Throws on any status but NC_NOERR, so calls whose failure is an ordinary answer, such as looking
// for an optional attribute, must test the status themselves instead of coming here.
void check(int status, const std::string& what) {
  if (status != NC_NOERR) throw Problem(what + ": " + nc_strerror(status));
}

// The spans point into `d`, so the result must not outlive it or be used across a change of its
// fields.
std::vector<std::pair<std::span<const char>, const char*>> text_fields(const DataSet& d) {
  std::vector<std::pair<std::span<const char>, const char*>> fields = {
      {d.longtitle1, "the title"},           {d.xcaption, "the first X caption"},
      {d.xcaption2, "the second X caption"}, {d.ycaption, "the first Y caption"},
      {d.ycaption2, "the second Y caption"}, {d.zcaption, "the first Z caption"},
      {d.zcaption2, "the second Z caption"}};
  if (d.nuserecs >= 1) fields.emplace_back(d.longtitle2, "the first user record");
  if (d.nuserecs >= 2) fields.emplace_back(d.longtitle3, "the second user record");
  return fields;
}

}  // namespace netcdf

using netcdf::text_fields;

// `set(from)` copies the spans too, and they still point at the arrays of `from` until bind() at
// the end turns them to the copies.
HeldSet::HeldSet(const DataSet& from) : set(from) {
  x.assign(from.x.begin(), from.x.end());
  y.assign(from.y.begin(), from.y.end());
  data.assign(from.data.begin(), from.data.end());
  e.assign(from.e.begin(), from.e.end());
  bind();
}

// Has to run again after a vector is resized or replaced, since the spans keep the old address and
// length.
void HeldSet::bind() {
  set.x = x;
  set.y = y;
  set.data = data;
  set.e = e;
}

bool has_netcdf_name(const std::string& path) { return ends_in(path, ".nc"); }

bool netcdf_input(const std::string& path) {
  struct stat st {};
  // Pipes and directories are turned away before the open, because reading the first bytes of a
  // pipe would take them from whoever reads it next.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (has_netcdf_name(path)) return true;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char head[8] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  static constexpr unsigned char kHdf5[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
  if (got == sizeof head && std::memcmp(head, kHdf5, sizeof head) == 0) return true;
  // Four bytes are enough here, so a file too short for the eight-byte comparison can still match.
  return got >= 4 && head[0] == 'C' && head[1] == 'D' && head[2] == 'F' &&
         (head[3] == 1 || head[3] == 2 || head[3] == 5);
}

std::string text_fields_problem(const DataSet& d) {
  // Stops at the first field with a line end, so one problem is told at a time.
  for (const auto& [field, name] : text_fields(d))
    if (std::find(field.begin(), field.end(), '\n') != field.end())
      return std::string(name) + " holds a line end, which the text format cannot hold";
  return "";
}

}  // namespace ds2d
