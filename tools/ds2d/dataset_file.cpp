// Recognising data-set files and moving data sets through the library's
// exported readers and writers, catching the message lines they write.
#include "dataset_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "get2da.h"

namespace ds2d {
namespace {

constexpr int kReaderUnit = 21;
constexpr int kWriterUnit = 22;
constexpr int kLengthWordBytes = 4;

// Outcome numbers of the record I/O layer that connecting a unit can give.
struct OutcomeText {
  int number;
  const char* text;
};
constexpr OutcomeText kOutcomeTexts[] = {
    {-1, "end of file"},      {100, "error in format"},  {101, "illegal unit number"},
    {107, "null file name"},  {108, "can't stat file"},  {113, "out of free space"},
    {126, "can't read file"}, {127, "can't write file"},
};

// Message lines after which the reader goes on with the data set; any other
// message ends its call early, away from the start of the next data set.
constexpr std::string_view kContinuingPrefixes[] = {
    "ERROR IN GET2DA - GETAXIS",
    "ERROR IN GET2DB - GETAXISB",
    "WARNING: ",
    "ERROR: DATA ARRAY TOO SMALL IN GET2D",
};
constexpr std::string_view kNoMoreDataSetsText = "ERROR - NO MORE DATA SETS IN FILE";

std::int32_t little_endian(const unsigned char* b) {
  const std::uint32_t bits = std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                             std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
  return static_cast<std::int32_t>(bits);
}

// Fills the title before a reader call, to see whether the call stored into it.
constexpr char kUntouched = '\x01';

bool continues(std::string_view message) {
  for (std::string_view p : kContinuingPrefixes)
    if (message.starts_with(p)) return true;
  return false;
}

// The reader's arrays, allocated once at their capacities. calloc leaves the
// zero pages to the system, so only what a reader fills costs memory.
struct FreeFloats {
  void operator()(float* p) const { std::free(p); }
};
using Floats = std::unique_ptr<float[], FreeFloats>;
Floats zeroed(int n) {
  auto* p = static_cast<float*>(std::calloc(static_cast<std::size_t>(n), sizeof(float)));
  if (p == nullptr) throw std::runtime_error("no memory for the reader's arrays");
  return Floats(p);
}
struct Workspace {
  Floats x = zeroed(kAxisCapacity), y = zeroed(kAxisCapacity);
  Floats data = zeroed(kValueCapacity), e = zeroed(kValueCapacity);
};

Workspace& workspace() {
  static Workspace w;
  return w;
}

// One file for all captures of the process, emptied before each.
int capture_file() {
  static int fd = [] {
    // In memory where the system allows it, else an unnamed temporary file.
    const int m = ::memfd_create("ds2d-messages", MFD_CLOEXEC);
    if (m >= 0) return m;
    std::FILE* f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("cannot make a file for the reader's messages");
    return ::dup(fileno(f));
  }();
  if (fd < 0) throw std::runtime_error("cannot make a file for the reader's messages");
  return fd;
}

// Whether the file can be read twice: a regular file or a device. Pipes,
// sockets and terminals cannot.
bool seekable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // uopen_ tells why it cannot be opened
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return false;
  if (S_ISCHR(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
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
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir && *dir ? dir : "/tmp") + "/ds2d-input-XXXXXX";
  const int out = ::mkstemp(name.data());
  if (out < 0) return errno;
  const bool standard_input = path == kStandardInput;
  const int in = standard_input ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int err = in < 0 ? errno : 0;
  char buffer[1 << 16];
  while (err == 0) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) err = errno;
    if (got <= 0) break;
    for (ssize_t put = 0; put < got && err == 0;) {
      const ssize_t n = ::write(out, buffer + put, static_cast<std::size_t>(got - put));
      if (n < 0 && errno != EINTR) err = errno;
      if (n > 0) put += n;
    }
  }
  if (in >= 0 && !standard_input) ::close(in);
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(name.c_str());
    return err;
  }
  copy = name;
  return 0;
}

const char* form_of(Format f) { return f == Format::Text ? "FORMATTED" : "UNFORMATTED"; }

int connect(int unit, const std::string& path, const char* status, Format format) {
  int iostat = 0;
  const char* form = form_of(format);
  uopen_(&unit, path.c_str(), status, form, &iostat, static_cast<int>(path.size()),
         static_cast<int>(std::strlen(status)), static_cast<int>(std::strlen(form)));
  return iostat;
}

int disconnect(int unit) {
  int iostat = 0;
  uclose_(&unit, &iostat);
  return iostat;
}

// Splits captured standard output into message lines without their leading blank.
std::vector<std::string> message_lines(std::string_view captured) {
  std::vector<std::string> lines;
  while (!captured.empty()) {
    const std::size_t end = captured.find('\n');
    std::string_view line = captured.substr(0, end);
    if (line.starts_with(' ')) line.remove_prefix(1);  // the message line's blank
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    captured.remove_prefix(end + 1);
  }
  return lines;
}

// Runs `call` with standard output caught; returns the message lines it wrote.
template <typename Call>
std::vector<std::string> messages_of(Call call) {
  Capture capture(STDOUT_FILENO, stdout, capture_file());
  call();
  return message_lines(capture.finish());
}

}  // namespace

const char* format_name(Format f) { return f == Format::Text ? "text" : "binary"; }

Format recognise(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Format::Text;
  Format format = Format::Text;
  unsigned char word[kLengthWordBytes], again[kLengthWordBytes];
  if (std::fread(word, 1, sizeof word, f) == sizeof word) {
    const std::int32_t length = little_endian(word);
    if (length >= 0 && std::fseek(f, static_cast<long>(kLengthWordBytes) + length, SEEK_SET) == 0 &&
        std::fread(again, 1, sizeof again, f) == sizeof again &&
        std::memcmp(word, again, sizeof word) == 0)
      format = Format::Binary;
  }
  std::fclose(f);
  return format;
}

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
    const long long trailer = at + kLengthWordBytes + length;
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
  if (iostat > 0 && iostat < 100) return std::strerror(iostat);
  for (const OutcomeText& t : kOutcomeTexts)
    if (t.number == iostat) return t.text;
  return "error number " + std::to_string(iostat);
}

std::string end_problem(const ReadResult& r) {
  if (!r.file_problem.empty()) return r.file_problem;
  if (!r.ends_inside_record) return "";
  return "the file ends inside a record: " + r.messages.at(0);
}

bool DataSet::grid_consistent() const {
  const long long cells = static_cast<long long>(nx()) * ny();
  return nxc >= 0 && nyc >= 0 && nx() >= 0 && ny() >= 0 && cells == ndata &&
         static_cast<std::size_t>(nxc) <= x.size() && static_cast<std::size_t>(nyc) <= y.size() &&
         data.size() == static_cast<std::size_t>(cells) &&
         e.size() == static_cast<std::size_t>(cells);
}

std::string shape_problem(const DataSet& d) {
  if (d.nxc < 0 || d.nyc < 0)
    return "negative coordinate counts (X " + std::to_string(d.nxc) + ", Y " +
           std::to_string(d.nyc) + "), which the reader takes as given";
  if (d.nx() < 0 || d.ny() < 0 ||
      static_cast<long long>(d.nx()) * d.ny() != static_cast<long long>(d.ndata))
    return "its axes (" + std::to_string(d.nxc) + " X and " + std::to_string(d.nyc) +
           " Y coordinates) do not match its grid of " + std::to_string(d.ndata) + " values";
  return "";
}

std::string content_problem(const DataSet& d, Format format) {
  if (std::string shape = shape_problem(d); !shape.empty()) return shape;
  if (format != Format::Text) return "";
  struct Field {
    const char* name;
    std::span<const char> bytes;
  };
  const Field fields[] = {
      {"the title", {d.longtitle1, kTitleLen}},
      {"user record 1", {d.longtitle2, d.nuserecs >= 1 ? std::size_t{kTitleLen} : 0}},
      {"user record 2", {d.longtitle3, d.nuserecs >= 2 ? std::size_t{kTitleLen} : 0}},
      {"the first X caption", {d.xcaption, kCaptionLen}},
      {"the second X caption", {d.xcaption2, kCaptionLen}},
      {"the first Y caption", {d.ycaption, kCaptionLen}},
      {"the second Y caption", {d.ycaption2, kCaptionLen}},
      {"the first Z caption", {d.zcaption, kCaptionLen}},
      {"the second Z caption", {d.zcaption2, kCaptionLen}},
  };
  for (const Field& f : fields) {
    for (std::size_t k = 0; k < f.bytes.size(); ++k) {
      const std::string at = std::string(f.name) + ", character " + std::to_string(k + 1);
      if (f.bytes[k] == '\t')
        return at + ", is a tab, which the reader keeps as one character (fixed fields do not "
                    "expand tabs)";
      if (f.bytes[k] == '\r')
        return at + ", is a carriage return, which the reader keeps as a character (a line "
                    "ending in CR LF)";
    }
  }
  return "";
}

std::string TextHazards::line_endings() const {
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
  for (int c; (c = std::fgetc(f)) != EOF && (h.cr_line == 0 || h.tab_line == 0);) {
    ++column;
    if (c == '\n') {
      if (after_cr && h.cr_line == 0) h.cr_line = line;
      ++line;
      column = 0;
    } else if (c == '\t' && h.tab_line == 0) {
      h.tab_line = line;
      h.tab_column = column;
    }
    after_cr = c == '\r';
  }
  if (after_cr && h.cr_line == 0) h.cr_line = line;  // the last line, without its line feed
  std::fclose(f);
  return h;
}

std::string Reader::content_problem(const DataSet& set) {
  std::string p = ds2d::content_problem(set, format_);
  if (p.find("carriage return") != std::string::npos && !hazards().line_endings().empty())
    return hazards().line_endings();
  return p;
}

const TextHazards& Reader::hazards() {
  if (!hazards_) hazards_ = text_hazards(file_);
  return *hazards_;
}

std::string text_of_field(std::string_view bytes) {
  // Valid UTF-8: well-formed sequences, no overlong forms, no surrogates,
  // nothing beyond U+10FFFF.
  bool valid = true;
  for (std::size_t i = 0; i < bytes.size() && valid;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
    if (n == 0 || i + n > bytes.size()) {
      valid = false;
      break;
    }
    std::uint32_t cp = n == 1 ? b : n == 2 ? b & 0x1fu : n == 3 ? b & 0x0fu : b & 0x07u;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + k]);
      if ((c >> 6) != 0x2) valid = false;
      cp = cp << 6 | (c & 0x3fu);
    }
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
      out += static_cast<char>(0xc0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3f));
    }
  }
  return out;
}

std::string trimmed(std::span<const char> field) {
  std::size_t n = field.size();
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field.data(), n);
}

Capture::Capture(int fd, std::FILE* stream, int file) : fd_(fd), stream_(stream), file_(file) {
  std::fflush(stream_);
  if (::ftruncate(file_, 0) != 0 || ::lseek(file_, 0, SEEK_SET) != 0)
    throw std::runtime_error("cannot empty the file for the reader's messages");
  saved_ = ::dup(fd_);
  if (saved_ < 0 || ::dup2(file_, fd_) < 0) {
    if (saved_ >= 0) ::close(saved_);
    saved_ = -1;
    throw std::runtime_error("cannot catch the reader's messages");
  }
}

Capture::~Capture() { (void)finish(); }

std::string Capture::finish() {
  if (saved_ < 0) return {};
  std::fflush(stream_);
  ::dup2(saved_, fd_);
  ::close(saved_);
  saved_ = -1;
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(file_, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

Reader::~Reader() { close(); }

int Reader::open(const std::string& path, std::optional<Format> format) {
  close();
  file_ = path;
  hazards_.reset();
  if (path == kStandardInput || !seekable(path)) {
    if (const int err = copy_input(path, copy_); err != 0) return err;
    file_ = copy_;
  }
  format_ = format ? *format : recognise(file_);
  const int iostat = connect(kReaderUnit, file_, "OLD", format_);
  if (iostat == 0) unit_ = kReaderUnit;
  return iostat;
}

void Reader::close() {
  if (unit_ >= 0) (void)disconnect(unit_);
  unit_ = -1;
  if (!copy_.empty()) ::unlink(copy_.c_str());
  copy_.clear();
}

ReadResult Reader::next(DataSet& set) {
  Workspace& w = workspace();
  set.nxc = kAxisCapacity;
  set.nyc = kAxisCapacity;
  set.ndata = kValueCapacity;
  set.ixmode = 0;
  set.iymode = 0;
  // Fields a failed read does not reach come back blank.
  for (char* field : {set.longtitle2, set.longtitle3}) std::memset(field, ' ', kTitleLen);
  for (char* field :
       {set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption, set.zcaption2})
    std::memset(field, ' ', kCaptionLen);
  std::memset(set.longtitle1, kUntouched, sizeof set.longtitle1);
  set.ixcode = set.iycode = set.izcode = set.nuserecs = set.iflag = kUnset;
  const int unit = unit_;
  auto read = format_ == Format::Text ? get2da_ : get2db_;
  ReadResult result;
  result.messages = messages_of([&] {
    read(&unit, w.x.get(), w.y.get(), w.data.get(), w.e.get(), &set.ndata, &set.izcode, &set.iflag,
         &set.nxc, &set.ixmode, &set.ixcode, &set.nyc, &set.iymode, &set.iycode, set.longtitle1,
         set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption, set.zcaption2,
         &set.nuserecs, set.longtitle2, set.longtitle3, kTitleLen, kCaptionLen, kCaptionLen,
         kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  });
  // Counts as the reader left them, kept within the arrays for whoever looks.
  auto within = [](int count, int capacity) {
    return static_cast<std::size_t>(count < 0 ? 0 : count > capacity ? capacity : count);
  };
  set.x = {w.x.get(), within(set.nxc, kAxisCapacity)};
  set.y = {w.y.get(), within(set.nyc, kAxisCapacity)};
  set.data = {w.data.get(), within(set.ndata, kValueCapacity)};
  set.e = {w.e.get(), within(set.ndata, kValueCapacity)};
  if (set.izcode == kNoMoreDataSets && result.messages.size() == 1 &&
      result.messages[0].starts_with(kNoMoreDataSetsText)) {
    result.end = ReadEnd::NoMoreData;
    // The reader takes a file that ends inside a title record for one that
    // ends before it: a text title it began to read, or a binary file whose
    // framing does not close at its end, shows that.
    const bool title_touched = std::any_of(std::begin(set.longtitle1), std::end(set.longtitle1),
                                           [](char c) { return c != kUntouched; });
    result.ends_inside_record = title_touched;
    if (format_ == Format::Binary) {
      if (const std::string f = framing_break(file_); !f.empty())
        result.file_problem = "binary framing: " + f;
    } else {
      result.file_problem = hazards().line_endings();
    }
    if (!title_touched) std::memset(set.longtitle1, ' ', kTitleLen);
    return result;
  }
  for (const std::string& m : result.messages)
    if (!continues(m)) result.stopped_early = true;
  if (!result.messages.empty() && format_ == Format::Text) {
    const TextHazards& h = hazards();
    result.cause = h.cr_line ? h.line_endings() : h.tab();
  }
  // Entries a failed read did not reach hold what earlier calls left: a read
  // that ended early shows no values, an axis that failed no coordinates.
  const bool axis_failed =
      std::any_of(result.messages.begin(), result.messages.end(),
                  [](const std::string& m) { return m.starts_with("ERROR IN GET2D"); });
  if (axis_failed && set.ixcode == kFailed) set.x = {};
  if (axis_failed && set.iycode == kFailed) set.y = {};
  if (result.stopped_early) {
    set.data = set.e = {};
    // An axis the read did not reach keeps the capacity passed as its count
    // (an axis cut to the capacity says so in a warning).
    const bool cut =
        std::any_of(result.messages.begin(), result.messages.end(),
                    [](const std::string& m) { return m.starts_with("WARNING: TOO MANY"); });
    set.user_known = set.nuserecs != kUnset;
    set.x_known = set.user_known && (set.nxc != kAxisCapacity || cut);
    set.y_known = set.x_known && (set.nyc != kAxisCapacity || cut);
    set.grid_known = set.iflag != kUnset;
    if (!set.x_known) set.x = {};
    if (!set.y_known) set.y = {};
  }
  return result;
}

Writer::~Writer() { (void)close(); }

int Writer::open(const std::string& path, Format format) {
  (void)close();
  format_ = format;
  const int iostat = connect(kWriterUnit, path, "OLD", format);
  if (iostat == 0) unit_ = kWriterUnit;
  return iostat;
}

int Writer::close() {
  int iostat = 0;
  if (unit_ >= 0) iostat = disconnect(unit_);
  unit_ = -1;
  return iostat;
}

std::vector<std::string> Writer::write(const DataSet& set) {
  const int unit = unit_;
  float scale = 1.0f;  // the reader has applied the file's scale already
  int izcode = set.izcode;
  auto put = format_ == Format::Text ? put2da_ : put2db_;
  return messages_of([&] {
    put(&unit, &set.iflag, set.x.data(), set.y.data(), set.data.data(), set.e.data(), &scale,
        &set.ndata, &izcode, &set.nxc, &set.ixmode, &set.ixcode, &set.nyc, &set.iymode, &set.iycode,
        set.longtitle1, set.xcaption, set.xcaption2, set.ycaption, set.ycaption2, set.zcaption,
        set.zcaption2, &set.nuserecs, set.longtitle2, set.longtitle3, kTitleLen, kCaptionLen,
        kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kCaptionLen, kTitleLen, kTitleLen);
  });
}

}  // namespace ds2d
