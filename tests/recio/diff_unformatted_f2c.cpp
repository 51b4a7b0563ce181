// Unformatted statements of the record I/O layer compared with libf2c's, the
// reference: records of random lengths read with random item lists, files cut
// at every offset, and writes. This libf2c frames records with 8-byte length
// words where the layer's files use 4-byte ones, so each side gets the same
// records in its own framing, and positions and cuts are translated between
// the two; outcomes, payloads and item values compare as they are.
// RECIO_DIFF_CASES (environment) sets the number of generated cases,
// RECIO_DIFF_SEED the seed.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "recio/recio.h"
#include "recio/stream.h"
#include "support/connect.h"
#include "support/files.h"
#include "support/temp_dir.h"

// clang-format off
// Last: f2c.h defines abs, min, max and more as macros.
#include "support/f2c_io.h"
// clang-format on

namespace {

constexpr int kUnit = 10;
constexpr int kOurWord = 4;                // the layer's length words
constexpr int kTheirWord = 8;              // libf2c's, on this platform
constexpr unsigned char kSentinel = 0xa5;  // what read items hold before a statement
constexpr int kOffEnd = 110;

// ---------------------------------------------------------------------------
// Records and their two framings.

struct Record {
  std::int64_t length;   // the leading length word
  std::string payload;   // the bytes present after it
  bool trailing = true;  // whether a trailing word follows
  std::int64_t trailing_word;
};

struct File {
  std::vector<Record> records;
  std::string junk;  // bytes after the last record: part of a length word
};

std::string word(std::int64_t v, int width) {
  std::string s(static_cast<std::size_t>(width), '\0');
  if (width == kOurWord) {
    const auto w = static_cast<std::int32_t>(v);
    std::memcpy(s.data(), &w, 4);
  } else {
    std::memcpy(s.data(), &v, 8);
  }
  return s;
}

std::string bytes_of(const File& f, int width) {
  std::string s;
  for (const Record& r : f.records) {
    s += word(r.length, width) + r.payload;
    if (r.trailing) s += word(r.trailing_word, width);
  }
  return s + f.junk;
}

// Where each part of each record begins in one framing: leading word,
// payload, trailing word; the junk after the last record.
struct Part {
  std::int64_t start;
  std::int64_t size;
  bool word;
};
std::vector<Part> parts_of(const File& f, int width) {
  std::vector<Part> parts;
  std::int64_t at = 0;
  auto add = [&](std::int64_t size, bool is_word) {
    parts.push_back({at, size, is_word});
    at += size;
  };
  for (const Record& r : f.records) {
    add(width, true);
    add(static_cast<std::int64_t>(r.payload.size()), false);
    if (r.trailing) add(width, true);
  }
  add(static_cast<std::int64_t>(f.junk.size()), false);
  return parts;
}

// An offset in one framing as the same place in the other: a whole length
// word for a whole one, the bytes of a cut word as they are, payload bytes
// one for one. A place beyond the file keeps its distance from the end of
// the bytes that are there.
std::int64_t translate(const File& f, std::int64_t offset, int from, int to) {
  const std::vector<Part> a = parts_of(f, from), b = parts_of(f, to);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int64_t in = offset - a[i].start;
    if (in < 0 || in >= a[i].size) continue;
    if (a[i].word) return b[i].start + std::min<std::int64_t>(in, to - 1);
    return b[i].start + in;
  }
  return b.back().start + b.back().size + (offset - (a.back().start + a.back().size));
}

// A position inside the record structure of the file, for positions beyond
// the bytes that are there (a read that passed over a payload the file does
// not hold): the declared lengths carry the count on.
std::int64_t translate_declared(const File& f, std::int64_t offset, int from, int to) {
  std::int64_t a = 0, b = 0;
  for (const Record& r : f.records) {
    if (r.length < 0) break;
    const std::int64_t next_a = a + 2 * from + r.length, next_b = b + 2 * to + r.length;
    if (offset < next_a) break;
    a = next_a;
    b = next_b;
  }
  return b + (offset - a);
}

// ---------------------------------------------------------------------------
// Statements.

enum class Kind { Int, Real, Chars, Ints, Reals, Pairs };

struct Item {
  Kind kind;
  std::size_t n;  // characters, or elements (pairs for Pairs)
  std::size_t bytes() const {
    switch (kind) {
      case Kind::Int:
      case Kind::Real:
        return 4;
      case Kind::Chars:
        return n;
      case Kind::Ints:
      case Kind::Reals:
        return 4 * n;
      case Kind::Pairs:
        return 8 * n;
    }
    return 0;
  }
};
using Statement = std::vector<Item>;

// The storage of a statement's items: each item's bytes, back to back. A
// pair item holds its first elements, then its second ones.
struct Storage {
  std::vector<std::string> items;
};

Storage sentinel_storage(const Statement& s) {
  Storage st;
  for (const Item& it : s) st.items.emplace_back(it.bytes(), static_cast<char>(kSentinel));
  return st;
}

// libf2c: each element one transfer step, the first failing step ends the
// statement without its end step.
int f2c_statement(bool read, const Statement& s, Storage& st) {
  cilist c{};
  c.cierr = 1;
  c.ciunit = kUnit;
  c.ciend = 1;
  if (int o = static_cast<int>(read ? s_rsue(&c) : s_wsue(&c))) return o;
  ftnint one = 1;
  for (std::size_t k = 0; k < s.size(); ++k) {
    char* p = st.items[k].data();
    auto step = [&](char* at, std::size_t len) {
      return static_cast<int>(do_uio(&one, at, static_cast<ftnlen>(len)));
    };
    int o = 0;
    switch (s[k].kind) {
      case Kind::Int:
      case Kind::Real:
        o = step(p, 4);
        break;
      case Kind::Chars:
        o = step(p, s[k].n);
        break;
      case Kind::Ints:
      case Kind::Reals:
        for (std::size_t i = 0; i < s[k].n && o == 0; ++i) o = step(p + 4 * i, 4);
        break;
      case Kind::Pairs:
        for (std::size_t i = 0; i < s[k].n && o == 0; ++i) {
          o = step(p + 4 * i, 4);
          if (o == 0) o = step(p + 4 * (s[k].n + i), 4);
        }
        break;
    }
    if (o) return o;
  }
  return static_cast<int>(read ? e_rsue() : e_wsue());
}

// memcpy for runs that may be empty, whose storage may then be null.
void copy(void* dst, const void* src, std::size_t n) {
  if (n > 0) std::memcpy(dst, src, n);
}

// The layer: a run of like elements in one call.
int layer_read(const Statement& s, Storage& st) {
  recio::UnformattedRead r(kUnit);
  std::vector<int> ints;
  std::vector<float> reals, more;
  for (std::size_t k = 0; k < s.size(); ++k) {
    std::string& b = st.items[k];
    // Read into typed storage and copy the bytes back after the step.
    switch (s[k].kind) {
      case Kind::Int: {
        int v;
        std::memcpy(&v, b.data(), 4);
        r.item(v);
        std::memcpy(b.data(), &v, 4);
        break;
      }
      case Kind::Real: {
        float v;
        std::memcpy(&v, b.data(), 4);
        r.item(v);
        std::memcpy(b.data(), &v, 4);
        break;
      }
      case Kind::Chars:
        r.item(std::span<char>(b.data(), b.size()));
        break;
      case Kind::Ints:
        ints.resize(s[k].n);
        copy(ints.data(), b.data(), b.size());
        r.items(std::span<int>(ints));
        copy(b.data(), ints.data(), b.size());
        break;
      case Kind::Reals:
        reals.resize(s[k].n);
        copy(reals.data(), b.data(), b.size());
        r.items(std::span<float>(reals));
        copy(b.data(), reals.data(), b.size());
        break;
      case Kind::Pairs:
        reals.resize(s[k].n);
        more.resize(s[k].n);
        copy(reals.data(), b.data(), 4 * s[k].n);
        copy(more.data(), b.data() + 4 * s[k].n, 4 * s[k].n);
        r.items_in_turn(std::array<float*, 2>{reals.data(), more.data()}, s[k].n);
        copy(b.data(), reals.data(), 4 * s[k].n);
        copy(b.data() + 4 * s[k].n, more.data(), 4 * s[k].n);
        break;
    }
  }
  return r.finish().code;
}

int layer_write(const Statement& s, const Storage& st) {
  recio::UnformattedWrite w(kUnit);
  for (std::size_t k = 0; k < s.size(); ++k) {
    const std::string& b = st.items[k];
    switch (s[k].kind) {
      case Kind::Int: {
        int v;
        std::memcpy(&v, b.data(), 4);
        w.item(v);
        break;
      }
      case Kind::Real: {
        float v;
        std::memcpy(&v, b.data(), 4);
        w.item(v);
        break;
      }
      case Kind::Chars:
        w.item(std::string_view(b));
        break;
      case Kind::Ints: {
        std::vector<int> v(s[k].n);
        copy(v.data(), b.data(), b.size());
        w.items(std::span<const int>(v));
        break;
      }
      case Kind::Reals: {
        std::vector<float> v(s[k].n);
        copy(v.data(), b.data(), b.size());
        w.items(std::span<const float>(v));
        break;
      }
      case Kind::Pairs: {
        std::vector<float> a(s[k].n), c(s[k].n);
        copy(a.data(), b.data(), 4 * s[k].n);
        copy(c.data(), b.data() + 4 * s[k].n, 4 * s[k].n);
        w.items_in_turn(std::array<const float*, 2>{a.data(), c.data()}, s[k].n);
        break;
      }
    }
  }
  return w.finish().code;
}

std::int64_t f2c_position() { return f__cf ? static_cast<std::int64_t>(std::ftell(f__cf)) : -1; }
std::int64_t layer_position() { return recio::find_unit(kUnit)->stream.offset(); }

std::string show(const Statement& s) {
  std::ostringstream os;
  const char* names[] = {"int", "real", "chars", "ints", "reals", "pairs"};
  os << "(";
  for (const Item& it : s) {
    os << " " << names[static_cast<int>(it.kind)];
    if (it.kind != Kind::Int && it.kind != Kind::Real) os << "[" << it.n << "]";
  }
  return os.str() + " )";
}

std::string show(const File& f) {
  std::ostringstream os;
  for (const Record& r : f.records) {
    os << "[L=" << r.length << ", " << r.payload.size() << " bytes";
    if (!r.trailing)
      os << ", no trailing word";
    else if (r.trailing_word != r.length)
      os << ", trailing " << r.trailing_word;
    os << "] ";
  }
  if (!f.junk.empty()) os << "+" << f.junk.size() << " bytes";
  return os.str();
}

// ---------------------------------------------------------------------------
// Both sides on real files of one case directory.

class Sides {
 public:
  // Connects both units, each to a file holding `ours` or `theirs`.
  void open(const std::string& ours, const std::string& theirs) {
    test_support::write_file(our_path(), ours);
    test_support::write_file(their_path(), theirs);
    ASSERT_TRUE(test_support::connect_file(kUnit, our_path(), {}, "UNFORMATTED").ok());
    std::string name = their_path(), form = "UNFORMATTED";
    olist o{};
    o.oerr = 1;
    o.ounit = kUnit;
    o.ofnm = name.data();
    o.ofnmlen = static_cast<ftnlen>(name.size());
    o.ofm = form.data();
    ASSERT_EQ(f_open(&o), 0);
  }
  // Disconnects both and returns what the files hold: ours, then theirs.
  std::pair<std::string, std::string> close() {
    EXPECT_TRUE(recio::disconnect(kUnit).ok());
    cllist c{};
    c.cerr = 1;
    c.cunit = kUnit;
    f_clos(&c);
    return {test_support::read_file(our_path()), test_support::read_file(their_path())};
  }

 private:
  std::string our_path() const { return (dir_ / "ours").string(); }
  std::string their_path() const { return (dir_ / "theirs").string(); }
  test_support::TempDir dir_{"recio-diff-unf"};
};

Sides& sides() {
  static Sides s;
  return s;
}

// Statements compared, by the reference's outcome.
struct Tally {
  int success = 0, end_of_file = 0, off_end = 0, backwards = 0;
  std::string show() const {
    return std::to_string(success + end_of_file + off_end + backwards) +
           " statements: " + std::to_string(success) + " successful, " +
           std::to_string(end_of_file) + " end of file, " + std::to_string(off_end) +
           " off end of record, " + std::to_string(backwards) +
           " on a negative length without items";
  }
};
Tally tally;

// Runs the read statements on the file cut after `cut` of our bytes (the
// whole file when absent) and compares each statement: outcome, items and
// position. Comparison ends after the first 110, which leaves the position
// inside a record: what the next statement reads there is a length word of
// the framing's own width, and the two framings part.
void compare_reads(const File& f, const std::vector<Statement>& statements,
                   std::optional<std::int64_t> cut, const std::string& context) {
  std::string ours = bytes_of(f, kOurWord), theirs = bytes_of(f, kTheirWord);
  if (cut) {
    const std::int64_t their_cut = translate(f, *cut, kOurWord, kTheirWord);
    ours.resize(static_cast<std::size_t>(*cut));
    theirs.resize(static_cast<std::size_t>(their_cut));
  }
  sides().open(ours, theirs);
  const auto our_size = static_cast<std::int64_t>(ours.size());
  // The record each statement starts at, to tell an item-less statement on a
  // negative length apart.
  std::int64_t record_start = 0;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    SCOPED_TRACE(testing::Message() << context << "\nfile " << show(f) << "\nstatement " << i << " "
                                    << show(statements[i]));
    Storage a = sentinel_storage(statements[i]), b = a;
    const int ref = f2c_statement(true, statements[i], a);
    const int got = layer_read(statements[i], b);
    const std::int64_t ref_pos = f2c_position(), got_pos = layer_position();

    // A negative length and no element to transfer: libf2c moves back by the
    // length; the layer gives 110 and stays after the length word.
    bool elements = false;
    for (const Item& it : statements[i]) elements = elements || it.bytes() > 0;
    std::int64_t length = 0;
    bool whole_word = record_start + kOurWord <= our_size;
    if (whole_word) {
      std::int32_t w;
      std::memcpy(&w, ours.data() + record_start, 4);
      length = w;
    }
    if (!elements && whole_word && length < 0) {
      ++tally.backwards;
      EXPECT_EQ(got, kOffEnd);
      EXPECT_EQ(ref, 0);
      EXPECT_EQ(got_pos, record_start + kOurWord);
      break;
    }

    ++(ref == 0 ? tally.success : ref < 0 ? tally.end_of_file : tally.off_end);
    EXPECT_EQ(got, ref);
    for (std::size_t k = 0; k < a.items.size(); ++k)
      EXPECT_EQ(b.items[k], a.items[k]) << "item " << k;
    // Positions: within the bytes there, the same place in the other
    // framing; beyond them (a read passed over a payload or a trailing word
    // the file does not hold), the same distance past the last record start
    // by the declared lengths.
    if (got_pos <= our_size) {
      EXPECT_EQ(translate(f, got_pos, kOurWord, kTheirWord), ref_pos) << "position " << got_pos;
    } else {
      EXPECT_EQ(translate_declared(f, got_pos, kOurWord, kTheirWord), ref_pos)
          << "position " << got_pos << " past the end";
    }
    if (got == kOffEnd || testing::Test::HasFailure()) break;
    record_start = got_pos;
  }
  sides().close();
}

// ---------------------------------------------------------------------------
// Generation.

std::uint32_t seed() {
  const char* s = std::getenv("RECIO_DIFF_SEED");
  return s ? static_cast<std::uint32_t>(std::strtoul(s, nullptr, 10)) : 20240611u;
}
int cases(int fallback) {
  const char* s = std::getenv("RECIO_DIFF_CASES");
  return s ? std::atoi(s) : fallback;
}

class Generator {
 public:
  explicit Generator(std::uint32_t s) : rng_(s) {}
  int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return below(100) < percent; }

  std::string bytes(std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(below(256));
    return s;
  }
  std::size_t payload_length() {
    static constexpr std::size_t kSpecial[] = {0, 4, 8, 12, 60, 80, 84, 100};
    return chance(40) ? kSpecial[below(8)] : static_cast<std::size_t>(below(130));
  }

  File file() {
    File f;
    const int n = 1 + below(5);
    for (int i = 0; i < n; ++i) {
      Record r;
      r.payload = bytes(payload_length());
      r.length = static_cast<std::int64_t>(r.payload.size());
      r.trailing_word = chance(10) ? below(1000) - 500 : r.length;
      f.records.push_back(r);
    }
    // The last record may lack its trailing word, the file may end inside a
    // length word, and the last record may claim a negative length or more
    // than the file holds. In the last case the file ends with the payload:
    // items beyond it would take the bytes of a length word, whose width is
    // the framing's own.
    Record& last = f.records.back();
    if (chance(15)) last.trailing = false;
    if (chance(15)) f.junk = bytes(static_cast<std::size_t>(1 + below(3)));
    if (chance(10)) {
      last.length = -(1 + below(200));
    } else if (chance(15)) {
      last.length += 1 + below(40);
      last.trailing = false;
      f.junk.clear();
    }
    return f;
  }

  Statement statement() {
    Statement s;
    const int n = below(5);
    for (int i = 0; i < n; ++i) {
      switch (below(6)) {
        case 0:
          s.push_back({Kind::Int, 1});
          break;
        case 1:
          s.push_back({Kind::Real, 1});
          break;
        case 2:
          s.push_back({Kind::Chars, static_cast<std::size_t>(1 + below(chance(30) ? 100 : 12))});
          break;
        case 3:
          s.push_back({Kind::Ints, static_cast<std::size_t>(below(12))});
          break;
        case 4:
          s.push_back({Kind::Reals, static_cast<std::size_t>(below(30))});
          break;
        default:
          s.push_back({Kind::Pairs, static_cast<std::size_t>(below(12))});
          break;
      }
    }
    return s;
  }
  std::vector<Statement> statements(std::size_t n) {
    std::vector<Statement> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(statement());
    return v;
  }

  // Values to write: any bytes.
  Storage values(const Statement& s) {
    Storage st;
    for (const Item& it : s) st.items.push_back(bytes(it.bytes()));
    return st;
  }

 private:
  std::mt19937 rng_;
};

// Splits a file into the payloads of its records in one framing; fails on a
// framing that does not hold together.
std::vector<std::string> payloads(const std::string& file, int width) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < file.size()) {
    std::int64_t lead = 0, trail = 0;
    EXPECT_LE(at + static_cast<std::size_t>(width), file.size()) << "cut length word";
    if (at + static_cast<std::size_t>(width) > file.size()) break;
    std::memcpy(&lead, file.data() + at, static_cast<std::size_t>(width));
    if (width == kOurWord) lead = static_cast<std::int32_t>(lead);
    const std::size_t len = static_cast<std::size_t>(lead);
    EXPECT_LE(at + 2 * static_cast<std::size_t>(width) + len, file.size()) << "cut record";
    if (at + 2 * static_cast<std::size_t>(width) + len > file.size()) break;
    std::memcpy(&trail, file.data() + at + static_cast<std::size_t>(width) + len,
                static_cast<std::size_t>(width));
    if (width == kOurWord) trail = static_cast<std::int32_t>(trail);
    EXPECT_EQ(trail, lead) << "trailing word";
    out.push_back(file.substr(at + static_cast<std::size_t>(width), len));
    at += 2 * static_cast<std::size_t>(width) + len;
  }
  return out;
}

// ---------------------------------------------------------------------------

TEST(DiffUnformattedF2c, GeneratedReads) {
  tally = {};
  Generator g(seed());
  const int n = cases(3000);
  for (int c = 0; c < n && !HasFailure(); ++c) {
    const File f = g.file();
    const std::vector<Statement> s = g.statements(f.records.size() + 2);
    compare_reads(f, s, std::nullopt, "case " + std::to_string(c));
  }
  std::printf("%s\n", tally.show().c_str());
}

TEST(DiffUnformattedF2c, FilesCutAtEveryOffset) {
  tally = {};
  Generator g(seed() + 1);
  const int n = std::max(1, cases(3000) / 100);
  for (int c = 0; c < n && !HasFailure(); ++c) {
    File f = g.file();
    // Whole records only: every cut of them is a file of its own.
    f.junk.clear();
    const std::vector<Statement> s = g.statements(f.records.size() + 2);
    const auto size = static_cast<std::int64_t>(bytes_of(f, kOurWord).size());
    for (std::int64_t cut = 0; cut <= size && !HasFailure(); ++cut) {
      compare_reads(f, s, cut, "case " + std::to_string(c) + ", cut at " + std::to_string(cut));
    }
  }
  std::printf("%s\n", tally.show().c_str());
}

TEST(DiffUnformattedF2c, LargeRecordsPastTheBuffer) {
  tally = {};
  // Records larger than the stream's buffer, read as whole arrays, as arrays
  // that end short of the payload, and as pairs.
  Generator g(seed() + 2);
  File f;
  for (std::size_t len : {std::size_t{300000}, std::size_t{70000}, std::size_t{140004}}) {
    Record r{static_cast<std::int64_t>(len), g.bytes(len), true, static_cast<std::int64_t>(len)};
    f.records.push_back(r);
  }
  const std::vector<Statement> s = {{{Kind::Reals, 75000}},
                                    {{Kind::Int, 1}, {Kind::Reals, 1000}},
                                    {{Kind::Pairs, 17500}, {Kind::Chars, 4}},
                                    {}};
  compare_reads(f, s, std::nullopt, "large records");
  std::printf("%s\n", tally.show().c_str());
}

TEST(DiffUnformattedF2c, GeneratedWrites) {
  Generator g(seed() + 3);
  const int n = std::max(1, cases(3000) / 10);
  for (int c = 0; c < n && !HasFailure(); ++c) {
    // Some records to begin with, some of them read first, and then records
    // written where the reads stopped.
    File f;
    const int before = g.below(3);
    for (int i = 0; i < before; ++i) {
      Record r;
      r.payload = g.bytes(g.payload_length());
      r.length = r.trailing_word = static_cast<std::int64_t>(r.payload.size());
      f.records.push_back(r);
    }
    const int reads = before > 0 ? g.below(before + 1) : 0;
    sides().open(bytes_of(f, kOurWord), bytes_of(f, kTheirWord));
    for (int i = 0; i < reads; ++i) {
      Storage a, b;
      ASSERT_EQ(f2c_statement(true, {}, a), 0);
      ASSERT_EQ(layer_read({}, b), 0);
    }
    std::vector<Statement> written = g.statements(static_cast<std::size_t>(1 + g.below(4)));
    std::ostringstream what;
    for (const Statement& s : written) {
      Storage v = g.values(s);
      const int ref = f2c_statement(false, s, v);
      const int got = layer_write(s, v);
      what << show(s) << " ";
      EXPECT_EQ(got, ref) << what.str();
    }
    const auto [ours, theirs] = sides().close();
    SCOPED_TRACE(testing::Message() << "case " << c << ": " << before << " records, " << reads
                                    << " read, then " << what.str());
    const std::vector<std::string> our_records = payloads(ours, kOurWord);
    EXPECT_EQ(our_records, payloads(theirs, kTheirWord));
    EXPECT_EQ(our_records.size(), static_cast<std::size_t>(reads) + written.size());
  }
}

}  // namespace
