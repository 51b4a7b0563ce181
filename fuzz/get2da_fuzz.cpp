// Text reader: the input is a text data-set file, read with GET2DA call after
// call until no data set is left, a call fails, or kMaxCalls calls have run.
// The file is read twice: from a seekable memory file in blank mode null,
// then trickling through a stream that cannot seek, in blank mode zero.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_support.h"
#include "recio/recio.h"
#include "textfile/textfile.h"

namespace {

constexpr int kMaxCalls = 16;

void read_file(std::string_view file, const fuzz::Connection& how) {
  fuzz::MemoryFile unit(fuzz::kReadUnit, file, recio::Form::Formatted, how);
  fuzz::Reader r;
  fuzz::read_all(r, kMaxCalls, [](dataset::ReaderArgs& a) { textfile::get2da(a); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  read_file(file, {});
  read_file(file, {.seekable = false, .blank_zero = true, .chunk = 1 + size % 13});
  return 0;
}
