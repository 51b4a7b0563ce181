// The programs of the data-set benchmark that live in one C++ binary (our
// routines, libf2c's statements, the limits), what they share: the works, the
// data set every program reads or writes, the files of a run, timing and the
// checksum of the values.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace peers {

// The works measured; their names are those of the command line and the table.
enum class Work { ReadText1, ReadText2, ReadBinary2, ReadBinary3, WriteText2, WriteBinary2 };
std::string_view name_of(Work work);
bool parse_work(std::string_view name, Work& work);
int iflag_of(Work work);
bool is_read(Work work);
bool is_text(Work work);

// The fields every program puts into its data set, or expects back from the
// files the generator writes.
inline constexpr int kTitleLen = 80, kCaptionLen = 40, kFormatLen = 80;
inline constexpr std::string_view kTitle = "Benchmark data set";
inline constexpr std::string_view kUserRecord1 = "First user record";
inline constexpr std::string_view kUserRecord2 = "Second user record";
inline constexpr std::array<std::string_view, 6> kCaptions = {"Column", "mm",    "Row",
                                                              "s",      "Value", "counts"};
inline constexpr int kIxcode = 1, kIycode = 2, kIzcode = 3, kNuserecs = 2;
inline constexpr float kScale = 2.0f;  // the readers multiply by it, exactly
inline constexpr std::string_view kValueFormat = "(1P8E12.4)";
inline constexpr int kUnit = 10;

struct Grid {
  int nx = 0, ny = 0;
  std::int64_t cells() const { return static_cast<std::int64_t>(nx) * ny; }
};

// The data set as the programs hold it: axes, values and errors, with room
// for exactly the grid; the texts blank-filled to their fixed lengths.
struct DataSet {
  std::vector<float> x, y, data, e;
  std::array<char, kTitleLen> longtitle1{}, longtitle2{}, longtitle3{};
  std::array<std::array<char, kCaptionLen>, 6> captions{};
  explicit DataSet(Grid g);
  void set_texts();
};

// Files of one run in the work directory: the generator's inputs, and the
// output of each program for a write work.
struct Files {
  std::string dir;
  std::string text(int iflag) const { return dir + "/text" + std::to_string(iflag) + ".txt"; }
  // Framed with 4-byte length words, or with libf2c's 8-byte ones.
  std::string binary(int iflag, bool f2c_words) const {
    return dir + "/binary" + std::to_string(iflag) + (f2c_words ? ".f2c" : ".dat");
  }
  std::string values() const { return dir + "/values.bin"; }  // x, y, data, e as raw floats
  std::string output(Work work, std::string_view program) const {
    return dir + "/out-" + std::string(name_of(work)) + "-" + std::string(program);
  }
};

// Writes every input file of a grid; false (with a message) on failure.
bool generate(const Files& files, Grid grid);
// Loads values.bin into a data set of the grid, with the texts set.
bool load_values(const Files& files, DataSet& d);

// A sum and a position-weighted hash of the 32-bit patterns of data(1..n)
// then e(1..n); the gfortran program computes the same.
std::string checksum(const DataSet& d);

struct Options {
  Work work{};
  Files files;
  Grid grid;
  int reps = 9;         // timed repetitions at least, after one warm-up
  double min_time = 0;  // and more until this many seconds have passed
};
inline constexpr int kMaxReps = 1000;

// What a program reports: the time of each timed repetition and its checks.
struct Result {
  std::vector<std::int64_t> ns;
  std::string checksum = "-";
  // Heap allocations in one call of our routine, and in UOPEN and UCLOSE
  // around it; counted for our routines only.
  std::int64_t allocs = -1, alloc_bytes = -1, unit_allocs = -1, unit_alloc_bytes = -1;
};

// Runs `prepare` (untimed) and then `work` (timed) once to warm up and then
// repeatedly; a work that returns false ends the program with a message.
void repeat(const Options& o, Result& r, const std::function<void()>& prepare,
            const std::function<bool()>& work);

// The programs.
Result run_ours(const Options& o);
Result run_libf2c(const Options& o);
Result run_limit(const Options& o);

// Copies of the work's input file, one per thread, read by that many
// threads at once and one after another, in turn; prints one result line
// with both medians. Returns the exit status.
int run_threads(const Options& o, int threads);

// Ends the program with a message on standard error.
[[noreturn]] void fail(const std::string& what);

}  // namespace peers
