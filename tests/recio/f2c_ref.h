// Scripts of record I/O steps for the differential test, and the runner that
// carries a script out with libf2c, the reference the layer is compared with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace recio_diff {

enum class ItemKind : std::uint8_t { Int, Real, Chars };

// One item of a statement: before the step its value goes out (writes) or is
// the value an untouched item keeps (reads); after it, what the step left.
struct Item {
  ItemKind kind = ItemKind::Int;
  std::int32_t i = 0;
  float f = 0;
  std::string chars;  // a character item: its length is chars.size()

  static Item integer(std::int32_t v) { return {ItemKind::Int, v, 0, {}}; }
  static Item real(float v) { return {ItemKind::Real, 0, v, {}}; }
  static Item text(std::string v) { return {ItemKind::Chars, 0, 0, std::move(v)}; }
};

// Integers and characters compare by value, reals by their bits.
bool same_item(const Item& a, const Item& b);
std::string show_item(const Item& item);

enum class StepKind : std::uint8_t { Connect, Disconnect, Read, Write, ListRead };

struct Step {
  StepKind kind = StepKind::Read;
  int unit = 10;
  // Connect: the name as passed, relative to the case directory (absent: the
  // request names no file); status, form and blank texts, absent when unset.
  std::optional<std::string> file, status, form, blank;
  std::string format;  // Read, Write
  // Bytes after the format text in memory, which libf2c reads on into
  // (it stops only at a NUL byte); the layer never looks at them.
  std::string format_after;
  std::vector<Item> items;  // Read, Write, ListRead
  // The layer moves runs of like items with one array call instead of one
  // call per item; the reference always goes item by item.
  bool arrays = false;
};

struct Script {
  // The file "data" in the case directory before the first step (absent: no
  // such file).
  std::optional<std::string> data;
  std::vector<Step> steps;
};

struct StepResult {
  int outcome = 0;
  std::vector<Item> items;
};

struct Result {
  std::vector<StepResult> steps;
  std::map<std::string, std::string> files;  // every file of the case directory
};

bool same_result(const Result& a, const Result& b);
// The script and both results, step by step, for a failure message.
std::string show_difference(const Script& script, const Result& ref, const Result& layer);

// One implementation of the steps: libf2c's, or the layer's.
struct Side {
  const char* name;  // also its case directory's name
  StepResult (*run_step)(const Step& step);
  void (*disconnect)(int unit);  // the clean-up after a script
};

// Runs a script in a fresh case directory of the side (the working directory
// is changed for the run and restored), then disconnects every unit in 1-99
// the script used except 5 and 6, and collects the files of the directory.
Result run_script(const Script& script, const Side& side);

// libf2c's steps.
extern const Side kF2c;

}  // namespace recio_diff
