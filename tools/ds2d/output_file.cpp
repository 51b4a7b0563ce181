// Outputs: refused names, and the file beside one that is renamed into place.
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "input.h"

namespace ds2d {

// Device and inode identify the file, so another spelling of the path, a hard link or a symbolic
// link is recognised too.
bool same_file(const std::string& in, const std::string& out) {
  struct stat in_st {
  }, out_st{};
  return in != kStandardInput && ::stat(out.c_str(), &out_st) == 0 &&
         ::stat(in.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
         in_st.st_ino == out_st.st_ino;
}

std::string output_refused(const std::string& in, const std::string& out, bool force) {
  // Comes before the look at `force`, which thus cannot allow overwriting the input.
  if (same_file(in, out)) return "is the input file; not overwritten";
  // OUT as a name: a symbolic link counts, even a dangling one.
  struct stat out_link {};
  if (::lstat(out.c_str(), &out_link) != 0) return "";
  if (!force) return "exists; --force replaces it";
  if (S_ISDIR(out_link.st_mode)) return std::strerror(EISDIR);
  return "";
}

int FileBeside::create(const std::string& out) {
  const std::filesystem::path out_path(out);
  // For "dir/a.nc" the pattern is "dir/.a.nc.ds2d-XXXXXX"; mkstemp replaces the X's in `name`
  // itself.
  std::string name =
      (out_path.parent_path() / ("." + out_path.filename().string() + ".ds2d-XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return errno;
  // The mask can only be read by setting it, so it is put back at once. mkstemp creates the file
  // as 0600; a mask of 022 makes it 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  ::close(fd);
  out_ = out;
  path_ = name;
  return 0;
}

int FileBeside::put_in_place(bool replace) {
  if (replace) {
    if (std::rename(path_.c_str(), out_.c_str()) != 0) return errno;
  } else {
    if (::link(path_.c_str(), out_.c_str()) != 0) return errno;
    ::unlink(path_.c_str());
  }
  // An empty `path_` tells the destructor that nothing is left to remove.
  path_.clear();
  return 0;
}

FileBeside::~FileBeside() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace ds2d
