// The stand-in host's side of the eight host functions: a parameter store the
// module reads from (pars_get) and a record of one call it writes to (pars_put).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "get2da.h"

namespace host {

// Interface version the host accepts from a module.
inline constexpr int kInterfaceVersion = 1;
// Longest string parameter: the module's field for "FILE" is 80 characters,
// and a longer value would be cut, so the store refuses it.
inline constexpr std::size_t kMaxParameterLen = 80;
// Results larger than this many elements, or of a rank above kMaxRank, are
// refused rather than read: no module of ours hands over anything near it.
inline constexpr std::size_t kMaxElements = std::size_t{1} << 26;
inline constexpr int kMaxRank = 8;

// String parameters by name (names compare without trailing blanks).
class ParameterStore {
 public:
  // False, and nothing stored, when the value is longer than kMaxParameterLen.
  bool set(std::string_view name, std::string_view value);
  const std::string* find(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

struct Result {
  enum class Kind { RealArray, Grid, String, Int };
  Kind kind = Kind::Int;
  int count = 0;              // RealArray: the count as handed over
  std::vector<int> dims;      // Grid: the dimensions as handed over
  std::vector<float> values;  // RealArray, Grid: empty unless every extent is positive
  std::string text;           // String: at its full length, trailing blanks included
  int number = 0;             // Int
};

struct ErrorReport {
  std::string routine, message, hint;
};

// Everything the module handed to the host during one call of its entry.
struct CallRecord {
  std::vector<std::string> information;
  std::vector<ErrorReport> errors;
  std::vector<std::string> refused;  // results the host would not take, and why
  std::vector<std::string> order;    // result names in the order they first came
  std::map<std::string, Result, std::less<>> results;
  std::vector<std::string> messages;  // the module's own lines on standard output
  std::vector<std::string> notes;     // what the host adds: what kind of file FILE is
  // The module's report of its read (get2da_last_report), when it has one and
  // the call read: what the read reached.
  std::optional<get2da_report> report;

  void put(const std::string& name, Result result);
  const Result* find(std::string_view name) const;
};

// The call in progress, set around each call of the entry; null otherwise.
CallRecord*& current_call();

// The text of a character argument: empty when the length is 0 or less.
std::string text_of(const char* p, int len);
// Name of a parameter or result, without trailing blanks.
std::string name_of(const char* p, int len);

}  // namespace host
