// Exported name of the host entry.
#include "dataset/abi.h"
#include "get2da.h"
#include "module/entry.h"

extern "C" EXPORT void g_get2da__(void* pars_get, void* pars_put) noexcept {
  entry::run(pars_get, pars_put);
}
