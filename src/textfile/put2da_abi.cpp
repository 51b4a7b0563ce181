// Exported name of the text writer.
#include "dataset/abi.h"
#include "dataset/dataset.h"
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
  dataset::WriterArgs args{*ind,
                           *iflag,
                           x,
                           y,
                           data,
                           e,
                           *scale,
                           *ndata,
                           *izcode,
                           *nxc,
                           *ixmode,
                           *ixcode,
                           *nyc,
                           *iymode,
                           *iycode,
                           dataset::ConstTitle(longtitle1, dataset::kTitleLen),
                           dataset::ConstCaption(xcaption, dataset::kCaptionLen),
                           dataset::ConstCaption(xcaption2, dataset::kCaptionLen),
                           dataset::ConstCaption(ycaption, dataset::kCaptionLen),
                           dataset::ConstCaption(ycaption2, dataset::kCaptionLen),
                           dataset::ConstCaption(zcaption, dataset::kCaptionLen),
                           dataset::ConstCaption(zcaption2, dataset::kCaptionLen),
                           *nuserecs,
                           dataset::ConstTitle(longtitle2, dataset::kTitleLen),
                           dataset::ConstTitle(longtitle3, dataset::kTitleLen)};
  textfile::put2da(args);
}
