// Where ds2d writes: whether an output may be written from an input, and a
// new file beside it that replaces it whole or not at all.
#pragma once

#include <string>

namespace ds2d {

// Whether OUT names the file IN reads (never so for standard input).
bool same_file(const std::string& in, const std::string& out);
// Why OUT may not be written from IN, or empty: it is IN itself, it exists
// and `force` is not given, or it is a directory.
std::string output_refused(const std::string& in, const std::string& out, bool force);

// A new file beside `out` (so that the rename stays on one file system) with
// the permissions a new file gets, removed again unless put in place; `out`
// is thus either its old file or the whole new one.
class FileBeside {
 public:
  // Creates it; 0 or the system's number.
  int create(const std::string& out);
  const std::string& path() const { return path_; }
  // Moves it onto `out`: with `replace` over what is there, else only while
  // the name is free (link() refuses one taken meanwhile, so no file that
  // appeared is lost). 0 or the system's number.
  int put_in_place(bool replace);
  FileBeside() = default;
  ~FileBeside();
  FileBeside(const FileBeside&) = delete;
  FileBeside& operator=(const FileBeside&) = delete;

 private:
  std::string out_, path_;
};

}  // namespace ds2d
