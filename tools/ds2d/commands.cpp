// The ds2d program: the subcommand by name, and what the subcommands share.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli.h"
#include "dataset_file.h"
#include "ds2d.h"

#ifndef DS2D_VERSION
// Applies only when the build does not define the version itself.
#define DS2D_VERSION "0"
#endif

namespace ds2d {
namespace {

constexpr const char* kMainHelp =
    "usage: ds2d COMMAND [OPTIONS] FILE...\n"
    "Looks into, checks, converts, dumps and plots data-set files, text or binary.\n"
    "\n"
    "commands:\n"
    "  info FILE...                 every data set of each file, with the reader's messages\n"
    "  check FILE... | -r DIR       one line per file: ok, or its first problem\n"
    "  convert IN OUT               every data set of IN written to OUT in the other format,\n"
    "                               or to and from netCDF (OUT.nc, IN.nc)\n"
    "  dump FILE                    one data set's grid as rows, the axes first\n"
    "  plot FILE -o OUT.png         one data set's grid as a heat map\n"
    "  fix-endings IN OUT           a text file written again with LF line endings\n"
    "\n"
    "A file whose first 4 bytes, as a little-endian length L, are found again L bytes\n"
    "further on is read as binary, anything else as text; --text or --binary force it.\n"
    "FILE `-` is standard input; pipes are read whole before the format is recognised.\n"
    "`ds2d COMMAND --help` tells more. --version prints the version.\n"
    "\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

}  // namespace

// `help_command` is either empty or a subcommand's name with a trailing space, because it is
// joined directly to --help: "check " gives `ds2d check --help`. Returns the status so that
// callers can return the call itself.
int usage_error(const std::string& message, const char* help_command) {
  std::fprintf(stderr, "ds2d: %s\n", message.c_str());
  std::fprintf(stderr, "Try `ds2d %s--help`.\n", help_command);
  return kExitUsage;
}

std::string number(double v) {
  // NaN and infinities are handled before printf, whose spelling of them can vary, for instance
  // with a sign on NaN.
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

std::string shortest(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating null, so the end comes from r.ptr.
  return std::string(buf, r.ptr);
}

// Accepts only text that is a number from end to end: empty text, a leading blank or a leading
// plus sign fails. Callers must not use `out` after false, since "12x" fails but has already
// stored 12.
bool parse_int(std::string_view s, int& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// from_chars also takes "inf" and "nan", so a caller that needs a finite value has to test for it.
bool parse_double(std::string_view s, double& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// When both options are given, the later one wins. `c` is left alone for any other argument, which
// the caller then goes on to interpret.
bool common_option(std::string_view arg, Common& c) {
  if (arg == "--text")
    c.forced = Format::Text;
  else if (arg == "--binary")
    c.forced = Format::Binary;
  else
    return false;
  return true;
}

bool open_input(Reader& reader, const std::string& path, const Common& c, bool on_stdout,
                std::string* reason) {
  struct stat st {};
  int iostat = 0;
  // A directory is refused here with EISDIR before the reader sees it. The name for standard input
  // is not looked up, so a directory entry called `-` does not matter.
  if (path != kStandardInput && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    iostat = EISDIR;
  } else {
    iostat = reader.open(path, c.forced);
  }
  if (iostat == 0) return true;
  const std::string why = outcome_text(iostat);
  std::fprintf(on_stdout ? stdout : stderr, "%s%s: cannot open: %s\n",
               on_stdout ? "" : "ds2d: ", shown_name(path).c_str(), why.c_str());
  if (reason) *reason = why;
  return false;
}

bool same_file(const std::string& in, const std::string& out) {
  struct stat in_st {}, out_st{};
  // Compares device and inode, not names, so hard links, symbolic links and different spellings of
  // one path all match. An OUT that does not exist yet is not the same file.
  return in != kStandardInput && ::stat(out.c_str(), &out_st) == 0 &&
         ::stat(in.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
         in_st.st_ino == out_st.st_ino;
}

std::string output_refused(const std::string& in, const std::string& out, bool force) {
  // Comes before the test of `force`, so --force cannot make a command overwrite its own input.
  if (same_file(in, out)) return "is the input file; not overwritten";
  // OUT as a name: a symbolic link counts, even a dangling one.
  struct stat out_link {};
  if (::lstat(out.c_str(), &out_link) != 0) return "";
  if (!force) return "exists; --force replaces it";
  // Reached only with `force`: even then a directory is not replaced.
  if (S_ISDIR(out_link.st_mode)) return std::strerror(EISDIR);
  return "";
}

int FileBeside::create(const std::string& out) {
  const std::filesystem::path out_path(out);
  // For a/b.nc the template is a/.b.nc.ds2d-XXXXXX. mkstemp replaces the X's in `name` itself, so
  // the string must be writable and holds the real path afterwards.
  std::string name =
      (out_path.parent_path() / ("." + out_path.filename().string() + ".ds2d-XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  // mkstemp creates the file for its owner only, so the usual permissions are set afterwards. The
  // mask can be read only by setting it, hence the second call that puts it back; a mask of 022
  // gives 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  ::close(fd);
  // Recorded only once the file exists, so after a failed create the destructor has nothing to
  // remove.
  out_ = out;
  path_ = name;
  return 0;
}

// Call it after a successful create and once the content is fully written. On failure path_ stays
// set, so the destructor still removes the new file and `out` is left as it was.
int FileBeside::put_in_place(bool replace) {
  if (replace) {
    if (std::rename(path_.c_str(), out_.c_str()) != 0) return errno;
  } else {
    // link() gives the finished file its second name, and the temporary name is then dropped; the
    // file itself is not copied.
    if (::link(path_.c_str(), out_.c_str()) != 0) return errno;
    ::unlink(path_.c_str());
  }
  // Marks the file as handed over; the destructor then leaves the file system alone.
  path_.clear();
  return 0;
}

FileBeside::~FileBeside() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Progress::Progress() : on_(::isatty(STDERR_FILENO) == 1) {}

void Progress::show(const std::string& line) {
  if (!on_) return;
  const auto now = std::chrono::steady_clock::now();
  // The limit applies only while a line is showing, so the first line after a clear() appears at
  // once. Lines that come too soon are dropped, not kept for later.
  if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  shown_ = true;
  // Lines still buffered for standard output go out first, on a line of their own.
  std::fflush(stdout);
  // Returns to the first column, writes over the old line, then erases to the end of the row, so a
  // shorter line leaves no remains of a longer one.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
}

void Progress::clear() {
  // Does nothing when no line is showing, so repeated calls and the one in the destructor write no
  // stray control codes.
  if (!shown_) return;
  std::fflush(stdout);
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  shown_ = false;
}

// Tests the count first, so an array with no finite entry gives NaN without a division by zero.
double Stats::mean() const { return finite ? sum / static_cast<double>(finite) : std::nan(""); }

// A single pass. Infinities count as non_finite along with NaN and affect neither limits nor sum:
// {-2, inf, 4} gives min -2, max 4, mean 1 and one non-finite entry.
Stats stats_of(std::span<const float> v) {
  Stats s;
  for (float f : v) {
    if (!std::isfinite(f)) {
      ++s.non_finite;
      continue;
    }
    // The zero count marks the first finite entry, which replaces the initial 0 in both limits.
    if (s.finite == 0 || f < s.min) s.min = f;
    if (s.finite == 0 || f > s.max) s.max = f;
    s.sum += f;
    ++s.finite;
  }
  return s;
}

// Picks the subcommand by the first argument, passes it the rest and returns its exit status. An
// exception from a subcommand is caught here and becomes one message line and status 2.
int run(int argc, char** argv) {
  // Skips the program name, and copes with an argc of 0, where there is none to skip.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return usage_error("no command given", "");
  const std::string command = args[0];
  args.erase(args.begin());
  try {
    if (command == "--help" || command == "help") {
      std::fputs(kMainHelp, stdout);
      return kExitOk;
    }
    if (command == "--version") {
      std::printf("ds2d %s\n", DS2D_VERSION);
      return kExitOk;
    }
    if (command == "info") return cmd_info(args);
    if (command == "check") return cmd_check(args);
    if (command == "convert") return cmd_convert(args);
    if (command == "dump") return cmd_dump(args);
    if (command == "plot") return cmd_plot(args);
    if (command == "fix-endings") return cmd_fix_endings(args);
  } catch (const std::exception& e) {
    // Puts out what the subcommand has already printed before the error message, so the two appear
    // in order on a shared terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "ds2d: %s\n", e.what());
    return kExitUsage;
  }
  // Reached only when no name above matched, since each match returns or throws.
  return usage_error("unknown command " + command, "");
}

}  // namespace ds2d
