// Data sets written as CF-1.8 netCDF-4 through libnetcdf: the values as the
// float32 the reader gave, the axes as points or as bin centres with bounds
// holding the boundaries exactly, captions, codes, title, user records and
// layout flag as attributes; several data sets in groups or stacked.
#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "netcdf_file.h"
#include "netcdf_io.h"
#include "utf8.h"

namespace ds2d {
namespace {

using namespace netcdf;

// A second caption goes to `units` when it reads as a unit: one word of ASCII
// letters, digits and the signs of unit strings, and the UTF-8 signs of
// degree, micro, angstrom and ohm.
bool is_unit(std::string_view s) {
  // Each sign is two bytes long, so it has to be matched as a byte sequence and cannot stand in
  // the list of single characters below.
  static constexpr std::string_view kSigns[] = {"\xc2\xb0", "\xc2\xb5", "\xc3\x85", "\xce\xa9"};
  if (s.empty()) return false;
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    // The cast matters: std::isalnum is undefined for a negative char, and the bytes of UTF-8
    // signs are negative where char is signed. A space is in neither set, so "counts/s" is a unit
    // and "per second" is not.
    if (std::isalnum(static_cast<unsigned char>(c)) != 0 ||
        std::strchr("/*.^-+()_%", c) != nullptr) {
      ++i;
      continue;
    }
    const auto sign = std::find_if(std::begin(kSigns), std::end(kSigns),
                                   [&](std::string_view g) { return s.substr(i).starts_with(g); });
    if (sign == std::end(kSigns)) return false;
    // Steps over the whole sign, so the next turn starts on a character and never in the middle of
    // one: a degree sign followed by C takes steps of 2 and 1.
    i += sign->size();
  }
  return true;
}

// The length is passed explicitly, so no terminating NUL is stored. NC_GLOBAL as `varid` puts the
// attribute on the group itself; the same holds for put_int.
void put_text(int gid, int varid, const char* name, const std::string& text) {
  check(nc_put_att_text(gid, varid, name, text.size(), text.data()),
        std::string("attribute ") + name);
}

void put_int(int gid, int varid, const char* name, int value) {
  check(nc_put_att_int(gid, varid, name, NC_INT, 1, &value), std::string("attribute ") + name);
}

// long_name, and units or caption2, from a caption pair.
void put_captions(int gid, int varid, std::span<const char> c1, std::span<const char> c2) {
  put_text(gid, varid, "long_name", trimmed(c1));
  const std::string second = trimmed(c2);
  if (second.empty()) return;
  // Only one of the two attributes is written. Text that is no unit stays out of `units`, where CF
  // programs would try to parse it.
  put_text(gid, varid, is_unit(second) ? "units" : "caption2", second);
}

// `len` is the final length, except that 0 becomes an unlimited dimension, which has length 0
// until something is written along it. More than one such dimension can occur, which the netCDF-4
// format allows.
int define_dim(int gid, const char* name, std::size_t len) {
  int dim = -1;
  // netCDF has no fixed dimension of length 0: an empty axis is unlimited.
  check(nc_def_dim(gid, name, len == 0 ? NC_UNLIMITED : len, &dim),
        std::string("dimension ") + name);
  return dim;
}

// `dims` runs from the slowest to the fastest varying dimension, as the C interface of netCDF
// expects. A `deflate` of 0 leaves the variable uncompressed; the axes and the per-set variables
// are defined that way.
int define_var(int gid, const char* name, nc_type type, std::vector<int> dims, int deflate) {
  int var = -1;
  check(nc_def_var(gid, name, type, static_cast<int>(dims.size()), dims.data(), &var),
        std::string("variable ") + name);
  // The two ones switch on the shuffle filter and deflate itself; shuffling groups the bytes of
  // equal significance, which usually helps floats compress.
  if (deflate > 0)
    check(nc_def_var_deflate(gid, var, 1, 1, deflate), std::string("compressing ") + name);
  return var;
}

void put_floats(int gid, int var, const std::vector<std::size_t>& count, const float* values,
                const char* name) {
  // A zero count means there is nothing to write, and the dimension behind it was made unlimited
  // by define_dim. Returning here keeps that dimension at length 0 and leaves `values`, which may
  // be null for an empty vector, untouched.
  for (std::size_t c : count)
    if (c == 0) return;
  const std::vector<std::size_t> start(count.size(), 0);
  check(nc_put_vara_float(gid, var, start.data(), count.data(), values),
        std::string("writing ") + name);
}

// One axis: its coordinates as they go into the file.
struct AxisOut {
  const char* name = nullptr;
  const char* bounds_name = nullptr;
  const char* axis = nullptr;
  bool boundaries = false;
  std::size_t n = 0;          // points, or bins
  std::vector<float> coords;  // points or bin centres
  std::vector<float> bounds;  // n x 2 for boundaries
  // Ids of the open file, -1 until define_axis fills them in. `bounds_var` stays -1 for an axis of
  // points, so test `boundaries` before using it.
  int dim = -1, var = -1, bounds_var = -1;
};

// Builds the coordinates in memory only; nothing is defined in a file yet. `count` is the number
// of values in `c` to use: n points give n coordinates, n boundaries give n - 1 bins. For
// boundaries `count` must be at least 2, which unwritable() has checked.
AxisOut axis_out(const char* name, const char* bounds_name, const char* axis,
                 std::span<const float> c, int count, int mode) {
  AxisOut a;
  a.name = name;
  a.bounds_name = bounds_name;
  a.axis = axis;
  const std::size_t nc = static_cast<std::size_t>(count);
  if (mode == 0) {
    a.n = nc;
    a.coords.assign(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(nc));
    return a;
  }
  a.boundaries = true;
  // With a count of 0 this unsigned subtraction would wrap round to a huge size.
  a.n = nc - 1;
  a.coords.resize(a.n);
  a.bounds.resize(a.n * kBoundsWidth);
  // Boundaries 0, 1, 3 give two bins with centres 0.5 and 2 and bounds 0, 1, 1, 3; an inner
  // boundary is thus stored twice, as the end of one bin and the start of the next. Adding in
  // double also keeps two large floats from overflowing to infinity.
  for (std::size_t i = 0; i < a.n; ++i) {
    // The centre is the float nearest the exact midpoint; the bounds hold
    // the boundaries themselves.
    a.coords[i] = static_cast<float>((double{c[i]} + double{c[i + 1]}) / 2);
    a.bounds[i * kBoundsWidth] = c[i];
    a.bounds[i * kBoundsWidth + 1] = c[i + 1];
  }
  return a;
}

// Why `d` has no netCDF form, or empty.
std::string unwritable(const DataSet& d) {
  // The checks go from the axis modes to the sizes, since the later code relies on them: axis_out
  // takes every mode but 0 for boundaries, and the writers read as many values as the grid has
  // cells.
  for (auto [mode, name] : {std::pair{d.ixmode, "X"}, std::pair{d.iymode, "Y"}})
    if (mode != 0 && mode != 1)
      return std::string("the ") + name + " axis mode is " + std::to_string(mode) +
             ", neither points (0) nor bin boundaries (1)";
  // Tested before the negative counts below, so a bin axis with 0 or 1 boundaries gets this more
  // exact message. An axis of points may be empty.
  if (d.ixmode == 1 && d.nxc < 2)
    return "the X axis is bin boundaries with " + std::to_string(d.nxc) +
           " boundaries and no bin, which netCDF bounds cannot hold";
  if (d.iymode == 1 && d.nyc < 2)
    return "the Y axis is bin boundaries with " + std::to_string(d.nyc) +
           " boundaries and no bin, which netCDF bounds cannot hold";
  if (d.nxc < 0 || d.nyc < 0 || !d.grid_consistent()) return "its grid does not match its axes";
  if (d.iflag != kValuesOnly && d.iflag != kPairs && d.iflag != kValuesThenErrors)
    return "its layout flag " + std::to_string(d.iflag) + " is not 1, 2 or 3";
  // The writers pass bare pointers to libnetcdf, which cannot know how long the vectors are.
  // Errors are required only for the two layouts that carry them.
  if (d.data.size() < static_cast<std::size_t>(d.ndata) ||
      (d.iflag != kValuesOnly && d.e.size() < static_cast<std::size_t>(d.ndata)))
    return "its values were not read whole";
  return "";
}

// Fills in the ids of `a`, which the caller needs afterwards for the dimensions of the values and
// for write_axis. `bounds_dim` is used only when the axis has boundaries and may otherwise be -1.
void define_axis(int gid, AxisOut& a, int bounds_dim, int code, std::span<const char> c1,
                 std::span<const char> c2) {
  a.dim = define_dim(gid, a.name, a.n);
  // A variable named like its own dimension is what netCDF programs take as the coordinates of
  // that dimension.
  a.var = define_var(gid, a.name, NC_FLOAT, {a.dim}, 0);
  put_text(gid, a.var, "axis", a.axis);
  put_captions(gid, a.var, c1, c2);
  put_int(gid, a.var, "code", code);
  if (a.boundaries) {
    put_text(gid, a.var, "bounds", a.bounds_name);
    a.bounds_var = define_var(gid, a.bounds_name, NC_FLOAT, {a.dim, bounds_dim}, 0);
  }
}

AxisOut x_out(const DataSet& d) { return axis_out("x", "x_bnds", "X", d.x, d.nxc, d.ixmode); }
AxisOut y_out(const DataSet& d) { return axis_out("y", "y_bnds", "Y", d.y, d.nyc, d.iymode); }

// The bounds dimension when a bin axis needs it, then the Y and X axes.
void define_axes(int gid, const DataSet& d, AxisOut& x, AxisOut& y) {
  // Both axes share one bounds dimension, so it is defined once per group, before either axis
  // refers to it.
  const int bounds_dim =
      x.boundaries || y.boundaries ? define_dim(gid, kBoundsDim, kBoundsWidth) : -1;
  define_axis(gid, y, bounds_dim, d.iycode, d.ycaption, d.ycaption2);
  define_axis(gid, x, bounds_dim, d.ixcode, d.xcaption, d.xcaption2);
}

// Needs the ids set by define_axis. Bounds are laid out bin by bin, lower index first, which
// matches the dimension order {axis, bounds}.
void write_axis(int gid, const AxisOut& a) {
  put_floats(gid, a.var, {a.n}, a.coords.data(), a.name);
  if (a.boundaries)
    put_floats(gid, a.bounds_var, {a.n, kBoundsWidth}, a.bounds.data(), a.bounds_name);
}

// The title, user records and layout flag of `d` as attributes of group `gid`.
void put_set_attributes(int gid, const DataSet& d) {
  put_text(gid, NC_GLOBAL, "title", trimmed(d.longtitle1));
  put_int(gid, NC_GLOBAL, "user_record_count", d.nuserecs);
  // A record is written only when the count covers it, so text left in an unused field does not
  // reach the file. The count itself is always stored, which tells an absent record from an empty
  // one.
  if (d.nuserecs >= 1) put_text(gid, NC_GLOBAL, "user_record_1", trimmed(d.longtitle2));
  if (d.nuserecs >= 2) put_text(gid, NC_GLOBAL, "user_record_2", trimmed(d.longtitle3));
  put_int(gid, NC_GLOBAL, "layout_flag", d.iflag);
}

// The values and errors variables on `dims`, with their attributes.
std::pair<int, int> define_values(int gid, const DataSet& d, const std::vector<int>& dims,
                                  int deflate) {
  const int values = define_var(gid, kValuesName, NC_FLOAT, dims, deflate);
  put_captions(gid, values, d.zcaption, d.zcaption2);
  put_int(gid, values, "code", d.izcode);
  // Stays -1 for a layout without errors; the callers test this id to decide whether to write
  // them.
  int errors = -1;
  if (d.iflag != kValuesOnly) {
    // The CF link from a variable to the one that holds its uncertainties.
    put_text(gid, values, "ancillary_variables", kErrorsName);
    errors = define_var(gid, kErrorsName, NC_FLOAT, dims, deflate);
    const std::string caption = trimmed(d.zcaption);
    // A caption "Counts" gives "error of Counts"; without a caption the name is plain "error".
    put_text(gid, errors, "long_name", caption.empty() ? "error" : "error of " + caption);
    const std::string unit = trimmed(d.zcaption2);
    // The errors share the unit of the values. A second caption that is no unit is not repeated
    // here, and an empty one fails is_unit.
    if (is_unit(unit)) put_text(gid, errors, "units", unit);
  }
  return {values, errors};
}

// One data set into group `gid`.
void write_set(int gid, const DataSet& d, int deflate) {
  // The order matters: define_axes sets `x.dim` and `y.dim`, which define_values needs, and the
  // variables must exist before anything is written to them. All dimensions belong to `gid`, so
  // each group can have an x and a y of its own length.
  AxisOut x = x_out(d), y = y_out(d);
  define_axes(gid, d, x, y);
  put_set_attributes(gid, d);
  const auto [values, errors] = define_values(gid, d, {y.dim, x.dim}, deflate);
  write_axis(gid, y);
  write_axis(gid, x);
  // Y comes first and X varies fastest, so `d.data` must hold one row of X values after another.
  put_floats(gid, values, {y.n, x.n}, d.data.data(), kValuesName);
  if (errors >= 0) put_floats(gid, errors, {y.n, x.n}, d.e.data(), kErrorsName);
}

// Compares bits and not numbers: a NaN equals the same NaN, while 0 and -0 differ. The empty case
// is split off because memcmp must not be given null pointers.
bool same_bits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

template <std::size_t N>
bool same_field(const char (&a)[N], const char (&b)[N]) {
  // All N bytes count, before any trimming, so captions that differ only in their padding are
  // different here.
  return std::memcmp(a, b, N) == 0;
}

// Why `d` cannot be stacked on `first`, or empty.
std::string unstackable(const DataSet& first, const DataSet& d) {
  // The counts are compared before the coordinates. Both sets have passed unwritable() by now, so
  // neither count is negative and the casts are sound.
  if (d.nxc != first.nxc || d.ixmode != first.ixmode ||
      !same_bits(d.x.first(static_cast<std::size_t>(d.nxc)),
                 first.x.first(static_cast<std::size_t>(first.nxc))))
    return "its X axis differs from the first data set's";
  if (d.nyc != first.nyc || d.iymode != first.iymode ||
      !same_bits(d.y.first(static_cast<std::size_t>(d.nyc)),
                 first.y.first(static_cast<std::size_t>(first.nyc))))
    return "its Y axis differs from the first data set's";
  if (d.ixcode != first.ixcode || d.iycode != first.iycode || d.izcode != first.izcode)
    return "its codes differ from the first data set's";
  if (!same_field(d.xcaption, first.xcaption) || !same_field(d.xcaption2, first.xcaption2) ||
      !same_field(d.ycaption, first.ycaption) || !same_field(d.ycaption2, first.ycaption2) ||
      !same_field(d.zcaption, first.zcaption) || !same_field(d.zcaption2, first.zcaption2))
    return "its captions differ from the first data set's";
  // Stacked sets share one errors variable, which either exists for all of them or for none.
  if (d.iflag != first.iflag) return "its layout flag differs from the first data set's";
  return "";
}

void put_strings(int gid, int var, const std::vector<std::string>& texts, const char* name) {
  std::vector<const char*> p;
  // The pointers are borrowed from `texts`, which outlives the call that reads them.
  for (const std::string& t : texts) p.push_back(t.c_str());
  const std::size_t start = 0, count = p.size();
  check(nc_put_vara_string(gid, var, &start, &count, p.data()), std::string("writing ") + name);
}

// Several data sets with one grid, along the data_set dimension of the root.
void write_stacked(int gid, const std::vector<HeldSet>& sets, int deflate) {
  // Axes, captions and codes are taken from the first data set alone. That loses nothing only
  // because unstackable() has found them equal in all the others.
  const DataSet& d = sets.front().set;
  AxisOut x = x_out(d), y = y_out(d);
  const int stack_dim = define_dim(gid, kStackDim, sets.size());
  define_axes(gid, d, x, y);
  // The group's attributes are the first data set's; each one's own texts
  // stand in variables along data_set, which counts the data sets from 1.
  put_set_attributes(gid, d);
  const auto [values, errors] = define_values(gid, d, {stack_dim, y.dim, x.dim}, deflate);
  // Carries the name of its dimension and so serves as its coordinate variable.
  const int numbers = define_var(gid, kStackDim, NC_INT, {stack_dim}, 0);
  const int titles = define_var(gid, "data_set_title", NC_STRING, {stack_dim}, 0);
  const int counts = define_var(gid, "data_set_user_record_count", NC_INT, {stack_dim}, 0);
  const int user1 = define_var(gid, "data_set_user_record_1", NC_STRING, {stack_dim}, 0);
  const int user2 = define_var(gid, "data_set_user_record_2", NC_STRING, {stack_dim}, 0);
  write_axis(gid, y);
  write_axis(gid, x);
  std::vector<std::string> t, u1, u2;
  std::vector<int> n, index;
  const std::size_t cells = y.n * x.n;
  for (std::size_t k = 0; k < sets.size(); ++k) {
    const DataSet& s = sets[k].set;
    t.push_back(trimmed(s.longtitle1));
    // An absent record becomes an empty string, as every position along data_set needs one;
    // data_set_user_record_count tells the two cases apart.
    u1.push_back(s.nuserecs >= 1 ? trimmed(s.longtitle2) : "");
    u2.push_back(s.nuserecs >= 2 ? trimmed(s.longtitle3) : "");
    n.push_back(s.nuserecs);
    index.push_back(static_cast<int>(k) + 1);
    // Comes after the texts are collected, so sets with an empty grid still get their titles,
    // records and numbers.
    if (cells == 0) continue;
    // Selects layer k: for k = 2 with 3 rows of 4 values, start is {2, 0, 0} and count {1, 3, 4}.
    // Only one set is handed over at a time, without a joined copy of them all.
    const std::size_t start[] = {k, 0, 0}, count[] = {1, y.n, x.n};
    check(nc_put_vara_float(gid, values, start, count, s.data.data()),
          std::string("writing ") + kValuesName);
    if (errors >= 0)
      check(nc_put_vara_float(gid, errors, start, count, s.e.data()),
            std::string("writing ") + kErrorsName);
  }
  put_strings(gid, titles, t, "data_set_title");
  put_strings(gid, user1, u1, "data_set_user_record_1");
  put_strings(gid, user2, u2, "data_set_user_record_2");
  const std::size_t start = 0, count = n.size();
  check(nc_put_vara_int(gid, counts, &start, &count, n.data()),
        "writing data_set_user_record_count");
  check(nc_put_vara_int(gid, numbers, &start, &count, index.data()), "writing data_set");
}

std::string now_utc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // gmtime_r fills the caller's `tm`, where gmtime would use a shared static one. The text takes
  // 20 characters for a four-digit year and fits `buf`.
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

}  // namespace

// Gives an empty string on success, else the reason. Everything that can be judged from the data
// is checked before the file is created, so a refusal leaves an existing file at `path` as it was.
std::string write_netcdf(const std::string& path, const std::vector<HeldSet>& sets,
                         const NetcdfWriteOptions& o, std::vector<std::string>& warnings) {
  if (sets.empty()) return "no data set to write";
  // Warnings do not stop the writing, and they are collected first, so `warnings` may have entries
  // even when an error is returned.
  for (std::size_t i = 0; i < sets.size(); ++i)
    for (const auto& [field, name] : text_fields(sets[i].set))
      if (!valid_utf8(trimmed(field)))
        warnings.push_back("data set " + std::to_string(i + 1) + ": " + name +
                           " is not UTF-8; written as its bytes, which other programs may "
                           "show otherwise");
  if (o.deflate < 0 || o.deflate > kMaxDeflate) return "--deflate takes 0 to 9";
  for (std::size_t i = 0; i < sets.size(); ++i)
    if (const std::string why = unwritable(sets[i].set); !why.empty())
      return "data set " + std::to_string(i + 1) + ": " + why;
  // Starts at the second set, as each is compared with the first; a single set therefore passes
  // with `stack` given.
  if (o.stack)
    for (std::size_t i = 1; i < sets.size(); ++i)
      if (const std::string why = unstackable(sets[0].set, sets[i].set); !why.empty())
        return "data set " + std::to_string(i + 1) + " cannot be stacked: " + why;
  try {
    NcFile f;
    // NC_CLOBBER replaces an existing file. NC_NETCDF4 is needed for groups, string variables and
    // more than one unlimited dimension.
    check(nc_create(path.c_str(), NC_CLOBBER | NC_NETCDF4, f.out()), path);
    const int root = f.id();
    put_text(root, NC_GLOBAL, "Conventions", kConventions);
    put_text(root, NC_GLOBAL, "history", now_utc() + " ds2d convert " + o.source);
    // A single set goes straight into the root, with or without `stack`, so no group or data_set
    // dimension is made for it.
    if (sets.size() == 1) {
      write_set(root, sets[0].set, o.deflate);
    } else if (o.stack) {
      write_stacked(root, sets, o.deflate);
    } else {
      put_text(root, NC_GLOBAL, "title", std::to_string(sets.size()) + " data sets");
      for (std::size_t i = 0; i < sets.size(); ++i) {
        int gid = -1;
        const std::string name = kGroupPrefix + std::to_string(i + 1);
        check(nc_def_grp(root, name.c_str(), &gid), "group " + name);
        write_set(gid, sets[i].set, o.deflate);
      }
    }
    // Closed explicitly and checked, because libnetcdf may write buffered data only now, and a
    // full disk can show up as late as this.
    check(f.close(), "closing " + path);
  } catch (const Problem& p) {
    return p.what();
  }
  return "";
}

}  // namespace ds2d
