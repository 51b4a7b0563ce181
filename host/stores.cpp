// Parameter store and call record of the stand-in host.
#include "stores.h"

#include <utility>

#include "blanks.h"

namespace host {

using programs::without_trailing_blanks;

bool ParameterStore::set(std::string_view name, std::string_view value) {
  // A value of 80 characters is stored, one of 81 is refused and any earlier value stays.
  if (value.size() > kMaxParameterLen) return false;
  values_.insert_or_assign(std::string(without_trailing_blanks(name)), std::string(value));
  return true;
}

const std::string* ParameterStore::find(std::string_view name) const {
  const auto it = values_.find(without_trailing_blanks(name));
  return it == values_.end() ? nullptr : &it->second;
}

void CallRecord::put(const std::string& name, Result result) {
  // This test must precede the insertion, or the name would always be found; a repeated name keeps
  // its first place while its result is replaced.
  if (results.find(name) == results.end()) order.push_back(name);
  results.insert_or_assign(name, std::move(result));
}

const Result* CallRecord::find(std::string_view name) const {
  const auto it = results.find(name);
  return it == results.end() ? nullptr : &it->second;
}

// Returns a reference so callers can assign the one pointer all threads share.
CallRecord*& current_call() {
  static CallRecord* call = nullptr;
  return call;
}

std::string text_of(const char* p, int len) {
  if (p == nullptr || len <= 0) return {};
  return std::string(p, static_cast<std::size_t>(len));
}

std::string name_of(const char* p, int len) {
  // The temporary text lives until this full expression ends, so the copy is made in time.
  return std::string(without_trailing_blanks(text_of(p, len)));
}

}  // namespace host
