// A text data-set file converted to binary and back, through the four
// routines: every field comes back as the text reader first gave it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "binary_records.h"
#include "support/captured_stdout.h"
#include "support/data_sets.h"
#include "textfile/textfile.h"

namespace binary_test {
namespace {

// Two data sets: bins on X with pairs and scale 2; then single points, no
// user record, values then errors, and a dimensions record without scale.
// Values have at most five significant digits and the scale is a power of
// two, so the text writer's digits carry them exactly.
constexpr std::string_view kText =
    "First data set\n"
    "  1Position                                Millimetre\n"
    "  2Time\n"
    " 30Counts                                  per bin\n"
    "  2\n"
    "Run 42\n"
    "Second user line\n"
    "4\n"
    "0.0 1.0 2.0 3.0\n"
    "2\n"
    "10.0 20.0\n"
    "3 2 2.0\n"
    " 2(1P4E12.4)\n"
    "  1.0000E+00  1.0000E-01  2.0000E+00  2.0000E-01\n"
    "  3.0000E+00  3.0000E-01  4.0000E+00  4.0000E-01\n"
    "  5.0000E+00  5.0000E-01 -6.2500E+00  6.0000E-01\n"
    "Second data set\n"
    "  4\n"
    "  5\n"
    "  6\n"
    "  0\n"
    "1\n"
    "7.5\n"
    "1\n"
    "-2.25\n"
    "1 1 /\n"
    " 3(2F8.3)\n"
    "   1.250\n"
    "   0.125\n";
constexpr int kSets = 2;

std::unique_ptr<recio::MemoryBackend> memory(std::string_view content) {
  return std::make_unique<recio::MemoryBackend>(std::string(content));
}

// Reads every data set of `content` with `read` until 998.
template <typename Read>
std::vector<Reader> read_all(std::string_view content, recio::Form form, Read read) {
  EXPECT_TRUE(recio::connect_backend(kUnit, memory(content), form).ok());
  std::vector<Reader> sets;
  for (;;) {
    Reader r;
    const std::string messages = test_support::captured_stdout([&] {
      dataset::ReaderArgs a = r.args();
      read(a);
    });
    if (r.izcode == dataset::kNoMoreDataSets) break;
    EXPECT_EQ(messages, "");
    sets.push_back(r);
  }
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  return sets;
}

// Writes each data set as the reader gave it, with scale 1: its values are
// already scaled.
template <typename Write>
std::string write_all(std::vector<Reader>& sets, recio::Form form, Write write) {
  EXPECT_TRUE(recio::connect_backend(kUnit, memory(""), form).ok());
  for (Reader& r : sets) {
    float scale = 1.0f;
    const int unit = kUnit;
    dataset::WriterArgs a = test_support::writer_args_of(unit, r, scale);
    EXPECT_EQ(test_support::captured_stdout([&] { write(a); }), "");
  }
  const std::string content =
      static_cast<recio::MemoryBackend*>(recio::unit_backend(kUnit))->data();
  EXPECT_TRUE(recio::disconnect(kUnit).ok());
  return content;
}

std::vector<std::uint32_t> bits_of(const std::array<float, Reader::kRoom>& a) {
  std::vector<std::uint32_t> b;
  for (float v : a) b.push_back(std::bit_cast<std::uint32_t>(v));
  return b;
}

void expect_same(const Reader& a, const Reader& b) {
  EXPECT_EQ(a.longtitle1, b.longtitle1);
  EXPECT_EQ(a.longtitle2, b.longtitle2);
  EXPECT_EQ(a.longtitle3, b.longtitle3);
  EXPECT_EQ(a.xcaption, b.xcaption);
  EXPECT_EQ(a.xcaption2, b.xcaption2);
  EXPECT_EQ(a.ycaption, b.ycaption);
  EXPECT_EQ(a.ycaption2, b.ycaption2);
  EXPECT_EQ(a.zcaption, b.zcaption);
  EXPECT_EQ(a.zcaption2, b.zcaption2);
  EXPECT_EQ(a.ixcode, b.ixcode);
  EXPECT_EQ(a.iycode, b.iycode);
  EXPECT_EQ(a.izcode, b.izcode);
  EXPECT_EQ(a.nuserecs, b.nuserecs);
  EXPECT_EQ(a.nxc, b.nxc);
  EXPECT_EQ(a.ixmode, b.ixmode);
  EXPECT_EQ(a.nyc, b.nyc);
  EXPECT_EQ(a.iymode, b.iymode);
  EXPECT_EQ(a.ndata, b.ndata);
  EXPECT_EQ(a.iflag, b.iflag);
  EXPECT_EQ(bits_of(a.x), bits_of(b.x));
  EXPECT_EQ(bits_of(a.y), bits_of(b.y));
  EXPECT_EQ(bits_of(a.data), bits_of(b.data));
  EXPECT_EQ(bits_of(a.e), bits_of(b.e));
}

TEST(Conversion, TextToBinaryAndBackKeepsEveryField) {
  std::vector<Reader> text = read_all(kText, recio::Form::Formatted, textfile::get2da);
  ASSERT_EQ(text.size(), kSets);
  EXPECT_EQ(text[0].ixmode, 1);
  EXPECT_EQ(text[0].data[5], -12.5f);  // scaled by the text reader
  EXPECT_EQ(text[1].iflag, 3);

  const std::string binary = write_all(text, recio::Form::Unformatted, binaryfile::put2db);
  std::vector<Reader> from_binary = read_all(binary, recio::Form::Unformatted, binaryfile::get2db);
  ASSERT_EQ(from_binary.size(), kSets);
  for (int i = 0; i < kSets; ++i) {
    SCOPED_TRACE(testing::Message() << "data set " << i << " through the binary file");
    expect_same(text[i], from_binary[i]);
  }

  const std::string text_again = write_all(from_binary, recio::Form::Formatted, textfile::put2da);
  std::vector<Reader> back = read_all(text_again, recio::Form::Formatted, textfile::get2da);
  ASSERT_EQ(back.size(), kSets);
  for (int i = 0; i < kSets; ++i) {
    SCOPED_TRACE(testing::Message() << "data set " << i << " back in a text file");
    expect_same(text[i], back[i]);
  }
}

}  // namespace
}  // namespace binary_test
