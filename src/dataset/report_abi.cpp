// Exported names that tell front ends what a call did and what a file holds:
// the report of the thread's last call, the words for an outcome number, and
// the format a file's first bytes show.
#include <algorithm>
#include <cstring>
#include <string>

#include "dataset/abi.h"
#include "dataset/dataset.h"
#include "get2da.h"
#include "recio/recio.h"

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
      const std::size_t n = std::min(words.size(), static_cast<std::size_t>(size) - 1);
      std::memcpy(text, words.data(), n);
      text[n] = '\0';
    }
    return static_cast<int>(words.size());
  } catch (...) {  // no memory for the text
    if (size > 0 && text != nullptr) text[0] = '\0';
    return 0;
  }
}
