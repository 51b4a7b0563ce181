// The recogniser of the writers' real field shape against the general field
// rules: which texts it takes (a table), and over seeded runs of fields of
// the shape, near it and mutated from it, that every value it gives has the
// bits the general rules give, on the scalar pass and on AVX2 alike, and
// that runs read through scan_real_fields agree field by field.
#include "recio/shaped_fields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "recio/edit_input.h"
#include "support/draws.h"

namespace {

using recio::FieldShape;
using recio::ShapeIsa;

std::vector<ShapeIsa> isas() {
  std::vector<ShapeIsa> v = {ShapeIsa::Scalar};
  if (recio::avx2_available()) v.push_back(ShapeIsa::Avx2);
  return v;
}

// The general rules' outcome and value of one whole field.
recio::Outcome general(std::string_view text, const recio::RealRules& rules, float& v) {
  recio::Field f = recio::Field::of_bytes(text.data(), static_cast<std::int64_t>(text.size()));
  recio::Decimal d;
  const recio::Outcome o = recio::scan_real(f, rules, d);
  if (o.ok()) v = recio::real_value(d);
  return o;
}

struct ShapeCase {
  const char* text;
  int d;
  bool taken;
};

const ShapeCase kShapeCases[] = {
    {"  1.2345E+01", 4, true},
    {" -1.2345E+01", 4, true},
    {" +1.2345E-01", 4, true},
    {"  0.0000E+00", 4, true},
    {" -0.0000E+00", 4, true},   // a negative zero
    {"  0.1234E+05", 4, true},   // 0P's form
    {"  9.9999e+38", 4, true},   // beyond single precision: infinity
    {"  1.0000d-50", 4, true},   // below it: zero
    {"  1.0000D-99", 4, true},
    {"  1.0000E-40", 4, false},  // subnormal as a float: left to the general rules
    {"  2.6845E+08", 4, false},  // halfway between two floats: left to them too
    {"  2.6846E+08", 4, true},
    {"  1.2345E+1 ", 4, false},  // blanks elsewhere
    {"  1.2345 +01", 4, false},
    {"  1.23 5E+01", 4, false},
    {"   1.2345+01", 4, false},  // no exponent letter
    {"  1.2345+001", 4, false},
    {"  12345E+001", 4, false},  // implied decimals
    {"  123456E+01", 4, false},
    {"  1.2345E+01", 3, false},  // other fraction digits
    {" 1.23456E+01", 4, false},
    {"1.2345E+01,3", 4, false},  // a comma
    {"  1.2345E+0,", 4, false},
    {"  1.2345E+0\n", 4, false},  // a line feed
    {"  1.2345X+01", 4, false},
    {"  1..345E+01", 4, false},
    {"  -.2345E+01", 4, false},
    {" --1.234E+01", 4, false},
    {"1.234567E+01", 6, true},  // no column for a sign: w = d + 6
    {"  1.234567E+01", 6, true},
    {" -1.234567E-01", 6, true},
    {"  1.234567E-01 ", 6, false},
    {"  1.E+05", 0, true},
    {" -1.E+05", 0, true},
    {"    1.000000000000E+00", 12, true},
    {"   -1.000000000014E+00", 12, true},
};

TEST(ShapedFields, TakesTheShapeOnly) {
  const recio::RealRules rules{0, 1, false};
  for (const ShapeCase& c : kShapeCases) {
    const std::string_view text = c.text;
    SCOPED_TRACE(std::string("\"") + c.text + "\" d=" + std::to_string(c.d));
    const FieldShape shape = recio::shape_of(static_cast<std::int64_t>(text.size()), c.d);
    ASSERT_TRUE(shape.usable);
    for (ShapeIsa isa : isas()) {
      // Enough readable bytes beyond the field for the wide loads.
      std::string buf(text);
      buf.append(64, '\n');
      float v = 12345.0f;
      const std::int64_t n = recio::read_shaped(shape, buf.data(), 1, static_cast<std::int64_t>(buf.size()), &v, isa);
      EXPECT_EQ(n, c.taken ? 1 : 0);
      if (n == 1) {
        float g = 0;
        ASSERT_TRUE(general(text, rules, g).ok());
        EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(g));
      }
    }
  }
}

TEST(ShapedFields, ShapesOutOfReach) {
  EXPECT_FALSE(recio::shape_of(5, 0).usable);    // narrower than one digit, point and exponent
  EXPECT_FALSE(recio::shape_of(12, -1).usable);
  EXPECT_FALSE(recio::shape_of(30, 15).usable);  // 16 digits may not be exact in a double
  EXPECT_TRUE(recio::shape_of(30, 14).usable);
}

class Fields : public test_support::SeededDraws {
 public:
  using SeededDraws::SeededDraws;
  char pick(std::string_view s) {
    return s[static_cast<std::size_t>(between(0, static_cast<int>(s.size()) - 1))];
  }
  // A field of the shape, with digits drawn to lie near float rounding
  // boundaries now and then (long runs of 9s and 0s).
  std::string shaped(const FieldShape& s) {
    std::string f(static_cast<std::size_t>(s.width), ' ');
    if (s.sign_at >= 0) f[static_cast<std::size_t>(s.sign_at)] = pick("  -+");
    std::size_t at = static_cast<std::size_t>(s.sign_at + 1);
    const bool runs = between(0, 3) == 0;
    auto digit = [&] { return runs ? pick("0999") : static_cast<char>('0' + between(0, 9)); };
    f[at++] = between(0, 20) == 0 ? '0' : digit();
    f[at++] = '.';
    for (int i = 0; i < s.fraction; ++i) f[at++] = digit();
    f[at++] = pick("EEEEeDd");
    f[at++] = pick("+-");
    const int x = between(0, 3) == 0 ? between(35, 50) : between(0, 99);
    f[at++] = static_cast<char>('0' + x / 10);
    f[at++] = static_cast<char>('0' + x % 10);
    // Now and then one character changed, which may or may not keep the shape.
    if (between(0, 7) == 0) {
      f[static_cast<std::size_t>(between(0, s.width - 1))] = pick(" 0123456789.+-eEdD,x");
    }
    return f;
  }
};

TEST(ShapedFields, SeededRunsAgreeWithTheGeneralRules) {
  struct Width {
    int w, d;
  };
  const Width widths[] = {{12, 4}, {14, 6}, {20, 12}, {10, 2}, {7, 0}, {6, 0}, {16, 8}, {15, 7}};
  Fields draws(20270101);
  for (const Width wd : widths) {
    SCOPED_TRACE("w=" + std::to_string(wd.w) + " d=" + std::to_string(wd.d));
    const FieldShape shape = recio::shape_of(wd.w, wd.d);
    const recio::RealRules rules{wd.d, 1, false};
    for (int round = 0; round < 300; ++round) {
      const int n = draws.between(1, 40);
      std::string text;
      for (int i = 0; i < n; ++i) text += draws.shaped(shape);
      const std::int64_t readable = static_cast<std::int64_t>(text.size());
      // Each instruction set: the values it gives match the general rules;
      // both stop at the same field.
      std::int64_t stops[2] = {-1, -1};
      int which = 0;
      for (ShapeIsa isa : isas()) {
        std::vector<float> got(static_cast<std::size_t>(n));
        std::int64_t k = 0;
        for (;;) {
          const std::int64_t m = recio::read_shaped(shape, text.data() + k * wd.w, n - k, readable - k * wd.w,
                                                    got.data() + k, isa);
          for (std::int64_t i = k; i < k + m; ++i) {
            float g = 0;
            const std::string_view field(text.data() + i * wd.w, static_cast<std::size_t>(wd.w));
            ASSERT_TRUE(general(field, rules, g).ok()) << field;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(got[static_cast<std::size_t>(i)]),
                      std::bit_cast<std::uint32_t>(g))
                << field;
          }
          if (stops[which] < 0) stops[which] = k + m;  // the first field it left
          k += m + 1;  // past the field it left
          if (k >= n) break;
        }
        ++which;
      }
      if (which == 2) {
        EXPECT_EQ(stops[0], stops[1]);
      }
      // The whole run through scan_real_fields, against field by field.
      std::vector<float> run(static_cast<std::size_t>(n));
      std::int64_t used = 0, failed_at = 0;
      recio::Outcome o;
      const std::int64_t k = recio::scan_real_fields(text.data(), readable, readable, wd.w, n, rules,
                                                     run.data(), used, o, failed_at);
      std::int64_t at = 0, i = 0;
      for (; i < n && at + wd.w <= readable; ++i) {
        recio::Field f = recio::Field::of_bytes(text.data() + at, wd.w);
        recio::Decimal d;
        if (std::string_view(text.data() + at, static_cast<std::size_t>(wd.w)).find('\n') != std::string_view::npos) break;
        const recio::Outcome g = recio::scan_real(f, rules, d);
        if (!g.ok()) {
          EXPECT_EQ(o, g);
          EXPECT_EQ(failed_at, at);
          at += f.i;
          break;
        }
        at += f.i;
        ASSERT_LT(i, k);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(run[static_cast<std::size_t>(i)]),
                  std::bit_cast<std::uint32_t>(recio::real_value(d)));
      }
      EXPECT_EQ(k, i);
      EXPECT_EQ(used, at);
    }
  }
}

}  // namespace
