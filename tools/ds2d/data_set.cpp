// A data set's grid, its shape and its text fields.
#include "data_set.h"

#include "blanks.h"

namespace ds2d {

// Checks a data set's grid and text fields and puts what is wrong into a sentence, with an empty
// string for nothing to report. The grid test takes the axis sizes after their modes and
// multiplies them as long long, so a product beyond int cannot wrap round to match ndata.
// content_problem starts with shape_problem, and goes on to the text fields for the text format
// alone. Nothing here changes the data set.
bool DataSet::grid_consistent() const {
  const long long cells = static_cast<long long>(nx()) * ny();
  return nxc >= 0 && nyc >= 0 && nx() >= 0 && ny() >= 0 && cells == ndata &&
         static_cast<std::size_t>(nxc) <= x.size() && static_cast<std::size_t>(nyc) <= y.size() &&
         data.size() == static_cast<std::size_t>(cells) &&
         e.size() == static_cast<std::size_t>(cells);
}

std::string shape_problem(const DataSet& d) {
  // Tested first, so that a negative count is named as such and not as axes that miss the grid.
  if (d.nxc < 0 || d.nyc < 0)
    return "negative coordinate counts (X " + std::to_string(d.nxc) + ", Y " +
           std::to_string(d.nyc) + "), which the reader takes as given";
  // The sign tests guard the product: sizes of -2 and -3 would give 6 and could match ndata. A
  // count of 0 with a mode of 1 already gives -1.
  if (d.nx() < 0 || d.ny() < 0 ||
      static_cast<long long>(d.nx()) * d.ny() != static_cast<long long>(d.ndata))
    return "its axes (" + std::to_string(d.nxc) + " X and " + std::to_string(d.nyc) +
           " Y coordinates) do not match its grid of " + std::to_string(d.ndata) + " values";
  return "";
}

std::string content_problem(const DataSet& d, Format format, long long start_line,
                            bool* carriage_return) {
  if (carriage_return) *carriage_return = false;
  if (std::string shape = shape_problem(d); !shape.empty()) return shape;
  if (format != Format::Text) return "";
  // Each field with the line (after the data set's first) and column it begins in.
  struct Field {
    const char* name;
    std::span<const char> bytes;
    int line, column;
  };
  // A user record the data set does not declare gets length 0, so its bytes are not scanned.
  const std::size_t user1 = d.nuserecs >= 1 ? kTitleLen : 0,
                    user2 = d.nuserecs >= 2 ? kTitleLen : 0;
  const Field fields[] = {
      {"the title", {d.longtitle1, kTitleLen}, 0, 1},
      {"the first X caption", {d.xcaption, kCaptionLen}, 1, 4},
      {"the second X caption", {d.xcaption2, kCaptionLen}, 1, 44},
      {"the first Y caption", {d.ycaption, kCaptionLen}, 2, 4},
      {"the second Y caption", {d.ycaption2, kCaptionLen}, 2, 44},
      {"the first Z caption", {d.zcaption, kCaptionLen}, 3, 4},
      {"the second Z caption", {d.zcaption2, kCaptionLen}, 3, 44},
      {"user record 1", {d.longtitle2, user1}, 5, 1},
      {"user record 2", {d.longtitle3, user2}, 6, 1},
  };
  // The table is in line order, so the first hit is the earliest one in the data set.
  for (const Field& f : fields) {
    for (std::size_t k = 0; k < f.bytes.size(); ++k) {
      if (f.bytes[k] != '\t' && f.bytes[k] != '\r') continue;
      if (carriage_return) *carriage_return = f.bytes[k] == '\r';
      std::string at =
          start_line > 0 ? "line " + std::to_string(start_line + f.line) + ", column " +
                               std::to_string(f.column + static_cast<int>(k)) + " (" + f.name + ")"
                         : std::string(f.name) + ", character " + std::to_string(k + 1);
      return at + (f.bytes[k] == '\t'
                       ? ": a tab, which the reader keeps as one character (fixed fields do not "
                         "expand tabs)"
                       : ": a carriage return, which the reader keeps as a character (a line "
                         "ending in CR LF)");
    }
  }
  return "";
}

std::string trimmed(std::span<const char> field) {
  return std::string(programs::without_trailing_blanks({field.data(), field.size()}));
}

}  // namespace ds2d
