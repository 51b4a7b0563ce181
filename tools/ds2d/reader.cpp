// A reader: one unit on one file (a copy of an input that cannot seek), a
// data set per call, read again with larger arrays where it declares more
// than they hold, and what the call reached from the library's report.
#include "reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include "file_io.h"
#include "input.h"
#include "read_reach.h"
#include "units.h"

namespace ds2d {
namespace {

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
    err = write_whole(out, std::string_view(buffer, static_cast<std::size_t>(got)));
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

// Bytes for people: "512 bytes", "3.2 MB", "16.0 GB".
std::string byte_size(double bytes) {
  char buf[32];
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
  return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0;
}

// What a report declares: the longer axis, and the grid's values.
long long declared_axis(const get2da_report& r) {
  return std::max<long long>(r.x_count, r.y_count);
}
long long declared_values(const get2da_report& r) {
  return r.nx > 0 && r.ny > 0 ? static_cast<long long>(r.nx) * r.ny : 0;
}
// Values and errors, and both axes.
double bytes_needed(const get2da_report& r) {
  return 8.0 * static_cast<double>(declared_values(r)) +
         8.0 * static_cast<double>(declared_axis(r));
}

// Which parts of the data set the read reached, and the arrays it left unknown.
void mark_known(DataSet& set, const ReadResult& result) {
  const get2da_report& r = result.report;
  set.x_failed = r.x_axis == GET2DA_AXIS_FAILED;
  set.y_failed = r.y_axis == GET2DA_AXIS_FAILED;
  if (set.x_failed) set.x = {};
  if (set.y_failed) set.y = {};
  if (!result.stopped_early) {
    set.x_known = !set.x_failed;
    set.y_known = !set.y_failed;
    return;
  }
  // The parts of the data set before the failed record are known.
  const int failed = programs::stopped_at(r);
  set.x_code_known = failed > GET2DA_RECORD_X_CODE;
  set.y_code_known = failed > GET2DA_RECORD_Y_CODE;
  set.user_known = failed > GET2DA_RECORD_USER_COUNT;
  set.x_known = failed > GET2DA_RECORD_X_AXIS && !set.x_failed;
  set.y_known = failed > GET2DA_RECORD_Y_AXIS && !set.y_failed;
  set.grid_known = failed > GET2DA_RECORD_FLAG || (failed == GET2DA_RECORD_FLAG && r.outcome == 0);
  set.data = set.e = {};
  if (!set.x_known) set.x = {};
  if (!set.y_known) set.y = {};
}

}  // namespace

std::string Reader::content_problem(const DataSet& set) {
  bool carriage_return = false;
  std::string p = ds2d::content_problem(set, format_, last_start_.line, &carriage_return);
  if (carriage_return && !hazards().line_endings().empty()) return hazards().line_endings();
  // The data set as a whole: where it begins.
  if (!p.empty() && !p.starts_with("line "))
    p = (format_ == Format::Text ? "from line " + std::to_string(last_start_.line)
                                 : "at byte " + std::to_string(last_start_.offset)) +
        ": " + p;
  return p;
}

const TextHazards& Reader::hazards() {
  if (!hazards_) hazards_ = text_hazards(file_);
  return *hazards_;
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
  int unit = -1;
  const int iostat = connect(unit, file_, "OLD", format_);
  if (iostat == 0) unit_ = unit;
  return iostat;
}

void Reader::close() {
  if (unit_ >= 0) (void)disconnect(unit_);
  unit_ = -1;
  if (!copy_.empty()) ::unlink(copy_.c_str());
  copy_.clear();
}

bool Reader::reserve(long long axis, long long values) {
  auto grow = [](Floats& a, long long n) {
    auto* p = static_cast<float*>(std::calloc(static_cast<std::size_t>(n), sizeof(float)));
    if (p == nullptr) return false;
    a.reset(p);
    return true;
  };
  if (axis > axis_capacity_) {
    if (!grow(x_, axis) || !grow(y_, axis)) {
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

std::string Reader::make_room(const get2da_report& r) {
  const long long axis = declared_axis(r), values = declared_values(r);
  const double memory = physical_memory();
  std::error_code ec;
  const auto file_bytes = static_cast<long long>(std::filesystem::file_size(file_, ec));
  if (values > std::numeric_limits<int>::max())
    return "more than the " + std::to_string(std::numeric_limits<int>::max()) +
           " values a reader call can take";
  if (format_ == Format::Binary && !ec && 4 * std::max(values, axis) > file_bytes)
    // Each binary value and coordinate takes 4 bytes of the file.
    return "more than the file's " + std::to_string(file_bytes) + " bytes hold";
  if (memory > 0 && bytes_needed(r) > memory)
    return "more than this machine's memory (" + byte_size(memory) + ")";
  if (!reserve(std::max<long long>(axis, axis_capacity_),
               std::max<long long>(values, value_capacity_)))
    return "more than the memory at hand";
  return "";
}

void Reader::call_reader(DataSet& set, ReadResult& result) {
  const int unit = unit_;
  auto read = format_ == Format::Text ? get2da_ : get2db_;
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
}

void Reader::read_rounds(DataSet& set, ReadResult& result) {
  get2da_position start{};
  int iostat = 0;
  get2da_unit_position(&unit_, &start, &iostat);
  const int unit = unit_;
  // Read; where the file declares more than the arrays hold, return to the
  // data set's start and read again with room for it. A text axis that was
  // cut misreads what follows it, so each round may learn a larger count.
  for (int round = 0;; ++round) {
    call_reader(set, result);
    const get2da_report& r = result.report;
    const bool cut = r.x_axis == GET2DA_AXIS_CUT || r.y_axis == GET2DA_AXIS_CUT || r.data_cut;
    if (!cut || round >= 3) return;
    std::string too_large = make_room(r);
    if (too_large.empty()) {
      get2da_unit_seek(&unit, &start, &iostat);
      if (iostat == 0) continue;
      too_large = "it cannot be read again from its start: " + outcome_text(iostat);
    }
    result.located = "it declares " + std::to_string(r.x_count) + " X and " +
                     std::to_string(r.y_count) + " Y coordinates and a grid of " +
                     std::to_string(r.nx) + " x " + std::to_string(r.ny) + " values (" +
                     byte_size(bytes_needed(r)) + " for values, errors and axes), " + too_large;
    result.stopped_early = true;
    return;
  }
}

void Reader::note_file_end(ReadResult& result) {
  const get2da_report& r = result.report;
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
    result.file_problem = hazards().line_endings();
  }
  if (result.messages.empty()) result.messages.emplace_back("no data set left");
}

ReadResult Reader::next(DataSet& set) {
  ReadResult result;
  if (!reserve(kFirstAxisCapacity, kFirstValueCapacity)) {
    result.located = "no memory for the reader's first arrays";
    result.stopped_early = true;
    return result;
  }
  read_rounds(set, result);
  const get2da_report& r = result.report;
  last_start_ = r.start;
  // Counts as the reader left them, kept within the arrays for whoever looks.
  auto within = [](int count, int capacity) {
    return static_cast<std::size_t>(count < 0 ? 0 : count > capacity ? capacity : count);
  };
  set.x = {x_.get(), within(set.nxc, axis_capacity_)};
  set.y = {y_.get(), within(set.nyc, axis_capacity_)};
  set.data = {data_.get(), within(set.ndata, value_capacity_)};
  set.e = {e_.get(), within(set.ndata, value_capacity_)};
  if (r.status == kNoMoreDataSets) {
    note_file_end(result);
    return result;
  }
  // A failed statement other than an axis's, or an invalid layout flag,
  // ended the call early: the unit is no longer at the start of a data set.
  if (programs::ended_early(r)) result.stopped_early = true;
  if (result.located.empty() && r.status == kFailed)
    result.located = located_failure(r, format_, set.iflag);
  // A doubtful data set: axes that do not match the grid.
  if (result.located.empty() && r.status == kFailed) result.located = axes_mismatch(r, format_);
  // The field that failed holds a tab, or the file has CR LF endings or a
  // tab somewhere: the likeliest cause first.
  if (!result.messages.empty() && format_ == Format::Text)
    result.cause = likely_cause(r, hazards());
  mark_known(set, result);
  return result;
}

}  // namespace ds2d
