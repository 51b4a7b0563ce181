// List-directed input: integers and reals, one by one and in runs, statement
// after statement until one has an outcome other than success.
//
// Input: [connection][plan][file...]
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_support.h"
#include "recio/recio.h"

namespace {

// Connection byte: bit 0 not seekable, bits 1-3 the read size of a trickling
// backend (0: whole buffers), bits 4-6 items per statement less one.
constexpr std::uint8_t kNotSeekable = 1;
// Plan byte: two bits per item, in turn.
enum class Kind : std::uint8_t { Int, Real, Ints, Reals };
constexpr int kMaxStatements = 256;
constexpr std::size_t kRunLength = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  fuzz::Bytes in(data, size);
  const std::uint8_t how = in.byte();
  const std::uint8_t plan = in.byte();
  fuzz::Connection connection;
  connection.seekable = (how & kNotSeekable) == 0;
  connection.chunk = static_cast<std::size_t>((how >> 1) & 7);
  const int per_statement = 1 + ((how >> 4) & 7);

  fuzz::MemoryFile unit(fuzz::kReadUnit, in.rest(), recio::Form::Formatted, connection);
  int i = 0;
  float r = 0;
  std::array<int, kRunLength> ints{};
  std::array<float, kRunLength> reals{};
  for (int n = 0; n < kMaxStatements; ++n) {
    recio::ListRead s(fuzz::kReadUnit);
    for (int k = 0; k < per_statement; ++k) {
      switch (static_cast<Kind>((plan >> (2 * (k % 4))) & 3)) {
        case Kind::Int:
          s.item(i);
          break;
        case Kind::Real:
          s.item(r);
          break;
        case Kind::Ints:
          s.items(std::span<int>(ints));
          break;
        case Kind::Reals:
          s.items(std::span<float>(reals));
          break;
      }
    }
    const recio::Outcome o = s.finish();
    // An in-memory file cannot fail to read: the end or bad input, nothing else.
    fuzz::check(o.ok() || o.end_of_file() || o == recio::kBadListInput, "list-directed outcome");
    if (!o.ok()) break;
  }
  return 0;
}
