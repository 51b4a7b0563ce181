// ds2d fix-endings: a text data-set file written again with LF line endings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "dataset_file.h"
#include "ds2d.h"

namespace ds2d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFixHelp =
    "usage: ds2d fix-endings [--force] IN OUT\n"
    "Writes IN to OUT with every CR LF line ending made LF (and a carriage return\n"
    "that ends the file dropped), so that the reader no longer takes the carriage\n"
    "returns for data. Nothing else changes; tabs stay, since how many blanks each\n"
    "stood for is not known. OUT is written beside it and renamed into place. IN\n"
    "may be `-`, standard input.\n"
    "  --force   replace an existing OUT (never IN itself)\n"
    "exit status: 0 fine, 2 usage or a file that cannot be read or written\n";

// Reads the whole of `path` (standard input for `-`) into `bytes`; 0 or the system's number.
int read_all(const std::string& path, std::string& bytes) {
  const bool standard_input = path == kStandardInput;
  const int fd = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st {};
  if (!standard_input && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  int err = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  if (!standard_input) ::close(fd);
  return err;
}

}  // namespace

int cmd_fix_endings(const std::vector<std::string>& args) {
  bool force = false;
  std::vector<std::string> names;
  for (const std::string& a : args) {
    if (a == "--help") {
      std::fputs(kFixHelp, stdout);
      return kExitOk;
    }
    if (a == "--force")
      force = true;
    else if (a.starts_with("-") && a != "-")
      return usage_error("fix-endings: unknown option " + a, "fix-endings ");
    else
      names.push_back(a);
  }
  if (names.size() != 2) return usage_error("fix-endings: give IN and OUT", "fix-endings ");
  const std::string& in = names[0];
  const std::string& out = names[1];
  struct stat in_st {}, out_st{}, out_link{};
  if (in != kStandardInput && ::stat(out.c_str(), &out_st) == 0 &&
      ::stat(in.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino) {
    std::fprintf(stderr, "ds2d: %s: is the input file; not overwritten\n", out.c_str());
    return kExitUsage;
  }
  const bool out_exists = ::lstat(out.c_str(), &out_link) == 0;
  if (out_exists && !force) {
    std::fprintf(stderr, "ds2d: %s: exists; --force replaces it\n", out.c_str());
    return kExitUsage;
  }
  if (out_exists && S_ISDIR(out_link.st_mode)) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), std::strerror(EISDIR));
    return kExitUsage;
  }
  std::string bytes;
  if (const int err = read_all(in, bytes); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot read: %s\n", shown_name(in).c_str(),
                 std::strerror(err));
    return kExitUsage;
  }
  std::string fixed;
  fixed.reserve(bytes.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const bool ends_line = i + 1 == bytes.size() || bytes[i + 1] == '\n';
    if (bytes[i] == '\r' && ends_line) {
      ++changed;
      continue;
    }
    fixed += bytes[i];
  }

  const fs::path out_path(out);
  std::string temp =
      (out_path.parent_path() / ("." + out_path.filename().string() + ".ds2d-XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write beside it: %s\n", out.c_str(),
                 std::strerror(errno));
    return kExitUsage;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  int err = 0;
  for (std::size_t put = 0; put < fixed.size() && err == 0;) {
    const ssize_t n = ::write(fd, fixed.data() + put, fixed.size() - put);
    if (n < 0 && errno != EINTR) err = errno;
    if (n > 0) put += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    // Without --force only a name that is still free: link() refuses one taken meanwhile.
    if (force ? std::rename(temp.c_str(), out.c_str()) != 0
              : ::link(temp.c_str(), out.c_str()) != 0)
      err = errno;
  }
  ::unlink(temp.c_str());
  if (err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write: %s\n", out.c_str(), std::strerror(err));
    return kExitUsage;
  }
  std::printf("%s: %zu line ending%s fixed\n", out.c_str(), changed, changed == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace ds2d
