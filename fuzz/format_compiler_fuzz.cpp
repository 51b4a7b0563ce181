// Format compiler: any bytes as a format text. A text that compiles is printed
// back, then drives one internal read of a fixed record and one write of a
// few items to an in-memory unit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz_support.h"
#include "recio/recio.h"

namespace {

// Integers, reals and characters in the shapes the fields take, blank runs
// included, so most descriptors find something to convert.
constexpr std::string_view kRecord = "  12 -3.5E1 abc 7 T 0.25 1F ,9 xyz  +4.0D-2 \n";

// Whether every width, exponent width and position of the program is small:
// a written record is as long as they say, so a larger one is not written
// (the input side is read whatever its numbers).
bool small_output(const recio::FormatProgram& p) {
  constexpr std::int32_t kLimit = 1 << 16;
  for (int k = 0; k < p.size; ++k) {
    const recio::EditOp& op = p.ops[static_cast<std::size_t>(k)];
    const bool position = op.op == recio::Op::Skip || op.op == recio::Op::TabTo;
    if (op.width > kLimit || op.exponent > kLimit || (position && op.arg > kLimit)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  // The text is the fuzzer's own buffer, so a look past its end is caught.
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  recio::FormatProgram program;
  const recio::Outcome compiled = recio::compile_format(text, program);
  fuzz::check(compiled.ok() || compiled == recio::kBadFormat, "compile_format outcome");
  if (!compiled.ok()) return 0;
  fuzz::check(program.size > 0 && program.size <= recio::kMaxOps, "program size");
  fuzz::check(program.ops[static_cast<std::size_t>(program.size - 1)].op == recio::Op::Close,
              "a program ends with its outer ')'");
  fuzz::check(program.reversion >= 0 && program.reversion < program.size, "reversion point");
  (void)recio::describe(program);

  int i = 0;
  float r = 0;
  std::array<char, 5> chars{};
  for (const bool blank_zero : {false, true}) {
    (void)recio::FormattedRead(kRecord, program, blank_zero)
        .item(i)
        .item(r)
        .item(std::span<char>(chars))
        .item(r)
        .finish();
  }

  if (!small_output(program)) return 0;
  fuzz::MemoryFile out(fuzz::kWriteUnit, {}, recio::Form::Formatted);
  (void)recio::FormattedWrite(fuzz::kWriteUnit, program)
      .item(42)
      .item(-1.5f)
      .item(std::string_view("text"))
      .item(1e-40f)
      .finish();
  return 0;
}
