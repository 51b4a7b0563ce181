// Exported name of passing over a data set.
#include "dataset/abi.h"
#include "get2da.h"
#include "module/pass_over.h"

extern "C" EXPORT void get2da_pass_over(const int* unit, int* izcode) noexcept {
  pass_over::run(*unit, *izcode);
}
