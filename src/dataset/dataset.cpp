// Scale rules and message lines shared by the readers and writers.
#include "dataset/dataset.h"

#include <cmath>

#include "recio/recio.h"

namespace dataset {

bool reader_scale_applies(float scale) {
  // A NaN fails the comparison and so leaves the values alone.
  return std::fabs(scale - 1.0f) > kReaderScaleTolerance;
}

void apply_reader_scale(float scale, float* data, float* e, int n) {
  if (!reader_scale_applies(scale) || n <= 0) return;
  for (int i = 0; i < n; ++i) data[i] *= scale;
  for (int i = 0; i < n; ++i) e[i] *= scale;
}

void apply_writer_scale_floor(float& scale) {
  if (std::fabs(scale) < kWriterScaleFloor) scale = 1.0f;
}

void write_message(std::string_view text) {
  // Message lines carry no trap: a failure to write standard output is ignored.
  (void)recio::write_list_chars(recio::kStdOutUnit, text);
}

}  // namespace dataset
