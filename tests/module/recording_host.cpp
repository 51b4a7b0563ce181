// The recording host: the eight host functions, exported from the test
// binary, and the loader of a private module copy.
#include "recording_host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "get2da.h"
#include "support/captured_stdout.h"

// Default visibility keeps these functions among the binary's dynamic symbols, where a module
// loaded with dlopen can find them.
#define TEST_HOST_EXPORT __attribute__((visibility("default")))

namespace module_test {

namespace {
// Only the addresses of these two matter. They differ, so a test can tell whether the entry passed
// the right one to each function.
int get_token = 0;
int put_token = 0;

// Copies by length and does not stop at a zero byte, so a string of 40 zero bytes is recorded with
// all 40. A null pointer or a length of zero or less gives an empty string.
std::string text_of(const char* p, int len) {
  return p != nullptr && len > 0 ? std::string(p, static_cast<std::size_t>(len)) : std::string();
}

// Copies the values because the next call writes over the workspace. The count comes from the file
// and may be anything: zero or less copies nothing, and more than the capacity is cut so that the
// copy stays inside the array.
void copy_values(HostCall& c, const float* values, std::int64_t n, std::int64_t capacity) {
  if (values == nullptr || n <= 0) return;
  if (n > capacity) n = capacity;
  c.values.assign(values, values + n);
}
}  // namespace

// One state for the whole process, shared by all loaded copies and by the exported functions. It
// has no lock; calls that record must not overlap.
HostState& host_state() {
  static HostState state;
  return state;
}
const void* pars_get_token() { return &get_token; }
const void* pars_put_token() { return &put_token; }

// Keeps only the calls that hand over a result, by name. A name put twice keeps the last call and
// leaves the map smaller than the number of calls.
std::map<std::string, HostCall> results_of(const std::vector<HostCall>& calls) {
  std::map<std::string, HostCall> r;
  for (const HostCall& c : calls) {
    if (c.function.rfind("module_put_", 0) == 0) r[c.name] = c;
  }
  return r;
}

// Loads a fresh copy under a new file name, since dlopen on a library already loaded returns the
// same handle and with it the same static workspace. On failure entry_ is left unset, and call and
// enter then do nothing.
LoadedModule::LoadedModule(const std::filesystem::path& dir) {
  static std::atomic<int> copies{0};
  const std::filesystem::path copy = dir / ("libget2da-" + std::to_string(++copies) + ".so");
  std::filesystem::copy_file(MODULE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
  // RTLD_NOW makes an unresolved host function fail here and not in the middle of a call;
  // RTLD_LOCAL keeps one copy's symbols from serving another.
  handle_ = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    ADD_FAILURE() << "cannot load " << copy << ": " << ::dlerror();
    return;
  }
  void* symbol = ::dlsym(handle_, "g_get2da__");
  if (symbol == nullptr) {
    ADD_FAILURE() << "no g_get2da__ in " << copy;
    return;
  }
  // dlsym returns an object pointer; copying its bytes avoids a direct cast to a function pointer.
  std::memcpy(&entry_, &symbol, sizeof entry_);
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

// The file name and the empty record list must be in place before the entry runs, because the host
// functions use both. A module that did not load gives an empty list and leaves output untouched.
std::vector<HostCall> LoadedModule::call(std::string_view file, std::string* output) {
  HostState& s = host_state();
  s.file = std::string(file);
  s.calls.clear();
  if (entry_ == nullptr) return {};
  const std::string out = test_support::captured_stdout([&] {
    entry_(const_cast<void*>(pars_get_token()), const_cast<void*>(pars_put_token()));
    // Flushed inside the capture; text still in the stdio buffer would otherwise come out after it
    // has ended.
    std::fflush(stdout);
  });
  if (output != nullptr) *output = out;
  return s.calls;
}

void LoadedModule::enter() const {
  if (entry_ != nullptr)
    entry_(const_cast<void*>(pars_get_token()), const_cast<void*>(pars_put_token()));
}

// Counts the descriptor that opendir itself holds as well. That adds the same one each time, so
// comparing two counts still shows a file left open.
int open_descriptors() {
  int n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (d == nullptr) return -1;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] != '.') ++n;
  }
  ::closedir(d);
  return n;
}

}  // namespace module_test

using module_test::host_state;
using module_test::HostCall;

extern "C" TEST_HOST_EXPORT int module_version_ok__(const int* module_version,
                                                    const int* interface_version) noexcept {
  HostCall c;
  c.function = "module_version_ok__";
  // The pointers are kept beside the values so that a test can see whether both arguments are the
  // same variable.
  c.first_int = module_version;
  c.second_int = interface_version;
  c.ints = {*module_version, *interface_version};
  host_state().calls.push_back(c);
  return host_state().version_answer;
}

extern "C" TEST_HOST_EXPORT void module_information__(const char* text, int text_len) noexcept {
  HostCall c;
  c.function = "module_information__";
  c.lengths = {text_len};
  c.texts = {module_test::text_of(text, text_len)};
  host_state().calls.push_back(c);
}

// Answers any name with the one file name in the host state. The call is recorded first, so even a
// request with no room for a value is seen.
extern "C" TEST_HOST_EXPORT void module_get_string__(void* pars_get, const char* name, char* value,
                                                     int name_len, int value_len) noexcept {
  HostCall c;
  c.function = "module_get_string__";
  c.pars = pars_get;
  c.name = module_test::text_of(name, name_len);
  c.lengths = {name_len, value_len};
  c.address = value;
  host_state().calls.push_back(c);
  if (value_len <= 0) return;
  const std::string& v = host_state().file;
  const auto room = static_cast<std::size_t>(value_len);
  // Fills with blanks and then copies what fits, with no terminator: a 12-character name in an
  // 80-character value is followed by 68 blanks, and an 81-character one loses its last character.
  std::memset(value, ' ', room);
  std::memcpy(value, v.data(), v.size() < room ? v.size() : room);
}

extern "C" TEST_HOST_EXPORT void module_error__(const char* routine, const char* message,
                                                const char* hint, int routine_len, int message_len,
                                                int hint_len) noexcept {
  HostCall c;
  c.function = "module_error__";
  c.lengths = {routine_len, message_len, hint_len};
  c.texts = {module_test::text_of(routine, routine_len), module_test::text_of(message, message_len),
             module_test::text_of(hint, hint_len)};
  host_state().calls.push_back(c);
}

extern "C" TEST_HOST_EXPORT void module_put_real_array__(void* pars_put, const char* name,
                                                         const float* values, const int* count,
                                                         int name_len) noexcept {
  HostCall c;
  c.function = "module_put_real_array__";
  c.pars = pars_put;
  c.name = module_test::text_of(name, name_len);
  c.lengths = {name_len};
  // Kept for comparing storage between calls; the copied values cannot show that.
  c.address = values;
  c.ints = {*count};
  module_test::copy_values(c, values, *count, module_test::kAxisCapacity);
  host_state().calls.push_back(c);
}

extern "C" TEST_HOST_EXPORT void module_put_nd_real_array__(void* pars_put, const char* name,
                                                            const float* values, const int* dims,
                                                            const int* rank,
                                                            int name_len) noexcept {
  HostCall c;
  c.function = "module_put_nd_real_array__";
  c.pars = pars_put;
  c.name = module_test::text_of(name, name_len);
  c.lengths = {name_len};
  c.address = values;
  // The number of cells is the product of the dimensions, held to the capacity at each step so
  // that it cannot overflow. Dimensions 2 and 3 give 1, 2, 6; a dimension of zero or less makes it
  // 0, and it stays 0.
  std::int64_t n = *rank > 0 ? 1 : 0;
  for (int k = 0; k < *rank && k < 8; ++k) {
    c.ints.push_back(dims[k]);
    n = dims[k] > 0 ? n * dims[k] : 0;
    if (n > module_test::kDataCapacity) n = module_test::kDataCapacity;
  }
  // The rank goes last, so a 2 x 3 grid is recorded as 2, 3, 2, with the dimensions unclamped as
  // they arrived.
  c.ints.push_back(*rank);
  module_test::copy_values(c, values, n, module_test::kDataCapacity);
  host_state().calls.push_back(c);
}

extern "C" TEST_HOST_EXPORT void module_put_string__(void* pars_put, const char* name,
                                                     const char* value, int name_len,
                                                     int value_len) noexcept {
  HostCall c;
  c.function = "module_put_string__";
  c.pars = pars_put;
  c.name = module_test::text_of(name, name_len);
  c.lengths = {name_len, value_len};
  c.address = value;
  c.texts = {module_test::text_of(value, value_len)};
  host_state().calls.push_back(c);
}

extern "C" TEST_HOST_EXPORT void module_put_int__(void* pars_put, const char* name,
                                                  const int* value, int name_len) noexcept {
  HostCall c;
  c.function = "module_put_int__";
  c.pars = pars_put;
  c.name = module_test::text_of(name, name_len);
  c.lengths = {name_len};
  // The integer arrives by reference too, so its address can be compared between calls like that
  // of an array.
  c.address = value;
  c.ints = {*value};
  host_state().calls.push_back(c);
}
