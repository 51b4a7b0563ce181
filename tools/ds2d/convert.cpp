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

#include "cli.h"
#include "dataset_file.h"
#include "ds2d.h"
#include "get2da.h"
#include "netcdf_io.h"

namespace ds2d {
namespace {

constexpr const char* kConvertHelp =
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
    "numbers that are not finite, or codes beyond -99 to 999, has no text form.\n"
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
  if (!std::isfinite(v)) return false;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*E", digits - 1, double{v});
  return std::strtof(buf, nullptr) == v;
}

std::size_t count_lossy(std::span<const float> v, int digits) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [digits](float f) { return !fits_digits(f, digits); }));
}

constexpr int kCoordinateDigits = 7;
constexpr int kValueDigits = 5;
// A name ending in `ext` (with its dot), any case.
bool named(const std::string& path, std::string_view ext) {
  if (path.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) {
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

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

}  // namespace

int cmd_convert(const std::vector<std::string>& args) {
  Common c;
  std::optional<Format> to;
  bool force = false, keep_going = false, to_netcdf = false, deflate_given = false;
  NetcdfWriteOptions nc_out;
  NetcdfReadOptions nc_in;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kConvertHelp, stdout);
      return kExitOk;
    }
    if (common_option(a, c)) continue;
    if (a == "--to") {
      if (i + 1 >= args.size())
        return usage_error("convert: --to needs text, binary or netcdf", "convert ");
      const std::string& f = args[++i];
      to_netcdf = f == "netcdf";
      if (f == "text")
        to = Format::Text;
      else if (f == "binary")
        to = Format::Binary;
      else if (!to_netcdf)
        return usage_error("convert: --to takes text, binary or netcdf, not " + f, "convert ");
    } else if (a == "--deflate") {
      if (i + 1 >= args.size() || !parse_int(args[i + 1], nc_out.deflate) || nc_out.deflate < 0 ||
          nc_out.deflate > 9)
        return usage_error("convert: --deflate takes a level from 0 to 9", "convert ");
      ++i;
      deflate_given = true;
    } else if (a == "--stack") {
      nc_out.stack = true;
    } else if (a == "--var" || a == "--errors") {
      if (i + 1 >= args.size() || args[i + 1].empty())
        return usage_error("convert: " + a + " needs a variable name", "convert ");
      (a == "--var" ? nc_in.var : nc_in.errors) = args[++i];
    } else if (a == "--force") {
      force = true;
    } else if (a == "--keep-going") {
      keep_going = true;
    } else if (a.starts_with("-") && a != "-") {
      return usage_error("convert: unknown option " + a, "convert ");
    } else {
      names.push_back(a);
    }
  }
  if (names.size() != 2) return usage_error("convert: give IN and OUT", "convert ");
  const std::string& in = names[0];
  const std::string& out = names[1];

  // netCDF in by its first bytes or its name, unless a format is forced;
  // netCDF out when asked for or named .nc.
  const bool from_netcdf = !c.forced && netcdf_input(in);
  if (!to && !to_netcdf && has_netcdf_name(out)) to_netcdf = true;
  if (!from_netcdf && (!nc_in.var.empty() || !nc_in.errors.empty()))
    return usage_error("convert: --var and --errors go with a netCDF IN", "convert ");
  if (!to_netcdf && (deflate_given || nc_out.stack))
    return usage_error("convert: --deflate and --stack go with a netCDF OUT", "convert ");
  Reader reader;
  if (!from_netcdf && !open_input(reader, in, c)) return kExitUsage;
  if (from_netcdf && !to && !to_netcdf) to = named(out, ".dat") ? Format::Text : Format::Binary;
  const Format out_format = to                                ? *to
                            : reader.format() == Format::Text ? Format::Binary
                                                              : Format::Text;

  if (const std::string refused = output_refused(in, out, force); !refused.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), refused.c_str());
    return kExitUsage;
  }
  FileBeside temp;
  if (const int err = temp.create(out); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write beside it: %s\n", out.c_str(), std::strerror(err));
    return kExitUsage;
  }

  // From netCDF: every data set first, or nothing.
  NetcdfRead from;
  if (from_netcdf) {
    from = read_netcdf(in, nc_in);
    for (const std::string& w : from.warnings)
      std::fprintf(stderr, "ds2d: warning: %s\n", w.c_str());
    if (!from.ok()) {
      std::printf("%s: %s\n%s: not written\n", in.c_str(), from.problem.c_str(), out.c_str());
      return kExitProblem;
    }
  }
  std::size_t taken = 0;
  auto next = [&](DataSet& d) {
    if (!from_netcdf) return reader.next(d);
    ReadResult r;
    if (taken == from.sets.size()) {
      r.end = ReadEnd::NoMoreData;
      r.messages.push_back("no more data sets");
    } else {
      d = from.sets[taken++].set;
    }
    return r;
  };
  std::vector<HeldSet> to_write;  // for netCDF, written together at the end

  Writer writer;
  if (const int iostat = to_netcdf ? 0 : writer.open(temp.path(), out_format); iostat != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot open: %s\n", temp.path().c_str(),
                 outcome_text(iostat).c_str());
    return kExitUsage;
  }

  Progress progress;
  int count = 0, written = 0;
  bool failed = false;
  // The line stands while the library reads or writes a data set, which for
  // a large grid is where the time goes.
  const std::string doing = "converting " + in + ": ";
  for (;;) {
    DataSet d;
    progress.show(doing + "reading data set " + std::to_string(count + 1));
    const ReadResult r = next(d);
    if (r.end == ReadEnd::NoMoreData) {
      const std::string trouble = end_problem(r);
      if (count == 0) {
        std::printf("%s: no data set: %s\n", shown_name(in).c_str(),
                    (trouble.empty() ? r.messages[0] : trouble).c_str());
        failed = true;
      } else if (!trouble.empty()) {
        std::printf("after data set %d: %s\n", count, trouble.c_str());
        failed = true;
      }
      break;
    }
    ++count;
    if (!r.clean()) {
      progress.clear();
      std::printf("%s", describe(count, r).c_str());
      if (!r.cause.empty()) std::printf("; %s", r.cause.c_str());
      failed = true;
      if (!keep_going || r.stopped_early) {
        std::printf(" (conversion stopped)\n");
        break;
      }
      std::printf(" (passed over)\n");
      continue;
    }
    std::string why = from_netcdf ? shape_problem(d) : reader.content_problem(d);
    if (!why.empty()) why = problem_of(count, why);
    if (why.empty() && !to_netcdf && out_format == Format::Text)
      if (const std::string cannot = text_cannot_hold(d); !cannot.empty())
        why = "data set " + std::to_string(count) + ": " + cannot;
    if (!why.empty()) {
      progress.clear();
      failed = true;
      if (!keep_going) {
        std::printf("%s (conversion stopped)\n", why.c_str());
        break;
      }
      std::printf("%s (passed over)\n", why.c_str());
      continue;
    }
    progress.show(doing + "writing data set " + std::to_string(count));
    if (to_netcdf) {
      to_write.emplace_back(d);
      progress.clear();
      if (d.nuserecs > 2)
        std::fprintf(stderr,
                     "ds2d: warning: data set %d: only 2 of its %d user records are kept\n",
                     count, d.nuserecs);
      std::printf("data set %d: %d x %d, iflag %d: read\n", count, d.nx(), d.ny(), d.iflag);
      continue;
    }
    const Writer::Written w = writer.write(d);
    if (!w.ok) {
      progress.clear();
      std::printf("data set %d: %s (conversion stopped)\n", count, w.messages[0].c_str());
      failed = true;
      break;
    }
    ++written;
    if (out_format == Format::Text) {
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
    if (d.nuserecs > 2) {
      progress.clear();
      std::fprintf(stderr, "ds2d: warning: data set %d: only 2 of its %d user records are kept\n",
                   count, d.nuserecs);
    }
    progress.clear();
    std::printf("data set %d: %d x %d, iflag %d: written\n", count, d.nx(), d.ny(), d.iflag);
  }
  progress.clear();
  reader.close();
  if (to_netcdf && !(failed && !keep_going) && !to_write.empty()) {
    nc_out.source = in;
    std::vector<std::string> warnings;
    const std::string why = write_netcdf(temp.path(), to_write, nc_out, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "ds2d: warning: %s\n", w.c_str());
    if (why.empty()) {
      written = static_cast<int>(to_write.size());
    } else {
      std::printf("%s: %s\n", out.c_str(), why.c_str());
      failed = true;
      written = 0;
    }
  }
  if (const int iostat = writer.close(); iostat != 0) {
    std::printf("%s: %s\n", out.c_str(), outcome_text(iostat).c_str());
    failed = true;
  }
  if (failed && !(keep_going && written > 0)) {
    std::printf("%s: not written\n", out.c_str());
    return kExitProblem;
  }
  if (const int err = temp.put_in_place(force); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot put in place: %s\n", out.c_str(), std::strerror(err));
    return kExitUsage;
  }
  std::printf("%s: %d data set%s written as %s\n", out.c_str(), written, written == 1 ? "" : "s",
              to_netcdf ? "netCDF" : format_name(out_format));
  return failed ? kExitProblem : kExitOk;
}

}  // namespace ds2d
