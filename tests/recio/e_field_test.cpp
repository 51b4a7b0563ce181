// E editing on output: the digits from a power-of-ten scaling against those
// of the general conversion, and whole fields against printf's digits laid
// out by hand, over random single-precision values and values at or next to
// a tie between two roundings.
#include "recio/e_field.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using recio::converted_digits;
using recio::kMaxScaledDigits;
using recio::scaled_digits;
using recio::write_e_field;

// Finite values above 0 from random bit patterns: every exponent, subnormals included.
std::vector<float> random_magnitudes(std::mt19937& rng, int n) {
  std::vector<float> v;
  std::uniform_int_distribution<std::uint32_t> bits(1, 0x7f7fffffu);
  while (static_cast<int>(v.size()) < n) v.push_back(std::bit_cast<float>(bits(rng)));
  return v;
}

// Values at or next to a tie at nd significant digits: the float nearest to
// d.dd..d5 x 10^x and its neighbours, and floats of few bits whose decimal
// expansion ends in 5, which are exact ties.
std::vector<float> near_ties(std::mt19937& rng, int nd, int n) {
  std::vector<float> v;
  std::uniform_int_distribution<int> exponent(-44, 37), digit(0, 9), odd(0, 2047), shift(1, 12);
  for (int i = 0; i < n; ++i) {
    std::string text = std::to_string(1 + digit(rng) % 9) + ".";
    for (int k = 1; k < nd; ++k) text += std::to_string(digit(rng));
    text += "5e" + std::to_string(exponent(rng));
    const float tie = std::strtof(text.c_str(), nullptr);
    if (!(tie > 0) || !std::isfinite(tie)) continue;
    float below = tie, above = tie;
    v.push_back(tie);
    for (int k = 0; k < 3; ++k) {
      below = std::nextafter(below, 0.0f);
      above = std::nextafter(above, INFINITY);
      v.push_back(below);
      v.push_back(above);
    }
    v.push_back(std::ldexp(static_cast<float>(2 * odd(rng) + 1), -shift(rng)));
  }
  return v;
}

// Doubles at most a few units of their last place from a decimal tie at nd
// digits: the scaled value's own rounding error is of the same order as
// their distance from the tie.
std::vector<double> doubles_near_ties(std::mt19937& rng, int nd, int n) {
  std::vector<double> v;
  std::uniform_int_distribution<int> exponent(-40, 37), digit(0, 9);
  for (int i = 0; i < n; ++i) {
    std::string text = std::to_string(1 + digit(rng) % 9) + ".";
    for (int k = 1; k < nd; ++k) text += std::to_string(digit(rng));
    text += "5e" + std::to_string(exponent(rng));
    double below = std::strtod(text.c_str(), nullptr), above = below;
    v.push_back(below);
    for (int k = 0; k < 3; ++k) {
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, INFINITY);
      v.push_back(below);
      v.push_back(above);
    }
  }
  return v;
}

TEST(EField, ScaledDigitsAgreeWithTheGeneralConversion) {
  std::mt19937 rng(20240611);
  for (int nd = 1; nd <= kMaxScaledDigits; ++nd) {
    SCOPED_TRACE(testing::Message() << nd << " significant digits");
    const std::vector<float> random = random_magnitudes(rng, 20000);
    const std::vector<float> ties = near_ties(rng, nd, 2000);
    int random_scaled = 0, ties_declined = 0;
    for (const std::vector<float>* values : {&random, &ties}) {
      for (float f : *values) {
        const double mag = f;
        char want[16], got[16];
        int want_x10 = 0, got_x10 = 0;
        converted_digits(mag, nd, want, want_x10);
        if (!scaled_digits(mag, nd, got, got_x10)) {
          if (values == &ties) ++ties_declined;
          continue;
        }
        if (values == &random) ++random_scaled;
        ASSERT_EQ(std::string(got, static_cast<std::size_t>(nd)),
                  std::string(want, static_cast<std::size_t>(nd)))
            << std::hexfloat << f;
        ASSERT_EQ(got_x10, want_x10) << std::hexfloat << f;
      }
    }
    for (double mag : doubles_near_ties(rng, nd, 2000)) {
      char want[16], got[16];
      int want_x10 = 0, got_x10 = 0;
      converted_digits(mag, nd, want, want_x10);
      if (!scaled_digits(mag, nd, got, got_x10)) continue;
      ASSERT_EQ(std::string(got, static_cast<std::size_t>(nd)),
                std::string(want, static_cast<std::size_t>(nd)))
          << std::hexfloat << mag;
      ASSERT_EQ(got_x10, want_x10) << std::hexfloat << mag;
    }
    // Nearly every value takes the scaling (all but subnormals, which lie
    // beyond its powers of ten for the wider digit counts); values at a tie
    // do not.
    EXPECT_GT(random_scaled, static_cast<int>(random.size()) * 9 / 10);
    EXPECT_GT(ties_declined, 0);
  }
}

// The field of Ew.d under kP for a value, from printf's digits (correctly
// rounded, ties to even) laid out as E editing lays them out.
std::string reference_field(float f, int w, int d, int k) {
  if (k >= d + 2 || k <= -d) return std::string(static_cast<std::size_t>(w), '*');
  const double v = f;
  const double mag = std::fabs(v);
  const int nd = k <= 0 ? d + k : d + 1;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*e", nd - 1, mag);
  std::string digits(1, buf[0]);
  if (nd > 1) digits.append(buf + 2, static_cast<std::size_t>(nd - 1));
  const int x10 = std::atoi(std::strchr(buf, 'e') + 1);
  const std::string mantissa = k <= 0
                                   ? "." + std::string(static_cast<std::size_t>(-k), '0') + digits
                                   : digits.substr(0, static_cast<std::size_t>(k)) + "." +
                                         digits.substr(static_cast<std::size_t>(k));
  const int exp10 = mag == 0 ? 0 : x10 + 1 - k;
  char exponent[16];
  if (std::abs(exp10) < 100) {
    std::snprintf(exponent, sizeof exponent, "E%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  } else {
    std::snprintf(exponent, sizeof exponent, "%c%03d", exp10 < 0 ? '-' : '+', std::abs(exp10));
  }
  const std::string s = (v < 0 ? "-" : "") + mantissa + exponent;
  if (s.size() > static_cast<std::size_t>(w)) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

TEST(EField, FieldsForEveryDigitCountAndScaleFactor) {
  std::mt19937 rng(7);
  // Digit counts on both sides of the scaling's reach (d = 12 is the
  // writers' E20.12), each under every scale factor that leaves a digit,
  // and one past either end.
  for (int d = 0; d <= 13; ++d) {
    for (int k = -d; k <= d + 2; ++k) {
      SCOPED_TRACE(testing::Message() << "E" << d + 10 << "." << d << " under " << k << "P");
      const int nd = k <= 0 ? d + k : d + 1;
      std::vector<float> values = random_magnitudes(rng, 400);
      if (nd >= 1) {
        const std::vector<float> ties = near_ties(rng, nd, 40);
        values.insert(values.end(), ties.begin(), ties.end());
      }
      values.insert(values.end(), {0.0f, 1.0f, 9.99999e9f, 0.1f, 0.5f, 1e-45f, 3.4028235e38f});
      const int w = d + 10;
      for (float mag : values) {
        for (float f : {mag, -mag}) {
          std::string got(static_cast<std::size_t>(w), '?');
          write_e_field(got.data(), f, w, d, 0, k, false, 'E');
          ASSERT_EQ(got, reference_field(f, w, d, k)) << std::hexfloat << f;
        }
      }
    }
  }
}

// The batched writer against write_e_field: every width it takes, random
// values, values at or next to ties, zeros of both signs, infinities and
// NaNs, with and without a plus sign.
TEST(EField, BatchedWriterWritesWhatWriteEFieldWrites) {
  std::mt19937 rng(20270102);
  struct Width {
    int w, d;
  };
  for (const Width f : {Width{12, 4}, Width{14, 6}, Width{7, 0}, Width{8, 1}, Width{9, 2},
                        Width{10, 3}, Width{15, 8}, Width{24, 7}, Width{16, 8}}) {
    SCOPED_TRACE(testing::Message() << "1PE" << f.w << "." << f.d);
    ASSERT_TRUE(recio::EFieldWriter::takes(f.w, f.d, 0, 1));
    std::vector<float> values = random_magnitudes(rng, 3000);
    const std::vector<float> ties = near_ties(rng, f.d + 1, 300);
    values.insert(values.end(), ties.begin(), ties.end());
    values.insert(values.end(), {0.0f, INFINITY, NAN, 1e-45f, 3.4028235e38f, 9.99995f, 1.0f});
    for (bool plus : {false, true}) {
      const recio::EFieldWriter writer(f.w, f.d, plus);
      for (float mag : values) {
        for (float v : {mag, -mag}) {
          std::string got(static_cast<std::size_t>(f.w), ' '), want(got.size(), '?');
          writer.write(got.data(), v);
          write_e_field(want.data(), v, f.w, f.d, 0, 1, plus, 'E');
          ASSERT_EQ(got, want) << std::hexfloat << v;
        }
      }
    }
  }
  // What it leaves to write_e_field: other scale factors, exponent widths,
  // too little room for a sign, digits beyond the scaling's reach.
  EXPECT_FALSE(recio::EFieldWriter::takes(12, 4, 0, 0));
  EXPECT_FALSE(recio::EFieldWriter::takes(12, 4, 0, 2));
  EXPECT_FALSE(recio::EFieldWriter::takes(12, 4, 3, 1));
  EXPECT_FALSE(recio::EFieldWriter::takes(10, 4, 0, 1));
  EXPECT_FALSE(recio::EFieldWriter::takes(20, 12, 0, 1));
}

// The vector path of 1PE12.4 (eight fields at a time) against write_e_field
// and the scalar path: runs of values from random patterns, near ties, and
// values at its bounds (each in every lane of a group of eight): decade
// bounds and their neighbours, where the lower decimal exponent or the
// division by ten changes; 9.99995 x 10^x, where rounding reaches the next
// decade; the least and greatest normal floats; zeros of both signs,
// subnormals, infinities and NaNs, which it leaves or takes apart.
TEST(EField, VectorPathWritesWhatWriteEFieldWrites) {
  if (!recio::avx2_available()) GTEST_SKIP() << "no AVX2";
  std::mt19937 rng(20270103);
  std::vector<float> bounds = {0.0f, -0.0f,    INFINITY,       -INFINITY,       NAN,
                               -NAN, 1e-45f,   1.1754942e-38f, 1.17549435e-38f, 3.4028235e38f,
                               1.0f, 9.99995f, 9.99994f,       99999.5f,        0.999995f,
                               2.5f};
  for (int x = -38; x <= 38; ++x) {
    const float p = std::strtof(("1e" + std::to_string(x)).c_str(), nullptr);
    const float t = std::strtof(("9.99995e" + std::to_string(x)).c_str(), nullptr);
    for (float f : {p, t}) {
      bounds.push_back(f);
      bounds.push_back(std::nextafter(f, 0.0f));
      bounds.push_back(std::nextafter(f, INFINITY));
    }
  }
  for (int e2 = -126; e2 <= 127; e2 += 7) bounds.push_back(std::ldexp(1.0f, e2));
  std::vector<float> values = random_magnitudes(rng, 20000);
  const std::vector<float> ties = near_ties(rng, 5, 2000);
  values.insert(values.end(), ties.begin(), ties.end());
  // Each bound in each lane, among random values.
  for (float f : bounds) {
    for (int lane = 0; lane < 8; ++lane) {
      for (int i = 0; i < 8; ++i) {
        const float other = values[static_cast<std::size_t>(i * 13 + lane)];
        values.push_back(i == lane ? f : other);
      }
    }
  }
  std::vector<float> signed_values;
  for (float v : values) signed_values.push_back((rng() & 1) != 0 ? -v : v);
  signed_values.push_back(1.0f);  // a run that ends in a scalar field
  const std::size_t n = signed_values.size();
  for (bool plus : {false, true}) {
    SCOPED_TRACE(testing::Message() << (plus ? "SP" : "S"));
    const recio::EFieldWriter vector(12, 4, plus, recio::ShapeIsa::Avx2);
    const recio::EFieldWriter scalar(12, 4, plus, recio::ShapeIsa::Scalar);
    std::string got(n * 12, ' '), by_scalar(n * 12, ' ');
    vector.write(got.data(), signed_values.data(), n);
    scalar.write(by_scalar.data(), signed_values.data(), n);
    for (std::size_t i = 0; i < n; ++i) {
      std::string want(12, '?');
      write_e_field(want.data(), signed_values[i], 12, 4, 0, 1, plus, 'E');
      ASSERT_EQ(got.substr(i * 12, 12), want) << std::hexfloat << signed_values[i] << " at " << i;
      ASSERT_EQ(by_scalar.substr(i * 12, 12), want) << std::hexfloat << signed_values[i];
    }
  }
}

// Whole records: every byte written, each record ended by a line feed, the
// fields those of write(); for records of eight fields (the vector path
// writes every column itself) and of others (blanks laid first).
TEST(EField, WriteRecordsWritesEveryByte) {
  std::mt19937 rng(5);
  const std::vector<float> values = random_magnitudes(rng, 8 * 7 * 5);
  struct Case {
    int w, d;
    std::size_t per_record;
  };
  for (const Case c :
       {Case{12, 4, 8}, Case{12, 4, 5}, Case{12, 4, 16}, Case{14, 6, 8}, Case{13, 4, 8}}) {
    for (const recio::ShapeIsa isa : {recio::ShapeIsa::Best, recio::ShapeIsa::Scalar}) {
      SCOPED_TRACE(testing::Message()
                   << "1PE" << c.w << "." << c.d << ", " << c.per_record << " a record"
                   << (isa == recio::ShapeIsa::Scalar ? ", scalar" : ""));
      const recio::EFieldWriter writer(c.w, c.d, false, isa);
      const std::size_t records = values.size() / c.per_record;
      const std::size_t len = c.per_record * static_cast<std::size_t>(c.w);
      std::string got(records * (len + 1), '?');
      writer.write_records(got.data(), values.data(), records, c.per_record);
      std::string want;
      for (std::size_t r = 0; r < records; ++r) {
        std::string record(len, ' ');
        writer.write(record.data(), values.data() + r * c.per_record, c.per_record);
        want += record + "\n";
      }
      EXPECT_EQ(got, want);
    }
  }
}

}  // namespace
