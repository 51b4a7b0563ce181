// The subcommands of ds2d and their argument handling.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "dataset_file.h"
#include "ds2d.h"
#include "plot.h"

#ifndef DS2D_VERSION
#define DS2D_VERSION "0"
#endif

namespace ds2d {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMainHelp =
    "usage: ds2d COMMAND [OPTIONS] FILE...\n"
    "Looks into, checks, converts, dumps and plots data-set files, text or binary.\n"
    "\n"
    "commands:\n"
    "  info FILE...                 every data set of each file, with the reader's messages\n"
    "  check FILE... | -r DIR       one line per file: ok, or its first problem\n"
    "  convert IN OUT               every data set of IN written to OUT in the other format\n"
    "  dump FILE                    one data set's grid as rows, the axes first\n"
    "  plot FILE -o OUT.png         one data set's grid as a heat map\n"
    "\n"
    "A file whose first 4 bytes, as a little-endian length L, are found again L bytes\n"
    "further on is read as binary, anything else as text; --text or --binary force it.\n"
    "`ds2d COMMAND --help` tells more. --version prints the version.\n"
    "\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

constexpr const char* kInfoHelp =
    "usage: ds2d info [--text|--binary] [--json [--full]] FILE...\n"
    "For every data set of each file, in turn: its index, title and user records, the\n"
    "codes and captions of X, Y and Z, each axis (count, points or bin boundaries,\n"
    "range), the grid size and layout flag, minimum, maximum and mean of the values and\n"
    "of the errors with their count of non-finite entries, and the message lines the\n"
    "reader wrote for that data set. Reading stops after a data set whose read ended\n"
    "early, since the file is then no longer at the start of a data set.\n"
    "  --json   the same as one JSON document; arrays summarised\n"
    "  --full   with --json: every coordinate, value and error\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

constexpr const char* kCheckHelp =
    "usage: ds2d check [--text|--binary] [-r DIR]... [FILE]...\n"
    "One line per file: `ok N data sets`, or its first problem with the data set it\n"
    "belongs to and the reader's message line. A problem is any message line of the\n"
    "reader, or a file without any data set.\n"
    "  -r DIR   every regular file in the tree under DIR, in name order\n"
    "exit status: 0 all fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

constexpr const char* kConvertHelp =
    "usage: ds2d convert [--text|--binary] [--to text|binary] [--force] [--keep-going] IN OUT\n"
    "Writes every data set of IN to OUT, in the other format or the one asked for,\n"
    "through the library's writers, and reports each data set. OUT is written to a\n"
    "temporary file beside it and renamed into place only when every data set was\n"
    "written, so a failed conversion leaves no half file.\n"
    "Values come out as the reader gave them, scaled, with a scale of 1.\n"
    "Text to binary keeps every value. Binary to text keeps what the text format can\n"
    "hold: coordinates with 7 significant digits, values and errors with 5, at most two\n"
    "user records; the text file equals what the text writer writes from the values\n"
    "the binary reader gave. A warning tells when digits are dropped. A data set with\n"
    "numbers that are not finite, or codes beyond -99 to 999, has no text form.\n"
    "  --to FORMAT    text or binary (default: the other one)\n"
    "  --force        replace an existing OUT (never IN itself)\n"
    "  --keep-going   pass over a data set that does not read cleanly, instead of\n"
    "                 stopping; the exit status is still 1\n"
    "exit status: 0 fine, 1 a data set with a problem or a failed write, 2 usage or a\n"
    "file that cannot be opened or replaced\n";

constexpr const char* kDumpHelp =
    "usage: ds2d dump [--text|--binary] [--set N] [--csv] [--errors] FILE\n"
    "Prints one data set's grid as rows: Y down, X across, with the X positions as the\n"
    "first row and the Y positions as the first column (bins by their centres). Numbers\n"
    "are the shortest that read back to the same single-precision value.\n"
    "  --set N    the N-th data set of the file (default 1)\n"
    "  --csv      comma-separated, for spreadsheets\n"
    "  --errors   the errors instead of the values\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

constexpr const char* kPlotHelp =
    "usage: ds2d plot [--text|--binary] [--set N] [--log] [--errors] [--size WxH] FILE -o OUT.png\n"
    "Draws one data set's grid as a heat map on the axes' true positions: bins as cells\n"
    "between their boundaries, points as cells centred on them. Colours follow the\n"
    "viridis map, with a colour bar giving the range; cells without a finite value are\n"
    "grey, named in the legend. Title, captions and tick labels on both axes.\n"
    "  -o FILE    the PNG file to write\n"
    "  --set N    the N-th data set of the file (default 1)\n"
    "  --log      colours by the logarithm; cells of zero or below get their own colour\n"
    "  --errors   the errors instead of the values\n"
    "  --size WxH picture size in pixels (default 800x600)\n"
    "The font is DejaVu Sans, or the TrueType file named by DS2D_FONT.\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

int usage_error(const std::string& message, const char* help_command) {
  std::fprintf(stderr, "ds2d: %s\n", message.c_str());
  std::fprintf(stderr, "Try `ds2d %s--help`.\n", help_command);
  return kExitUsage;
}

std::string number(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

// The shortest text that reads back as the same single-precision value.
std::string shortest(float v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

bool parse_int(std::string_view s, int& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Options every subcommand that reads files shares.
struct Common {
  std::optional<Format> forced;
};

// Takes --text/--binary; true when `arg` was one.
bool common_option(std::string_view arg, Common& c) {
  if (arg == "--text")
    c.forced = Format::Text;
  else if (arg == "--binary")
    c.forced = Format::Binary;
  else
    return false;
  return true;
}

// Connects `reader` to `path`; on failure tells why, on standard error or,
// for check's one line per file, on standard output.
bool open_input(Reader& reader, const std::string& path, const Common& c, bool on_stdout = false) {
  struct stat st {};
  int iostat = 0;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    iostat = EISDIR;
  } else {
    iostat = reader.open(path, c.forced ? *c.forced : recognise(path));
  }
  if (iostat == 0) return true;
  std::fprintf(on_stdout ? stdout : stderr, "%s%s: cannot open: %s\n",
               on_stdout ? "" : "ds2d: ", path.c_str(), outcome_text(iostat).c_str());
  return false;
}

// A progress line on standard error, only when it is a terminal, at most ten
// times a second; cleared when done.
class Progress {
 public:
  Progress() : on_(::isatty(STDERR_FILENO) == 1) {}
  ~Progress() { clear(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  void show(const std::string& line) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
  }
  void clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool on_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// ---- statistics and descriptions of a data set

struct Stats {
  double min = 0, max = 0, sum = 0;
  std::size_t finite = 0, non_finite = 0;
  double mean() const { return finite ? sum / static_cast<double>(finite) : std::nan(""); }
};

Stats stats_of(std::span<const float> v) {
  Stats s;
  for (float f : v) {
    if (!std::isfinite(f)) {
      ++s.non_finite;
      continue;
    }
    if (s.finite == 0 || f < s.min) s.min = f;
    if (s.finite == 0 || f > s.max) s.max = f;
    s.sum += f;
    ++s.finite;
  }
  return s;
}

const char* layout_name(int iflag) {
  switch (iflag) {
    case kValuesOnly:
      return "values only";
    case kPairs:
      return "values and errors in pairs";
    case kValuesThenErrors:
      return "all values, then all errors";
    default:
      return "invalid";
  }
}

bool any_message(const ReadResult& r, std::string_view part) {
  for (const std::string& m : r.messages)
    if (m.find(part) != std::string::npos) return true;
  return false;
}

// What a code of 998 or 999 means here; empty for other codes.
std::string code_note(int code, bool axis, const ReadResult& r) {
  if (code != kFailed && code != kNoMoreDataSets) return "";
  if (code == kFailed && axis && any_message(r, "GETAXIS"))
    return "status: the axis could not be read";
  if (code == kFailed && !axis && !r.clean()) return "status: the read failed or was doubtful";
  return code == kFailed ? "the failure status, carried by the file without a message"
                         : "the end status, carried by the file without a message";
}

std::string axis_kind(int mode) {
  return mode == 1 ? "bin boundaries" : mode == 0 ? "points" : "mode " + std::to_string(mode);
}

// In quotes, with control characters shown as '?' so that a damaged field
// cannot drive the terminal.
std::string quoted(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return "\"" + s + "\"";
}

// ---- JSON

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);  // bytes as Latin-1
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

std::string json_array(std::span<const float> v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ",";
    out += std::isfinite(v[i]) ? shortest(v[i]) : "null";
  }
  return out + "]";
}

std::string json_stats(const Stats& s) {
  return "{\"min\":" + (s.finite ? json_number(s.min) : "null") +
         ",\"max\":" + (s.finite ? json_number(s.max) : "null") +
         ",\"mean\":" + json_number(s.mean()) + ",\"non_finite\":" + std::to_string(s.non_finite) +
         "}";
}

std::string json_axis(bool known, std::span<const float> coords, int count, int mode, int code,
                      const std::string& c1, const std::string& c2, const ReadResult& r,
                      bool full) {
  if (code == kUnset) return "null";
  const Stats s = stats_of(coords);
  std::string out = "{\"code\":" + std::to_string(code);
  const std::string note = code_note(code, true, r);
  if (!note.empty()) out += ",\"code_note\":" + json_string(note);
  out += ",\"caption\":" + json_string(c1) + ",\"caption2\":" + json_string(c2);
  if (!known) return out + ",\"coordinates_read\":false}";
  out += ",\"count\":" + std::to_string(count) + ",\"mode\":" + std::to_string(mode) +
         ",\"kind\":" + json_string(axis_kind(mode)) +
         ",\"min\":" + (s.finite ? json_number(s.min) : "null") +
         ",\"max\":" + (s.finite ? json_number(s.max) : "null");
  if (full) out += ",\"coordinates\":" + json_array(coords);
  return out + "}";
}

std::string json_data_set(int index, const DataSet& d, const ReadResult& r, bool full) {
  std::string out = "{\"index\":" + std::to_string(index) +
                    ",\"title\":" + json_string(trimmed(d.longtitle1)) +
                    ",\"nuserecs\":" + (d.user_known ? std::to_string(d.nuserecs) : "null") +
                    ",\"user_records\":[";
  if (d.nuserecs >= 1) out += json_string(trimmed(d.longtitle2));
  if (d.nuserecs >= 2) out += "," + json_string(trimmed(d.longtitle3));
  out += "],\"x\":" + json_axis(d.x_known, d.x, d.nxc, d.ixmode, d.ixcode, trimmed(d.xcaption),
                                trimmed(d.xcaption2), r, full);
  out += ",\"y\":" + json_axis(d.y_known, d.y, d.nyc, d.iymode, d.iycode, trimmed(d.ycaption),
                               trimmed(d.ycaption2), r, full);
  out += ",\"z\":{\"code\":" + std::to_string(d.izcode);
  const std::string note = code_note(d.izcode, false, r);
  if (!note.empty()) out += ",\"code_note\":" + json_string(note);
  out += ",\"caption\":" + json_string(trimmed(d.zcaption)) +
         ",\"caption2\":" + json_string(trimmed(d.zcaption2)) + "}";
  if (d.grid_known) {
    out += ",\"grid\":{\"nx\":" + std::to_string(d.nx()) + ",\"ny\":" + std::to_string(d.ny()) +
           ",\"ndata\":" + std::to_string(d.ndata) + "}";
    out += ",\"iflag\":" + std::to_string(d.iflag) +
           ",\"layout\":" + json_string(layout_name(d.iflag));
  } else {
    out += ",\"grid\":null,\"iflag\":null";
  }
  out += ",\"values\":" + (r.stopped_early ? "null" : json_stats(stats_of(d.data)));
  out += ",\"errors\":" + (r.stopped_early ? "null" : json_stats(stats_of(d.e)));
  if (full) out += ",\"data\":" + json_array(d.data) + ",\"e\":" + json_array(d.e);
  out += ",\"clean\":" + std::string(r.clean() ? "true" : "false") + ",\"messages\":[";
  for (std::size_t i = 0; i < r.messages.size(); ++i)
    out += (i ? "," : "") + json_string(r.messages[i]);
  return out + "]}";
}

// ---- text descriptions

void print_axis(const char* name, bool known, std::span<const float> coords, int count, int mode,
                int code, const char* c1, const char* c2, std::size_t clen, const ReadResult& r) {
  const std::string cap1 = trimmed(std::span<const char>(c1, clen));
  const std::string cap2 = trimmed(std::span<const char>(c2, clen));
  if (code == kUnset) {
    std::printf("  %-9s not read: the read ended before it\n", name);
    return;
  }
  std::printf("  %-9s code %d", name, code);
  const std::string note = code_note(code, true, r);
  if (!note.empty()) std::printf(" (%s)", note.c_str());
  std::printf("  %s %s\n", quoted(cap1).c_str(), quoted(cap2).c_str());
  if (!known) {
    std::printf("            coordinates not read: the read ended before them\n");
    return;
  }
  const Stats s = stats_of(coords);
  std::printf("            %d %s", count, axis_kind(mode).c_str());
  if (s.finite) std::printf(", %s to %s", number(s.min).c_str(), number(s.max).c_str());
  if (s.non_finite) std::printf(", %zu not finite", s.non_finite);
  std::printf("\n");
}

void print_stats(const char* name, const Stats& s) {
  std::printf("  %-9s ", name);
  if (s.finite)
    std::printf("min %s  max %s  mean %s", number(s.min).c_str(), number(s.max).c_str(),
                number(s.mean()).c_str());
  else
    std::printf("no finite entry");
  std::printf("  non-finite %zu\n", s.non_finite);
}

void print_data_set(int index, const DataSet& d, const ReadResult& r) {
  std::printf("data set %d\n", index);
  std::printf("  %-9s %s\n", "title", quoted(trimmed(d.longtitle1)).c_str());
  if (!d.user_known)
    std::printf("  %-9s not read: the read ended before them\n", "user");
  else
    std::printf("  %-9s %d record%s\n", "user", d.nuserecs, d.nuserecs == 1 ? "" : "s");
  if (d.nuserecs >= 1) std::printf("            %s\n", quoted(trimmed(d.longtitle2)).c_str());
  if (d.nuserecs >= 2) std::printf("            %s\n", quoted(trimmed(d.longtitle3)).c_str());
  if (d.nuserecs > 2) std::printf("            (%d more passed over)\n", d.nuserecs - 2);
  print_axis("x", d.x_known, d.x, d.nxc, d.ixmode, d.ixcode, d.xcaption, d.xcaption2, kCaptionLen,
             r);
  print_axis("y", d.y_known, d.y, d.nyc, d.iymode, d.iycode, d.ycaption, d.ycaption2, kCaptionLen,
             r);
  std::printf("  %-9s code %d", "z", d.izcode);
  const std::string note = code_note(d.izcode, false, r);
  if (!note.empty()) std::printf(" (%s)", note.c_str());
  std::printf("  %s %s\n", quoted(trimmed(d.zcaption)).c_str(),
              quoted(trimmed(d.zcaption2)).c_str());
  if (d.grid_known)
    std::printf("  %-9s %d x %d, %d values, iflag %d (%s)\n", "grid", d.nx(), d.ny(), d.ndata,
                d.iflag, layout_name(d.iflag));
  else
    std::printf("  %-9s not read: the read ended before its layout flag\n", "grid");
  if (r.stopped_early) {
    std::printf("  %-9s not read whole: the read ended early\n", "values");
  } else {
    print_stats("values", stats_of(d.data));
    print_stats("errors", stats_of(d.e));
  }
  if (r.clean()) {
    std::printf("  %-9s none\n", "messages");
  } else {
    for (std::size_t i = 0; i < r.messages.size(); ++i)
      std::printf("  %-9s %s\n", i == 0 ? "messages" : "", r.messages[i].c_str());
  }
}

// ---- info

int cmd_info(const std::vector<std::string>& args) {
  Common c;
  bool json = false, full = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--help") {
      std::fputs(kInfoHelp, stdout);
      return kExitOk;
    }
    if (common_option(a, c)) continue;
    if (a == "--json")
      json = true;
    else if (a == "--full")
      full = true;
    else if (a.starts_with("-") && a != "-")
      return usage_error("info: unknown option " + a, "info ");
    else
      files.push_back(a);
  }
  if (files.empty()) return usage_error("info: no file given", "info ");
  if (full && !json) return usage_error("info: --full goes with --json", "info ");

  int status = kExitOk;
  std::string doc = "{\"files\":[";
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& path = files[f];
    Reader reader;
    if (!open_input(reader, path, c)) {
      status = kExitUsage;
      if (json)
        doc +=
            (f ? "," : "") + std::string("{\"file\":") + json_string(path) + ",\"opened\":false}";
      continue;
    }
    if (json) {
      doc += (f ? "," : "") + std::string("{\"file\":") + json_string(path) +
             ",\"opened\":true,\"format\":" + json_string(format_name(reader.format())) +
             ",\"data_sets\":[";
    } else {
      std::printf("%s: %s data-set file\n", path.c_str(), format_name(reader.format()));
    }
    int count = 0;
    bool problem = false;
    std::string end_message, end_trouble;
    for (;;) {
      DataSet d;
      const ReadResult r = reader.next(d);
      if (r.end == ReadEnd::NoMoreData) {
        end_message = r.messages[0];
        end_trouble = end_problem(r);
        break;
      }
      ++count;
      if (!r.clean()) problem = true;
      if (json)
        doc += (count > 1 ? "," : "") + json_data_set(count, d, r, full);
      else
        print_data_set(count, d, r);
      if (r.stopped_early) {
        if (!json) std::printf("reading stopped: the file is out of step after this failure\n");
        break;
      }
    }
    if (count == 0 || !end_trouble.empty()) problem = true;
    if (json) {
      doc +=
          "],\"count\":" + std::to_string(count) + ",\"problem\":" + (problem ? "true" : "false");
      if (count == 0) doc += ",\"end_message\":" + json_string(end_message);
      if (!end_trouble.empty()) doc += ",\"end_problem\":" + json_string(end_trouble);
      doc += "}";
    } else if (count == 0) {
      std::printf("no data set: %s\n", (end_trouble.empty() ? end_message : end_trouble).c_str());
    } else {
      if (!end_trouble.empty()) std::printf("end: %s\n", end_trouble.c_str());
      std::printf("%d data set%s%s\n", count, count == 1 ? "" : "s",
                  problem ? ", with problems" : "");
    }
    if (problem && status == kExitOk) status = kExitProblem;
  }
  if (json) std::printf("%s]}\n", doc.c_str());
  return status;
}

// ---- check

// The result of reading a whole file: its data sets and its first problem.
struct FileCheck {
  int count = 0;
  std::string problem;  // empty when fine
};

FileCheck check_reader(Reader& reader, Progress* progress, const std::string& path) {
  FileCheck result;
  for (;;) {
    DataSet d;
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      const std::string trouble = end_problem(r);
      if (result.count == 0)
        result.problem = "no data set: " + (trouble.empty() ? r.messages[0] : trouble);
      else if (!trouble.empty())
        result.problem = "after data set " + std::to_string(result.count) + ": " + trouble;
      break;
    }
    ++result.count;
    if (progress) progress->show(path + ": data set " + std::to_string(result.count));
    if (!r.clean()) {
      result.problem = "data set " + std::to_string(result.count) + ": " + r.messages[0];
      break;
    }
  }
  return result;
}

int check_one(const std::string& path, const Common& c, Progress& progress) {
  Reader reader;
  if (!open_input(reader, path, c, true)) return kExitUsage;
  const FileCheck fc = check_reader(reader, &progress, path);
  progress.clear();
  if (fc.problem.empty()) {
    std::printf("%s: ok %d data set%s\n", path.c_str(), fc.count, fc.count == 1 ? "" : "s");
    return kExitOk;
  }
  std::printf("%s: %s\n", path.c_str(), fc.problem.c_str());
  return kExitProblem;
}

int cmd_check(const std::vector<std::string>& args) {
  Common c;
  std::vector<std::string> files, trees;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kCheckHelp, stdout);
      return kExitOk;
    }
    if (common_option(a, c)) continue;
    if (a == "-r") {
      if (i + 1 >= args.size()) return usage_error("check: -r needs a directory", "check ");
      trees.push_back(args[++i]);
    } else if (a.starts_with("-") && a != "-") {
      return usage_error("check: unknown option " + a, "check ");
    } else {
      files.push_back(a);
    }
  }
  if (files.empty() && trees.empty()) return usage_error("check: no file given", "check ");

  int status = kExitOk;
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
    for (auto it =
             fs::recursive_directory_iterator(t, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) found.push_back(it->path().string());
    }
    if (ec) {
      std::fprintf(stderr, "ds2d: %s: %s\n", t.c_str(), ec.message().c_str());
      note(kExitUsage);
    }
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

// ---- convert

// Whether the text format keeps `v` whole with `digits` significant digits.
bool fits_digits(float v, int digits) {
  if (!std::isfinite(v)) return false;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*E", digits - 1, double{v});
  return std::strtof(buf, nullptr) == v;
}

std::size_t count_lossy(std::span<const float> v, int digits) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [digits](float f) { return !fits_digits(f, digits); }));
}

constexpr int kCoordinateDigits = 7;
constexpr int kValueDigits = 5;
// Codes go out in three columns.
constexpr int kMinTextCode = -99, kMaxTextCode = 999;

std::size_t count_non_finite(std::span<const float> v) {
  return static_cast<std::size_t>(
      std::count_if(v.begin(), v.end(), [](float f) { return !std::isfinite(f); }));
}

// Why the text writer cannot write `d` so that the text reader reads it back,
// or empty: non-finite numbers come out as NAN or INF, and a code or count
// too wide for its columns as asterisks.
std::string text_cannot_hold(const DataSet& d) {
  const std::size_t non_finite = count_non_finite(d.x) + count_non_finite(d.y) +
                                 count_non_finite(d.data) +
                                 (d.iflag == kValuesOnly ? 0 : count_non_finite(d.e));
  if (non_finite > 0)
    return std::to_string(non_finite) +
           " numbers are not finite, which the text format cannot hold";
  for (int code : {d.ixcode, d.iycode, d.izcode, d.nuserecs})
    if (code < kMinTextCode || code > kMaxTextCode)
      return "a code or user-record count of " + std::to_string(code) +
             " does not fit the text format's three columns";
  return "";
}

// Removes the temporary file unless it was renamed into place.
struct TempFile {
  std::string path;
  bool keep = false;
  ~TempFile() {
    if (!path.empty() && !keep) ::unlink(path.c_str());
  }
};

// Moves `from` onto `to`; without `replace` only when `to` does not exist.
int move_into_place(const std::string& from, const std::string& to, bool replace) {
  if (replace) return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  // link() refuses an existing name, so no file that appeared meanwhile is lost.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int cmd_convert(const std::vector<std::string>& args) {
  Common c;
  std::optional<Format> to;
  bool force = false, keep_going = false;
  std::vector<std::string> names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kConvertHelp, stdout);
      return kExitOk;
    }
    if (common_option(a, c)) continue;
    if (a == "--to") {
      if (i + 1 >= args.size())
        return usage_error("convert: --to needs text or binary", "convert ");
      const std::string& f = args[++i];
      if (f == "text")
        to = Format::Text;
      else if (f == "binary")
        to = Format::Binary;
      else
        return usage_error("convert: --to takes text or binary, not " + f, "convert ");
    } else if (a == "--force") {
      force = true;
    } else if (a == "--keep-going") {
      keep_going = true;
    } else if (a.starts_with("-") && a != "-") {
      return usage_error("convert: unknown option " + a, "convert ");
    } else {
      names.push_back(a);
    }
  }
  if (names.size() != 2) return usage_error("convert: give IN and OUT", "convert ");
  const std::string& in = names[0];
  const std::string& out = names[1];

  Reader reader;
  if (!open_input(reader, in, c)) return kExitUsage;
  const Format out_format = to                                ? *to
                            : reader.format() == Format::Text ? Format::Binary
                                                              : Format::Text;

  struct stat in_st {
  }, out_st{};
  const bool out_exists = ::stat(out.c_str(), &out_st) == 0;
  if (out_exists && ::stat(in.c_str(), &in_st) == 0 && in_st.st_dev == out_st.st_dev &&
      in_st.st_ino == out_st.st_ino) {
    std::fprintf(stderr, "ds2d: %s: is the input file; not overwritten\n", out.c_str());
    return kExitUsage;
  }
  if (out_exists && !force) {
    std::fprintf(stderr, "ds2d: %s: exists; --force replaces it\n", out.c_str());
    return kExitUsage;
  }
  if (out_exists && S_ISDIR(out_st.st_mode)) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), std::strerror(EISDIR));
    return kExitUsage;
  }

  // The temporary file beside OUT, so that the rename stays on one file system.
  const fs::path out_path(out);
  TempFile temp;
  temp.path =
      (out_path.parent_path() / ("." + out_path.filename().string() + ".ds2d-XXXXXX")).string();
  const int fd = ::mkstemp(temp.path.data());
  if (fd < 0) {
    std::fprintf(stderr, "ds2d: %s: cannot write beside it: %s\n", out.c_str(),
                 std::strerror(errno));
    temp.path.clear();
    return kExitUsage;
  }
  const mode_t mask = ::umask(0);
  ::umask(mask);
  (void)::fchmod(fd, static_cast<mode_t>(0666 & ~mask));
  ::close(fd);

  Writer writer;
  if (const int iostat = writer.open(temp.path, out_format); iostat != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot open: %s\n", temp.path.c_str(),
                 outcome_text(iostat).c_str());
    return kExitUsage;
  }

  Progress progress;
  int count = 0, written = 0;
  bool failed = false;
  for (;;) {
    DataSet d;
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      const std::string trouble = end_problem(r);
      if (count == 0) {
        std::printf("%s: no data set: %s\n", in.c_str(),
                    (trouble.empty() ? r.messages[0] : trouble).c_str());
        failed = true;
      } else if (!trouble.empty()) {
        std::printf("after data set %d: %s\n", count, trouble.c_str());
        failed = true;
      }
      break;
    }
    ++count;
    progress.show("converting " + in + ": data set " + std::to_string(count));
    if (!r.clean()) {
      progress.clear();
      std::printf("data set %d: %s", count, r.messages[0].c_str());
      for (std::size_t i = 1; i < r.messages.size(); ++i)
        std::printf("; %s", r.messages[i].c_str());
      failed = true;
      if (!keep_going || r.stopped_early) {
        std::printf(" (conversion stopped)\n");
        break;
      }
      std::printf(" (passed over)\n");
      continue;
    }
    if (const std::string why = out_format == Format::Text ? text_cannot_hold(d) : "";
        !why.empty()) {
      progress.clear();
      failed = true;
      if (!keep_going) {
        std::printf("data set %d: %s (conversion stopped)\n", count, why.c_str());
        break;
      }
      std::printf("data set %d: %s (passed over)\n", count, why.c_str());
      continue;
    }
    const std::vector<std::string> messages = writer.write(d);
    if (!messages.empty()) {
      progress.clear();
      std::printf("data set %d: %s (conversion stopped)\n", count, messages[0].c_str());
      failed = true;
      break;
    }
    ++written;
    if (out_format == Format::Text) {
      const std::size_t lossy = count_lossy(d.x, kCoordinateDigits) +
                                count_lossy(d.y, kCoordinateDigits) +
                                count_lossy(d.data, kValueDigits) +
                                (d.iflag == kValuesOnly ? 0 : count_lossy(d.e, kValueDigits));
      if (lossy > 0) {
        progress.clear();
        std::fprintf(stderr,
                     "ds2d: warning: data set %d: %zu numbers lose digits in the text format "
                     "(7 significant digits for coordinates, 5 for values and errors)\n",
                     count, lossy);
      }
    }
    if (d.nuserecs > 2) {
      progress.clear();
      std::fprintf(stderr, "ds2d: warning: data set %d: only 2 of its %d user records are kept\n",
                   count, d.nuserecs);
    }
    progress.clear();
    std::printf("data set %d: %d x %d, iflag %d: written\n", count, d.nx(), d.ny(), d.iflag);
  }
  progress.clear();
  reader.close();
  if (const int iostat = writer.close(); iostat != 0) {
    std::printf("%s: %s\n", out.c_str(), outcome_text(iostat).c_str());
    failed = true;
  }
  if (failed && !(keep_going && written > 0)) {
    std::printf("%s: not written\n", out.c_str());
    return kExitProblem;
  }
  if (const int err = move_into_place(temp.path, out, force); err != 0) {
    std::fprintf(stderr, "ds2d: %s: cannot put in place: %s\n", out.c_str(), std::strerror(err));
    return kExitUsage;
  }
  temp.keep = true;
  std::printf("%s: %d data set%s written as %s\n", out.c_str(), written, written == 1 ? "" : "s",
              format_name(out_format));
  return failed ? kExitProblem : kExitOk;
}

// ---- dump and plot: one data set

// Reads up to the set-th data set of `path` into `d`; on failure reports and
// gives the exit status in `status`.
bool read_set(Reader& reader, const std::string& path, const Common& c, int set, DataSet& d,
              int& status) {
  if (!open_input(reader, path, c)) {
    status = kExitUsage;
    return false;
  }
  for (int i = 1;; ++i) {
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      std::fprintf(stderr, "ds2d: %s: no data set %d (the file holds %d): %s\n", path.c_str(), set,
                   i - 1, r.messages[0].c_str());
      status = kExitProblem;
      return false;
    }
    if (i == set || !r.clean()) {
      for (const std::string& m : r.messages)
        std::fprintf(stderr, "ds2d: %s: data set %d: %s\n", path.c_str(), i, m.c_str());
    }
    if (i < set && r.stopped_early) {
      std::fprintf(stderr, "ds2d: %s: data set %d cannot be reached\n", path.c_str(), set);
      status = kExitProblem;
      return false;
    }
    if (i == set) {
      status = r.clean() ? kExitOk : kExitProblem;
      if (!d.grid_consistent()) {
        std::fprintf(stderr, "ds2d: %s: data set %d: its grid does not match its axes\n",
                     path.c_str(), set);
        status = kExitProblem;
        return false;
      }
      return true;
    }
  }
}

// Position of column or row i of an axis: the point, or the bin's centre.
float position(std::span<const float> coords, int mode, int i) {
  const auto k = static_cast<std::size_t>(i);
  return mode == 1 ? 0.5f * (coords[k] + coords[k + 1]) : coords[k];
}

struct OneSetOptions {
  Common c;
  int set = 1;
  bool errors = false;
  std::vector<std::string> files;
};

// Takes the options dump and plot share; true when `a` was one.
bool one_set_option(const std::vector<std::string>& args, std::size_t& i, OneSetOptions& o,
                    std::string& error) {
  const std::string& a = args[i];
  if (common_option(a, o.c)) return true;
  if (a == "--errors") {
    o.errors = true;
    return true;
  }
  if (a == "--set") {
    if (i + 1 >= args.size() || !parse_int(args[i + 1], o.set) || o.set < 1)
      error = "--set needs a data-set number from 1";
    ++i;
    return true;
  }
  return false;
}

int cmd_dump(const std::vector<std::string>& args) {
  OneSetOptions o;
  bool csv = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kDumpHelp, stdout);
      return kExitOk;
    }
    std::string error;
    if (one_set_option(args, i, o, error)) {
      if (!error.empty()) return usage_error("dump: " + error, "dump ");
    } else if (a == "--csv") {
      csv = true;
    } else if (a.starts_with("-") && a != "-") {
      return usage_error("dump: unknown option " + a, "dump ");
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() != 1) return usage_error("dump: give one file", "dump ");
  Reader reader;
  DataSet d;
  int status = kExitOk;
  if (!read_set(reader, o.files[0], o.c, o.set, d, status)) return status;

  const int nx = d.nx(), ny = d.ny();
  const std::span<const float> grid = o.errors ? d.e : d.data;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> header{csv ? "y\\x" : "y\\x"};
  for (int i = 0; i < nx; ++i) header.push_back(shortest(position(d.x, d.ixmode, i)));
  rows.push_back(header);
  for (int j = 0; j < ny; ++j) {
    std::vector<std::string> row{shortest(position(d.y, d.iymode, j))};
    for (int i = 0; i < nx; ++i)
      row.push_back(shortest(grid[static_cast<std::size_t>(i) +
                                  static_cast<std::size_t>(j) * static_cast<std::size_t>(nx)]));
    rows.push_back(row);
  }
  std::size_t width = 0;
  for (const auto& row : rows)
    for (const std::string& cell : row) width = std::max(width, cell.size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t k = 0; k < row.size(); ++k) {
      if (csv) {
        line += (k ? "," : "") + row[k];
      } else {
        if (k) line += ' ';
        line += std::string(width - row[k].size(), ' ') + row[k];
      }
    }
    std::printf("%s\n", line.c_str());
  }
  return status;
}

int cmd_plot(const std::vector<std::string>& args) {
  OneSetOptions o;
  PlotOptions p;
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help") {
      std::fputs(kPlotHelp, stdout);
      return kExitOk;
    }
    std::string error;
    if (one_set_option(args, i, o, error)) {
      if (!error.empty()) return usage_error("plot: " + error, "plot ");
    } else if (a == "--log") {
      p.log = true;
    } else if (a == "-o") {
      if (i + 1 >= args.size()) return usage_error("plot: -o needs a file", "plot ");
      out = args[++i];
    } else if (a == "--size") {
      const std::string s = i + 1 < args.size() ? args[++i] : "";
      const std::size_t x = s.find('x');
      if (x == std::string::npos || !parse_int(std::string_view(s).substr(0, x), p.width) ||
          !parse_int(std::string_view(s).substr(x + 1), p.height) || p.width < kMinPlotWidth ||
          p.height < kMinPlotHeight || p.width > kMaxPlotSide || p.height > kMaxPlotSide)
        return usage_error("plot: --size takes WxH, from " + std::to_string(kMinPlotWidth) + "x" +
                               std::to_string(kMinPlotHeight) + " to " +
                               std::to_string(kMaxPlotSide) + "x" + std::to_string(kMaxPlotSide),
                           "plot ");
    } else if (a.starts_with("-") && a != "-") {
      return usage_error("plot: unknown option " + a, "plot ");
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() != 1) return usage_error("plot: give one file", "plot ");
  if (out.empty()) return usage_error("plot: -o OUT.png is needed", "plot ");
  p.errors = o.errors;
  p.font = default_font();
  Reader reader;
  DataSet d;
  int status = kExitOk;
  if (!read_set(reader, o.files[0], o.c, o.set, d, status)) return status;
  p.subtitle = fs::path(o.files[0]).filename().string() + ", data set " + std::to_string(o.set) +
               (o.errors ? ", errors" : "");
  const std::string error = write_plot(d, p, out);
  if (!error.empty()) {
    std::fprintf(stderr, "ds2d: %s: %s\n", out.c_str(), error.c_str());
    return kExitUsage;
  }
  return status;
}

}  // namespace

int run(int argc, char** argv) {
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
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "ds2d: %s\n", e.what());
    return kExitUsage;
  }
  return usage_error("unknown command " + command, "");
}

}  // namespace ds2d
