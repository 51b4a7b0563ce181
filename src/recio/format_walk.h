// Walks a format program for one statement: repeat counts, groups and
// reversion. Input and output share it; the handler applies the non-data
// operations (positions, literals, scale factor, blank mode, new records).
#pragma once

#include <cstdint>

#include "recio/recio.h"

namespace recio {

// The column (from 0) a tab descriptor moves to from column `col`: Tn to
// column n, TLn n columns left but never before the first.
inline std::int64_t tab_column(const EditOp& op, std::int64_t col) {
  if (op.op == Op::TabTo) return op.arg > 0 ? op.arg - 1 : 0;
  return col > op.arg ? col - op.arg : 0;
}

class FormatWalk {
 public:
  explicit FormatWalk(const FormatProgram& p) : p_(&p) {
    frames_[0] = {0, 1};
    depth_ = 1;
    pc_ = 1;
  }

  bool exhausted() const { return exhausted_; }
  // Repeats of the data descriptor last returned that are still to come, and
  // taking k of them at once (k <= repeats_left()).
  int repeats_left() const { return data_left_; }
  void take_repeats(int k) { data_left_ -= k; }
  // Whether a data descriptor has been returned, and the one last returned.
  bool started() const { return data_pc_ > 0; }
  const EditOp& data_op() const { return p_->ops[static_cast<std::size_t>(data_pc_)]; }

  // Applies non-data operations up to the next data descriptor and returns
  // it; null when no data descriptor can be reached (the item is not
  // transferred). At the end of the format with items remaining, the
  // handler starts a new record and processing resumes at the reversion
  // point. `outcome` receives a handler failure.
  template <typename Handler>
  const EditOp* next_data(Handler& h, Outcome& outcome) {
    if (data_left_ > 0) {
      --data_left_;
      return &p_->ops[static_cast<std::size_t>(data_pc_)];
    }
    if (exhausted_) return nullptr;
    for (;;) {
      const EditOp& op = p_->ops[static_cast<std::size_t>(pc_)];
      switch (op.op) {
        case Op::Int: case Op::Real: case Op::Logical: case Op::Octal: case Op::Hex:
        case Op::Chars:
          data_pc_ = pc_++;
          data_left_ = op.repeat - 1;
          return &op;
        case Op::Open:
          frames_[depth_++] = {pc_, op.repeat};
          ++pc_;
          break;
        case Op::Close:
          if (depth_ == 1) {
            if (!p_->reversion_has_data) {
              exhausted_ = true;
              return nullptr;
            }
            outcome = h.revert();
            if (!outcome.ok()) return nullptr;
            pc_ = p_->reversion == 0 ? 1 : p_->reversion;
            break;
          }
          close_group();
          break;
        case Op::Colon:
          ++pc_;
          break;
        default:
          outcome = h.apply(op);
          if (!outcome.ok()) return nullptr;
          ++pc_;
          break;
      }
    }
  }

  // End of the item list: applies non-data operations up to the next data
  // descriptor, a colon, or the end of the format.
  template <typename Handler>
  Outcome finish(Handler& h) {
    if (data_left_ > 0 || exhausted_) return kSuccess;
    for (;;) {
      const EditOp& op = p_->ops[static_cast<std::size_t>(pc_)];
      switch (op.op) {
        case Op::Int: case Op::Real: case Op::Logical: case Op::Octal: case Op::Hex:
        case Op::Chars: case Op::Colon:
          return kSuccess;
        case Op::Open:
          frames_[depth_++] = {pc_, op.repeat};
          ++pc_;
          break;
        case Op::Close:
          if (depth_ == 1) return kSuccess;
          close_group();
          break;
        default:
          if (Outcome o = h.apply(op); !o.ok()) return o;
          ++pc_;
          break;
      }
    }
  }

 private:
  // At the closing parenthesis of an inner group: its next pass, or on past it.
  void close_group() {
    if (--frames_[depth_ - 1].left > 0) {
      pc_ = frames_[depth_ - 1].open + 1;
    } else {
      --depth_;
      ++pc_;
    }
  }

  struct Frame {
    int open;
    int left;
  };
  const FormatProgram* p_;
  Frame frames_[kMaxNesting + 1];
  int depth_ = 0;
  int pc_ = 0;
  int data_pc_ = 0;
  int data_left_ = 0;
  bool exhausted_ = false;
};

}  // namespace recio
