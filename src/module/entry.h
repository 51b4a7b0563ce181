// The host entry: one call reads the first data set of the file named by the
// host's "FILE" parameter into the static workspace and hands the results over.
#pragma once

#include "dataset/dataset.h"

namespace entry {

// Unit the entry reads its file on.
inline constexpr int kEntryUnit = dataset::kEntryUnit;

// The host passes pars_get and pars_put through untouched; the entry never
// looks behind them.
void run(void* pars_get, void* pars_put);

}  // namespace entry
