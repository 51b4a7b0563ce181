// Standard output caught around a call: descriptor 1 goes to a temporary file
// while the call runs, so whatever writes there, stdio or the descriptor
// itself, is caught in order.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "support/files.h"

namespace test_support {

// Descriptor 1 on a fresh temporary file from construction until text() or
// destruction, which put it back; the file goes at destruction.
class StdoutToFile {
 public:
  StdoutToFile() {
    std::string name = (std::filesystem::temp_directory_path() / "stdout-XXXXXX").string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "mkstemp " + name);
    file_ = name;
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    const bool redirected = saved_ >= 0 && ::dup2(fd, STDOUT_FILENO) >= 0;
    const int error = errno;
    ::close(fd);
    if (!redirected) {
      remove_file();
      throw std::system_error(error, std::generic_category(), "redirecting standard output");
    }
  }
  ~StdoutToFile() {
    restore();
    remove_file();
  }
  StdoutToFile(const StdoutToFile&) = delete;
  StdoutToFile& operator=(const StdoutToFile&) = delete;

  // Puts descriptor 1 back and returns what was written meanwhile.
  std::string text() {
    restore();
    return read_file(file_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  void remove_file() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
  }

  std::filesystem::path file_;
  int saved_ = -1;
};

// What `run` writes to standard output.
template <typename Run>
std::string captured_stdout(Run&& run) {
  StdoutToFile to_file;
  std::forward<Run>(run)();
  return to_file.text();
}

}  // namespace test_support
