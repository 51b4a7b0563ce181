// Data-set files as ds2d sees them: recognising the format, connecting a unit
// the library picks, and reading or writing one data set at a time through
// the library's readers and writers, with the message lines each call wrote
// (through the calling thread's message sink) and the library's report.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "get2da.h"

namespace ds2d {

enum class Format { Text, Binary };

const char* format_name(Format f);

// The library's rule (get2da_detect_format): a binary data-set file begins
// with a 4-byte little-endian length word L and holds the same word again L
// bytes further on; anything else is text.
Format recognise(const std::string& path);

// The first break in the framing of a binary file: every record a length
// word L, L bytes, the same word again, and the file ending where a record
// ends. Empty when the framing holds; otherwise what breaks, at which byte.
std::string framing_break(const std::string& path);

// The name `-` stands for standard input.
inline constexpr std::string_view kStandardInput = "-";
// The name of a file as ds2d shows it.
std::string shown_name(const std::string& path);

// The text for an outcome number of uopen_/uclose_: the operating system's
// message for 1-99, the record I/O layer's own text above.
std::string outcome_text(int iostat);

// Capacities of a reader's first call; a data set that declares more is read
// again with arrays of its declared size.
inline constexpr int kFirstAxisCapacity = 4096;
inline constexpr int kFirstValueCapacity = 1 << 20;

inline constexpr int kTitleLen = 80;
inline constexpr int kCaptionLen = 40;
inline constexpr int kNoMoreDataSets = GET2DA_NO_MORE_DATA_SETS;
inline constexpr int kFailed = GET2DA_FAILED;
inline constexpr int kValuesOnly = GET2DA_VALUES_ONLY;
inline constexpr int kPairs = GET2DA_PAIRS;
inline constexpr int kValuesThenErrors = GET2DA_VALUES_THEN_ERRORS;

// One data set as a reader returned it. The arrays point into the reader's
// workspace and stay valid until its next call; they are empty where a failed
// read left them unknown (values of a read that ended early, coordinates of an
// axis that could not be read).
struct DataSet {
  char longtitle1[kTitleLen], longtitle2[kTitleLen], longtitle3[kTitleLen];
  char xcaption[kCaptionLen], xcaption2[kCaptionLen], ycaption[kCaptionLen], ycaption2[kCaptionLen],
      zcaption[kCaptionLen], zcaption2[kCaptionLen];
  int ixcode = 0, iycode = 0, izcode = 0, iflag = 0, nuserecs = 0;
  int nxc = 0, ixmode = 0, nyc = 0, iymode = 0, ndata = 0;
  std::span<const float> x, y, data, e;
  // Which parts a read that ended early reached; all true otherwise. An
  // axis whose code is known but whose coordinates are not (the read ended
  // before them, or they failed) has x_known (y_known) false.
  bool x_code_known = true, y_code_known = true;
  bool user_known = true, x_known = true, y_known = true, grid_known = true;
  bool x_failed = false, y_failed = false;  // the axis could not be read (999 in its code)

  // Grid size by the axis modes; consistent when nx * ny == ndata and every
  // coordinate and value is at hand.
  int nx() const { return nxc - ixmode; }
  int ny() const { return nyc - iymode; }
  bool grid_consistent() const;
};

// What no user means in a data set that the readers take without a word:
// negative counts, or axes that do not match the grid. Empty when none.
std::string shape_problem(const DataSet& set);
// shape_problem, and for a text file a tab or a carriage return in a text
// field, which the reader keeps as a character.
// With the line the data set begins on (text; 0 when not known), the line
// and column of a field are named.
// `carriage_return`, if given, tells whether the problem is a carriage return.
std::string content_problem(const DataSet& set, Format format, long long start_line = 0,
                            bool* carriage_return = nullptr);

// Where a text file holds what fixed fields take as characters: the first
// line that ends in a carriage return, the first tab. Numbers from 1, 0 for none.
struct TextHazards {
  long long cr_line = 0;
  long long tab_line = 0, tab_column = 0;
  std::string line_endings() const;  // the CR LF problem, or empty
  std::string tab() const;           // where the first tab is, or empty
};
TextHazards text_hazards(const std::string& path);

// A fixed-length text field (bytes) as UTF-8: as it stands where it is valid
// UTF-8, else every byte as a Latin-1 character.
std::string text_of_field(std::string_view bytes);

// A fixed-length field with its trailing blanks removed.
std::string trimmed(std::span<const char> field);
template <std::size_t N>
std::string trimmed(const char (&field)[N]) {
  return trimmed(std::span<const char>(field, N));
}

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

// Reads the data sets of one file in turn on its own unit. Standard input
// (`-`) and other inputs that cannot seek (pipes, sockets, terminals) are
// copied to a temporary file first, so that the format is recognised from
// bytes that are then read again.
class Reader {
 public:
  Reader() = default;
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Connects the unit, in the given format or the one recognised; returns
  // uopen_'s outcome (0 when connected), or the system's number when the
  // input cannot be copied.
  int open(const std::string& path, std::optional<Format> format = std::nullopt);
  Format format() const { return format_; }
  // The file the unit reads: the path given, or the copy of the input.
  const std::string& file() const { return file_; }
  // content_problem of a data set this reader gave; a carriage return in a
  // field is named as the file's CR LF line endings.
  std::string content_problem(const DataSet& set);
  // The next data set into `set`.
  ReadResult next(DataSet& set);
  void close();

 private:
  // The arrays the reader fills, grown to what a data set declares; calloc
  // leaves the zero pages to the system, so only what a reader fills costs memory.
  struct FreeFloats {
    void operator()(float* p) const { std::free(p); }
  };
  using Floats = std::unique_ptr<float[], FreeFloats>;
  bool reserve(long long axis, long long values);
  Floats x_, y_, data_, e_;
  int axis_capacity_ = 0, value_capacity_ = 0;

  int unit_ = -1;
  Format format_ = Format::Text;
  std::string file_;
  std::optional<TextHazards> hazards_;  // of a text file, found once when needed
  get2da_position last_start_{};        // where the last data set began
  const TextHazards& hazards();
  std::string copy_;  // the temporary copy of an input that cannot seek, removed on close
};

// Writes data sets in turn on its own unit.
class Writer {
 public:
  Writer() = default;
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  int open(const std::string& path, Format format);
  // Writes one data set (values already scaled, so with scale 1).
  struct Written {
    bool ok = true;                     // the writer's report gives status 0
    std::vector<std::string> messages;  // its message lines
  };
  Written write(const DataSet& set);
  // Disconnects; returns uclose_'s outcome.
  int close();

 private:
  int unit_ = -1;
  Format format_ = Format::Text;
};

}  // namespace ds2d
