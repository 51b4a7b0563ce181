// The fixed record layouts of the text data-set file, compiled while the
// library is built: the reader and the writer share one definition of each,
// and a layout that does not compile fails the build.
#pragma once

#include "recio/recio.h"

namespace textfile {

// Title and user records: the 80 characters as they stand.
inline constexpr recio::FormatProgram kTitleLayout = recio::compile_fixed("(A80)");
// Code records: the code in columns 1-3, the captions in 4-43 and 44-83. With
// the count alone as its item the same layout gives the user-record count.
inline constexpr recio::FormatProgram kCodeLayout = recio::compile_fixed("(I3,2A40)");
// The flag record as the reader first takes it: columns 1-83 as text.
inline constexpr recio::FormatProgram kFlagTextLayout = recio::compile_fixed("(A83)");
// Flag record: the flag in columns 1-2, the value format text from column 3 on.
inline constexpr recio::FormatProgram kFlagLayout = recio::compile_fixed("(I2,A)");
// Axis count records as written: the count in columns 1-5.
inline constexpr recio::FormatProgram kAxisCountLayout = recio::compile_fixed("(I5)");
// Coordinate records as written: eight fields of 14 columns a line, seven
// significant digits.
inline constexpr recio::FormatProgram kCoordinateLayout = recio::compile_fixed("(1P,8E14.6)");
// Dimensions record as written: the grid size in columns 1-6 and 7-12, the
// scale in 13-32 with thirteen significant digits.
inline constexpr recio::FormatProgram kDimensionsLayout = recio::compile_fixed("(2I6,1P,E20.12)");

}  // namespace textfile
