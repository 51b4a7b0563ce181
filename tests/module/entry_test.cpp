// The entry as a host sees it: the calls of the eight host functions, their
// order, names and lengths, and the workspace as it carries over between calls.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "recording_host.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace module_test {
namespace {

using test_support::padded;

constexpr int kTitleLen = 80;
constexpr int kCaptionLen = 40;
// What izcode holds after a call on a file with no data set left to read. The code records here
// use 1, 2 and 3, so neither 998 nor 999 can be mistaken for a code.
constexpr int kNoMoreDataSets = 998;
constexpr int kFailed = 999;

// Builds one code record: the code right-aligned in three columns, then the first caption filled
// to 40, so the second caption starts at column 44. The second caption ends the record and needs
// no filling. Code 1 gives two blanks and "1" in front of the caption.
std::string code_record(int code, std::string_view c1, std::string_view c2) {
  char field[8];
  std::snprintf(field, sizeof field, "%3d", code);
  return field + padded(c1, kCaptionLen) + std::string(c2) + "\n";
}

// The parts of a data set that the cases vary; the rest is fixed.
struct SetText {
  // The defaults make a grid of 2 columns by 3 rows. X has 3 coordinates for 2 columns, one more
  // than the columns, so its mode becomes 1 (bin boundaries); Y has 3 for 3 rows and its mode
  // stays 0 (points). A case that changes an axis must keep this relation to dims unless it wants
  // a conflict.
  std::string title = "First set";
  std::string x_axis = "3\n0 1 2\n";     // bin boundaries of 2 columns
  std::string y_axis = "3\n10 20 30\n";  // points of 3 rows
  std::string dims = "2 3 1.0\n";
  // The leading 2 is the layout flag and the format reads two fields of 8 characters from each
  // record. Two columns by three rows need six records.
  std::string values =
      " 2(2F8.2)\n"  // value and error on each record
      "    1.50    0.25\n    3.00    0.50\n    4.50    0.75\n"
      "    6.00    1.00\n    7.50    1.25\n    9.00    1.50\n";
};

// Joins the parts in the order the reader takes them: title, X, Y and Z code records, the user
// record count with its one record, both axes, the grid dimensions and the values. Each part must
// end in a newline, because nothing is added between the later ones.
std::string text_of(const SetText& s) {
  return s.title + "\n" + code_record(1, "X caption one", "X caption two") +
         code_record(2, "Y caption one", "Y caption two") +
         code_record(3, "Z caption one", "Z caption two") + "  1\nUser record one\n" + s.x_axis +
         s.y_axis + s.dims + s.values;
}

// These repeat the first and second fields of the default SetText values, so a change to that text
// has to be made here too.
const std::vector<float> kGoodValues = {1.5f, 3.0f, 4.5f, 6.0f, 7.5f, 9.0f};
const std::vector<float> kGoodErrors = {0.25f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f};

class EntryTest : public testing::Test {
 protected:
  // Every test loads its own copy of the module, so its workspace starts as zeros. The host state
  // is one object for the whole process, so the answer is set again here in case an earlier test
  // left it at 0.
  void SetUp() override {
    module_ = std::make_unique<LoadedModule>(dir_.path());
    host_state().version_answer = 1;
  }
  void TearDown() override { module_.reset(); }
  // The path goes through the 80-character FILE value, and the recording host cuts anything
  // longer, so directory and name together must fit in 80 characters.
  std::string write(const std::string& name, const std::string& content) {
    const std::filesystem::path p = dir_ / name;
    test_support::write_file(p, content);
    return p.string();
  }
  // The returned records hold copies of the values, but their addresses point into the module's
  // own storage and can be read only while module_ is loaded.
  std::vector<HostCall> call(std::string_view file, std::string* output = nullptr) {
    return module_->call(file, output);
  }

  test_support::TempDir dir_{"module_test"};
  // Declared after dir_, which holds the library copy, so the module would be unloaded before the
  // directory is destroyed even without TearDown.
  std::unique_ptr<LoadedModule> module_;
};

// The results as the host receives them, in order.
struct Put {
  const char* function;
  const char* name;
  // Zero marks a result that is not a string; the tests use that to choose which lengths and texts
  // to compare.
  int value_len;  // strings only
};
// Sixteen results: two axes, two grids, nine strings and three codes. With the version,
// information and FILE calls before them, a complete call makes 3 + 16 = 19 host calls.
constexpr Put kPuts[] = {
    {"module_put_real_array__", "X", 0},       {"module_put_real_array__", "Y", 0},
    {"module_put_nd_real_array__", "E", 0},    {"module_put_nd_real_array__", "DATA", 0},
    {"module_put_string__", "xcaption", 40},   {"module_put_string__", "ycaption", 40},
    {"module_put_string__", "xcaption2", 40},  {"module_put_string__", "ycaption2", 40},
    {"module_put_string__", "zcaption", 40},   {"module_put_string__", "zcaption2", 40},
    {"module_put_string__", "longtitle1", 80}, {"module_put_string__", "longtitle2", 80},
    {"module_put_string__", "longtitle3", 80}, {"module_put_int__", "ixcode", 0},
    {"module_put_int__", "iycode", 0},         {"module_put_int__", "izcode", 0},
};

std::vector<std::string> functions_of(const std::vector<HostCall>& calls) {
  std::vector<std::string> f;
  for (const HostCall& c : calls) f.push_back(c.function);
  return f;
}

// An open failure ends with the error call, so none of the results in kPuts is handed over.
const std::vector<std::string> kOpenFailure = {"module_version_ok__", "module_information__",
                                               "module_get_string__", "module_error__"};

TEST_F(EntryTest, CallsTheHostInOrderWithTheirLengths) {
  const std::string file = write("good.txt", text_of({}));
  const std::vector<HostCall> calls = call(file);
  ASSERT_EQ(calls.size(), 3 + std::size(kPuts));

  const HostCall& version = calls[0];
  EXPECT_EQ(version.function, "module_version_ok__");
  EXPECT_EQ(version.ints, (std::vector<int>{1, 1}));
  // Equal values would not prove this; the recorded addresses do.
  EXPECT_EQ(version.first_int, version.second_int) << "both arguments are one cell";

  EXPECT_EQ(calls[1].function, "module_information__");
  EXPECT_EQ(calls[1].texts, std::vector<std::string>{"Executing GET2DA ..."});
  EXPECT_EQ(calls[1].lengths, std::vector<int>{20});

  const HostCall& get = calls[2];
  EXPECT_EQ(get.function, "module_get_string__");
  EXPECT_EQ(get.pars, pars_get_token());
  EXPECT_EQ(get.name, "FILE");
  // The length of the name "FILE" and the size of the buffer for its value. Lengths follow the
  // pointers because these strings carry no terminator.
  EXPECT_EQ(get.lengths, (std::vector<int>{4, 80}));

  for (std::size_t i = 0; i < std::size(kPuts); ++i) {
    const Put& p = kPuts[i];
    const HostCall& c = calls[3 + i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(c.function, p.function);
    EXPECT_EQ(c.name, p.name);
    EXPECT_EQ(c.pars, pars_put_token());
    const int name_len = static_cast<int>(std::string_view(p.name).size());
    if (p.value_len > 0) {
      EXPECT_EQ(c.lengths, (std::vector<int>{name_len, p.value_len}));
    } else {
      EXPECT_EQ(c.lengths, std::vector<int>{name_len});
    }
  }
}

// The first call sets the file name and gives the expected sequence of 19 functions; the threads
// then enter the same module 4 x 5 = 20 times, which must leave 380 records made of 20 unbroken
// sequences.
TEST_F(EntryTest, CallsFromThreadsAreServedOneAtATime) {
  const std::string file = write("good.txt", text_of({}));
  const std::vector<std::string> one = functions_of(call(file));
  // The host's functions are called inside the entry's call: they record
  // whole calls one after the other only if the calls never overlap.
  host_state().calls.clear();
  constexpr int kThreads = 4, kCalls = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      // enter neither clears the records nor sets the file, so the calls add up and all read
      // good.txt. The recording vector has no lock of its own and relies on the entry letting one
      // call through at a time.
      for (int i = 0; i < kCalls; ++i) module_->enter();
    });
  }
  for (std::thread& th : threads) th.join();
  const std::vector<std::string> all = functions_of(host_state().calls);
  ASSERT_EQ(all.size(), one.size() * kThreads * kCalls);
  // Steps one whole call at a time, so a single record out of place shows up in the block where it
  // happened.
  for (std::size_t at = 0; at < all.size(); at += one.size()) {
    EXPECT_TRUE(std::equal(one.begin(), one.end(), all.begin() + static_cast<std::ptrdiff_t>(at)));
  }
}

TEST_F(EntryTest, HandsOverTheFirstDataSet) {
  const std::string file = write("good.txt", text_of({}));
  const std::vector<HostCall> calls = call(file);
  // The map is indexed with [], which would create an empty record for a missing name; the size
  // check that follows is what catches a missing result.
  auto r = results_of(calls);
  ASSERT_EQ(r.size(), std::size(kPuts));
  EXPECT_EQ(r["X"].ints, std::vector<int>{3});
  EXPECT_EQ(r["X"].values, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(r["Y"].ints, std::vector<int>{3});
  EXPECT_EQ(r["Y"].values, (std::vector<float>{10, 20, 30}));
  // (nxc - ixmode, nyc - iymode), then the rank.
  EXPECT_EQ(r["DATA"].ints, (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(r["E"].ints, (std::vector<int>{2, 3, 2}));
  EXPECT_EQ(r["DATA"].values, kGoodValues);
  EXPECT_EQ(r["E"].values, kGoodErrors);
  const std::pair<const char*, std::string> strings[] = {
      {"xcaption", padded("X caption one", kCaptionLen)},
      {"xcaption2", padded("X caption two", kCaptionLen)},
      {"ycaption", padded("Y caption one", kCaptionLen)},
      {"ycaption2", padded("Y caption two", kCaptionLen)},
      {"zcaption", padded("Z caption one", kCaptionLen)},
      {"zcaption2", padded("Z caption two", kCaptionLen)},
      {"longtitle1", padded("First set", kTitleLen)},
      {"longtitle2", padded("User record one", kTitleLen)},
      {"longtitle3", padded("", kTitleLen)}};
  for (const auto& [name, expected] : strings) {
    EXPECT_EQ(r[name].texts, std::vector<std::string>{expected}) << name;
  }
  EXPECT_EQ(r["ixcode"].ints, std::vector<int>{1});
  EXPECT_EQ(r["iycode"].ints, std::vector<int>{2});
  EXPECT_EQ(r["izcode"].ints, std::vector<int>{3});
}

// After a refusal neither the information line nor the FILE request is made. The second call, with
// the answer back at 1, shows that the refusal left the entry usable.
TEST_F(EntryTest, VersionRefusedEndsTheCallAtOnce) {
  const std::string file = write("good.txt", text_of({}));
  host_state().version_answer = 0;
  EXPECT_EQ(functions_of(call(file)), std::vector<std::string>{"module_version_ok__"});
  host_state().version_answer = 1;
  EXPECT_EQ(results_of(call(file)).size(), std::size(kPuts));
}

TEST_F(EntryTest, FileThatCannotBeOpenedIsReportedOnce) {
  const std::string missing = (dir_ / "missing.txt").string();
  // Cut to exactly 80 characters, so the name fills the whole FILE buffer and leaves no blank to
  // mark its end.
  const std::string long_missing = (dir_ / std::string(80, 'm')).string().substr(0, 80);
  const std::string cases[] = {missing, "", "   ", long_missing};
  const std::string good = write("good.txt", text_of({}));
  for (const std::string& name : cases) {
    SCOPED_TRACE('"' + name + '"');
    const int fds = open_descriptors();
    const std::vector<HostCall> calls = call(name);
    EXPECT_EQ(open_descriptors(), fds);
    ASSERT_EQ(functions_of(calls), kOpenFailure);
    const HostCall& error = calls[3];
    // The message is the 12 characters of "Cannot open " and the full 80-character name, blanks
    // included, which makes 92 whatever the length of the real name.
    EXPECT_EQ(error.lengths, (std::vector<int>{6, 92, 33}));
    EXPECT_EQ(error.texts, (std::vector<std::string>{"GET2DA", "Cannot open " + padded(name, 80),
                                                     "Check file exists and is readable"}));
    // Nothing is left connected: the next call reads normally.
    auto r = results_of(call(good));
    ASSERT_EQ(r.size(), std::size(kPuts));
    EXPECT_EQ(r["izcode"].ints, std::vector<int>{3});
  }
}

// With no data set read, the counts are the array capacities and both modes are still 0, so the
// grids go out as 1000 x 1000. The strings are zero bytes, not blanks, since nothing has written
// to them.
TEST_F(EntryTest, FirstCallOnEmptyFileHandsOverTheZeroWorkspace) {
  const std::string file = write("empty.txt", "");
  std::string output;
  const int fds = open_descriptors();
  const std::vector<HostCall> calls = call(file, &output);
  EXPECT_EQ(open_descriptors(), fds) << "unit 52 is closed";
  EXPECT_EQ(output, " ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)\n");
  auto r = results_of(calls);
  ASSERT_EQ(r.size(), std::size(kPuts));
  for (const char* axis : {"X", "Y"}) {
    EXPECT_EQ(r[axis].ints, std::vector<int>{kAxisCapacity}) << axis;
    EXPECT_EQ(r[axis].values, std::vector<float>(kAxisCapacity, 0.0f)) << axis;
  }
  for (const char* grid : {"E", "DATA"}) {
    EXPECT_EQ(r[grid].ints, (std::vector<int>{1000, 1000, 2})) << grid;
    EXPECT_EQ(r[grid].values, std::vector<float>(1000 * 1000, 0.0f)) << grid;
  }
  for (const Put& p : kPuts) {
    if (p.value_len == 0) continue;
    const std::string zeros(static_cast<std::size_t>(p.value_len), '\0');
    EXPECT_EQ(r[p.name].texts, std::vector<std::string>{zeros}) << p.name;
  }
  EXPECT_EQ(r["ixcode"].ints, std::vector<int>{0});
  EXPECT_EQ(r["iycode"].ints, std::vector<int>{0});
  EXPECT_EQ(r["izcode"].ints, std::vector<int>{kNoMoreDataSets});
}

// The workspace is not cleared between calls. Captions, titles, axis codes and values from the
// good file come out again, and only izcode, set to 998, tells the host that this file gave
// nothing.
TEST_F(EntryTest, LaterCallOnEmptyFileHandsOverWhatTheEarlierCallRead) {
  const std::string good = write("good.txt", text_of({}));
  const std::string empty = write("empty.txt", "");
  const auto first = call(good);
  const auto second = call(empty);
  auto before = results_of(first);
  auto after = results_of(second);
  for (const Put& p : kPuts) {
    if (p.value_len > 0) {
      EXPECT_EQ(after[p.name].texts, before[p.name].texts) << p.name;
    }
  }
  EXPECT_EQ(after["ixcode"].ints, std::vector<int>{1});
  EXPECT_EQ(after["iycode"].ints, std::vector<int>{2});
  EXPECT_EQ(after["izcode"].ints, std::vector<int>{kNoMoreDataSets});
  // The counts are the capacities again; the modes (1 for X, 0 for Y) stay.
  EXPECT_EQ(after["X"].ints, std::vector<int>{kAxisCapacity});
  // 1000 - 1 = 999 columns, because the X mode from the earlier file is still subtracted, and 1000
  // - 0 = 1000 rows.
  EXPECT_EQ(after["DATA"].ints, (std::vector<int>{999, 1000, 2}));
  std::vector<float> x(kAxisCapacity, 0.0f);
  x[1] = 1;
  x[2] = 2;
  EXPECT_EQ(after["X"].values, x);
  const std::vector<float>& data = after["DATA"].values;
  // The 2 x 3 grid lies packed at the start of the array, so its six values stay in the first six
  // places although the dimensions handed over are now 999 x 1000.
  EXPECT_EQ(std::vector<float>(data.begin(), data.begin() + 6), kGoodValues);
}

TEST_F(EntryTest, ArraysGoAsReferencesIntoTheWorkspace) {
  const std::string first = write("first.txt", text_of({}));
  SetText fewer;
  // Two coordinates for two columns make X an axis of points, so the mode falls from 1 to 0 and
  // the grid keeps its 2 columns: 2 - 0 instead of 3 - 1.
  fewer.x_axis = "2\n5 6\n";
  fewer.dims = "2 3 1.0\n";  // X now points
  const std::string second = write("second.txt", text_of(fewer));
  const auto a = call(first);
  const auto b = call(second);
  auto ra = results_of(a);
  auto rb = results_of(b);
  // Holds for strings and integers as well as arrays: a host that keeps a pointer sees it change
  // with the next call.
  for (const Put& p : kPuts) EXPECT_EQ(ra[p.name].address, rb[p.name].address) << p.name;
  EXPECT_EQ(rb["X"].values, (std::vector<float>{5, 6}));
  EXPECT_EQ(rb["DATA"].ints, (std::vector<int>{2, 3, 2}));
  // Beyond the new count the workspace still holds the earlier coordinate.
  EXPECT_EQ(static_cast<const float*>(rb["X"].address)[2], 2.0f);
}

struct FailureCase {
  const char* what;
  SetText text;
  // A failure shows in the code of the part that failed: an unreadable X axis sets ixcode to 999
  // and leaves izcode at 3, while the other cases set izcode and leave the axis codes as read.
  int ixcode, iycode, izcode;
  // Compared with everything the call printed, so an additional line would fail the case as well.
  const char* message;  // the reader's last line
};

SetText with_values(std::string values) {
  SetText s;
  s.values = std::move(values);
  return s;
}
SetText with_x_axis(std::string axis) {
  SetText s;
  s.x_axis = std::move(axis);
  return s;
}

TEST_F(EntryTest, ReaderFailuresStillHandOverEveryResult) {
  // The cases run on one loaded module, each rewriting bad.txt, so the workspace carries over from
  // case to case. In the last one, 5 coordinates match neither the 2 columns (points) nor the 3
  // boundaries they would need.
  const FailureCase cases[] = {
      {"invalid layout flag", with_values(" 7(2F8.2)\n"), 1, 2, kFailed,
       " ERROR: INVALID IFLAG VALUE IN GET2DA\n"},
      {"file ends in the values", with_values(" 2(2F8.2)\n    1.50    0.25\n"), 1, 2, kFailed,
       " ERROR - END OF FILE DURING READ IN GET2DA\n"},
      {"letter among the X coordinates", with_x_axis("3\n0 a 2\n"), kFailed, 2, 3,
       " ERROR IN GET2DA - GETAXIS\n"},
      {"X count conflicts with the grid", with_x_axis("5\n0 1 2 3 4\n"), 1, 2, kFailed,
       " WARNING: NO. OF X COORDS CONFLICT IN GET2DA \n"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = write("bad.txt", text_of(c.text));
    const int fds = open_descriptors();
    std::string output;
    const auto calls = call(file, &output);
    EXPECT_EQ(open_descriptors(), fds) << "unit 52 is closed";
    auto r = results_of(calls);
    ASSERT_EQ(r.size(), std::size(kPuts));
    EXPECT_EQ(r["ixcode"].ints, std::vector<int>{c.ixcode});
    EXPECT_EQ(r["iycode"].ints, std::vector<int>{c.iycode});
    EXPECT_EQ(r["izcode"].ints, std::vector<int>{c.izcode});
    EXPECT_EQ(output, c.message);
  }
}

TEST_F(EntryTest, AxisConflictKeepsTheEarlierAxisMode) {
  const std::string conflict = write("conflict.txt", text_of(with_x_axis("5\n0 1 2 3 4\n")));
  const std::string bins = write("bins.txt", text_of({}));
  // On a fresh workspace the mode is 0; after a file with X bin boundaries, 1.
  EXPECT_EQ(results_of(call(conflict))["DATA"].ints, (std::vector<int>{5, 3, 2}));
  call(bins);
  // The same file now gives 5 - 1 = 4, the mode having come from bins.txt.
  EXPECT_EQ(results_of(call(conflict))["DATA"].ints, (std::vector<int>{4, 3, 2}));
}

TEST_F(EntryTest, ExtremeCountsGiveDimensionsHeldToTheIntRange) {
  const std::string bins = write("bins.txt", text_of({}));
  // The axis is a count with no coordinates after it, so the Y axis and the dimensions are still
  // read from their own lines and the rows come out as 3.
  const std::string extreme = write("extreme.txt", text_of(with_x_axis("-2147483648\n")));
  call(bins);  // leaves the X mode at 1
  auto r = results_of(call(extreme));
  EXPECT_EQ(r["X"].ints, std::vector<int>{INT_MIN});
  EXPECT_TRUE(r["X"].values.empty());
  // INT_MIN - 1 does not fit an int, so the column count stays at INT_MIN instead of wrapping to a
  // large positive number.
  EXPECT_EQ(r["DATA"].ints, (std::vector<int>{INT_MIN, 3, 2}));
  EXPECT_TRUE(r["DATA"].values.empty());
  EXPECT_EQ(r["izcode"].ints, std::vector<int>{kFailed});
}

// The file is opened afresh and closed within each call, so the second call starts at the first
// title again and does not move on to "Second set".
TEST_F(EntryTest, EveryCallReadsTheFirstDataSetOfTheFile) {
  SetText second;
  second.title = "Second set";
  const std::string file = write("two.txt", text_of({}) + text_of(second));
  for (int i = 0; i < 2; ++i) {
    const int fds = open_descriptors();
    auto r = results_of(call(file));
    EXPECT_EQ(open_descriptors(), fds) << "unit 52 is closed";
    EXPECT_EQ(r["longtitle1"].texts, std::vector<std::string>{padded("First set", kTitleLen)});
  }
}

}  // namespace
}  // namespace module_test
