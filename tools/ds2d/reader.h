// Reading the data sets of one file through the library's exported readers.
#pragma once

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "data_set.h"
#include "format_detection.h"
#include "get2da.h"
#include "read_result.h"
#include "text_hazards.h"

namespace ds2d {

// Capacities of a reader's first call; a data set that declares more is read
// again with arrays of its declared size.
inline constexpr int kFirstAxisCapacity = 4096;
inline constexpr int kFirstValueCapacity = 1 << 20;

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
  // The reader's calls for one data set: again from its start, with room
  // for what it declares, while its arrays were too small.
  void read_rounds(DataSet& set, ReadResult& result);
  // One call of the reader into `set`, its message lines and report into `result`.
  void call_reader(DataSet& set, ReadResult& result);
  // Grows the arrays to what the report declares: empty when done, else why not.
  std::string make_room(const get2da_report& r);
  // With NoMoreData: where and how the file ended.
  void note_file_end(ReadResult& result);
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

}  // namespace ds2d
