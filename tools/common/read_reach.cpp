// The reach of a read by its report.
#include "read_reach.h"

namespace programs {

bool ended_early(const get2da_report& r) {
  if (r.status != GET2DA_FAILED) return false;
  const bool axis_record = r.record >= GET2DA_RECORD_X_COUNT && r.record <= GET2DA_RECORD_Y_AXIS;
  return (r.outcome != 0 && !axis_record) || r.record == GET2DA_RECORD_FLAG ||
         r.file_end != GET2DA_END_NOT_MET;
}

int stopped_at(const get2da_report& r) {
  return r.record == GET2DA_RECORD_NONE ? GET2DA_RECORD_VALUES : r.record;
}

}  // namespace programs
