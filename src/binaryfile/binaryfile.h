// The binary data-set file: its reader GET2DB with the axis reader GETAXISB,
// and its writer PUT2DB. Each works on a unit its caller has connected
// unformatted.
#pragma once

#include "dataset/dataset.h"

namespace binaryfile {

// Reads the next data set from unit args.ind (the readers' argument order).
void get2db(dataset::ReaderArgs& args);
// Reads one axis: its count record, then a record of that many coordinates.
void getaxisb(int& count, const int& capacity, int& status, const int& unit, float* coordinates);
// Writes one data set on unit args.ind (the writers' argument order).
void put2db(dataset::WriterArgs& args);

}  // namespace binaryfile
