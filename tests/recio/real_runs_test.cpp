// Runs of real items read exactly as the same items one by one: the array
// calls take the fields of a repeated real descriptor in one loop where
// they lie whole in the buffered record, and the values (by their bits), the
// outcome and the record the next statement reads must not show it. Seeded
// random records and formats: F, E, D and G fields of any width, implied
// decimals, scale factors up to the largest, blank modes, fields with blanks,
// signs, exponent forms, long digit strings, commas, short records.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "memory_unit.h"
#include "recio/recio.h"
#include "support/draws.h"

using recio::FormattedRead;
using recio::testing::MemoryUnit;
using recio::testing::next_record;

namespace {

class Cases : public test_support::SeededDraws {
 public:
  using SeededDraws::SeededDraws;

  int uniform(int lo, int hi) { return between(lo, hi); }
  bool chance(double p) { return between(0, 9999) < static_cast<int>(p * 10000); }
  char pick(std::string_view s) { return s[static_cast<std::size_t>(uniform(0, static_cast<int>(s.size()) - 1))]; }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + uniform(0, 9));
    return s;
  }

  // The characters of one field of width w, or fewer where a comma ends it.
  std::string field(int w) {
    std::string m;
    switch (uniform(0, 9)) {
      case 0:
        return std::string(static_cast<std::size_t>(uniform(0, w)), ' ');
      case 1:  // any characters a real field may meet
        for (int i = uniform(1, w); i > 0; --i) m += pick(" 0123456789.+-eEdD,x");
        break;
      default: {
        if (chance(0.3)) m += pick("+-");
        if (chance(0.2)) m += std::string(static_cast<std::size_t>(uniform(1, 30)), '0');
        const int shape = uniform(0, 4);
        const int many = chance(0.1) ? uniform(20, 60) : uniform(0, 9);
        if (shape == 0) m += digits(uniform(1, 9) + many);
        if (shape == 1) m += digits(uniform(0, 5)) + "." + digits(uniform(1, 9) + many);
        if (shape == 2) m += digits(uniform(1, 5) + many) + ".";
        if (shape == 3) m += "." + std::string(static_cast<std::size_t>(uniform(0, 50)), '0') + digits(uniform(1, 9));
        if (shape == 4) m += digits(uniform(1, 3));
        if (chance(0.45)) {
          static const char* const kExponents[] = {"E", "e", "D", "d", "E+", "e-", "D-", "+", "-", "E ", "E- "};
          m += kExponents[uniform(0, 10)];
          const int e = uniform(0, 4);
          if (e == 0) m += digits(uniform(1, 2));
          if (e == 1) m += std::to_string(uniform(30, 50));
          if (e == 2) m += chance(0.5) ? "99999999" : "100000000";
          if (e == 3) m += "000000000" + digits(1);
          // e == 4: no exponent digits
        }
        if (chance(0.15) && m.size() > 1) m.insert(static_cast<std::size_t>(uniform(1, static_cast<int>(m.size()) - 1)), 1, ' ');
        if (chance(0.05)) m += pick("x.Q+");
      }
    }
    if (static_cast<int>(m.size()) > w) m.resize(static_cast<std::size_t>(w));
    if (chance(0.08) && static_cast<int>(m.size()) < w) return m + ",";
    const std::size_t pad = static_cast<std::size_t>(w) - m.size();
    return chance(0.7) ? std::string(pad, ' ') + m : m + std::string(pad, ' ');
  }

  // A field that reads without error: digits, a point, an exponent, blanks.
  std::string number(int w) {
    std::string m = chance(0.3) ? "-" : "";
    m += digits(uniform(0, 12)) + "." + digits(uniform(1, chance(0.05) ? 40 : 8));
    if (chance(0.4)) m += std::string(chance(0.5) ? "E" : "D-") + std::to_string(uniform(0, 40));
    if (chance(0.1)) m.insert(static_cast<std::size_t>(uniform(1, static_cast<int>(m.size()))), 1, ' ');
    if (static_cast<int>(m.size()) > w) return std::string(static_cast<std::size_t>(w - 1), ' ') + digits(1);
    const std::size_t pad = static_cast<std::size_t>(w) - m.size();
    return chance(0.7) ? std::string(pad, ' ') + m : m + std::string(pad, ' ');
  }

  // A real descriptor with its repeat count.
  std::string descriptor(int w, int repeat = 0) {
    const char letter = pick("FFEEDG");
    std::string s;
    const int r = uniform(0, 9);
    if (repeat > 0) s += std::to_string(repeat);
    else if (r > 0) s += std::to_string(r == 9 ? 2147483647 : uniform(1, 12));
    s += letter + std::to_string(w);
    if (letter != 'F' || chance(0.9)) s += "." + std::to_string(chance(0.05) ? 2147483647 : uniform(0, 12));
    if ((letter == 'E' || letter == 'G') && s.find('.') != std::string::npos && chance(0.2)) s += "E3";
    return s;
  }

  std::string control() {
    static const int kScales[] = {0, 1, -1, 2, -3, 7, -8, 40, -45, 2147483647, -2147483647};
    switch (uniform(0, 5)) {
      case 0: return "BZ,";
      case 1: return "BN,";
      case 2: case 3: return std::to_string(kScales[uniform(0, 10)]) + "P,";
      default: return "";
    }
  }

  std::string format(int w) {
    const std::string d = descriptor(w);
    switch (uniform(0, 6)) {
      case 0: return "(" + control() + d + ",I3)";
      case 1: return "(" + control() + "2(" + d + ",1X))";
      case 2: return "(" + control() + d + "/" + control() + descriptor(uniform(1, 30)) + ")";
      case 3: return "(" + d + ",T3," + control() + d + ")";
      case 4: return "(" + control() + d + "," + control() + descriptor(w) + ")";
      default: return "(" + control() + d + ")";
    }
  }

  // Records of fields, some of them short, the last sometimes without its line feed.
  std::string file(int w) {
    std::string s;
    for (int r = uniform(1, 4); r > 0; --r) {
      for (int k = uniform(0, 14); k > 0; --k) s += field(w);
      if (chance(0.2)) s += field(w).substr(0, static_cast<std::size_t>(uniform(0, w)));
      if (r > 1 || chance(0.85)) s += '\n';
    }
    return s;
  }
};

TEST(RealRuns, RunsReadAsSingleItems) {
  Cases c(20261224);
  constexpr float kUnset = -7.0f;
  for (int i = 0; i < 4000; ++i) {
    const int w = c.chance(0.1) ? c.uniform(30, 90) : c.uniform(1, 14);
    const std::string format = c.format(w);
    const std::string text = c.file(w) + (c.chance(0.5) ? "next\n" : "");
    const std::size_t pairs = static_cast<std::size_t>(c.uniform(1, 24));
    const bool seekable = c.chance(0.8), blank_zero = c.chance(0.2);
    SCOPED_TRACE(testing::Message() << format << " on \"" << text << '"' << " (" << 2 * pairs
                                    << " items" << (blank_zero ? ", blank mode zero" : "") << ")");
    MemoryUnit one(text, seekable, recio::testing::kTestUnit, recio::Form::Formatted, blank_zero);
    MemoryUnit run(text, seekable, recio::testing::kTestUnit + 1, recio::Form::Formatted, blank_zero);
    MemoryUnit turns(text, seekable, recio::testing::kTestUnit + 2, recio::Form::Formatted, blank_zero);
    // Two statements, then the record after them.
    for (int statement = 0; statement < 2; ++statement) {
      std::vector<float> single(2 * pairs, kUnset), array(2 * pairs, kUnset), a(pairs, kUnset),
          b(pairs, kUnset);
      FormattedRead s(one, format);
      for (float& x : single) s.item(x);
      const int single_outcome = s.finish().code;
      const int array_outcome = FormattedRead(run, format).items(std::span<float>(array)).finish().code;
      const int turns_outcome = FormattedRead(turns, format)
                                    .items_in_turn(std::array<float*, 2>{a.data(), b.data()}, pairs)
                                    .finish()
                                    .code;
      ASSERT_EQ(array_outcome, single_outcome) << "statement " << statement;
      ASSERT_EQ(turns_outcome, single_outcome) << "statement " << statement;
      for (std::size_t k = 0; k < 2 * pairs; ++k) {
        const std::uint32_t want = std::bit_cast<std::uint32_t>(single[k]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(array[k]), want) << "statement " << statement << ", item " << k;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(k % 2 == 0 ? a[k / 2] : b[k / 2]), want)
            << "statement " << statement << ", item " << k << " of two arrays";
      }
    }
    const std::string after = next_record(one);
    ASSERT_EQ(next_record(run), after);
    ASSERT_EQ(next_record(turns), after);
  }
}

// Three to five arrays in turn (element 0 of each, then element 1 of each,
// ...) take what item-by-item reads take, failures included.
TEST(RealRuns, ArraysInTurnReadAsSingleItems) {
  Cases c(20270101);
  constexpr float kUnset = -7.0f;
  for (int i = 0; i < 1500; ++i) {
    const int w = c.chance(0.1) ? c.uniform(30, 90) : c.uniform(1, 14);
    const std::string format = c.format(w);
    const std::string text = c.file(w) + (c.chance(0.5) ? "next\n" : "");
    const std::size_t k = static_cast<std::size_t>(c.uniform(3, 5));
    const std::size_t n = static_cast<std::size_t>(c.uniform(1, 16));
    SCOPED_TRACE(testing::Message()
                 << format << " on \"" << text << '"' << " (" << k << " arrays of " << n << ")");
    MemoryUnit one(text, true, recio::testing::kTestUnit);
    MemoryUnit turns(text, true, recio::testing::kTestUnit + 1);
    std::vector<float> single(k * n, kUnset);
    std::vector<std::vector<float>> arrays(k, std::vector<float>(n, kUnset));
    std::vector<float*> pointers;
    for (std::vector<float>& v : arrays) pointers.push_back(v.data());
    FormattedRead s(one, format);
    for (float& x : single) s.item(x);
    const int single_outcome = s.finish().code;
    ASSERT_EQ(FormattedRead(turns, format).items_in_turn(pointers, n).finish().code,
              single_outcome);
    for (std::size_t item = 0; item < k * n; ++item) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(arrays[item % k][item / k]),
                std::bit_cast<std::uint32_t>(single[item]))
          << "item " << item;
    }
    ASSERT_EQ(next_record(turns), next_record(one));
  }
}

// Records longer than the stream exposes at once: the runs stop where the
// buffered bytes end and go on after the stream refills.
TEST(RealRuns, LongRecordsReadAsSingleItems) {
  Cases c(20261225);
  for (int i = 0; i < 24; ++i) {
    const int w = c.uniform(1, 40);
    const std::string format =
        "(" + c.control() + c.descriptor(w, c.chance(0.5) ? 2147483647 : c.uniform(1000, 9000)) + ")";
    std::string text;
    for (int r = c.uniform(1, 3); r > 0; --r) {
      for (int k = 200000 / w; k > 0; --k) text += c.chance(0.9999) ? c.number(w) : c.field(w);
      text += '\n';
    }
    const std::size_t n = static_cast<std::size_t>(c.uniform(1, 3) * 100000 / w);
    SCOPED_TRACE(testing::Message() << format << " on records of fields of width " << w << ", " << n << " items");
    const bool seekable = c.chance(0.5);
    MemoryUnit one(text, seekable, recio::testing::kTestUnit);
    MemoryUnit run(text, seekable, recio::testing::kTestUnit + 1);
    std::vector<float> single(n, -7.0f), array(n, -7.0f);
    FormattedRead s(one, format);
    for (float& x : single) s.item(x);
    const int single_outcome = s.finish().code;
    ASSERT_EQ(FormattedRead(run, format).items(std::span<float>(array)).finish().code, single_outcome);
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(array[k]), std::bit_cast<std::uint32_t>(single[k])) << "item " << k;
    }
    ASSERT_EQ(next_record(run), next_record(one));
  }
}

// Records of the writers' kind under a format of one repeated real
// descriptor, read record after record: the runs must read what single
// items read, where every record is the run of fields and where one is not
// (a bad or blank field, a comma, a short or long record, a last record
// without its line feed, fields of another shape), and a failure must be
// placed on the same line, columns and field.
TEST(RealRuns, RecordsOfOneRepeatedDescriptor) {
  Cases c(20270103);
  struct Layout {
    const char* format;
    int repeat, w, d;
  };
  const Layout layouts[] = {{"(1P8E12.4)", 8, 12, 4}, {"(1P,4E14.6)", 4, 14, 6}, {"(8E12.4)", 8, 12, 4},
                            {"(3E10.2)", 3, 10, 2}, {"(1P,2E20.12)", 2, 20, 12}};
  for (int i = 0; i < 600; ++i) {
    const Layout& l = layouts[c.uniform(0, 4)];
    std::string text;
    const int records = c.uniform(1, 30);
    for (int r = 0; r < records; ++r) {
      for (int k = 0; k < l.repeat; ++k) {
        std::string f;
        if (c.chance(0.01)) {
          f = c.field(l.w);
        } else {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%*.*E", l.w, l.d, static_cast<double>(c.uniform(-99999, 99999)) *
                                                           std::pow(10.0, c.uniform(-40, 40)));
          f = buf;
          if (c.chance(0.02)) f[static_cast<std::size_t>(c.uniform(0, l.w - 1))] = c.pick(" x,.");
        }
        text += f;
      }
      if (c.chance(0.03)) text += c.pick("x ");                 // a longer record
      if (c.chance(0.03)) text.resize(text.size() - static_cast<std::size_t>(c.uniform(1, l.w)));  // a shorter one
      if (r + 1 < records || c.chance(0.8)) text += '\n';
    }
    const std::size_t n = static_cast<std::size_t>(c.uniform(1, records * l.repeat + 3));
    SCOPED_TRACE(testing::Message() << l.format << " on \"" << text << "\", " << n << " items");
    MemoryUnit one(text, true, recio::testing::kTestUnit);
    MemoryUnit run(text, true, recio::testing::kTestUnit + 1);
    MemoryUnit turns(text, true, recio::testing::kTestUnit + 2);
    std::vector<float> single(n, -7.0f), array(n, -7.0f), a((n + 1) / 2, -7.0f), b((n + 1) / 2, -7.0f);
    FormattedRead s(one, l.format);
    for (float& x : single) s.item(x);
    const int single_outcome = s.finish().code;
    const recio::StatementFailure single_failure = recio::last_failure();
    ASSERT_EQ(FormattedRead(run, l.format).items(std::span<float>(array)).finish().code, single_outcome);
    if (single_outcome != 0) {
      const recio::StatementFailure& f = recio::last_failure();
      EXPECT_EQ(f.line, single_failure.line);
      EXPECT_EQ(f.offset, single_failure.offset);
      EXPECT_EQ(f.first_column, single_failure.first_column);
      EXPECT_STREQ(f.field, single_failure.field);
    }
    for (std::size_t k = 0; k < n; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(array[k]), std::bit_cast<std::uint32_t>(single[k])) << "item " << k;
    }
    // Two arrays taking turns, for an even count of items.
    const std::size_t pairs = n / 2;
    const int turns_outcome = FormattedRead(turns, l.format)
                                  .items_in_turn(std::array<float*, 2>{a.data(), b.data()}, pairs)
                                  .finish()
                                  .code;
    MemoryUnit again(text, true, recio::testing::kTestUnit + 3);
    std::vector<float> pairs_single(2 * pairs, -7.0f);
    FormattedRead t(again, l.format);
    for (float& x : pairs_single) t.item(x);
    ASSERT_EQ(turns_outcome, t.finish().code);
    for (std::size_t k = 0; k < 2 * pairs; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(k % 2 == 0 ? a[k / 2] : b[k / 2]),
                std::bit_cast<std::uint32_t>(pairs_single[k]))
          << "item " << k << " of two arrays";
    }
    ASSERT_EQ(next_record(run), next_record(one));
    ASSERT_EQ(next_record(turns), next_record(again));
  }
}

}  // namespace
