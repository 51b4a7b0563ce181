// An in-memory seekable file for a unit, kept by the test after the unit
// has let go of it, that counts its calls and can be made to fail at one
// step: the flushes from the n-th on, one write of a given length at a given
// offset, or one seek to a given offset.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "recio/recio.h"

namespace test_support {

class FaultyFile final : public recio::Backend {
 public:
  explicit FaultyFile(std::string& data) : data_(data) {}
  std::int64_t read(char*, std::size_t) override { return 0; }
  int write(const char* src, std::size_t n) override {
    ++writes;
    if (static_cast<std::int64_t>(pos_) == fail_write_at && n == fail_write_len) {
      fail_write_at = -1;
      return error;
    }
    if (pos_ > data_.size()) data_.resize(pos_, '\0');
    data_.replace(pos_, std::min(n, data_.size() - pos_), src, n);
    pos_ += n;
    return 0;
  }
  int flush() override {
    return fail_flushes_from > 0 && ++flushes_ >= fail_flushes_from ? error : 0;
  }
  int seek(std::int64_t offset) override {
    ++seeks;
    if (offset == fail_seek_to) {
      fail_seek_to = -1;
      return error;
    }
    pos_ = static_cast<std::size_t>(offset);
    return 0;
  }
  int truncate(std::int64_t length) override {
    data_.resize(static_cast<std::size_t>(length));
    return 0;
  }
  bool seekable() const override { return true; }
  int reopen(bool) override { return 0; }

  int error = 5;              // the errno of a failing step
  int fail_flushes_from = 0;  // 0: no flush fails
  std::int64_t fail_write_at = -1;
  std::size_t fail_write_len = 0;
  std::int64_t fail_seek_to = -1;
  int writes = 0, seeks = 0;  // calls so far

 private:
  std::string& data_;
  std::size_t pos_ = 0;
  int flushes_ = 0;
};

}  // namespace test_support
