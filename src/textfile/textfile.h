// The text data-set file: its reader GET2DA with the axis reader GETAXIS, and
// its writer PUT2DA. Each works on a unit its caller has connected formatted.
#pragma once

#include "dataset/dataset.h"

namespace textfile {

// Reads the next data set from unit args.ind (the readers' argument order).
void get2da(dataset::ReaderArgs& args);
// Reads one axis: its count (list-directed), then that many coordinates.
void getaxis(int& count, const int& capacity, int& status, const int& unit, float* coordinates);
// Writes one data set on unit args.ind (the writers' argument order).
void put2da(dataset::WriterArgs& args);

}  // namespace textfile
