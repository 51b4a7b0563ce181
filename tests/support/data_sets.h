// Data sets as the readers and writers of both file formats take them: the
// argument lists over a test's own fields, a data set owning every field with
// the worked example, and the marked fields of a reader call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dataset/dataset.h"
#include "support/fields.h"

namespace test_support {

using TitleField = std::array<char, dataset::kTitleLen>;
using CaptionField = std::array<char, dataset::kCaptionLen>;

// The readers' arguments over f, whose members carry the routines' names
// (x, y, data and e with data(), the titles and captions as fields).
template <typename Fields>
dataset::ReaderArgs reader_args_of(int& ind, Fields& f) {
  return {ind,         f.x.data(), f.y.data(),   f.data.data(), f.e.data(),   f.ndata,
          f.izcode,    f.iflag,    f.nxc,        f.ixmode,      f.ixcode,     f.nyc,
          f.iymode,    f.iycode,   f.longtitle1, f.xcaption,    f.xcaption2,  f.ycaption,
          f.ycaption2, f.zcaption, f.zcaption2,  f.nuserecs,    f.longtitle2, f.longtitle3};
}

// The writers' arguments over f likewise, with the scale given apart.
template <typename Fields>
dataset::WriterArgs writer_args_of(const int& ind, Fields& f, float& scale) {
  return {ind,          f.iflag,     f.x.data(),  f.y.data(),   f.data.data(),
          f.e.data(),   scale,       f.ndata,     f.izcode,     f.nxc,
          f.ixmode,     f.ixcode,    f.nyc,       f.iymode,     f.iycode,
          f.longtitle1, f.xcaption,  f.xcaption2, f.ycaption,   f.ycaption2,
          f.zcaption,   f.zcaption2, f.nuserecs,  f.longtitle2, f.longtitle3};
}

// A data set as the writers take it, owning every field: blank texts, values
// only, scale 1.
struct DataSet {
  TitleField longtitle1 = field<dataset::kTitleLen>(""), longtitle2 = longtitle1,
             longtitle3 = longtitle1;
  CaptionField xcaption = field<dataset::kCaptionLen>(""), xcaption2 = xcaption,
               ycaption = xcaption, ycaption2 = xcaption, zcaption = xcaption, zcaption2 = xcaption;
  int iflag = dataset::kValuesOnly, ndata = 0, izcode = 0;
  int nxc = 0, ixmode = 0, ixcode = 0, nyc = 0, iymode = 0, iycode = 0, nuserecs = 0;
  float scale = 1.0f;
  std::vector<float> x, y, data, e;

  // The writers' arguments on `unit`, which must outlive them.
  dataset::WriterArgs args(const int& unit) { return writer_args_of(unit, *this, scale); }
};

// The writers' grid: (nxc - ixmode) x (nyc - iymode) cells.
inline std::int64_t grid(const DataSet& d) {
  return (static_cast<std::int64_t>(d.nxc) - d.ixmode) *
         (static_cast<std::int64_t>(d.nyc) - d.iymode);
}

// The data set of the worked example: three columns, two rows, one user record.
inline DataSet worked_example() {
  using dataset::kCaptionLen;
  using dataset::kTitleLen;
  DataSet d;
  d.longtitle1 = field<kTitleLen>("Worked example: three columns, two rows");
  d.ixcode = 5;
  d.xcaption = field<kCaptionLen>("Position");
  d.xcaption2 = field<kCaptionLen>("mm");
  d.iycode = -12;
  d.ycaption = field<kCaptionLen>("Time");
  d.ycaption2 = field<kCaptionLen>("s");
  d.izcode = 100;
  d.zcaption = field<kCaptionLen>("Counts");
  d.zcaption2 = field<kCaptionLen>("per bin");
  d.nuserecs = 1;
  d.longtitle2 = field<kTitleLen>("First user record");
  d.longtitle3 = field<kTitleLen>("Not written: one user record only");
  d.nxc = 3;
  d.x = {0.5f, 1.5f, 2.5f};
  d.nyc = 2;
  d.y = {10.0f, 20.0f};
  d.scale = 0.1f;
  d.ndata = 6;
  d.data = {1.0f, -2.5f, 123.456f, 0.001f, 3.0f, -0.0f};
  d.e = {9.0f, 9.0f, 9.0f, 9.0f, 9.0f, 9.0f};
  return d;
}

// What the fields of a reader call hold before it, so that what the call
// leaves alone shows.
inline constexpr float kUntouched = -99.0f;  // the arrays
inline constexpr int kUnset = -7;            // the integer fields
inline constexpr int kPassedMode = 7;        // the modes, as a caller passes them
inline constexpr char kFill = '#';           // the character fields

// The fields of one reader call, set up as a caller would: the unit in ind,
// the capacities in nxc, nyc and ndata, everything else marked.
template <std::size_t Room>
struct ReaderCall {
  static constexpr std::size_t kRoom = Room;
  std::array<float, Room> x, y, data, e;
  int ind, ndata, izcode = kUnset, iflag = kUnset, nxc, ixmode = kPassedMode, ixcode = kUnset, nyc,
                  iymode = kPassedMode, iycode = kUnset, nuserecs = kUnset;
  TitleField longtitle1, longtitle2, longtitle3;
  CaptionField xcaption, xcaption2, ycaption, ycaption2, zcaption, zcaption2;

  ReaderCall(int unit, int axis_room, int data_room)
      : ind(unit), ndata(data_room), nxc(axis_room), nyc(axis_room) {
    for (auto* a : {&x, &y, &data, &e}) a->fill(kUntouched);
    for (auto* t : {&longtitle1, &longtitle2, &longtitle3}) t->fill(kFill);
    for (auto* c : {&xcaption, &xcaption2, &ycaption, &ycaption2, &zcaption, &zcaption2})
      c->fill(kFill);
  }
  dataset::ReaderArgs args() { return reader_args_of(ind, *this); }
};

}  // namespace test_support
