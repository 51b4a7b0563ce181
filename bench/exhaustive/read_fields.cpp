// Every text of the writers' field shape under 1PE12.4, read by the shape's
// recogniser (scalar and, where the processor has it, AVX2) and by the
// general rules, compared by their bits, and with a reference: the decimal
// rounded to double by std::from_chars, then to single precision.
//
// The texts: signs blank, plus and minus; mantissas 0.0000 to 9.9999; exponents
// -99 to +99 (E-00 and E+00 both); the letter E, and e, D and d for the
// mantissas ending in 7. Not part of the suite (it takes some seconds):
//   build-bench/bench/exhaustive-read-fields [WIDTH.FRACTION [every]]
// (a shape other than 12.4 is sampled, every mantissa ending in 37, unless
// "every" is given: that takes minutes).
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recio/edit_input.h"
#include "recio/shaped_fields.h"

namespace {

struct Counts {
  std::int64_t fields = 0, decided = 0, mismatches = 0;
};

float general(const char* p, int w) {
  recio::Field f = recio::Field::of_bytes(p, w);
  recio::Decimal d;
  const recio::RealRules rules{4, 1, false};
  if (!recio::scan_real(f, rules, d).ok()) return -1234.5f;  // never a value of these texts
  return recio::real_value(d);
}

float reference(const char* p, int w) {
  const char* s = p;
  while (*s == ' ') ++s;
  std::string text(s, static_cast<std::size_t>(p + w - s));
  for (char& c : text) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  if (text[0] == '+') text.erase(0, 1);
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return static_cast<float>(v);
}

// Reads the n fields at p by the recogniser, field by field where it leaves
// one to the general rules, and compares every value.
void check(const recio::FieldShape& shape, const char* p, std::int64_t n, recio::ShapeIsa isa,
           std::vector<float>& got, Counts& c) {
  const int w = shape.width;
  std::int64_t k = 0;
  std::vector<char> left(static_cast<std::size_t>(n), 0);
  while (k < n) {
    k += recio::read_shaped(shape, p + k * w, n - k, (n - k) * w, got.data() + k, isa);
    if (k < n) {
      left[static_cast<std::size_t>(k)] = 1;
      got[static_cast<std::size_t>(k)] = general(p + k * w, w);
      ++k;
    }
  }
  for (std::int64_t i = 0; i < n; ++i) {
    const char* f = p + i * w;
    const float g = general(f, w), r = reference(f, w);
    const auto bits = std::bit_cast<std::uint32_t>(got[static_cast<std::size_t>(i)]);
    ++c.fields;
    c.decided += left[static_cast<std::size_t>(i)] ? 0 : 1;
    if (bits != std::bit_cast<std::uint32_t>(g) || bits != std::bit_cast<std::uint32_t>(r)) {
      if (c.mismatches++ < 10) {
        std::printf("mismatch: \"%.*s\" recogniser %a, general %a, reference %a\n", w, f,
                    static_cast<double>(got[static_cast<std::size_t>(i)]), static_cast<double>(g),
                    static_cast<double>(r));
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  int w = 12, d = 4;
  if (argc > 1 && std::sscanf(argv[1], "%d.%d", &w, &d) != 2) {
    std::fprintf(stderr, "usage: %s [WIDTH.FRACTION]\n", argv[0]);
    return 2;
  }
  const recio::FieldShape shape = recio::shape_of(w, d);
  if (!shape.usable || d > 8) {
    std::fprintf(stderr, "no such shape\n");
    return 2;
  }
  const bool every = (w == 12 && d == 4) || (argc > 2 && std::string_view(argv[2]) == "every");
  std::int64_t mantissas = 1;
  for (int i = 0; i <= d; ++i) mantissas *= 10;
  std::vector<recio::ShapeIsa> isas = {recio::ShapeIsa::Scalar};
  if (recio::avx2_available()) isas.push_back(recio::ShapeIsa::Avx2);
  bool failed = false;
  for (recio::ShapeIsa isa : isas) {
    const auto start = std::chrono::steady_clock::now();
    Counts c;
    std::vector<char> text;
    std::vector<float> got;
    for (const char sign : {' ', '+', '-'}) {
      for (int e = -99; e <= 99; ++e) {
        for (const char esign : e == 0 ? std::string_view("+-") : std::string_view(e < 0 ? "-" : "+")) {
          text.clear();
          for (std::int64_t m = 0; m < mantissas; ++m) {
            if (!every && m % 100 != 37) continue;
            for (const char letter : std::string_view(m % 10 == 7 ? "EeDd" : "E")) {
              char field[64];
              std::memset(field, ' ', static_cast<std::size_t>(w));
              char* at = field + shape.sign_at;
              if (shape.sign_at >= 0) *at = sign;
              ++at;
              char digits[24];
              std::int64_t rest = m;
              for (int i = d; i >= 0; --i, rest /= 10) digits[i] = static_cast<char>('0' + rest % 10);
              *at++ = digits[0];
              *at++ = '.';
              std::memcpy(at, digits + 1, static_cast<std::size_t>(d));
              at += d;
              *at++ = letter;
              *at++ = esign;
              *at++ = static_cast<char>('0' + (e < 0 ? -e : e) / 10);
              *at++ = static_cast<char>('0' + (e < 0 ? -e : e) % 10);
              text.insert(text.end(), field, field + w);
            }
          }
          const std::int64_t n = static_cast<std::int64_t>(text.size()) / w;
          got.resize(static_cast<std::size_t>(n));
          check(shape, text.data(), n, isa, got, c);
        }
      }
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %dPE%d.%d: %lld fields (%s), %lld decided by the recogniser, %lld left to the "
                "general rules, %lld mismatches; %.1f s\n",
                isa == recio::ShapeIsa::Avx2 ? "avx2  " : "scalar", 1, w, d,
                static_cast<long long>(c.fields), every ? "every text" : "mantissas ending in 37",
                static_cast<long long>(c.decided), static_cast<long long>(c.fields - c.decided),
                static_cast<long long>(c.mismatches), s);
    failed = failed || c.mismatches != 0;
  }
  return failed ? 1 : 0;
}
