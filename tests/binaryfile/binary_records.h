// Helpers of the binary data-set tests: framed records built by hand, an
// in-memory unformatted unit, and the fields of a reader and a writer call.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binaryfile/binaryfile.h"
#include "dataset/dataset.h"
#include "recio/recio.h"
#include "support/captured_stdout.h"
#include "support/data_sets.h"
#include "support/fields.h"

namespace binary_test {

using dataset::kCaptionLen;
using dataset::kTitleLen;
using test_support::field;
using test_support::kPassedMode;
using test_support::kUnset;
using test_support::kUntouched;
using test_support::padded;
using test_support::text;
using test_support::worked_example;

inline constexpr int kUnit = 41;

// The four little-endian bytes of a 32-bit integer or real.
inline std::string word(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
inline std::string real(float v) { return word(std::bit_cast<std::int32_t>(v)); }
inline std::string reals(std::initializer_list<float> vs) {
  std::string s;
  for (float v : vs) s += real(v);
  return s;
}
// A record as it stands in the file: length word, payload, length word.
inline std::string frame(const std::string& payload) {
  const std::string len = word(static_cast<std::int32_t>(payload.size()));
  return len + payload + len;
}
inline std::string frames(const std::vector<std::string>& payloads) {
  std::string s;
  for (const std::string& p : payloads) s += frame(p);
  return s;
}
inline std::string code_record(int code, std::string_view caption, std::string_view caption2) {
  return word(code) + padded(caption, kCaptionLen) + padded(caption2, kCaptionLen);
}

// An unformatted in-memory unit, disconnected at the end of the scope.
class BinaryUnit {
 public:
  explicit BinaryUnit(std::string content = {}, bool seekable = true,
                      recio::Form form = recio::Form::Unformatted) {
    auto b = std::make_unique<recio::MemoryBackend>(std::move(content), seekable);
    backend_ = b.get();
    EXPECT_TRUE(recio::connect_backend(kUnit, std::move(b), form).ok());
  }
  // Clean-up: a test that cares how the unit lets go disconnects it itself.
  ~BinaryUnit() { (void)recio::disconnect(kUnit); }
  BinaryUnit(const BinaryUnit&) = delete;
  BinaryUnit& operator=(const BinaryUnit&) = delete;
  const std::string& data() const { return backend_->data(); }

 private:
  recio::MemoryBackend* backend_;
};

// The fields of one reader call, set up as a caller would: room for 8
// coordinates on each axis and 16 values.
struct Reader : test_support::ReaderCall<64> {
  Reader() : ReaderCall(kUnit, 8, 16) {}
  // Calls GET2DB and returns the message lines it wrote.
  std::string read() {
    return test_support::captured_stdout([&] {
      dataset::ReaderArgs a = args();
      binaryfile::get2db(a);
    });
  }
};

// A data set as the writer takes it, owning every field.
struct DataSet : test_support::DataSet {
  DataSet() = default;
  // From the shared data sets, such as the worked example.
  DataSet(const test_support::DataSet& d) : test_support::DataSet(d) {}
  // Calls PUT2DB on kUnit and returns the message lines it wrote.
  std::string write() {
    return test_support::captured_stdout([&] {
      dataset::WriterArgs a = args(kUnit);
      binaryfile::put2db(a);
    });
  }
};

// A message line as it reaches standard output.
inline std::string line(std::string_view text) { return " " + std::string(text) + "\n"; }

}  // namespace binary_test
