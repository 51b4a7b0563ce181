// Formatted input: the first bytes choose a format (one of a table, compiled
// before the statements, or a run-time text from the input that each
// statement's start step compiles), how the file is connected and which items
// each statement reads; the rest of the input is the file.
// Statements run until one has an outcome other than success.
//
// Input: [format][text length, text: run-time only][connection][plan 3 bytes][file...]
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "recio/recio.h"

namespace {

// Formats of the shapes the data-set records use, and of every descriptor family.
constexpr std::string_view kFormats[] = {
    "(A80)",
    "(I3,2A40)",
    "(A83)",
    "(I2,A)",
    "(1P8E12.4)",
    "(10F8.1)",
    "(1P,8E14.6)",
    "(2I6,1P,E20.12)",
    "(I5)",
    "(BZ,3I4,F6.2)",
    "(BN,G10.3,D12.4,E9.2E3)",
    "(L3,O6,Z8,A)",
    "(T10,I3,TL5,A4,TR2,F5.1)",
    "(2(I2,1X),/,3A2)",
    "(-2P,F8.3,3P,E12.4,0P,F4.0)",
    "(SP,I4,SS,F6.1,S)",
    "(I3:,'sep',I3)",
    "('lit',5HHollr,I2)",
    "(3(F4.1,2(I1)))",
    "(I1,(A2,I1))",
    "(F10.0)",
    "(E1.0,F2.1,I1)",
    "(5X,$,A10)",
    "(4096A1)",
};
constexpr std::size_t kFormatCount = std::size(kFormats);

// Connection byte: bits 0-4 as fuzz::formatted_connection reads them, bit 5
// reads the first record of the file internally first, bits 6-7 items per
// statement less one.
// Plan: three bits per item kind, eight items; its top bit also adds four items.
constexpr std::uint8_t kInternalFirst = 32;

// What one item reads.
enum class Kind : std::uint8_t { Int, Real, Char1, Char8, Char80, Ints, Reals, Pairs };
constexpr std::size_t kPlanItems = 8;
constexpr int kMaxStatements = 64;
constexpr std::size_t kRunLength = 4;

struct Items {
  int i = 0;
  float r = 0;
  std::array<char, 1> c1{};
  std::array<char, 8> c8{};
  std::array<char, 80> c80{};
  std::array<int, kRunLength> ints{};
  std::array<float, kRunLength> reals{}, errors{};
};

void read_items(recio::FormattedRead& s, std::span<const Kind> plan, Items& v) {
  for (const Kind k : plan) {
    switch (k) {
      case Kind::Int:
        s.item(v.i);
        break;
      case Kind::Real:
        s.item(v.r);
        break;
      case Kind::Char1:
        s.item(std::span<char>(v.c1));
        break;
      case Kind::Char8:
        s.item(std::span<char>(v.c8));
        break;
      case Kind::Char80:
        s.item(std::span<char>(v.c80));
        break;
      case Kind::Ints:
        s.items(std::span<int>(v.ints));
        break;
      case Kind::Reals:
        s.items(std::span<float>(v.reals));
        break;
      case Kind::Pairs:
        s.items_in_turn(std::array<float*, 2>{v.reals.data(), v.errors.data()}, kRunLength);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  fuzz::Bytes in(data, size);

  const std::size_t choice = in.byte();
  std::string_view runtime_text;
  recio::FormatProgram program;
  if (choice >= kFormatCount) {
    runtime_text = in.text(in.byte());
  } else if (!recio::compile_format(kFormats[choice], program).ok()) {
    fuzz::fail("a format of the table does not compile");
  }

  const std::uint8_t how = in.byte();
  const fuzz::Connection connection = fuzz::formatted_connection(how);
  std::uint32_t plan_bits = in.byte();
  plan_bits |= static_cast<std::uint32_t>(in.byte()) << 8;
  plan_bits |= static_cast<std::uint32_t>(in.byte()) << 16;
  std::array<Kind, kPlanItems> plan_kinds{};
  for (std::size_t k = 0; k < kPlanItems; ++k)
    plan_kinds[k] = static_cast<Kind>((plan_bits >> (3 * k)) & 7);
  const std::size_t per_statement = 1 + ((how >> 6) & 3) + 4 * ((plan_bits >> 23) & 1);
  const std::span<const Kind> plan(plan_kinds.data(), per_statement);

  const std::string_view file = in.rest();
  Items v;
  if ((how & kInternalFirst) != 0) {
    // The first record, with its line feed if it has one.
    const std::size_t lf = file.find('\n');
    const std::string_view record = lf == std::string_view::npos ? file : file.substr(0, lf + 1);
    // An internal read takes a compiled program only.
    recio::FormatProgram internal = program;
    if (choice < kFormatCount || recio::compile_format(runtime_text, internal).ok()) {
      recio::FormattedRead s(record, internal, connection.blank_zero);
      read_items(s, plan, v);
      (void)s.finish();
    }
  }

  fuzz::MemoryFile unit(fuzz::kReadUnit, file, recio::Form::Formatted, connection);
  for (int n = 0; n < kMaxStatements; ++n) {
    recio::Outcome o;
    if (choice < kFormatCount) {
      recio::FormattedRead s(fuzz::kReadUnit, program);
      read_items(s, plan, v);
      o = s.finish();
    } else {
      recio::FormattedRead s(fuzz::kReadUnit, runtime_text);
      read_items(s, plan, v);
      o = s.finish();
    }
    if (!o.ok()) break;
  }
  return 0;
}
