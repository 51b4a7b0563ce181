// Reader calls for people: the failure a report tells, and the file's end.
#include "read_result.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>

#include "units.h"
#include "utf8.h"

namespace ds2d {
namespace {

// Outcome numbers of the report that a failure is told by (the record I/O
// layer's own, as get2da_outcome_text words them).
constexpr int kEndOfFile = -1;
constexpr int kBadFormat = 100;
constexpr int kOffEndOfRecord = 110;
constexpr int kBadListInput = 112;
constexpr int kUnexpectedChar = 115;
constexpr int kBadLogical = 116;
constexpr int kRecordTooLong = 129;

// The record of a data set, as people call it.
const char* record_name(int record) {
  // Each name is a phrase that fits mid-sentence, because located_failure puts it after words such
  // as "inside", "before" or "too short for". The default keeps the result from ever being null,
  // which matters because the caller builds a std::string from it.
  switch (record) {
    case GET2DA_RECORD_TITLE:
      return "the title";
    case GET2DA_RECORD_X_CODE:
      return "the X code record";
    case GET2DA_RECORD_Y_CODE:
      return "the Y code record";
    case GET2DA_RECORD_Z_CODE:
      return "the Z code record";
    case GET2DA_RECORD_USER_COUNT:
      return "the user-record count";
    case GET2DA_RECORD_USER:
      return "a user record";
    case GET2DA_RECORD_X_COUNT:
      return "the X coordinate count";
    case GET2DA_RECORD_X_AXIS:
      return "the X coordinates";
    case GET2DA_RECORD_Y_COUNT:
      return "the Y coordinate count";
    case GET2DA_RECORD_Y_AXIS:
      return "the Y coordinates";
    case GET2DA_RECORD_DIMENSIONS:
      return "the dimensions record";
    case GET2DA_RECORD_FLAG:
      return "the flag record";
    case GET2DA_RECORD_VALUES:
      return "the values";
    case GET2DA_RECORD_ERRORS:
      return "the errors";
    default:
      return "the data set";
  }
}

// A field in quotes, as UTF-8 or Latin-1, control characters as \t, \r or \xNN
// so that a damaged file cannot drive the terminal.
std::string quoted_field(const std::string& bytes) {
  std::string out = "\"";
  for (char c : text_of_field(bytes)) {
    // Where char is signed, a UTF-8 byte such as 0xC3 is negative; without the cast it would
    // compare below 0x20 and be escaped as a control character.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7f) {
      // The escape takes four characters and the terminating null, so eight bytes are enough: an
      // escape byte 0x1B comes out as \x1B.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// What a field read under `descriptor` should have held.
std::string expected_of(const std::string& descriptor, int record) {
  // An empty result means that nothing is known about the field; located_failure then words it as
  // not "readable".
  if (descriptor.empty()) return "";
  const char d = descriptor[0];
  // Only the first letter counts, so I5 and I10 give the same answer. "list" starts with a small
  // letter and passes on to its own test, where the record decides; E12.4 falls through to "a
  // number".
  if (d == 'I' || d == 'O' || d == 'Z') return "an integer";
  if (descriptor == "list")
    return record == GET2DA_RECORD_X_AXIS || record == GET2DA_RECORD_Y_AXIS ? "a number"
           : record == GET2DA_RECORD_DIMENSIONS ? "two integers and a number"
                                                : "an integer";
  return "a number";
}

}  // namespace

// Where and why the call failed, from its report, for people.
std::string located_failure(const get2da_report& r, Format format, int iflag) {
  std::string where;
  const std::string record = record_name(r.record);
  if (format == Format::Text) {
    where = "line " + std::to_string(r.line);
    // A first column of 0 means that no columns are named. Columns 6 and 6 give ", column 6";
    // columns 1 and 12 give ", columns 1-12".
    if (r.first_column > 0)
      where += r.first_column == r.last_column ? ", column " + std::to_string(r.first_column)
                                               : ", columns " + std::to_string(r.first_column) +
                                                     "-" + std::to_string(r.last_column);
    if (r.descriptor[0] != 0) where += std::string(" (") + r.descriptor + ")";
  } else {
    where = "byte " + std::to_string(r.offset) + " (" + record + ")";
  }
  // The field as found, without the blanks around it.
  std::string field = r.field;
  // For a field of blanks alone the search gives npos, which min cuts to the field's size, so the
  // whole field goes. The next line then adds 1 to npos, which wraps to 0, a valid position in the
  // empty string. Tabs are kept, so quoted_field can show them.
  field.erase(0, std::min(field.find_first_not_of(' '), field.size()));
  field.erase(field.find_last_not_of(' ') + 1);
  const std::string expected = expected_of(r.descriptor, r.record);
  std::string why;
  // Outcome 0 matches no other branch, so without this one a refused layout flag would leave the
  // reason empty.
  if (r.record == GET2DA_RECORD_FLAG && r.outcome == 0) {
    why = "the layout flag " + std::to_string(iflag) + " is not 1, 2 or 3";
  } else if (r.outcome == kEndOfFile) {
    why = r.file_end == GET2DA_END_INSIDE_RECORD && format == Format::Text
              ? "the file ends inside " + record + ", on a line without a line feed"
          : r.file_end == GET2DA_END_INSIDE_RECORD ? "the file ends inside " + record
                                                   : "the file ends before " + record;
  } else if (r.outcome == kUnexpectedChar || r.outcome == kBadListInput ||
             r.outcome == kBadLogical) {
    why = quoted_field(field) + " is not " + (expected.empty() ? "readable" : expected) + " (" +
          record + ")";
    if (field.empty()) why = "an empty field is not " + expected + " (" + record + ")";
  } else if (r.outcome == kBadFormat) {
    why = field.empty() ? std::string("the format text of the flag record does not parse")
                        : "the format text " + quoted_field(field) + " does not parse";
  } else if (r.outcome == kRecordTooLong) {
    why =
        "the line is longer than 2147483647 bytes, the longest record the reader takes (a "
        "file without line feeds?)";
  } else if (r.outcome == kOffEndOfRecord) {
    why = format == Format::Binary ? "the record is shorter than " + record + " needs"
                                   : "the line is too short for " + record;
  } else if (r.outcome != 0) {
    // Outcomes without a wording of their own end here, so a new special case has to be placed
    // above this branch.
    why = record + ": " + outcome_text(r.outcome);
  }
  // The empty string is a signal: Reader::next goes on to axes_mismatch only while no location is
  // set, so returning the position alone would hide a mismatch.
  if (why.empty()) return "";
  return where + ": " + why;
}

std::string describe(int index, const ReadResult& r) {
  std::string text = "data set " + std::to_string(index);
  std::string reader;
  // Two messages A and B become "A; B".
  for (const std::string& m : r.messages) reader += (reader.empty() ? "" : "; ") + m;
  if (r.located.empty()) return text + ": " + reader;
  text += ", " + r.located;
  if (!reader.empty()) text += "; the reader: " + reader;
  return text;
}

std::string end_problem(const ReadResult& r) {
  // A problem of the file as a whole is told in preference to the cut record.
  if (!r.file_problem.empty()) return r.file_problem;
  if (!r.ends_inside_record) return "";
  // This relies on Reader::note_file_end, which adds a message when the reader gave none; at()
  // throws on an empty list.
  return "the file ends inside a record: " + r.messages.at(0);
}

std::string problem_of(int index, const std::string& problem) {
  // A problem that starts with "line " is set off by a comma; one that Reader::content_problem
  // starts with "from line" or "at byte" reads on after a blank.
  return "data set " + std::to_string(index) + (problem.starts_with("line ") ? ", " : " ") +
         problem;
}

// A grid 10 wide accepts 10 coordinates (points) or 11 (bin boundaries); 12 is a mismatch. An axis
// with a negative count or grid size is passed over, and Y is told only when X gives no mismatch.
std::string axes_mismatch(const get2da_report& r, Format format) {
  for (const auto& [name, count, cells] :
       {std::tuple{"X", r.x_count, r.nx}, std::tuple{"Y", r.y_count, r.ny}})
    if (count >= 0 && cells >= 0 && count != cells && count != cells + 1)
      return std::string(name) + " axis of the data set " +
             (format == Format::Text ? "from line " + std::to_string(r.start.line)
                                     : "at byte " + std::to_string(r.start.offset)) +
             ": " + std::to_string(count) + " coordinates for a grid " + std::to_string(cells) +
             (name[0] == 'X' ? " wide" : " high") + " (" + std::to_string(cells) + " points or " +
             std::to_string(cells + 1) + " bin boundaries expected)";
  return "";
}

std::string likely_cause(const get2da_report& r, const TextHazards& h) {
  const char* tab = std::strchr(r.field, '\t');
  // The search uses the field as reported, not trimmed, so that the distance to the tab still
  // counts columns: with a first column of 13 and a tab as the third character, 13 + 2 gives
  // column 15.
  if (tab != nullptr && r.first_column > 0)
    return "line " + std::to_string(r.line) + ", column " +
           std::to_string(r.first_column + (tab - r.field)) +
           " holds a tab, which fixed fields take as one character, not as blanks";
  // These causes concern the file as a whole and need not lie near the failed field, so they come
  // after a tab found in the field itself.
  return h.cr_line ? h.line_endings() : h.tab();
}

}  // namespace ds2d
