// Unformatted sequential statements: framing, items against the payload,
// end of file, negative lengths, the start step's refusals, and writing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "memory_unit.h"
#include "recio/recio.h"
#include "support/connect.h"
#include "support/faulty_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using recio::Form;
using recio::Outcome;
using recio::UnformattedRead;
using recio::UnformattedWrite;
using recio::testing::kTestUnit;
using recio::testing::MemoryUnit;

constexpr int kEof = recio::kEndOfFile.code;
constexpr int kOffEnd = recio::kOffEndOfRecord.code;

// The four little-endian bytes of a 32-bit word.
std::string word(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
std::string real(float v) { return word(std::bit_cast<std::int32_t>(v)); }
// A record as it stands in the file: length word, payload, length word.
std::string frame(const std::string& payload) {
  const std::string len = word(static_cast<std::int32_t>(payload.size()));
  return len + payload + len;
}
std::string text(std::size_t n, char fill) { return std::string(n, fill); }

struct UnformattedUnit : MemoryUnit {
  explicit UnformattedUnit(std::string content = {}, bool seekable = true,
                           int unit = recio::testing::kTestUnit)
      : MemoryUnit(std::move(content), seekable, unit, Form::Unformatted) {}
};

// One record read as a 32-bit integer and then some characters.
Outcome read_code(int unit, int& code, std::span<char> chars) {
  return UnformattedRead(unit).item(code).item(chars).finish();
}
int read_int(int unit, int& v) { return UnformattedRead(unit).item(v).finish().code; }

TEST(UnformattedRead, PayloadAgainstTheItems) {
  // An integer and 80 characters against payloads of 84, 60 and 100 bytes;
  // a record with the integer 5 follows.
  struct Case {
    std::size_t payload;
    int outcome;
    bool chars_taken;
  };
  constexpr Case kCases[] = {{84, 0, true}, {60, kOffEnd, false}, {100, 0, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.payload << " payload bytes");
    std::string payload = word(7) + text(c.payload - 4, 'c');
    if (c.payload >= 84) payload.replace(84, std::string::npos, text(c.payload - 84, 'r'));
    UnformattedUnit unit(frame(payload) + frame(word(5)));
    int code = 0;
    std::array<char, 80> chars;
    chars.fill('-');
    EXPECT_EQ(read_code(unit, code, chars).code, c.outcome);
    EXPECT_EQ(code, 7);  // taken before the characters in every case
    EXPECT_EQ(std::string(chars.data(), 80), text(80, c.chars_taken ? 'c' : '-'));
    if (c.outcome == 0) {
      int next = 0;
      EXPECT_EQ(read_int(unit, next), 0);
      EXPECT_EQ(next, 5);
    }
  }
}

TEST(UnformattedRead, AfterOffEndTheNextStatementStartsInsideTheRecord) {
  // The payload's bytes 4-15 read as a record of their own once 110 has left
  // the position just after the integer.
  const std::string inner = word(4) + word(99) + word(4);
  UnformattedUnit unit(frame(word(7) + inner + text(8, 'x')));
  int code = 0;
  std::array<char, 80> chars{};
  EXPECT_EQ(read_code(unit, code, chars).code, kOffEnd);
  int v = 0;
  EXPECT_EQ(read_int(unit, v), 0);
  EXPECT_EQ(v, 99);
}

TEST(UnformattedRead, EmptyRecordsAndMismatchedTrailingWords) {
  // A statement without items passes over the empty record; the trailing
  // word 1234 is never compared with the leading 4.
  UnformattedUnit unit(frame("") + word(4) + word(3) + word(1234) + frame(word(8)));
  EXPECT_TRUE(UnformattedRead(unit).finish().ok());
  int v = -1;
  EXPECT_EQ(read_int(unit, v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(read_int(unit, v), 0);
  EXPECT_EQ(v, 8);
  EXPECT_EQ(read_int(unit, v), kEof);

  UnformattedUnit empty(frame(""));
  v = -1;
  EXPECT_EQ(read_int(empty, v), kOffEnd);
  EXPECT_EQ(v, -1);
}

TEST(UnformattedRead, EndOfFile) {
  struct Case {
    const char* what;
    std::string file;
    int outcome;
    int value;  // the integer item afterwards, from -1
  };
  const Case kCases[] = {
      {"empty file", "", kEof, -1},
      {"one byte of a length word", word(4).substr(0, 1), kEof, -1},
      {"two bytes of a length word", word(4).substr(0, 2), kEof, -1},
      {"three bytes of a length word", word(4).substr(0, 3), kEof, -1},
      {"payload cut inside the item", word(4) + "\x02\x01", kEof, static_cast<int>(0xffff0102u)},
      {"no trailing word", word(4) + word(6), 0, 6},
      {"length beyond the file", word(400) + word(6), 0, 6},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UnformattedUnit unit(c.file);
    int v = -1;
    EXPECT_EQ(read_int(unit, v), c.outcome);
    EXPECT_EQ(v, c.value);  // the bytes before the end of the file stay taken
    // The end of the file is met again by every further read.
    EXPECT_EQ(read_int(unit, v), kEof);
    EXPECT_EQ(read_int(unit, v), kEof);
  }
}

TEST(UnformattedRead, NegativeLengthFitsNoItem) {
  // After 110 the position is just after the length word, so every statement,
  // one without items too, moves forward by one word and a loop of them ends.
  UnformattedUnit unit(word(-8) + word(-1) + word(-100) + word(INT32_MIN));
  int v = -1;
  float f = -1;
  char c = '-';
  EXPECT_EQ(read_int(unit, v), kOffEnd);
  EXPECT_EQ(UnformattedRead(unit).items(std::span<float>(&f, 0)).finish().code, kOffEnd);
  EXPECT_EQ(UnformattedRead(unit).item(std::span<char>(&c, 1)).finish().code, kOffEnd);
  EXPECT_EQ(UnformattedRead(unit).finish().code, kOffEnd);
  EXPECT_EQ(UnformattedRead(unit).finish().code, kEof);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(f, -1);
  EXPECT_EQ(c, '-');

  UnformattedUnit loop(word(-4) + word(-12) + word(-4));
  int statements = 0;
  while (UnformattedRead(loop).finish().code == kOffEnd) ASSERT_LT(++statements, 10);
  EXPECT_EQ(statements, 3);
}

TEST(UnformattedRead, ArraysTakeTheElementsThatFit) {
  // 12 payload bytes: three elements fit, the fourth gives 110, and the
  // position stays after the third, at the trailing word.
  UnformattedUnit unit(frame(real(1) + real(2) + real(3)) + frame(word(0)));
  std::array<float, 5> v;
  v.fill(-1);
  EXPECT_EQ(UnformattedRead(unit).items(v).finish().code, kOffEnd);
  EXPECT_EQ(v, (std::array<float, 5>{1, 2, 3, -1, -1}));
  // The next statement takes the trailing word 12 as its length and the next
  // record's leading word 4 as its item.
  int len = -1;
  EXPECT_EQ(read_int(unit, len), 0);
  EXPECT_EQ(len, 4);

  UnformattedUnit pairs(frame(real(1) + real(10) + real(2)));
  std::array<float, 2> a{-1, -1}, b{-1, -1};
  EXPECT_EQ(UnformattedRead(pairs)
                .items_in_turn(std::array<float*, 2>{a.data(), b.data()}, 2)
                .finish()
                .code,
            kOffEnd);
  EXPECT_EQ(a, (std::array<float, 2>{1, 2}));
  EXPECT_EQ(b, (std::array<float, 2>{10, -1}));

  UnformattedUnit ints(frame(word(1) + word(2) + "\x03"));
  std::array<int, 3> k{-1, -1, -1};
  EXPECT_EQ(UnformattedRead(ints).items(k).finish().code, kOffEnd);
  EXPECT_EQ(k, (std::array<int, 3>{1, 2, -1}));  // 9 bytes hold two elements
}

TEST(UnformattedRead, ArraysCutByTheEndOfTheFile) {
  // The leading word promises 16 bytes; 10 are there.
  const std::string file = word(16) + real(1) + real(2) + "\x11\x22";
  {
    UnformattedUnit unit(file);
    std::array<float, 4> v{-1, -1, -1, -1};
    EXPECT_EQ(UnformattedRead(unit).items(v).finish().code, kEof);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 2);
    EXPECT_EQ(v[3], -1);
  }
  {
    UnformattedUnit unit(file);
    std::array<float, 2> a{-1, -1}, b{-1, -1};
    EXPECT_EQ(UnformattedRead(unit)
                  .items_in_turn(std::array<float*, 2>{a.data(), b.data()}, 2)
                  .finish()
                  .code,
              kEof);
    EXPECT_EQ(a[0], 1);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], -1);
    // The two bytes there went into the element the end of the file cuts.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a[1]), 0xbf802211u);
  }
}

TEST(UnformattedRead, ManyPairsWrittenAndCutByTheEndOfTheFile) {
  // A record of pairs long enough to go out and come in in several long
  // runs, after a small record.
  constexpr std::size_t kPairs = 300000;
  std::vector<float> a(kPairs), b(kPairs);
  std::string payload;
  for (std::size_t i = 0; i < kPairs; ++i) {
    a[i] = std::bit_cast<float>(static_cast<std::int32_t>(2 * i + 1));
    b[i] = std::bit_cast<float>(static_cast<std::int32_t>(2 * i + 2));
    payload += real(a[i]) + real(b[i]);
  }
  const std::string head = frame(word(7)) + word(static_cast<std::int32_t>(payload.size()));
  {
    UnformattedUnit out;
    ASSERT_TRUE(UnformattedWrite(out).item(7).finish().ok());
    ASSERT_TRUE(UnformattedWrite(out)
                    .items_in_turn(std::array<const float*, 2>{a.data(), b.data()}, kPairs)
                    .finish()
                    .ok());
    ASSERT_TRUE(out.data() == head + payload + word(static_cast<std::int32_t>(payload.size())));
  }
  // Cut in the first run, at its end, inside a later one and just before the
  // end: each element wholly in the file is taken, the one cut gets the
  // bytes there, the others keep their values.
  constexpr std::size_t kRun = std::size_t{1} << 20;
  const std::size_t cuts[] = {
      0, 1, 6, 5000, kRun - 4, kRun, kRun + 4, kRun + 8 * 150000 + 2, payload.size() - 3};
  const float kUntouched = std::bit_cast<float>(-1);
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(testing::Message() << "payload cut after " << cut << " bytes");
    UnformattedUnit unit(head + payload.substr(0, cut));
    int seven = 0;
    ASSERT_EQ(read_int(unit, seven), 0);
    std::vector<float> ra(kPairs, kUntouched), rb(kPairs, kUntouched);
    EXPECT_EQ(UnformattedRead(unit)
                  .items_in_turn(std::array<float*, 2>{ra.data(), rb.data()}, kPairs)
                  .finish()
                  .code,
              kEof);
    for (std::size_t k = 0; k < 2 * kPairs; ++k) {
      const float got = k % 2 == 0 ? ra[k / 2] : rb[k / 2];
      std::int32_t want = -1;
      if (4 * k + 4 <= cut) {
        want = static_cast<std::int32_t>(k + 1);
      } else if (4 * k < cut) {
        std::memcpy(&want, payload.data() + 4 * k, cut - 4 * k);
      }
      ASSERT_EQ(std::bit_cast<std::int32_t>(got), want) << "element " << k;
    }
    EXPECT_EQ(read_int(unit, seven), kEof);
  }
}

// Arrays in turn: element 0 of each array, then element 1 of each, ... For
// one to five arrays a record written so holds the items in that order.
// Read back, whole, from a record too short or from a file cut anywhere,
// each item is placed as a single array places it: the whole elements
// taken, the one cut gets the bytes there, the rest keep their values.
// Times a factor, they are scaled only when the statement succeeds, and
// left as they stand in the file otherwise.
TEST(UnformattedStatements, ArraysInTurn) {
  struct Shape {
    std::size_t k, n;
  };
  std::vector<Shape> shapes;
  for (std::size_t k = 1; k <= 5; ++k) {
    for (std::size_t n : {0, 1, 7, 9000}) shapes.push_back({k, n});
  }
  shapes.push_back({3, 100000});  // more items than one long run of 2^18 elements
  const float kUntouched = std::bit_cast<float>(-1);
  for (const Shape& shape : shapes) {
    const std::size_t k = shape.k, n = shape.n, items = k * n;
    SCOPED_TRACE(testing::Message() << k << " arrays of " << n);
    std::vector<std::vector<float>> arrays(k, std::vector<float>(n));
    std::vector<const float*> from;
    std::string payload;
    for (std::size_t i = 0; i < items; ++i) {
      arrays[i % k][i / k] = 0.5f * static_cast<float>(i + 1);
      payload += real(arrays[i % k][i / k]);
    }
    for (const std::vector<float>& v : arrays) from.push_back(v.data());
    UnformattedUnit out;
    ASSERT_TRUE(UnformattedWrite(out).items_in_turn(from, n).finish().ok());
    ASSERT_TRUE(out.data() == frame(payload));

    struct Read {
      std::string file;
      std::size_t bytes;  // of the payload there
      int outcome;
    };
    const std::string length = word(static_cast<std::int32_t>(payload.size()));
    std::vector<Read> reads = {{frame(payload), payload.size(), 0}};
    if (items >= 2) {
      const std::string shorter = payload.substr(0, payload.size() - 8);
      reads.push_back({frame(shorter), shorter.size(), kOffEnd});
    }
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{6}, payload.size() / 2 + 1,
                            4 * (std::size_t{1} << 18) + 2, payload.size() - 3}) {
      if (cut < payload.size()) reads.push_back({length + payload.substr(0, cut), cut, kEof});
    }
    for (const Read& r : reads) {
      for (const bool scaled : {false, true}) {
        SCOPED_TRACE(testing::Message() << r.bytes << " bytes of the payload, outcome " << r.outcome
                                        << (scaled ? ", times 2" : ""));
        UnformattedUnit in(r.file);
        std::vector<std::vector<float>> got(k, std::vector<float>(n, kUntouched));
        std::vector<float*> to;
        for (std::vector<float>& v : got) to.push_back(v.data());
        UnformattedRead statement(in);
        if (scaled) {
          statement.items_in_turn(to, n, 2.0f);
        } else {
          statement.items_in_turn(to, n);
        }
        ASSERT_EQ(statement.finish().code, r.outcome);
        for (std::size_t i = 0; i < items; ++i) {
          float want = kUntouched;
          if (4 * i + 4 <= r.bytes) {
            want = arrays[i % k][i / k] * (scaled && r.outcome == 0 ? 2.0f : 1.0f);
          } else if (4 * i < r.bytes && r.outcome == kEof) {
            std::memcpy(&want, payload.data() + 4 * i, r.bytes - 4 * i);
          }
          ASSERT_EQ(std::bit_cast<std::int32_t>(got[i % k][i / k]),
                    std::bit_cast<std::int32_t>(want))
              << "item " << i;
        }
      }
    }
  }
}

TEST(UnformattedRead, TheStartStepRefusesWhatCannotSeekOrIsFormatted) {
  MemoryUnit formatted(frame(word(1)));
  int v = 0;
  EXPECT_EQ(read_int(formatted, v), recio::kUnformattedNotAllowed.code);
  EXPECT_EQ(UnformattedWrite(formatted).item(1).finish().code, recio::kUnformattedNotAllowed.code);
  UnformattedUnit unseekable(frame(word(1)), false, recio::testing::kTestUnit + 1);
  EXPECT_EQ(read_int(unseekable, v), recio::kUnformattedNotAllowed.code);
  EXPECT_EQ(UnformattedWrite(unseekable).item(1).finish().code, recio::kUnformattedNotAllowed.code);
  EXPECT_EQ(read_int(100, v), recio::kBadUnit.code);
  EXPECT_EQ(UnformattedWrite(-1).finish().code, recio::kBadUnit.code);
  // Nothing moved: the formatted unit still has its record.
  EXPECT_EQ(formatted.data(), frame(word(1)));
}

TEST(UnformattedWrite, Records) {
  struct Case {
    const char* what;
    void (*write)(int unit);
    std::string bytes;
  };
  const Case kCases[] = {
      {"one integer 2", [](int u) { (void)UnformattedWrite(u).item(2).finish(); },
       std::string("\x04\0\0\0\x02\0\0\0\x04\0\0\0", 12)},
      {"no item", [](int u) { (void)UnformattedWrite(u).finish(); }, std::string(8, '\0')},
      {"a code and two captions",
       [](int u) {
         (void)UnformattedWrite(u).item(3).item(text(40, 'a')).item(text(40, 'b')).finish();
       },
       std::string("\x54\0\0\0", 4) + word(3) + text(40, 'a') + text(40, 'b') +
           std::string("\x54\0\0\0", 4)},
      {"arrays and pairs",
       [](int u) {
         const std::array<int, 2> k{-1, 7};
         const std::array<float, 2> a{1.5f, 2.5f}, b{-1, -2};
         (void)UnformattedWrite(u).items(k).item(0.25f).finish();
         (void)UnformattedWrite(u)
             .items_in_turn(std::array<const float*, 2>{a.data(), b.data()}, 2)
             .finish();
       },
       frame(word(-1) + word(7) + real(0.25f)) +
           frame(real(1.5f) + real(-1) + real(2.5f) + real(-2))},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    UnformattedUnit unit;
    c.write(unit);
    EXPECT_EQ(unit.data(), c.bytes);
  }
}

TEST(UnformattedWrite, LargeArraysReadBackBitForBit) {
  // Larger than the stream's buffer, so writes and reads go past it.
  std::vector<float> a(100000), b(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    a[i] = std::bit_cast<float>(static_cast<std::uint32_t>(0x3f800000u + i * 977u));
    b[i] = -a[i];
  }
  UnformattedUnit unit;
  ASSERT_TRUE(UnformattedWrite(unit).items(std::span<const float>(a)).finish().ok());
  ASSERT_TRUE(UnformattedWrite(unit)
                  .items_in_turn(std::array<const float*, 2>{a.data(), b.data()}, a.size())
                  .finish()
                  .ok());
  ASSERT_TRUE(UnformattedWrite(unit).item(9).finish().ok());
  const std::string bytes = unit.data();
  ASSERT_EQ(bytes.size(), 8 + 4 * a.size() + 8 + 8 * a.size() + 12);
  EXPECT_EQ(bytes.substr(0, 4), word(static_cast<std::int32_t>(4 * a.size())));

  UnformattedUnit in(bytes);
  std::vector<float> ra(a.size()), rb(a.size()), rc(a.size());
  ASSERT_TRUE(UnformattedRead(in).items(ra).finish().ok());
  ASSERT_TRUE(UnformattedRead(in)
                  .items_in_turn(std::array<float*, 2>{rb.data(), rc.data()}, a.size())
                  .finish()
                  .ok());
  int nine = 0;
  EXPECT_EQ(read_int(in, nine), 0);
  EXPECT_EQ(nine, 9);
  EXPECT_EQ(std::memcmp(ra.data(), a.data(), 4 * a.size()), 0);
  EXPECT_EQ(std::memcmp(rb.data(), a.data(), 4 * a.size()), 0);
  EXPECT_EQ(std::memcmp(rc.data(), b.data(), 4 * a.size()), 0);
}

TEST(UnformattedWrite, AFailedFlushLeavesNoRecord) {
  UnformattedUnit unit;
  ASSERT_TRUE(UnformattedWrite(unit).item(1).finish().ok());
  unit.backend().fail_flush_ = 28;
  EXPECT_EQ(UnformattedWrite(unit).item(2).item(3).finish().code, 28);
  unit.backend().fail_flush_ = 0;
  // The next record takes the failed one's place.
  ASSERT_TRUE(UnformattedWrite(unit).item(4).item(5).finish().ok());
  EXPECT_EQ(unit.data(), frame(word(1)) + frame(word(4) + word(5)));
}

TEST(UnformattedWrite, TheLeadingLengthWordDecidesTheOutcome) {
  using test_support::FaultyFile;
  // A first record of 12 bytes, then one longer than the stream's buffer,
  // whose leading word goes out after its payload.
  const std::vector<int> big(30000, 9);
  const std::int64_t at = 12, end = at + 8 + 4 * static_cast<std::int64_t>(big.size());
  struct Case {
    const char* what;
    std::int64_t write_at, seek_to;
  };
  const Case kCases[] = {
      {"the write of the leading word", at, -1},
      {"the move to the leading word", -1, at},
      {"the move back to the end of the record", -1, end},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::string file;
    auto backend = std::make_unique<FaultyFile>(file);
    FaultyFile& faulty = *backend;
    ASSERT_TRUE(recio::connect_backend(kTestUnit, std::move(backend), Form::Unformatted).ok());
    ASSERT_TRUE(UnformattedWrite(kTestUnit).item(1).finish().ok());
    faulty.fail_write_at = c.write_at;
    faulty.fail_write_len = 4;
    faulty.fail_seek_to = c.seek_to;
    EXPECT_EQ(UnformattedWrite(kTestUnit).items(std::span<const int>(big)).finish().code,
              faulty.error);
    // As after any failed write: the next record takes the failed one's place.
    ASSERT_TRUE(UnformattedWrite(kTestUnit).item(2).finish().ok());
    EXPECT_TRUE(recio::disconnect(kTestUnit).ok());
    EXPECT_EQ(file, frame(word(1)) + frame(word(2)));
  }

  // A record that fits in the buffer goes out whole, in one write, without a seek.
  std::string file;
  auto backend = std::make_unique<FaultyFile>(file);
  FaultyFile& counted = *backend;
  ASSERT_TRUE(recio::connect_backend(kTestUnit, std::move(backend), Form::Unformatted).ok());
  ASSERT_TRUE(UnformattedWrite(kTestUnit).item(3).item(text(40, 'c')).finish().ok());
  EXPECT_EQ(counted.writes, 1);
  EXPECT_EQ(counted.seeks, 0);
  EXPECT_TRUE(recio::disconnect(kTestUnit).ok());
  EXPECT_EQ(file, frame(word(3) + text(40, 'c')));
}

TEST(UnformattedWrite, ReadAndWriteTakeTurnsOnOneUnit) {
  UnformattedUnit unit(frame(word(1)) + frame(word(2)) + frame(word(3)));
  int v = 0;
  ASSERT_EQ(read_int(unit, v), 0);
  // The write goes where the read stopped, over the second record.
  ASSERT_TRUE(UnformattedWrite(unit).item(20).finish().ok());
  EXPECT_EQ(read_int(unit, v), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(read_int(unit, v), kEof);
  ASSERT_TRUE(UnformattedWrite(unit).item(4).finish().ok());
  EXPECT_EQ(unit.data(), frame(word(1)) + frame(word(20)) + frame(word(3)) + frame(word(4)));
}

TEST(UnformattedRead, TruncatedFileAtEveryOffset) {
  // Three records read with the same items: an integer, then two reals of a
  // payload of 16 bytes (one real more than read), then an empty record.
  const std::string records[] = {frame(word(1)), frame(real(2) + real(3) + real(4) + real(5)),
                                 frame("")};
  std::string file;
  std::vector<std::size_t> ends, items_end;
  const std::size_t item_bytes[] = {4, 8, 0};
  for (std::size_t r = 0; r < 3; ++r) {
    items_end.push_back(file.size() + 4 + item_bytes[r]);
    file += records[r];
    ends.push_back(file.size());
  }
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE(testing::Message() << "file cut at " << cut);
    UnformattedUnit unit(file.substr(0, cut));
    int i = 0;
    std::array<float, 2> f{};
    const int outcomes[] = {UnformattedRead(unit).item(i).finish().code,
                            UnformattedRead(unit).items(f).finish().code,
                            UnformattedRead(unit).finish().code};
    bool ended = false;
    for (std::size_t r = 0; r < 3; ++r) {
      // Once a record ran into the end of the file, the rest meet it at once.
      const int expected = ended || cut < items_end[r] ? kEof : 0;
      EXPECT_EQ(outcomes[r], expected) << "record " << r;
      ended = ended || cut < ends[r];
    }
  }
}

// Real files: the leading word reaches the file through the file descriptor
// too, and a pipe is refused.
class UnformattedFiles : public ::testing::Test {
 protected:
  // Clean-up: the unit may not be connected by then.
  void TearDown() override { (void)recio::disconnect(kUnit); }
  Outcome open(const std::string& name) const {
    return test_support::connect_file(kUnit, name, {}, "UNFORMATTED");
  }
  static constexpr int kUnit = 33;
  test_support::TempDir dir_{"recio-unformatted"};
};

TEST_F(UnformattedFiles, WriteThenReadBack) {
  const std::string path = (dir_ / "data.bin").string();
  std::ofstream(path) << "old contents, longer than the two records written here";
  ASSERT_TRUE(open(path).ok());
  ASSERT_TRUE(UnformattedWrite(kUnit).item(2).finish().ok());
  ASSERT_TRUE(UnformattedWrite(kUnit).item(text(5, 't')).finish().ok());
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(test_support::read_file(path), frame(word(2)) + frame(text(5, 't')));

  ASSERT_TRUE(open(path).ok());
  int v = 0;
  char t[5];
  EXPECT_EQ(read_int(kUnit, v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(UnformattedRead(kUnit).item(std::span<char>(t, 5)).finish().ok());
  EXPECT_EQ(std::string(t, 5), text(5, 't'));
  EXPECT_EQ(read_int(kUnit, v), kEof);
}

TEST_F(UnformattedFiles, PipeIsRefused) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string bytes = frame(word(1));
  ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(fds[1]);
  ASSERT_TRUE(open("/dev/fd/" + std::to_string(fds[0])).ok());
  int v = 0;
  EXPECT_EQ(read_int(kUnit, v), recio::kUnformattedNotAllowed.code);
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  close(fds[0]);
}

}  // namespace
