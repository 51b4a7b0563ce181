// The text data-set file's records, one per call, for the walks of
// dataset/walk.h: the reader's side is in get2da.cpp, the writer's in
// put2da.cpp. A codec serves one call of GET2DA or PUT2DA on one unit.
#pragma once

#include <array>
#include <cstdint>

#include "dataset/dataset.h"
#include "dataset/walk.h"
#include "recio/recio.h"

namespace textfile {

class TextCodec {
 public:
  explicit TextCodec(const int& ind) : ind_(ind) {}

  static const dataset::ReaderMessages kReaderMessages;  // GET2DA's
  static const dataset::WriterMessages kWriterMessages;  // PUT2DA's

  // Reading: title and user records under "(A80)", code records and the
  // user-record count under "(I3,2A40)", the axes by GETAXIS, the dimensions
  // list-directed, the flag record with the value format text, and the
  // values under that text.
  recio::Outcome read_title(dataset::Title longtitle);
  recio::Outcome read_code(int& code, dataset::Caption caption, dataset::Caption caption2);
  recio::Outcome read_count(int& nuserecs);
  recio::Outcome read_user_record(dataset::Title longtitle) { return read_title(longtitle); }
  recio::Outcome pass_over_record();
  void read_axis(int& count, const int& capacity, int& status, float* coordinates);
  recio::Outcome read_dimensions(int& nx, int& ny, float& scale);
  recio::Outcome read_flag(int& iflag);
  recio::FormattedRead value_read();

  // Writing: the same records under the layouts of layouts.h, the values
  // under "(1P8E12.4)", which the flag record carries.
  recio::Outcome write_title(dataset::ConstTitle longtitle);
  recio::Outcome write_code(int code, dataset::ConstCaption caption,
                            dataset::ConstCaption caption2);
  recio::Outcome write_count(int nuserecs);
  recio::Outcome write_user_record(dataset::ConstTitle longtitle) { return write_title(longtitle); }
  recio::Outcome write_axis_count(int count);
  recio::Outcome write_coordinates(const float* coordinates, int count);
  recio::Outcome write_dimensions(std::int64_t columns, std::int64_t rows, float scale);
  recio::Outcome write_flag(int iflag);
  recio::FormattedWrite value_write();

 private:
  const int& ind_;
  // The value format text: read from the flag record, or the one written there.
  std::array<char, dataset::kFormatLen> fmt_{};
};

}  // namespace textfile
