// ds2d check: one line per file, ok or its first problem.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "data_set.h"
#include "ds2d.h"
#include "input.h"
#include "netcdf_io.h"
#include "options.h"
#include "progress.h"
#include "reader.h"
#include "subcommands.h"

namespace ds2d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCheckHelp =
    "usage: ds2d check [--text|--binary] [-r DIR]... [FILE]...\n"
    "One line per file: `ok N data sets`, or its first problem with the data set it\n"
    "belongs to and the reader's message line. A problem is any message line of the\n"
    "reader, a file without any data set, a file that ends inside a record, a break in\n"
    "a binary file's framing (each record's length word found again after it, the file\n"
    "ending where a record ends), CR LF line endings or a tab in a text field of a text\n"
    "file, and counts the reader takes but no data set means: negative coordinate\n"
    "counts, axes that do not match the grid.\n"
    "  -r DIR   every regular file in the tree under DIR, in name order\n"
    "A netCDF file (by its first bytes, or named .nc) is ok when ds2d convert converts it.\n"
    "exit status: 0 all fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

// A netCDF file is ok when ds2d convert converts it; returns the exit status.
int check_netcdf(const std::string& path) {
  const NetcdfRead r = read_netcdf(path, {});
  if (!r.ok()) {
    std::printf("%s: does not convert: %s\n", path.c_str(), r.problem.c_str());
    return kExitProblem;
  }
  std::printf("%s: ok %zu data set%s (netCDF)\n", path.c_str(), r.sets.size(),
              r.sets.size() == 1 ? "" : "s");
  return kExitOk;
}

// The result of reading a whole file: its data sets and its first problem.
struct FileCheck {
  // Counts every data set the reader delivered, including the one that has the problem.
  int count = 0;
  std::string problem;  // empty when fine
};

// Reads data sets until the reader has no more or the first problem turns up; nothing after that
// problem is read. Each round asks three things in order: whether the data ended, whether the
// reader's own result is clean, and whether the content of the set makes sense. An empty problem
// in the result means the file is fine. `progress` may be null.
FileCheck check_reader(Reader& reader, Progress* progress, const std::string& path) {
  FileCheck result;
  for (;;) {
    DataSet d;
    if (progress) progress->show(path + ": reading data set " + std::to_string(result.count + 1));
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      // Running out of data is the normal way to finish, so it is a problem only if the end itself
      // is faulty or no set came before it. The count is not yet raised here, so it still names
      // the last set delivered.
      const std::string trouble = end_problem(r);
      if (result.count == 0)
        result.problem = "no data set: " + (trouble.empty() ? r.messages[0] : trouble);
      else if (!trouble.empty())
        result.problem = "after data set " + std::to_string(result.count) + ": " + trouble;
      break;
    }
    // Raised before the tests below, so that their messages number the current set from 1.
    ++result.count;
    if (!r.clean()) {
      result.problem = describe(result.count, r);
      if (!r.cause.empty()) result.problem += " (" + r.cause + ")";
      break;
    }
    // Asked only of a set that was read cleanly, so a message of the reader takes precedence over
    // one about the content.
    if (const std::string p = reader.content_problem(d); !p.empty()) {
      result.problem = problem_of(result.count, p);
      break;
    }
  }
  return result;
}

int check_one(const std::string& path, const Common& c, Progress& progress) {
  // --text or --binary turns netCDF recognition off: a forced file goes to the reader whatever its
  // name or first bytes.
  if (!c.forced && netcdf_input(path)) {
    // The progress line is wiped before the result is printed, as both may share one terminal.
    progress.clear();
    return check_netcdf(path);
  }
  Reader reader;
  // The `true` sends the reason for a failed open to standard output, where it serves as the one
  // line for this file; nothing more is printed for it here.
  if (!open_input(reader, path, c, true)) return kExitUsage;
  const FileCheck fc = check_reader(reader, &progress, path);
  progress.clear();
  if (fc.problem.empty()) {
    std::printf("%s: ok %d data set%s\n", shown_name(path).c_str(), fc.count,
                fc.count == 1 ? "" : "s");
    return kExitOk;
  }
  std::printf("%s: %s\n", shown_name(path).c_str(), fc.problem.c_str());
  return kExitProblem;
}

}  // namespace

// Parses all arguments before checking any file, so an option such as --binary also holds for
// files named before it. Named files are checked first, in the order given, then each tree. A file
// that fails does not stop the others.
int cmd_check(const std::vector<std::string>& args) {
  Common c;
  std::vector<std::string> files, trees;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kCheckHelp, stdout);
      return kExitOk;
    }
    // Tried before the test for a leading dash, which would reject --text and --binary as unknown.
    if (common_option(a, c)) continue;
    if (a == "-r") {
      // The next argument is taken as the directory whatever it looks like, and skipped by the
      // increment below.
      if (i + 1 >= args.size()) return usage_error("check: -r needs a directory", "check ");
      trees.push_back(args[++i]);
    } else if (a.starts_with("-") && a != "-") {
      // A lone `-` is let through, since it names standard input.
      return usage_error("check: unknown option " + a, "check ");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() && trees.empty()) return usage_error("check: no file given", "check ");

  int status = kExitOk;
  // Keeps the highest status seen, so a later good file cannot hide an earlier failure: 1, 2, 0
  // ends as 2.
  auto note = [&status](int s) { status = std::max(status, s); };
  Progress progress;
  for (const std::string& f : files) note(check_one(f, c, progress));
  for (const std::string& t : trees) {
    std::error_code ec;
    if (!fs::is_directory(t, ec)) {
      std::fprintf(stderr, "ds2d: %s: not a directory\n", t.c_str());
      note(kExitUsage);
      continue;
    }
    std::vector<std::string> found;
    // Uses the error_code forms, so a failing walk ends the loop instead of throwing. Links to
    // directories are not followed, as that is the iterator's default.
    for (auto it =
             fs::recursive_directory_iterator(t, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Follows symbolic links, so a link to a regular file is included. An error set here is
      // overwritten by the increment that follows and does not end the walk.
      if (it->is_regular_file(ec)) found.push_back(it->path().string());
    }
    // A walk that broke off raises the status, but the files found up to then are still checked.
    if (ec) {
      std::fprintf(stderr, "ds2d: %s: %s\n", t.c_str(), ec.message().c_str());
      note(kExitUsage);
    }
    // Directory iteration has no defined order; sorting makes the output repeatable.
    std::sort(found.begin(), found.end());
    std::size_t done = 0;
    for (const std::string& f : found) {
      progress.show("checked " + std::to_string(done) + " of " + std::to_string(found.size()) +
                    " files: " + f);
      note(check_one(f, c, progress));
      ++done;
    }
  }
  return status;
}

}  // namespace ds2d
