// Formats whose records are all one run of fields: what the statements'
// loops over whole records look for.
#pragma once

#include "recio/recio.h"

namespace recio {

// The data descriptor of a format that is one repeated real descriptor,
// after at most a scale factor, as "(1P8E12.4)" and "(1P,8E14.6)": every
// record of its items is that run of fields under the same rules, and after
// a record's run the format stands where it stood after the one before.
// Null for any other format.
inline const EditOp* sole_real(const FormatProgram& p) {
  if (p.size < 3 || p.ops[0].op != Op::Open || p.reversion != 0) return nullptr;
  std::size_t i = 1;
  if (p.ops[i].op == Op::Scale) ++i;
  const EditOp& op = p.ops[i];
  if (op.op != Op::Real || static_cast<std::size_t>(p.size) != i + 2) return nullptr;
  return &op;
}

}  // namespace recio
