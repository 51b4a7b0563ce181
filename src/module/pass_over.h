// Passing over a data set: the next data set of a unit taken by the read walk
// of its form with nothing stored.
#pragma once

namespace pass_over {

// Passes over the next data set of `unit`, text or binary as the unit is
// connected: no arrays, no capacity, every value taken and dropped. izcode
// receives the call's status, as the report holds it.
void run(const int& unit, int& izcode);

}  // namespace pass_over
