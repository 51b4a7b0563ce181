// The eight host functions, exported from the executable so that a module it
// loads binds to them. pars_get is the host's ParameterStore, pars_put the
// CallRecord of the call in progress; the information and error calls, which
// carry neither, go to the call in progress too.
#include <cstring>
#include <new>
#include <string>

#include "get2da.h"
#include "stores.h"

// Default visibility keeps these functions visible to a loaded module even when the build hides
// symbols by default.
#define HOST_EXPORT __attribute__((visibility("default")))

namespace {

using host::CallRecord;
using host::Result;

// The cast is right only because main passes the address of a CallRecord as the entry's second
// argument. A null pointer stays null, so each caller tests the result before use.
CallRecord* record_of(void* pars_put) { return static_cast<CallRecord*>(pars_put); }

// A refusal leaves a line such as "X: no array" in the record in place of the result.
void refuse(CallRecord& record, const std::string& name, const char* why) {
  record.refused.push_back(name + ": " + why);
}

// Copies `count` values, or none when the count is 0 or less.
bool copy_values(const float* values, std::size_t count, Result& result) {
  // The count is tested before the pointer, so an empty array may come with a null pointer; only a
  // null pointer with a positive count fails.
  if (count == 0) return true;
  if (values == nullptr) return false;
  // The record is reported after the entry has returned, so it needs its own copy and not the
  // module's pointer.
  result.values.assign(values, values + count);
  return true;
}

}  // namespace

extern "C" HOST_EXPORT int module_version_ok__(const int* module_version,
                                               const int* interface_version) noexcept {
  if (module_version == nullptr || interface_version == nullptr) return 0;
  // Both numbers must equal the host's exactly; a newer or older version on either side gives 0.
  return *module_version == host::kInterfaceVersion && *interface_version == host::kInterfaceVersion
             ? 1
             : 0;
}

// No record is passed in, so the text goes to the one main registers around each entry call;
// outside a call it is dropped. Since the function is noexcept, an exception that left it would
// end the program, hence the catch-all.
extern "C" HOST_EXPORT void module_information__(const char* text, int text_len) noexcept {
  CallRecord* record = host::current_call();
  if (record == nullptr) return;
  try {
    record->information.push_back(host::text_of(text, text_len));
  } catch (...) {
  }
}

extern "C" HOST_EXPORT void module_get_string__(void* pars_get, const char* name, char* value,
                                                int name_len, int value_len) noexcept {
  if (value == nullptr || value_len <= 0) return;
  const std::size_t room = static_cast<std::size_t>(value_len);
  // Blanking the field first means that a null store, an unknown name or an exception leaves it
  // all blank. It also pads: "a.dat" in an 80-character field is followed by 75 blanks, with no
  // terminating null.
  std::memset(value, ' ', room);
  if (pars_get == nullptr) return;
  try {
    const auto* store = static_cast<const host::ParameterStore*>(pars_get);
    const std::string* v = store->find(host::name_of(name, name_len));
    if (v == nullptr) return;
    // The store holds at most 80 characters; a shorter field takes what fits.
    std::memcpy(value, v->data(), v->size() < room ? v->size() : room);
  } catch (...) {
  }
}

extern "C" HOST_EXPORT void module_error__(const char* routine, const char* message,
                                           const char* hint, int routine_len, int message_len,
                                           int hint_len) noexcept {
  CallRecord* record = host::current_call();
  if (record == nullptr) return;
  try {
    record->errors.push_back({host::text_of(routine, routine_len),
                              host::text_of(message, message_len), host::text_of(hint, hint_len)});
  } catch (...) {
  }
}

extern "C" HOST_EXPORT void module_put_real_array__(void* pars_put, const char* name,
                                                    const float* values, const int* count,
                                                    int name_len) noexcept {
  CallRecord* record = record_of(pars_put);
  if (record == nullptr) return;
  try {
    const std::string n = host::name_of(name, name_len);
    Result result;
    result.kind = Result::Kind::RealArray;
    // The count is kept as passed, even when negative, while the number of values copied is never
    // below 0. A count of -3 is recorded as -3 with no values.
    result.count = count != nullptr ? *count : 0;
    const std::size_t elements = result.count > 0 ? static_cast<std::size_t>(result.count) : 0;
    // The limit is tested before the copy, so an oversized count is turned away before any value
    // is read or memory is reserved for it.
    if (elements > host::kMaxElements) return refuse(*record, n, "too many elements");
    if (!copy_values(values, elements, result)) return refuse(*record, n, "no array");
    record->put(n, std::move(result));
  } catch (const std::bad_alloc&) {
    // The name built inside the try block is out of scope here, so it is made again.
    refuse(*record, host::name_of(name, name_len), "out of memory");
  } catch (...) {
  }
}

extern "C" HOST_EXPORT void module_put_nd_real_array__(void* pars_put, const char* name,
                                                       const float* values, const int* dims,
                                                       const int* rank, int name_len) noexcept {
  CallRecord* record = record_of(pars_put);
  if (record == nullptr) return;
  try {
    const std::string n = host::name_of(name, name_len);
    Result result;
    result.kind = Result::Kind::Grid;
    // A null, zero or negative rank skips the loop and is stored as a grid with no dimensions and
    // no values.
    const int r = rank != nullptr ? *rank : 0;
    if (r > host::kMaxRank) return refuse(*record, n, "rank too high");
    if (r > 0 && dims == nullptr) return refuse(*record, n, "no dimensions");
    // The product of the extents, or 0 when one of them is 0 or less.
    std::size_t elements = r > 0 ? 1 : 0;
    // The loop goes on after an extent of 0 or less so that every extent is recorded as passed.
    // Extents 3, 0, 5 give products 3, 0, 0 and keep all three dimensions.
    for (int k = 0; k < r; ++k) {
      result.dims.push_back(dims[k]);
      if (dims[k] <= 0) elements = 0;
      const auto extent = static_cast<std::size_t>(dims[k] > 0 ? dims[k] : 0);
      // Dividing the limit instead of multiplying the extents keeps the test itself from
      // overflowing. The first condition also prevents a division by zero once the product is 0.
      if (elements != 0 && extent > host::kMaxElements / elements) {
        return refuse(*record, n, "too many elements");
      }
      elements *= extent;
    }
    if (!copy_values(values, elements, result)) return refuse(*record, n, "no array");
    record->put(n, std::move(result));
  } catch (const std::bad_alloc&) {
    refuse(*record, host::name_of(name, name_len), "out of memory");
  } catch (...) {
  }
}

extern "C" HOST_EXPORT void module_put_string__(void* pars_put, const char* name, const char* value,
                                                int name_len, int value_len) noexcept {
  CallRecord* record = record_of(pars_put);
  if (record == nullptr) return;
  try {
    Result result;
    result.kind = Result::Kind::String;
    result.text = host::text_of(value, value_len);
    record->put(host::name_of(name, name_len), std::move(result));
  } catch (...) {
  }
}

extern "C" HOST_EXPORT void module_put_int__(void* pars_put, const char* name, const int* value,
                                             int name_len) noexcept {
  CallRecord* record = record_of(pars_put);
  if (record == nullptr) return;
  try {
    Result result;
    result.kind = Result::Kind::Int;
    // A null pointer is stored as 0 and cannot be told from a real 0 afterwards.
    result.number = value != nullptr ? *value : 0;
    record->put(host::name_of(name, name_len), std::move(result));
  } catch (...) {
  }
}
