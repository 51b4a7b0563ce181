// One data set as ds2d holds it: the fields of a reader call, its arrays as
// spans, which parts a read reached, and what is wrong with its shape or its
// text fields that the readers take without a word.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "format_detection.h"
#include "get2da.h"

namespace ds2d {

inline constexpr int kTitleLen = 80;
inline constexpr int kCaptionLen = 40;
inline constexpr int kNoMoreDataSets = GET2DA_NO_MORE_DATA_SETS;
inline constexpr int kFailed = GET2DA_FAILED;
inline constexpr int kValuesOnly = GET2DA_VALUES_ONLY;
inline constexpr int kPairs = GET2DA_PAIRS;
inline constexpr int kValuesThenErrors = GET2DA_VALUES_THEN_ERRORS;

// One data set as a reader returned it. The arrays point into the reader's
// workspace and stay valid until its next call; they are empty where a failed
// read left them unknown (values of a read that ended early, coordinates of an
// axis that could not be read).
struct DataSet {
  char longtitle1[kTitleLen], longtitle2[kTitleLen], longtitle3[kTitleLen];
  char xcaption[kCaptionLen], xcaption2[kCaptionLen], ycaption[kCaptionLen], ycaption2[kCaptionLen],
      zcaption[kCaptionLen], zcaption2[kCaptionLen];
  int ixcode = 0, iycode = 0, izcode = 0, iflag = 0, nuserecs = 0;
  int nxc = 0, ixmode = 0, nyc = 0, iymode = 0, ndata = 0;
  std::span<const float> x, y, data, e;
  // Which parts a read that ended early reached; all true otherwise. An
  // axis whose code is known but whose coordinates are not (the read ended
  // before them, or they failed) has x_known (y_known) false.
  bool x_code_known = true, y_code_known = true;
  bool user_known = true, x_known = true, y_known = true, grid_known = true;
  bool x_failed = false, y_failed = false;  // the axis could not be read (999 in its code)

  // Grid size by the axis modes; consistent when nx * ny == ndata and every
  // coordinate and value is at hand.
  int nx() const { return nxc - ixmode; }
  int ny() const { return nyc - iymode; }
  bool grid_consistent() const;
};

// What no user means in a data set that the readers take without a word:
// negative counts, or axes that do not match the grid. Empty when none.
std::string shape_problem(const DataSet& set);
// shape_problem, and for a text file a tab or a carriage return in a text
// field, which the reader keeps as a character.
// With the line the data set begins on (text; 0 when not known), the line
// and column of a field are named.
// `carriage_return`, if given, tells whether the problem is a carriage return.
std::string content_problem(const DataSet& set, Format format, long long start_line = 0,
                            bool* carriage_return = nullptr);

// A fixed-length field with its trailing blanks removed.
std::string trimmed(std::span<const char> field);
template <std::size_t N>
std::string trimmed(const char (&field)[N]) {
  return trimmed(std::span<const char>(field, N));
}

}  // namespace ds2d
