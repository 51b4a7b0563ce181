// Calls from many threads: eight threads, each reading files of its own,
// text and binary, give bit for bit what the same reads give one after the
// other; threads sharing one unit take whole data sets and write whole ones;
// message lines of threads without a sink never mix within a line.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "get2da.h"
#include "support/captured_stdout.h"
#include "support/fields.h"
#include "support/temp_dir.h"
#include "support/units.h"

namespace {

using test_support::close_unit;
using test_support::open_unit;

constexpr int kTitleLen = 80;
constexpr int kCaptionLen = 40;
constexpr int kThreads = 8;
constexpr int kMaxCalls = 12;  // per file: its data sets, the end and a margin
// A text file misread after a cut axis takes many calls to reach its end.
constexpr int kCallsToTheEnd = 1000;

// Room for the reads: the largest data set below fits, but for the cut ones.
constexpr int kAxisCapacity = 64;
constexpr int kDataCapacity = 64 * 48;

struct Shape {
  int nx, ny, iflag;
  float scale;
  int nuserecs;
};

// The data sets of thread t's files: layouts, scales, user records, one
// data set cut by the capacities (coordinates beyond the axis capacity and
// a grid beyond the data capacity), and values that differ from thread to thread.
std::vector<Shape> shapes(int t) {
  return {{5 + t, 3, GET2DA_VALUES_ONLY, 1.0f, 0},
          {40, 30 + t, GET2DA_PAIRS, 0.5f, 1},
          {17, 9, GET2DA_VALUES_THEN_ERRORS, 2.0f, 3},
          {kAxisCapacity + 6, 50, GET2DA_PAIRS, 1.0f, 2},
          {1, 1, GET2DA_VALUES_ONLY, -1.5f, 0}};
}

// Writes data set `s` number k of thread t with PUT2DA or PUT2DB.
void put(int unit, bool binary, int t, int k, const Shape& s) {
  std::vector<float> x(static_cast<std::size_t>(s.nx)), y(static_cast<std::size_t>(s.ny));
  std::vector<float> data(static_cast<std::size_t>(s.nx * s.ny)), e(data.size());
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = 0.25f * static_cast<float>(i) + static_cast<float>(t);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = -1.0f * static_cast<float>(i * k);
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<float>(i) * 1.125f - static_cast<float>(100 * t + k);
    e[i] = 0.001f * static_cast<float>(i + 1);
  }
  const auto title =
      test_support::field<kTitleLen>("Thread " + std::to_string(t) + " set " + std::to_string(k));
  const auto user = test_support::field<kTitleLen>("user record of set " + std::to_string(k));
  const auto caption = test_support::field<kCaptionLen>("caption " + std::to_string(t));
  int iflag = s.iflag, ndata = s.nx * s.ny, izcode = 10 + k, nxc = s.nx, nyc = s.ny, mode = 0,
      ixcode = t, iycode = k, nuserecs = s.nuserecs;
  float scale = s.scale;
  (binary ? put2db_ : put2da_)(
      &unit, &iflag, x.data(), y.data(), data.data(), e.data(), &scale, &ndata, &izcode, &nxc,
      &mode, &ixcode, &nyc, &mode, &iycode, title.data(), caption.data(), caption.data(),
      caption.data(), caption.data(), caption.data(), caption.data(), &nuserecs, user.data(),
      user.data(), kTitleLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen,
      kCaptionLen, kTitleLen, kTitleLen);
  ASSERT_EQ(izcode, 10 + k);
}

// Everything one reader call leaves, as bytes: the arrays whole, every
// other argument, the message lines and the report.
struct CallResult {
  std::string bytes;
  int izcode = 0;
};

void add(std::string& out, const void* p, std::size_t n) {
  out.append(static_cast<const char*>(p), n);
}

void collect(void* context, const char* text, int length) {
  std::string& lines = *static_cast<std::string*>(context);
  lines.append(text, static_cast<std::size_t>(length));
  lines += '\n';
}

CallResult read_one(int unit, bool binary) {
  std::vector<float> x(kAxisCapacity, -7.0f), y(kAxisCapacity, -7.0f), data(kDataCapacity, -7.0f),
      e(kDataCapacity, -7.0f);
  int ndata = kDataCapacity, izcode = -1, iflag = -1, nxc = kAxisCapacity, ixmode = 5, ixcode = -1,
      nyc = kAxisCapacity, iymode = 5, iycode = -1, nuserecs = -1;
  std::array<char, kTitleLen> t1{}, t2{}, t3{};
  std::array<std::array<char, kCaptionLen>, 6> c{};
  std::string lines;
  get2da_set_message_sink(collect, &lines);
  (binary ? get2db_ : get2da_)(&unit, x.data(), y.data(), data.data(), e.data(), &ndata, &izcode,
                               &iflag, &nxc, &ixmode, &ixcode, &nyc, &iymode, &iycode, t1.data(),
                               c[0].data(), c[1].data(), c[2].data(), c[3].data(), c[4].data(),
                               c[5].data(), &nuserecs, t2.data(), t3.data(), kTitleLen, kCaptionLen,
                               kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen,
                               kTitleLen, kTitleLen);
  get2da_set_message_sink(nullptr, nullptr);
  get2da_report r;
  get2da_last_report(&r);
  CallResult out;
  out.izcode = izcode;
  std::string& b = out.bytes;
  add(b, x.data(), x.size() * sizeof(float));
  add(b, y.data(), y.size() * sizeof(float));
  add(b, data.data(), data.size() * sizeof(float));
  add(b, e.data(), e.size() * sizeof(float));
  for (int v : {ndata, izcode, iflag, nxc, ixmode, ixcode, nyc, iymode, iycode, nuserecs})
    add(b, &v, sizeof v);
  add(b, t1.data(), t1.size());
  add(b, t2.data(), t2.size());
  add(b, t3.data(), t3.size());
  for (const auto& cap : c) add(b, cap.data(), cap.size());
  b += lines;
  std::ostringstream rep;
  rep << r.status << ' ' << r.file_end << ' ' << r.start.offset << ' ' << r.start.line << ' '
      << r.values.offset << ' ' << r.end.offset << ' ' << r.end.line << ' ' << r.nuserecs << ' '
      << r.x_count << ' ' << r.y_count << ' ' << r.nx << ' ' << r.ny << ' ' << r.x_axis << ' '
      << r.y_axis << ' ' << r.data_cut << ' ' << r.outcome << ' ' << r.record << ' ' << r.line
      << ' ' << r.offset << ' ' << r.first_column << ' ' << r.last_column << ' ' << r.field << '|'
      << r.descriptor;
  b += rep.str();
  return out;
}

// Every call on the file until no data set is left.
std::vector<std::string> read_file(const std::filesystem::path& path, bool binary,
                                   int max_calls = kMaxCalls) {
  std::vector<std::string> calls;
  const int unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED", "OLD");
  for (int call = 0; call < max_calls; ++call) {
    CallResult r = read_one(unit, binary);
    calls.push_back(std::move(r.bytes));
    if (r.izcode == GET2DA_NO_MORE_DATA_SETS) break;
  }
  close_unit(unit);
  return calls;
}

class Threads : public testing::Test {
 protected:
  void SetUp() override {
    for (int t = 0; t < kThreads; ++t) {
      for (bool binary : {false, true}) {
        const auto path = dir_ / ("t" + std::to_string(t) + (binary ? ".bin" : ".dat"));
        const int unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED", "REPLACE");
        int k = 0;
        for (const Shape& s : shapes(t)) put(unit, binary, t, ++k, s);
        close_unit(unit);
        files_.push_back({path, binary});
      }
    }
  }
  struct File {
    std::filesystem::path path;
    bool binary;
  };
  test_support::TempDir dir_{"threads-test"};
  std::vector<File> files_;  // thread t's text and binary files at 2t and 2t + 1
};

TEST_F(Threads, EightThreadsReadAsOneAfterTheOther) {
  std::vector<std::vector<std::string>> alone;
  for (const File& f : files_) alone.push_back(read_file(f.path, f.binary));
  // Each binary file has its data sets, a cut one among them, and then 998.
  ASSERT_EQ(alone[1].size(), shapes(0).size() + 1);
  constexpr int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> together(files_.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        // Text and binary in turn, in a different order on odd threads.
        for (int i : {0, 1}) {
          const std::size_t k = static_cast<std::size_t>(2 * t + ((i + t) % 2));
          together[k] = read_file(files_[k].path, files_[k].binary);
        }
      });
    }
    for (std::thread& th : threads) th.join();
    for (std::size_t k = 0; k < files_.size(); ++k) {
      SCOPED_TRACE(files_[k].path.string() + " round " + std::to_string(round));
      ASSERT_EQ(together[k].size(), alone[k].size());
      for (std::size_t c = 0; c < alone[k].size(); ++c) {
        EXPECT_TRUE(together[k][c] == alone[k][c]) << "call " << c + 1;
      }
    }
  }
}

TEST_F(Threads, ThreadsOnOneUnitTakeWholeDataSets) {
  for (const File& f : {files_[0], files_[1]}) {
    SCOPED_TRACE(f.path.string());
    const std::vector<std::string> alone = read_file(f.path, f.binary, kCallsToTheEnd);
    ASSERT_LT(alone.size(), static_cast<std::size_t>(kCallsToTheEnd));
    const int unit = open_unit(f.path, f.binary ? "UNFORMATTED" : "FORMATTED", "OLD");
    // Two threads take data sets from the one unit until none is left.
    std::vector<std::string> taken[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&, t] {
        for (int call = 0; call < kCallsToTheEnd; ++call) {
          CallResult r = read_one(unit, f.binary);
          if (r.izcode == GET2DA_NO_MORE_DATA_SETS) break;
          taken[t].push_back(std::move(r.bytes));
        }
      });
    }
    for (std::thread& th : threads) th.join();
    close_unit(unit);
    // Each data set went whole to one of them; the report's positions
    // differ, so the arrays and fields alone are compared.
    std::multiset<std::string> got, expected;
    const std::size_t fields = 4 * (2 * kAxisCapacity + 2 * kDataCapacity) + 10 * 4;
    for (const auto& v : taken)
      for (const std::string& b : v) got.insert(b.substr(0, fields));
    for (std::size_t c = 0; c + 1 < alone.size(); ++c) expected.insert(alone[c].substr(0, fields));
    EXPECT_TRUE(got == expected);
  }
}

TEST_F(Threads, WritersOnOneUnitWriteWholeDataSets) {
  for (bool binary : {false, true}) {
    const auto path = dir_ / (binary ? "shared.bin" : "shared.dat");
    const int unit = open_unit(path, binary ? "UNFORMATTED" : "FORMATTED", "REPLACE");
    constexpr int kEach = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 1; k <= kEach; ++k) put(unit, binary, t, k, {6, 4, GET2DA_PAIRS, 1.0f, 1});
      });
    }
    for (std::thread& th : threads) th.join();
    close_unit(unit);
    const std::vector<std::string> calls = read_file(path, binary, kCallsToTheEnd);
    EXPECT_EQ(calls.size(), 4u * kEach + 1u);  // every data set reads back whole, then 998
    int good = 0;
    const std::size_t izcode_at = 4 * (2 * kAxisCapacity + 2 * kDataCapacity) + 4;
    for (const std::string& b : calls) {
      int izcode = 0;
      std::memcpy(&izcode, b.data() + izcode_at, sizeof izcode);
      // The text writer's own layout reads back with its flag in column 3.
      good += izcode >= 11 && izcode <= 10 + kEach;
    }
    EXPECT_EQ(good, 4 * kEach);
  }
}

TEST(ThreadMessages, LinesNeverMix) {
  constexpr int kLines = 200;
  test_support::StdoutToFile out;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string text(static_cast<std::size_t>(50 + t * 10), static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) error_(text.data(), static_cast<int>(text.size()));
    });
  }
  for (std::thread& th : threads) th.join();
  std::istringstream lines(out.text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_GE(line.size(), 2u);
    const char c = line[1];
    ASSERT_EQ(line, " " + std::string(static_cast<std::size_t>(50 + (c - 'a') * 10), c));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
