// Seeded generator of scripts for the comparison with libf2c: format texts,
// the records they read, list-directed records, and write statements.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "f2c_ref.h"

namespace recio_diff {

// A place where the layer deliberately gives another result than libf2c, and
// how to tell that a difference is that one and nothing more: libf2c runs a
// script changed so that it behaves as the layer must, and its result is
// mapped back onto the original items.
struct Departure {
  std::string reason;
  // Whether the departure may show in this script (cheap).
  std::function<bool(const Script& script, const Result& ref)> applies;
  std::function<void(Script& script)> change;  // may be empty
  // Turns the changed script's reference result into what the layer must give.
  std::function<void(const Script& original, const Result& layer, Result& ref)>
      map;  // may be empty
};

// The departures that any script may show.
const std::vector<Departure>& general_departures();

struct Case {
  const char* family = "";
  Script script;
  // Departures this case may show beyond the general ones.
  std::vector<Departure> departures;
};

struct Node;    // a format item as generated
struct Passes;  // the items a statement meets in a format

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : rng_(seed) {}

  // A formatted read under a generated format text of the records built for
  // it, then a read of the next record.
  Case formatted_input();
  // A list-directed read of generated records, then a read of the next record.
  Case list_input();
  // One to three formatted writes of generated items to a fresh file.
  Case formatted_output();

 private:
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
  char pick(const char* set);
  std::string digits(int n);
  std::string upper_or_lower(std::string text);
  // With probability p a repeat count of 1 to most, written; else none.
  void written_repeat(Node& node, double p, int most);

  std::string integer_field(int w, int base);
  std::string real_field(int w);
  std::string char_field(int w);
  // A value for an integer or a real item; real_form: a real form even for
  // an integer item.
  std::string list_value(bool for_int, bool real_form);
  float random_real();
  std::int32_t random_int();

  // formatted_input: the format, its items, the records it reads, the unit.
  Node input_format(bool want_tl);
  void input_group(Node& group, int depth, int depth_limit, bool want_tl);
  Node input_data_item();
  Node input_control(bool want_tl);
  Step input_read(const Passes& passes, const std::string& text, std::vector<int>& int_on_real);
  std::vector<std::string> laid_records(const Passes& passes, const std::vector<Item>& items);
  std::string input_field(const Node& descriptor, const Item& item);
  // The records as the file holds them: some cut, lengthened or changed,
  // then the records after them.
  std::string input_data(std::vector<std::string> records, bool want_tl, const std::string& text);
  Step input_connect(bool want_tl);

  // list_input: the records of the values, what separates two values.
  std::string list_records(const std::vector<Item>& items, double real_in_int);
  std::string list_separator();

  // formatted_output: one write statement, its format and its items.
  Step output_write();
  void output_group(Node& group, int depth, bool other_scales, bool& scaled);
  int output_scale(bool other_scales);
  Node output_data_item(Node& group, bool other_scales, bool& scaled);
  Node output_control(bool other_scales);
  Item output_item(const Node& descriptor, bool other_scales);

  std::mt19937_64 rng_;
};

}  // namespace recio_diff
