// Message lines and their sink, and the report of the last data-set call:
// both belong to the calling thread.
#include <algorithm>
#include <cstring>
#include <limits>

#include "dataset/dataset.h"
#include "recio/recio.h"

namespace dataset {
namespace {

thread_local MessageSink sink;

// Which value statement a call is in: the errors of layout 3 are a
// statement, and a record, of their own.
enum class Phase : std::uint8_t { Before, Values, Errors };

struct CallState {
  get2da_report report{};
  int unit = -1;
  Routine routine = Routine::Reader;
  std::uint64_t base = 0;  // statements started on the thread before the call
  Phase phase = Phase::Before;
  int axes_begun = 0;      // axis readers that have begun (0 X, 1 Y)
  get2da_position flag{};  // where the flag record begins
};
thread_local CallState state;

get2da_position position_of(int unit) {
  recio::Position p;
  if (!recio::unit_position(unit, p).ok()) return {};
  return {p.offset, p.line};
}

void begin(int unit, Routine routine, get2da_position start) {
  state = CallState{};
  state.unit = unit;
  state.routine = routine;
  state.base = recio::statement_serial();
  get2da_report& r = state.report;
  r.start = start;
  r.nuserecs = r.x_count = r.y_count = r.nx = r.ny = -1;
}

// The last failed statement, when it is one of this call's.
const recio::StatementFailure* call_failure() {
  const recio::StatementFailure& f = recio::last_failure();
  return f.statement > state.base ? &f : nullptr;
}

// The value record, or the error record when the errors' statement failed.
int value_record(int record) {
  return record == GET2DA_RECORD_VALUES && state.phase == Phase::Errors ? GET2DA_RECORD_ERRORS
                                                                        : record;
}

// The failure fields of the report from the failed statement f (if any) of
// outcome o at `record`; the end of the file, too, when o is one.
void note_failure(const recio::StatementFailure* f, recio::Outcome o, int record) {
  get2da_report& r = state.report;
  r.outcome = o.code;
  r.record = record;
  r.line = r.offset = 0;
  r.first_column = r.last_column = 0;
  r.field[0] = r.descriptor[0] = '\0';
  if (f && f->outcome == o) {
    r.line = f->line;
    r.offset = f->offset;
    // A field read again from the flag record in memory: where that record stands.
    if (f->unit < 0) {
      r.line = state.flag.line;
      r.offset = state.flag.offset;
    }
    r.first_column = f->first_column;
    r.last_column = f->last_column;
    static_assert(sizeof r.field == sizeof f->field && sizeof r.descriptor == sizeof f->descriptor);
    std::memcpy(r.field, f->field, sizeof r.field);
    std::memcpy(r.descriptor, f->descriptor, sizeof r.descriptor);
  }
  if (o.end_of_file()) {
    const bool inside = f && f->outcome == o && (f->inside_record || f->before_record);
    r.file_end = inside ? GET2DA_END_INSIDE_RECORD : GET2DA_END_BETWEEN_RECORDS;
  }
}

int clamp_int(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
}

}  // namespace

void write_message(std::string_view text) {
  if (sink.sink) {
    sink.sink(
        sink.context, text.data(),
        static_cast<int>(std::min<std::size_t>(text.size(), std::numeric_limits<int>::max())));
    return;
  }
  // Message lines carry no trap: a failure to write standard output is ignored.
  (void)recio::write_list_chars(recio::kStdOutUnit, text);
}

void set_message_sink(get2da_message_sink s, void* context) {
  sink = s ? MessageSink{s, context} : MessageSink{};
}

MessageSink message_sink() { return sink; }

Call::Call(int unit, Routine routine) : hold_(unit) { begin(unit, routine, position_of(unit)); }

Call::~Call() {
  get2da_report& r = state.report;
  r.end = position_of(state.unit);
  // A call whose last record lacks bytes at its end (its trailing length
  // word cut, say) met the end of the file inside it, whatever it stored.
  if (r.file_end == GET2DA_END_NOT_MET && recio::last_record_cut_by_end() > state.base) {
    r.file_end = GET2DA_END_INSIDE_RECORD;
  }
}

void Call::writer_done(const WriterArgs& args) {
  get2da_report& r = state.report;
  r.nuserecs = args.nuserecs;
  r.x_count = args.nxc;
  r.y_count = args.nyc;
  r.nx = clamp_int(difference(args.nxc, args.ixmode));
  r.ny = clamp_int(difference(args.nyc, args.iymode));
  r.data_cut = writer_grid_size(args.nxc, args.ixmode, args.nyc, args.iymode) > args.ndata;
}

get2da_report last_report() { return state.report; }

void note_read_failure(recio::Outcome o, int record) {
  state.report.status = kFailed;
  note_failure(call_failure(), o, value_record(record));
}

void note_no_more_data_sets(recio::Outcome o) {
  get2da_report& r = state.report;
  r.status = kNoMoreDataSets;
  const recio::StatementFailure* f = call_failure();
  note_failure(f, o, GET2DA_RECORD_TITLE);
  const bool ours = f && f->outcome == o;
  // A unit that stands past the end of the file (the last record before
  // lacks bytes) ends inside that record, not at a boundary.
  r.file_end = ours && f->before_record ? GET2DA_END_INSIDE_RECORD
               : ours && f->inside_record ? GET2DA_END_IN_FIRST_RECORD
                                          : GET2DA_END_AT_BOUNDARY;
}

void note_code(int code) {
  get2da_report& r = state.report;
  (r.codes_read == 0 ? r.x_code : r.codes_read == 1 ? r.y_code : r.z_code) = code;
  ++r.codes_read;
}

void note_user_count(int nuserecs) { state.report.nuserecs = nuserecs; }

void note_axis_count(int count, int capacity) {
  const int axis = state.axes_begun++;
  get2da_report& r = state.report;
  (axis == 0 ? r.x_count : r.y_count) = count;
  (axis == 0 ? r.x_axis : r.y_axis) = count > capacity ? GET2DA_AXIS_CUT : GET2DA_AXIS_WHOLE;
}

void note_axis_failed(bool at_count) {
  const int axis = at_count ? state.axes_begun++ : std::max(state.axes_begun - 1, 0);
  get2da_report& r = state.report;
  (axis == 0 ? r.x_axis : r.y_axis) = GET2DA_AXIS_FAILED;
  if (at_count) (axis == 0 ? r.x_count : r.y_count) = -1;
  const int record = axis == 0 ? (at_count ? GET2DA_RECORD_X_COUNT : GET2DA_RECORD_X_AXIS)
                               : (at_count ? GET2DA_RECORD_Y_COUNT : GET2DA_RECORD_Y_AXIS);
  const recio::StatementFailure* f = call_failure();
  note_failure(f, f ? f->outcome : recio::kSuccess, record);
}

void note_write_failure(recio::Outcome o, int record) {
  state.report.status = kFailed;
  // The grid check and the layout flag fail no statement.
  if (record != GET2DA_RECORD_NONE) note_failure(call_failure(), o, value_record(record));
}

void note_grid(int nx, int ny, bool cut, bool failed) {
  get2da_report& r = state.report;
  r.nx = nx;
  r.ny = ny;
  r.data_cut = cut;
  if (failed) r.status = kFailed;
  state.flag = position_of(state.unit);
}

void note_values(bool errors) {
  state.phase = errors ? Phase::Errors : Phase::Values;
  if (!errors) state.report.values = position_of(state.unit);
}

void note_invalid_iflag() {
  get2da_report& r = state.report;
  r.status = kFailed;
  note_failure(nullptr, recio::kSuccess, GET2DA_RECORD_FLAG);
  // A reader: where the flag record it read begins (a writer gives no line).
  if (state.routine == Routine::Reader) {
    r.line = state.flag.line;
    r.offset = state.flag.offset;
  }
}

}  // namespace dataset
