// CR LF line endings and tabs in a text file.
#include "text_hazards.h"

#include <sys/stat.h>

#include <cstdio>

namespace ds2d {

std::string TextHazards::line_endings() const {
  if (cr_line == 0) return "";
  return "line " + std::to_string(cr_line) +
         " ends with a carriage return: the file has CR LF line endings, and the reader keeps "
         "the CR as data; ds2d fix-endings writes the file with LF";
}

std::string TextHazards::tab() const {
  if (tab_line == 0) return "";
  return "line " + std::to_string(tab_line) + ", column " + std::to_string(tab_column) +
         " holds a tab, which fixed fields take as one character, not as blanks";
}

TextHazards text_hazards(const std::string& path) {
  TextHazards h;
  struct stat st {};
  // Only files that end: a device such as /dev/zero would be read for ever.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return h;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return h;
  long long line = 1, column = 0;
  bool after_cr = false;
  for (int c; (c = std::fgetc(f)) != EOF && (h.cr_line == 0 || h.tab_line == 0);) {
    ++column;
    if (c == '\n') {
      if (after_cr && h.cr_line == 0) h.cr_line = line;
      ++line;
      column = 0;
    } else if (c == '\t' && h.tab_line == 0) {
      h.tab_line = line;
      h.tab_column = column;
    }
    after_cr = c == '\r';
  }
  if (after_cr && h.cr_line == 0) h.cr_line = line;  // the last line, without its line feed
  std::fclose(f);
  return h;
}

}  // namespace ds2d
