// ds2d dump and ds2d plot: one data set's grid as numbers or as a picture.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "cli.h"
#include "dataset_file.h"
#include "ds2d.h"
#include "plot.h"

namespace ds2d {
namespace {

namespace fs = std::filesystem;

// Both commands show a single grid. Their argument loops share one_set_option and demand exactly
// one file; read_set then reads the data sets in order up to the wanted one, reports trouble on
// standard error and hands back an exit status. The DataSet it fills only points into the reader's
// workspace, so the grid has to be used before another read. A status of 1 can come with a grid
// that is still shown, which is why both commands return that status after their output.
constexpr const char* kDumpHelp =
    "usage: ds2d dump [--text|--binary] [--set N] [--csv] [--errors] FILE\n"
    "Prints one data set's grid as rows: Y down, X across, with the X positions as the\n"
    "first row and the Y positions as the first column (bins by their centres). Numbers\n"
    "are the shortest that read back to the same single-precision value.\n"
    "  --set N    the N-th data set of the file (default 1)\n"
    "  --csv      comma-separated, for spreadsheets\n"
    "  --errors   the errors instead of the values\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

constexpr const char* kPlotHelp =
    "usage: ds2d plot [--text|--binary] [--set N] [--log] [--errors] [--size WxH] FILE -o OUT.png\n"
    "Draws one data set's grid as a heat map on the axes' true positions: bins as cells\n"
    "between their boundaries, points as cells centred on them. Colours follow the\n"
    "viridis map, with a colour bar giving the range; cells without a finite value are\n"
    "grey, named in the legend. Title, captions and tick labels on both axes.\n"
    "  -o FILE    the PNG file to write\n"
    "  --set N    the N-th data set of the file (default 1)\n"
    "  --log      colours by the logarithm; cells of zero or below get their own colour\n"
    "  --errors   the errors instead of the values\n"
    "  --size WxH picture size in pixels (default 800x600)\n"
    "The font is DejaVu Sans, or the TrueType file named by DS2D_FONT.\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

// Reads up to the set-th data set of `path` into `d`; on failure reports and
// gives the exit status in `status`.
bool read_set(Reader& reader, const std::string& path, const Common& c, int set, DataSet& d,
              int& status) {
  if (!open_input(reader, path, c)) {
    status = kExitUsage;
    return false;
  }
  // The reader only moves forward, so each earlier data set is read in full. The loop ends at the
  // end of the file, at a read that lost its place before the wanted set, or at the wanted set
  // itself.
  for (int i = 1;; ++i) {
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      // NoMoreData comes with exactly one message, so messages[0] exists. Asking for set 5 in a
      // file of 3 ends here at i = 4 and reports that the file holds i - 1 = 3.
      std::fprintf(stderr, "ds2d: %s: no data set %d (the file holds %d): %s\n", path.c_str(), set,
                   i - 1, r.messages[0].c_str());
      status = kExitProblem;
      return false;
    }
    // Messages of the data sets passed over are shown too, but the status for a set that is
    // reached comes from that set alone.
    if (i == set || !r.clean()) {
      for (const std::string& m : r.messages)
        std::fprintf(stderr, "ds2d: %s: data set %d: %s\n", path.c_str(), i, m.c_str());
    }
    // After an early stop the unit is somewhere inside a data set, so a further read would not
    // begin at a title. When it is the wanted set that stopped, no further read is needed and the
    // tests below decide.
    if (i < set && r.stopped_early) {
      std::fprintf(stderr, "ds2d: %s: data set %d cannot be reached\n", path.c_str(), set);
      status = kExitProblem;
      return false;
    }
    if (i == set) {
      // A wanted set with messages can still return true: the caller then shows it and exits with
      // 1.
      status = r.clean() ? kExitOk : kExitProblem;
      // An axis emptied after a failed read has fewer coordinates than its count and is refused
      // here; position() relies on that. 5 X boundaries (mode 1) by 4 Y points (mode 0) pass with
      // 16 values, as 4 x 4.
      if (!d.grid_consistent()) {
        std::fprintf(stderr, "ds2d: %s: data set %d: its grid does not match its axes\n",
                     path.c_str(), set);
        status = kExitProblem;
        return false;
      }
      return true;
    }
  }
}

// Position of column or row i of an axis: the point, or the bin's centre.
float position(std::span<const float> coords, int mode, int i) {
  const auto k = static_cast<std::size_t>(i);
  // Boundaries 0, 2 and 6 give the centres 1 and 4. In mode 1 there is one cell fewer than
  // boundaries, so k + 1 still lies within the axis for the last cell.
  return mode == 1 ? 0.5f * (coords[k] + coords[k + 1]) : coords[k];
}

// Filled by one_set_option for either command, except for files, where the commands put their
// plain arguments before insisting on exactly one.
struct OneSetOptions {
  Common c;
  int set = 1;
  bool errors = false;
  std::vector<std::string> files;
};

// Takes the options dump and plot share; true when `a` was one.
bool one_set_option(const std::vector<std::string>& args, std::size_t& i, OneSetOptions& o,
                    std::string& error) {
  const std::string& a = args[i];
  if (common_option(a, o.c)) return true;
  if (a == "--errors") {
    o.errors = true;
    return true;
  }
  if (a == "--set") {
    // A bad value still returns true, so the caller must look at error before going on; i may then
    // stand past the end of args. On success i is left on the value, and the caller's loop steps
    // over it.
    if (i + 1 >= args.size() || !parse_int(args[i + 1], o.set) || o.set < 1)
      error = "--set needs a data-set number from 1";
    ++i;
    return true;
  }
  return false;
}

}  // namespace

int cmd_dump(const std::vector<std::string>& args) {
  OneSetOptions o;
  bool csv = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kDumpHelp, stdout);
      return kExitOk;
    }
    std::string error;
    if (one_set_option(args, i, o, error)) {
      if (!error.empty()) return usage_error("dump: " + error, "dump ");
    } else if (a == "--csv") {
      csv = true;
    } else if (a.starts_with("-") && a != "-") {
      // A lone "-" is not an option and is kept as a file name.
      return usage_error("dump: unknown option " + a, "dump ");
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() != 1) return usage_error("dump: give one file", "dump ");
  Reader reader;
  DataSet d;
  int status = kExitOk;
  if (!read_set(reader, o.files[0], o.c, o.set, d, status)) return status;

  const int nx = d.nx(), ny = d.ny();
  // A view into the reader's workspace, not a copy.
  const std::span<const float> grid = o.errors ? d.e : d.data;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{"y\\x"};
  for (int i = 0; i < nx; ++i) header.push_back(shortest(position(d.x, d.ixmode, i)));
  rows.push_back(header);
  for (int j = 0; j < ny; ++j) {
    std::vector<std::string> row{shortest(position(d.y, d.iymode, j))};
    // X runs fastest in the grid: with nx = 4, column 1 of row 2 is entry 1 + 2 * 4 = 9. The casts
    // do the arithmetic in size_t instead of int.
    for (int i = 0; i < nx; ++i)
      row.push_back(shortest(grid[static_cast<std::size_t>(i) +
                                  static_cast<std::size_t>(j) * static_cast<std::size_t>(nx)]));
    rows.push_back(row);
  }
  // One width serves all columns, header row and Y column included; it has no effect with --csv.
  std::size_t width = 0;
  for (const auto& row : rows)
    for (const std::string& cell : row) width = std::max(width, cell.size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (csv) {
        line += (k ? "," : "") + row[k];
      } else {
        if (k) line += ' ';
        // Cells are right-aligned: at width 6, "0.25" gets two blanks in front.
        line += std::string(width - row[k].size(), ' ') + row[k];
      }
    }
    std::printf("%s\n", line.c_str());
  }
  return status;
}

int cmd_plot(const std::vector<std::string>& args) {
  OneSetOptions o;
  PlotOptions p;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kPlotHelp, stdout);
      return kExitOk;
    }
    std::string error;
    if (one_set_option(args, i, o, error)) {
      if (!error.empty()) return usage_error("plot: " + error, "plot ");
    } else if (a == "--log") {
      p.log = true;
    } else if (a == "-o") {
      if (i + 1 >= args.size()) return usage_error("plot: -o needs a file", "plot ");
      out = args[++i];
    } else if (a == "--size") {
      // A missing value becomes an empty string, which has no 'x' and so ends in the same usage
      // error as a malformed one.
      const std::string s = i + 1 < args.size() ? args[++i] : "";
      const std::size_t x = s.find('x');
      // The search result is tested first because both substr calls rely on it: in 1024x768 it is
      // 4, with 1024 before it and 768 after it. The limits are tested last, once both numbers are
      // stored in p.
      if (x == std::string::npos || !parse_int(std::string_view(s).substr(0, x), p.width) ||
          !parse_int(std::string_view(s).substr(x + 1), p.height) || p.width < kMinPlotWidth ||
          p.height < kMinPlotHeight || p.width > kMaxPlotSide || p.height > kMaxPlotSide)
        return usage_error("plot: --size takes WxH, from " + std::to_string(kMinPlotWidth) + "x" +
                               std::to_string(kMinPlotHeight) + " to " +
                               std::to_string(kMaxPlotSide) + "x" + std::to_string(kMaxPlotSide),
                           "plot ");
    } else if (a.starts_with("-") && a != "-") {
      return usage_error("plot: unknown option " + a, "plot ");
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() != 1) return usage_error("plot: give one file", "plot ");
  if (out.empty()) return usage_error("plot: -o OUT.png is needed", "plot ");
  p.errors = o.errors;
  p.font = default_font();
  Reader reader;
  DataSet d;
  int status = kExitOk;
  if (!read_set(reader, o.files[0], o.c, o.set, d, status)) return status;
  // Only the last path component is shown: out/run.dat with --set 2 --errors gives "run.dat, data
  // set 2, errors".
  p.subtitle = fs::path(o.files[0]).filename().string() + ", data set " + std::to_string(o.set) +
               (o.errors ? ", errors" : "");
  // The result is the reason for a failure, empty on success. A failure replaces the read's status
  // with 2; otherwise a data set with messages still exits with 1 although its picture was
  // written.
  const std::string error = write_plot(d, p, out);
  if (!error.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), error.c_str());
    return kExitUsage;
  }
  return status;
}

}  // namespace ds2d
