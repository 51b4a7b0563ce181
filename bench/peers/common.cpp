// What the programs of the C++ binary share: the works, the generator of the
// input files, the checksum and the timing loop.
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "peers/layout.h"
#include "peers/peers.h"
#include "support/fields.h"

namespace peers {

namespace {

// Supplies the table of works, the input files, the checksum and the timing loop on which the peer
// programs rest. generate() fills a DataSet from a fixed seed and writes its raw values as well as
// their text and binary forms. load_values() reads the raw file back in the same array order, so a
// writing program starts from the very values behind the input files. repeat() times a closure
// after one warm-up run, and checksum() reduces the arrays to a string by which results can be
// compared.
struct WorkName {
  Work work;
  std::string_view name;
};
constexpr WorkName kWorkNames[] = {
    {Work::ReadText1, "read-text-1"},     {Work::ReadText2, "read-text-2"},
    {Work::ReadBinary2, "read-binary-2"}, {Work::ReadBinary3, "read-binary-3"},
    {Work::WriteText2, "write-text-2"},   {Work::WriteBinary2, "write-binary-2"},
};

bool write_file(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; buffered bytes that
  // cannot be flushed make it report failure here.
  return std::fclose(f) == 0 && ok;
}

// Values over ten decades of both signs, one in 997 a zero of either sign.
float draw_value(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> decades(-5.0, 5.0);
  const bool negative = (rng() & 1) != 0;
  // The sign is drawn ahead of this test, which is how a zero can come out negative. Other
  // magnitudes lie between 1e-5 and 1e5.
  if (rng() % 997 == 0) return negative ? -0.0f : 0.0f;
  const auto v = static_cast<float>(std::pow(10.0, decades(rng)));
  return negative ? -v : v;
}

}  // namespace

std::string_view name_of(Work work) {
  for (const WorkName& w : kWorkNames)
    if (w.work == work) return w.name;
  return "?";
}

bool parse_work(std::string_view name, Work& work) {
  for (const WorkName& w : kWorkNames) {
    if (w.name == name) {
      work = w.work;
      return true;
    }
  }
  return false;
}

int iflag_of(Work work) {
  switch (work) {
    case Work::ReadText1:
      return 1;
    case Work::ReadBinary3:
      return 3;
    // The remaining works, both writes among them, use the layout that pairs each value of data
    // with one of e.
    default:
      return 2;
  }
}

bool is_read(Work work) { return work != Work::WriteText2 && work != Work::WriteBinary2; }

bool is_text(Work work) {
  return work == Work::ReadText1 || work == Work::ReadText2 || work == Work::WriteText2;
}

DataSet::DataSet(Grid g)
    : x(static_cast<std::size_t>(g.nx)),
      y(static_cast<std::size_t>(g.ny)),
      data(static_cast<std::size_t>(g.cells())),
      e(static_cast<std::size_t>(g.cells())) {
  set_texts();
}

void DataSet::set_texts() {
  longtitle1 = test_support::field<kTitleLen>(kTitle);
  longtitle2 = test_support::field<kTitleLen>(kUserRecord1);
  longtitle3 = test_support::field<kTitleLen>(kUserRecord2);
  for (std::size_t i = 0; i < captions.size(); ++i)
    captions[i] = test_support::field<kCaptionLen>(kCaptions[i]);
}

bool generate(const Files& files, Grid grid) {
  DataSet d(grid);
  // x runs 0.25, 0.75, 1.25 and y, below, runs 10, 12, 14.
  for (std::size_t i = 0; i < d.x.size(); ++i) d.x[i] = 0.5f * static_cast<float>(i) + 0.25f;
  for (std::size_t j = 0; j < d.y.size(); ++j) d.y[j] = 10.0f + 2.0f * static_cast<float>(j);
  std::mt19937_64 rng(20261224);
  for (std::size_t k = 0; k < d.data.size(); ++k) {
    d.data[k] = draw_value(rng);
    d.e[k] = std::abs(draw_value(rng));
  }
  std::string raw;
  for (const std::vector<float>* v : {&d.x, &d.y, &d.data, &d.e})
    raw.append(reinterpret_cast<const char*>(v->data()), v->size() * sizeof(float));
  bool ok = write_file(files.values(), raw);
  // Testing ok first means that no further file is written once one has failed.
  for (int iflag : {1, 2}) ok = ok && write_file(files.text(iflag), text_file(d, iflag));
  for (int iflag : {2, 3}) {
    for (bool f2c_words : {false, true})
      ok = ok && write_file(files.binary(iflag, f2c_words), binary_file(d, iflag, f2c_words));
  }
  if (!ok) std::fprintf(stderr, "bench-peers: cannot write the inputs in %s\n", files.dir.c_str());
  return ok;
}

bool load_values(const Files& files, DataSet& d) {
  std::FILE* f = std::fopen(files.values().c_str(), "rb");
  if (!f) return false;
  bool ok = true;
  // The counts come from d's own vectors, so d must be built for the grid the file was generated
  // with. A short read returns false and leaves the arrays partly filled.
  for (std::vector<float>* v : {&d.x, &d.y, &d.data, &d.e})
    ok = ok && std::fread(v->data(), sizeof(float), v->size(), f) == v->size();
  std::fclose(f);
  d.set_texts();
  return ok;
}

std::string checksum(const DataSet& d) {
  constexpr std::uint64_t kModulus = 2147483647;
  std::uint64_t sum = 0, hash = 0;
  for (const std::vector<float>* v : {&d.data, &d.e}) {
    for (float value : *v) {
      // The bit pattern, not the value, is summed, so -0.0 and 0.0 give different checksums.
      const std::uint64_t bits = std::bit_cast<std::uint32_t>(value);
      sum += bits;
      // sum ignores order but hash does not: bits 1, 2 give sum 3 and hash 33, bits 2, 1 give sum
      // 3 and hash 63. hash stays below 2^31, so the product fits in 64 bits.
      hash = (hash * 31 + bits) % kModulus;
    }
  }
  return std::to_string(sum) + "." + std::to_string(hash);
}

void repeat(const Options& o, Result& r, const std::function<void()>& prepare,
            const std::function<bool()>& work) {
  using Clock = std::chrono::steady_clock;
  prepare();
  if (!work()) fail("the warm-up run failed");
  const Clock::time_point start = Clock::now();
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  // Makes at least reps runs, then goes on until min_time has passed or kMaxReps is reached.
  // elapsed() includes the time spent in prepare(), which the recorded intervals leave out.
  while (static_cast<int>(r.ns.size()) < o.reps ||
         (elapsed() < o.min_time && static_cast<int>(r.ns.size()) < kMaxReps)) {
    prepare();
    const Clock::time_point t0 = Clock::now();
    const bool ok = work();
    const Clock::time_point t1 = Clock::now();
    if (!ok) fail("a timed run failed");
    r.ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count());
  }
}

void fail(const std::string& what) {
  std::fprintf(stderr, "bench-peers: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace peers
