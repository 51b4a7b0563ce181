// Damaged files through every subcommand and get2da-host: every prefix of
// the examples, text and binary, and single-byte changes of a small binary
// example (every value of every byte through check, a selection through all).
// Each run must end, with exit 0 for a file that still reads cleanly and
// otherwise exit 1 with the reader's message line or ds2d's own finding;
// convert and plot then leave no file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_ds2d.h"

namespace ds2d_test {
namespace {

namespace fs = std::filesystem;

// get2da-host on `file`, as a process: its exit status, or -1 when it did
// not exit (a signal) or took longer than a minute.
int host_status(const std::string& file) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::alarm(60);
    ::execl(HOST_PROGRAM, HOST_PROGRAM, file.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Problems ds2d finds itself, beside the readers' message lines.
constexpr std::string_view kOwnProblems[] = {
    "binary framing:", "negative coordinate counts", "do not match its grid", "is a tab",
    "carriage return", "an axis could not be read", "its values could not be read",
};

bool names_a_problem(std::string_view text, const std::string& reader_name) {
  if (text.find(reader_name) != std::string_view::npos) return true;
  for (std::string_view p : kOwnProblems)
    if (text.find(p) != std::string_view::npos) return true;
  return false;
}

// Every subcommand and get2da-host on one file; returns check's exit status.
int judge(const TempDir& dir, const std::string& content, const std::string& reader_name,
          const std::string& what) {
  const std::string file = dir / "damaged", out = dir / "out", png = dir / "p.png";
  write_file(file, content);
  const Outcome check = run({"check", file});
  const Outcome info = run({"info", file});
  // To binary, which holds every value a reader gives; then to text, which
  // may refuse numbers it cannot hold, but never a file the reader rejects.
  const Outcome convert = run({"convert", "--to", "binary", file, out});
  const bool converted = std::filesystem::exists(out);
  fs::remove(out);
  const Outcome to_text = run({"convert", "--to", "text", file, out});
  SCOPED_TRACE(what);
  EXPECT_TRUE(to_text.status == 0 || to_text.status == 1) << to_text.out << to_text.err;
  if (check.status == 1) {
    EXPECT_EQ(to_text.status, 1);
  }
  EXPECT_EQ(to_text.status == 0, fs::exists(out));
  fs::remove(out);
  EXPECT_TRUE(check.status == 0 || check.status == 1) << check.out << check.err;
  EXPECT_EQ(info.status, check.status) << info.out;
  EXPECT_EQ(convert.status, check.status) << convert.out;
  EXPECT_EQ(check.err, "");
  if (check.status == 1) {
    // The reader's message line or ds2d's own finding, in each report.
    EXPECT_TRUE(names_a_problem(check.out, reader_name)) << check.out;
    EXPECT_TRUE(names_a_problem(info.out, reader_name)) << info.out;
    EXPECT_TRUE(names_a_problem(convert.out, reader_name)) << convert.out;
  }
  EXPECT_EQ(converted, check.status == 0);
  // dump and plot read the first data set only: fine when the file is, and
  // otherwise exit 1 with a message, never more.
  const Outcome dump = run({"dump", file});
  const Outcome plot = run({"plot", "--size", "200x150", file, "-o", png});
  for (const Outcome* o : {&dump, &plot}) {
    EXPECT_TRUE(o->status == 0 || o->status == 1) << o->err;
    if (check.status == 0) {
      EXPECT_EQ(o->status, 0) << o->err;
    }
    if (o->status == 1) {
      EXPECT_TRUE(names_a_problem(o->err, reader_name) || o->err.find("no data set") != std::string::npos)
          << o->err;
    }
  }
  if (plot.status == 0) {
    EXPECT_TRUE(fs::exists(png));
  }
  fs::remove(png);
  // The host reads the first data set as text: it ends with 0 or a status code.
  const int host = host_status(file);
  EXPECT_TRUE(host == 0 || host == 1) << "get2da-host exit " << host;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
      << "a temporary file was left behind";
  return check.status;
}

// The example's data sets one by one, as text (the file's own lines) and as
// binary (each converted alone), so that the clean prefixes are known.
struct Pieces {
  std::vector<std::string> text, binary;
};

Pieces split_example(const TempDir& dir, const std::string& name) {
  const std::string all = read_file(example(name));
  // Each data set begins with its title line: in several.dat "Detector frame".
  std::vector<std::size_t> starts{0};
  for (std::size_t at = all.find("\nDetector frame"); at != std::string::npos;
       at = all.find("\nDetector frame", at + 1))
    starts.push_back(at + 1);
  starts.push_back(all.size());
  Pieces p;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k) {
    p.text.push_back(all.substr(starts[k], starts[k + 1] - starts[k]));
    write_file(dir / "piece.dat", p.text.back());
    EXPECT_EQ(run({"convert", "--force", dir / "piece.dat", dir / "piece.bin"}).status, 0);
    p.binary.push_back(read_file(dir / "piece.bin"));
  }
  fs::remove(dir / "piece.dat");
  fs::remove(dir / "piece.bin");
  return p;
}

void every_prefix(const std::vector<std::string>& pieces, const std::string& reader_name) {
  TempDir dir;
  std::string whole;
  std::vector<std::size_t> clean;
  for (const std::string& p : pieces) clean.push_back((whole += p).size());
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    const bool at_boundary = std::find(clean.begin(), clean.end(), n) != clean.end();
    const int status = judge(dir, whole.substr(0, n), reader_name,
                             reader_name + " prefix of " + std::to_string(n) + " bytes");
    EXPECT_EQ(status, at_boundary ? 0 : 1) << "prefix of " << n << " bytes";
    if (::testing::Test::HasFailure()) return;  // one report, not thousands
  }
}

class DamagedExample : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedExample, EveryTextPrefix) {
  TempDir dir;
  every_prefix(split_example(dir, GetParam()).text, "GET2D");
}

TEST_P(DamagedExample, EveryBinaryPrefix) {
  TempDir dir;
  every_prefix(split_example(dir, GetParam()).binary, "GET2D");
}

INSTANTIATE_TEST_SUITE_P(Examples, DamagedExample,
                         ::testing::Values("grid-bins.dat", "grid-points.dat", "several.dat"),
                         [](const auto& param_info) {
                           std::string n = param_info.param;
                           n = n.substr(0, n.find('.'));
                           std::erase(n, '-');
                           return n;
                         });

// Every byte of a small binary example changed in ways that reach each bit,
// and to 0x00 and 0xff: none may crash or hang; a change that the reader
// notices gives its message and exit 1, any other reads cleanly. In eight
// shards by byte position, which CTest runs side by side.
constexpr std::size_t kChangeShards = 8;
class SingleByteChange : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SingleByteChange, ThroughEverySubcommand) {
  TempDir dir;
  const std::string original =
      split_example(dir, "several.dat").binary.at(1);  // 4 x 3, values only
  ASSERT_LT(original.size(), 1000u);
  int noticed = 0, clean = 0;
  for (std::size_t at = GetParam(); at < original.size(); at += kChangeShards) {
    std::vector<unsigned char> changed;
    const auto byte = static_cast<unsigned char>(original[at]);
    for (int bit = 0; bit < 8; ++bit)
      changed.push_back(static_cast<unsigned char>(byte ^ (1u << bit)));
    for (unsigned char v : {static_cast<unsigned char>(0x00), static_cast<unsigned char>(0xff)})
      if (v != byte) changed.push_back(v);
    for (unsigned char v : changed) {
      std::string content = original;
      content[at] = static_cast<char>(v);
      // A change of the first length word makes the file text.
      const int status = judge(dir, content, "GET2D",
                               "byte " + std::to_string(at) + " set to " + std::to_string(v));
      (status == 1 ? noticed : clean) += 1;
      if (::testing::Test::HasFailure()) return;
    }
  }
  // Titles, captions and values can take any byte; length words and counts
  // cannot: every shard holds both kinds of byte.
  EXPECT_GT(noticed, 0);
  EXPECT_GT(clean, 0);
}

INSTANTIATE_TEST_SUITE_P(DamagedBinary, SingleByteChange,
                         ::testing::Range<std::size_t>(0, kChangeShards));

// Every other value of every byte, through check in batches: one run of
// check over the 255 files that differ from the example at one byte. In four
// shards by byte position, which CTest runs side by side.
constexpr std::size_t kShards = 4;
class EveryByteValue : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryByteValue, ThroughCheck) {
  TempDir dir;
  const std::string original = split_example(dir, "several.dat").binary.at(1);
  std::vector<std::string> args{"check"};
  for (int v = 0; v < 255; ++v) args.push_back(dir / ("v" + std::to_string(v)));
  for (std::size_t at = GetParam(); at < original.size(); at += kShards) {
    for (int k = 0; k < 255; ++k) {
      std::string content = original;
      content[at] = static_cast<char>(static_cast<unsigned char>(original[at]) + 1 + k);
      write_file(args[static_cast<std::size_t>(k) + 1], content);
    }
    const Outcome check = run(args);
    SCOPED_TRACE("byte " + std::to_string(at));
    EXPECT_TRUE(check.status == 0 || check.status == 1) << check.err;
    EXPECT_EQ(check.err, "");
    std::size_t lines = 0, problems = 0;
    for (std::size_t start = 0, nl; (nl = check.out.find('\n', start)) != std::string::npos;
         start = nl + 1, ++lines) {
      const std::string_view line(check.out.data() + start, nl - start);
      if (line.find(": ok ") != std::string_view::npos) continue;
      ++problems;
      EXPECT_TRUE(names_a_problem(line, "GET2D")) << line;
    }
    EXPECT_EQ(lines, 255u);
    EXPECT_EQ(check.status, problems > 0 ? 1 : 0);
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(DamagedBinary, EveryByteValue, ::testing::Range<std::size_t>(0, kShards));

}  // namespace
}  // namespace ds2d_test
