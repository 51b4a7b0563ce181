// Shared parts of the ds2d subcommands: options, opening input files,
// progress lines, statistics, and the subcommands themselves.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dataset_file.h"

namespace ds2d {

int usage_error(const std::string& message, const char* help_command);

// A number for people: seven significant digits, nan and inf spelt out.
std::string number(double v);
// The shortest text that reads back as the same single-precision value.
std::string shortest(float v);
bool parse_int(std::string_view s, int& out);
bool parse_double(std::string_view s, double& out);

// Options every subcommand that reads files shares.
struct Common {
  std::optional<Format> forced;
};
// Takes --text/--binary; true when `arg` was one.
bool common_option(std::string_view arg, Common& c);

// Connects `reader` to `path`; on failure tells why, on standard error or,
// for check's one line per file, on standard output, and in `reason` if given.
bool open_input(Reader& reader, const std::string& path, const Common& c, bool on_stdout = false,
                std::string* reason = nullptr);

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

// A progress line on standard error, only when it is a terminal, at most ten
// times a second; cleared when done.
class Progress {
 public:
  Progress();
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void show(const std::string& line);
  void clear();

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

struct Stats {
  double min = 0, max = 0, sum = 0;
  std::size_t finite = 0, non_finite = 0;
  double mean() const;
};
// Minimum, maximum and mean of the finite entries, and the count of the others.
Stats stats_of(std::span<const float> v);

// The subcommands, on the arguments after their name; each returns the exit status.
int cmd_info(const std::vector<std::string>& args);
int cmd_check(const std::vector<std::string>& args);
int cmd_convert(const std::vector<std::string>& args);
int cmd_dump(const std::vector<std::string>& args);
int cmd_plot(const std::vector<std::string>& args);
int cmd_fix_endings(const std::vector<std::string>& args);

}  // namespace ds2d
