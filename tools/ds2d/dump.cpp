// ds2d dump: one data set's grid as rows of numbers, the axes first.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "ds2d.h"
#include "numbers.h"
#include "one_set.h"
#include "options.h"
#include "subcommands.h"

namespace ds2d {
namespace {

// Prints one data set as a table of text. cmd_dump gathers the options, has read_set fill the data
// set, then turns axes and grid into rows of strings before printing anything, because the column
// width depends on the longest cell. The same rows serve both the comma-separated and the aligned
// output.
constexpr const char* kDumpHelp =
    "usage: ds2d dump [--text|--binary] [--set N] [--csv] [--errors] FILE\n"
    "Prints one data set's grid as rows: Y down, X across, with the X positions as the\n"
    "first row and the Y positions as the first column (bins by their centres). Numbers\n"
    "are the shortest that read back to the same single-precision value.\n"
    "  --set N    the N-th data set of the file (default 1)\n"
    "  --csv      comma-separated, for spreadsheets\n"
    "  --errors   the errors instead of the values\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

// Position of column or row i of an axis: the point, or the bin's centre.
float position(std::span<const float> coords, int mode, int i) {
  const auto k = static_cast<std::size_t>(i);
  // Mode 1 holds one more boundary than there are bins, so k + 1 exists for the last bin too:
  // boundaries 0, 2, 6 give centres 1 and 4.
  return mode == 1 ? 0.5f * (coords[k] + coords[k + 1]) : coords[k];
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
      // A true result means the argument was one of the shared options; a text in `error` then
      // says its use was wrong.
      if (!error.empty()) return usage_error("dump: " + error, "dump ");
    } else if (a == "--csv") {
      csv = true;
    } else if (a.starts_with("-") && a != "-") {
      // A lone `-` is not an option: it falls through to the file names.
      return usage_error("dump: unknown option " + a, "dump ");
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() != 1) return usage_error("dump: give one file", "dump ");
  Reader reader;
  DataSet d;
  int status = kExitOk;
  // On failure `status` is the exit status; after success it is still what the command returns at
  // its end.
  if (!read_set(reader, o.files[0], o.c, o.set, d, status)) return status;

  const int nx = d.nx(), ny = d.ny();
  const std::span<const float> grid = o.errors ? d.e : d.data;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{"y\\x"};
  for (int i = 0; i < nx; ++i) header.push_back(shortest(position(d.x, d.ixmode, i)));
  rows.push_back(header);
  for (int j = 0; j < ny; ++j) {
    std::vector<std::string> row{shortest(position(d.y, d.iymode, j))};
    // X runs fastest in the grid: with nx 3, column 1 of row 2 is element 1 + 2 * 3 = 7. The casts
    // come before the product, so it is not computed in int.
    for (int i = 0; i < nx; ++i)
      row.push_back(shortest(grid[static_cast<std::size_t>(i) +
                                  static_cast<std::size_t>(j) * static_cast<std::size_t>(nx)]));
    rows.push_back(row);
  }
  // One width for all columns, header and Y positions included, so the subtraction in the padding
  // below cannot go under zero.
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
        line += std::string(width - row[k].size(), ' ') + row[k];
      }
    }
    std::printf("%s\n", line.c_str());
  }
  return status;
}

}  // namespace ds2d
