// Exported names of the text reader and its axis reader.
#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "textfile/textfile.h"

// The nine character lengths follow the 24 arguments; the fixed lengths 80
// and 40 apply whatever they say.
extern "C" EXPORT void get2da_(const int* ind, float* x, float* y, float* data, float* e,
                               int* ndata, int* izcode, int* iflag, int* nxc, int* ixmode,
                               int* ixcode, int* nyc, int* iymode, int* iycode, char* longtitle1,
                               char* xcaption, char* xcaption2, char* ycaption, char* ycaption2,
                               char* zcaption, char* zcaption2, int* nuserecs, char* longtitle2,
                               char* longtitle3, CharLen, CharLen, CharLen, CharLen, CharLen,
                               CharLen, CharLen, CharLen, CharLen) noexcept {
  dataset::Call report(*ind, dataset::Routine::Reader);  // holds the unit for the call
  dataset::ReaderArgs args =
      dataset::reader_args(ind, x, y, data, e, ndata, izcode, iflag, nxc, ixmode, ixcode, nyc,
                           iymode, iycode, longtitle1, xcaption, xcaption2, ycaption, ycaption2,
                           zcaption, zcaption2, nuserecs, longtitle2, longtitle3);
  textfile::get2da(args);
}

extern "C" EXPORT void getaxis_(int* count, const int* capacity, int* status, const int* unit,
                                float* coordinates) noexcept {
  dataset::Call report(*unit, dataset::Routine::Reader);  // its own report, the axis as X
  textfile::getaxis(*count, *capacity, *status, *unit, coordinates);
}
