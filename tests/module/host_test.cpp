// get2da-host on the examples: the summary, the JSON, its exit statuses and
// its refusals; and the examples themselves as make_examples writes them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using test_support::read_file;

struct Finished {
  // Stays -1 when the program did not exit by itself, for example when a signal ended it, so it
  // equals none of the expected statuses.
  int status = -1;
  std::string out, err;
};

class HostTest : public testing::Test {
 protected:
  // Runs the program through the shell, with both outputs sent to files that the next run
  // overwrites. The arguments are pasted in unquoted so that the shell splits them into words;
  // paths with blanks or shell characters would not survive that. Input comes from /dev/null, so a
  // program that reads it gets end of file and does not wait.
  Finished run(const std::string& program, const std::string& args) {
    const std::filesystem::path out = dir_ / "out", err = dir_ / "err";
    const std::string command =
        program + " " + args + " >" + out.string() + " 2>" + err.string() + " </dev/null";
    const int raw = std::system(command.c_str());
    Finished r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }
  test_support::TempDir dir_{"host_test"};
};

// A small JSON syntax check: one value and nothing after it.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view s) : s_(s) {}
  // Parses by recursive descent from value(), moving i_ forward as it goes. Blanks may follow the
  // value, but any other character left over makes the text invalid.
  bool valid() {
    const bool ok = value();
    space();
    return ok && i_ == s_.size();
  }

 private:
  void space() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
  }
  // Skips blanks before it looks, so callers need not; on a mismatch the blanks stay consumed but
  // the character does not.
  bool eat(char c) {
    space();
    if (i_ < s_.size() && s_[i_] == c) return ++i_, true;
    return false;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  // Refuses raw control characters, which JSON allows only as escapes. A backslash steps over two
  // characters, so an escaped quote does not end the string; the escape itself is not examined.
  bool string() {
    if (!eat('"')) return false;
    while (i_ < s_.size() && s_[i_] != '"') {
      const auto c = static_cast<unsigned char>(s_[i_]);
      if (c < 0x20) return false;
      i_ += s_[i_] == '\\' ? 2 : 1;
    }
    // Steps past the closing quote, and fails if the input ended before one was found.
    return i_++ < s_.size();
  }
  // Takes the longest run of number characters and asks only that it end in a digit: "-1.5E+3"
  // passes, while "-" and "1e" fail. Words such as NaN or inf have no such characters at the start
  // and fail too.
  bool number() {
    const std::size_t start = i_;
    if (i_ < s_.size() && s_[i_] == '-') ++i_;
    while (i_ < s_.size() && std::strchr("0123456789.eE+-", s_[i_]) != nullptr) ++i_;
    return i_ > start && std::isdigit(static_cast<unsigned char>(s_[i_ - 1]));
  }
  // Parses the items up to the closing character, the opening one being already taken. An
  // immediate close is an empty list; after a comma another item is required, so "[1,]" fails.
  template <typename Item>
  bool sequence(char close, Item item) {
    if (eat(close)) return true;
    do {
      if (!item()) return false;
    } while (eat(','));
    return eat(close);
  }
  bool value() {
    space();
    if (i_ >= s_.size()) return false;
    switch (s_[i_]) {
      case '{':
        ++i_;
        return sequence('}', [&] { return string() && eat(':') && value(); });
      case '[':
        ++i_;
        return sequence(']', [&] { return value(); });
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }
  // A view only, so the text must outlive the checker.
  std::string_view s_;
  std::size_t i_ = 0;
};

struct HostCase {
  std::string args;
  int status;
  std::vector<std::string> in_out;  // pieces the standard output must hold
  std::vector<std::string> in_err;  // and the standard error
  // The default lets the cases that rule nothing out end their initialiser after in_err.
  std::vector<std::string> not_in_out = {};  // pieces the standard output must not hold
};

// Each case is one command line with its exit status: 0 for a completed read, 1 for a read the
// module reported as failed, 2 for a file it could not open, 64 for refused arguments and 69 for a
// module that does not load. Output is matched by pieces, so lines not listed may change freely.
TEST_F(HostTest, ShowsResultsAndExitsWithWhatTheModuleReported) {
  const std::string ex = EXAMPLES_DIR;
  const std::string empty = (dir_ / "empty.dat").string();
  std::ofstream(empty).close();
  const std::string too_long(81, 'n');
  // The framing of a binary data-set file: a title record of 80 bytes, then
  // an X code record whose code, 10, is a line feed to the text reader.
  const std::string binary = (dir_ / "binary.bin").string();
  // The length markers are little-endian: 0x50 is the 80 bytes of the title, 0x54 is 84, a 4-byte
  // code and 80 bytes of captions. The explicit string lengths are needed because the literals
  // contain zero bytes.
  std::ofstream(binary, std::ios::binary)
      << std::string("\x50\0\0\0", 4) << std::string(80, 'T') << std::string("\x50\0\0\0", 4)
      << std::string("\x54\0\0\0\x0a\0\0\0", 8) << std::string(80, ' ')
      << std::string("\x54\0\0\0", 4);
  // Values that fail to read, and counts no data set means.
  const std::string bad_values = (dir_ / "bad_values.dat").string();
  std::ofstream(bad_values) << "T\n  1\n  2\n  3\n  0\n1\n0\n1\n0\n1 1 1.0\n 1(E12.4)\n           x\n";
  const std::string negative = (dir_ / "negative.dat").string();
  {
    std::ofstream n(negative);
    n << "T\n  1\n  2\n  3\n  0\n-5\n-7\n-5 -7 1.0\n 1(E12.4)\n";
    // -5 x -7 is 35, so 35 values satisfy the read and the program exits with 0; only the note
    // tells the user that the counts make no sense.
    for (int k = 0; k < 35; ++k) n << "  1.0000E+00\n";
  }
  // The grid cases follow from the axes: 13 and 7 boundaries make 12 x 6 = 72 cells, 10 and 5
  // points make 50. For the empty file, the ruled-out pieces make sure that the workspace's
  // 1000-element capacities are not shown as if they were data.
  const HostCase cases[] = {
      {bad_values,
       1,
       {"title         T\n", "grid          1 x 1",
        "values        (not read: the read stopped at the values, line 12)"},
       {},
       {"min 0, max 0"}},
      {binary,
       1,
       {"title         P\\x00\\x00\\x00",
        "X caption     (not read: the read stopped at the X code record, line 2)"},
       {},
       {"ixcode        X"}},
      {negative, 0, {"note          negative coordinate counts (X -5, Y -7)"}, {}},
      {ex + "/grid-bins.dat",
       0,
       {"Inelastic scattering, sample B7 at 295 K, runs 4711-4714",
        "user record 2 Binned 0.5 meV x 0.5 1/A", "Z caption 2   counts per monitor",
        "izcode        Z 5\n", "13 coordinates, bin boundaries of 12 columns, range -1 to 5",
        "7 coordinates, bin boundaries of 6 rows", "grid          12 x 6 (72 cells)",
        "non-finite 0"},
       {}},
      {ex + "/grid-points.dat",
       0,
       {"10 coordinates, points: one per column, range 0 to 90",
        "5 coordinates, points: one per row", "grid          10 x 5 (50 cells)",
        "values        min 21.92, max 81"},
       {}},
      {"--json " + ex + "/grid-bins.dat",
       0,
       {"\"DATA\": {\"kind\": \"real_grid\", \"dims\": [12, 6], \"values\": [12,12,13,34,",
        "\"izcode\": {\"kind\": \"int\", \"value\": 5}",
        "\"information\": [\"Executing GET2DA ...\"]", "\"exit_status\": 0"},
       {}},
      {"--calls 2 " + empty,
       1,
       {"(call 2 of 2)", " ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)",
        "izcode        Z 998 (no data set at the start of the file)",
        "data set      none: the read gave no data set"},
       {},
       {"title", "X axis", "1000 coordinates", "values"}},
      {binary,
       1,
       {"note          FILE is a binary data-set file, and the host entry reads text data-set "
        "files only"},
       {}},
      {(dir_ / "missing.dat").string(), 2, {"error         GET2DA: Cannot open "}, {}},
      {too_long, 64, {}, {"81 characters long; the module takes at most 80"}},
      {"--module " + (dir_ / "none.so").string() + " x", 69, {}, {"cannot load"}},
      {"--version", 0, {"get2da-host " GET2DA_VERSION "\n"}, {}},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.args);
    const Finished r = run(HOST_PATH, c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    for (const std::string& piece : c.in_out) {
      EXPECT_NE(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    }
    for (const std::string& piece : c.in_err) {
      EXPECT_NE(r.err.find(piece), std::string::npos) << piece << "\n" << r.err;
    }
    for (const std::string& piece : c.not_in_out) {
      EXPECT_EQ(r.out.find(piece), std::string::npos) << piece << "\n" << r.out;
    }
    if (c.args.rfind("--json", 0) == 0) {
      EXPECT_TRUE(JsonChecker(r.out).valid()) << r.out;
    }
    // Refused arguments are settled before the module is entered, so nothing may reach standard
    // output.
    if (c.status == 64) {
      EXPECT_EQ(r.out, "") << "the module is not called";
    }
  }
}

TEST_F(HostTest, JsonOfAnEmptyFileIsValidWithZeroBytesAndMessages) {
  const std::string empty = (dir_ / "empty.dat").string();
  std::ofstream(empty).close();
  const Finished r = run(HOST_PATH, "--json --calls 2 " + empty);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(JsonChecker(r.out).valid()) << r.out.substr(0, 2000);
  EXPECT_NE(r.out.find("\"messages\": [\" ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)\"]"),
            std::string::npos);
  EXPECT_NE(r.out.find("\"xcaption\": {\"kind\": \"string\", \"value\": \"\\u0000"),
            std::string::npos);
}

// Byte for byte, so a change to the generator needs the stored examples written again, and an
// example edited by hand fails here.
TEST_F(HostTest, ExamplesAreWhatTheGeneratorWrites) {
  const Finished r = run(MAKE_EXAMPLES_PATH, dir_.path().string());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* name : {"grid-bins.dat", "grid-points.dat", "several.dat"}) {
    EXPECT_EQ(read_file(dir_ / name), read_file(std::filesystem::path(EXAMPLES_DIR) / name))
        << name;
  }
}

// A file that never ends a record (/dev/zero) ends the host's call, by the
// record I/O layer's limit on a record's length, and ds2d's check, both with
// a status code.
TEST_F(HostTest, DevZeroEnds) {
  // The title is the first record read and never ends, so the read fails, izcode becomes 999 and
  // the host exits with 1 as for any failed read.
  const Finished host = run(HOST_PATH, "/dev/zero");
  EXPECT_EQ(host.status, 1) << host.out;
  EXPECT_NE(host.out.find("izcode        Z 999"), std::string::npos) << host.out;
  const Finished check = run(DS2D_PATH, "check --text /dev/zero");
  EXPECT_EQ(check.status, 1) << check.out;
}

}  // namespace
