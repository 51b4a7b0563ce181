// Exported names of the binary reader, its axis reader and the binary writer.
#include "binaryfile/binaryfile.h"
#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"

// The nine character lengths follow the 24 arguments; the fixed lengths 80
// and 40 apply whatever they say.
extern "C" EXPORT void get2db_(const int* ind, float* x, float* y, float* data, float* e,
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
  binaryfile::get2db(args);
}

extern "C" EXPORT void getaxisb_(int* count, const int* capacity, int* status, const int* unit,
                                 float* coordinates) noexcept {
  dataset::Call report(*unit, dataset::Routine::Reader);  // its own report, the axis as X
  binaryfile::getaxisb(*count, *capacity, *status, *unit, coordinates);
}

extern "C" EXPORT void put2db_(const int* ind, const int* iflag, const float* x, const float* y,
                               const float* data, const float* e, float* scale, const int* ndata,
                               int* izcode, const int* nxc, const int* ixmode, const int* ixcode,
                               const int* nyc, const int* iymode, const int* iycode,
                               const char* longtitle1, const char* xcaption, const char* xcaption2,
                               const char* ycaption, const char* ycaption2, const char* zcaption,
                               const char* zcaption2, const int* nuserecs, const char* longtitle2,
                               const char* longtitle3, CharLen, CharLen, CharLen, CharLen, CharLen,
                               CharLen, CharLen, CharLen, CharLen) noexcept {
  // The passed lengths are ignored: titles are 80 characters, captions 40.
  dataset::Call report(*ind, dataset::Routine::Writer);  // holds the unit for the call
  dataset::WriterArgs args =
      dataset::writer_args(ind, iflag, x, y, data, e, scale, ndata, izcode, nxc, ixmode, ixcode,
                           nyc, iymode, iycode, longtitle1, xcaption, xcaption2, ycaption,
                           ycaption2, zcaption, zcaption2, nuserecs, longtitle2, longtitle3);
  binaryfile::put2db(args);
  report.writer_done(args);
}
