// What one reader call gave, and what it means for people: where and why a
// read failed, from the library's report, and the problems of a file's end.
#pragma once

#include <string>
#include <vector>

#include "format_detection.h"
#include "get2da.h"
#include "text_hazards.h"

namespace ds2d {

// What one reader call gave.
enum class ReadEnd {
  DataSet,     // a data set came back (possibly with message lines)
  NoMoreData,  // 998 with the reader's end-of-file message: the file is done
};

struct ReadResult {
  ReadEnd end = ReadEnd::DataSet;
  std::vector<std::string> messages;  // the reader's message lines, leading blank removed
  get2da_report report{};             // the library's report of the call
  // Where and why the read failed, from the report, for people: the line
  // (text) or byte offset (binary), the columns and descriptor, the text
  // found and what was expected; or that the data set is too large to hold.
  // Empty when the read went well.
  std::string located;
  // The status the reader stored: 999 for a failure or a doubtful data set.
  bool failed() const { return report.status == GET2DA_FAILED || !located.empty(); }
  // A failure that ended the reader's call early (read error, end of file
  // inside the data set, invalid layout flag): the unit is no longer at the
  // start of a data set, so reading stops after it.
  bool stopped_early = false;
  // With NoMoreData: the file does not end where its last data set ends, but
  // inside a record (bytes of a further one, or the last one cut short), as
  // the library's report tells.
  bool ends_inside_record = false;
  // With NoMoreData: what is wrong with the file as a whole though every
  // data set read: the first break in a binary file's framing, a text file's
  // CR LF line endings. Empty when nothing is.
  std::string file_problem;
  // With a failed read of a text file: a likely cause found in its bytes (a
  // line ending in a carriage return, a tab), or empty.
  std::string cause;
  bool clean() const { return messages.empty() && located.empty(); }
};

// A failed or doubtful read of data set `index` for people: where and why
// (ReadResult::located), then the reader's own message lines, e.g.
// `data set 2, line 38, columns 1-12 (E12.4): "1.2x4E+01" is not a number
// (the values); the reader: ERROR - DURING READ IN GET2DA`.
std::string describe(int index, const ReadResult& r);

// A problem of Reader::content_problem with the data set it belongs to:
// `data set 1, line 1, column 6 (the title): a tab, ...` or
// `data set 2 from line 14: negative coordinate counts ...`.
std::string problem_of(int index, const std::string& problem);

// What is wrong with the end of a file, from a NoMoreData result; empty when
// nothing is.
std::string end_problem(const ReadResult& r);

// Where and why the call failed, from its report, for people; empty when the
// report names no failure of a record. `iflag` is the layout flag read.
std::string located_failure(const get2da_report& r, Format format, int iflag);
// A doubtful data set, from its report: an axis that does not match the
// grid, where the data set begins; empty when both match.
std::string axes_mismatch(const get2da_report& r, Format format);
// The likeliest cause of a failed read of a text file: a tab in the field
// that failed, else the file's CR LF line endings, else its first tab.
std::string likely_cause(const get2da_report& r, const TextHazards& hazards);

}  // namespace ds2d
