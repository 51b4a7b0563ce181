// Helpers of the ds2d tests: the program run in-process with its standard
// output and standard error caught, data sets written through the library's
// writers, and whole files.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "data_set.h"
#include "format_detection.h"
#include "read_result.h"
#include "reader.h"
#include "utf8.h"
#include "writer.h"
#include "ds2d.h"
#include "support/fields.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace ds2d_test {

// Descriptor `fd` (with its stdio stream) on a file in memory while alive,
// so that the tests see what the program in this process writes.
class Redirect {
 public:
  Redirect(int fd, std::FILE* stream)
      : fd_(fd), stream_(stream), file_(::memfd_create("ds2d-test-output", MFD_CLOEXEC)) {
    std::fflush(stream_);
    saved_ = ::dup(fd_);
    ::dup2(file_, fd_);
  }
  ~Redirect() {
    (void)text();
    ::close(file_);
  }
  Redirect(const Redirect&) = delete;
  Redirect& operator=(const Redirect&) = delete;
  // What was written since construction; puts the descriptor back.
  std::string text() {
    if (saved_ < 0) return {};
    std::fflush(stream_);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
    std::string out;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(file_, buffer, sizeof buffer, at);
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
    return out;
  }

 private:
  int fd_;
  std::FILE* stream_;
  int file_;
  int saved_ = -1;
};

struct Outcome {
  int status;
  std::string out, err;
};

// ds2d with these arguments, in this process.
inline Outcome run(std::vector<std::string> args) {
  args.insert(args.begin(), "ds2d");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Redirect err(STDERR_FILENO, stderr);
  Redirect out(STDOUT_FILENO, stdout);
  const int status = ds2d::run(static_cast<int>(args.size()), argv.data());
  std::string o = out.text();
  return {status, o, err.text()};
}

using test_support::read_file;
using test_support::write_file;

// A fresh directory, in memory where the system has one (the damaged-file
// tests write many files), removed with what it holds; names in it as the
// strings run() takes.
class TempDir {
 public:
  TempDir()
      : dir_("ds2d-dir", std::filesystem::is_directory("/dev/shm")
                             ? std::filesystem::path("/dev/shm")
                             : std::filesystem::temp_directory_path()) {}
  std::string operator/(const std::string& name) const { return (dir_ / name).string(); }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  test_support::TempDir dir_;
};

inline std::string example(const std::string& name) {
  return std::string(EXAMPLES_DIR) + "/" + name;
}

inline const std::vector<std::string>& example_names() {
  static const std::vector<std::string> names{"grid-bins.dat", "grid-points.dat", "several.dat"};
  return names;
}

// A data set with its own storage, to be written through ds2d::Writer.
struct OwnedSet {
  ds2d::DataSet set{};
  std::vector<float> x, y, data, e;
  OwnedSet(std::vector<float> xs, int ixmode, std::vector<float> ys, int iymode,
           std::vector<float> values, const std::string& title = "Test grid") {
    x = std::move(xs);
    y = std::move(ys);
    data = std::move(values);
    e.assign(data.size(), 0.0f);
    auto fill = [](char* field, std::size_t n, const std::string& text) {
      test_support::padded(text, n).copy(field, n);
    };
    fill(set.longtitle1, ds2d::kTitleLen, title);
    fill(set.longtitle2, ds2d::kTitleLen, "");
    fill(set.longtitle3, ds2d::kTitleLen, "");
    for (char* c :
         {set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption, set.zcaption2})
      fill(c, ds2d::kCaptionLen, "");
    fill(set.xcaption, ds2d::kCaptionLen, "x");
    fill(set.ycaption, ds2d::kCaptionLen, "y");
    fill(set.zcaption, ds2d::kCaptionLen, "z");
    set.iflag = ds2d::kValuesOnly;
    set.nxc = static_cast<int>(x.size());
    set.nyc = static_cast<int>(y.size());
    set.ixmode = ixmode;
    set.iymode = iymode;
    set.ndata = static_cast<int>(data.size());
    set.x = x;
    set.y = y;
    set.data = data;
    set.e = e;
  }
};

// Writes the data sets into `path` in `format`; true on success.
inline bool write_sets(const std::string& path, ds2d::Format format,
                       std::initializer_list<const OwnedSet*> sets) {
  write_file(path, "");
  ds2d::Writer w;
  if (w.open(path, format) != 0) return false;
  for (const OwnedSet* s : sets)
    if (!w.write(s->set).ok) return false;
  return w.close() == 0;
}

}  // namespace ds2d_test
