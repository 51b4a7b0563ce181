// The record I/O layer: units 0-99 connected to sequential files, formatted,
// list-directed and unformatted statements, and fixed-length strings; with
// outcome.h (outcomes), format_program.h and format_compiler.h (format programs).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "recio/format_compiler.h"
#include "recio/format_program.h"
#include "recio/outcome.h"

namespace recio {

class Unit;

inline constexpr int kMaxUnit = 99;
inline constexpr int kStdErrUnit = 0, kStdInUnit = 5, kStdOutUnit = 6;

// Outcomes are in outcome.h, format programs in format_program.h and their
// compiler in format_compiler.h.

// ---------------------------------------------------------------------------
// Streams. A stream is a buffered byte stream over a backend; the backend is
// called once per buffer fill or flush, never per character.
class Backend {
 public:
  virtual ~Backend() = default;
  // Reads up to n bytes into dst: the count read, 0 at end of file, or -errno.
  virtual std::int64_t read(char* dst, std::size_t n) = 0;
  // Writes all n bytes: 0 or an errno.
  virtual int write(const char* src, std::size_t n) = 0;
  // Pushes written bytes to the operating system: 0 or an errno.
  virtual int flush() { return 0; }
  // Moves to an absolute offset: 0 or an errno.
  virtual int seek(std::int64_t offset) = 0;
  // Cuts the file at `length`: 0 or an errno.
  virtual int truncate(std::int64_t length) = 0;
  virtual bool seekable() const = 0;
  // Makes the backend able to read (for_write false) or write (true) from
  // now on, at the present position: 0 or the layer's outcome (126, 127).
  virtual int reopen(bool for_write) = 0;
  // Releases the file: 0 or an errno.
  virtual int close() { return 0; }
};

// An in-memory file, for tests and for callers that want one. A flush or a
// truncation can be made to fail, to exercise the error paths.
class MemoryBackend final : public Backend {
 public:
  explicit MemoryBackend(std::string content = {}, bool seekable = true)
      : data_(std::move(content)), seekable_(seekable) {}
  std::int64_t read(char* dst, std::size_t n) override;
  int write(const char* src, std::size_t n) override;
  int flush() override { return fail_flush_; }
  int seek(std::int64_t offset) override;
  int truncate(std::int64_t length) override;
  bool seekable() const override { return seekable_; }
  int reopen(bool) override { return 0; }
  const std::string& data() const { return data_; }
  int fail_flush_ = 0;     // errno to return from flush, 0 for none
  int fail_truncate_ = 0;  // errno to return from truncate
 private:
  std::string data_;
  std::size_t pos_ = 0;
  bool seekable_;
};

// ---------------------------------------------------------------------------
// Units and connection.
enum class Form : std::uint8_t { Formatted, Unformatted };

struct ConnectRequest {
  int unit = 0;
  // The file name as passed (trailing blanks are removed); absent: fort.N.
  const char* file = nullptr;
  std::size_t file_len = 0;
  // Status by first letter, either case: O old (must exist), N new (must not
  // exist: 128, then created), R replace (created empty); U, blanks or empty: no test.
  // A status or form of any other first letter gives kUnknownRequest, touching nothing.
  std::string_view status;
  std::string_view form;    // F... formatted, U... unformatted; blanks or empty: formatted
  std::string_view blank;   // Z... blank mode zero; otherwise ignore
};

// Connects a unit as a connection request does. Returns 0 or an error number.
Outcome connect(const ConnectRequest& request);
// Disconnects a unit, keeping its file. Returns 0, or the system's number
// when the last bytes cannot be written or the file cannot be cut.
Outcome disconnect(int unit);
// Connects `unit` to an already open backend (in-memory streams in tests).
// A formatted unit's records may be at most max_record_length bytes long
// (kRecordTooLong beyond); a test may ask for less.
Outcome connect_backend(int unit, std::unique_ptr<Backend> backend, Form form,
                        bool blank_zero = false, std::int64_t max_record_length = kMaxRecordLength);
// The backend a unit is connected to, or null (tests inspect MemoryBackend data).
Backend* unit_backend(int unit);
bool unit_connected(int unit);
// Whether a unit is connected for unformatted statements.
bool unit_unformatted(int unit);
// The blank mode a unit was connected with (false when not connected).
bool unit_blank_zero(int unit);

// Where a unit stands between statements: the byte offset of its next
// statement and, for a formatted unit, the number (from 1) of the line that
// begins there (0 for an unformatted unit).
struct Position {
  std::int64_t offset = 0;
  std::int64_t line = 0;
};
// The position of a connected unit: 0, 101 (unit outside 0-99) or 114 (not connected).
Outcome unit_position(int unit, Position& out);
// Moves a connected unit to a position it gave before and clears its
// end-of-file flag: 0, 101, 114 or the errno of a failed seek (a pipe, or a
// position no longer in its buffer), which leaves the unit where it was.
Outcome seek_unit(int unit, const Position& position);
// Connects the highest-numbered unit that is neither connected nor in use
// by another thread, never 0, 5, 6 or one of `reserved` (request.unit is
// ignored), as connect() does; `unit` receives its number. With no free
// unit left: 114.
Outcome connect_free_unit(ConnectRequest request, std::initializer_list<int> reserved, int& unit);

// Holds a unit for the calls of one thread: statements of other threads on
// it wait until the hold ends. Holds nest; a unit outside 0-99 holds nothing.
class UnitHold {
 public:
  UnitHold() = default;
  explicit UnitHold(int unit) { hold(unit); }
  explicit UnitHold(Unit* unit) { hold(unit); }
  ~UnitHold() { release(); }
  UnitHold(const UnitHold&) = delete;
  UnitHold& operator=(const UnitHold&) = delete;
  void hold(int unit);
  void hold(Unit* unit);
  void release();

 private:
  Unit* unit_ = nullptr;
};

// Where the last statement of the calling thread that did not succeed
// stopped. Filled only when a statement fails: a successful statement
// leaves it as it was.
inline constexpr std::size_t kFailureFieldLen = 83;
inline constexpr std::size_t kFailureDescriptorLen = 23;
struct StatementFailure {
  std::uint64_t statement = 0;  // statement_serial() of the failed statement
  int unit = -1;                // its unit; -1 for a read of bytes in memory
  Outcome outcome;
  bool formatted = true;       // formatted or list-directed, rather than unformatted
  bool inside_record = false;  // end of file met inside a record, not at its boundary
  // End of file at an unformatted record's length word, with the file ending
  // before that record: inside the record before it, whose end step passed
  // over bytes the file lacks (its trailing length word, say).
  bool before_record = false;
  std::int64_t line = 0;       // formatted: the line (from 1) where it stopped
  std::int64_t offset = 0;     // the byte offset where that line (or unformatted record) begins
  int first_column = 0;        // formatted: the columns (from 1) of the field; 0 when none
  int last_column = 0;
  char field[kFailureFieldLen + 1] = {};            // the field's text as found, terminated
  char descriptor[kFailureDescriptorLen + 1] = {};  // "E12.4", "I3", "A80", "list"; "" for none
};
const StatementFailure& last_failure();
// Statements started on the calling thread so far; a statement's serial is
// the count at its start step.
std::uint64_t statement_serial();
// The serial of the last successful unformatted read on the calling thread
// whose end step passed over bytes the file lacks (the file ends inside the
// rest of the record's payload or its trailing length word); 0 for none.
std::uint64_t last_record_cut_by_end();

// ---------------------------------------------------------------------------
// Statements. Each is an object: its constructor runs the start step, each
// item call a transfer step, finish() the end step. Once a step has returned
// a non-zero outcome, later steps do nothing and finish() returns that outcome.
// Room for the state of a formatted statement in progress, held inside the
// statement object so that a statement allocates nothing.
inline constexpr std::size_t kCursorStorage = 256;

class FormattedRead {
 public:
  FormattedRead(int unit, const FormatProgram& program);
  // Run-time format text: compiled by the start step (100 if invalid).
  FormattedRead(int unit, std::string_view format_text);
  // Reads `bytes` as the whole of a file (an internal read), in the given
  // blank mode: a line feed ends each record, and bytes after the last one
  // are a last record ended by the end of the file. The bytes are read where
  // they stand and must outlive the statement; nothing is allocated.
  FormattedRead(std::string_view bytes, const FormatProgram& program, bool blank_zero = false);
  ~FormattedRead();
  FormattedRead(const FormattedRead&) = delete;
  FormattedRead& operator=(const FormattedRead&) = delete;

  FormattedRead& item(int& v);
  FormattedRead& item(float& v);
  FormattedRead& item(std::span<char> chars);  // one character item of that length
  FormattedRead& items(std::span<int> v);
  FormattedRead& items(std::span<float> v);
  // Several arrays in turn, as an implied-DO list (a(i), b(i), ..., i = 1, n):
  // element 0 of each array in the order given, then element 1 of each, and
  // so on, k * n items for k arrays of at least n elements each.
  FormattedRead& items_in_turn(std::span<float* const> arrays, std::size_t n);
  Outcome finish();
  Outcome outcome() const { return outcome_; }

 private:
  void start(int unit, const std::string_view* format_text);
  Outcome outcome_;
  bool finished_ = false;
  FormatProgram runtime_;               // holds a compiled run-time text
  const FormatProgram* program_ = nullptr;
  alignas(16) std::byte cursor_[kCursorStorage];
  bool live_ = false;  // cursor_ holds a started statement
  Unit* unit_ = nullptr;
  std::uint64_t serial_ = 0;
  UnitHold hold_;  // released last, after the cursor is gone
};

class FormattedWrite {
 public:
  FormattedWrite(int unit, const FormatProgram& program);
  FormattedWrite(int unit, std::string_view format_text);
  ~FormattedWrite();
  FormattedWrite(const FormattedWrite&) = delete;
  FormattedWrite& operator=(const FormattedWrite&) = delete;

  FormattedWrite& item(int v);
  FormattedWrite& item(float v);
  FormattedWrite& item(std::string_view chars);
  FormattedWrite& items(std::span<const int> v);
  FormattedWrite& items(std::span<const float> v);
  // Several arrays in turn, as FormattedRead::items_in_turn.
  FormattedWrite& items_in_turn(std::span<const float* const> arrays, std::size_t n);
  Outcome finish();
  Outcome outcome() const { return outcome_; }

 private:
  void start(int unit, const std::string_view* format_text);
  Outcome outcome_;
  bool finished_ = false;
  FormatProgram runtime_;
  const FormatProgram* program_ = nullptr;
  alignas(16) std::byte cursor_[kCursorStorage];
  bool live_ = false;
  Unit* unit_ = nullptr;
  std::uint64_t serial_ = 0;
  UnitHold hold_;
};

class ListRead {
 public:
  explicit ListRead(int unit);
  ~ListRead();
  ListRead(const ListRead&) = delete;
  ListRead& operator=(const ListRead&) = delete;
  ListRead& item(int& v);
  ListRead& item(float& v);
  ListRead& items(std::span<int> v);
  ListRead& items(std::span<float> v);
  Outcome finish();
  Outcome outcome() const { return outcome_; }

 private:
  template <typename T> Outcome read_value(T& v);
  Outcome scan_value(bool after_star);
  Outcome next_byte(int& c);  // the next byte without taking it: -1 at end of file
  void note_failure();
  UnitHold hold_;
  Outcome outcome_;
  Unit* unit_ = nullptr;
  std::uint64_t serial_ = 0;
  bool finished_ = false;
  bool quit_ = false;         // a slash ended the transfer
  bool hit_eof_ = false;      // the end of the file was met while reading values
  std::int64_t count_ = 0;    // values left of the present value (r*c, r*)
  bool has_value_ = false;    // the present value is not null
  double value_ = 0;          // the present value
};

// List-directed write of one character value: a blank, the value, a line
// feed, a flush.
Outcome write_list_chars(int unit, std::string_view value);

// ---------------------------------------------------------------------------
// Unformatted sequential statements: 32-bit little-endian length words around
// each record's payload.
class UnformattedRead {
 public:
  explicit UnformattedRead(int unit);
  ~UnformattedRead();
  UnformattedRead(const UnformattedRead&) = delete;
  UnformattedRead& operator=(const UnformattedRead&) = delete;
  UnformattedRead& item(int& v);
  UnformattedRead& item(float& v);
  UnformattedRead& item(std::span<char> chars);
  UnformattedRead& items(std::span<int> v);
  UnformattedRead& items(std::span<float> v);
  // Several arrays in turn, as FormattedRead::items_in_turn.
  UnformattedRead& items_in_turn(std::span<float* const> arrays, std::size_t n);
  // The same items, each stored times `factor` as it is copied; only on a
  // unit that can read them again (rereadable()). Should the statement fail,
  // they are read again and left as they stand in the file. The span of
  // arrays given here must stay valid as long as the statement (and its
  // unscale()) may use it.
  UnformattedRead& items(std::span<float> v, float factor);
  UnformattedRead& items_in_turn(std::span<float* const> arrays, std::size_t n, float factor);
  bool rereadable() const;
  // After a successful end step, when a later statement fails: the items
  // stored times a factor are read again from their offsets and left as
  // they stand in the file.
  void unscale();
  Outcome finish();
  Outcome outcome() const { return outcome_; }

 private:
  Outcome bytes(void* dst, std::size_t element, std::size_t count);
  template <bool kScaled>
  UnformattedRead& in_turn(std::span<float* const> arrays, std::size_t n, float factor);
  void note_failure();
  UnitHold hold_;
  Outcome outcome_;
  Unit* unit_ = nullptr;
  std::uint64_t serial_ = 0;
  std::int64_t record_ = 0;   // offset of the leading length word
  bool length_read_ = false;  // the leading length word was read whole
  bool before_record_ = false;  // the file ends before the record (StatementFailure)
  bool finished_ = false;
  std::int32_t length_ = 0;     // leading length word
  std::int64_t taken_ = 0;      // payload bytes taken so far
  std::int64_t payload_ = 0;    // offset of the payload's first byte
  // Items stored times a factor: the first scaled_ items of the list, into
  // scaled_one_, or into the arrays of scaled_turns_ in turn.
  float* scaled_one_ = nullptr;
  std::span<float* const> scaled_turns_;
  std::size_t scaled_ = 0;
};

class UnformattedWrite {
 public:
  explicit UnformattedWrite(int unit);
  ~UnformattedWrite();
  UnformattedWrite(const UnformattedWrite&) = delete;
  UnformattedWrite& operator=(const UnformattedWrite&) = delete;
  UnformattedWrite& item(int v);
  UnformattedWrite& item(float v);
  UnformattedWrite& item(std::string_view chars);
  UnformattedWrite& items(std::span<const int> v);
  UnformattedWrite& items(std::span<const float> v);
  // Several arrays in turn, as FormattedRead::items_in_turn.
  UnformattedWrite& items_in_turn(std::span<const float* const> arrays, std::size_t n);
  Outcome finish();
  Outcome outcome() const { return outcome_; }

 private:
  void bytes(const void* src, std::size_t n);
  UnitHold hold_;
  Outcome outcome_;
  Unit* unit_ = nullptr;
  std::uint64_t serial_ = 0;
  bool finished_ = false;
  std::int64_t start_ = 0;   // offset P of the leading length word
  std::int64_t length_ = 0;  // payload bytes written so far
  int put_error_ = 0;        // first failed write of buffered bytes, shown at the end step
};

// Passes over the next record of an unformatted unit when it is empty (its
// leading length word 0) and leaves the position otherwise; start step and
// outcomes as for a read statement.
Outcome pass_over_empty_record(int unit);

// ---------------------------------------------------------------------------
// Fixed-length strings: blank-filled on the right, never terminated.
// dst receives the first min(len) characters of src, the rest blanks.
void assign(std::span<char> dst, std::string_view src);
// The pieces in order fill dst; the one reaching the end is cut, the rest
// dropped; blanks fill what is left.
void concatenate(std::span<char> dst, std::initializer_list<std::string_view> pieces);

}  // namespace recio
