// A host for the tests: it defines the eight host functions, records every
// call the module makes of them, and loads a private copy of the module so
// that each test starts from a workspace that is zero, as at load.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace module_test {

// The module's capacities, which the tests see through its results.
inline constexpr int kAxisCapacity = 1000;
inline constexpr int kDataCapacity = 1002001;

// One call of a host function, with every argument as passed.
struct HostCall {
  std::string function;            // e.g. "module_put_string__"
  const void* pars = nullptr;      // pars_get or pars_put
  std::string name;                // the name argument at its passed length
  std::vector<int> lengths;        // the hidden lengths, in order
  const void* address = nullptr;   // array or field
  std::vector<int> ints;           // version arguments, count, dims then rank, or the value
  std::vector<std::string> texts;  // information text, string value, or routine/message/hint
  std::vector<float> values;       // a copy of the array: count or dims' product, within capacity
  const int* first_int = nullptr;  // version check: addresses of both arguments
  const int* second_int = nullptr;
};

// What the host functions do, and what they have seen.
struct HostState {
  int version_answer = 1;
  std::string file;  // the value "FILE" is filled with (blank-filled to the field)
  std::vector<HostCall> calls;
};
HostState& host_state();

// Tokens the test passes as pars_get and pars_put.
const void* pars_get_token();
const void* pars_put_token();

// The results of one call, by name (copies: the calls may be a temporary).
std::map<std::string, HostCall> results_of(const std::vector<HostCall>& calls);

class LoadedModule {
 public:
  // Copies the built module into `dir` under a fresh name and loads it.
  explicit LoadedModule(const std::filesystem::path& dir);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // Calls the entry with "FILE" set to `file`; returns the calls it made and
  // leaves the module's standard output in `output`.
  std::vector<HostCall> call(std::string_view file, std::string* output = nullptr);
  // Calls the entry as it is, adding to host_state() (from any thread).
  void enter() const;

 private:
  void* handle_ = nullptr;
  void (*entry_)(void*, void*) = nullptr;
};

// Number of open file descriptors of the process.
int open_descriptors();

}  // namespace module_test
