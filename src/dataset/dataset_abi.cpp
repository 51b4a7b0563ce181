// Exported names of the message routine and of the unit interface for callers.
#include <string_view>

#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"

namespace {
// The view borrows the caller's characters and keeps trailing blanks, so "OLD  " passed with
// length 5 stays five characters long.
std::string_view text_of(const char* p, CharLen len) {
  return len > 0 && p != nullptr ? std::string_view(p, static_cast<std::size_t>(len))
                                 : std::string_view();
}
}  // namespace

extern "C" EXPORT void error_(const char* text, CharLen text_len) noexcept {
  dataset::write_message(text_of(text, text_len));
}

extern "C" EXPORT void uopen_(const int* unit, const char* file, const char* status,
                              const char* form, int* iostat, CharLen file_len, CharLen status_len,
                              CharLen form_len) noexcept {
  recio::ConnectRequest request;
  request.unit = *unit;
  request.file = file;
  // Clamped before the cast, since a negative length such as -1 would turn into a huge unsigned
  // size.
  request.file_len = file_len > 0 ? static_cast<std::size_t>(file_len) : 0;
  // Both views point into the caller's arguments, which need no terminating null because the
  // hidden lengths bound them.
  request.status = text_of(status, status_len);
  request.form = text_of(form, form_len);
  *iostat = recio::connect(request).code;
}

extern "C" EXPORT void uclose_(const int* unit, int* iostat) noexcept {
  *iostat = recio::disconnect(*unit).code;
}
