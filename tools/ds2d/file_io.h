// Whole files through descriptors, past interrupted calls.
#pragma once

#include <string>
#include <string_view>

namespace ds2d {

// Appends everything `fd` gives until its end to `bytes`; 0 or the system's
// number of the read that failed.
int read_whole(int fd, std::string& bytes);
// Writes all of `bytes` to `fd`; 0 or the system's number.
int write_whole(int fd, std::string_view bytes);

}  // namespace ds2d
