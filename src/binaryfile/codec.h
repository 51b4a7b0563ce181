// The binary data-set file's records, one unformatted record per call, for
// the walks of dataset/walk.h: the reader's side is in get2db.cpp, the
// writer's in put2db.cpp. A codec serves one call of GET2DB or PUT2DB on one unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dataset/dataset.h"
#include "dataset/walk.h"
#include "recio/recio.h"

namespace binaryfile {

class BinaryCodec {
 public:
  explicit BinaryCodec(const int& ind) : ind_(ind) {}

  static const dataset::ReaderMessages kReaderMessages;  // GET2DB's
  static const dataset::WriterMessages kWriterMessages;  // PUT2DB's

  // Reading: each record's fields from the start of its payload (a longer
  // payload is passed over, a shorter one fails); the axes by GETAXISB.
  recio::Outcome read_title(dataset::Title longtitle);
  recio::Outcome read_code(int& code, dataset::Caption caption, dataset::Caption caption2);
  recio::Outcome read_count(int& nuserecs);
  recio::Outcome read_user_record(dataset::Title longtitle) { return read_title(longtitle); }
  recio::Outcome pass_over_record();
  void read_axis(int& count, const int& capacity, int& status, float* coordinates);
  recio::Outcome read_dimensions(int& nx, int& ny, float& scale);
  recio::Outcome read_flag(int& iflag);
  recio::UnformattedRead value_read();
  // The values (and errors) as iflag lays them out, with the scale rule
  // applied: read_by_layout's arguments and result, after the scale.
  bool read_values(int iflag, float* data, float* e, std::size_t n, float scale,
                   recio::Outcome& o);

  // Writing: the same records, fields as they stand in memory.
  recio::Outcome write_title(dataset::ConstTitle longtitle);
  recio::Outcome write_code(int code, dataset::ConstCaption caption,
                            dataset::ConstCaption caption2);
  recio::Outcome write_count(int nuserecs);
  recio::Outcome write_user_record(dataset::ConstTitle longtitle) { return write_title(longtitle); }
  recio::Outcome write_axis_count(int count);
  recio::Outcome write_coordinates(const float* coordinates, int count);
  recio::Outcome write_dimensions(std::int64_t columns, std::int64_t rows, float scale);
  recio::Outcome write_flag(int iflag);
  recio::UnformattedWrite value_write();

 private:
  const int& ind_;
  // The format text of the flag record: taken and ignored, or "(*)" written.
  std::array<char, dataset::kFormatLen> fmt_{};
};

}  // namespace binaryfile
