// Data sets read from netCDF files through libnetcdf: a 2-D float variable on
// two 1-D coordinate variables (the last dimension is X), their bounds, the
// errors named by ancillary_variables, and the attributes the writer puts;
// read in a child process, since a damaged file can crash libhdf5.
#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "file_io.h"
#include "netcdf_file.h"
#include "netcdf_io.h"
#include "numbers.h"
#include "utf8.h"

namespace ds2d {
namespace {

using namespace netcdf;

// The buffer has one byte more than NC_MAX_NAME for the terminating NUL, which that limit does not
// count.
std::string var_name(int gid, int var) {
  char name[NC_MAX_NAME + 1] = {};
  check(nc_inq_varname(gid, var, name), "variable name");
  return name;
}

std::string dim_name(int gid, int dim) {
  char name[NC_MAX_NAME + 1] = {};
  check(nc_inq_dimname(gid, dim, name), "dimension name");
  return name;
}

// For an unlimited dimension this is its current length.
std::size_t dim_len(int gid, int dim) {
  std::size_t len = 0;
  check(nc_inq_dimlen(gid, dim, &len), "dimension length");
  return len;
}

// The ids keep the order of the file, slowest dimension first, and the callers rely on it: for a
// grid, Y comes before X. A scalar variable gives an empty list.
std::vector<int> var_dims(int gid, int var) {
  int n = 0;
  check(nc_inq_varndims(gid, var, &n), "variable dimensions");
  std::vector<int> dims(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) check(nc_inq_vardimid(gid, var, dims.data()), "variable dimensions");
  return dims;
}

nc_type var_type(int gid, int var) {
  nc_type t = NC_NAT;
  check(nc_inq_vartype(gid, var, &t), "variable type");
  return t;
}

bool is_float_type(nc_type t) { return t == NC_FLOAT || t == NC_DOUBLE; }
// NC_CHAR is left out, so a text variable or attribute does not pass as a number.
bool is_int_type(nc_type t) {
  return t == NC_BYTE || t == NC_UBYTE || t == NC_SHORT || t == NC_USHORT || t == NC_INT ||
         t == NC_UINT || t == NC_INT64 || t == NC_UINT64;
}

// The variable `name` in `gid` or, as netCDF scopes names, in a group above.
std::optional<std::pair<int, int>> find_var(int gid, const std::string& name) {
  for (int g = gid;;) {
    int var = -1;
    // Returns the group together with the variable, because a variable id means something only in
    // its own group; callers must use both.
    if (nc_inq_varid(g, name.c_str(), &var) == NC_NOERR) return std::pair{g, var};
    int parent = -1;
    // The root has no parent, so the call fails there and ends the search.
    if (nc_inq_grp_parent(g, &parent) != NC_NOERR) return std::nullopt;
    g = parent;
  }
}

// A text attribute (NC_CHAR, or one NC_STRING), its trailing NULs removed;
// nothing when absent. Another type is a problem.
std::optional<std::string> text_att(int gid, int var, const char* name, const std::string& of) {
  nc_type t = NC_NAT;
  std::size_t len = 0;
  // An attribute that is there but empty comes back as an empty string, not as nothing. The
  // difference matters to value_or(): an empty caption2 still wins over units.
  if (nc_inq_att(gid, var, name, &t, &len) != NC_NOERR) return std::nullopt;
  std::string s;
  if (t == NC_CHAR) {
    s.resize(len);
    if (len > 0) check(nc_get_att_text(gid, var, name, s.data()), "attribute " + std::string(name));
  } else if (t == NC_STRING && len == 1) {
    char* p = nullptr;
    check(nc_get_att_string(gid, var, name, &p), "attribute " + std::string(name));
    // The characters are copied before nc_free_string releases the library's own string. The
    // pointer can be null, which leaves `s` empty.
    if (p != nullptr) s = p;
    nc_free_string(1, &p);
  } else {
    throw Problem("the attribute " + std::string(name) + " of " + of + " is not text");
  }
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// An integer attribute of one value that fits 32 bits; nothing when absent.
std::optional<int> int_att(int gid, int var, const char* name, const std::string& of) {
  nc_type t = NC_NAT;
  std::size_t len = 0;
  if (nc_inq_att(gid, var, name, &t, &len) != NC_NOERR) return std::nullopt;
  long long v = 0;
  // The order matters: the length is known to be 1 before the value is read into the single
  // variable `v`, and the range is tested only after the read succeeded. The value 3000000000 is
  // refused here rather than wrapped by the cast below.
  if (!is_int_type(t) || len != 1 || nc_get_att_longlong(gid, var, name, &v) != NC_NOERR ||
      v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw Problem("the attribute " + std::string(name) + " of " + of +
                  " is not one 32-bit integer");
  return static_cast<int>(v);
}

// The attribute `code` of a variable: an integer, else 0 with a warning when
// it is something else (the name is common enough to mean other things).
int code_att(int gid, int var, const std::string& of, std::vector<std::string>& warnings) {
  // Only the Problem from int_att is softened to a warning. An absent attribute gives 0 without
  // one.
  try {
    return int_att(gid, var, "code", of).value_or(0);
  } catch (const Problem& p) {
    warnings.push_back(std::string(p.what()) + "; its code is 0");
    return 0;
  }
}

// Values of `var` from `start` over `count` as float32: float as it stands,
// double and integers converted, counting the values that change.
std::vector<float> read_floats(int gid, int var, const std::vector<std::size_t>& start,
                               const std::vector<std::size_t>& count, const std::string& what,
                               std::vector<std::string>& warnings) {
  std::size_t total = 1;
  for (std::size_t c : count) {
    // Dividing the limit instead of multiplying keeps the product from overflowing. With 2^26
    // allowed, a count of 2^14 after a total of 2^13 passes (2^13 > 2^12 would be true, so it is
    // refused), while 2^13 after 2^13 passes as 2^26 exactly.
    if (c != 0 && total > kMaxValues / c)
      throw Problem(what + " holds more than " + std::to_string(kMaxValues) + " values");
    total *= c;
  }
  if (total > kMaxValues)
    throw Problem(what + " holds more than " + std::to_string(kMaxValues) + " values");
  std::vector<float> out(total);
  // An empty request returns before the library is asked, whatever the type of the variable.
  if (total == 0) return out;
  const nc_type t = var_type(gid, var);
  if (t == NC_FLOAT) {
    check(nc_get_vara_float(gid, var, start.data(), count.data(), out.data()), "reading " + what);
    return out;
  }
  // Integers are read as doubles too. At the size limit this array takes 512 MB for the length of
  // the call, beside the 256 MB of the result.
  std::vector<double> wide(total);
  check(nc_get_vara_double(gid, var, start.data(), count.data(), wide.data()), "reading " + what);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < total; ++i) {
    out[i] = static_cast<float>(wide[i]);
    // NaN differs from itself, so a NaN that stays NaN is excepted by hand. A double 0.5 survives
    // the round trip and is not counted; a double 0.1 does not and is.
    if (!(std::isnan(wide[i]) && std::isnan(out[i])) && double{out[i]} != wide[i]) ++changed;
  }
  if (changed > 0)
    warnings.push_back(what + ": " + std::to_string(changed) + " of " + std::to_string(total) +
                       (changed == 1 ? " value changes" : " values change") +
                       " in the conversion to float32");
  return out;
}

// `text` into a blank-filled field of `len`, cut with a warning when longer
// (at a character boundary when it is UTF-8).
void set_field(char* field, std::size_t len, std::string text, const std::string& what,
               std::vector<std::string>& warnings) {
  if (text.size() > len) {
    const std::size_t had = text.size();
    // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut would
    // split a character, so it moves back. With `len` 4 and "abcé" (five bytes), the cut goes from
    // 4 to 3, and the field becomes "abc" and one blank. Text that is not UTF-8 is cut at `len`
    // exactly.
    std::size_t cut = len;
    if (valid_utf8(text))
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) >> 6) == 0x2) --cut;
    text.resize(cut);
    warnings.push_back(what + " has " + std::to_string(had) + " bytes; cut to " +
                       std::to_string(len));
  }
  // The blanks go in first, so what the text does not cover is padding. No terminating NUL is
  // written: readers must go by the field's length.
  std::memset(field, ' ', len);
  std::memcpy(field, text.data(), text.size());
}

// Names that the attributes `bounds` and `ancillary_variables` of the
// variables of `gid` point to: these are no values of their own.
std::vector<std::string> referenced_names(int gid) {
  int nvars = 0;
  check(nc_inq_nvars(gid, &nvars), "variables");
  std::vector<std::string> names;
  for (int v = 0; v < nvars; ++v)
    for (const char* att : {"bounds", "ancillary_variables"}) {
      nc_type t = NC_NAT;
      // The type is tested first so that a numeric attribute of this name is passed over, where
      // text_att would throw. It also makes sure that the attribute exists, which the dereference
      // below needs.
      if (nc_inq_atttype(gid, v, att, &t) != NC_NOERR || (t != NC_CHAR && t != NC_STRING)) continue;
      std::istringstream words(*text_att(gid, v, att, var_name(gid, v)));
      // ancillary_variables may list several names between blanks, and each becomes an entry.
      // Duplicates do no harm, as the list is only searched.
      for (std::string w; words >> w;) names.push_back(w);
    }
  return names;
}

// A variable found in a group, as choose_values and choose_errors return it. `gid` and `var`
// belong together.
struct Source {
  int gid = -1, var = -1;
  std::string name;
  bool stacked = false;  // its first dimension is data_set
};

// The values variable of group `gid`: the one asked for, or the only 2-D
// floating-point variable (or 3-D on data_set) that is no coordinate, bounds
// or ancillary variable.
Source choose_values(int gid, const NetcdfReadOptions& o, const std::string& where) {
  auto fits = [gid](int var, std::string& why) {
    const std::vector<int> dims = var_dims(gid, var);
    // A 3-D variable counts as a stack only by the name of its first dimension; a grid along time,
    // for example, is refused.
    const bool stacked = dims.size() == 3 && dim_name(gid, dims[0]) == kStackDim;
    if (dims.size() != 2 && !stacked) {
      why = "has " + std::to_string(dims.size()) +
            " dimensions; ds2d converts 2-D grids (or 3-D along data_set)";
      return false;
    }
    if (!is_float_type(var_type(gid, var))) {
      why = "is not floating point";
      return false;
    }
    return true;
  };
  // Three dimensions are proof enough of a stack here, since a variable gets this far only after
  // `fits` has accepted it.
  auto source = [gid](int var) {
    const std::vector<int> dims = var_dims(gid, var);
    return Source{gid, var, var_name(gid, var), dims.size() == 3};
  };
  // A variable asked for by name skips the search below, so it may also be one that other
  // variables refer to. It still has to pass `fits`, and it is looked up in this group alone, not
  // in the groups above.
  if (!o.var.empty()) {
    int var = -1;
    if (nc_inq_varid(gid, o.var.c_str(), &var) != NC_NOERR)
      throw Problem(where + "no variable " + o.var);
    std::string why;
    if (!fits(var, why)) throw Problem(where + "the variable " + o.var + " " + why);
    return source(var);
  }
  // Without this list the bounds of an axis, themselves 2-D and floating point, would look like a
  // second grid and make the choice ambiguous.
  const std::vector<std::string> referenced = referenced_names(gid);
  int nvars = 0;
  check(nc_inq_nvars(gid, &nvars), "variables");
  std::vector<int> found;
  std::string first_refused;
  for (int v = 0; v < nvars; ++v) {
    const std::string name = var_name(gid, v);
    const std::vector<int> dims = var_dims(gid, v);
    // The errors variable named by the user is left out as well, so a file with two plain grids, z
    // and dz, converts with only dz named.
    if (name == o.errors ||
        std::find(referenced.begin(), referenced.end(), name) != referenced.end())
      continue;
    if (dims.size() == 1 && dim_name(gid, dims[0]) == name) continue;  // a coordinate variable
    if (dims.size() <= 1) continue;
    std::string why;
    // The reason for the first refused variable is kept for the message when nothing is found, so
    // that a file with just an integer grid says why it does not convert.
    if (fits(v, why))
      found.push_back(v);
    else if (first_refused.empty())
      first_refused = "; the variable " + name + " " + why;
  }
  if (found.empty())
    throw Problem(where + "no 2-D floating-point variable to convert" + first_refused);
  // Several candidates are a problem rather than a guess, and the message lists them for the user
  // to choose from.
  if (found.size() > 1) {
    std::string names;
    for (int v : found) names += (names.empty() ? "" : ", ") + var_name(gid, v);
    throw Problem(where + "several variables could convert (" + names + "); choose one with --var");
  }
  return source(found[0]);
}

// One axis as the data set takes it.
struct AxisIn {
  // One value per point when `mode` is 0; when it is 1, the bin boundaries, one more than there
  // are bins.
  std::vector<float> coords;
  int mode = 0, code = 0;
  std::string caption, caption2;
  // The line for ds2d info, without its leading label, which how_lines adds.
  std::string how;
};

// Finds the coordinate variable by the name of the dimension, reads its captions and code, and
// then takes either its points or, when it has bounds, the bin boundaries. A caller gets a
// complete axis or a Problem.
AxisIn read_axis(int gid, int dim, const std::string& values_name, const std::string& where,
                 std::vector<std::string>& warnings) {
  const std::string name = dim_name(gid, dim);
  const auto found = find_var(gid, name);
  if (!found)
    throw Problem(where + "the dimension " + name + " of " + values_name +
                  " has no coordinate variable");
  // The coordinates may sit in a group above `gid`, so everything about them is asked with `cg`
  // from here on.
  const auto [cg, cv] = *found;
  const std::vector<int> cdims = var_dims(cg, cv);
  // A variable can share the dimension's name and yet lie on other dimensions, so the name alone
  // does not make it the coordinates.
  if (cdims.size() != 1 || dim_name(cg, cdims[0]) != name)
    throw Problem(where + "the coordinates " + name + " are not 1-D on their dimension");
  const nc_type t = var_type(cg, cv);
  if (!is_float_type(t) && !is_int_type(t))
    throw Problem(where + "the coordinates " + name + " are not numbers");
  const std::size_t n = dim_len(gid, dim);
  // Refusing the limit itself leaves room for the n + 1 boundaries of a binned axis.
  if (n >= kMaxValues) throw Problem(where + "the axis " + name + " is too long");
  AxisIn a;
  a.caption = text_att(cg, cv, "long_name", name).value_or("");
  // The argument of value_or() is evaluated in any case, so units is read even beside a caption2,
  // and a units attribute that is not text stops the conversion either way.
  a.caption2 =
      text_att(cg, cv, "caption2", name).value_or(text_att(cg, cv, "units", name).value_or(""));
  a.code = code_att(cg, cv, name, warnings);
  const std::optional<std::string> bounds = text_att(cg, cv, "bounds", name);
  // An axis of length 0 is taken as points even with bounds, because the boundaries below need a
  // last bin to close them.
  if (!bounds || n == 0) {
    a.coords = read_floats(cg, cv, {0}, {n}, where + "the coordinates " + name, warnings);
    a.how = name + ": " + std::to_string(n) + " points";
    return a;
  }
  // The search starts from the group of the coordinates, not from that of the grid, since the
  // attribute belongs to the former.
  const auto bfound = find_var(cg, *bounds);
  if (!bfound) throw Problem(where + "the bounds " + *bounds + " of " + name + " are missing");
  const auto [bg, bv] = *bfound;
  const std::vector<int> bdims = var_dims(bg, bv);
  if (bdims.size() != 2 || dim_name(bg, bdims[0]) != name || dim_len(bg, bdims[1]) != kBoundsWidth)
    throw Problem(where + "the bounds " + *bounds + " of " + name + " are not of shape (" + name +
                  ", 2)");
  const nc_type bt = var_type(bg, bv);
  if (!is_float_type(bt) && !is_int_type(bt))
    throw Problem(where + "the bounds " + *bounds + " are not numbers");
  // Bin i begins at b[2i] and ends at b[2i + 1].
  const std::vector<float> b =
      read_floats(bg, bv, {0, 0}, {n, kBoundsWidth}, where + "the bounds " + *bounds, warnings);
  a.mode = 1;
  // n bins share their inner boundaries: (0, 1), (1, 2), (2, 4) become the four values 0, 1, 2, 4.
  // This holds only when each bin ends where the next begins, which the loop checks.
  a.coords.resize(n + 1);
  for (std::size_t i = 0; i < n; ++i) {
    a.coords[i] = b[i * kBoundsWidth];
    if (i + 1 < n) {
      const float end = b[i * kBoundsWidth + 1], next = b[(i + 1) * kBoundsWidth];
      // The comparison of bytes lets two NaNs with the same bits pass as equal, which == alone
      // would refuse. The bounds are already float32 here, so ends that differ only beyond that
      // precision count as equal.
      if (!(end == next || std::memcmp(&end, &next, sizeof end) == 0))
        throw Problem(where + "the bounds " + *bounds + " are not contiguous: bin " +
                      std::to_string(i + 1) + " ends at " + number(end) + ", bin " +
                      std::to_string(i + 2) + " begins at " + number(next));
    }
  }
  // The loop stores only where bins begin, so the end of the last one is added here.
  a.coords[n] = b[(n - 1) * kBoundsWidth + 1];
  a.how = name + ": " + std::to_string(n) + " bins, bounds " + *bounds + ": " +
          std::to_string(n + 1) + " bin boundaries";
  return a;
}

// The errors variable for `values`: the one asked for, or the first of its
// ancillary_variables with the same dimensions and a floating-point type.
std::optional<Source> choose_errors(const Source& values, const NetcdfReadOptions& o,
                                    const std::string& where) {
  const int gid = values.gid;
  const std::vector<int> dims = var_dims(gid, values.var);
  auto matches = [&](int var) {
    // Comparing the ids compares shape and order at once: errors on (x, y) do not match values on
    // (y, x).
    return var_dims(gid, var) == dims && is_float_type(var_type(gid, var));
  };
  if (!o.errors.empty()) {
    int var = -1;
    if (nc_inq_varid(gid, o.errors.c_str(), &var) != NC_NOERR)
      throw Problem(where + "no variable " + o.errors);
    // Errors asked for by name must match, or the conversion stops; names from ancillary_variables
    // that do not match are passed over below.
    if (!matches(var))
      throw Problem(where + "the errors " + o.errors +
                    " are not floating point on the dimensions of " + values.name);
    return Source{gid, var, o.errors, values.stacked};
  }
  const std::optional<std::string> list =
      text_att(gid, values.var, "ancillary_variables", values.name);
  if (!list) return std::nullopt;
  std::istringstream words(*list);
  for (std::string w; words >> w;) {
    int var = -1;
    if (nc_inq_varid(gid, w.c_str(), &var) == NC_NOERR && matches(var))
      return Source{gid, var, w, values.stacked};
  }
  return std::nullopt;
}

// Gives the dimension names in file order, such as "(y, x)".
std::string dims_text(int gid, const std::vector<int>& dims) {
  std::string s = "(";
  for (std::size_t i = 0; i < dims.size(); ++i) s += (i ? ", " : "") + dim_name(gid, dims[i]);
  return s + ")";
}

// Callers pass only types that is_float_type accepted, so what is not NC_FLOAT is NC_DOUBLE.
std::string type_text(nc_type t) { return t == NC_FLOAT ? "float32" : "float64"; }

// A string variable's entry k, or an integer variable's, from the per-set
// variables of a stacked file.
std::optional<std::string> string_entry(int gid, const char* name, std::size_t k) {
  int var = -1;
  // A missing variable is no problem: the caller then falls back to the attribute of the group.
  if (nc_inq_varid(gid, name, &var) != NC_NOERR) return std::nullopt;
  if (var_type(gid, var) != NC_STRING || var_dims(gid, var).size() != 1)
    throw Problem(std::string("the variable ") + name + " is not a string per data set");
  char* p = nullptr;
  const std::size_t start = k, count = 1;
  check(nc_get_vara_string(gid, var, &start, &count, &p), std::string("reading ") + name);
  // Copied before the library's string is freed; a null entry counts as empty text.
  std::string s = p != nullptr ? p : "";
  nc_free_string(1, &p);
  return s;
}

std::optional<int> int_entry(int gid, const char* name, std::size_t k) {
  int var = -1;
  if (nc_inq_varid(gid, name, &var) != NC_NOERR) return std::nullopt;
  if (!is_int_type(var_type(gid, var)) || var_dims(gid, var).size() != 1)
    throw Problem(std::string("the variable ") + name + " is not an integer per data set");
  long long v = 0;
  const std::size_t start = k, count = 1;
  check(nc_get_vara_longlong(gid, var, &start, &count, &v), std::string("reading ") + name);
  // Read as 64 bits first, so that a number too large is reported and not cut by the cast.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    throw Problem(std::string("the variable ") + name + " holds a number beyond 32 bits");
  return static_cast<int>(v);
}

// The texts of data set `k` of group `gid`: along data_set each data set's
// own where the file has them, else the group's; each into its field.
void read_texts(int gid, const Source& values, std::size_t k, const AxisIn& x, const AxisIn& y,
                const std::string& set_where, DataSet& d, std::vector<std::string>& warnings) {
  // Each text falls back on its own, so a stacked file may keep titles per data set and share the
  // user records.
  std::optional<std::string> title, u1, u2;
  std::optional<int> count_att;
  if (values.stacked) {
    title = string_entry(gid, "data_set_title", k);
    u1 = string_entry(gid, "data_set_user_record_1", k);
    u2 = string_entry(gid, "data_set_user_record_2", k);
    count_att = int_entry(gid, "data_set_user_record_count", k);
  }
  if (!title) title = text_att(gid, NC_GLOBAL, "title", "the file");
  if (!u1) u1 = text_att(gid, NC_GLOBAL, "user_record_1", "the file");
  if (!u2) u2 = text_att(gid, NC_GLOBAL, "user_record_2", "the file");
  if (!count_att) count_att = int_att(gid, NC_GLOBAL, "user_record_count", "the file");
  // A count in the file decides. Without one it follows from the records found: a second record
  // gives 2, a first alone gives 1, neither gives 0. With a count of 1, a second record in the
  // file is left blank below.
  d.nuserecs = count_att.value_or(u2 ? 2 : u1 ? 1 : 0);
  set_field(d.longtitle1, kTitleLen, title.value_or(""), set_where + "the title", warnings);
  set_field(d.longtitle2, kTitleLen, d.nuserecs >= 1 ? u1.value_or("") : "",
            set_where + "the first user record", warnings);
  set_field(d.longtitle3, kTitleLen, d.nuserecs >= 2 ? u2.value_or("") : "",
            set_where + "the second user record", warnings);
  set_field(d.xcaption, kCaptionLen, x.caption, set_where + "the first X caption", warnings);
  set_field(d.xcaption2, kCaptionLen, x.caption2, set_where + "the second X caption", warnings);
  set_field(d.ycaption, kCaptionLen, y.caption, set_where + "the first Y caption", warnings);
  set_field(d.ycaption2, kCaptionLen, y.caption2, set_where + "the second Y caption", warnings);
  set_field(d.zcaption, kCaptionLen,
            text_att(gid, values.var, "long_name", values.name).value_or(""),
            set_where + "the first Z caption", warnings);
  set_field(d.zcaption2, kCaptionLen,
            text_att(gid, values.var, "caption2", values.name)
                .value_or(text_att(gid, values.var, "units", values.name).value_or("")),
            set_where + "the second Z caption", warnings);
}

// Where data set `k` of group `gid` came from, a line each, for ds2d info.
std::vector<std::string> how_lines(int gid, const std::string& group, const Source& values,
                                   const std::optional<Source>& errors,
                                   const std::vector<int>& dims, std::size_t k, const AxisIn& x,
                                   const AxisIn& y, std::size_t nx, std::size_t ny, int iflag,
                                   const DataSet& d) {
  std::vector<std::string> how;
  if (!group.empty()) how.push_back("group     " + group);
  how.push_back("values    " + values.name + " " + dims_text(gid, dims) + ", " +
                type_text(var_type(gid, values.var)) +
                (values.stacked ? ", entry " + std::to_string(k + 1) + " of " + kStackDim : ""));
  how.push_back("x         " + x.how);
  how.push_back("y         " + y.how);
  std::string errors_how = "none: zero errors";
  // Tells of an errors variable even when it is not used, so that the user sees why the errors are
  // zero.
  if (errors)
    errors_how = errors->name + ", " + type_text(var_type(gid, errors->var)) +
                 (iflag == kValuesOnly ? ", not taken: layout_flag 1, zero errors" : "");
  how.push_back("errors    " + errors_how);
  how.push_back("grid      " + std::to_string(nx) + " x " + std::to_string(ny) + ", iflag " +
                std::to_string(iflag));
  // Bytes from 0x80 up are left alone, so UTF-8 letters in the title stay readable.
  std::string shown = trimmed(d.longtitle1);  // control characters cannot drive a terminal
  std::replace_if(
      shown.begin(), shown.end(),
      [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }, '?');
  how.push_back("title     \"" + shown + "\"");
  return how;
}

// The data sets of group `gid` (one, or one per data_set entry) onto `r`.
void read_group(int gid, const std::string& group, const NetcdfReadOptions& o, NetcdfRead& r) {
  const std::string where = group.empty() ? "" : "group " + group + ": ";
  const Source values = choose_values(gid, o, where);
  const std::optional<Source> errors = choose_errors(values, o, where);
  const std::vector<int> dims = var_dims(gid, values.var);
  // Skips the data_set dimension of a stack, so that dims[first] is Y and dims[first + 1] is X in
  // both forms.
  const std::size_t first = values.stacked ? 1 : 0;
  const std::size_t sets = values.stacked ? dim_len(gid, dims[0]) : 1;
  // The axes are read once for the whole stack. Their warnings wait here until the number of the
  // first data set is known and are then reported with that one alone.
  std::vector<std::string> axis_warnings;
  const AxisIn y = read_axis(gid, dims[first], values.name, where, axis_warnings);
  const AxisIn x = read_axis(gid, dims[first + 1], values.name, where, axis_warnings);
  const std::size_t ny = dim_len(gid, dims[first]), nx = dim_len(gid, dims[first + 1]);
  // The limit holds for one grid, not for the whole stack, as the entries are read one by one. It
  // also keeps the casts to int below within range. The test of `nx` avoids a division by zero.
  if (nx != 0 && ny > kMaxValues / nx)
    throw Problem(where + values.name + " holds more than " + std::to_string(kMaxValues) +
                  " values");
  const std::optional<int> layout = int_att(gid, NC_GLOBAL, "layout_flag", "the file");
  // Errors give layout flag 2 or 3 as the file says (3 when it does not);
  // a file that says 1 keeps values only, as a data set of flag 1 has.
  const int iflag = !errors || layout == kValuesOnly ? kValuesOnly
                    : layout == kPairs               ? kPairs
                                                     : kValuesThenErrors;
  for (std::size_t k = 0; k < sets; ++k) {
    // Counts on over the groups, so the data sets of a file are numbered from 1 throughout.
    const int index = static_cast<int>(r.sets.size()) + 1;
    const std::string set_where = "data set " + std::to_string(index) + ": ";
    std::vector<std::string>& warnings = r.warnings;
    if (k == 0)
      for (const std::string& w : axis_warnings) warnings.push_back(set_where + w);
    HeldSet h;
    DataSet& d = h.set;
    std::vector<std::size_t> start, count;
    if (values.stacked) {
      start.push_back(k);
      count.push_back(1);
    }
    // For entry 2 of a stack with 10 rows of 20 values this makes start (1, 0, 0) and count (1,
    // 10, 20); without a stack, just the last two of each.
    start.insert(start.end(), {0, 0});
    count.insert(count.end(), {ny, nx});
    h.data = read_floats(gid, values.var, start, count, set_where + "the values " + values.name,
                         warnings);
    if (errors)
      h.e = read_floats(gid, errors->var, start, count, set_where + "the errors " + errors->name,
                        warnings);
    if (errors && iflag == kValuesOnly) {
      // The errors are read even though they will be dropped, so that the warning can say how many
      // carried something. A NaN is not equal to 0 and counts.
      const auto dropped = std::count_if(h.e.begin(), h.e.end(), [](float v) { return v != 0; });
      if (dropped > 0)
        warnings.push_back(set_where +
                           "layout_flag 1 keeps values only: " + std::to_string(dropped) +
                           " errors of " + errors->name + " that are not zero are dropped");
    }
    // Covers a file without errors as well, so `e` has one entry per value in every data set.
    if (iflag == kValuesOnly) h.e.assign(h.data.size(), 0.0f);
    h.x = x.coords;
    h.y = y.coords;
    d.nxc = static_cast<int>(h.x.size());
    d.nyc = static_cast<int>(h.y.size());
    d.ixmode = x.mode;
    d.iymode = y.mode;
    d.ndata = static_cast<int>(h.data.size());
    d.iflag = iflag;
    d.ixcode = x.code;
    d.iycode = y.code;
    d.izcode = code_att(gid, values.var, values.name, warnings);
    read_texts(gid, values, k, x, y, set_where, d, warnings);
    h.bind();
    // Needs the title that read_texts has just put into `d`, so it must come after it.
    std::vector<std::string> how =
        how_lines(gid, group, values, errors, dims, k, x, y, nx, ny, iflag, d);
    r.how.push_back(std::move(how));
    r.sets.push_back(std::move(h));
    // Points the spans at the vectors of the stored data set, since `h` has been moved from.
    r.sets.back().bind();
  }
}

// The groups set1, set2, ... of the root, in order; empty unless set1 is there.
std::vector<std::pair<int, std::string>> set_groups(int root) {
  int n = 0;
  check(nc_inq_grps(root, &n, nullptr), "groups");
  std::vector<int> ids(static_cast<std::size_t>(std::max(n, 0)));
  if (n > 0) check(nc_inq_grps(root, nullptr, ids.data()), "groups");
  std::vector<std::pair<int, std::string>> groups;
  // Looks for the names by number, as the library's order of groups need not be theirs. The first
  // gap ends the list: with set1, set2 and set4, only the first two are read.
  for (std::size_t k = 1; k <= ids.size(); ++k) {
    const std::string name = kGroupPrefix + std::to_string(k);
    const auto found = std::find_if(ids.begin(), ids.end(), [&](int gid) {
      char got[NC_MAX_NAME + 1] = {};
      return nc_inq_grpname(gid, got) == NC_NOERR && name == got;
    });
    if (found == ids.end()) break;
    groups.emplace_back(*found, name);
  }
  return groups;
}

// ---- reading in a process of its own ----------------------------------------
//
// libhdf5 does not survive every damaged file (a heap record pointing outside
// the file crashes it while netCDF reads an attribute), so the reading runs in
// a child process that hands its result back through a pipe; a child that
// dies leaves the parent with a problem to report.

// DataSet goes over the pipe as its bytes; its spans are set again after.
static_assert(std::is_trivially_copyable_v<DataSet>);

// Writes numbers in the machine's own layout, which is enough between a process and its forked
// child but makes no file format. Text and lists go as a count followed by their contents.
class Packer {
 public:
  void bytes(const void* p, std::size_t n) { out_.append(static_cast<const char*>(p), n); }
  void size(std::size_t n) { bytes(&n, sizeof n); }
  void text(const std::string& t) {
    size(t.size());
    bytes(t.data(), t.size());
  }
  void texts(const std::vector<std::string>& v) {
    size(v.size());
    for (const std::string& t : v) text(t);
  }
  void floats(const std::vector<float>& v) {
    size(v.size());
    bytes(v.data(), v.size() * sizeof(float));
  }
  const std::string& result() const { return out_; }

 private:
  std::string out_;
};

// Takes the parts back in the order Packer wrote them. After the first part that does not fit,
// `ok_` stays false and later reads give zeros or empty values, so callers need to ask only once,
// at the end.
class Unpacker {
 public:
  explicit Unpacker(std::string_view in) : in_(in) {}
  bool ok() const { return ok_; }
  void bytes(void* p, std::size_t n) {
    if (!ok_ || in_.size() < n) {
      ok_ = false;
      return;
    }
    if (n > 0) std::memcpy(p, in_.data(), n);
    in_.remove_prefix(n);
  }
  // A count of items of `item` bytes each that the rest can hold.
  std::size_t size(std::size_t item = 1) {
    std::size_t n = 0;
    bytes(&n, sizeof n);
    // A count is tested against the bytes left before anything is allocated for it: with 40 bytes
    // left, a list of floats can claim at most 10. A damaged count therefore cannot ask for a huge
    // vector.
    if (ok_ && n > in_.size() / std::max<std::size_t>(item, 1)) ok_ = false;
    return ok_ ? n : 0;
  }
  std::string text() {
    std::string t(size(), '\0');
    bytes(t.data(), t.size());
    return t;
  }
  std::vector<std::string> texts() {
    // Each text takes at least its own length field, which makes that the smallest size of an
    // item.
    std::vector<std::string> v(size(sizeof(std::size_t)));
    for (std::string& t : v) t = text();
    return v;
  }
  std::vector<float> floats() {
    std::vector<float> v(size(sizeof(float)));
    bytes(v.data(), v.size() * sizeof(float));
    return v;
  }
  // Bytes left over count as a failure too, since they mean that the two sides disagree.
  bool done() const { return ok_ && in_.empty(); }

 private:
  std::string_view in_;
  bool ok_ = true;
};

// The order here and in unpack must stay the same; a field added to NetcdfRead has to be added to
// both.
std::string pack(const NetcdfRead& r) {
  Packer p;
  p.text(r.problem);
  p.texts(r.warnings);
  p.size(r.how.size());
  for (const auto& lines : r.how) p.texts(lines);
  p.size(r.sets.size());
  for (const HeldSet& h : r.sets) {
    p.bytes(&h.set, sizeof h.set);
    p.floats(h.x);
    p.floats(h.y);
    p.floats(h.data);
    p.floats(h.e);
  }
  return p.result();
}

bool unpack(std::string_view bytes, NetcdfRead& r) {
  Unpacker u(bytes);
  r.problem = u.text();
  r.warnings = u.texts();
  r.how.resize(u.size(sizeof(std::size_t)));
  for (auto& lines : r.how) lines = u.texts();
  r.sets.resize(u.size(sizeof(DataSet)));
  for (HeldSet& h : r.sets) {
    u.bytes(&h.set, sizeof h.set);
    h.x = u.floats();
    h.y = u.floats();
    h.data = u.floats();
    h.e = u.floats();
    // The spans that came with the bytes of `set` hold addresses from the child process and must
    // not be used before this.
    h.bind();
  }
  return u.done();
}

// Declared ahead because read_apart calls it, both in the child and as its fallback.
NetcdfRead read_here(const std::string& path, const NetcdfReadOptions& o);

NetcdfRead read_apart(const std::string& path, const NetcdfReadOptions& o) {
  int fds[2];
  // Without a pipe, or below without a child, the file is read in this process: the result is the
  // same, but a crash in the library is no longer contained.
  if (::pipe(fds) != 0) return read_here(path, o);
  // Empties the stdio buffers first, so the child does not inherit pending output that could then
  // be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return read_here(path, o);
  }
  if (pid == 0) {
    ::close(fds[0]);
    // A Problem found while reading is part of the result and still exits with 0; exit status 1
    // means that the result could not be sent. The child leaves through _exit, so it does not run
    // the parent's exit handlers.
    const bool sent = write_whole(fds[1], pack(read_here(path, o))) == 0;
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  // The parent has closed its own writing end by now, as the pipe would otherwise never come to an
  // end. It reads before it waits: a child with more to send than the pipe holds would block, and
  // both would wait for ever.
  std::string bytes;
  (void)read_whole(fds[0], bytes);
  ::close(fds[0]);
  int status = 0;
  // A signal can interrupt the wait, which is then simply repeated.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  NetcdfRead r;
  // A result cut short, by a crash or a failed read, is caught by unpack, which is why the outcome
  // of the read itself is not looked at.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && unpack(bytes, r)) return r;
  // unpack may have filled part of `r` before it failed, so that is thrown away.
  r = NetcdfRead{};
  r.problem = "the netCDF library failed on the file, which is damaged (" +
              (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                   : "exit status " + std::to_string(WEXITSTATUS(status))) +
              ")";
  return r;
}

}  // namespace

NetcdfRead read_netcdf(const std::string& path, const NetcdfReadOptions& o) {
  return read_apart(path, o);
}

namespace {

NetcdfRead read_here(const std::string& path, const NetcdfReadOptions& o) {
  NetcdfRead r;
  try {
    // Declared inside the try block, so the file is closed on every way out of it, exceptions
    // included.
    NcFile f;
    if (const int status = nc_open(path.c_str(), NC_NOWRITE, f.out()); status != NC_NOERR) {
      r.problem = std::string("not a netCDF file that opens: ") + nc_strerror(status);
      return r;
    }
    const auto groups = set_groups(f.id());
    // Once there is a set1, only the numbered groups are read, and variables in the root serve
    // just as coordinates or bounds found from below.
    if (groups.empty()) {
      read_group(f.id(), "", o, r);
    } else {
      for (const auto& [gid, name] : groups) read_group(gid, name, o, r);
    }
  } catch (const Problem& p) {
    r.problem = p.what();
  }
  // A problem in one group drops the data sets of the groups before it as well: a file converts
  // whole or not at all. The warnings are kept.
  if (!r.ok()) {
    r.sets.clear();
    r.how.clear();
  }
  return r;
}

}  // namespace

}  // namespace ds2d
