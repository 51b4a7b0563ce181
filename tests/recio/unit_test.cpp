// Connecting and disconnecting units on real files: names, status, access,
// identity, direction changes and truncation.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "memory_unit.h"
#include "recio/recio.h"
#include "support/connect.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using recio::FormattedRead;
using recio::FormattedWrite;
using recio::testing::next_record;

namespace {

// Units belong to the recio library and not to a fixture, so a connection outlives the test that
// made it unless TearDown ends it.
constexpr int kUnit = 31;

class UnitFiles : public ::testing::Test {
 protected:
  void SetUp() override { old_cwd_ = fs::current_path(); }
  void TearDown() override {
    // Clean-up: the units may not be connected by then.
    (void)recio::disconnect(kUnit);
    (void)recio::disconnect(kUnit + 1);
    fs::current_path(old_cwd_);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  void write_file(const std::string& name, const std::string& content) const {
    test_support::write_file(path(name), content);
  }
  std::string read_file(const std::string& name) const {
    return test_support::read_file(path(name));
  }
  recio::Outcome open(const std::string& name, std::string_view status = {},
                      std::string_view form = {}, int unit = kUnit) const {
    return test_support::connect_file(unit, name, status, form);
  }
  // Under /tmp, which the ordinary user of the access-right checks can reach.
  test_support::TempDir dir_{"recio-unit", "/tmp"};
  fs::path old_cwd_;
};

TEST_F(UnitFiles, NamesAndStatus) {
  EXPECT_EQ(open(path("missing") + "     ", "OLD").code, 2);
  EXPECT_FALSE(recio::unit_connected(kUnit));
  EXPECT_EQ(open("        ").code, 107);
  EXPECT_EQ(open("x", {}, {}, 100).code, 101);
  write_file("data", "first\n");
  // Trailing blanks are not part of the path.
  ASSERT_TRUE(open(path("data") + std::string(40, ' '), "old").ok());
  EXPECT_EQ(next_record(kUnit), "first");
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  // Leading blanks are.
  EXPECT_EQ(open(" " + path("data"), "OLD").code, 2);
  EXPECT_EQ(open(path("data"), "NEW").code, 128);
  ASSERT_TRUE(open(path("fresh"), "new").ok());
  EXPECT_TRUE(fs::exists(path("fresh")));
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  ASSERT_TRUE(open(path("data"), "REPLACE").ok());
  EXPECT_EQ(read_file("data"), "");
}

// Status new opens nothing that is already there: whatever stands at the
// path, a file, a FIFO (which an open would wait on), a link to nothing (not
// followed to create its target), the unit stays unconnected with the
// system's number or 128, and the path as it was.
TEST_F(UnitFiles, NewOpensNothingThatIsThere) {
  write_file("file", "kept\n");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  fs::create_symlink(path("nowhere"), path("dangling"));
  struct Case {
    const char* name;
    int outcome;
  };
  constexpr Case kCases[] = {
      {"file", 128}, {"fifo", 128}, {"dangling", EEXIST}, {"missing/new", ENOENT}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(open(path(c.name), "NEW", "UNFORMATTED").code, c.outcome);
    EXPECT_FALSE(recio::unit_connected(kUnit));
  }
  EXPECT_EQ(read_file("file"), "kept\n");
  EXPECT_TRUE(fs::is_fifo(path("fifo")));
  EXPECT_FALSE(fs::exists(path("nowhere")));
  EXPECT_FALSE(fs::exists(path("missing")));
}

// A directory is never connected: status new finds it existing (128), every
// other status gives the system's number for a directory (21), and the unit
// stays unconnected, also for an implicit connection to a directory fort.N.
TEST_F(UnitFiles, DirectoriesAreRefused) {
  fs::create_directory(path("dir"));
  struct Case {
    std::string_view status, form;
    int outcome;
  };
  constexpr Case kCases[] = {
      {"OLD", "FORMATTED", EISDIR}, {"old", "UNFORMATTED", EISDIR}, {"", "", EISDIR},
      {"UNKNOWN", "F", EISDIR},     {"REPLACE", "F", EISDIR},       {"NEW", "F", 128}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << '"' << c.status << "\" \"" << c.form << '"');
    EXPECT_EQ(open(path("dir"), c.status, c.form).code, c.outcome);
    EXPECT_FALSE(recio::unit_connected(kUnit));
    EXPECT_TRUE(fs::is_directory(path("dir")));
  }
  fs::current_path(dir_.path());
  fs::create_directory("fort." + std::to_string(kUnit));
  int v = 0;
  EXPECT_EQ(FormattedRead(kUnit, "(I1)").item(v).finish().code, 114);
  EXPECT_FALSE(recio::unit_connected(kUnit));
}

TEST_F(UnitFiles, SameFileKeepsPositionOtherFileReconnects) {
  write_file("a", "1\n2\n3\n");
  write_file("b", "x\n");
  ASSERT_TRUE(open(path("a")).ok());
  EXPECT_EQ(next_record(kUnit), "1");
  ASSERT_TRUE(open(path("a")).ok());  // the same file: nothing changes
  EXPECT_EQ(next_record(kUnit), "2");
  ASSERT_TRUE(open(path("b")).ok());  // another file: a new connection
  EXPECT_EQ(next_record(kUnit), "x");
}

// The same for a file the connection created (status new), under its own
// name and under a link to it: the unit keeps the records written so far.
TEST_F(UnitFiles, SameNewFileKeepsPositionOtherFileReconnects) {
  write_file("other", "y\n");
  ASSERT_TRUE(open(path("made"), "NEW").ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("one")).finish().ok());
  fs::create_symlink(path("made"), path("link"));
  for (const char* name : {"made", "link"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(open(path(name), "OLD").ok());  // the same file: nothing changes
    EXPECT_TRUE(recio::unit_connected(kUnit));
  }
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("two")).finish().ok());
  ASSERT_TRUE(open(path("other"), "OLD").ok());  // another file: a new connection
  EXPECT_EQ(read_file("made"), "one\ntwo\n");
  EXPECT_EQ(next_record(kUnit), "y");
}

TEST_F(UnitFiles, WriteThenDisconnectLeavesExactlyTheRecordsWritten) {
  write_file("out", "old contents that are much longer than what is written\nmore\n");
  ASSERT_TRUE(open(path("out")).ok());
  // I3 puts 7 in three columns, so the file must end up as four bytes; anything left of the longer
  // old text would show in the comparison after the disconnect.
  ASSERT_TRUE(FormattedWrite(kUnit, "(I3)").item(7).finish().ok());
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("out"), "  7\n");
}

// The cut at disconnection: wherever the last record ends, whatever the
// file held beyond it (longer old contents, records written beyond it and
// then moved back over); a file that ends at the last record as written.
TEST_F(UnitFiles, DisconnectCutsAfterTheLastRecordOnly) {
  // Records written past the old end, then a move back: the cut comes back too.
  write_file("back", "ab\n");
  ASSERT_TRUE(open(path("back")).ok());
  recio::Position start{};
  ASSERT_TRUE(recio::unit_position(kUnit, start).ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("first record, long")).finish().ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("second")).finish().ok());
  ASSERT_TRUE(recio::seek_unit(kUnit, start).ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("x")).finish().ok());
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("back"), "x\n");
  // A file that ends at the last record: as written.
  write_file("end", "");
  ASSERT_TRUE(open(path("end")).ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("mine")).finish().ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("more")).finish().ok());
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("end"), "mine\nmore\n");
  // Status NEW and REPLACE: the one file they create or empty takes the records.
  ASSERT_TRUE(open(path("new"), "NEW").ok());
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("n")).finish().ok());
  EXPECT_EQ(next_record(kUnit), "<eof>");
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("new"), "n\n");
  write_file("old", "old\nold\n");
  ASSERT_TRUE(open(path("old"), "REPLACE").ok());
  EXPECT_EQ(next_record(kUnit), "<eof>");
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("old"), "");
}

TEST_F(UnitFiles, DirectionChangesKeepThePosition) {
  write_file("rw", "line1\nline2\nline3\n");
  ASSERT_TRUE(open(path("rw")).ok());
  EXPECT_EQ(next_record(kUnit), "line1");
  // One record has been read, so the write starts at the second one and takes its place; line3
  // goes too, since the written record becomes the last of the file.
  ASSERT_TRUE(FormattedWrite(kUnit, "(A)").item(std::string_view("NEW")).finish().ok());
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("rw"), "line1\nNEW\n");
  ASSERT_TRUE(open(path("rw")).ok());
  EXPECT_EQ(next_record(kUnit), "line1");
  EXPECT_EQ(next_record(kUnit), "NEW");
  EXPECT_EQ(next_record(kUnit), "<eof>");
}

// Runs `checks` in a child process that, when the tests run as the superuser,
// first becomes an ordinary user, so that permissions bind. Returns the
// child's report: empty when every check held.
template <typename Checks>
std::string in_unprivileged_child(Checks checks) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    constexpr uid_t kNobody = 65534;
    std::string report;
    // The group goes first: once setuid has given up the superuser's identity, setgid would be
    // refused.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      report = "cannot drop privileges";
    } else {
      report = checks();
    }
    (void)!write(fds[1], report.data(), report.size());
    // _exit skips exit handlers and destructors, so the child cannot delete the parent's temporary
    // directory or finish the parent's test run.
    _exit(0);
  }
  // The parent's copy of the write end has to be closed, or the loop below would not see the end
  // of the pipe. Reading to that end before waitpid also keeps a report larger than the pipe's
  // buffer from blocking both processes.
  close(fds[1]);
  std::string report;
  char buf[256];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    report.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return report;
}

TEST_F(UnitFiles, AccessRights) {
  chmod(dir_.path().c_str(), 0777);
  write_file("ro", "r\n");
  chmod(path("ro").c_str(), 0444);
  write_file("wo", "old\n");
  chmod(path("wo").c_str(), 0222);
  write_file("none", "x\n");
  chmod(path("none").c_str(), 0);
  const std::string report = in_unprivileged_child([&]() -> std::string {
    std::string failures;
    auto check = [&](bool ok, const char* what) {
      if (!ok) failures += std::string(what) + "; ";
    };
    // Readable only: connects and reads; a write cannot reopen it.
    check(open(path("ro")).ok(), "read-only file connects");
    check(next_record(kUnit) == "r", "read-only file reads");
    check(FormattedWrite(kUnit, "(I1)").item(1).finish().code == 127, "write gives 127");
    check(recio::disconnect(kUnit).ok(), "read-only file disconnects");
    // Writable only: connects for writing; a read gives 126; a write empties it.
    check(open(path("wo")).ok(), "write-only file connects");
    int v = 0;
    check(FormattedRead(kUnit, "(I1)").item(v).finish().code == 126, "read gives 126");
    check(recio::disconnect(kUnit).ok(), "write-only file disconnects");
    check(open(path("wo")).ok(), "write-only file connects again");
    check(FormattedWrite(kUnit, "(I1)").item(5).finish().ok(), "write-only file takes a write");
    check(recio::disconnect(kUnit).ok(), "write-only file disconnects after the write");
    // Neither: the refused permission.
    check(open(path("none")).code == 13, "no access gives 13");
    return failures;
  });
  EXPECT_EQ(report, "");
  EXPECT_EQ(read_file("wo"), "5\n");  // emptied by the first write, then written
}

TEST_F(UnitFiles, ImplicitConnectionUsesFortN) {
  fs::current_path(dir_.path());
  ASSERT_TRUE(FormattedWrite(kUnit, "(I2)").item(42).finish().ok());
  ASSERT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_EQ(read_file("fort." + std::to_string(kUnit)), "42\n");
}

TEST_F(UnitFiles, PipesCannotMoveBack) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "abcdef\n", 7), 7);
  close(fds[1]);
  std::string name = "/dev/fd/" + std::to_string(fds[0]);
  ASSERT_TRUE(open(name).ok());
  char a[4], b[2];
  EXPECT_EQ(FormattedRead(kUnit, "(A4,TL3,A2)")
                .item(std::span<char>(a, 4))
                .item(std::span<char>(b, 2))
                .finish()
                .code,
            106);
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  close(fds[0]);
}

TEST_F(UnitFiles, DisconnectingTwiceOrOutOfRangeIsHarmless) {
  // TearDown relies on this too, as it disconnects both units whether or not a test connected
  // them.
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  EXPECT_TRUE(recio::disconnect(-5).ok());
  EXPECT_TRUE(recio::disconnect(1000).ok());
}

}  // namespace
