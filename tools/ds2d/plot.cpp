// ds2d plot: one data set's grid as a heat map in a PNG picture.
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ds2d.h"
#include "heat_map.h"
#include "input.h"
#include "one_set.h"
#include "options.h"
#include "output_file.h"
#include "subcommands.h"

namespace ds2d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPlotHelp =
    "usage: ds2d plot [--text|--binary] [--set N] [OPTIONS] FILE -o OUT.png\n"
    "Draws one data set's grid as a heat map on the axes' true positions: bins as cells\n"
    "between their boundaries, points as cells centred on them, with a colour bar giving\n"
    "the range; NaN, +inf and -inf cells have colours of their own, named and counted in\n"
    "the legend. Title, captions and tick labels on both axes; a title or caption too\n"
    "long for its place is set smaller, then cut with an ellipsis.\n"
    "  -o FILE       the PNG file to write (its name ends in .png); written beside it\n"
    "                and renamed into place; never the input file, and an existing file\n"
    "                that is not a PNG picture only with --force\n"
    "  --set N       the N-th data set of the file (default 1)\n"
    "  --log         colours by the logarithm; cells of zero or below get their own colour\n"
    "  --vmin V, --vmax V\n"
    "                the ends of the colour range; values beyond take the end colours\n"
    "  --cmap MAP    viridis (default), diverging (blue, white, red; centred on zero\n"
    "                when the values take both signs) or grey\n"
    "  --log-x, --log-y\n"
    "                a logarithmic X or Y axis (its coordinates must be above zero)\n"
    "  --aspect equal  one unit of X as long as one unit of Y\n"
    "  --errors      the errors instead of the values\n"
    "  --size WxH    picture size in pixels (default 800x600)\n"
    "  --force       replace an existing file that is not a PNG picture\n"
    "The font is DejaVu Sans, or the TrueType file named by DS2D_FONT.\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

// Whether `path` ends in .png, in any case.
bool png_name(const std::string& path) {
  // A file called just ".png" has no extension for std::filesystem and is refused as well.
  const std::string ext = fs::path(path).extension().string();
  return ext.size() == 4 && ends_in(ext, ".png");
}

// Whether the file begins with the PNG signature.
bool holds_png(const std::string& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  unsigned char head[sizeof kSignature] = {};
  // A file that cannot be opened counts as no PNG, so without --force it is not replaced.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  // A file shorter than the signature fails on the count read, before any comparison.
  const bool png = std::fread(head, 1, sizeof head, f) == sizeof head &&
                   std::memcmp(head, kSignature, sizeof head) == 0;
  std::fclose(f);
  return png;
}

// Why the picture may not go to `out`, or empty: it must be named .png, be
// no input file, and replace only a PNG picture unless forced.
std::string plot_output_refused(const std::string& out, const std::string& in, bool force) {
  if (!png_name(out)) return "plot writes PNG pictures only: the name must end in .png";
  if (same_file(in, out)) return "is the input file; not overwritten";
  struct stat out_st {
  }, out_link{};
  // lstat sees a symbolic link itself, so a dangling one counts as existing. For such a link the
  // stat below fails and `out_st` stays zeroed, which is no directory, and holds_png then cannot
  // open it; it is replaced only with --force.
  if (::lstat(out.c_str(), &out_link) != 0) return "";
  (void)::stat(out.c_str(), &out_st);
  // Uses the result of stat, so a link to a directory is refused like the directory itself, even
  // with --force.
  if (S_ISDIR(out_st.st_mode)) return std::strerror(EISDIR);
  if (!force && !holds_png(out)) return "exists and is not a PNG picture; --force replaces it";
  return "";
}

// Writes the picture to a temporary file beside `out` and renames it into
// place, so that `out` is either the old file or the whole new picture.
std::string write_plot_in_place(const DataSet& d, const PlotOptions& p, const std::string& out) {
  // Its destructor removes the temporary file on every return before put_in_place succeeds.
  FileBeside temp;
  if (const int err = temp.create(out); err != 0)
    return std::string("cannot write beside it: ") + std::strerror(err);
  std::string error = write_plot(d, p, temp.path());
  // The picture is moved only when it was drawn without error. Replacing is right here because
  // plot_output_refused has already decided whether an existing file may go.
  if (error.empty())
    if (const int err = temp.put_in_place(true); err != 0)
      error = std::string("cannot put in place: ") + std::strerror(err);
  return error;
}

// What the command line asks for.
struct PlotArgs {
  // The options shared with dump are kept apart from those of the picture; cmd_plot copies the
  // errors flag from here into `p`.
  OneSetOptions o;
  PlotOptions p;
  std::string out;
  bool force = false;
};

// Takes the command line into `a`; -1 when the plot is to go on, else the
// exit status (its help asked for, or a usage error).
int parse_plot(const std::vector<std::string>& args, PlotArgs& a) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help") {
      std::fputs(kPlotHelp, stdout);
      return kExitOk;
    }
    std::string error;
    // Takes the next argument and moves `i` past it, so it must be called once per option. A
    // missing value comes back empty, which the checks of --aspect, --vmin, --vmax and --size
    // refuse like any other bad value.
    auto value = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : ""; };
    // May move `i` as well, when it takes the number after --set.
    if (one_set_option(args, i, a.o, error)) {
      if (!error.empty()) return usage_error("plot: " + error, "plot ");
    } else if (arg == "--log") {
      a.p.log = true;
    } else if (arg == "--log-x") {
      a.p.log_x = true;
    } else if (arg == "--log-y") {
      a.p.log_y = true;
    } else if (arg == "--force") {
      a.force = true;
    } else if (arg == "--aspect") {
      const std::string v = value();
      if (v != "equal" && v != "auto")
        return usage_error("plot: --aspect takes equal or auto", "plot ");
      a.p.equal_aspect = v == "equal";
    } else if (arg == "--cmap") {
      const std::string v = value();
      if (!colour_map_of(v, a.p.cmap))
        return usage_error("plot: --cmap takes viridis, diverging or grey", "plot ");
    } else if (arg == "--vmin" || arg == "--vmax") {
      const std::string v = value();
      double x = 0;
      // parse_double accepts "inf" and "nan", which cannot end a colour range, hence the second
      // test.
      if (!parse_double(v, x) || !std::isfinite(x))
        return usage_error("plot: " + arg + " takes a finite number", "plot ");
      (arg == "--vmin" ? a.p.vmin : a.p.vmax) = x;
    } else if (arg == "-o") {
      if (i + 1 >= args.size()) return usage_error("plot: -o needs a file", "plot ");
      a.out = args[++i];
    } else if (arg == "--size") {
      const std::string s = value();
      // "800x600" splits at position 3 into "800" and "600". A second x, as in "800x600x2", stays
      // in the height and makes parse_int refuse it.
      const std::size_t x = s.find('x');
      // The limits are tested after both numbers have been parsed, since the parsing writes
      // straight into `a.p`. On failure the half-filled size does not matter, as the command ends.
      if (x == std::string::npos || !parse_int(std::string_view(s).substr(0, x), a.p.width) ||
          !parse_int(std::string_view(s).substr(x + 1), a.p.height) || a.p.width < kMinPlotWidth ||
          a.p.height < kMinPlotHeight || a.p.width > kMaxPlotSide || a.p.height > kMaxPlotSide)
        return usage_error("plot: --size takes WxH, from " + std::to_string(kMinPlotWidth) + "x" +
                               std::to_string(kMinPlotHeight) + " to " +
                               std::to_string(kMaxPlotSide) + "x" + std::to_string(kMaxPlotSide),
                           "plot ");
    } else if (arg.starts_with("-") && arg != "-") {
      // A lone "-" is no option and falls through to the file names.
      return usage_error("plot: unknown option " + arg, "plot ");
    } else {
      a.o.files.push_back(arg);
    }
  }
  // What depends on several options is checked after the loop, so their order on the command line
  // makes no difference.
  if (a.o.files.size() != 1) return usage_error("plot: give one file", "plot ");
  if (a.out.empty()) return usage_error("plot: -o OUT.png is needed", "plot ");
  // Compared only when both ends are given; equal ends are refused too, as the range would have no
  // width.
  if (a.p.vmin && a.p.vmax && !(*a.p.vmin < *a.p.vmax))
    return usage_error("plot: --vmin must be below --vmax", "plot ");
  // The logarithm exists only above zero, so each end that was given must be positive.
  if (a.p.log && ((a.p.vmin && *a.p.vmin <= 0) || (a.p.vmax && *a.p.vmax <= 0)))
    return usage_error("plot: with --log, --vmin and --vmax must be above zero", "plot ");
  // No exit status is negative here, so -1 can mean that there is work to do.
  return -1;
}

}  // namespace

int cmd_plot(const std::vector<std::string>& args) {
  PlotArgs a;
  if (const int status = parse_plot(args, a); status >= 0) return status;
  const OneSetOptions& o = a.o;
  PlotOptions& p = a.p;
  const std::string& out = a.out;
  // Checked before the input is read, so a refused name costs no reading and no drawing.
  if (const std::string why = plot_output_refused(out, o.files[0], a.force); !why.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), why.c_str());
    return kExitUsage;
  }
  p.errors = o.errors;
  p.font = default_font();
  Reader reader;
  DataSet d;
  int status = kExitOk;
  // On failure read_set has already printed the reason and set `status`.
  if (!read_set(reader, o.files[0], o.c, o.set, d, status)) return status;
  // Only the last part of the path is shown, as in "run.dat, data set 2, errors".
  p.subtitle = (o.files[0] == kStandardInput ? shown_name(o.files[0])
                                             : fs::path(o.files[0]).filename().string()) +
               ", data set " + std::to_string(o.set) + (o.errors ? ", errors" : "");
  const std::string error = write_plot_in_place(d, p, out);
  if (!error.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), error.c_str());
    // The exit status hangs on the wording: a message beginning with "log" counts as a problem of
    // the data, any other as a usage error or an output that could not be written. Keep this in
    // mind when changing the messages of write_plot.
    return error.starts_with("log") ? kExitProblem : kExitUsage;
  }
  // May be kExitProblem although the picture was written, when read_set reported a problem but
  // still handed over the data.
  return status;
}

}  // namespace ds2d
