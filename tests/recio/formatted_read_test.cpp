// Formatted input: field rules, positions, records, reversion and outcomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "memory_unit.h"
#include "recio/recio.h"

using recio::FormattedRead;
using recio::Outcome;
using recio::testing::MemoryUnit;
using recio::testing::next_record;

namespace {

struct IntCase {
  const char* record;
  const char* format;
  int expected;
  int outcome;
  const char* next;  // the record the next statement reads
};

constexpr IntCase kIntCases[] = {
    {"1 2\nnext\n", "(I3)", 12, 0, "next"},
    {"1 2\nnext\n", "(BZ,I3)", 102, 0, "next"},
    {" -5\nnext\n", "(I3)", -5, 0, "next"},
    {"+17\nnext\n", "(I3)", 17, 0, "next"},
    {"   \nnext\n", "(I3)", 0, 0, "next"},
    {"\nnext\n", "(I3)", 0, 0, "next"},
    {"1.5\nnext\n", "(I3)", 1, 115, "next"},       // the item keeps the digits before '.'
    {"12x456\nnext\n", "(I6)", 12, 115, "next"},
    {"1,\nnext\n", "(I2)", 1, 0, "next"},          // a comma ends the field
    {"-\nnext\n", "(I3)", 0, 0, "next"},
    {"12345678901\nnext\n", "(I11)", -539222987, 0, "next"},  // wraps modulo 2^32
    {"  17", "(I4)", 17, -1, "<eof>"},           // last record without a line feed
    {"17\n", "(O2)", 15, 0, "<eof>"},
    {"18\n", "(O2)", 1, 115, "<eof>"},
    {" ff\n", "(Z3)", 255, 0, "<eof>"},
    {" g1\nnext\n", "(Z3)", -99, 115, "next"},  // a Z field stores nothing after a bad character
    {"  T\n", "(L3)", 1, 0, "<eof>"},
    {" .f\n", "(L3)", 0, 0, "<eof>"},
    {"  x\nnext\n", "(L3)", -99, 116, "next"},
};

TEST(FormattedRead, IntegerFields) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(testing::Message() << c.format << " on \"" << c.record << '"');
    MemoryUnit unit(c.record);
    int got = -99;
    EXPECT_EQ(FormattedRead(unit, c.format).item(got).finish().code, c.outcome);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(next_record(unit), c.next);
  }
}

struct RealCase {
  const char* record;
  const char* format;
  float expected;
  int outcome;
};

const RealCase kRealCases[] = {
    {"1234", "(F10.2)", 12.34f, 0},
    {"1.5", "(F10.2)", 1.5f, 0},
    {"1.5E2", "(F10.2)", 150.0f, 0},
    {"1.5", "(1PF10.2)", 0.15f, 0},
    {"1.5E0", "(1PF10.2)", 1.5f, 0},
    {"1.5D0", "(-1PE10.2)", 1.5f, 0},
    {"1.5-3", "(E10.2)", 1.5e-3f, 0},
    {"1.5e+3", "(E10.2)", 1.5e3f, 0},
    {" 1.5 E 2 ", "(E9.2)", 150.0f, 0},
    {"1 5", "(F3.0)", 15.0f, 0},
    {"1 5", "(BZ,F3.0)", 105.0f, 0},
    {"1.0E1 ", "(BZ,E6.0)", 1e10f, 0},   // a trailing blank is an exponent digit
    {"  ", "(F5.2)", 0.0f, 0},
    {"E5", "(F5.2)", 0.0f, 0},           // no digits at all: zero
    {"  .", "(F5.2)", 0.0f, 0},
    {"-", "(F5.2)", 0.0f, 0},
    {"0 0", "(F10.0)", 0.0f, 0},         // zeros only, one of them after a blank
    {"-0 00", "(F10.0)", -0.0f, 0},
    {"1.5x", "(F5.2)", -7.0f, 115},
    {"1.5E", "(F4.2)", -7.0f, 115},      // an exponent letter without digits
    {"1.2.3", "(F5.2)", -7.0f, 115},
    {"1.5,", "(F9.2)", 1.5f, 0},
    {"3.4028236E38", "(E12.0)", INFINITY, 0},
    {"1E-50", "(E12.0)", 0.0f, 0},
    {"1E999999999", "(E12.0)", -7.0f, 115},  // an exponent above 99999999
    // Double then single rounding: the nearest double lies just below the
    // float midpoint, so the float rounds down.
    {"1.00000005960464477539", "(F30.0)", 1.0f, 0},
    {"0.1234567890123456789012345678901234567890123456789", "(F60.0)", 0.12345679f, 0},
};

TEST(FormattedRead, RealFields) {
  for (const RealCase& c : kRealCases) {
    SCOPED_TRACE(testing::Message() << c.format << " on \"" << c.record << '"');
    MemoryUnit unit(std::string(c.record) + "\nnext\n");
    float got = -7.0f;
    EXPECT_EQ(FormattedRead(unit, c.format).item(got).finish().code, c.outcome);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.expected))
        << got << " vs " << c.expected;
    EXPECT_EQ(next_record(unit), "next");
  }
}

TEST(FormattedRead, NegativeZeroKeepsItsSign) {
  MemoryUnit unit("-0.0\n");
  float got = 1;
  ASSERT_TRUE(FormattedRead(unit, "(F4.1)").item(got).finish().ok());
  EXPECT_TRUE(std::signbit(got));
}

struct CharsCase {
  const char* record;
  const char* format;
  std::size_t len;
  const char* expected;
  int outcome;
};

constexpr CharsCase kCharsCases[] = {
    {"abcdefghij\n", "(A)", 4, "abcd", 0},
    {"ab\n", "(A)", 4, "ab  ", 0},
    {"abcdefghij\n", "(A3)", 5, "abc  ", 0},
    {"abcdefghij\n", "(A6)", 4, "cdef", 0},  // Aw wider than the item: its last characters
    {"ab\r\n", "(A)", 4, "ab\r ", 0},        // a carriage return is an ordinary character
    {"abc", "(A)", 5, "abc", -1},            // end of file inside the field
    {"ab,cd\n", "(A5)", 5, "ab,cd", 0},
    {"abcdef\n", "(2X,A2)", 2, "cd", 0},
    {"abcdef\n", "(T4,A2)", 2, "de", 0},
    {"abcdef\n", "(A4,TL3,A2)", 2, "bc", 0},
    {"abcdef\n", "(4X,TL10,A2)", 2, "ab", 0},  // never before column 1
    {"ab\n", "(10X,TL9,A2)", 2, "b ", 0},      // positions beyond the end count
    {"abcdef\n", "(2X,'xx',A2)", 2, "ef", 0},  // a literal passes over its length
};

TEST(FormattedRead, CharacterFieldsAndPositions) {
  for (const CharsCase& c : kCharsCases) {
    SCOPED_TRACE(testing::Message() << c.format << " on \"" << c.record << '"');
    MemoryUnit unit(c.record);
    std::string got(c.len, '?');
    // Formats with a leading A4 read into a scratch item first.
    FormattedRead r(unit, c.format);
    if (std::string_view(c.format).starts_with("(A4,")) {
      char scratch[4];
      r.item(std::span<char>(scratch, 4));
    }
    EXPECT_EQ(r.item(std::span<char>(got.data(), got.size())).finish().code, c.outcome);
    EXPECT_EQ(got.substr(0, std::strlen(c.expected)), c.expected);
  }
}

TEST(FormattedRead, MovingBackNeedsASeekableStream) {
  MemoryUnit unit("abcdef\nnext\n", /*seekable=*/false);
  char a[4], b[2];
  EXPECT_EQ(FormattedRead(unit, "(A4,TL3,A2)")
                .item(std::span<char>(a, 4)).item(std::span<char>(b, 2)).finish().code, 106);
  EXPECT_EQ(next_record(unit), "next");
}

TEST(FormattedRead, CodeRecordLayouts) {
  // "(I3,2A40)" on a record holding only the code, and on an empty record.
  MemoryUnit unit("  7\n\n");
  int code = -1;
  std::string c1(40, '?'), c2(40, '?');
  auto read = [&] {
    return FormattedRead(unit, "(I3,2A40)").item(code)
        .item(std::span<char>(c1.data(), 40)).item(std::span<char>(c2.data(), 40)).finish();
  };
  ASSERT_TRUE(read().ok());
  EXPECT_EQ(code, 7);
  EXPECT_EQ(c1, std::string(40, ' '));
  EXPECT_EQ(c2, std::string(40, ' '));
  ASSERT_TRUE(read().ok());
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(read().end_of_file());
}

TEST(FormattedRead, CommaEndsIntegerThenCharactersFollow) {
  MemoryUnit unit("1,(F5.1)\n");
  int flag = 0;
  std::string fmt(10, '?');
  ASSERT_TRUE(FormattedRead(unit, "(I2,A)").item(flag).item(std::span<char>(fmt.data(), 10)).finish().ok());
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(fmt, "(F5.1)    ");
}

TEST(FormattedRead, LongRecordsAndStatementsWithoutItems) {
  std::string long_record(100, 'x');
  MemoryUnit unit(long_record + "\nskipped\nread\n");
  std::string t(80, '?');
  ASSERT_TRUE(FormattedRead(unit, "(A80)").item(std::span<char>(t.data(), 80)).finish().ok());
  EXPECT_EQ(t, std::string(80, 'x'));
  EXPECT_TRUE(FormattedRead(unit, "(A80)").finish().ok());  // consumes exactly one record
  EXPECT_EQ(next_record(unit), "read");
}

TEST(FormattedRead, ReversionAndSlash) {
  MemoryUnit unit("1 2 3\n4 5 6\n7 8 9\n10\n");
  int v[5] = {};
  // Two per record under reversion to the beginning.
  ASSERT_TRUE(FormattedRead(unit, "(2I2)").items(std::span<int>(v, 5)).finish().ok());
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[2], 4);
  EXPECT_EQ(v[4], 7);
  EXPECT_EQ(next_record(unit), "10");

  MemoryUnit u2("1\n2 3\n4 5\nnext\n");
  int w[4] = {};
  // Reversion resumes at the last top-level group, with its repeat count.
  ASSERT_TRUE(FormattedRead(u2, "(I1,/,(2I2))").items(std::span<int>(w, 4)).finish().ok());
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 2);
  EXPECT_EQ(w[2], 3);
  EXPECT_EQ(w[3], 4);
  EXPECT_EQ(next_record(u2), "next");

  MemoryUnit u3("1\n2\n3\n");
  int x = 0;
  // A trailing slash passes over one more record.
  ASSERT_TRUE(FormattedRead(u3, "(I1,/)").item(x).finish().ok());
  EXPECT_EQ(next_record(u3), "3");
}

TEST(FormattedRead, FormatsWithoutDataDescriptorsTransferNothing) {
  MemoryUnit unit("12\n34\n56\n");
  int a = -1, b = -1;
  ASSERT_TRUE(FormattedRead(unit, "(1X)").item(a).item(b).finish().ok());
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -1);
  // A reversion group without a data descriptor ends the transfer too.
  ASSERT_TRUE(FormattedRead(unit, "(I2,(1X))").item(a).item(b).finish().ok());
  EXPECT_EQ(a, 34);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(next_record(unit), "56");
}

TEST(FormattedRead, EndOfFileFlagStaysUntilReconnected) {
  MemoryUnit unit("1\n");
  int v = 0;
  ASSERT_TRUE(FormattedRead(unit, "(I1)").item(v).finish().ok());
  EXPECT_EQ(FormattedRead(unit, "(I1)").item(v).finish().code, -1);
  static_cast<recio::MemoryBackend&>(*recio::unit_backend(unit)).seek(0);
  EXPECT_EQ(FormattedRead(unit, "(I1)").item(v).finish().code, -1);
}

TEST(FormattedRead, RuntimeFormatErrorsComeBeforeAnyItem) {
  MemoryUnit unit("12\nnext\n");
  int v = -1;
  EXPECT_EQ(FormattedRead(unit, "(I2").item(v).finish().code, 100);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(next_record(unit), "12");  // a failed start step does not move
}

TEST(FormattedRead, DescriptorsThatDoNotSuitARealItem) {
  MemoryUnit unit("  42\n  42\nx\n");
  float f = 0;
  ASSERT_TRUE(FormattedRead(unit, "(I4)").item(f).finish().ok());
  EXPECT_EQ(f, 42.0f);
  EXPECT_EQ(FormattedRead(unit, "(A4)").item(f).finish().code, 100);
  EXPECT_EQ(next_record(unit), "x");
}

TEST(FormattedRead, UnitChecks) {
  int v = 0;
  EXPECT_EQ(FormattedRead(100, "(I1)").item(v).finish().code, 101);
  EXPECT_EQ(FormattedRead(-1, "(I1)").item(v).finish().code, 101);
  MemoryUnit unformatted("", true, recio::testing::kTestUnit, recio::Form::Unformatted);
  EXPECT_EQ(FormattedRead(unformatted, "(I1)").item(v).finish().code, 102);
}

// Numbers in a format text up to 2^31 - 1 are read as the rules say, in
// constant time: counts and positions are arithmetic, a field ends with its
// record however wide it is.
TEST(FormattedRead, NumbersUpTo2To31InTheFormat) {
  const std::string digits58 = "1234567890123456789012345678901234567890123456789012345678";
  MemoryUnit unit("  1.5  2.5\n-" + digits58 + "\n" + digits58 + "\n1234\n12.34\n  7\nx\nnext\n");
  float a = -1, b = -1;
  EXPECT_TRUE(FormattedRead(unit, "(2000000000F5.1)").item(a).item(b).finish().ok());
  EXPECT_EQ(a, 1.5f);
  EXPECT_EQ(b, 2.5f);
  // The scale factor divides a field without exponent by 10^k: far below the
  // smallest value, a zero that keeps the field's sign.
  float neg = -1, pos = -1;
  EXPECT_TRUE(FormattedRead(unit, "(2000000000P,F60.0)").item(neg).finish().ok());
  EXPECT_TRUE(FormattedRead(unit, "(2000000000P,F60.0)").item(pos).finish().ok());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(neg), 0x80000000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(pos), 0u);
  float implied = -1, pointed = -1;
  EXPECT_TRUE(FormattedRead(unit, "(F60.2000000000)").item(implied).finish().ok());
  EXPECT_TRUE(FormattedRead(unit, "(F60.2000000000)").item(pointed).finish().ok());
  EXPECT_EQ(implied, 0.0f);   // 1234 x 10^-2000000000
  EXPECT_EQ(pointed, 12.34f);  // a point overrides d
  int i = -1;
  EXPECT_TRUE(FormattedRead(unit, "(I2147483647)").item(i).finish().ok());
  EXPECT_EQ(i, 7);
  char c[2] = {'?', '?'};
  EXPECT_TRUE(FormattedRead(unit, "(T2147483647,A2)").item(std::span<char>(c, 2)).finish().ok());
  EXPECT_EQ(std::string(c, 2), "  ");
  EXPECT_EQ(next_record(unit), "next");
  EXPECT_EQ(FormattedRead(unit, "(TL2147483648,A1)").finish().code, 100);
}

// Fields wider than the stream exposes at once are taken in pieces.
TEST(FormattedRead, FieldsWiderThanTheBuffer) {
  const std::string blanks(70000, ' ');
  std::string chars(100000, 'a');
  chars.replace(99990, 10, "0123456789");
  chars[40000] = 'X';
  MemoryUnit unit(blanks + "12.5\n" + blanks + "-12\n" + chars + "\n" + chars + "\nnext\n");
  float f = -1;
  EXPECT_TRUE(FormattedRead(unit, "(F80000.0)").item(f).finish().ok());
  EXPECT_EQ(f, 12.5f);
  int i = -1;
  EXPECT_TRUE(FormattedRead(unit, "(I70003)").item(i).finish().ok());
  EXPECT_EQ(i, -12);
  char tail[10];
  EXPECT_TRUE(FormattedRead(unit, "(A100000)").item(std::span<char>(tail, 10)).finish().ok());
  EXPECT_EQ(std::string(tail, 10), "0123456789");
  // A field that takes a piece boundary in its middle, then one back over it.
  char x[3], y[2];
  EXPECT_TRUE(FormattedRead(unit, "(A40001,TL2,A2)")
                  .item(std::span<char>(x, 3))
                  .item(std::span<char>(y, 2))
                  .finish()
                  .ok());
  EXPECT_EQ(std::string(x, 3), "aaX");
  EXPECT_EQ(std::string(y, 2), "aX");
  EXPECT_EQ(next_record(unit), "next");
}

// Any number of digits converts to the correctly rounded double, then to
// single precision. Past the digits a field keeps, only whether a digit is
// not zero counts: it breaks a tie between two doubles that the single
// precision rounding then shows, and it never counts as more than a trace.
TEST(FormattedRead, LongDigitStringsRoundCorrectly) {
  // 1 + 2^-24 + 2^-53: halfway between two doubles, the lower one even.
  const std::string halfway = "1.00000005960464488641292746251565404236316680908203125";
  const std::string above = halfway + std::string(900, '0') + "1";
  const std::string tenth = "0.1" + std::string(850, '0') + "5";
  MemoryUnit unit(halfway + "\n" + above + "\n" + tenth + "\n");
  const std::string format = "(F2000.0)";
  float v[3] = {-1, -1, -1};
  for (float& x : v) EXPECT_NE(FormattedRead(unit, format).item(x).finish().code, 115);
  EXPECT_EQ(v[0], 1.0f);  // the double is 1 + 2^-24, a tie for single precision: even
  EXPECT_EQ(v[1], std::nextafter(1.0f, 2.0f));  // the double above it rounds up
  EXPECT_EQ(v[2], 0.1f);
}

// The fields of a repeated real descriptor that a run of items takes in one
// loop read exactly as the same fields item by item: values, outcomes and
// where the next statement starts.
TEST(FormattedRead, RunsOfRealFieldsReadAsSingleItems) {
  const char* const fields[] = {
      " -1.2345E+02", "  1.2345E-02", "  0.0000E+00", " -0.0000E+00", "       -0.  ", "         .5 ",
      "  5.        ", "  1.5-3     ", "  1.5d+3    ", "  1.5D3     ", "            ", "           -",
      "   1e       ", "  1.5e+     ", " 1 2.5      ", "1.5,        ", "  1.5E+0 2  ", "  12345678901234567890123",
      "   0000000001", "1e9999999999", "1.0e99999999", "  1.5Q2     ", "  1..5      ", "  +.0001e-5 ",
      "0.1e-45     ", "3.4028236e38", "  7e       3",
  };
  for (const char* field : fields) {
    for (const char* format : {"(4F12.0)", "(BZ,4F12.3)", "(2P,4E12.4)", "(2F24.1)"}) {
      SCOPED_TRACE(testing::Message() << format << " on \"" << field << '"');
      std::string record;
      for (int i = 0; i < 4; ++i) record += std::string(field).substr(0, 12);
      const std::string text = record + "\nnext\n";
      MemoryUnit run_unit(text), single_unit(text, true, recio::testing::kTestUnit + 1);
      float run[4] = {-1, -1, -1, -1}, single[4] = {-1, -1, -1, -1};
      const int run_outcome = FormattedRead(run_unit, format).items(std::span<float>(run)).finish().code;
      FormattedRead st(single_unit, format);
      for (float& x : single) st.item(x);
      EXPECT_EQ(run_outcome, st.finish().code);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(run[i]), std::bit_cast<std::uint32_t>(single[i])) << i;
      }
      EXPECT_EQ(next_record(run_unit), next_record(single_unit));
    }
  }
}

TEST(FormattedRead, LargeGridInOneStatement) {
  std::string text;
  const int n = 19998;  // values up to 9999.5 stay exact in five digits
  for (int i = 0; i < n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%12.4E", static_cast<double>(i) * 0.5);
    text += buf;
    if (i % 8 == 7 || i == n - 1) text += '\n';
  }
  text += "after\n";
  MemoryUnit unit(text);
  std::vector<float> v(n, -1);
  ASSERT_TRUE(FormattedRead(unit, "(1P8E12.4)").items(std::span<float>(v)).finish().ok());
  for (int i = 0; i < n; ++i) ASSERT_EQ(v[static_cast<std::size_t>(i)], static_cast<float>(i) * 0.5f) << i;
  EXPECT_EQ(next_record(unit), "after");
}

}  // namespace

namespace {

// Fields of every common shape read as the correctly rounded double of
// their decimal value, rounded again to single precision.
TEST(FormattedRead, RealFieldsMatchDecimalValue) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<int> digits(1, 17), exponent(-40, 40), pick(0, 3);
  for (int k = 0; k < 20000; ++k) {
    std::string mantissa;
    int nd = digits(rng);
    for (int i = 0; i < nd; ++i) mantissa += static_cast<char>('0' + rng() % 10);
    std::size_t point = rng() % (mantissa.size() + 1);
    std::string number = mantissa.substr(0, point) + "." + mantissa.substr(point);
    if (pick(rng) == 0) number = "-" + number;
    int e = exponent(rng);
    switch (pick(rng)) {
      case 0: break;
      case 1: number += "E" + std::to_string(e); break;
      case 2: number += (e < 0 ? "E-" : "E+") + std::to_string(std::abs(e)); break;
      default: number += "e" + std::to_string(e); break;
    }
    std::string field = std::string(3, ' ') + number;
    SCOPED_TRACE(field);
    MemoryUnit unit(field + "\n");
    float got = 0;
    std::string format = "(E" + std::to_string(field.size()) + ".0)";
    ASSERT_TRUE(FormattedRead(unit, format).item(got).finish().ok());
    float want = static_cast<float>(std::strtod(number.c_str(), nullptr));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(want));
  }
}

}  // namespace

namespace {

TEST(FormattedRead, InternalRecord) {
  recio::FormatProgram p;
  ASSERT_TRUE(recio::compile_format("(I2,A)", p).ok());
  int flag = 0;
  std::string rest(6, '?');
  ASSERT_TRUE(FormattedRead(std::string_view(" 2(F5)\n"), p)
                  .item(flag)
                  .item(std::span<char>(rest.data(), rest.size()))
                  .finish()
                  .ok());
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(rest, "(F5)  ");
  ASSERT_TRUE(
      FormattedRead(std::string_view("1 \n"), p, /*blank_zero=*/true).item(flag).finish().ok());
  EXPECT_EQ(flag, 10);
  EXPECT_EQ(FormattedRead(std::string_view("x1\n"), p).item(flag).finish().code, 115);
}

// Bytes without a final line feed end like a file without one: the fields
// completed keep their values, an A field keeps what it received, and the
// statement ends with end of file.
TEST(FormattedRead, InternalRecordEndedByTheEndOfTheBytes) {
  recio::FormatProgram p;
  ASSERT_TRUE(recio::compile_format("(I2,A)", p).ok());
  struct Case {
    std::string_view bytes;
    int flag;
    const char* rest;
  };
  constexpr Case kCases[] = {
      {" 2(F5)", 2, "(F5)??"},
      {" 3", 3, "??????"},
      {"1", -7, "??????"},  // the flag field runs into the end
      {"", -7, "??????"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    int flag = -7;
    std::string rest(6, '?');
    EXPECT_EQ(FormattedRead(c.bytes, p)
                  .item(flag)
                  .item(std::span<char>(rest.data(), rest.size()))
                  .finish()
                  .code,
              -1);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(rest, c.rest);
  }
  // Several records, reverting to the next one.
  ASSERT_TRUE(recio::compile_format("(I2)", p).ok());
  int a = 0, b = 0;
  EXPECT_TRUE(FormattedRead(std::string_view(" 1\n 2\n"), p).item(a).item(b).finish().ok());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

}  // namespace

namespace {

// Records of `length` bytes of `fill`, each ended by a line feed, for ever
// (length -1: one record that never ends); produced as they are read,
// never stored.
class EndlessRecords final : public recio::Backend {
 public:
  explicit EndlessRecords(std::int64_t length, char fill = 'x') : length_(length), fill_(fill) {}
  std::int64_t read(char* dst, std::size_t n) override {
    std::memset(dst, fill_, n);
    if (length_ >= 0) {
      const std::int64_t period = length_ + 1, end = at_ + static_cast<std::int64_t>(n);
      for (std::int64_t lf = (at_ / period) * period + length_; lf < end; lf += period) {
        if (lf >= at_) dst[lf - at_] = '\n';
      }
    }
    at_ += static_cast<std::int64_t>(n);
    return static_cast<std::int64_t>(n);
  }
  int write(const char*, std::size_t) override { return EBADF; }
  int seek(std::int64_t) override { return ESPIPE; }
  int truncate(std::int64_t) override { return EINVAL; }
  bool seekable() const override { return false; }
  int reopen(bool) override { return 0; }

 private:
  std::int64_t length_, at_ = 0;
  char fill_;
};

}  // namespace

// A record of up to 2^31 - 1 bytes reads as any other; one byte more ends
// the statement that meets it with 129, so a file without line feeds (a
// device) ends every statement in bounded time.
TEST(FormattedRead, RecordsLongerThan2To31Minus1BytesEndTheStatement) {
  struct Case {
    std::int64_t length;
    int outcome;
  };
  constexpr Case kCases[] = {{recio::kMaxRecordLength, 0},
                             {recio::kMaxRecordLength + 1, recio::kRecordTooLong.code},
                             {-1, recio::kRecordTooLong.code}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "record of " << c.length << " bytes");
    constexpr int kUnit = 43;
    ASSERT_TRUE(recio::connect_backend(kUnit, std::make_unique<EndlessRecords>(c.length),
                                       recio::Form::Formatted)
                    .ok());
    char first[3] = {};
    EXPECT_EQ(FormattedRead(kUnit, "(A3)").item(first).finish().code, c.outcome);
    EXPECT_EQ(std::string(first, 3), "xxx");
    if (c.outcome == 0) {
      EXPECT_EQ(next_record(kUnit).substr(0, 3), "xxx");
    }
    EXPECT_TRUE(recio::disconnect(kUnit).ok());
  }
  EXPECT_EQ(recio::outcome_text(recio::kRecordTooLong), "record too long");
}

// List-directed input passes over blanks and line feeds byte by byte: a
// record of blanks longer than the limit (lowered here, a byte at a time
// being slow in sanitized builds) ends the statement with 129, whether a
// line feed ends it or it never ends; one of the limit's length reads on.
TEST(ListRead, RecordsOfBlanksLongerThanTheLimitEndTheStatement) {
  constexpr int kUnit = 43;
  constexpr std::int64_t kLimit = 100000;
  struct Case {
    std::int64_t blanks;  // -1: a record of blanks that never ends
    int outcome, value;
  };
  constexpr Case kCases[] = {{kLimit, 0, 5},
                             {kLimit + 1, recio::kRecordTooLong.code, -7},
                             {-1, recio::kRecordTooLong.code, -7}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.blanks << " blanks");
    std::unique_ptr<recio::Backend> backend;
    if (c.blanks < 0) {
      backend = std::make_unique<EndlessRecords>(-1, ' ');
    } else {
      backend = std::make_unique<recio::MemoryBackend>(
          "\n" + std::string(static_cast<std::size_t>(c.blanks), ' ') + "\n 5\n");
    }
    ASSERT_TRUE(
        recio::connect_backend(kUnit, std::move(backend), recio::Form::Formatted, false, kLimit)
            .ok());
    int v = -7;
    EXPECT_EQ(recio::ListRead(kUnit).item(v).finish().code, c.outcome);
    EXPECT_EQ(v, c.value);
    EXPECT_TRUE(recio::disconnect(kUnit).ok());
  }
}
