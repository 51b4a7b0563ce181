// ds2d info: every data set of each file described, as text or as JSON.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data_set.h"
#include "ds2d.h"
#include "input.h"
#include "json_text.h"
#include "netcdf_io.h"
#include "numbers.h"
#include "options.h"
#include "reader.h"
#include "statistics.h"
#include "subcommands.h"
#include "utf8.h"

namespace ds2d {
namespace {

using programs::Stats;
using programs::stats_of;

// Describes each file named on the command line, as text or as one JSON document. cmd_info parses
// the options, then sends a netCDF file to its own pair of functions and any other file through a
// Reader to info_data_sets, which takes data sets one at a time until the data end or a read stops
// early. Text is printed as it is found, while JSON is gathered in one string and printed at the
// end, so a bracket opened in one function may be closed in another. The print_ and json_
// functions run in parallel over the same fields, and the exit status only rises from file to
// file.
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
    "A netCDF file (by its first bytes, or named .nc) is shown as ds2d convert would\n"
    "take it: for each data set the variable, its axes, bounds, errors and grid; or\n"
    "why it does not convert (exit status 1); with --json its format is \"netcdf\",\n"
    "each data set a list of those lines, and \"reason\" tells why it does not convert.\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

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

// What a code of 998 or 999 means here, from the reader's report; empty for
// other codes.
std::string code_note(int code, bool axis_failed, bool axis, const ReadResult& r) {
  // Only the two reserved codes can get a note. For the failure code, the reader's own evidence is
  // tried first: the axis flag for X and Y, the report's status for Z. Without such evidence the
  // code must have come from the file itself, which the last return says.
  if (code != kFailed && code != kNoMoreDataSets) return "";
  if (code == kFailed && axis && axis_failed) return "status: the axis could not be read";
  if (code == kFailed && !axis && r.report.status == kFailed)
    return "status: the read failed or was doubtful";
  return code == kFailed ? "the failure status, carried by the file without a message"
                         : "the end status, carried by the file without a message";
}

// Covers the C0 controls, DEL and the C1 range up to 0x9f. The C1 range matters because some
// terminals act on it; 0xa0 is a no-break space and passes.
bool is_control(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7f && cp < 0xa0); }

// A mode other than 0 or 1 is shown by its number, so 7 gives "mode 7" and a damaged field stays
// visible.
std::string axis_kind(int mode) {
  return mode == 1 ? "bin boundaries" : mode == 0 ? "points" : "mode " + std::to_string(mode);
}

// In quotes, as UTF-8 where the bytes are valid UTF-8 and as Latin-1
// otherwise, with control characters shown as '?' so that a damaged field
// cannot drive the terminal.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  // Works on code points rather than bytes, so a multi-byte character is kept or replaced as a
  // whole. A lone Latin-1 byte 0xE9 comes out as the two UTF-8 bytes C3 A9.
  for (const std::uint32_t cp : decode_utf8(text_of_field(s))) {
    if (is_control(cp))
      out += '?';
    else
      append_utf8(out, cp);
  }
  return out + "\"";
}

// A JSON string of the text (decoded as quoted() decodes it), in ASCII.
std::string json_string(std::string_view s) {
  // The qualifier is needed: inside this namespace the plain name finds this function, which takes
  // bytes, and not the one that takes code points.
  return programs::json_string(decode_utf8(text_of_field(s)), true);
}

// JSON has no NaN or infinity, so these become null. Nine significant digits are enough to tell
// any two floats apart, and the longest result, such as -1.23456789e-308, has 16 characters, well
// within the buffer.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// A non-finite entry becomes null instead of being dropped, so positions in the JSON array still
// match the indices of the data. An empty span gives [].
std::string json_array(std::span<const float> v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ",";
    out += std::isfinite(v[i]) ? shortest(v[i]) : "null";
  }
  return out + "]";
}

// Minimum and maximum mean nothing without a finite entry, so they are null then; the mean relies
// on json_number to turn a non-finite result into null.
std::string json_stats(const Stats& s) {
  return "{\"min\":" + (s.finite ? json_number(s.min) : "null") +
         ",\"max\":" + (s.finite ? json_number(s.max) : "null") +
         ",\"mean\":" + json_number(s.mean()) + ",\"non_finite\":" + std::to_string(s.non_finite) +
         "}";
}

std::string json_axis(bool code_known, bool known, bool failed, std::span<const float> coords,
                      int count, int mode, int code, const std::string& c1, const std::string& c2,
                      const ReadResult& r, bool full) {
  // The read can end at three depths, and the output shows which. Before the code the whole axis
  // is null; after the code but before the coordinates the object closes with coordinates_read
  // false; otherwise the count, mode and range follow.
  if (!code_known) return "null";
  const Stats s = stats_of(coords);
  std::string out = "{\"code\":" + std::to_string(code);
  const std::string note = code_note(code, failed, true, r);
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

std::string json_data_set(int index, const DataSet& d, const ReadResult& r, bool full,
                          const std::string& problem) {
  // Fields are written in the order in which the object lists them, and each one the read may not
  // have reached is guarded by its own flag, becoming null. That way a reader of the JSON can tell
  // "not read" from a real zero.
  std::string out = "{\"index\":" + std::to_string(index) +
                    ",\"title\":" + json_string(trimmed(d.longtitle1)) +
                    ",\"nuserecs\":" + (d.user_known ? std::to_string(d.nuserecs) : "null") +
                    ",\"user_records\":[";
  // At most two user records are shown, while nuserecs keeps the full count: with 5 records the
  // array holds two strings and nuserecs is 5.
  if (d.nuserecs >= 1) out += json_string(trimmed(d.longtitle2));
  if (d.nuserecs >= 2) out += "," + json_string(trimmed(d.longtitle3));
  out += "],\"x\":" + json_axis(d.x_code_known, d.x_known, d.x_failed, d.x, d.nxc, d.ixmode,
                                d.ixcode, trimmed(d.xcaption), trimmed(d.xcaption2), r, full);
  out += ",\"y\":" + json_axis(d.y_code_known, d.y_known, d.y_failed, d.y, d.nyc, d.iymode,
                               d.iycode, trimmed(d.ycaption), trimmed(d.ycaption2), r, full);
  // Unlike the axes, Z has no flag for being read, so its object is written in every case. The two
  // false arguments make code_note judge it by the report's status.
  out += ",\"z\":{\"code\":" + std::to_string(d.izcode);
  const std::string note = code_note(d.izcode, false, false, r);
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
  // After an early stop the arrays may be only partly filled, and a minimum or mean over them
  // would pass for that of the whole data set; null avoids this.
  out += ",\"values\":" + (r.stopped_early ? "null" : json_stats(stats_of(d.data)));
  out += ",\"errors\":" + (r.stopped_early ? "null" : json_stats(stats_of(d.e)));
  if (full) out += ",\"data\":" + json_array(d.data) + ",\"e\":" + json_array(d.e);
  if (!r.located.empty()) out += ",\"where\":" + json_string(r.located);
  if (!r.cause.empty()) out += ",\"cause\":" + json_string(r.cause);
  if (!problem.empty()) out += ",\"problem\":" + json_string(problem);
  out += ",\"clean\":" + std::string(r.clean() ? "true" : "false") + ",\"messages\":[";
  for (std::size_t i = 0; i < r.messages.size(); ++i)
    out += (i ? "," : "") + json_string(r.messages[i]);
  return out + "]}";
}

void print_axis(const char* name, bool code_known, bool known, bool failed,
                std::span<const float> coords, int count, int mode, int code, const std::string& c1,
                const std::string& c2, const ReadResult& r) {
  // Follows the same three depths as json_axis, so a change to one belongs in the other too.
  if (!code_known) {
    std::printf("  %-9s not read: the read ended before it\n", name);
    return;
  }
  // Two spaces, a name padded to nine and one more space put the text in column 12; the
  // continuation lines below start with 12 spaces to line up with it.
  std::printf("  %-9s code %d", name, code);
  const std::string note = code_note(code, failed, true, r);
  if (!note.empty()) std::printf(" (%s)", note.c_str());
  std::printf("  %s %s\n", quoted(c1).c_str(), quoted(c2).c_str());
  if (!known) {
    std::printf("            coordinates not read: the read ended before them\n");
    return;
  }
  const Stats s = stats_of(coords);
  std::printf("            %d %s", count, axis_kind(mode).c_str());
  // The range is left out when no coordinate is finite, and the non-finite count appears only when
  // it is not zero, so a sound axis stays on a short line.
  if (s.finite) std::printf(", %s to %s", number(s.min).c_str(), number(s.max).c_str());
  if (s.non_finite) std::printf(", %zu not finite", s.non_finite);
  std::printf("\n");
}

// The non-finite count is printed even when it is zero, as the help text promises it for values
// and errors.
void print_stats(const char* name, const Stats& s) {
  std::printf("  %-9s ", name);
  if (s.finite)
    std::printf("min %s  max %s  mean %s", number(s.min).c_str(), number(s.max).c_str(),
                number(s.mean()).c_str());
  else
    std::printf("no finite entry");
  std::printf("  non-finite %zu\n", s.non_finite);
}

void print_data_set(int index, const DataSet& d, const ReadResult& r, const std::string& problem) {
  std::printf("data set %d\n", index);
  std::printf("  %-9s %s\n", "title", quoted(trimmed(d.longtitle1)).c_str());
  if (!d.user_known)
    std::printf("  %-9s not read: the read ended before them\n", "user");
  else
    std::printf("  %-9s %d record%s\n", "user", d.nuserecs, d.nuserecs == 1 ? "" : "s");
  if (d.nuserecs >= 1) std::printf("            %s\n", quoted(trimmed(d.longtitle2)).c_str());
  if (d.nuserecs >= 2) std::printf("            %s\n", quoted(trimmed(d.longtitle3)).c_str());
  // Two records have been shown above, so 5 records give "(3 more passed over)".
  if (d.nuserecs > 2) std::printf("            (%d more passed over)\n", d.nuserecs - 2);
  print_axis("x", d.x_code_known, d.x_known, d.x_failed, d.x, d.nxc, d.ixmode, d.ixcode,
             trimmed(d.xcaption), trimmed(d.xcaption2), r);
  print_axis("y", d.y_code_known, d.y_known, d.y_failed, d.y, d.nyc, d.iymode, d.iycode,
             trimmed(d.ycaption), trimmed(d.ycaption2), r);
  std::printf("  %-9s code %d", "z", d.izcode);
  const std::string note = code_note(d.izcode, false, false, r);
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
    // Only the first message carries the label; the empty name on later lines is still padded to
    // nine, which keeps them in the same column.
    for (std::size_t i = 0; i < r.messages.size(); ++i)
      std::printf("  %-9s %s\n", i == 0 ? "messages" : "", r.messages[i].c_str());
  }
  if (!r.located.empty()) std::printf("  %-9s %s\n", "where", r.located.c_str());
  if (!r.cause.empty()) std::printf("  %-9s %s\n", "cause", r.cause.c_str());
  if (!problem.empty()) std::printf("  %-9s %s\n", "problem", problem.c_str());
}

std::string json_strings(const std::vector<std::string>& v) {
  std::string out = "[";
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + json_string(v[i]);
  return out + "]";
}

// A netCDF file as ds2d convert would take it, as one JSON object; raises
// `status` to 1 when it does not convert.
std::string json_netcdf(const std::string& path, int& status) {
  // The descriptions come from r.how and the count from r.sets. Both are written whether or not
  // the file converts, so the lines gathered before a problem are still shown.
  const NetcdfRead r = read_netcdf(path, {});
  std::string out =
      "{\"file\":" + json_string(path) + ",\"opened\":true,\"format\":\"netcdf\",\"data_sets\":[";
  for (std::size_t i = 0; i < r.how.size(); ++i) out += (i ? "," : "") + json_strings(r.how[i]);
  out += "],\"count\":" + std::to_string(r.sets.size()) +
         ",\"problem\":" + (r.ok() ? "false" : "true");
  if (!r.ok()) {
    out += ",\"reason\":" + json_string(r.problem);
    // Taking the maximum keeps a worse status left by an earlier file.
    status = std::max(status, kExitProblem);
  }
  return out + ",\"warnings\":" + json_strings(r.warnings) + "}";
}

// ds2d info of a netCDF file as text; returns the exit status.
int info_netcdf(const std::string& path) {
  const NetcdfRead r = read_netcdf(path, {});
  std::printf("%s: netCDF file\n", path.c_str());
  // The steps are printed before the outcome is tested, so a file that does not convert still
  // shows what was found in it.
  for (std::size_t i = 0; i < r.how.size(); ++i) {
    std::printf("data set %zu\n", i + 1);
    for (const std::string& line : r.how[i]) std::printf("  %s\n", line.c_str());
  }
  for (const std::string& w : r.warnings) std::printf("warning: %s\n", w.c_str());
  if (!r.ok()) {
    std::printf("does not convert: %s\n", r.problem.c_str());
    return kExitProblem;
  }
  std::printf("converts to %zu data set%s\n", r.sets.size(), r.sets.size() == 1 ? "" : "s");
  return kExitOk;
}

// Every data set of an opened file, described as text or onto the JSON
// document `doc`, then how the file ends; true when the file has a problem.
bool info_data_sets(Reader& reader, bool json, bool full, std::string& doc) {
  int count = 0;
  bool problem = false;
  std::string end_message, end_trouble;
  for (;;) {
    DataSet d;
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      // Relies on the reader giving at least one message with this end; an empty list would make
      // the index invalid. The text is used only when no data set came before it.
      end_message = r.messages[0];
      end_trouble = end_problem(r);
      break;
    }
    ++count;
    // The content is checked only after a clean read, since a failed one already counts as a
    // problem and may have left the data set incomplete.
    const std::string content = r.clean() ? reader.content_problem(d) : "";
    if (!r.clean() || !content.empty()) problem = true;
    if (json)
      doc += (count > 1 ? "," : "") + json_data_set(count, d, r, full, content);
    else
      print_data_set(count, d, r, content);
    // Leaving here skips the end-of-data branch, so both end strings stay empty. This is harmless
    // to the output below, because count is at least 1 and end_message is used only at 0.
    if (r.stopped_early) {
      if (!json) std::printf("reading stopped: the file is out of step after this failure\n");
      break;
    }
  }
  // A file without any data set counts as a problem even if it ended normally.
  if (count == 0 || !end_trouble.empty()) problem = true;
  if (json) {
    // Closes the data_sets array and then the file object, both opened by cmd_info before the
    // call; the two functions must be changed together.
    doc += "],\"count\":" + std::to_string(count) + ",\"problem\":" + (problem ? "true" : "false");
    if (count == 0) doc += ",\"end_message\":" + json_string(end_message);
    if (!end_trouble.empty()) doc += ",\"end_problem\":" + json_string(end_trouble);
    doc += "}";
  } else if (count == 0) {
    // A specific trouble at the end, when there is one, takes the place of the plain end message.
    std::printf("no data set: %s\n", (end_trouble.empty() ? end_message : end_trouble).c_str());
  } else {
    if (!end_trouble.empty()) std::printf("end: %s\n", end_trouble.c_str());
    std::printf("%d data set%s%s\n", count, count == 1 ? "" : "s",
                problem ? ", with problems" : "");
  }
  return problem;
}

}  // namespace

int cmd_info(const std::vector<std::string>& args) {
  Common c;
  bool json = false, full = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--help") {
      std::fputs(kInfoHelp, stdout);
      return kExitOk;
    }
    // Shared options are tried first, so what they accept never reaches the unknown-option test
    // below.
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
  // Tested after the loop, so --full may come before --json.
  if (full && !json) return usage_error("info: --full goes with --json", "info ");

  int status = kExitOk;
  // Each file appends exactly one object, opened or not, so f alone decides the comma: none at 0,
  // one before every later file.
  std::string doc = "{\"files\":[";
  for (std::size_t f = 0; f < files.size(); ++f) {
    const std::string& path = files[f];
    // A forced format skips the netCDF test, and the file goes to the Reader as the user asked.
    if (!c.forced && netcdf_input(path)) {
      if (json)
        doc += (f ? "," : "") + json_netcdf(path, status);
      else
        status = std::max(status, info_netcdf(path));
      continue;
    }
    Reader reader;
    std::string reason;
    // Its message goes to standard error here, so it cannot land inside the JSON on standard
    // output; the reason is also kept for the document.
    if (!open_input(reader, path, c, false, &reason)) {
      // A file that cannot be opened sets the highest status but does not end the run, so the
      // remaining files are still described.
      status = kExitUsage;
      if (json)
        doc += (f ? "," : "") + std::string("{\"file\":") + json_string(path) +
               ",\"opened\":false,\"reason\":" + json_string(reason) + "}";
      continue;
    }
    if (json) {
      doc += (f ? "," : "") + std::string("{\"file\":") + json_string(path) +
             ",\"opened\":true,\"format\":" + json_string(format_name(reader.format())) +
             ",\"data_sets\":[";
    } else {
      std::printf("%s: %s data-set file\n", shown_name(path).c_str(), format_name(reader.format()));
    }
    const bool problem = info_data_sets(reader, json, full, doc);
    // Raised only from success: after an unopened file has set 2, a later file with a problem
    // leaves it at 2.
    if (problem && status == kExitOk) status = kExitProblem;
  }
  if (json) std::printf("%s]}\n", doc.c_str());
  return status;
}

}  // namespace ds2d
