// Exported name of the text writer.
#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "textfile/textfile.h"

extern "C" EXPORT void put2da_(const int* ind, const int* iflag, const float* x, const float* y,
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
  textfile::put2da(args);
  report.writer_done(args);
}
