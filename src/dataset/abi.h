// Conventions of the exported routines: Fortran names, every argument by
// pointer, character lengths by value after all other arguments.
#pragma once

#include <cstddef>
#include <string_view>

#include "dataset/dataset.h"
#include "get2da.h"

#define EXPORT __attribute__((visibility("default")))

// Hidden length of a character argument: a 32-bit integer passed by value.
using CharLen = int;

namespace dataset {

// A character argument as text: empty when its pointer is null or its
// length not positive.
inline std::string_view text_of(const char* p, CharLen len) {
  return len > 0 && p != nullptr ? std::string_view(p, static_cast<std::size_t>(len))
                                 : std::string_view();
}

}  // namespace dataset

namespace dataset {

// The readers' 24 arguments as the exported names receive them, bound to
// their fixed lengths (80 for titles and user records, 40 for captions).
inline ReaderArgs reader_args(const int* ind, float* x, float* y, float* data, float* e, int* ndata,
                              int* izcode, int* iflag, int* nxc, int* ixmode, int* ixcode, int* nyc,
                              int* iymode, int* iycode, char* longtitle1, char* xcaption,
                              char* xcaption2, char* ycaption, char* ycaption2, char* zcaption,
                              char* zcaption2, int* nuserecs, char* longtitle2, char* longtitle3) {
  return {*ind,
          x,
          y,
          data,
          e,
          *ndata,
          *izcode,
          *iflag,
          *nxc,
          *ixmode,
          *ixcode,
          *nyc,
          *iymode,
          *iycode,
          Title(longtitle1, kTitleLen),
          Caption(xcaption, kCaptionLen),
          Caption(xcaption2, kCaptionLen),
          Caption(ycaption, kCaptionLen),
          Caption(ycaption2, kCaptionLen),
          Caption(zcaption, kCaptionLen),
          Caption(zcaption2, kCaptionLen),
          *nuserecs,
          Title(longtitle2, kTitleLen),
          Title(longtitle3, kTitleLen)};
}

// The writers' 25 arguments, likewise.
inline WriterArgs writer_args(const int* ind, const int* iflag, const float* x, const float* y,
                              const float* data, const float* e, float* scale, const int* ndata,
                              int* izcode, const int* nxc, const int* ixmode, const int* ixcode,
                              const int* nyc, const int* iymode, const int* iycode,
                              const char* longtitle1, const char* xcaption, const char* xcaption2,
                              const char* ycaption, const char* ycaption2, const char* zcaption,
                              const char* zcaption2, const int* nuserecs, const char* longtitle2,
                              const char* longtitle3) {
  return {*ind,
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
          ConstTitle(longtitle1, kTitleLen),
          ConstCaption(xcaption, kCaptionLen),
          ConstCaption(xcaption2, kCaptionLen),
          ConstCaption(ycaption, kCaptionLen),
          ConstCaption(ycaption2, kCaptionLen),
          ConstCaption(zcaption, kCaptionLen),
          ConstCaption(zcaption2, kCaptionLen),
          *nuserecs,
          ConstTitle(longtitle2, kTitleLen),
          ConstTitle(longtitle3, kTitleLen)};
}

}  // namespace dataset
