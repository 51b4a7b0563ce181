// GET2DB's scale rule, taken together with the values: over scales, layouts,
// grids of one and of several transfer runs, and failures at every later step
// of the call, each read compared bit for bit with the same file read with
// scale 1 (nothing scaled) and then, only when the call succeeded and the
// rule applies, multiplied by the scale. Values are arbitrary bit patterns,
// NaN payloads among them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "binary_records.h"
#include "dataset/dataset.h"

namespace binary_test {
namespace {

// Room for the largest grid: 600 x 500 values, in pairs more than two runs
// of the pairs' 1 MiB buffer, alone more than one.
constexpr int kBigX = 600, kBigY = 500;
constexpr std::size_t kRoom = static_cast<std::size_t>(kBigX) * kBigY;
using BigReader = test_support::ReaderCall<kRoom>;

enum class Fault {
  kNone,
  kCutTrailingWord,  // the file ends inside the last record's trailing word (not checked)
  kValuesCut,        // the file ends 15/16 into the value record, inside a value
  kValuesShort,      // the value record holds one value fewer than the grid
  kErrorsMissing,    // layout 3: the file ends before the error record
  kErrorsCut,        // layout 3: the file ends inside the error record
  kErrorsShort,      // layout 3: the error record holds one error fewer
};

std::uint32_t next_pattern(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return static_cast<std::uint32_t>(state >> 32);
}

// The payload of `count` reals of arbitrary bits; every 7th a NaN with a payload.
std::string patterns(std::size_t count, std::uint64_t seed) {
  std::string s;
  s.reserve(4 * count);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t bits = next_pattern(seed);
    if (i % 7 == 3) bits = 0x7f800000u | (bits & 0x807fffffu) | 1u;
    s += word(static_cast<std::int32_t>(bits));
  }
  return s;
}

// A data set of nx x ny point values in layout iflag with `scale`, its last
// records changed by `fault`.
std::string file_of(int nx, int ny, int iflag, float scale, Fault fault) {
  const std::size_t n = static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny);
  std::vector<std::string> r;
  r.push_back(padded("Scaled", kTitleLen));
  r.push_back(code_record(1, "x", ""));
  r.push_back(code_record(2, "y", ""));
  r.push_back(code_record(30, "z", ""));
  r.push_back(word(0));
  r.push_back(word(nx));
  r.push_back(std::string(4 * static_cast<std::size_t>(nx), '\0'));
  r.push_back(word(ny));
  r.push_back(std::string(4 * static_cast<std::size_t>(ny), '\0'));
  r.push_back(word(nx) + word(ny) + real(scale));
  r.push_back(word(iflag) + padded("(*)", dataset::kFormatLen));
  const std::size_t per_value = iflag == dataset::kPairs ? 2 : 1;
  std::string values = patterns(per_value * n, 1);
  if (fault == Fault::kValuesShort) values.resize(values.size() - 4);
  r.push_back(values);
  if (iflag == dataset::kValuesThenErrors) {
    std::string errors = patterns(n, 2);
    if (fault == Fault::kErrorsShort) errors.resize(errors.size() - 4);
    r.push_back(errors);
  }
  std::string file = frames(r);
  const std::size_t last = frame(r.back()).size();
  switch (fault) {
    case Fault::kCutTrailingWord:
      file.resize(file.size() - 2);
      break;
    case Fault::kValuesCut: {
      const std::size_t after = iflag == dataset::kValuesThenErrors ? last : 0;
      const std::size_t record = frame(values).size();
      file.resize(file.size() - after - record + 4 + values.size() / 16 * 15 + 2);
      break;
    }
    case Fault::kErrorsMissing:
      file.resize(file.size() - last);
      break;
    case Fault::kErrorsCut:
      file.resize(file.size() - last + 4 + r.back().size() / 2 + 1);
      break;
    default:
      break;
  }
  return file;
}

struct Result {
  std::string messages;
  int izcode;
  get2da_report report;
  std::unique_ptr<BigReader> call;
};

Result read(const std::string& file, bool seekable, std::size_t n) {
  BinaryUnit unit(file, seekable);
  Result o;
  o.call = std::make_unique<BigReader>(kUnit, kBigX, static_cast<int>(n));
  o.messages = test_support::captured_stdout([&] {
    dataset::ReaderArgs a = o.call->args();
    binaryfile::get2db(a);
  });
  o.izcode = o.call->izcode;
  o.report = dataset::last_report();
  return o;
}

std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

TEST(Get2dbScale, FoldedIntoTheTransferAndUndoneByAFailure) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float scales[] = {1.0f, std::nextafter(1.0f, 2.0f), 2.0f, kNaN,
                          0.0f, -0.0f, -0.5f};
  const int layouts[] = {dataset::kValuesOnly, dataset::kPairs, dataset::kValuesThenErrors};
  const Fault faults[] = {Fault::kNone,          Fault::kCutTrailingWord, Fault::kValuesCut,
                          Fault::kValuesShort,   Fault::kErrorsMissing,   Fault::kErrorsCut,
                          Fault::kErrorsShort};
  const int grids[][2] = {{3, 2}, {kBigX, kBigY}};
  for (const auto& grid : grids) {
    const std::size_t n = static_cast<std::size_t>(grid[0]) * static_cast<std::size_t>(grid[1]);
    for (int iflag : layouts) {
      for (Fault fault : faults) {
        if (iflag != dataset::kValuesThenErrors && fault >= Fault::kErrorsMissing) continue;
        const Result ref = read(file_of(grid[0], grid[1], iflag, 1.0f, fault), true, n);
        const bool ok = ref.izcode == 30;
        EXPECT_EQ(ok, fault == Fault::kNone || fault == Fault::kCutTrailingWord);
        for (float scale : scales) {
          {
            SCOPED_TRACE(testing::Message()
                         << grid[0] << " x " << grid[1] << ", iflag " << iflag << ", fault "
                         << static_cast<int>(fault) << ", scale " << scale);
            const Result got = read(file_of(grid[0], grid[1], iflag, scale, fault), true, n);
            EXPECT_EQ(got.messages, ref.messages);
            EXPECT_EQ(got.izcode, ref.izcode);
            EXPECT_EQ(got.call->ndata, ref.call->ndata);
            EXPECT_EQ(got.report.status, ref.report.status);
            EXPECT_EQ(got.report.file_end, ref.report.file_end);
            EXPECT_EQ(got.report.end.offset, ref.report.end.offset);
            EXPECT_EQ(got.report.outcome, ref.report.outcome);
            EXPECT_EQ(got.report.record, ref.report.record);
            EXPECT_EQ(got.report.offset, ref.report.offset);
            const bool scaled = ok && dataset::reader_scale_applies(scale);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < n; ++i) {
              const float want_v = scaled ? ref.call->data[i] * scale : ref.call->data[i];
              const float want_e = scaled ? ref.call->e[i] * scale : ref.call->e[i];
              if (bits(got.call->data[i]) != bits(want_v) || bits(got.call->e[i]) != bits(want_e)) {
                if (++wrong <= 3) ADD_FAILURE() << "value or error " << i << " differs";
              }
            }
            EXPECT_EQ(wrong, 0u);
            if (n < kRoom) {
              EXPECT_EQ(got.call->data[n], kUntouched);
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace binary_test
