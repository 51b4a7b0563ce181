// An in-memory unit for the layer's tests: connected on construction,
// disconnected on destruction, with the bytes written readable back.
#pragma once

#include <memory>
#include <string>

#include "recio/recio.h"

namespace recio::testing {

inline constexpr int kTestUnit = 42;

class MemoryUnit {
 public:
  explicit MemoryUnit(std::string content = {}, bool seekable = true, int unit = kTestUnit,
                      Form form = Form::Formatted, bool blank_zero = false)
      : unit_(unit) {
    auto b = std::make_unique<MemoryBackend>(std::move(content), seekable);
    backend_ = b.get();
    EXPECT_TRUE(connect_backend(unit_, std::move(b), form, blank_zero).ok());
  }
  // Clean-up: a test that cares how the unit lets go disconnects it itself.
  ~MemoryUnit() { (void)disconnect(unit_); }
  MemoryUnit(const MemoryUnit&) = delete;
  MemoryUnit& operator=(const MemoryUnit&) = delete;
  int unit() const { return unit_; }
  operator int() const { return unit_; }
  MemoryBackend& backend() { return *backend_; }
  const std::string& data() const { return backend_->data(); }

 private:
  int unit_;
  MemoryBackend* backend_;
};

// The next record of the unit as "(A)" would see it, without its line feed,
// or "<eof>" / "<error N>".
inline std::string next_record(int unit) {
  char buf[4096];
  Outcome o = FormattedRead(unit, "(A)").item(std::span<char>(buf, sizeof buf)).finish();
  if (o.end_of_file()) return "<eof>";
  if (!o.ok()) return "<error " + std::to_string(o.code) + ">";
  std::string s(buf, sizeof buf);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

}  // namespace recio::testing
