// Exported names of the message routine and of the unit interface for callers.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"

namespace {
// Gives callers with C linkage the message routine, the units, the calling thread's report, and
// the format and outcome helpers. Text arrives as a pointer and a separate length, which text_of
// joins into a view; a null pointer or a length of 0 or less gives an empty one. The unit entries
// pass a request or a unit number on to recio and store the outcome's code in iostat. The message
// sink and the report belong to the calling thread, so both must be set or fetched on the thread
// that makes the data-set calls.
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
  // A negative length would become a huge size_t in the cast, so it is held at 0; the pointer
  // itself goes on unchanged.
  request.file_len = file_len > 0 ? static_cast<std::size_t>(file_len) : 0;
  request.status = text_of(status, status_len);
  request.form = text_of(form, form_len);
  *iostat = recio::connect(request).code;
}

extern "C" EXPORT void uclose_(const int* unit, int* iostat) noexcept {
  *iostat = recio::disconnect(*unit).code;
}

extern "C" EXPORT void get2da_set_message_sink(get2da_message_sink sink, void* context) noexcept {
  dataset::set_message_sink(sink, context);
}

extern "C" EXPORT void get2da_unit_position(const int* unit, get2da_position* position,
                                            int* iostat) noexcept {
  recio::Position p;
  *iostat = recio::unit_position(*unit, p).code;
  *position = {p.offset, p.line};
}

extern "C" EXPORT void get2da_unit_seek(const int* unit, const get2da_position* position,
                                        int* iostat) noexcept {
  *iostat = recio::seek_unit(*unit, {position->offset, position->line}).code;
}

extern "C" EXPORT void get2da_open_unit(int* unit, const char* file, const char* status,
                                        const char* form, int* iostat, CharLen file_len,
                                        CharLen status_len, CharLen form_len) noexcept {
  recio::ConnectRequest request;
  request.file = file;
  request.file_len = file_len > 0 ? static_cast<std::size_t>(file_len) : 0;
  request.status = text_of(status, status_len);
  request.form = text_of(form, form_len);
  *iostat = recio::connect_free_unit(request, {dataset::kEntryUnit}, *unit).code;
}

extern "C" EXPORT void get2da_last_report(get2da_report* report) noexcept {
  *report = dataset::last_report();
}

extern "C" EXPORT int get2da_detect_format(const char* bytes, long long n) noexcept {
  return dataset::detect_format(bytes, n);
}

extern "C" EXPORT int get2da_outcome_text(int outcome, char* text, int size) noexcept {
  try {
    const std::string words = recio::outcome_text(recio::Outcome{outcome});
    if (size > 0 && text != nullptr) {
      // One byte is kept for the terminator: 11 characters with a size of 8 copy 7 and put the
      // zero at text[7]. The size > 0 test has to come first, since 0 - 1 would wrap to the
      // largest size_t.
      const std::size_t n = std::min(words.size(), static_cast<std::size_t>(size) - 1);
      std::memcpy(text, words.data(), n);
      text[n] = '\0';
    }
    // The full length, not the copied one, so a result equal to or above size tells the caller
    // that the text was cut.
    return static_cast<int>(words.size());
  } catch (...) {  // no memory for the text
    if (size > 0 && text != nullptr) text[0] = '\0';
    return 0;
  }
}
