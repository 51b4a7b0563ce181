// The two files of the benchmark's data set, record by record, as the readers
// take them: the text file with its flag in columns 1-2 ("(I2,A)"), and the
// binary file framed with 4-byte length words, or libf2c's 8-byte ones.
#pragma once

#include <cstdint>
#include <string>

#include "peers/peers.h"

namespace peers {

std::string text_file(const DataSet& d, int iflag);
// Lines ahead of the value records of the text file.
std::int64_t text_header_lines(Grid grid);

std::string binary_file(const DataSet& d, int iflag, bool f2c_words);
// Offset of the payload of the first value record in a 4-byte framed file.
std::int64_t binary_values_offset(Grid grid);

}  // namespace peers
