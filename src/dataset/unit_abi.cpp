// Exported names of the unit interface: connecting a unit (a given one or
// the first free one), disconnecting it, and its position between calls.
#include <cstddef>

#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"

namespace {

// A connection request for a file, status and form as the callers pass them.
recio::ConnectRequest request_of(const char* file, const char* status, const char* form,
                                 CharLen file_len, CharLen status_len, CharLen form_len) {
  // The unit member keeps its default here: uopen_ fills it in afterwards, while get2da_open_unit
  // has the number chosen for it.
  recio::ConnectRequest request;
  request.file = file;
  // Without the test a length of -1 would turn into the largest size_t.
  request.file_len = file_len > 0 ? static_cast<std::size_t>(file_len) : 0;
  request.status = dataset::text_of(status, status_len);
  request.form = dataset::text_of(form, form_len);
  return request;
}

}  // namespace

extern "C" EXPORT void uopen_(const int* unit, const char* file, const char* status,
                              const char* form, int* iostat, CharLen file_len, CharLen status_len,
                              CharLen form_len) noexcept {
  recio::ConnectRequest request = request_of(file, status, form, file_len, status_len, form_len);
  request.unit = *unit;
  *iostat = recio::connect(request).code;
}

extern "C" EXPORT void uclose_(const int* unit, int* iostat) noexcept {
  *iostat = recio::disconnect(*unit).code;
}

// Here unit is an output, filled with the number of the unit that was picked. The list holding
// kEntryUnit (52) keeps that unit out of the choice, so the module entry can still read its own
// file on it.
extern "C" EXPORT void get2da_open_unit(int* unit, const char* file, const char* status,
                                        const char* form, int* iostat, CharLen file_len,
                                        CharLen status_len, CharLen form_len) noexcept {
  const recio::ConnectRequest request =
      request_of(file, status, form, file_len, status_len, form_len);
  *iostat = recio::connect_free_unit(request, {dataset::kEntryUnit}, *unit).code;
}

// The position is stored whatever the outcome, so a caller must look at iostat before relying on
// it.
extern "C" EXPORT void get2da_unit_position(const int* unit, get2da_position* position,
                                            int* iostat) noexcept {
  recio::Position p;
  *iostat = recio::unit_position(*unit, p).code;
  *position = {p.offset, p.line};
}

// Offset and line travel as a pair, in the order get2da_unit_position stores them, so a position
// taken there can be handed back here unchanged.
extern "C" EXPORT void get2da_unit_seek(const int* unit, const get2da_position* position,
                                        int* iostat) noexcept {
  *iostat = recio::seek_unit(*unit, {position->offset, position->line}).code;
}
