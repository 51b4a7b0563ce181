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

  std::string integer_field(int w, int base);
  std::string real_field(int w);
  std::string char_field(int w);
  // A value for an integer or a real item; real_form: a real form even for
  // an integer item.
  std::string list_value(bool for_int, bool real_form);
  float random_real();
  std::int32_t random_int();

  std::mt19937_64 rng_;
};

}  // namespace recio_diff
