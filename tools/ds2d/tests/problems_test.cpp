// What ds2d finds wrong in a file beside the readers' messages, and how it
// reads and writes: a table of small odd files through check, info, dump,
// plot and convert; standard input and pipes; plot's output file; fix-endings;
// text fields as UTF-8 or Latin-1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "run_ds2d.h"

namespace ds2d_test {
namespace {

namespace fs = std::filesystem;

// A binary record: length word, payload, length word.
std::string record(const std::string& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::string word(4, '\0');
  for (int k = 0; k < 4; ++k) word[static_cast<std::size_t>(k)] = static_cast<char>(n >> (8 * k));
  return word + payload + word;
}

// A text data set of the points 0 1 2 by 0 1, values 1 to 6; `title` and the
// line ending as given.
std::string text_set(const std::string& title = "Small grid", const std::string& nl = "\n") {
  std::string t = title + nl + "  1x" + nl + "  2y" + nl + "  3z" + nl + "  0" + nl + "3" + nl +
                  "0 1 2" + nl + "2" + nl + "0 1" + nl + "3 2 1.0" + nl + " 1(6E12.4)" + nl;
  return t + "  1.0000E+00  2.0000E+00  3.0000E+00  4.0000E+00  5.0000E+00  6.0000E+00" + nl;
}

struct OddFile {
  const char* name;
  std::string content;
  int status;                // of check, info and convert alike
  std::string check_line;    // a piece of check's line
  int dump_status;           // of dump and plot
};

std::string binary_of(const std::string& text, const TempDir& dir) {
  write_file(dir / "piece.dat", text);
  EXPECT_EQ(run({"convert", "--force", dir / "piece.dat", dir / "piece.bin"}).status, 0);
  return read_file(dir / "piece.bin");
}

TEST(Problems, OddFilesThroughEverySubcommand) {
  TempDir dir;
  const std::string good_bin = binary_of(text_set(), dir);
  std::string longer = good_bin;  // the last record's leading word claims 400 bytes more
  const std::size_t last = good_bin.size() - 8 - 24;  // 6 values of 4 bytes
  longer[last] = static_cast<char>(static_cast<unsigned char>(longer[last]) + 144);
  longer[last + 1] = static_cast<char>(static_cast<unsigned char>(longer[last + 1]) + 1);
  std::string zero_cut = good_bin.substr(0, good_bin.size() - 8 - 24) +
                         record(std::string(24, '\0')).substr(0, 4 + 24 + 2);
  // Zero values, the last trailing length word gone: the file's last 8 bytes
  // are zeros, which look like an empty record.
  std::string zeros = text_set();
  for (const char* v : {"1", "2", "3", "4", "5", "6"})
    zeros.replace(zeros.find(std::string("  ") + v + ".0000E+00"), 12, "  0.0000E+00");
  const std::string zero_bin = binary_of(zeros, dir);
  const std::string no_trailer = zero_bin.substr(0, zero_bin.size() - 4);
  std::string differs = good_bin;
  differs[differs.size() - 4] = 99;  // the last trailing word
  std::string negative = "T\n  1\n  2\n  3\n  0\n-5\n-7\n-5 -7 1.0\n 1(E12.4)\n";
  for (int k = 0; k < 35; ++k) negative += "  1.0000E+00\n";
  const OddFile cases[] = {
      {"good text", text_set(), 0, ": ok 1 data set", 0},
      {"good binary", good_bin, 0, ": ok 1 data set", 0},
      // Values that fail to read: dump and plot once died here.
      {"values fail", "T\n  1\n  2\n  3\n  0\n1\n0\n1\n0\n1 1 1.0\n 1(E12.4)\n           x\n", 1,
       "ERROR - DURING READ IN GET2DA", 1},
      {"leading word claims more", longer, 1,
       "binary framing: the record at byte " + std::to_string(last) + " claims 424 bytes", 0},
      {"trailing word cut after zeros", zero_cut, 1,
       "binary framing: the record at byte " + std::to_string(last) + " claims 24 bytes", 0},
      {"trailing word missing after zeros", no_trailer, 1,
       "binary framing: the record at byte " + std::to_string(last) +
           " claims 24 bytes, which with its trailing length word need 28, but only 24 bytes "
           "follow",
       0},
      {"trailing word differs", differs, 1,
       "binary framing: the trailing length word at byte " + std::to_string(differs.size() - 4) +
           " (99) differs from the leading one",
       0},
      {"negative counts", negative, 1,
       "data set 1 from line 1: negative coordinate counts (X -5, Y -7)", 1},
      {"CR LF", text_set("Small grid", "\r\n"), 1,
       "line 1 ends with a carriage return: the file has CR LF line endings", 1},
      {"tab in the title", text_set("Small\tgrid"), 1,
       "data set 1, line 1, column 6 (the title): a tab", 1},
      {"tab in a value field", [] {
         std::string t = text_set();
         t.replace(t.rfind("  1.0000E+00"), 2, "\t ");
         return t;
       }(),
       1, "line 12, column 1 holds a tab", 1},
  };
  for (const OddFile& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir / "odd";
    write_file(file, c.content);
    const Outcome check = run({"check", file});
    EXPECT_EQ(check.status, c.status) << check.out;
    EXPECT_NE(check.out.find(c.check_line), std::string::npos) << check.out;
    const Outcome info = run({"info", file});
    EXPECT_EQ(info.status, c.status) << info.out;
    const Outcome convert = run({"convert", file, dir / "out"});
    EXPECT_EQ(convert.status, c.status) << convert.out;
    EXPECT_EQ(fs::exists(dir / "out"), c.status == 0);
    fs::remove(dir / "out");
    const Outcome dump = run({"dump", file});
    EXPECT_EQ(dump.status, c.dump_status) << dump.err;
    const Outcome plot = run({"plot", file, "-o", dir / "p.png"});
    EXPECT_EQ(plot.status, c.dump_status) << plot.err;
    fs::remove(dir / "p.png");
  }
}

// Where a binary file ends comes from the library's report: the data sets
// read, and the end is inside a record for a cut trailing length word of the
// last record as for bytes left over after it.
TEST(Problems, EndOfBinaryFileFromTheReport) {
  TempDir dir;
  const std::string good = binary_of(text_set(), dir);
  const struct {
    const char* name;
    std::string content;
    bool inside;
  } cases[] = {
      {"whole", good, false},
      {"trailing word cut", good.substr(0, good.size() - 2), true},
      {"trailing word gone", good.substr(0, good.size() - 4), true},
      {"bytes left over", good + good.substr(0, 10), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "f.bin", c.content);
    ds2d::Reader reader;
    ASSERT_EQ(reader.open(dir / "f.bin"), 0);
    ds2d::DataSet d;
    const ds2d::ReadResult first = reader.next(d);
    ASSERT_EQ(first.end, ds2d::ReadEnd::DataSet);
    EXPECT_TRUE(first.clean());
    const ds2d::ReadResult end = reader.next(d);
    ASSERT_EQ(end.end, ds2d::ReadEnd::NoMoreData);
    EXPECT_EQ(end.ends_inside_record, c.inside);
    EXPECT_EQ(ds2d::end_problem(end).empty(), !c.inside);
  }
}

// A failed read names its cause only where the bytes show one.
TEST(Problems, ReaderMessagesComeWithTheirCause) {
  TempDir dir;
  std::string crlf;
  for (char c : read_file(example("grid-points.dat"))) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(dir / "crlf.dat", crlf);
  const Outcome dump = run({"dump", dir / "crlf.dat"});
  EXPECT_EQ(dump.status, 1);
  EXPECT_NE(dump.err.find("GETAXIS"), std::string::npos) << dump.err;
  EXPECT_NE(dump.err.find("CR LF line endings"), std::string::npos) << dump.err;
}

// Runs ds2d as a process with `input` on its standard input (through a pipe).
// Temporary files go to `tmp`.
Outcome run_with_input(const std::vector<std::string>& args, const std::string& input,
                       const std::string& tmp) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {-1, "", ""};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
    std::vector<char*> argv{const_cast<char*>(DS2D_PROGRAM)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(DS2D_PROGRAM, argv.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The input is small: it fits the pipe before ds2d reads it.
  (void)!::write(in[1], input.data(), input.size());
  ::close(in[1]);
  std::string text;
  char buf[4096];
  for (ssize_t got; (got = ::read(out[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<std::size_t>(got));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text, ""};
}

TEST(Problems, StandardInputAndPipes) {
  TempDir dir;
  const std::string several = read_file(example("several.dat"));
  const std::string bin = binary_of(several, dir);
  const std::string tmp = dir / "tmp";
  fs::create_directory(tmp);
  auto run_with_input = [&tmp](const std::vector<std::string>& args, const std::string& input) {
    return ds2d_test::run_with_input(args, input, tmp);
  };
  for (const std::string& content : {several, bin}) {
    const Outcome dash = run_with_input({"check", "-"}, content);
    EXPECT_EQ(dash.status, 0) << dash.out;
    EXPECT_EQ(dash.out, "standard input: ok 3 data sets\n");
    const Outcome dev = run_with_input({"check", "/dev/stdin"}, content);
    EXPECT_EQ(dev.status, 0) << dev.out;
    EXPECT_EQ(dev.out, "/dev/stdin: ok 3 data sets\n");
    const Outcome info = run_with_input({"info", "-"}, content);
    EXPECT_NE(info.out.find(content == bin ? "binary data-set file" : "text data-set file"),
              std::string::npos)
        << info.out;
    const Outcome dump = run_with_input({"dump", "--csv", "--set", "3", "-"}, content);
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_EQ(dump.out, run({"dump", "--csv", "--set", "3", example("several.dat")}).out);
    const Outcome plot = run_with_input({"plot", "-", "-o", dir / "p.png"}, content);
    EXPECT_EQ(plot.status, 0) << plot.out;
    fs::remove(dir / "p.png");
    const Outcome convert = run_with_input({"convert", "-", dir / "c"}, content);
    EXPECT_EQ(convert.status, 0) << convert.out;
    fs::remove(dir / "c");
  }
  const Outcome empty = run_with_input({"check", "-"}, "");
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.out.find("no data set"), std::string::npos);
  // The copies of the input are gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 0);
}

TEST(Problems, PlotOutputFile) {
  TempDir dir;
  const std::string data = dir / "d.dat";
  write_file(data, text_set());
  const std::string before = read_file(data);
  struct Refusal {
    std::vector<std::string> args;
    const char* message;
  };
  write_file(dir / "notes.png", "not a picture");
  const Refusal refusals[] = {
      {{"plot", data, "-o", data}, "plot writes PNG pictures only"},
      {{"plot", data, "-o", dir / "x.jpg"}, "plot writes PNG pictures only"},
      {{"plot", data, "-o", dir / "x"}, "plot writes PNG pictures only"},
      {{"plot", data, "-o", dir / "notes.png"}, "exists and is not a PNG picture; --force"},
  };
  for (const Refusal& r : refusals) {
    const Outcome o = run(r.args);
    EXPECT_EQ(o.status, 2) << r.args[3];
    EXPECT_NE(o.err.find(r.message), std::string::npos) << o.err;
  }
  EXPECT_EQ(read_file(data), before);
  EXPECT_EQ(read_file(dir / "notes.png"), "not a picture");
  EXPECT_FALSE(fs::exists(dir / "x.jpg"));
  // The input named .png is never overwritten, even with --force.
  write_file(dir / "d.png", text_set());
  const Outcome self = run({"plot", "--force", dir / "d.png", "-o", dir / "d.png"});
  EXPECT_EQ(self.status, 2);
  EXPECT_NE(self.err.find("is the input file"), std::string::npos) << self.err;
  // --force replaces a file that is not a picture; a picture is replaced anyway.
  EXPECT_EQ(run({"plot", "--force", data, "-o", dir / "notes.png"}).status, 0);
  EXPECT_NE(read_file(dir / "notes.png"), "not a picture");
  EXPECT_EQ(run({"plot", data, "-o", dir / "P.PNG"}).status, 0);
  EXPECT_EQ(run({"plot", data, "-o", dir / "P.PNG"}).status, 0);
  // A failed plot leaves the old picture and no temporary file.
  const std::string picture = read_file(dir / "P.PNG");
  EXPECT_EQ(run({"plot", "--log-x", example("grid-bins.dat"), "-o", dir / "P.PNG"}).status, 1);
  EXPECT_EQ(read_file(dir / "P.PNG"), picture);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    files += !e.path().filename().string().starts_with(".");
  EXPECT_EQ(files, std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()));
}

TEST(Problems, FixEndingsWritesLineFeeds) {
  TempDir dir;
  write_file(dir / "crlf.dat", text_set("Small grid", "\r\n"));
  const Outcome fix = run({"fix-endings", dir / "crlf.dat", dir / "lf.dat"});
  EXPECT_EQ(fix.status, 0) << fix.err;
  EXPECT_EQ(fix.out, dir / "lf.dat" + ": 12 line endings fixed\n");
  EXPECT_EQ(read_file(dir / "lf.dat"), text_set());
  EXPECT_EQ(run({"check", dir / "lf.dat"}).status, 0);
  // Never over IN, nor over an existing file without --force.
  EXPECT_EQ(run({"fix-endings", dir / "crlf.dat", dir / "crlf.dat"}).status, 2);
  EXPECT_EQ(run({"fix-endings", dir / "crlf.dat", dir / "lf.dat"}).status, 2);
  EXPECT_EQ(run({"fix-endings", "--force", dir / "crlf.dat", dir / "lf.dat"}).status, 0);
  // A carriage return inside a line stays, and one that ends the file goes.
  write_file(dir / "mixed", "a\rb\r\nc\r");
  EXPECT_EQ(run({"fix-endings", dir / "mixed", dir / "mixed.lf"}).status, 0);
  EXPECT_EQ(read_file(dir / "mixed.lf"), "a\rb\nc");
}

// Text fields are bytes: shown as UTF-8 where they are valid UTF-8, else
// each byte as a Latin-1 character.
TEST(Problems, TextFieldsAsUtf8OrLatin1) {
  EXPECT_EQ(ds2d::text_of_field("plain"), "plain");
  EXPECT_EQ(ds2d::text_of_field("\xc2\xb5m \xe2\x80\x94"), "\xc2\xb5m \xe2\x80\x94");
  EXPECT_EQ(ds2d::text_of_field("\xb5m"), "\xc2\xb5m");                    // Latin-1 micro
  EXPECT_EQ(ds2d::text_of_field("\xc0\xaf"), "\xc3\x80\xc2\xaf");           // overlong: Latin-1
  EXPECT_EQ(ds2d::text_of_field("\xed\xa0\x80"), "\xc3\xad\xc2\xa0\xc2\x80");  // a surrogate
  EXPECT_EQ(ds2d::text_of_field("\xe2\x80"), "\xc3\xa2\xc2\x80");           // cut short
  TempDir dir;
  write_file(dir / "u.dat", text_set("Temp\xc3\xa9rature \xc2\xb5" "eV"));
  write_file(dir / "l.dat", text_set("Temp\xe9rature \xb5" "eV"));
  for (const char* name : {"u.dat", "l.dat"}) {
    const Outcome info = run({"info", dir / name});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"Temp\xc3\xa9rature \xc2\xb5" "eV\""), std::string::npos) << info.out;
    const Outcome json = run({"info", "--json", dir / name});
    EXPECT_NE(json.out.find("\"title\":\"Temp\\u00e9rature \\u00b5eV\""), std::string::npos)
        << json.out;
  }
}


// Arrays come from what the file declares: more coordinates than 65,536 and
// more values than 4,194,304 read whole; a data set that no call can take
// is named with its size.
TEST(Problems, ArraysSizedFromWhatTheFileDeclares) {
  TempDir dir;
  std::vector<float> wide(70000), square(2100);
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<float>(i);
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = static_cast<float>(i);
  std::vector<float> row(wide.size(), 1.0f), grid(square.size() * square.size());
  for (std::size_t k = 0; k < grid.size(); ++k) grid[k] = static_cast<float>(k % 1000);
  OwnedSet a(wide, 0, {0}, 0, row), b(square, 0, square, 0, grid);
  for (const OwnedSet* s : {&a, &b}) {
    const std::string file = dir / "big.bin";
    ASSERT_TRUE(write_sets(file, ds2d::Format::Binary, {s}));
    const Outcome check = run({"check", file});
    EXPECT_EQ(check.status, 0) << check.out;
    const Outcome json = run({"info", "--json", file});
    EXPECT_NE(json.out.find("\"grid\":{\"nx\":" + std::to_string(s->x.size())), std::string::npos);
    EXPECT_NE(json.out.find("\"values\":{\"min\":" + std::string(s == &a ? "1" : "0") +
                            ",\"max\":" + (s == &a ? "1" : "999")),
              std::string::npos)
        << json.out.substr(0, 600);
  }
  // A text axis beyond the first capacity, then the grid: read again with room.
  std::string text = "T\n  1\n  2\n  3\n  0\n5000\n";
  for (int i = 0; i < 5000; ++i) text += std::to_string(i) + (i % 10 == 9 ? "\n" : " ");
  text += "1\n0\n5000 1 1.0\n 1(10F6.1)\n";
  for (int i = 0; i < 5000; ++i) text += i % 10 == 9 ? "   1.0\n" : "   1.0";
  write_file(dir / "axis.dat", text);
  const Outcome axis = run({"check", dir / "axis.dat"});
  EXPECT_EQ(axis.status, 0) << axis.out;
  // A binary grid of 40000 x 40000 in a file of some hundred bytes: more than it holds.
  OwnedSet none({}, 0, {}, 0, {});
  ASSERT_TRUE(write_sets(dir / "claims.bin", ds2d::Format::Binary, {&none}));
  std::string claims = read_file(dir / "claims.bin");
  // The dimensions record: 12 bytes, nx 0, ny 0, scale 1.0.
  const std::string dims = record(std::string("\0\0\0\0\0\0\0\0\0\0\x80\x3f", 12));
  const std::size_t at = claims.find(dims);
  ASSERT_NE(at, std::string::npos);
  claims.replace(at + 4, 8, std::string("\x40\x9c\0\0\x40\x9c\0\0", 8));  // 40000, 40000
  write_file(dir / "claims.bin", claims);
  const Outcome holds = run({"check", dir / "claims.bin"});
  EXPECT_EQ(holds.status, 1);
  EXPECT_NE(holds.out.find("a grid of 40000 x 40000 values (12.8 GB for values, errors and axes), "
                           "more than the file's " +
                           std::to_string(claims.size()) + " bytes hold"),
            std::string::npos)
      << holds.out;
  // 100000 x 100000 values: more than a reader call takes.
  write_file(dir / "huge.dat", "T\n  1\n  2\n  3\n  0\n0\n0\n100000 100000 1.0\n 1(E12.4)\n");
  const Outcome huge = run({"check", dir / "huge.dat"});
  EXPECT_EQ(huge.status, 1);
  EXPECT_NE(huge.out.find("a grid of 100000 x 100000 values (80.0 GB for values, errors and "
                          "axes), more than the 2147483647 values a reader call can take"),
            std::string::npos)
      << huge.out;
}


// Every failure names the data set, the line (text) or byte offset (binary),
// the columns and descriptor, the text found and what was expected, and the
// reader's own line.
TEST(Problems, FailuresSayWhere) {
  TempDir dir;
  const std::string good = text_set();
  auto with = [&good](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string bin = binary_of(good, dir);
  // The binary data set cut inside its dimensions record: title 88, three code
  // records of 92, the user count 12, X count 12 and coordinates 20, Y count
  // 12 and coordinates 16 bytes; the dimensions record begins at byte 436.
  const struct {
    const char* name;
    std::string content;
    std::string line;
  } cases[] = {
      {"a value", good + with("  2.0000E+00", "  1.2x4E+01"),
       "data set 2, line 24, columns 13-24 (E12.4): \"1.2x4E+01\" is not a number (the values); "
       "the reader: ERROR - DURING READ IN GET2DA"},
      {"a tab in a value", with("  2.0000E+00", "\t 2.0000E+00"),
       "data set 1, line 12, columns 13-24 (E12.4): \"\\t 2.0000E+00\" is not a number (the "
       "values); the reader: ERROR - DURING READ IN GET2DA (line 12, column 13 holds a tab"},
      {"a code", with("  1x", " x1x"),
       "data set 1, line 2, columns 1-3 (I3): \"x1\" is not an integer (the X code record); the "
       "reader: ERROR - DURING READ IN GET2DA"},
      {"the dimensions", with("3 2 1.0", "3 two 1.0"),
       "data set 1, line 10, columns 3-5 (list): \"two\" is not two integers and a number (the "
       "dimensions record)"},
      {"the format text", with("1(6E12.4)", "1(6E12.4"),
       "data set 1, line 12: the format text of the flag record does not parse; the reader: "
       "ERROR - DURING READ IN GET2DA"},
      {"the layout flag", with(" 1(6E12.4)", " 7(6E12.4)"),
       "data set 1, line 11: the layout flag 7 is not 1, 2 or 3; the reader: ERROR: INVALID "
       "IFLAG VALUE IN GET2DA"},
      {"binary cut in the dimensions", bin.substr(0, 436 + 10),
       "data set 1, byte 436 (the dimensions record): the file ends inside the dimensions "
       "record; the reader: ERROR - END OF FILE DURING READ IN GET2DB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir / "f", c.content);
    const Outcome check = run({"check", dir / "f"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find(dir / "f: " + c.line), std::string::npos) << check.out;
    // dump and info give the same place.
    const std::string place = c.line.substr(0, c.line.find(':'));
    EXPECT_NE(run({"info", dir / "f"}).out.find(place.substr(place.find(',') + 2)),
              std::string::npos);
    EXPECT_NE(run({"dump", "--set", c.name == std::string("a value") ? "2" : "1", dir / "f"})
                  .err.find(place),
              std::string::npos);
  }
}

}  // namespace
}  // namespace ds2d_test
