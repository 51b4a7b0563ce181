// ds2d fix-endings: a text data-set file written again with LF line endings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ds2d.h"
#include "file_io.h"
#include "input.h"
#include "options.h"
#include "output_file.h"
#include "subcommands.h"

namespace ds2d {
namespace {

// Rewrites a text file without the carriage returns that end its lines. The command checks the
// names, reads the whole input into memory, strips it there, writes the result to a temporary file
// beside the target and only then puts that in place. A failure in an earlier step returns before
// the target is replaced.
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
  // Opening a directory read-only succeeds, so it is recognised here and reported as EISDIR before
  // any read.
  if (!standard_input && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  const int err = read_whole(fd, bytes);
  // Standard input was not opened here and stays open. The read's error is already in `err`, so a
  // change of errno by close cannot hide it.
  if (!standard_input) ::close(fd);
  return err;
}

// `bytes` with every carriage return that ends a line (or the file) dropped;
// `changed` counts them.
std::string with_lf_endings(const std::string& bytes, std::size_t& changed) {
  std::string fixed;
  fixed.reserve(bytes.size());
  changed = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The last byte counts as ending a line, and testing for it first keeps i + 1 within the
    // string. "a\r\nb\rc\r" becomes "a\nb\rc" with 2 counted; of "\r\r\n" only the second carriage
    // return goes.
    const bool ends_line = i + 1 == bytes.size() || bytes[i + 1] == '\n';
    if (bytes[i] == '\r' && ends_line) {
      ++changed;
      continue;
    }
    fixed += bytes[i];
  }
  return fixed;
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
  // Refusal comes before the input is read, so a refused OUT costs no wait on standard input.
  if (const std::string refused = output_refused(in, out, force); !refused.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), refused.c_str());
    return kExitUsage;
  }
  std::string bytes;
  if (const int err = read_all(in, bytes); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot read: %s\n", shown_name(in).c_str(), std::strerror(err));
    return kExitUsage;
  }
  std::size_t changed = 0;
  const std::string fixed = with_lf_endings(bytes, changed);

  FileBeside temp;
  if (const int err = temp.create(out); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write beside it: %s\n", out.c_str(), std::strerror(err));
    return kExitUsage;
  }
  int err = 0;
  // Opened by its path for writing, through a descriptor of its own that is closed before the file
  // is put in place.
  const int fd = ::open(temp.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) err = errno;
  if (fd >= 0) err = write_whole(fd, fixed);
  // Close can report a write error that came late, so its result counts, but an earlier error from
  // write_whole is kept as the first cause.
  if (fd >= 0 && ::close(fd) != 0 && err == 0) err = errno;
  // Reached with no error only once every byte is written and the descriptor closed, so a partly
  // written file never takes OUT's name. `force` is passed on to this step as well.
  if (err == 0) err = temp.put_in_place(force);
  if (err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write: %s\n", out.c_str(), std::strerror(err));
    return kExitUsage;
  }
  std::printf("%s: %zu line ending%s fixed\n", out.c_str(), changed, changed == 1 ? "" : "s");
  return kExitOk;
}

}  // namespace ds2d
