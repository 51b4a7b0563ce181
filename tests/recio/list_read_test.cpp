// List-directed input: separators, nulls, slash, repeat forms, integers from
// real forms, and the end-of-file rules of the end step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_unit.h"
#include "recio/recio.h"

using recio::ListRead;
using recio::testing::MemoryUnit;
using recio::testing::next_record;

namespace {

constexpr float kUnset = -99.0f;

struct ListCase {
  const char* input;
  const char* kinds;  // one letter per item: i integer, r real
  std::vector<double> expected;  // kUnset where the item keeps its value
  int outcome;
  const char* next;
};

const ListCase kListCases[] = {
    {"3*1.5 2\nnext\n", "rrrr", {1.5, 1.5, 1.5, 2.0}, 0, "next"},
    {"1,,3\nnext\n", "iii", {1, kUnset, 3}, 0, "next"},
    {"10 20 / 5\nnext\n", "iir", {10, 20, kUnset}, 0, "next"},
    {"2.7 -2.7 1e2 .5\nnext\n", "iiii", {2, -2, 100, 0}, 0, "next"},
    {"1\n,\nnext\n", "ii", {1, kUnset}, 0, "next"},
    {"1 , 2\nnext\n", "ii", {1, 2}, 0, "next"},
    {",5\nnext\n", "ii", {kUnset, 5}, 0, "next"},
    {"\n\n  7\nnext\n", "i", {7}, 0, "next"},
    {"2* 9\nnext\n", "iii", {kUnset, kUnset, 9}, 0, "next"},
    {"2*,4\nnext\n", "iii", {kUnset, kUnset, 4}, 0, "next"},
    {"1.5-3 2d1\nnext\n", "rr", {1.5e-3, 20}, 0, "next"},
    {"1\t2\nnext\n", "ii", {1, 2}, 0, "next"},
    {"4 5 6\nnext\n", "i", {4}, 0, "next"},  // the rest of the record is passed over
    {"1\r\nnext\n", "i", {1}, 0, "next"},    // harmless after the last value
    {"1\r\n2\n", "ii", {1, kUnset}, 112, "2"},
    {"+2*5\nnext\n", "i", {kUnset}, 112, "next"},  // a repeat count has no sign
    {"0*5\nnext\n", "i", {kUnset}, 112, "next"},
    {"abc\nnext\n", "i", {kUnset}, 112, "next"},
    {"-\nnext\n", "r", {kUnset}, 112, "next"},
    {"1e\nnext\n", "r", {kUnset}, 112, "next"},
    {"1e999999999\nnext\n", "r", {kUnset}, 112, "next"},
    {"7", "i", {7}, 0, "<eof>"},            // last record without a line feed, value at the end
    {"7  ", "i", {7}, 0, "<eof>"},
    {"7 8", "i", {7}, -1, "<eof>"},         // more than blanks follow the last value wanted
    {"7\n", "ii", {7, kUnset}, -1, "<eof>"},
    {"", "i", {kUnset}, -1, "<eof>"},
    {"3*2", "iii", {2, 2, 2}, 0, "<eof>"},  // the repeat does not need the file
    {"99999999999 -99999999999\nnext\n", "ii", {2147483647, -2147483648.0}, 0, "next"},
};

TEST(ListRead, Values) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.input << "\" as " << c.kinds);
    MemoryUnit unit(c.input);
    std::string kinds = c.kinds;
    std::vector<int> ints(kinds.size(), static_cast<int>(kUnset));
    std::vector<float> reals(kinds.size(), kUnset);
    ListRead r(unit);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == 'i') r.item(ints[i]);
      else r.item(reals[i]);
    }
    EXPECT_EQ(r.finish().code, c.outcome);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] == 'i') {
        EXPECT_EQ(ints[i], static_cast<int>(c.expected[i])) << "item " << i;
      } else {
        EXPECT_EQ(reals[i], static_cast<float>(c.expected[i])) << "item " << i;
      }
    }
    EXPECT_EQ(next_record(unit), c.next);
  }
}

// Past the digits a value keeps, a digit that is not zero counts only as a
// trace below the last kept digit, even when the kept ones end in zeros.
TEST(ListRead, DigitsBeyondTheKeptOnesAreATraceOnly) {
  const std::string tenth = "0.1" + std::string(850, '0') + "5";
  const std::string big = "1" + std::string(799, '0') + "7e-799";
  MemoryUnit unit(tenth + " " + big + "\n");
  float a = -1, b = -1;
  EXPECT_TRUE(ListRead(unit).item(a).item(b).finish().ok());
  EXPECT_EQ(a, 0.1f);
  EXPECT_EQ(b, 10.0f);
}

TEST(ListRead, ArraysRunOverRecords) {
  MemoryUnit unit("1 2 3\n4\n\n5,6\n7 8\n");
  std::vector<float> v(6, 0);
  ASSERT_TRUE(ListRead(unit).items(std::span<float>(v)).finish().ok());
  EXPECT_EQ(v, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(next_record(unit), "7 8");
}

TEST(ListRead, UnitChecks) {
  int v = 0;
  EXPECT_EQ(ListRead(100).item(v).finish().code, 101);
  MemoryUnit unformatted("1\n", true, recio::testing::kTestUnit, recio::Form::Unformatted);
  EXPECT_EQ(ListRead(unformatted).item(v).finish().code, 103);
}

}  // namespace
