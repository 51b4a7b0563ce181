// Binary reader: the input is a binary data-set file, read with GET2DB call
// after call until no data set is left, a call fails, or kMaxCalls calls have
// run; once from a memory file, once trickling a few bytes a read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "binaryfile/binaryfile.h"
#include "fuzz_support.h"
#include "recio/recio.h"

namespace {

constexpr int kMaxCalls = 16;

void read_file(std::string_view file, const fuzz::Connection& how) {
  fuzz::MemoryFile unit(fuzz::kReadUnit, file, recio::Form::Unformatted, how);
  fuzz::Reader r;
  fuzz::read_all(r, kMaxCalls, [](dataset::ReaderArgs& a) { binaryfile::get2db(a); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  read_file(file, {});
  // Unformatted statements need a unit that can seek.
  read_file(file, {.seekable = true, .blank_zero = false, .chunk = 1 + size % 13});
  return 0;
}
