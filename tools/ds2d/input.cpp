// Opening an input file.
#include "input.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

#include "reader.h"
#include "units.h"

namespace ds2d {

// Decides how a path is shown, matched by extension and opened. open_input reduces every failure
// to one number, turned into text once for both the printed line and the caller.
std::string shown_name(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

bool ends_in(std::string_view path, std::string_view ext) {
  // Without this test a short path would put the start iterator before its beginning.
  if (path.size() < ext.size()) return false;
  return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                    [](char a, char b) {
                      // tolower is undefined for negative values, which a plain char can hold.
                      return std::tolower(static_cast<unsigned char>(a)) ==
                             std::tolower(static_cast<unsigned char>(b));
                    });
}

bool open_input(Reader& reader, const std::string& path, const Common& c, bool on_stdout,
                std::string* reason) {
  struct stat st {};
  int iostat = 0;
  // A directory can often be opened and fails only when read, so it is refused early.
  if (path != kStandardInput && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    iostat = EISDIR;
  } else {
    iostat = reader.open(path, c.forced);
  }
  if (iostat == 0) return true;
  const std::string why = outcome_text(iostat);
  std::fprintf(on_stdout ? stdout : stderr, "%s%s: cannot open: %s\n",
               on_stdout ? "" : "ds2d: ", shown_name(path).c_str(), why.c_str());
  if (reason) *reason = why;
  return false;
}

}  // namespace ds2d
