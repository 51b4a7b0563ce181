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

namespace binary_test {

using dataset::kCaptionLen;
using dataset::kTitleLen;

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
// A text blank-filled (or cut) to len characters.
inline std::string padded(std::string_view s, std::size_t len) {
  std::string out(s.substr(0, std::min(s.size(), len)));
  out.resize(len, ' ');
  return out;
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
    recio::connect_backend(kUnit, std::move(b), form);
  }
  ~BinaryUnit() { recio::disconnect(kUnit); }
  BinaryUnit(const BinaryUnit&) = delete;
  BinaryUnit& operator=(const BinaryUnit&) = delete;
  const std::string& data() const { return backend_->data(); }

 private:
  recio::MemoryBackend* backend_;
};

template <std::size_t N>
std::array<char, N> field(std::string_view s) {
  std::array<char, N> f;
  f.fill(' ');
  std::memcpy(f.data(), s.data(), std::min(s.size(), N));
  return f;
}
template <std::size_t N>
std::string text(const std::array<char, N>& f) {
  return {f.begin(), f.end()};
}

inline constexpr float kUntouched = -99.0f;  // what the reader's arrays hold before a call
inline constexpr int kUnset = -7;            // what its integer fields hold before a call
inline constexpr int kPassedMode = 7;        // the modes as a caller passes them
inline constexpr char kFill = '#';           // what its character fields hold before a call

// The fields of one reader call, set up as a caller would: capacities in
// nxc, nyc and ndata, everything else marked.
struct Reader {
  static constexpr std::size_t kRoom = 64;
  std::array<float, kRoom> x, y, data, e;
  int ind = kUnit, ndata = 16, izcode = kUnset, iflag = kUnset, nxc = 8, ixmode = kPassedMode,
      ixcode = kUnset, nyc = 8, iymode = kPassedMode, iycode = kUnset, nuserecs = kUnset;
  std::array<char, kTitleLen> longtitle1, longtitle2, longtitle3;
  std::array<char, kCaptionLen> xcaption, xcaption2, ycaption, ycaption2, zcaption, zcaption2;

  Reader() {
    for (auto* a : {&x, &y, &data, &e}) a->fill(kUntouched);
    for (auto* t : {&longtitle1, &longtitle2, &longtitle3}) t->fill(kFill);
    for (auto* c : {&xcaption, &xcaption2, &ycaption, &ycaption2, &zcaption, &zcaption2})
      c->fill(kFill);
  }
  dataset::ReaderArgs args() {
    return {ind,       x.data(), y.data(),   data.data(), e.data(),   ndata,
            izcode,    iflag,    nxc,        ixmode,      ixcode,     nyc,
            iymode,    iycode,   longtitle1, xcaption,    xcaption2,  ycaption,
            ycaption2, zcaption, zcaption2,  nuserecs,    longtitle2, longtitle3};
  }
  // Calls GET2DB and returns the message lines it wrote.
  std::string read() {
    testing::internal::CaptureStdout();
    dataset::ReaderArgs a = args();
    binaryfile::get2db(a);
    return testing::internal::GetCapturedStdout();
  }
};

// A data set as the writer takes it, owning every field.
struct DataSet {
  std::array<char, kTitleLen> longtitle1 = field<kTitleLen>(""), longtitle2 = longtitle1,
                              longtitle3 = longtitle1;
  std::array<char, kCaptionLen> xcaption = field<kCaptionLen>(""), xcaption2 = xcaption,
                                ycaption = xcaption, ycaption2 = xcaption, zcaption = xcaption,
                                zcaption2 = xcaption;
  int iflag = dataset::kValuesOnly, ndata = 0, izcode = 0;
  int nxc = 0, ixmode = 0, ixcode = 0, nyc = 0, iymode = 0, iycode = 0, nuserecs = 0;
  float scale = 1.0f;
  std::vector<float> x, y, data, e;

  dataset::WriterArgs args(const int& unit) {
    return {unit,      iflag,      x.data(),   y.data(),  data.data(), e.data(),  scale,
            ndata,     izcode,     nxc,        ixmode,    ixcode,      nyc,       iymode,
            iycode,    longtitle1, xcaption,   xcaption2, ycaption,    ycaption2, zcaption,
            zcaption2, nuserecs,   longtitle2, longtitle3};
  }
  // Calls PUT2DB on kUnit and returns the message lines it wrote.
  std::string write() {
    testing::internal::CaptureStdout();
    dataset::WriterArgs a = args(kUnit);
    binaryfile::put2db(a);
    return testing::internal::GetCapturedStdout();
  }
};

// A message line as it reaches standard output.
inline std::string line(std::string_view text) { return " " + std::string(text) + "\n"; }

}  // namespace binary_test
