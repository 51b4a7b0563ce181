// What fixed text fields take as characters, found in a text file's bytes.
#pragma once

#include <string>

namespace ds2d {

// Where a text file holds what fixed fields take as characters: the first
// line that ends in a carriage return, the first tab. Numbers from 1, 0 for none.
struct TextHazards {
  long long cr_line = 0;
  long long tab_line = 0, tab_column = 0;
  std::string line_endings() const;  // the CR LF problem, or empty
  std::string tab() const;           // where the first tab is, or empty
};
TextHazards text_hazards(const std::string& path);

}  // namespace ds2d
