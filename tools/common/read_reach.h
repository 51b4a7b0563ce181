// What a reader call reached, from the library's report of it.
#pragma once

#include "get2da.h"

namespace programs {

// Whether a failed read ended the call early: a failed statement other than
// an axis's, an invalid layout flag, or the end of the file inside the data
// set. The unit is then no longer at the start of a data set, and nothing
// from the failed record on was read.
bool ended_early(const get2da_report& r);

// The record a read that ended early stopped at: the one that failed, or the
// values when the report names none.
int stopped_at(const get2da_report& r);

}  // namespace programs
