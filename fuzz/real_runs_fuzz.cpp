// Runs of real items against the same items one by one: a run call (one
// array, or two taking turns) may take the fields of a repeated real
// descriptor in one loop, and must give the same values (by their bits), the
// same outcome and the same next record as single item calls on a second
// unit over the same bytes. Statements run until one has an outcome other
// than success.
//
// Input: [connection][items][text length, text][file...]
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "recio/recio.h"

namespace {

// Connection byte: bits 0-4 as fuzz::formatted_connection reads them, bit 5
// two arrays taking turns, bit 6 the first record read internally first,
// bit 7 items per statement times 64.
constexpr std::uint8_t kPairs = 32, kInternalFirst = 64, kMany = 128;
constexpr int kMaxStatements = 16;
constexpr int kOtherUnit = fuzz::kWriteUnit + 1;
constexpr float kUnset = -7.0f;

// One statement's items, read as a run by the statement `open` returns
// first and one by one by the second (statements never overlap); fails when
// anything differs.
template <typename Open>
recio::Outcome compare(Open open, std::size_t n, bool pairs) {
  std::vector<float> a(n, kUnset), b(n, kUnset), one(pairs ? 2 * n : n, kUnset);
  recio::Outcome ro, so;
  {
    recio::FormattedRead run = open(true);
    if (pairs) {
      run.items_in_turn(std::array<float*, 2>{a.data(), b.data()}, n);
    } else {
      run.items(std::span<float>(a));
    }
    ro = run.finish();
  }
  {
    recio::FormattedRead single = open(false);
    for (float& x : one) single.item(x);
    so = single.finish();
  }
  fuzz::check(ro == so, "a run of reals ends with another outcome than single items");
  for (std::size_t k = 0; k < one.size(); ++k) {
    const float r = pairs ? (k % 2 == 0 ? a[k / 2] : b[k / 2]) : a[k];
    fuzz::check(std::bit_cast<std::uint32_t>(r) == std::bit_cast<std::uint32_t>(one[k]),
                "a run of reals gives another value than single items");
  }
  return ro;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  fuzz::Bytes in(data, size);
  const std::uint8_t how = in.byte();
  std::size_t n = 1 + static_cast<std::size_t>(in.byte());
  if ((how & kMany) != 0) n *= 64;
  const std::string_view text = in.text(in.byte());
  const std::string_view file = in.rest();
  const bool pairs = (how & kPairs) != 0;
  const fuzz::Connection connection = fuzz::formatted_connection(how);

  if ((how & kInternalFirst) != 0) {
    recio::FormatProgram program;
    if (recio::compile_format(text, program).ok()) {
      const std::size_t lf = file.find('\n');
      const std::string_view record = lf == std::string_view::npos ? file : file.substr(0, lf + 1);
      (void)compare(
          [&](bool) { return recio::FormattedRead(record, program, connection.blank_zero); }, n,
          pairs);
    }
  }

  fuzz::MemoryFile run_unit(fuzz::kReadUnit, file, recio::Form::Formatted, connection);
  fuzz::MemoryFile single_unit(kOtherUnit, file, recio::Form::Formatted, connection);
  for (int k = 0; k < kMaxStatements; ++k) {
    const recio::Outcome o = compare(
        [&](bool run) { return recio::FormattedRead(run ? fuzz::kReadUnit : kOtherUnit, text); },
        n, pairs);
    if (!o.ok()) return 0;
  }
  // Both units stand at the same record.
  std::array<char, 64> after_run{}, after_single{};
  const recio::Outcome ro =
      recio::FormattedRead(fuzz::kReadUnit, "(A64)").item(std::span<char>(after_run)).finish();
  const recio::Outcome so =
      recio::FormattedRead(kOtherUnit, "(A64)").item(std::span<char>(after_single)).finish();
  fuzz::check(ro == so && after_run == after_single, "a run of reals leaves another next record");
  return 0;
}
