// Scale rules, message lines and the steps of the walks, shared by the
// readers and writers.
#include "dataset/dataset.h"

#include <cmath>
#include <limits>

#include "dataset/walk.h"
#include "recio/recio.h"

namespace dataset {

namespace {

inline constexpr std::int64_t kPointAxis = 0;  // one coordinate per column or row
inline constexpr std::int64_t kBinAxis = 1;    // bin boundaries, one more

// Derives the mode from the surplus of coordinates over the dimension: 11 coordinates for 10
// columns give 1, 10 give 0. A surplus of any other size returns false and leaves mode as it was.
bool set_axis_mode(int dimension, int coordinates, int& mode) {
  const std::int64_t extra = difference(coordinates, dimension);
  if (extra != kPointAxis && extra != kBinAxis) return false;
  mode = static_cast<int>(extra);
  return true;
}

}  // namespace

std::int64_t writer_grid_size(int nxc, int ixmode, int nyc, int iymode) {
  const std::int64_t columns = difference(nxc, ixmode), rows = difference(nyc, iymode);
  std::int64_t n = 0;
  if (!__builtin_mul_overflow(columns, rows, &n)) return n;
  // The product can exceed 64 bits, since each difference may need 33; it then saturates by sign,
  // so a later size comparison still comes out the right way.
  return (columns < 0) == (rows < 0) ? std::numeric_limits<std::int64_t>::max()
                                     : std::numeric_limits<std::int64_t>::min();
}

// On entry args.ndata is the capacity, on return the number of values to take: a 10 by 5 grid with
// ndata 40 is cut to 40. Conflicts and a cut set izcode but don't stop the later checks, so one
// call can write all three messages.
std::size_t check_grid(ReaderArgs& args, int nx, int ny, const GridMessages& messages) {
  bool failed = false;
  if (!set_axis_mode(nx, args.nxc, args.ixmode)) {
    write_message(messages.x_conflict);
    args.izcode = kFailed;
    failed = true;
  }
  if (!set_axis_mode(ny, args.nyc, args.iymode)) {
    write_message(messages.y_conflict);
    args.izcode = kFailed;
    failed = true;
  }
  std::int64_t n = grid_product(nx, ny);
  const bool cut = n > args.ndata;
  if (cut) {
    write_message(messages.data_too_small);
    args.izcode = kFailed;
    n = args.ndata;
    failed = true;
  }
  note_grid(nx, ny, cut, failed);
  // The cut bounds n from above only; a negative product too low for an int becomes 0 before the
  // cast.
  if (n < std::numeric_limits<int>::min()) n = 0;
  args.ndata = static_cast<int>(n);
  return run_length(n);
}

bool reader_scale_applies(float scale) {
  // A NaN fails the comparison and so leaves the values alone.
  return std::fabs(scale - 1.0f) > kReaderScaleTolerance;
}

namespace {

// v[0..n) times scale, in blocks of a fixed length the compiler vectorises.
void scale_values(float scale, float* v, std::size_t n) {
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) v[i + k] *= scale;
  }
  // The remainder after the full blocks: for n = 35, elements 32 to 34.
  for (; i < n; ++i) v[i] *= scale;
}

}  // namespace

void apply_reader_scale(float scale, float* data, float* e, int n) {
  if (!reader_scale_applies(scale) || n <= 0 || data == nullptr) return;
  scale_values(scale, data, static_cast<std::size_t>(n));
  scale_values(scale, e, static_cast<std::size_t>(n));
}

// Takes the bytes as binary when the first record is framed by two equal little-endian lengths: an
// 80-byte title has 80 in bytes 0 to 3 and again in 84 to 87.
int detect_format(const char* bytes, long long n) {
  constexpr long long kWord = 4;
  if (bytes == nullptr || n < 2 * kWord) return GET2DA_FORMAT_TEXT;
  const auto byte = [&](long long i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  const auto length =
      static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24);
  // Subtracting from n keeps the trailing length word inside the buffer.
  if (length < 0 || n - 2 * kWord < length) return GET2DA_FORMAT_TEXT;
  const long long again = kWord + length;
  for (long long i = 0; i < kWord; ++i) {
    if (bytes[again + i] != bytes[i]) return GET2DA_FORMAT_TEXT;
  }
  return GET2DA_FORMAT_BINARY;
}

void apply_writer_scale_floor(float& scale) {
  // The sign is ignored, and a NaN stays, as it fails the comparison.
  if (std::fabs(scale) < kWriterScaleFloor) scale = 1.0f;
}

bool ReadStep::operator()(recio::Outcome o, int record) const {
  if (o.ok()) return true;
  write_message(o.end_of_file() ? messages_.end_of_file : messages_.read_error);
  izcode_ = kFailed;
  note_read_failure(o, record);
  return false;
}

bool WriteStep::operator()(recio::Outcome o, int record) const {
  if (o.ok()) return true;
  write_message(messages_.write_failed);
  args_.izcode = kFailed;
  note_write_failure(o, record);
  return false;
}

void WriteStep::fail(std::string_view message) const {
  write_message(message);
  args_.izcode = kFailed;
  // No transfer failed here, hence a success outcome and no record.
  note_write_failure(recio::kSuccess, GET2DA_RECORD_NONE);
}

}  // namespace dataset
