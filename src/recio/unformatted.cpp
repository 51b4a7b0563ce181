// Unformatted sequential statements. A record is a 32-bit little-endian
// length word L, L payload bytes and the same word again; items are their
// bytes as they stand in memory, back to back from the start of the payload.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>

#include "recio/pair_runs.h"
#include "recio/stream.h"

namespace recio {
namespace {

// Items go to and from the file as their bytes in memory, which are the
// file's bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

using LengthWord = std::int32_t;
constexpr std::size_t kLengthWordLen = sizeof(LengthWord);
constexpr std::size_t kWordItemLen = 4;  // an integer or a real item
static_assert(sizeof(int) == kWordItemLen && sizeof(float) == kWordItemLen);
// The payload of one record can hold no more than a length word can say.
constexpr std::int64_t kMaxPayload = std::numeric_limits<LengthWord>::max();
// Items of arrays in turn are gathered for writing in runs of this many bytes.
constexpr std::size_t kGatherLen = 4096;
// Pairs beyond what fits in the stream's buffer are split or gathered
// through a buffer of the unit's instead, so that each backend call moves up
// to 1 MiB (some file systems charge much per call). It is made on first
// use and kept.
constexpr std::size_t kPairRunLen = std::size_t{1} << 20;
char* pair_run_of(Unit& u) {
  if (!u.pair_run) u.pair_run = std::make_unique<char[]>(kPairRunLen);
  return u.pair_run.get();
}

// `count` whole elements at src into the items first, first + 1, ... of
// arrays in turn (item i is element i / k of array i % k for k arrays),
// each times factor when kScaled, else copied bit for bit. The whole turns
// of two arrays are split as pairs.
template <bool kScaled>
void distribute(const char* src, std::size_t count, std::size_t first,
                std::span<float* const> arrays, float factor) {
  const std::size_t k = arrays.size();
  const auto take = [&](std::size_t item, const char* p) {
    float v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (kScaled) v *= factor;
    std::memcpy(arrays[item % k] + item / k, &v, sizeof v);
  };
  std::size_t j = 0;
  for (; j < count && (first + j) % k != 0; ++j) take(first + j, src + j * sizeof(float));
  const std::size_t turns = (count - j) / k;
  const std::size_t at = (first + j) / k;  // the element of each array the turns begin at
  const char* const p = src + j * sizeof(float);
  if (k == 2) {
    split_pairs(p, turns, arrays[0] + at, arrays[1] + at, kScaled, factor);
  } else {
    for (std::size_t t = 0; t < turns; ++t) {
      for (std::size_t a = 0; a < k; ++a) {
        float v;
        std::memcpy(&v, p + (t * k + a) * sizeof(float), sizeof v);
        if constexpr (kScaled) v *= factor;
        std::memcpy(arrays[a] + at + t, &v, sizeof v);
      }
    }
  }
  j += turns * k;
  for (; j < count; ++j) take(first + j, src + j * sizeof(float));
}

// v[0..n) times scale, in blocks of a fixed length the compiler vectorises.
void scale_run(float* v, std::size_t n, float scale) {
  constexpr std::size_t kBlock = 16;
  std::size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    for (std::size_t k = 0; k < kBlock; ++k) v[i + k] *= scale;
  }
  for (; i < n; ++i) v[i] *= scale;
}

Outcome errno_outcome(std::int64_t negative_errno) {
  return Outcome{static_cast<int>(-negative_errno)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading. The start step takes the leading length word; items come from the
// start of the payload; the end step passes over the rest of the payload and
// the trailing word, which is never compared with the leading one.

UnformattedRead::UnformattedRead(int unit) {
  Unit* u = nullptr;
  outcome_ = open_statement(unit, StatementKind::Unformatted, u, hold_, serial_);
  if (!outcome_.ok()) return;
  unit_ = u;
  // The end-of-file flag does not end an unformatted read by itself: the
  // read tries the length word again and meets the end of the file there.
  outcome_ = prepare_read(*u, false);
  if (!outcome_.ok()) return;

  record_ = u->stream.offset();
  std::array<char, kLengthWordLen> word{};
  const std::int64_t got = u->stream.read_bytes(word.data(), word.size());
  if (got < 0) {
    outcome_ = errno_outcome(got);
    return;
  }
  // No byte left, or one to three of a length word: the end of the file.
  if (static_cast<std::size_t>(got) < word.size()) {
    u->end_of_file = true;
    outcome_ = kEndOfFile;
    // No byte at all: the file may end before this record, where the end
    // step of the one before passed over bytes it lacks.
    before_record_ = got == 0 && u->stream.ends_before(record_);
    return;
  }
  std::memcpy(&length_, word.data(), word.size());
  length_read_ = true;
  payload_ = u->stream.offset();
}

// Where the statement stopped: the record's leading length word, and for
// the end of the file whether it came inside the record. Runs only on a failure.
void UnformattedRead::note_failure() {
  note_unit_failure(serial_, unit_, outcome_, false);
  if (!unit_ || (!length_read_ && !outcome_.end_of_file())) return;
  StatementFailure& f = failure_slot();
  f.offset = record_;
  // At the end of the file: inside the record unless not a byte of its
  // length word was there.
  if (outcome_.end_of_file()) {
    f.inside_record = length_read_ || unit_->stream.offset() > record_;
    f.before_record = before_record_;
  }
}

UnformattedRead::~UnformattedRead() {
  if (!finished_) (void)finish();
}

// Takes `count` elements of `element` bytes each. Each element is a step of
// its own: those that fit into the payload are read, and the first that does
// not gives 110 with the position left just after the last element read. A
// negative length fits nothing, not even an item of no bytes.
Outcome UnformattedRead::bytes(void* dst, std::size_t element, std::size_t count) {
  if (!outcome_.ok()) return outcome_;
  if (length_ < 0) return kOffEndOfRecord;
  const std::int64_t room = length_ - taken_;
  std::size_t fit = count;
  if (element > 0) {
    fit = std::min(count, static_cast<std::size_t>(room) / element);
  }
  const std::size_t n = fit * element;
  if (n > 0) {
    const std::int64_t got = unit_->stream.read_bytes(static_cast<char*>(dst), n);
    if (got < 0) return errno_outcome(got);
    // The file ends inside an element: the bytes before the end stay taken.
    if (static_cast<std::size_t>(got) < n) return kEndOfFile;
    taken_ += static_cast<std::int64_t>(n);
  }
  return fit < count ? kOffEndOfRecord : kSuccess;
}

UnformattedRead& UnformattedRead::item(int& v) {
  outcome_ = bytes(&v, sizeof v, 1);
  return *this;
}

UnformattedRead& UnformattedRead::item(float& v) {
  outcome_ = bytes(&v, sizeof v, 1);
  return *this;
}

UnformattedRead& UnformattedRead::item(std::span<char> chars) {
  outcome_ = bytes(chars.data(), chars.size(), 1);
  return *this;
}

UnformattedRead& UnformattedRead::items(std::span<int> v) {
  outcome_ = bytes(v.data(), sizeof(int), v.size());
  return *this;
}

UnformattedRead& UnformattedRead::items(std::span<float> v) {
  outcome_ = bytes(v.data(), sizeof(float), v.size());
  return *this;
}

// A stream that can seek can take the bytes of a record again.
bool UnformattedRead::rereadable() const {
  return unit_ != nullptr && outcome_.ok() && unit_->stream.seekable();
}

// Takes `count` reals like items(), each times scale: a run at a time read
// straight into v and multiplied while it is in the cache. A statement
// known to fail (too few bytes in the record) takes them unscaled.
UnformattedRead& UnformattedRead::items(std::span<float> v, float scale) {
  if (!outcome_.ok()) return *this;
  if (length_ < 0 || static_cast<std::size_t>(length_ - taken_) / sizeof(float) < v.size()) {
    return items(v);
  }
  constexpr std::size_t kRun = kPairRunLen / sizeof(float);
  scaled_one_ = v.data();
  scaled_turns_ = {};
  for (std::size_t i = 0; i < v.size(); i += kRun) {
    const std::span<float> run = v.subspan(i, std::min(kRun, v.size() - i));
    outcome_ = bytes(run.data(), sizeof(float), run.size());
    if (!outcome_.ok()) break;
    scale_run(run.data(), run.size(), scale);
    scaled_ = i + run.size();
  }
  return *this;
}

// Element 0 of each array, then element 1 of each, ...: taken a run at a
// time from the stream's buffer, or for many items from the unit's own
// buffer, the whole turns of a run distributed in one pass.
UnformattedRead& UnformattedRead::items_in_turn(std::span<float* const> arrays, std::size_t n) {
  if (arrays.size() == 1) return items(std::span<float>(arrays[0], n));
  if (arrays.empty()) return *this;
  return in_turn<false>(arrays, n, 1.0f);
}

// The same, each element times factor as it is distributed. A statement
// known to fail (too few bytes in the record) takes them as they stand.
UnformattedRead& UnformattedRead::items_in_turn(std::span<float* const> arrays, std::size_t n,
                                                float factor) {
  if (!outcome_.ok()) return *this;
  if (arrays.size() == 1) return items(std::span<float>(arrays[0], n), factor);
  if (arrays.empty()) return *this;
  if (length_ < 0 ||
      static_cast<std::size_t>(length_ - taken_) / sizeof(float) / arrays.size() < n) {
    return in_turn<false>(arrays, n, 1.0f);
  }
  scaled_one_ = nullptr;
  scaled_turns_ = arrays;
  return in_turn<true>(arrays, n, factor);
}

template <bool kScaled>
UnformattedRead& UnformattedRead::in_turn(std::span<float* const> arrays, std::size_t n,
                                          float factor) {
  if (!outcome_.ok()) return *this;
  if (length_ < 0) {
    outcome_ = kOffEndOfRecord;
    return *this;
  }
  const std::size_t k = arrays.size();
  const std::size_t room = static_cast<std::size_t>(length_ - taken_);
  const std::size_t fit = std::min(k * n, room / sizeof(float));  // items that fit
  // Item i of the list: element i / k of array i % k.
  auto element = [&](std::size_t i) { return arrays[i % k] + i / k; };
  Stream& s = unit_->stream;
  std::size_t done = 0;  // elements taken
  while (done < fit) {
    // A run of the elements left: through the stream's buffer when they are
    // few, else read into the pairs' own buffer (the buffered bytes first).
    const std::size_t left = (fit - done) * sizeof(float);
    const bool buffered = left < Stream::kBufferSize / 2;
    const std::size_t want = std::min(left, kPairRunLen);
    char* const pair_run = buffered ? nullptr : pair_run_of(*unit_);
    const std::int64_t avail = buffered ? s.fill(want) : s.read_bytes(pair_run, want);
    if (avail < 0) {
      outcome_ = errno_outcome(avail);
      return *this;
    }
    const std::size_t have = std::min(static_cast<std::size_t>(avail), want);
    const char* p = buffered ? s.data() : pair_run;
    const std::size_t whole = have / sizeof(float);  // whole elements at p
    distribute<kScaled>(p, whole, done, arrays, factor);
    done += whole;
    if constexpr (kScaled) scaled_ = done;
    const std::size_t used = whole * sizeof(float);
    if (have < want) {
      // The end of the file: the bytes of the element it cuts are taken too.
      std::memcpy(element(done), p + used, have - used);
      if (buffered) s.advance(have);
      outcome_ = kEndOfFile;
      return *this;
    }
    if (buffered) s.advance(used);
    taken_ += static_cast<std::int64_t>(used);
  }
  if (fit < k * n) outcome_ = kOffEndOfRecord;
  return *this;
}

// The failure path of a scaled statement: its elements are read again from
// their offsets into the payload and stored as they stand in the file, and
// the position goes back to where it was. Should the file no longer yield
// them, those not read again keep their scaled values.
void UnformattedRead::unscale() {
  if (scaled_ == 0 || !unit_) return;
  Stream& s = unit_->stream;
  const std::int64_t back = s.offset();
  if (s.seek(payload_) == 0) {
    char* const run = pair_run_of(*unit_);
    constexpr std::size_t kRun = kPairRunLen / sizeof(float);  // elements
    for (std::size_t k = 0; k < scaled_;) {
      const std::size_t m = std::min(kRun, scaled_ - k);
      if (s.read_bytes(run, m * sizeof(float)) != static_cast<std::int64_t>(m * sizeof(float))) {
        break;
      }
      if (!scaled_turns_.empty()) {
        distribute<false>(run, m, k, scaled_turns_, 1.0f);
      } else {
        std::memcpy(scaled_one_ + k, run, m * sizeof(float));
      }
      k += m;
    }
  }
  (void)s.seek(back);
  scaled_ = 0;
}

Outcome UnformattedRead::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (!outcome_.ok()) {
    unscale();
    note_failure();
    return outcome_;
  }
  // A negative length cannot be passed over: moving back by it could take
  // the same records again for ever.
  if (length_ < 0) return outcome_ = kOffEndOfRecord;
  // The trailing word is looked at only for whether the file holds it: the
  // next statement reads on from there, so the buffer holds what it needs.
  // A file that ends first is noted (the outcome stays success), and the
  // position goes past its end all the same.
  Stream& s = unit_->stream;
  const std::int64_t trailer = payload_ + length_;
  const std::int64_t next = trailer + static_cast<std::int64_t>(kLengthWordLen);
  if (int e = s.seek(trailer)) {
    outcome_ = Outcome{e};
    unscale();
    note_failure();
    return outcome_;
  }
  const std::int64_t got = s.fill(kLengthWordLen);
  if (got >= static_cast<std::int64_t>(kLengthWordLen)) {
    s.advance(kLengthWordLen);
    return outcome_;
  }
  if (got >= 0) note_record_cut_by_end(serial_);
  if (int e = s.seek(next)) {
    outcome_ = Outcome{e};
    unscale();
    note_failure();
  }
  return outcome_;
}

// ---------------------------------------------------------------------------
// Writing. The place of the leading length word is kept while the payload
// and the trailing word go out; then the leading word is written into that
// place (see finish).

UnformattedWrite::UnformattedWrite(int unit) {
  Unit* u = nullptr;
  outcome_ = open_statement(unit, StatementKind::Unformatted, u, hold_, serial_);
  if (!outcome_.ok()) return;
  outcome_ = prepare_write(*u);
  if (!outcome_.ok()) return;
  unit_ = u;
  start_ = u->stream.offset();
  const std::array<char, kLengthWordLen> placeholder{};
  put_error_ = u->stream.put(placeholder.data(), placeholder.size());
}

UnformattedWrite::~UnformattedWrite() {
  if (!finished_) (void)finish();
}

// A failed write of the buffered bytes is not the item's outcome; it is kept
// and shows at the end step. A payload that would outgrow what a length word
// can say ends the statement at once.
void UnformattedWrite::bytes(const void* src, std::size_t n) {
  if (!outcome_.ok()) return;
  if (n > static_cast<std::size_t>(kMaxPayload - length_)) {
    outcome_ = kOffEndOfRecord;
    return;
  }
  length_ += static_cast<std::int64_t>(n);
  if (n == 0) return;
  const int e = unit_->stream.put(static_cast<const char*>(src), n);
  if (put_error_ == 0) put_error_ = e;
}

UnformattedWrite& UnformattedWrite::item(int v) {
  bytes(&v, sizeof v);
  return *this;
}

UnformattedWrite& UnformattedWrite::item(float v) {
  bytes(&v, sizeof v);
  return *this;
}

UnformattedWrite& UnformattedWrite::item(std::string_view chars) {
  bytes(chars.data(), chars.size());
  return *this;
}

UnformattedWrite& UnformattedWrite::items(std::span<const int> v) {
  bytes(v.data(), v.size_bytes());
  return *this;
}

UnformattedWrite& UnformattedWrite::items(std::span<const float> v) {
  bytes(v.data(), v.size_bytes());
  return *this;
}

// Element 0 of each array, then element 1 of each, ...: of two arrays the
// pairs are laid out straight into the stream's buffer, a run at a time, or,
// when they are many, into the unit's own buffer; of more, gathered a run at
// a time.
UnformattedWrite& UnformattedWrite::items_in_turn(std::span<const float* const> arrays,
                                                  std::size_t n) {
  if (!outcome_.ok()) return *this;
  const std::size_t k = arrays.size();
  if (k == 1) return items(std::span<const float>(arrays[0], n));
  if (k == 0) return *this;
  if (n > static_cast<std::size_t>(kMaxPayload - length_) / (k * sizeof(float))) {
    outcome_ = kOffEndOfRecord;
    return *this;
  }
  if (k != 2) {
    float run[kGatherLen / sizeof(float)];
    for (std::size_t i = 0; i < k * n;) {
      const std::size_t m = std::min(std::size(run), k * n - i);
      for (std::size_t j = 0; j < m; ++j) {
        std::memcpy(run + j, arrays[(i + j) % k] + (i + j) / k, sizeof(float));
      }
      bytes(run, m * sizeof(float));
      i += m;
    }
    return *this;
  }
  const float* const a = arrays[0];
  const float* const b = arrays[1];
  constexpr std::size_t kPairLen = 2 * sizeof(float);
  constexpr std::size_t kPairsPerRun = kGatherLen / kPairLen;
  Stream& s = unit_->stream;
  length_ += static_cast<std::int64_t>(n * kPairLen);
  if (n * kPairLen >= Stream::kBufferSize) {
    // Many pairs: gathered in the pairs' own buffer, a long run per write.
    constexpr std::size_t kPairsPerLongRun = kPairRunLen / kPairLen;
    char* const pair_run = pair_run_of(*unit_);
    for (std::size_t i = 0; i < n;) {
      const std::size_t pairs = std::min(kPairsPerLongRun, n - i);
      interleave(a + i, b + i, pairs, pair_run);
      const int e = s.put(pair_run, pairs * kPairLen);
      if (put_error_ == 0) put_error_ = e;
      i += pairs;
    }
    return *this;
  }
  for (std::size_t i = 0; i < n;) {
    const std::size_t pairs = std::min(kPairsPerRun, n - i);
    const int e = s.reserve(pairs * kPairLen);
    if (put_error_ == 0) put_error_ = e;
    interleave(a + i, b + i, pairs, s.space());
    s.commit(pairs * kPairLen);
    i += pairs;
  }
  return *this;
}

// The end step. The trailing length word goes out, then the leading one into
// its place: while the whole record is still in the stream's buffer it is
// patched there and the record reaches the file in one write; otherwise the
// payload is flushed first and the stream moves back to write it. Any failure
// on the way is the statement's outcome.
Outcome UnformattedWrite::finish() {
  if (finished_) return outcome_;
  finished_ = true;
  if (!unit_) {
    if (!outcome_.ok()) note_unit_failure(serial_, nullptr, outcome_, false);
    return outcome_;
  }
  Stream& s = unit_->stream;
  if (outcome_.ok()) {
    const LengthWord word = static_cast<LengthWord>(length_);
    std::array<char, kLengthWordLen> bytes_of_word;
    std::memcpy(bytes_of_word.data(), &word, sizeof word);
    int e = s.put(bytes_of_word.data(), bytes_of_word.size());
    if (put_error_ == 0) put_error_ = e;
    if (put_error_ == 0 && s.patch(start_, bytes_of_word.data(), bytes_of_word.size())) {
      put_error_ = s.flush();
    } else {
      e = s.flush();
      if (put_error_ == 0) put_error_ = e;
      const std::int64_t end = s.offset();
      if (put_error_ == 0) put_error_ = s.seek(start_);
      if (put_error_ == 0) put_error_ = s.put(bytes_of_word.data(), bytes_of_word.size());
      if (put_error_ == 0) put_error_ = s.drain();
      if (put_error_ == 0) put_error_ = s.seek(end);
    }
    if (put_error_ == 0) return outcome_;
    outcome_ = Outcome{put_error_};
  }
  // The record is not complete: the unit goes back to where it began, so the
  // next record takes its place and a disconnection cuts what was written of it.
  (void)s.seek(start_);
  note_unit_failure(serial_, unit_, outcome_, false);
  failure_slot().offset = start_;
  return outcome_;
}

// ---------------------------------------------------------------------------

// Passes over the next record when its leading length word is 0, and leaves
// the position where it is otherwise, also when the file ends before a whole
// length word. Start step and outcomes as for a read statement.
Outcome pass_over_empty_record(int unit) {
  Unit* u = nullptr;
  UnitHold hold;
  std::uint64_t serial = 0;
  if (Outcome o = open_statement(unit, StatementKind::Unformatted, u, hold, serial); !o.ok())
    return o;
  if (Outcome o = prepare_read(*u, false); !o.ok()) return o;
  const std::int64_t avail = u->stream.fill(kLengthWordLen);
  if (avail < 0) return errno_outcome(avail);
  if (static_cast<std::size_t>(avail) < kLengthWordLen) return kSuccess;
  LengthWord word = 0;
  std::memcpy(&word, u->stream.data(), sizeof word);
  if (word != 0) return kSuccess;
  const std::int64_t next = u->stream.offset() + static_cast<std::int64_t>(2 * kLengthWordLen);
  if (int e = u->stream.seek(next)) return Outcome{e};
  return kSuccess;
}

}  // namespace recio
