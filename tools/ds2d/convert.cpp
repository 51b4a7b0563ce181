// ds2d convert: every data set of a file written in the other format.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "data_set.h"
#include "ds2d.h"
#include "get2da.h"
#include "input.h"
#include "netcdf_io.h"
#include "options.h"
#include "output_file.h"
#include "progress.h"
#include "read_result.h"
#include "reader.h"
#include "subcommands.h"
#include "units.h"
#include "writer.h"

namespace ds2d {
namespace {

// The help, in two parts around the text format's range of codes.
constexpr const char* kConvertHelpStart =
    "usage: ds2d convert [--text|--binary] [--to text|binary|netcdf] [--force] [--keep-going]\n"
    "                    [--deflate N] [--stack] [--var NAME] [--errors NAME] IN OUT\n"
    "Writes every data set of IN to OUT, in the other format or the one asked for,\n"
    "through the library's writers, and reports each data set. OUT is written to a\n"
    "temporary file beside it and renamed into place only when every data set was\n"
    "written, so a failed conversion leaves no half file.\n"
    "Values come out as the reader gave them, scaled, with a scale of 1.\n"
    "Text to binary keeps every value. Binary to text keeps what the text format can\n"
    "hold: coordinates with 7 significant digits, values and errors with 5, at most two\n"
    "user records; the text file equals what the text writer writes from the values\n"
    "the binary reader gave. A warning tells when digits are dropped. A data set with\n"
    "numbers that are not finite, or codes beyond ";
constexpr const char* kConvertHelpRest =
    ", has no text form.\n"
    "netCDF: an OUT named .nc (or --to netcdf) is written as CF-1.8 netCDF-4, one data\n"
    "set in the root group, several in groups set1, set2, ...; an IN that is netCDF\n"
    "(by its first bytes, or named .nc) gives the data sets of its 2-D variable, to\n"
    "OUT.dat as text, otherwise binary. docs/netcdf.md tells the names.\n"
    "  --to FORMAT    text, binary or netcdf (default: by OUT's name .nc, .dat or .bin,\n"
    "                 else the other format)\n"
    "  --force        replace an existing OUT (never IN itself)\n"
    "  --keep-going   pass over a data set that does not read cleanly, instead of\n"
    "                 stopping; the exit status is still 1\n"
    "  --deflate N    to netCDF: compress values and errors at level N (1-9)\n"
    "  --stack        to netCDF: several data sets with one grid along a data_set\n"
    "                 dimension of the root group instead of groups\n"
    "  --var NAME     from netCDF: the values variable (default: the only 2-D one)\n"
    "  --errors NAME  from netCDF: the errors variable (default: from\n"
    "                 ancillary_variables; none gives zero errors, layout flag 1)\n"
    "exit status: 0 fine, 1 a data set with a problem or a failed write, 2 usage or a\n"
    "file that cannot be opened or replaced\n";

// Whether the text format keeps `v` whole with `digits` significant digits.
bool fits_digits(float v, int digits) {
  // Needed for NaN, which never equals itself, and for infinity, which would read back equal and
  // pass.
  if (!std::isfinite(v)) return false;
  char buf[48];
  // One digit stands before the point, hence digits - 1 after it. With 5 digits 0.1f becomes
  // 1.0000E-01 and reads back the same, while 1.23456f becomes 1.2346E+00, a different float, and
  // counts as lossy.
  std::snprintf(buf, sizeof buf, "%.*E", digits - 1, double{v});
  return std::strtof(buf, nullptr) == v;
}

std::size_t count_lossy(std::span<const float> v, int digits) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [digits](float f) { return !fits_digits(f, digits); }));
}

constexpr int kCoordinateDigits = 7;
constexpr int kValueDigits = 5;

std::size_t count_non_finite(std::span<const float> v) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [](float f) { return !std::isfinite(f); }));
}

// Why the text writer cannot write `d` so that the text reader reads it back,
// or empty: non-finite numbers come out as NAN or INF, and a code or count
// too wide for its columns as asterisks.
std::string text_cannot_hold(const DataSet& d) {
  const std::size_t non_finite = count_non_finite(d.x) + count_non_finite(d.y) +
                                 count_non_finite(d.data) +
                                 (d.iflag == kValuesOnly ? 0 : count_non_finite(d.e));
  if (non_finite > 0)
    return std::to_string(non_finite) +
           " numbers are not finite, which the text format cannot hold";
  for (int code : {d.ixcode, d.iycode, d.izcode, d.nuserecs})
    if (code < GET2DA_TEXT_CODE_MIN || code > GET2DA_TEXT_CODE_MAX)
      return "a code or user-record count of " + std::to_string(code) +
             " does not fit the text format's three columns";
  return text_fields_problem(d);
}

// What the command line asks for.
struct ConvertArgs {
  Common c;
  std::optional<Format> to;
  bool force = false, keep_going = false, to_netcdf = false, deflate_given = false;
  NetcdfWriteOptions nc_out;
  NetcdfReadOptions nc_in;
  std::string in, out;
};

// Takes the command line into `a`; -1 when the conversion is to go on, else
// the exit status (its help asked for, or a usage error).
int parse_convert(const std::vector<std::string>& args, ConvertArgs& a) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      std::printf("%s%d to %d%s", kConvertHelpStart, GET2DA_TEXT_CODE_MIN, GET2DA_TEXT_CODE_MAX,
                  kConvertHelpRest);
      return kExitOk;
    }
    if (common_option(arg, a.c)) continue;
    if (arg == "--to") {
      if (i + 1 >= args.size())
        return usage_error("convert: --to needs text, binary or netcdf", "convert ");
      const std::string& f = args[++i];
      a.to_netcdf = f == "netcdf";
      if (f == "text")
        a.to = Format::Text;
      else if (f == "binary")
        a.to = Format::Binary;
      else if (!a.to_netcdf)
        return usage_error("convert: --to takes text, binary or netcdf, not " + f, "convert ");
    } else if (arg == "--deflate") {
      if (i + 1 >= args.size() || !parse_int(args[i + 1], a.nc_out.deflate) ||
          a.nc_out.deflate < 0 || a.nc_out.deflate > 9)
        return usage_error("convert: --deflate takes a level from 0 to 9", "convert ");
      ++i;
      a.deflate_given = true;
    } else if (arg == "--stack") {
      a.nc_out.stack = true;
    } else if (arg == "--var" || arg == "--errors") {
      if (i + 1 >= args.size() || args[i + 1].empty())
        return usage_error("convert: " + arg + " needs a variable name", "convert ");
      (arg == "--var" ? a.nc_in.var : a.nc_in.errors) = args[++i];
    } else if (arg == "--force") {
      a.force = true;
    } else if (arg == "--keep-going") {
      a.keep_going = true;
    } else if (arg.starts_with("-") && arg != "-") {
      return usage_error("convert: unknown option " + arg, "convert ");
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() != 2) return usage_error("convert: give IN and OUT", "convert ");
  a.in = names[0];
  a.out = names[1];
  return -1;
}

// Where the data sets come from: a reader on IN, or a netCDF file read whole
// first (every data set, or nothing).
struct Input {
  bool from_netcdf = false;
  Reader reader;
  NetcdfRead netcdf;
  std::size_t taken = 0;

  ReadResult next(DataSet& d) {
    if (!from_netcdf) return reader.next(d);
    ReadResult r;
    if (taken == netcdf.sets.size()) {
      r.end = ReadEnd::NoMoreData;
      r.messages.push_back("no more data sets");
    } else {
      d = netcdf.sets[taken++].set;
    }
    return r;
  }
};

// The output: netCDF in by its first bytes or its name, unless a format is
// forced; netCDF out when asked for or named .nc; else the format asked for
// or the other one. Opens the reader on IN. -1 when fine, else the exit status.
int choose_output(ConvertArgs& a, Input& input, Format& out_format) {
  input.from_netcdf = !a.c.forced && netcdf_input(a.in);
  if (!a.to && !a.to_netcdf && has_netcdf_name(a.out)) a.to_netcdf = true;
  if (!input.from_netcdf && (!a.nc_in.var.empty() || !a.nc_in.errors.empty()))
    return usage_error("convert: --var and --errors go with a netCDF IN", "convert ");
  if (!a.to_netcdf && (a.deflate_given || a.nc_out.stack))
    return usage_error("convert: --deflate and --stack go with a netCDF OUT", "convert ");
  if (!input.from_netcdf && !open_input(input.reader, a.in, a.c)) return kExitUsage;
  if (input.from_netcdf && !a.to && !a.to_netcdf)
    a.to = ends_in(a.out, ".dat") ? Format::Text : Format::Binary;
  out_format = a.to ? *a.to : input.reader.format() == Format::Text ? Format::Binary : Format::Text;
  if (const std::string refused = output_refused(a.in, a.out, a.force); !refused.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", a.out.c_str(), refused.c_str());
    return kExitUsage;
  }
  return -1;
}

// What the conversion of the data sets came to.
struct Tally {
  int count = 0, written = 0;
  bool failed = false;
  std::vector<HeldSet> to_write;  // for netCDF, written together at the end
};

// Why data set `count` is not converted, or empty: a problem of its content,
// or for a text OUT what the text format cannot hold.
std::string not_converted(const ConvertArgs& a, Input& input, Format out_format, int count,
                          const DataSet& d) {
  std::string why = input.from_netcdf ? shape_problem(d) : input.reader.content_problem(d);
  if (!why.empty()) why = problem_of(count, why);
  if (why.empty() && !a.to_netcdf && out_format == Format::Text)
    if (const std::string cannot = text_cannot_hold(d); !cannot.empty())
      why = "data set " + std::to_string(count) + ": " + cannot;
  return why;
}

// Only two user records go into either format.
void warn_user_records(int count, const DataSet& d, Progress& progress) {
  if (d.nuserecs <= 2) return;
  progress.clear();
  std::fprintf(stderr, "ds2d: warning: data set %d: only 2 of its %d user records are kept\n",
               count, d.nuserecs);
}

// The warning of a data set written as text whose numbers lose digits.
void warn_text_losses(int count, const DataSet& d, Progress& progress) {
  const std::size_t lossy = count_lossy(d.x, kCoordinateDigits) +
                            count_lossy(d.y, kCoordinateDigits) +
                            count_lossy(d.data, kValueDigits) +
                            (d.iflag == kValuesOnly ? 0 : count_lossy(d.e, kValueDigits));
  if (lossy > 0) {
    progress.clear();
    std::fprintf(stderr,
                 "ds2d: warning: data set %d: %zu %s digits in the text format "
                 "(7 significant digits for coordinates, 5 for values and errors)\n",
                 count, lossy, lossy == 1 ? "number loses" : "numbers lose");
  }
}

// Every data set of the input, each reported: read and held for netCDF, or
// written through `writer`. Stops at the first problem unless --keep-going.
Tally convert_sets(const ConvertArgs& a, Input& input, Format out_format, Writer& writer) {
  Tally t;
  Progress progress;
  // The line stands while the library reads or writes a data set, which for
  // a large grid is where the time goes.
  const std::string doing = "converting " + a.in + ": ";
  for (;;) {
    DataSet d;
    progress.show(doing + "reading data set " + std::to_string(t.count + 1));
    const ReadResult r = input.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      const std::string trouble = end_problem(r);
      if (t.count == 0) {
        std::printf("%s: no data set: %s\n", shown_name(a.in).c_str(),
                    (trouble.empty() ? r.messages[0] : trouble).c_str());
        t.failed = true;
      } else if (!trouble.empty()) {
        std::printf("after data set %d: %s\n", t.count, trouble.c_str());
        t.failed = true;
      }
      break;
    }
    const int count = ++t.count;
    if (!r.clean()) {
      progress.clear();
      std::printf("%s", describe(count, r).c_str());
      if (!r.cause.empty()) std::printf("; %s", r.cause.c_str());
      t.failed = true;
      if (!a.keep_going || r.stopped_early) {
        std::printf(" (conversion stopped)\n");
        break;
      }
      std::printf(" (passed over)\n");
      continue;
    }
    if (const std::string why = not_converted(a, input, out_format, count, d); !why.empty()) {
      progress.clear();
      t.failed = true;
      if (!a.keep_going) {
        std::printf("%s (conversion stopped)\n", why.c_str());
        break;
      }
      std::printf("%s (passed over)\n", why.c_str());
      continue;
    }
    progress.show(doing + "writing data set " + std::to_string(count));
    if (a.to_netcdf) {
      t.to_write.emplace_back(d);
      progress.clear();
      warn_user_records(count, d, progress);
      std::printf("data set %d: %d x %d, iflag %d: read\n", count, d.nx(), d.ny(), d.iflag);
      continue;
    }
    const Writer::Written w = writer.write(d);
    if (!w.ok) {
      progress.clear();
      std::printf("data set %d: %s (conversion stopped)\n", count, w.messages[0].c_str());
      t.failed = true;
      break;
    }
    ++t.written;
    if (out_format == Format::Text) warn_text_losses(count, d, progress);
    warn_user_records(count, d, progress);
    progress.clear();
    std::printf("data set %d: %d x %d, iflag %d: written\n", count, d.nx(), d.ny(), d.iflag);
  }
  return t;
}

// The data sets held for netCDF, written together into `path`.
void write_held(ConvertArgs& a, const std::string& path, Tally& t) {
  a.nc_out.source = a.in;
  std::vector<std::string> warnings;
  const std::string why = write_netcdf(path, t.to_write, a.nc_out, warnings);
  for (const std::string& w : warnings) std::fprintf(stderr, "ds2d: warning: %s\n", w.c_str());
  if (why.empty()) {
    t.written = static_cast<int>(t.to_write.size());
  } else {
    std::printf("%s: %s\n", a.out.c_str(), why.c_str());
    t.failed = true;
    t.written = 0;
  }
}

}  // namespace

int cmd_convert(const std::vector<std::string>& args) {
  ConvertArgs a;
  if (const int status = parse_convert(args, a); status >= 0) return status;
  Input input;
  Format out_format = Format::Text;
  if (const int status = choose_output(a, input, out_format); status >= 0) return status;
  FileBeside temp;
  if (const int err = temp.create(a.out); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write beside it: %s\n", a.out.c_str(),
                 std::strerror(err));
    return kExitUsage;
  }
  if (input.from_netcdf) {
    input.netcdf = read_netcdf(a.in, a.nc_in);
    for (const std::string& w : input.netcdf.warnings)
      std::fprintf(stderr, "ds2d: warning: %s\n", w.c_str());
    if (!input.netcdf.ok()) {
      std::printf("%s: %s\n%s: not written\n", a.in.c_str(), input.netcdf.problem.c_str(),
                  a.out.c_str());
      return kExitProblem;
    }
  }
  Writer writer;
  if (const int iostat = a.to_netcdf ? 0 : writer.open(temp.path(), out_format); iostat != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot open: %s\n", temp.path().c_str(),
                 outcome_text(iostat).c_str());
    return kExitUsage;
  }

  Tally t = convert_sets(a, input, out_format, writer);
  input.reader.close();
  if (a.to_netcdf && !(t.failed && !a.keep_going) && !t.to_write.empty())
    write_held(a, temp.path(), t);
  if (const int iostat = writer.close(); iostat != 0) {
    std::printf("%s: %s\n", a.out.c_str(), outcome_text(iostat).c_str());
    t.failed = true;
  }
  if (t.failed && !(a.keep_going && t.written > 0)) {
    std::printf("%s: not written\n", a.out.c_str());
    return kExitProblem;
  }
  if (const int err = temp.put_in_place(a.force); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot put in place: %s\n", a.out.c_str(), std::strerror(err));
    return kExitUsage;
  }
  std::printf("%s: %d data set%s written as %s\n", a.out.c_str(), t.written,
              t.written == 1 ? "" : "s", a.to_netcdf ? "netCDF" : format_name(out_format));
  return t.failed ? kExitProblem : kExitOk;
}

}  // namespace ds2d
