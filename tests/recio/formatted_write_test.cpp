// Formatted output: the worked records of the writers, E editing, integers,
// characters, pending X, reversion, and the flush at the end of a statement.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "memory_unit.h"
#include "recio/recio.h"

using recio::FormattedWrite;
using recio::testing::MemoryUnit;

namespace {

std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

struct RealWriteCase {
  const char* format;
  std::vector<float> items;
  std::string expected;
};

const RealWriteCase kRealWriteCases[] = {
    {"(1P,8E14.6)",
     {1.0f, -1.5f, 123.456f, 0.001f, 0.0f, -2.5e-7f, 6.02e23f, 1.0e10f},
     "  1.000000E+00 -1.500000E+00  1.234560E+02  1.000000E-03  0.000000E+00 -2.500000E-07  "
     "6.020000E+23  1.000000E+10\n"},
    {"(1P8E12.4)",
     {0.5f, -2.25f, 1234.5f, 0.0f, 3.14159265f, 1.0e-5f, -1.0e30f, 7.0f},
     "  5.0000E-01 -2.2500E+00  1.2345E+03  0.0000E+00  3.1416E+00  1.0000E-05 -1.0000E+30  "
     "7.0000E+00\n"},
    {"(1P,E20.12)", {0.1f}, "  1.000000014901E-01\n"},
    {"(1P,E20.12)", {1e-30f}, "  1.000000003171E-30\n"},
    {"(1P3E12.4)", {INFINITY, -INFINITY, NAN}, "         INF        -INF         NAN\n"},
    {"(1P2E12.4)", {-NAN, -0.0f}, "         NAN  0.0000E+00\n"},
    {"(1PE8.4)", {1.0f}, "********\n"},
    {"(E12.4)", {1.5f}, "   .1500E+01\n"},
    {"(E8.0)", {1.5f}, "********\n"},  // no significant digit left to show
    {"(1PE12.100E4096)", {1.5f}, "************\n"},  // far wider than its field
    {"(E11.4)", {-1.5f}, " -.1500E+01\n"},
    {"(2PE12.4)", {1.5f}, "  15.000E-01\n"},
    {"(1PE12.4E3)", {1.5f}, " 1.5000E+000\n"},
    {"(1P,8E14.6)", {1, 2, 3, 4, 5, 6, 7, 8, 9},
     "  1.000000E+00  2.000000E+00  3.000000E+00  4.000000E+00  5.000000E+00  6.000000E+00  "
     "7.000000E+00  8.000000E+00\n  9.000000E+00\n"},
    {"(1P,8E14.6)", {}, "\n"},
};

// Runs of reals through items() and items_in_turn() write what the same
// values written one item at a time write, under formats the batched writer
// takes and others around it (scale factors, SP, positions, reversion).
TEST(FormattedWrite, RunsOfRealsAsItemByItem) {
  const char* const kFormats[] = {"(1P8E12.4)", "(1P,8E14.6)", "(1P,3E12.4,2X,E14.6)",
                                  "(SP,1P5E12.4)", "(1P4E12.4,T3,2E12.4)", "(2P3E12.4)",
                                  "(1P2E10.4)", "(1P,E12.4,E12.4E3,3(E9.2))", "(E12.4,1PE12.4)"};
  std::vector<float> a, b;
  std::uint32_t bits = 12345;
  for (int i = 0; i < 61; ++i) {
    bits = bits * 1103515245u + 12345u;
    a.push_back(std::ldexp(static_cast<float>(bits % 100000), static_cast<int>(bits % 60) - 40) *
                ((bits & 0x100) != 0 ? -1.0f : 1.0f));
    b.push_back(i % 7 == 0 ? -0.0f : 1.0f / static_cast<float>(i + 1));
  }
  a[5] = INFINITY;
  a[9] = NAN;
  // The bytes one statement writes on a fresh unit.
  auto written = [](const char* format, auto items) {
    MemoryUnit unit;
    FormattedWrite w(unit, format);
    items(w);
    EXPECT_EQ(w.finish(), recio::kSuccess);
    return unit.data();
  };
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    EXPECT_EQ(written(format, [&](FormattedWrite& w) { w.items(std::span<const float>(a)); }),
              written(format, [&](FormattedWrite& w) {
                for (float v : a) w.item(v);
              }));
    EXPECT_EQ(written(format,
                      [&](FormattedWrite& w) {
                        w.items_in_turn(std::array<const float*, 2>{a.data(), b.data()}, a.size());
                      }),
              written(format, [&](FormattedWrite& w) {
                for (std::size_t i = 0; i < a.size(); ++i) w.item(a[i]).item(b[i]);
              }));
    // One array, and three taking turns.
    EXPECT_EQ(written(format,
                      [&](FormattedWrite& w) {
                        w.items_in_turn(std::array<const float*, 1>{a.data()}, a.size());
                      }),
              written(format, [&](FormattedWrite& w) { w.items(std::span<const float>(a)); }));
    const std::size_t n = a.size() / 3;
    EXPECT_EQ(
        written(format,
                [&](FormattedWrite& w) {
                  w.items_in_turn(std::array<const float*, 3>{a.data(), b.data(), a.data() + n}, n);
                }),
        written(format, [&](FormattedWrite& w) {
          for (std::size_t i = 0; i < n; ++i) w.item(a[i]).item(b[i]).item(a[n + i]);
        }));
  }
}

// Long runs, whose whole records go straight into the stream's buffer a
// block at a time: many blocks, across the stream's buffer and its writes,
// records of a multiple of eight fields and of others, records too long for
// a block, a statement resumed after its run; the same bytes and the same
// position (offset and line) as item by item, and the outcome of a flush
// that fails.
TEST(FormattedWrite, LongRunsOfRealsAsItemByItem) {
  const char* const kFormats[] = {"(1P8E12.4)",     "(1P,8E14.6)",  "(1P5E12.4)",
                                  "(SP,1P16E12.4)", "(1P600E12.4)", "(1P8E13.4)"};
  std::vector<float> a, b;
  std::uint32_t bits = 98765;
  for (int i = 0; i < 8 * 1000 + 3; ++i) {
    bits = bits * 1103515245u + 12345u;
    a.push_back(std::ldexp(static_cast<float>(bits % 1000000), static_cast<int>(bits % 80) - 50) *
                ((bits & 0x100) != 0 ? -1.0f : 1.0f));
    b.push_back(i % 11 == 0 ? 0.0f : 1.0f / static_cast<float>(i + 1));
  }
  a[100] = INFINITY;
  a[1001] = NAN;
  a[4000] = 9.99995e3f;
  struct Written {
    std::string bytes;
    recio::Position at;
  };
  auto written = [](const char* format, auto items) {
    MemoryUnit unit;
    {
      FormattedWrite w(unit, format);
      items(w);
      EXPECT_EQ(w.finish(), recio::kSuccess);
    }
    Written out;
    EXPECT_TRUE(recio::unit_position(unit, out.at).ok());
    out.bytes = unit.data();
    return out;
  };
  auto expect_same = [](const Written& got, const Written& want) {
    EXPECT_EQ(got.bytes, want.bytes);
    EXPECT_EQ(got.at.offset, want.at.offset);
    EXPECT_EQ(got.at.line, want.at.line);
  };
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    const Written one_by_one = written(format, [&](FormattedWrite& w) {
      for (float v : a) w.item(v);
    });
    expect_same(written(format, [&](FormattedWrite& w) { w.items(std::span<const float>(a)); }),
                one_by_one);
    // In two parts, the second starting inside a record.
    expect_same(written(format,
                        [&](FormattedWrite& w) {
                          w.items(std::span<const float>(a).first(4001));
                          w.items(std::span<const float>(a).subspan(4001));
                        }),
                one_by_one);
    expect_same(
        written(format,
                [&](FormattedWrite& w) {
                  w.items_in_turn(std::array<const float*, 2>{a.data(), b.data()}, a.size());
                }),
        written(format, [&](FormattedWrite& w) {
          for (std::size_t i = 0; i < a.size(); ++i) w.item(a[i]).item(b[i]);
        }));
    const std::size_t third = a.size() / 3;
    expect_same(written(format,
                        [&](FormattedWrite& w) {
                          w.items_in_turn(
                              std::array<const float*, 3>{a.data(), b.data(), a.data() + third},
                              third);
                        }),
                written(format, [&](FormattedWrite& w) {
                  for (std::size_t i = 0; i < third; ++i)
                    w.item(a[i]).item(b[i]).item(a[third + i]);
                }));
    MemoryUnit failing;
    failing.backend().fail_flush_ = 28;
    EXPECT_EQ(FormattedWrite(failing, format).items(std::span<const float>(a)).finish().code, 28);
  }
}

TEST(FormattedWrite, RealFields) {
  for (const RealWriteCase& c : kRealWriteCases) {
    SCOPED_TRACE(c.format);
    MemoryUnit unit;
    ASSERT_TRUE(
        FormattedWrite(unit, c.format).items(std::span<const float>(c.items)).finish().ok());
    EXPECT_EQ(unit.data(), c.expected);
  }
}

// E fields wider than a field is built in at once: the same layout, the
// value's exact digits followed by zeros.
TEST(FormattedWrite, WideRealFields) {
  auto written = [](const char* format, float v) {
    MemoryUnit unit;
    EXPECT_TRUE(FormattedWrite(unit, format).item(v).finish().ok());
    std::string s = unit.data();
    s.pop_back();  // the line feed
    return s;
  };
  EXPECT_EQ(written("(E5000.3)", 1.5f), std::string(5000 - 12, ' ') + written("(E12.3)", 1.5f));
  // 0.1f widened to double has 27 significant digits; the rest are zeros.
  std::string narrow = written("(1PE1000.900)", -0.1f);
  narrow.erase(0, narrow.find('-'));
  std::string wide = narrow;
  wide.insert(wide.find('E'), std::string(3600, '0'));
  EXPECT_EQ(written("(1PE6000.4500)", -0.1f), std::string(6000 - wide.size(), ' ') + wide);
  EXPECT_EQ(written("(E5000.5000)", 1.0f), std::string(5000, '*'));  // no room for the exponent
  EXPECT_EQ(written("(2000000000PE12.4)", 1.0f), std::string(12, '*'));
  EXPECT_EQ(written("(E12.4E2147483647)", 1.0f), std::string(12, '*'));
}

TEST(FormattedWrite, SixteenValuesMakeTwoRecords) {
  MemoryUnit unit;
  std::vector<float> v(16, 1.0f);
  ASSERT_TRUE(FormattedWrite(unit, "(1P,8E14.6)").items(std::span<const float>(v)).finish().ok());
  EXPECT_EQ(std::count(unit.data().begin(), unit.data().end(), '\n'), 2);
}

TEST(FormattedWrite, IntegersCharactersAndPendingX) {
  MemoryUnit unit;
  std::string energy = pad("Energy", 40), mev = pad("MeV", 40);
  ASSERT_TRUE(FormattedWrite(unit, "(I5)").item(1000).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I5)").item(0).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I5)").item(-1234).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I5)").item(123456).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I5)").item(-9999).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I3,1X,2A40)").item(1).item(energy).item(mev).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I3,1X,2A40)").item(3).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(I3,A)").item(1).item(std::string_view("(1P8E12.4)")).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(2I6,1P,E20.12)").item(100).item(-5).item(-2.5f).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(A6,A2)").item(std::string_view("abc")).item(std::string_view("wxyz")).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(SP,I4,I6.3,S,I3)").item(5).item(-7).item(8).finish().ok());
  ASSERT_TRUE(FormattedWrite(unit, "(1X,'it''s',T2,'I',5X)").finish().ok());
  EXPECT_EQ(unit.data(),
            " 1000\n    0\n-1234\n*****\n-9999\n  1 " + energy + mev + "\n  3\n  1(1P8E12.4)\n"
            "   100    -5 -2.500000000000E+00\n   abcwx\n  +5  -007  8\n It's\n");
}

TEST(FormattedWrite, FailedFlushIsReported) {
  MemoryUnit unit;
  unit.backend().fail_flush_ = 28;  // no space left on device
  EXPECT_EQ(FormattedWrite(unit, "(I5)").item(1).finish().code, 28);
}

TEST(FormattedWrite, DescriptorsThatDoNotSuitTheItem) {
  MemoryUnit unit;
  EXPECT_EQ(FormattedWrite(unit, "(I5)").item(1.0f).finish().code, 100);
  EXPECT_EQ(FormattedWrite(unit, "(E12.4)").item(1).finish().code, 100);
}

TEST(WriteListChars, OneLineWithLeadingBlank) {
  MemoryUnit unit;
  ASSERT_TRUE(recio::write_list_chars(unit, "ERROR - DURING WRITE IN PUT2DA").ok());
  ASSERT_TRUE(recio::write_list_chars(unit, "").ok());
  std::string long_text(120, 'x');
  ASSERT_TRUE(recio::write_list_chars(unit, long_text).ok());
  EXPECT_EQ(unit.data(), " ERROR - DURING WRITE IN PUT2DA\n \n " + long_text + "\n");
}

TEST(FixedStrings, AssignAndConcatenate) {
  char dst[8];
  recio::assign(dst, "abc");
  EXPECT_EQ(std::string(dst, 8), "abc     ");
  recio::assign(dst, "0123456789");
  EXPECT_EQ(std::string(dst, 8), "01234567");
  char msg[12];
  recio::concatenate(msg, {"Cannot ", "open x", "dropped"});
  EXPECT_EQ(std::string(msg, 12), "Cannot open ");
  recio::concatenate(msg, {"ab", "cd"});
  EXPECT_EQ(std::string(msg, 12), "abcd        ");
  // A destination that overlaps a piece: as if the text were built apart.
  char over[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  recio::concatenate(over, {"XY", std::string_view(over, 6)});
  EXPECT_EQ(std::string(over, 6), "XYabcd");
  recio::assign(std::span<char>(over + 1, 5), std::string_view(over, 5));
  EXPECT_EQ(std::string(over, 6), "XXYabc");
}

}  // namespace

// A caller's format may ask for a record longer than the process can hold:
// the statement is out of space (113), nothing of that record is written, and
// the unit goes on. Run in a child with a small address space; the sanitizers
// reserve far more than such a limit allows, so they run it without one.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define RECIO_TEST_UNDER_SANITIZER 1
#endif
#endif
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && \
    !defined(RECIO_TEST_UNDER_SANITIZER)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(FormattedWriteLimits, ARecordTooLongToHoldIsOutOfSpace) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{512u << 20, 512u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    MemoryUnit u;
    const int far = recio::FormattedWrite(u, "(2000000000X,'a')").finish().code;
    const int wide = recio::FormattedWrite(u, "(E2000000000.3)").item(1.0f).finish().code;
    const int after = recio::FormattedWrite(u, "('b')").finish().code;
    _exit(far == 113 && wide == 113 && after == 0 && u.data() == "b\n" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif
