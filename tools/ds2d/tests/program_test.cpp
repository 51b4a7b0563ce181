// The ds2d program itself: its exit statuses as a process, and progress lines
// on a terminal only.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run_ds2d.h"

namespace ds2d_test {
namespace {

struct ProcessResult {
  int status = -1;
  std::string output;  // standard output and standard error together
};

[[noreturn]] void exec_ds2d(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(DS2D_PROGRAM)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(DS2D_PROGRAM, argv.data());
  ::_exit(127);
}

std::string drain(int fd) {
  std::string out;
  char buf[4096];
  for (ssize_t got; (got = ::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(got));
  return out;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with its output on a pipe, or on a terminal.
ProcessResult spawn(const std::vector<std::string>& args, bool terminal) {
  ProcessResult r;
  int fd = -1;
  pid_t pid;
  if (terminal) {
    pid = ::forkpty(&fd, nullptr, nullptr, nullptr);
    if (pid == 0) exec_ds2d(args);
  } else {
    int p[2];
    if (::pipe(p) != 0) return r;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(p[1], STDOUT_FILENO);
      ::dup2(p[1], STDERR_FILENO);
      ::close(p[0]);
      ::close(p[1]);
      exec_ds2d(args);
    }
    ::close(p[1]);
    fd = p[0];
  }
  if (pid < 0) return r;
  r.output = drain(fd);  // a terminal reports EIO once the program has gone
  ::close(fd);
  r.status = wait_for(pid);
  return r;
}

TEST(Program, VersionAndExitStatuses) {
  const ProcessResult version = spawn({"--version"}, false);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output, std::string("ds2d ") + DS2D_TEST_VERSION + "\n");
  EXPECT_EQ(spawn({}, false).status, 2);
  EXPECT_EQ(spawn({"check", example("several.dat")}, false).status, 0);
  EXPECT_EQ(spawn({"check", "/nonexistent/file"}, false).status, 2);
  TempDir dir;
  write_file(dir / "empty", "");
  const ProcessResult empty = spawn({"check", dir / "empty"}, false);
  EXPECT_EQ(empty.status, 1);
  EXPECT_NE(empty.output.find("ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)"), std::string::npos);
}

// check -r and convert show a progress line on a terminal, and nothing of it
// when standard error is not one.
TEST(Program, ProgressOnATerminalOnly) {
  TempDir dir;
  write_file(dir / "a.dat", read_file(example("several.dat")));
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    const ProcessResult check = spawn({"check", "-r", dir.path().string()}, terminal);
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("checked 0 of 1 files") != std::string::npos, terminal)
        << check.output;
    const std::string out = dir / (terminal ? "t.bin" : "p.bin");
    const ProcessResult convert = spawn({"convert", dir / "a.dat", out}, terminal);
    EXPECT_EQ(convert.status, 0) << convert.output;
    EXPECT_EQ(convert.output.find("converting") != std::string::npos, terminal) << convert.output;
    EXPECT_EQ(convert.output.find('\r') != std::string::npos, terminal);
    std::filesystem::remove(out);
  }
}

// What a terminal shows of the output: carriage returns go back to the start
// of the line, ESC [ K erases from the cursor to its end.
std::vector<std::string> screen_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < output.size(); ++i) {
    const char c = output[i];
    if (c == '\r') {
      cursor = 0;
    } else if (c == '\n') {
      lines.push_back(line);
      line.clear();
      cursor = 0;
    } else if (output.compare(i, 3, "\033[K") == 0) {
      line.resize(cursor);
      i += 2;
    } else {
      if (cursor < line.size())
        line[cursor] = c;
      else
        line.push_back(c);
      ++cursor;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// On a terminal, the progress line never shares a line with a file's result.
TEST(Program, ProgressLeavesTheResultLinesWhole) {
  TempDir dir;
  for (const char* name : {"a.dat", "b.dat", "c.dat"})
    write_file(dir / name, read_file(example("several.dat")));
  const ProcessResult check = spawn({"check", "-r", dir.path().string()}, true);
  EXPECT_EQ(check.status, 0) << check.output;
  std::vector<std::string> expected;
  for (const char* name : {"a.dat", "b.dat", "c.dat"})
    expected.push_back(dir / name + ": ok 3 data sets");
  EXPECT_EQ(screen_lines(check.output), expected) << check.output;
}

}  // namespace
}  // namespace ds2d_test
