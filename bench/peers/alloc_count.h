// Counts the heap allocations of this process between start and stop: malloc,
// calloc and realloc are replaced by counting versions (operator new comes
// through malloc), which hand the work to the C library's own allocator.
#pragma once

#include <cstdint>

namespace peers {

struct AllocCount {
  std::int64_t calls = 0, bytes = 0;
};

void start_counting();
AllocCount stop_counting();

}  // namespace peers
