// Recognising data-set files and moving data sets through the library's
// exported readers and writers, with their message lines through the
// calling thread's sink and what they did from the library's report.
#include "dataset_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <tuple>

#include "get2da.h"

namespace ds2d {
namespace {

// Finds out a data-set file's format and moves data sets through the library's readers and
// writers, turning its reports into messages for people. Reader::open first copies an input that
// cannot be read twice, because recognition, the scan for tabs and line endings and the reading
// itself each go over the file. Reader::next reads into arrays the Reader owns, goes back and
// reads again with larger ones when the report tells of a cut, and then sorts the outcome into end
// of data, failure or success. Writer hands a data set's fields and arrays to the library in one
// call. During each read or write CaughtMessages collects the library's lines, and the report
// fetched afterwards decides what happened.
constexpr int kLengthWordBytes = 4;

// Puts the value together byte by byte, so the host's byte order does not matter. The sum is
// unsigned until the end; four bytes of 0xff give -1, and callers test for such negative lengths.
std::int32_t little_endian(const unsigned char* b) {
  const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                             std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  return static_cast<std::int32_t>(bits);
}

// Whether the file can be read twice: a regular file or a device. Pipes,
// sockets and terminals cannot.
bool seekable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // uopen_ tells why it cannot be opened
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return false;
  if (S_ISCHR(st.st_mode)) {
    // O_NONBLOCK keeps the open from waiting on the device, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // Counts as seekable, so that no copy is tried and the later open reports the reason.
    if (fd < 0) return true;
    const bool terminal = ::isatty(fd) == 1;
    ::close(fd);
    return !terminal;
  }
  return true;
}

// Copies `path` (standard input for `-`) whole into a new temporary file,
// whose name goes to `copy`; returns 0 or the system's number.
int copy_input(const std::string& path, std::string& copy) {
  // An empty TMPDIR counts as unset.
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/ds2d-input-XXXXXX";
  // mkstemp writes the chosen name over the six X's in place, so `name` holds the real path from
  // here on.
  const int out = ::mkstemp(name.data());
  if (out < 0) return errno;
  const bool standard_input = path == kStandardInput;
  const int in = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // If the input did not open, the loop is skipped and the cleanup below still closes and removes
  // the new file.
  int err = in < 0 ? errno : 0;
  char buffer[1 << 16];
  while (err == 0) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    // A signal interrupted the read before it got any bytes: try again, this is no failure.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    // write may take fewer bytes than offered, so `put` moves on by what it took: of 65536 bytes
    // with 4096 accepted, the next call offers the remaining 61440.
    for (ssize_t put = 0; put < got && err == 0;) {
      const ssize_t n = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno != EINTR) err = errno;
      if (n > 0) put += n;
    }
  }
  // Standard input was not opened here, so it stays open.
  if (in >= 0 && !standard_input) ::close(in);
  // close can be the first to report a failed write, so its result counts, but it does not replace
  // an earlier error.
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(name.c_str());
    return err;
  }
  // Set on success alone: after a failure the caller has no file to remove.
  copy = name;
  return 0;
}

const char* form_of(Format f) { return f == Format::Text ? "FORMATTED" : "UNFORMATTED"; }

// Connects a unit the library picks; returns uopen_'s outcome and the unit.
int connect(int& unit, const std::string& path, const char* status, Format format) {
  int iostat = 0;
  const char* form = form_of(format);
  // The three strings go by pointer, and their lengths follow at the end in the same order.
  // Callers take `unit` over only when the outcome is 0.
  get2da_open_unit(&unit, path.c_str(), status, form, &iostat, static_cast<int>(path.size()),
                   static_cast<int>(std::strlen(status)), static_cast<int>(std::strlen(form)));
  return iostat;
}

int disconnect(int unit) {
  int iostat = 0;
  uclose_(&unit, &iostat);
  return iostat;
}

// The calling thread's message lines, caught in `lines` from construction
// until destruction, which sends them to unit 6 again.
class CaughtMessages {
 public:
  // The library keeps the address of this object as the context, and the object a reference to
  // `lines`, so both must stay in place until the destructor runs.
  explicit CaughtMessages(std::vector<std::string>& lines) : lines_(lines) {
    get2da_set_message_sink(&CaughtMessages::take, this);
  }
  ~CaughtMessages() { get2da_set_message_sink(nullptr, nullptr); }
  // The destructor of a copy would take the sink away while the first object is still catching.
  CaughtMessages(const CaughtMessages&) = delete;
  CaughtMessages& operator=(const CaughtMessages&) = delete;

 private:
  // Static, because the library calls a plain function; `context` brings the object back.
  static void take(void* context, const char* text, int length) {
    auto* self = static_cast<CaughtMessages*>(context);
    // No exception may pass from here into the library code that made the call.
    try {
      // The text comes with a length and is not taken to end in a null; a negative length gives an
      // empty line.
      self->lines_.emplace_back(text, static_cast<std::size_t>(length > 0 ? length : 0));
    } catch (...) {  // no memory for a message: it is lost, the call goes on
    }
  }
  std::vector<std::string>& lines_;
};

// The record of a data set, as people call it.
const char* record_name(int record) {
  // A record number without a case of its own is called "the data set", so the sentences built
  // around the name still read well.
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
  // After text_of_field the bytes from 0x80 up are parts of UTF-8 sequences and go out as they
  // are. An escape byte, 0x1b, comes out as the four characters \x1B.
  for (char c : text_of_field(bytes)) {
    // Unsigned, because where char is signed the bytes from 0x80 up are negative and would pass
    // the test for control characters.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7f) {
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
  // No descriptor, nothing to expect: located_failure then says "not readable".
  if (descriptor.empty()) return "";
  const char d = descriptor[0];
  // I, O and Z are Fortran's integer edit descriptors, so "I3" expects an integer and "E12.5"
  // falls through to a number.
  if (d == 'I' || d == 'O' || d == 'Z') return "an integer";
  // List-directed input has no descriptor for a single field, so the record decides what belongs
  // there.
  if (descriptor == "list")
    return record == GET2DA_RECORD_X_AXIS || record == GET2DA_RECORD_Y_AXIS ? "a number"
           : record == GET2DA_RECORD_DIMENSIONS ? "two integers and a number"
                                                 : "an integer";
  return "a number";
}

// Where and why the call failed, from its report, for people.
std::string located_failure(const get2da_report& r, Format format, int iflag) {
  // Builds the place and the reason apart and joins them at the end. The result is empty when the
  // report names no failed statement and no bad layout flag; Reader::next then looks for axes that
  // do not match the grid.
  std::string where;
  const std::string record = record_name(r.record);
  if (format == Format::Text) {
    where = "line " + std::to_string(r.line);
    // A first column of 0 means the report has no column, and the line stands alone.
    if (r.first_column > 0)
      where += r.first_column == r.last_column
                   ? ", column " + std::to_string(r.first_column)
                   : ", columns " + std::to_string(r.first_column) + "-" +
                         std::to_string(r.last_column);
    if (r.descriptor[0] != 0) where += std::string(" (") + r.descriptor + ")";
  } else {
    where = "byte " + std::to_string(r.offset) + " (" + record + ")";
  }
  // The field as found, without the blanks around it.
  std::string field = r.field;
  // For a field of blanks find_first_not_of gives npos; min turns that into the whole length, and
  // the field becomes empty.
  field.erase(0, std::min(field.find_first_not_of(' '), field.size()));
  // When nothing is left, npos + 1 wraps to 0 and the erase does nothing.
  field.erase(field.find_last_not_of(' ') + 1);
  const std::string expected = expected_of(r.descriptor, r.record);
  std::string why;
  // The flag was read without an error, so the outcome is 0 and it is the value that is wrong. The
  // branches below look at outcomes other than 0 and would not report it.
  if (r.record == GET2DA_RECORD_FLAG && r.outcome == 0) {
    why = "the layout flag " + std::to_string(iflag) + " is not 1, 2 or 3";
  } else if (r.outcome == -1) {
    why = r.file_end == GET2DA_END_INSIDE_RECORD && format == Format::Text
              ? "the file ends inside " + record + ", on a line without a line feed"
          : r.file_end == GET2DA_END_INSIDE_RECORD ? "the file ends inside " + record
                                                   : "the file ends before " + record;
  } else if (r.outcome == 115 || r.outcome == 112 || r.outcome == 116) {
    why = quoted_field(field) + " is not " + (expected.empty() ? "readable" : expected) + " (" +
          record + ")";
    if (field.empty()) why = "an empty field is not " + expected + " (" + record + ")";
  } else if (r.outcome == 100) {
    why = field.empty() ? std::string("the format text of the flag record does not parse")
                        : "the format text " + quoted_field(field) + " does not parse";
  } else if (r.outcome == 129) {
    why = "the line is longer than 2147483647 bytes, the longest record the reader takes (a "
          "file without line feeds?)";
  } else if (r.outcome == 110) {
    why = format == Format::Binary ? "the record is shorter than " + record + " needs"
                                   : "the line is too short for " + record;
  } else if (r.outcome != 0) {
    // Outcomes without a sentence of their own get the library's text.
    why = record + ": " + outcome_text(r.outcome);
  }
  if (why.empty()) return "";
  return where + ": " + why;
}

}  // namespace

const char* format_name(Format f) { return f == Format::Text ? "text" : "binary"; }

Format recognise(const std::string& path) {
  // The library's rule, on the bytes it needs: the first length word L and
  // the 4 + L bytes after it (or the whole file when it is shorter).
  std::FILE* f = std::fopen(path.c_str(), "rb");
  // Unreadable counts as text; Reader::open goes on to connect the file, and that call gives the
  // reason.
  if (f == nullptr) return Format::Text;
  std::vector<char> head(kLengthWordBytes);
  std::size_t got = std::fread(head.data(), 1, head.size(), f);
  if (got == head.size()) {
    const long long length = little_endian(reinterpret_cast<const unsigned char*>(head.data()));
    long long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // A first length of 80 asks for 4 + 80 + 4 = 88 bytes, the record with both its length words.
    // A text file starting "ABCD" gives a length of 1145258561, which a small file cannot hold, so
    // the detection gets just those four bytes.
    const long long want = 2 * kLengthWordBytes + length;
    // The size is compared before the buffer grows, so a senseless length does not lead to a huge
    // allocation.
    if (length >= 0 && size >= want && std::fseek(f, kLengthWordBytes, SEEK_SET) == 0) {
      head.resize(static_cast<std::size_t>(want));
      got += std::fread(head.data() + kLengthWordBytes, 1, head.size() - kLengthWordBytes, f);
    }
  }
  std::fclose(f);
  // `got` and not the buffer's size, so that after a short read the detection sees no bytes that
  // were not read.
  return get2da_detect_format(head.data(), static_cast<long long>(got)) == GET2DA_FORMAT_BINARY
             ? Format::Binary
             : Format::Text;
}

// Walks from record to record by the length words and seeks over the contents, so a large file
// costs few reads. The first break ends the walk. Empty also comes back when the file cannot be
// opened, measured or read, so it does not prove the framing whole.
std::string framing_break(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  std::string problem;
  long long at = 0;
  long long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return "";
  }
  unsigned char word[kLengthWordBytes], again[kLengthWordBytes];
  auto byte = [](long long offset) { return "at byte " + std::to_string(offset); };
  while (at < size) {
    // One to three bytes are left over, too few for a length word.
    if (size - at < kLengthWordBytes) {
      problem = "the file ends " + std::to_string(size - at) + " bytes into a length word " +
                byte(at);
      break;
    }
    if (std::fseek(f, static_cast<long>(at), SEEK_SET) != 0 ||
        std::fread(word, 1, sizeof word, f) != sizeof word)
      break;
    const long long length = little_endian(word);
    if (length < 0) {
      problem = "the length word " + byte(at) + " is negative (" + std::to_string(length) + ")";
      break;
    }
    // A record at byte 0 with length 80 has its trailing word at 84, and the next record starts at
    // 88.
    const long long trailer = at + kLengthWordBytes + length;
    // Keeps the seek below inside the file. With 50 bytes in all and a length of 80 at byte 0, 84
    // bytes are needed after the length word and 46 are there.
    if (trailer + kLengthWordBytes > size) {
      problem = "the record " + byte(at) + " claims " + std::to_string(length) +
                " bytes, which with its trailing length word need " +
                std::to_string(length + kLengthWordBytes) + ", but only " +
                std::to_string(size - at - kLengthWordBytes) + " bytes follow its length word";
      break;
    }
    if (std::fseek(f, static_cast<long>(trailer), SEEK_SET) != 0 ||
        std::fread(again, 1, sizeof again, f) != sizeof again)
      break;
    // The raw bytes are compared; the trailing word is decoded just for the message.
    if (std::memcmp(word, again, sizeof word) != 0) {
      problem = "the trailing length word " + byte(trailer) + " (" +
                std::to_string(little_endian(again)) + ") differs from the leading one " +
                byte(at) + " (" + std::to_string(length) + ")";
      break;
    }
    at = trailer + kLengthWordBytes;
  }
  std::fclose(f);
  return problem;
}

std::string shown_name(const std::string& path) {
  return path == kStandardInput ? "standard input" : path;
}

std::string outcome_text(int iostat) {
  // The first call, with no buffer, gives the length, and the second fills the string. The + 1
  // there counts the null that std::string keeps after its last character.
  std::string text(static_cast<std::size_t>(get2da_outcome_text(iostat, nullptr, 0)), '\0');
  get2da_outcome_text(iostat, text.data(), static_cast<int>(text.size()) + 1);
  return text;
}

// With a located failure the place comes first and the reader's own lines after it; without one
// those lines are all there is to tell, joined by "; ".
std::string describe(int index, const ReadResult& r) {
  std::string text = "data set " + std::to_string(index);
  std::string reader;
  for (const std::string& m : r.messages) reader += (reader.empty() ? "" : "; ") + m;
  if (r.located.empty()) return text + ": " + reader;
  text += ", " + r.located;
  if (!reader.empty()) text += "; the reader: " + reader;
  return text;
}

// A problem of the file as a whole goes before the cut record. at(0) relies on Reader::next, which
// puts in a message of its own when the library gave none at the end of the data.
std::string end_problem(const ReadResult& r) {
  if (!r.file_problem.empty()) return r.file_problem;
  if (!r.ends_inside_record) return "";
  return "the file ends inside a record: " + r.messages.at(0);
}

// Stricter than shape_problem, since it also looks at the spans. The axis spans may be longer than
// their counts, but values and errors must match the grid exactly. After a read that stopped early
// next empties both, so a grid with any cells is not consistent.
bool DataSet::grid_consistent() const {
  const long long cells = static_cast<long long>(nx()) * ny();
  return nxc >= 0 && nyc >= 0 && nx() >= 0 && ny() >= 0 && cells == ndata &&
         static_cast<std::size_t>(nxc) <= x.size() && static_cast<std::size_t>(nyc) <= y.size() &&
         data.size() == static_cast<std::size_t>(cells) &&
         e.size() == static_cast<std::size_t>(cells);
}

// Looks at the counts alone and not at the arrays. With nxc 11, ixmode 1, nyc 5 and iymode 0 the
// grid is 10 x 5, and ndata has to be 50.
std::string shape_problem(const DataSet& d) {
  if (d.nxc < 0 || d.nyc < 0)
    return "negative coordinate counts (X " + std::to_string(d.nxc) + ", Y " +
           std::to_string(d.nyc) + "), which the reader takes as given";
  // The product is taken as long long: 65536 x 65536 does not fit a 32-bit int.
  if (d.nx() < 0 || d.ny() < 0 ||
      static_cast<long long>(d.nx()) * d.ny() != static_cast<long long>(d.ndata))
    return "its axes (" + std::to_string(d.nxc) + " X and " + std::to_string(d.nyc) +
           " Y coordinates) do not match its grid of " + std::to_string(d.ndata) + " values";
  return "";
}

std::string content_problem(const DataSet& d, Format format, long long start_line,
                            bool* carriage_return) {
  // Set at the start, so the caller's flag is right on each return, including those before the
  // scan.
  if (carriage_return) *carriage_return = false;
  if (std::string shape = shape_problem(d); !shape.empty()) return shape;
  if (format != Format::Text) return "";
  // Each field with the line (after the data set's first) and column it begins in.
  struct Field {
    const char* name;
    std::span<const char> bytes;
    int line, column;
  };
  // A length of 0 keeps the scan out of user records that the data set does not have.
  const std::size_t user1 = d.nuserecs >= 1 ? kTitleLen : 0, user2 = d.nuserecs >= 2 ? kTitleLen : 0;
  const Field fields[] = {
      {"the title", {d.longtitle1, kTitleLen}, 0, 1},
      {"the first X caption", {d.xcaption, kCaptionLen}, 1, 4},
      {"the second X caption", {d.xcaption2, kCaptionLen}, 1, 44},
      {"the first Y caption", {d.ycaption, kCaptionLen}, 2, 4},
      {"the second Y caption", {d.ycaption2, kCaptionLen}, 2, 44},
      {"the first Z caption", {d.zcaption, kCaptionLen}, 3, 4},
      {"the second Z caption", {d.zcaption2, kCaptionLen}, 3, 44},
      {"user record 1", {d.longtitle2, user1}, 5, 1},
      {"user record 2", {d.longtitle3, user2}, 6, 1},
  };
  for (const Field& f : fields) {
    for (std::size_t k = 0; k < f.bytes.size(); ++k) {
      if (f.bytes[k] != '\t' && f.bytes[k] != '\r') continue;
      if (carriage_return) *carriage_return = f.bytes[k] == '\r';
      std::string at = start_line > 0 ? "line " + std::to_string(start_line + f.line) +
                                            ", column " + std::to_string(f.column + static_cast<int>(k)) +
                                            " (" + f.name + ")"
                                      : std::string(f.name) + ", character " + std::to_string(k + 1);
      return at + (f.bytes[k] == '\t'
                       ? ": a tab, which the reader keeps as one character (fixed fields do not "
                         "expand tabs)"
                       : ": a carriage return, which the reader keeps as a character (a line "
                         "ending in CR LF)");
    }
  }
  return "";
}

std::string TextHazards::line_endings() const {
  // Lines count from 1, so 0 stands for none found; tab() uses tab_line in the same way.
  if (cr_line == 0) return "";
  return "line " + std::to_string(cr_line) +
         " ends with a carriage return: the file has CR LF line endings, and the reader keeps "
         "the CR as data; ds2d fix-endings writes the file with LF";
}

std::string TextHazards::tab() const {
  if (tab_line == 0) return "";
  return "line " + std::to_string(tab_line) + ", column " + std::to_string(tab_column) +
         " holds a tab, which fixed fields take as one character, not as blanks";
}

TextHazards text_hazards(const std::string& path) {
  TextHazards h;
  struct stat st {};
  // Only files that end: a device such as /dev/zero would be read for ever.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return h;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return h;
  long long line = 1, column = 0;
  bool after_cr = false;
  // Stops once both hazards are found; a file that lacks one of them is read to its end.
  for (int c; (c = std::fgetc(f)) != EOF && (h.cr_line == 0 || h.tab_line == 0);) {
    ++column;
    if (c == '\n') {
      // A carriage return counts as a line ending only directly before the line feed or, after the
      // loop, at the end of the file. One in the middle of a line is passed over.
      if (after_cr && h.cr_line == 0) h.cr_line = line;
      ++line;
      column = 0;
    } else if (c == '\t' && h.tab_line == 0) {
      h.tab_line = line;
      h.tab_column = column;
    }
    // Set after the tests above, so that a line feed still sees what the character before it was.
    after_cr = c == '\r';
  }
  if (after_cr && h.cr_line == 0) h.cr_line = line;  // the last line, without its line feed
  std::fclose(f);
  return h;
}

std::string Reader::content_problem(const DataSet& set) {
  bool carriage_return = false;
  // The place comes from last_start_, so `set` has to be the data set that the latest call of next
  // returned.
  std::string p = ds2d::content_problem(set, format_, last_start_.line, &carriage_return);
  // In a file with CR LF endings the field is a symptom, so the message names the line endings. In
  // other files a stray carriage return keeps its own line and column.
  if (carriage_return && !hazards().line_endings().empty()) return hazards().line_endings();
  // The data set as a whole: where it begins.
  if (!p.empty() && !p.starts_with("line "))
    p = (format_ == Format::Text ? "from line " + std::to_string(last_start_.line)
                                 : "at byte " + std::to_string(last_start_.offset)) +
        ": " + p;
  return p;
}

std::string problem_of(int index, const std::string& problem) {
  return "data set " + std::to_string(index) + (problem.starts_with("line ") ? ", " : " ") +
         problem;
}

const TextHazards& Reader::hazards() {
  // The scan may read the whole file, so it runs at first need and its result is kept until open
  // resets it.
  if (!hazards_) hazards_ = text_hazards(file_);
  return *hazards_;
}

std::string text_of_field(std::string_view bytes) {
  // Valid UTF-8: well-formed sequences, no overlong forms, no surrogates,
  // nothing beyond U+10FFFF.
  bool valid = true;
  // One malformed sequence makes the whole text count as Latin-1; the two are not mixed within a
  // field.
  for (std::size_t i = 0; i < bytes.size() && valid;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The lead byte's high bits give the length of the sequence: 0xc3 starts one of two bytes. 0
    // marks a byte that cannot start one, such as a continuation byte.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    // A sequence that would run past the end is malformed, and the loop below must not read beyond
    // the text.
    if (n == 0 || i + n > bytes.size()) {
      valid = false;
      break;
    }
    // Keeps the lead byte's payload bits; each continuation byte then adds six more.
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1fu : n == 3 ? b & 0x0fu : b & 0x07u;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c >> 6) != 0x2) valid = false;
      cp = cp << 6 | (c & 0x3fu);
    }
    // The least code point that needs each length, by index. The bytes 0xc0 0x80 decode to 0,
    // below the 0x80 for two bytes, and so are overlong.
    constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) valid = false;
    i += n;
  }
  if (valid) return std::string(bytes);
  std::string out;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) {
      out += ch;
    } else {
      // Latin-1 codes equal the Unicode code points, so two bytes are enough: 0xe9 becomes 0xc3
      // 0xa9.
      out += static_cast<char>(0xc0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return out;
}

std::string trimmed(std::span<const char> field) {
  // Only spaces are taken off, so a tab or carriage return at the end stays; a blank field gives
  // an empty string.
  std::size_t n = field.size();
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field.data(), n);
}

Reader::~Reader() { close(); }

int Reader::open(const std::string& path, std::optional<Format> format) {
  // Lets one Reader go from file to file: the unit and the temporary copy of the last one are
  // given up first.
  close();
  file_ = path;
  // These belong to the file before.
  hazards_.reset();
  if (path == kStandardInput || !seekable(path)) {
    if (const int err = copy_input(path, copy_); err != 0) return err;
    // From here on recognition, scans and messages work on the copy, since the input itself can be
    // read just once.
    file_ = copy_;
  }
  format_ = format ? *format : recognise(file_);
  int unit = -1;
  const int iostat = connect(unit, file_, "OLD", format_);
  // unit_ stays -1 after a failure, so close does not disconnect a unit that was never connected.
  // A copy already made is removed by close.
  if (iostat == 0) unit_ = unit;
  return iostat;
}

void Reader::close() {
  // The unit is let go before the file under it is removed. Both members are reset, so a second
  // call does nothing.
  if (unit_ >= 0) (void)disconnect(unit_);
  unit_ = -1;
  if (!copy_.empty()) ::unlink(copy_.c_str());
  copy_.clear();
}

// Makes room for at least `axis` coordinates in x and y and `values` numbers in data and e; it
// does not shrink them. New arrays replace the old ones without copying, so what was read is lost
// and spans handed out earlier no longer hold.
bool Reader::reserve(long long axis, long long values) {
  auto grow = [](Floats& a, long long n) {
    // calloc gives zeros, so an element the reader does not fill reads as 0.
    auto* p = static_cast<float*>(std::calloc(static_cast<std::size_t>(n), sizeof(float)));
    if (p == nullptr) return false;
    a.reset(p);
    return true;
  };
  if (axis > axis_capacity_) {
    if (!grow(x_, axis) || !grow(y_, axis)) {
      // One of the pair may have grown and the other not. Dropping both and setting the capacity
      // to 0 keeps the one number true for both.
      x_.reset(), y_.reset(), axis_capacity_ = 0;
      return false;
    }
    axis_capacity_ = static_cast<int>(axis);
  }
  if (values > value_capacity_) {
    if (!grow(data_, values) || !grow(e_, values)) {
      data_.reset(), e_.reset(), value_capacity_ = 0;
      return false;
    }
    value_capacity_ = static_cast<int>(values);
  }
  return true;
}

namespace {

// Bytes for people: "512 bytes", "3.2 MB", "16.0 GB".
std::string byte_size(double bytes) {
  char buf[32];
  // Steps of 1000, with none for kilobytes: 250000 stays "250000 bytes".
  if (bytes < 1e6)
    std::snprintf(buf, sizeof buf, "%.0f bytes", bytes);
  else if (bytes < 1e9)
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  else
    std::snprintf(buf, sizeof buf, "%.1f GB", bytes / 1e9);
  return buf;
}

double physical_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGE_SIZE);
  // 0 when the system does not tell; next then leaves out the comparison with memory.
  return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0;
}

}  // namespace

ReadResult Reader::next(DataSet& set) {
  ReadResult result;
  if (!reserve(kFirstAxisCapacity, kFirstValueCapacity)) {
    result.located = "no memory for the reader's first arrays";
    result.stopped_early = true;
    return result;
  }
  get2da_position start{};
  int iostat = 0;
  // Taken before the first read, so that a cut data set can be read again from here.
  get2da_unit_position(&unit_, &start, &iostat);
  const int unit = unit_;
  // Both readers take the same arguments, so one call below serves either format.
  auto read = format_ == Format::Text ? get2da_ : get2db_;
  // Read; where the file declares more than the arrays hold, return to the
  // data set's start and read again with room for it. A text axis that was
  // cut misreads what follows it, so each round may learn a larger count.
  for (int round = 0;; ++round) {
    // These go in as the room in the arrays and come back as the data set's counts, so each round
    // has to set them anew.
    set.nxc = set.nyc = axis_capacity_;
    set.ndata = value_capacity_;
    set.ixmode = set.iymode = 0;
    // Fields a failed read does not reach come back blank.
    for (char* field : {set.longtitle1, set.longtitle2, set.longtitle3})
      std::memset(field, ' ', kTitleLen);
    for (char* field :
         {set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption, set.zcaption2})
      std::memset(field, ' ', kCaptionLen);
    set.ixcode = set.iycode = set.izcode = set.nuserecs = set.iflag = 0;
    // Lines of a round that was cut would otherwise stand beside those of the final one.
    result.messages.clear();
    {
      CaughtMessages caught(result.messages);
      read(&unit, x_.get(), y_.get(), data_.get(), e_.get(), &set.ndata, &set.izcode, &set.iflag,
           &set.nxc, &set.ixmode, &set.ixcode, &set.nyc, &set.iymode, &set.iycode, set.longtitle1,
           set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption, set.zcaption2,
           &set.nuserecs, set.longtitle2, set.longtitle3, kTitleLen, kCaptionLen, kCaptionLen,
           kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
    }
    get2da_last_report(&result.report);
    const get2da_report& r = result.report;
    // The x and y arrays share one capacity, so the larger count decides.
    const long long axis = std::max<long long>(r.x_count, r.y_count);
    const long long values =
        r.nx > 0 && r.ny > 0 ? static_cast<long long>(r.nx) * r.ny : 0;
    const bool cut = r.x_axis == GET2DA_AXIS_CUT || r.y_axis == GET2DA_AXIS_CUT || r.data_cut;
    // Rounds 0 to 3, so at most four reads of one data set.
    if (!cut || round >= 3) break;
    // Values and errors, and both axes.
    const double bytes = 8.0 * static_cast<double>(values) + 8.0 * static_cast<double>(axis);
    const double memory = physical_memory();
    std::string too_large;
    std::error_code ec;
    // With `ec` the call does not throw; where there is no size, as for a device, the comparison
    // with the file is left out. The checks run before reserve, so a damaged count is turned down
    // without an allocation, and reserve can keep the number of values as an int.
    const auto file_bytes = static_cast<long long>(std::filesystem::file_size(file_, ec));
    if (values > std::numeric_limits<int>::max())
      too_large = "more than the " + std::to_string(std::numeric_limits<int>::max()) +
                  " values a reader call can take";
    else if (format_ == Format::Binary && !ec && 4 * std::max(values, axis) > file_bytes)
      // Each binary value and coordinate takes 4 bytes of the file.
      too_large = "more than the file's " + std::to_string(file_bytes) + " bytes hold";
    else if (memory > 0 && bytes > memory)
      too_large = "more than this machine's memory (" + byte_size(memory) + ")";
    else if (!reserve(std::max<long long>(axis, axis_capacity_),
                      std::max<long long>(values, value_capacity_)))
      too_large = "more than the memory at hand";
    if (too_large.empty()) {
      get2da_unit_seek(&unit, &start, &iostat);
      if (iostat != 0) {
        too_large = "it cannot be read again from its start: " + outcome_text(iostat);
      } else {
        continue;
      }
    }
    // Filled in here, the reason is kept: the checks after the loop look for another one only
    // while `located` is empty.
    result.located = "it declares " + std::to_string(r.x_count) + " X and " +
                     std::to_string(r.y_count) + " Y coordinates and a grid of " +
                     std::to_string(r.nx) + " x " + std::to_string(r.ny) + " values (" +
                     byte_size(bytes) + " for values, errors and axes), " + too_large;
    result.stopped_early = true;
    break;
  }
  const get2da_report& r = result.report;
  // Reader::content_problem names its places from this.
  last_start_ = r.start;
  // Counts as the reader left them, kept within the arrays for whoever looks.
  auto within = [](int count, int capacity) {
    // With room for 100, a count of -3 gives 0 and one of 250 gives 100, so a span does not reach
    // past its array.
    return static_cast<std::size_t>(count < 0 ? 0 : count > capacity ? capacity : count);
  };
  set.x = {x_.get(), within(set.nxc, axis_capacity_)};
  set.y = {y_.get(), within(set.nyc, axis_capacity_)};
  set.data = {data_.get(), within(set.ndata, value_capacity_)};
  set.e = {e_.get(), within(set.ndata, value_capacity_)};
  if (r.status == kNoMoreDataSets) {
    result.end = ReadEnd::NoMoreData;
    // Where the file ended, from the report: bytes left over of a further
    // data set's first record, or a last record whose end the file lacks
    // (its trailing length word cut), are both an end inside a record.
    result.ends_inside_record =
        r.file_end == GET2DA_END_IN_FIRST_RECORD || r.file_end == GET2DA_END_INSIDE_RECORD;
    if (format_ == Format::Binary) {
      // The file's structure, which the reader does not check (it never
      // compares a trailing length word with the leading one): the first
      // break, with its byte offset.
      if (const std::string f = framing_break(file_); !f.empty())
        result.file_problem = "binary framing: " + f;
    } else {
      // The end of the data is where CR LF endings get reported even if each data set was read
      // without a complaint.
      result.file_problem = hazards().line_endings();
    }
    // Callers take the first message at the end of the data without looking whether there is one.
    if (result.messages.empty()) result.messages.emplace_back("no data set left");
    return result;
  }
  // A failed statement other than an axis's, or an invalid layout flag,
  // ended the call early: the unit is no longer at the start of a data set.
  const bool axis_record = r.record >= GET2DA_RECORD_X_COUNT && r.record <= GET2DA_RECORD_Y_AXIS;
  // An axis that fails to read does not end the call by itself, so the next data set can still be
  // reached. It does when the file ended there.
  const bool ended_early = r.status == kFailed &&
                           ((r.outcome != 0 && !axis_record) || r.record == GET2DA_RECORD_FLAG ||
                            r.file_end != GET2DA_END_NOT_MET);
  if (ended_early) result.stopped_early = true;
  // A reason set in the loop, a data set too large to hold, goes before what the report says.
  if (result.located.empty() && r.status == kFailed)
    result.located = located_failure(r, format_, set.iflag);
  // Reached when located_failure had nothing to tell. For 10 cells, 10 coordinates (points) or 11
  // (bin boundaries) pass and 12 are reported; X is looked at first, and one finding is enough.
  if (result.located.empty() && r.status == kFailed) {
    // A doubtful data set: axes that do not match the grid.
    for (const auto& [name, count, cells] :
         {std::tuple{"X", r.x_count, r.nx}, std::tuple{"Y", r.y_count, r.ny}})
      if (count >= 0 && cells >= 0 && count != cells && count != cells + 1 && result.located.empty())
        result.located = std::string(name) + " axis of the data set " +
                         (format_ == Format::Text ? "from line " + std::to_string(r.start.line)
                                                  : "at byte " + std::to_string(r.start.offset)) +
                         ": " + std::to_string(count) +
                         " coordinates for a grid " + std::to_string(cells) + (name[0] == 'X' ? " wide" : " high") +
                         " (" + std::to_string(cells) + " points or " + std::to_string(cells + 1) +
                         " bin boundaries expected)";
  }
  if (!result.messages.empty() && format_ == Format::Text) {
    // The field that failed holds a tab, or the file has CR LF endings or a
    // tab somewhere: the likeliest cause first.
    const TextHazards& h = hazards();
    // The offset in the field gives the column: a field from column 11 with its tab at index 3
    // names column 14.
    const char* tab = std::strchr(r.field, '\t');
    if (tab != nullptr && r.first_column > 0)
      result.cause = "line " + std::to_string(r.line) + ", column " +
                     std::to_string(r.first_column + (tab - r.field)) +
                     " holds a tab, which fixed fields take as one character, not as blanks";
    else
      result.cause = h.cr_line ? h.line_endings() : h.tab();
  }
  set.x_failed = r.x_axis == GET2DA_AXIS_FAILED;
  set.y_failed = r.y_axis == GET2DA_AXIS_FAILED;
  // An axis that failed is emptied even when the rest of the data set was read, so leftovers are
  // not taken for coordinates.
  if (set.x_failed) set.x = {};
  if (set.y_failed) set.y = {};
  if (result.stopped_early) {
    // The parts of the data set before the failed record are known.
    const int failed = r.record == GET2DA_RECORD_NONE ? GET2DA_RECORD_VALUES : r.record;
    set.x_code_known = failed > GET2DA_RECORD_X_CODE;
    set.y_code_known = failed > GET2DA_RECORD_Y_CODE;
    set.user_known = failed > GET2DA_RECORD_USER_COUNT;
    set.x_known = failed > GET2DA_RECORD_X_AXIS && !set.x_failed;
    set.y_known = failed > GET2DA_RECORD_Y_AXIS && !set.y_failed;
    set.grid_known = failed > GET2DA_RECORD_FLAG ||
                     (failed == GET2DA_RECORD_FLAG && r.outcome == 0);
    // Values of a read that broke off are dropped whole, even if some of them arrived.
    set.data = set.e = {};
    if (!set.x_known) set.x = {};
    if (!set.y_known) set.y = {};
  } else {
    set.x_known = !set.x_failed;
    set.y_known = !set.y_failed;
  }
  return result;
}

// The outcome is lost here, so a caller who needs to know whether the file was finished calls
// close itself and looks at the result.
Writer::~Writer() { (void)close(); }

int Writer::open(const std::string& path, Format format) {
  (void)close();
  format_ = format;
  int unit = -1;
  // OLD is Fortran's status for a file that must exist, so the caller creates it beforehand.
  const int iostat = connect(unit, path, "OLD", format);
  if (iostat == 0) unit_ = unit;
  return iostat;
}

int Writer::close() {
  int iostat = 0;
  if (unit_ >= 0) iostat = disconnect(unit_);
  // Reset even when the disconnect fails, so a second close returns 0 and does not touch the unit
  // again.
  unit_ = -1;
  return iostat;
}

Writer::Written Writer::write(const DataSet& set) {
  const int unit = unit_;
  float scale = 1.0f;  // the reader has applied the file's scale already
  // The writer gets a copy, and `set` stays const.
  int izcode = set.izcode;
  auto put = format_ == Format::Text ? put2da_ : put2db_;
  Written w;
  {
    CaughtMessages caught(w.messages);
    put(&unit, &set.iflag, set.x.data(), set.y.data(), set.data.data(), set.e.data(), &scale,
        &set.ndata, &izcode, &set.nxc, &set.ixmode, &set.ixcode, &set.nyc, &set.iymode,
        &set.iycode, set.longtitle1, set.xcaption, set.xcaption2, set.ycaption, set.ycaption2,
        set.zcaption, set.zcaption2, &set.nuserecs, set.longtitle2, set.longtitle3, kTitleLen,
        kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen,
        kTitleLen);
  }
  get2da_report report{};
  get2da_last_report(&report);
  // The report's status alone decides; messages can be there after a success too.
  w.ok = report.status == 0;
  // Callers print the first message of a failed write, so there has to be one.
  if (!w.ok && w.messages.empty()) w.messages.emplace_back("the writer failed");
  return w;
}

}  // namespace ds2d
