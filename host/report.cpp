// Summary and JSON output of the stand-in host.
#include "report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "blanks.h"
#include "float_text.h"
#include "json_text.h"
#include "read_reach.h"
#include "statistics.h"

namespace host {

namespace {

using programs::Stats;
using programs::stats_of;

// Turns one CallRecord into a labelled text summary or a JSON object, and derives the exit status
// from the same record. The summary and the status look results up by name and kind, so a result
// of another kind counts as absent, while JSON walks the record's order list and writes each
// result as the kind it has. JSON is streamed straight to the output, so print_json_begin,
// print_json_call and print_json_end must run in that order to make one document. Nothing is kept
// between calls.
const Result* find_kind(const CallRecord& call, std::string_view name, Result::Kind kind) {
  const Result* r = call.find(name);
  return r != nullptr && r->kind == kind ? r : nullptr;
}

// Applied to izcode only; exit_status_of compares the axis codes with kFailed alone, so 998 on an
// axis counts as an ordinary code.
bool is_status(int code) { return code == kNoDataSet || code == kFailed; }

// Returns 0 both for a stored 0 and for a missing code, and only present tells them apart. A
// caller that merely looks for 998 or 999 can ignore it.
int code_of(const CallRecord& call, std::string_view name, bool& present) {
  const Result* r = find_kind(call, name, Result::Kind::Int);
  present = r != nullptr;
  return present ? r->number : 0;
}

// ---------------------------------------------------------------------------
// Summary

// A character field as shown: trailing blanks dropped, a field of zero bytes
// (never written since the module was loaded) said so, other control
// characters in \xNN form.
std::string shown(const std::string& field) {
  if (!field.empty() && std::all_of(field.begin(), field.end(), [](char c) { return c == 0; })) {
    return "(never set)";
  }
  const std::string_view s = programs::without_trailing_blanks(field);
  if (s.empty()) return "(blank)";
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      std::array<char, 8> hex{};
      std::snprintf(hex.data(), hex.size(), "\\x%02X", u);
      out += hex.data();
    } else {
      out += c;
    }
  }
  return out;
}

std::string string_result(const CallRecord& call, std::string_view name) {
  const Result* r = find_kind(call, name, Result::Kind::String);
  return r != nullptr ? shown(r->text) : "(not handed over)";
}

// Six significant digits, so 1234567 shows as 1.23457e+06. The longest finite result, such as
// -1.23457e+308, is 13 characters and fits the buffer.
std::string number(double v) {
  std::array<char, 32> buf{};
  std::snprintf(buf.data(), buf.size(), "%.6g", v);
  return buf.data();
}

void print_stats(std::FILE* out, const char* label, const Result* grid) {
  if (grid == nullptr) {
    std::fprintf(out, "  %-13s (not handed over)\n", label);
    return;
  }
  const Stats s = stats_of(grid->values);
  if (grid->values.empty()) {
    std::fprintf(out, "  %-13s none\n", label);
  } else if (s.finite == 0) {
    std::fprintf(out, "  %-13s %zu values, none finite\n", label, grid->values.size());
  } else {
    std::fprintf(out, "  %-13s min %s, max %s, mean %s, non-finite %zu\n", label,
                 number(s.min).c_str(), number(s.max).c_str(), number(s.mean()).c_str(),
                 s.non_finite);
  }
}

// The axis must be the bare letter that print_summary passes, since the notes depend on it. Code
// 998 gets a note for Z only; on X or Y it is shown as a plain number.
std::string code_text(std::string_view axis, int code) {
  std::string t = std::string(axis) + " " + std::to_string(code);
  if (axis == "Z" && code == kNoDataSet) t += " (no data set at the start of the file)";
  if (axis == "Z" && code == kFailed) t += " (the read failed or the data set is inconsistent)";
  if (axis != "Z" && code == kFailed) t += " (the axis could not be read)";
  return t;
}

// An axis against its grid dimension: points (one per column or row) or bin
// boundaries (one more), then the range of the coordinates.
void print_axis(std::FILE* out, const char* label, const char* cells, const Result* axis,
                const Result* grid, std::size_t dim_index) {
  if (axis == nullptr) {
    std::fprintf(out, "  %-13s (not handed over)\n", label);
    return;
  }
  std::string text = std::to_string(axis->count) + " coordinates";
  // Without a grid, or with one of too few dimensions, the count is shown with no verdict on
  // points or boundaries.
  const bool have_dim = grid != nullptr && grid->dims.size() > dim_index;
  // Widened to 64 bits so that dim + 1 cannot overflow when a dimension is the largest int.
  const std::int64_t count = axis->count;
  const std::int64_t dim = have_dim ? grid->dims[dim_index] : 0;
  // Replaces the text instead of adding to it, and comes first so that a count of 0 is not matched
  // against a dimension of 0. With 10 rows, a count of 10 means points, 11 bin boundaries, and 12
  // falls through to the mismatch text.
  if (count <= 0) {
    text = "no coordinates (count " + std::to_string(axis->count) + ")";
  } else if (have_dim && count == dim) {
    text += ", points: one per " + std::string(cells);
  } else if (have_dim && count == dim + 1) {
    text += ", bin boundaries of " + std::to_string(dim) + " " + cells + "s";
  } else if (have_dim) {
    text += ", matching neither points nor bin boundaries of the grid's " + std::to_string(dim) +
            " " + cells + "s";
  }
  if (!axis->values.empty()) {
    const Stats s = stats_of(axis->values);
    if (s.finite > 0) text += ", range " + number(s.min) + " to " + number(s.max);
    if (s.non_finite > 0) text += ", " + std::to_string(s.non_finite) + " non-finite";
  }
  std::fprintf(out, "  %-13s %s\n", label, text.c_str());
}

// What a read reached, by the module's report; everything without one.
struct Reach {
  int stopped_at = GET2DA_RECORD_NONE;  // the record a read that ended early stopped at
  bool x_failed = false, y_failed = false;
  bool values = true;  // the values were read whole
  std::string why;     // why the rest was not read
  bool reached(int record) const {
    return stopped_at == GET2DA_RECORD_NONE || record == GET2DA_RECORD_NONE || record < stopped_at;
  }
};

const char* record_name(int record) {
  static const char* const kNames[] = {
      "the data set",      "the title",         "the X code record",
      "the Y code record", "the Z code record", "the user-record count",
      "a user record",     "the X count",       "the X coordinates",
      "the Y count",       "the Y coordinates", "the dimensions record",
      "the flag record",   "the values",        "the errors"};
  return record >= 0 && record < static_cast<int>(std::size(kNames)) ? kNames[record]
                                                                     : "the data set";
}

Reach reach_of(const CallRecord& call) {
  Reach reach;
  if (!call.report) return reach;
  const get2da_report& r = *call.report;
  reach.x_failed = r.x_axis == GET2DA_AXIS_FAILED;
  reach.y_failed = r.y_axis == GET2DA_AXIS_FAILED;
  // A failed statement other than an axis's, an invalid flag or the end of
  // the file ended the read early.
  if (!programs::ended_early(r)) return reach;
  reach.stopped_at = programs::stopped_at(r);
  // An invalid flag was read; nothing after it was.
  if (r.record == GET2DA_RECORD_FLAG && r.outcome == 0) reach.stopped_at = GET2DA_RECORD_VALUES;
  reach.values = false;
  reach.why = std::string("the read stopped at ") + record_name(r.record) +
              (r.line > 0 ? ", line " + std::to_string(r.line) : std::string());
  return reach;
}

// ---------------------------------------------------------------------------
// JSON

// Bytes outside printable ASCII go as code points of the same value, so
// every field keeps its exact length.
void json_string(std::FILE* out, std::string_view s) {
  std::fputs(programs::json_string_of_bytes(s).c_str(), out);
}

// Shortest text that reads back as the same single-precision value; JSON has
// no non-finite numbers, so those go as the strings "NaN", "Infinity", "-Infinity".
void json_float(std::FILE* out, float v) {
  if (std::isnan(v)) {
    std::fputs("\"NaN\"", out);
  } else if (std::isinf(v)) {
    std::fputs(v > 0 ? "\"Infinity\"" : "\"-Infinity\"", out);
  } else {
    std::fputs(programs::shortest_digits(v).c_str(), out);
  }
}

void json_floats(std::FILE* out, const std::vector<float>& values) {
  std::fputc('[', out);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The separator goes before every element but the first, so an empty vector gives [] and no
    // comma trails.
    if (i > 0) std::fputc(',', out);
    json_float(out, values[i]);
  }
  std::fputc(']', out);
}

void json_strings(std::FILE* out, const std::vector<std::string>& lines) {
  std::fputc('[', out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) std::fputs(", ", out);
    json_string(out, lines[i]);
  }
  std::fputc(']', out);
}

void json_result(std::FILE* out, const Result& r) {
  // Each kind must write exactly one JSON value, because json_call has already written the key and
  // colon. A new kind without a case here would leave its key with no value.
  switch (r.kind) {
    case Result::Kind::RealArray:
      // The count is the one handed over, not the length of values, so a count of 0 or less can
      // stand beside an empty array.
      std::fprintf(out, "{\"kind\": \"real_array\", \"count\": %d, \"values\": ", r.count);
      json_floats(out, r.values);
      std::fputc('}', out);
      break;
    case Result::Kind::Grid:
      std::fputs("{\"kind\": \"real_grid\", \"dims\": [", out);
      for (std::size_t k = 0; k < r.dims.size(); ++k) {
        std::fprintf(out, k > 0 ? ", %d" : "%d", r.dims[k]);
      }
      std::fputs("], \"values\": ", out);
      json_floats(out, r.values);
      std::fputc('}', out);
      break;
    case Result::Kind::String:
      std::fputs("{\"kind\": \"string\", \"value\": ", out);
      json_string(out, r.text);
      std::fputc('}', out);
      break;
    case Result::Kind::Int:
      std::fprintf(out, "{\"kind\": \"int\", \"value\": %d}", r.number);
      break;
  }
}

void json_call(std::FILE* out, const CallRecord& call) {
  std::fputs("    {\n      \"information\": ", out);
  json_strings(out, call.information);
  std::fputs(",\n      \"messages\": ", out);
  json_strings(out, call.messages);
  std::fputs(",\n      \"errors\": [", out);
  for (std::size_t i = 0; i < call.errors.size(); ++i) {
    const ErrorReport& e = call.errors[i];
    std::fputs(i > 0 ? ", {\"routine\": " : "{\"routine\": ", out);
    json_string(out, e.routine);
    std::fputs(", \"message\": ", out);
    json_string(out, e.message);
    std::fputs(", \"hint\": ", out);
    json_string(out, e.hint);
    std::fputc('}', out);
  }
  std::fputs("],\n      \"refused\": ", out);
  json_strings(out, call.refused);
  std::fputs(",\n      \"notes\": ", out);
  json_strings(out, call.notes);
  std::fputs(",\n      \"results\": {", out);
  for (std::size_t i = 0; i < call.order.size(); ++i) {
    std::fputs(i > 0 ? ",\n        " : "\n        ", out);
    json_string(out, call.order[i]);
    std::fputs(": ", out);
    json_result(out, *call.find(call.order[i]));
  }
  std::fputs(call.order.empty() ? "},\n" : "\n      },\n", out);
  std::fprintf(out, "      \"exit_status\": %d\n    }", exit_status_of(call));
}

// What the read gave: its texts, codes, axes, grid and statistics, each
// only as far as the read reached, by the module's report.
void print_read(std::FILE* out, const CallRecord& call) {
  // What the read reached, from the module's report: a read that stopped
  // at a record gave nothing from there on, and a failed axis no coordinates.
  const Reach reach = reach_of(call);
  auto not_read = [&reach, out](const char* label) {
    std::fprintf(out, "  %-13s (not read: %s)\n", label, reach.why.c_str());
  };
  // A result by its name, with the label it is shown under (for a code, its
  // axis) and the record that holds it.
  struct Field {
    const char* label;
    const char* name;
    int record;
  };
  const Field strings[] = {{"title", "longtitle1", GET2DA_RECORD_TITLE},
                           {"user record 1", "longtitle2", GET2DA_RECORD_USER},
                           {"user record 2", "longtitle3", GET2DA_RECORD_USER},
                           {"X caption", "xcaption", GET2DA_RECORD_X_CODE},
                           {"X caption 2", "xcaption2", GET2DA_RECORD_X_CODE},
                           {"Y caption", "ycaption", GET2DA_RECORD_Y_CODE},
                           {"Y caption 2", "ycaption2", GET2DA_RECORD_Y_CODE},
                           {"Z caption", "zcaption", GET2DA_RECORD_Z_CODE},
                           {"Z caption 2", "zcaption2", GET2DA_RECORD_Z_CODE}};
  for (const Field& f : strings) {
    if (!reach.reached(f.record))
      not_read(f.label);
    else
      std::fprintf(out, "  %-13s %s\n", f.label, string_result(call, f.name).c_str());
  }
  const Field codes[] = {{"X", "ixcode", GET2DA_RECORD_X_CODE},
                         {"Y", "iycode", GET2DA_RECORD_Y_CODE},
                         {"Z", "izcode", GET2DA_RECORD_NONE}};
  for (const Field& c : codes) {
    bool present = false;
    const int code = code_of(call, c.name, present);
    // A code the read did not reach is shown only when it is a status.
    if (present && !reach.reached(c.record) && !is_status(code)) {
      not_read(c.name);
      continue;
    }
    std::fprintf(out, "  %-13s %s\n", c.name,
                 present ? code_text(c.label, code).c_str() : "(not handed over)");
  }
  const Result* data = find_kind(call, "DATA", Result::Kind::Grid);
  const Result* errors = find_kind(call, "E", Result::Kind::Grid);
  auto axis_line = [&](const char* label, const char* along, const char* name, int record,
                       bool failed, int dimension) {
    if (!reach.reached(record))
      not_read(label);
    else if (failed)
      std::fprintf(out, "  %-13s could not be read\n", label);
    else
      print_axis(out, label, along, find_kind(call, name, Result::Kind::RealArray), data,
                 dimension);
  };
  axis_line("X axis", "column", "X", GET2DA_RECORD_X_AXIS, reach.x_failed, 0);
  axis_line("Y axis", "row", "Y", GET2DA_RECORD_Y_AXIS, reach.y_failed, 1);
  if (!reach.reached(GET2DA_RECORD_DIMENSIONS)) {
    not_read("grid");
  } else if (data != nullptr) {
    std::string dims;
    for (std::size_t k = 0; k < data->dims.size(); ++k) {
      dims += (k > 0 ? " x " : "") + std::to_string(data->dims[k]);
    }
    std::fprintf(out, "  %-13s %s (%zu cells)\n", "grid", dims.c_str(), data->values.size());
  }
  if (!reach.values) {
    not_read("values");
    not_read("errors");
    return;
  }
  print_stats(out, "values", data);
  print_stats(out, "errors", errors);
}

}  // namespace

// The first match wins: a record with an error and no results gives kExitModuleError, not
// kExitNothing. Missing codes read as 0 and so leave the status clean.
int exit_status_of(const CallRecord& call) {
  if (!call.errors.empty()) return kExitModuleError;
  if (call.results.empty()) return kExitNothing;
  bool present = false;
  if (is_status(code_of(call, "izcode", present))) return kExitStatusCode;
  if (code_of(call, "ixcode", present) == kFailed) return kExitStatusCode;
  if (code_of(call, "iycode", present) == kFailed) return kExitStatusCode;
  return kExitClean;
}

void print_summary(std::FILE* out, const std::string& file, int call_number, int calls,
                   const CallRecord& call) {
  if (calls > 1) {
    std::fprintf(out, "%s (call %d of %d)\n", file.c_str(), call_number, calls);
  } else {
    std::fprintf(out, "%s\n", file.c_str());
  }
  for (const std::string& t : call.information) {
    std::fprintf(out, "  %-13s %s\n", "module", shown(t).c_str());
  }
  for (const ErrorReport& e : call.errors) {
    std::fprintf(out, "  %-13s %s: %s\n", "error", shown(e.routine).c_str(),
                 shown(e.message).c_str());
    std::fprintf(out, "  %-13s %s\n", "", shown(e.hint).c_str());
  }
  for (const std::string& r : call.refused) {
    std::fprintf(out, "  %-13s %s\n", "refused", r.c_str());
  }
  for (const std::string& n : call.notes) {
    std::fprintf(out, "  %-13s %s\n", "note", n.c_str());
  }
  if (call.results.empty()) {
    if (call.errors.empty()) std::fprintf(out, "  %-13s none\n", "results");
    return;
  }
  bool have_z = false;
  if (code_of(call, "izcode", have_z) == kNoDataSet && have_z) {
    // The read met the end of the file where a data set begins: every other
    // result is what the module's workspace held before, not data.
    std::fprintf(out, "  %-13s %s\n", "izcode", code_text("Z", kNoDataSet).c_str());
    std::fprintf(out, "  %-13s none: the read gave no data set; the other results are the\n",
                 "data set");
    std::fprintf(out, "  %-13s module's workspace as earlier calls left it, not shown\n", "");
    return;
  }
  print_read(out, call);
}

// Leaves the calls array and the outer object open; print_json_end closes both.
void print_json_begin(std::FILE* out, const std::string& module, const std::string& file) {
  std::fputs("{\n  \"module\": ", out);
  json_string(out, module);
  std::fputs(",\n  \"file\": ", out);
  json_string(out, file);
  std::fputs(",\n  \"calls\": [\n", out);
}

// Numbers must start at 1, since the comma before a call depends on the number alone; starting at
// 2 would put a comma right after the opening bracket.
void print_json_call(std::FILE* out, int call_number, const CallRecord& call) {
  if (call_number > 1) std::fputs(",\n", out);
  json_call(out, call);
}

// The status is the caller's figure for the whole run, separate from the one json_call derives for
// each call.
void print_json_end(std::FILE* out, int exit_status) {
  std::fprintf(out, "\n  ],\n  \"exit_status\": %d\n}\n", exit_status);
}

}  // namespace host
