// The record I/O layer against libf2c: the same scripts of connection
// requests and statements run through both, and every outcome, item value
// (reals by their bits), next record and file byte must agree, except where
// the layer departs from libf2c on purpose and the departure is checked.
//
// RECIO_DIFF_CASES=n runs n generated cases of each family (default 1500),
// RECIO_DIFF_SEED=s picks another seed, RECIO_DIFF_SHOW=n prints up to n
// reproducers of unexplained differences per family (default 8).
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "diff_gen.h"
#include "f2c_ref.h"
#include "recio/recio.h"

namespace recio_diff {
namespace {

// ---------------------------------------------------------------------------
// The layer's side: each step as the layer's statement objects take it.

// Moves the items one call each, or runs of like items by one array call
// (pairs of reals by the interleaved call when the run is long and even).
template <typename Statement, typename Value>
void transfer_run(Statement& st, std::vector<Item>& items, std::size_t from, std::size_t n) {
  // An Item holds a single value, so the run is gathered into contiguous storage for the array
  // call and scattered back into the items afterwards.
  std::vector<Value> run(n);
  // The items' old values go in first. An element the statement never stores, such as a null value
  // in list-directed input or one after an error, then comes back as it was and not as the 0 the
  // vector starts with.
  for (std::size_t k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<Value, float>)
      run[k] = items[from + k].f;
    else
      run[k] = items[from + k].i;
  }
  // Only formatted reads of reals take the interleaved call. Integer runs and list-directed reads
  // go through items().
  if constexpr (std::is_same_v<Value, float> && std::is_same_v<Statement, recio::FormattedRead>) {
    // From four reals on, each of the two arrays gets at least two elements, so the alternation
    // between them is exercised. Runs of two or of an odd length take the plain call.
    if (n >= 4 && n % 2 == 0) {
      std::vector<float> a(n / 2), b(n / 2);
      // Six reals split into a = elements 0, 2, 4 and b = elements 1, 3, 5. Old values are split
      // the same way, so that unread elements survive here too.
      for (std::size_t k = 0; k < n / 2; ++k) a[k] = run[2 * k], b[k] = run[2 * k + 1];
      st.items_in_turn(std::array<float*, 2>{a.data(), b.data()}, n / 2);
      // The inverse of the split above: pair k returns to places 2k and 2k + 1, which restores the
      // order in which the items stand in the script.
      for (std::size_t k = 0; k < n / 2; ++k) run[2 * k] = a[k], run[2 * k + 1] = b[k];
    } else {
      st.items(std::span<Value>(run));
    }
  } else {
    st.items(std::span<Value>(run));
  }
  // Copies back every element, read or not. Untouched ones carry the value loaded into the run at
  // the start.
  for (std::size_t k = 0; k < n; ++k) {
    if constexpr (std::is_same_v<Value, float>)
      items[from + k].f = run[k];
    else
      items[from + k].i = run[k];
  }
}

// Hands the items to a read statement in script order and stores what it gives in place. With
// `arrays` set, neighbours of one numeric kind are joined into one call; without it each item has
// a call of its own. Results of the single calls are not looked at here: the caller gets the
// outcome from finish().
template <typename Statement>
void read_items(Statement& st, std::vector<Item>& items, bool arrays) {
  // The loop has no step of its own. The end of the body advances by the length of the run just
  // moved.
  for (std::size_t i = 0; i < items.size();) {
    Item& item = items[i];
    std::size_t n = 1;
    // A run stops at the first change of kind, and Chars items are never joined. Int, Int, Real,
    // Chars with `arrays` set gives runs of 2, 1 and 1.
    while (arrays && item.kind != ItemKind::Chars && i + n < items.size() &&
           items[i + n].kind == item.kind)
      ++n;
    // With `arrays` set, a lone number also goes by the array call, as a span of length one.
    if (n > 1 || (arrays && item.kind != ItemKind::Chars)) {
      if (item.kind == ItemKind::Int)
        transfer_run<Statement, int>(st, items, i, n);
      else
        transfer_run<Statement, float>(st, items, i, n);
    } else if (item.kind == ItemKind::Int) {
      st.item(item.i);
    } else if (item.kind == ItemKind::Real) {
      st.item(item.f);
    } else {
      // For a list-directed read no call is compiled for a Chars item: it is passed over and keeps
      // its text.
      if constexpr (std::is_same_v<Statement, recio::FormattedRead>)
        st.item(std::span<char>(item.chars));
    }
    i += n;
  }
}

// The output counterpart of read_items, with the same grouping into runs. Values only flow towards
// the statement, so the runs are built from the items and nothing is copied back.
void write_items(recio::FormattedWrite& st, const std::vector<Item>& items, bool arrays) {
  for (std::size_t i = 0; i < items.size();) {
    const Item& item = items[i];
    std::size_t n = 1;
    while (arrays && item.kind != ItemKind::Chars && i + n < items.size() &&
           items[i + n].kind == item.kind)
      ++n;
    if (arrays && item.kind == ItemKind::Int) {
      std::vector<int> run;
      for (std::size_t k = 0; k < n; ++k) run.push_back(items[i + k].i);
      st.items(std::span<const int>(run));
    } else if (arrays && item.kind == ItemKind::Real) {
      std::vector<float> run;
      for (std::size_t k = 0; k < n; ++k) run.push_back(items[i + k].f);
      // The same condition as on input: an even run of at least four reals goes out through two
      // arrays. Reals 1 2 3 4 become a = {1, 3} and b = {2, 4}, and the call must write them as 1
      // 2 3 4 again.
      if (n >= 4 && n % 2 == 0) {
        std::vector<float> a, b;
        for (std::size_t k = 0; k < n; k += 2) a.push_back(run[k]), b.push_back(run[k + 1]);
        st.items_in_turn(std::array<const float*, 2>{a.data(), b.data()}, n / 2);
      } else {
        st.items(std::span<const float>(run));
      }
    } else if (item.kind == ItemKind::Int) {
      st.item(item.i);
    } else if (item.kind == ItemKind::Real) {
      st.item(item.f);
    } else {
      st.item(std::string_view(item.chars));
    }
    i += n;
  }
}

// Runs one script step on the layer. Reads change the result's copy of the items and leave the
// step as it is, so one script can be run on either side and again with changes.
StepResult layer_step(const Step& step) {
  StepResult r;
  // Statements work on this copy. Items that a failed or short read does not reach therefore show
  // their starting values in the comparison.
  r.items = step.items;
  switch (step.kind) {
    case StepKind::Connect: {
      recio::ConnectRequest q;
      q.unit = step.unit;
      // An absent name leaves the request's default in place, while an empty name sets a pointer
      // and a length of 0, so the two remain different requests. The pointer refers to the step's
      // own string, which outlives the call.
      if (step.file) q.file = step.file->data(), q.file_len = step.file->size();
      if (step.status) q.status = *step.status;
      if (step.form) q.form = *step.form;
      if (step.blank) q.blank = *step.blank;
      r.outcome = recio::connect(q).code;
      break;
    }
    case StepKind::Disconnect:
      r.outcome = recio::disconnect(step.unit).code;
      break;
    case StepKind::Read: {
      // The view ends where the format text ends. The step's format_after is not passed on, so a
      // format that is incomplete within its length stays incomplete for the layer.
      recio::FormattedRead st(step.unit, std::string_view(step.format));
      read_items(st, r.items, step.arrays);
      // The outcome is taken after all items have been handed over, so a failure at any one of
      // them must be reported by finish().
      r.outcome = st.finish().code;
      break;
    }
    case StepKind::ListRead: {
      recio::ListRead st(step.unit);
      read_items(st, r.items, step.arrays);
      r.outcome = st.finish().code;
      break;
    }
    case StepKind::Write: {
      recio::FormattedWrite st(step.unit, std::string_view(step.format));
      write_items(st, r.items, step.arrays);
      r.outcome = st.finish().code;
      break;
    }
  }
  return r;
}

// The sides are compared by their statements; a disconnection gives libf2c
// no outcome to compare with.
void layer_disconnect(int unit) { (void)recio::disconnect(unit); }

// The layer in the form run_script() takes, next to kF2c: a label, a function that runs a step and
// one that disconnects a unit.
const Side kLayer{"layer", layer_step, layer_disconnect};

// ---------------------------------------------------------------------------
// Judging a difference.

// The reason of the departure that explains the difference, "" for none.
std::string explain(const Script& script, const Result& ref, const Result& layer,
                    const std::vector<Departure>& own) {
  // Only departures whose condition holds for this script and libf2c's result are tried. The
  // general ones come before the family's own, which decides the reason given when several would
  // do alone.
  std::vector<const Departure*> candidates;
  for (const std::vector<Departure>* list : {&general_departures(), &own})
    for (const Departure& d : *list)
      if (d.applies(script, ref)) candidates.push_back(&d);
  // Tests whether a set of departures turns libf2c's result into the layer's. A departure can act
  // in two ways: `change` alters the script before libf2c runs it again, and `map` edits the
  // expected result afterwards. All of the set must lead to a result equal to the layer's, not
  // merely a closer one.
  auto explained_by = [&](const std::vector<const Departure*>& set) {
    Script changed = script;
    bool any = false;
    // Changes accumulate in one copy of the script, in candidate order. The original stays intact
    // for the maps and for the next attempt.
    for (const Departure* d : set)
      if (d->change) d->change(changed), any = true;
    // libf2c is run again only if a change was made. With maps alone its first result is the
    // starting point.
    Result expected = any ? run_script(changed, kF2c) : ref;
    // A changed file of a read-only script says nothing: keep the original's.
    if (changed.data != script.data) expected.files = ref.files;
    // Maps run in the reverse order of the changes, the last departure first. Each gets the
    // original script, not the changed one, and edits the same expected result.
    for (auto d = set.rbegin(); d != set.rend(); ++d)
      if ((*d)->map) (*d)->map(script, layer, expected);
    return same_result(expected, layer);
  };
  // Single departures come first, so a difference that one reason covers is not put down to
  // several.
  for (const Departure* d : candidates)
    if (explained_by({d})) return d->reason;
  // Failing that, all candidates are applied together. Sets in between are not tried: with A, B
  // and C applicable, the attempts are A, B, C and then A + B + C.
  if (candidates.size() > 1 && explained_by(candidates)) {
    std::string reasons;
    // The joined text, such as "x + y", is a tally key of its own, so combined departures are
    // counted apart from x and from y.
    for (const Departure* d : candidates) reasons += (reasons.empty() ? "" : " + ") + d->reason;
    return reasons;
  }
  return "";
}

// Tallies of a run of cases, printed at its end.
struct Tally {
  // After each case, `cases` equals `identical` plus `unexplained` plus the sum of the counts in
  // `departures`, since check_case() puts a case into exactly one of the three.
  int cases = 0, identical = 0, unexplained = 0;
  std::map<std::string, int> departures;
  void print(const char* what, double seconds) const {
    std::cout << "[ diff     ] " << what << ": " << cases << " cases, " << identical
              << " identical, " << unexplained << " unexplained, " << seconds << " s\n";
    for (const auto& [reason, n] : departures)
      std::cout << "[ diff     ]   " << n << " x " << reason << "\n";
  }
};

// Reproducers printed per test (RECIO_DIFF_SHOW); the rest are only counted.
int shown_failures();

// Runs one generated case on both sides and files it as identical, explained or unexplained. Only
// an unexplained case is a failure. An explained one is counted under its reason, so the printed
// tallies show how often each departure occurs.
void check_case(const Case& c, Tally& tally) {
  ++tally.cases;
  const Result ref = run_script(c.script, kF2c);
  const Result layer = run_script(c.script, kLayer);
  if (same_result(ref, layer)) {
    ++tally.identical;
    return;
  }
  // An empty reason means that no departure accounts for the difference, so every departure needs
  // a reason text that is not empty.
  const std::string reason = explain(c.script, ref, layer, c.departures);
  if (!reason.empty()) {
    ++tally.departures[reason];
    return;
  }
  // The count rises before the comparison, so a limit of 8 shows cases 1 to 8. Later ones are
  // still counted and fail the test through the check at the end of run_generated(), as they do
  // with a limit of 0.
  if (++tally.unexplained <= shown_failures())
    ADD_FAILURE() << c.family << ": unexplained difference\n"
                  << show_difference(c.script, ref, layer);
}

// ---------------------------------------------------------------------------
// Hand-picked scripts.

constexpr int kUnit = 10;
constexpr std::size_t kRecordItem = 4096;  // reads a whole next record

// Items to be read start from values the test records do not contain: -99, or question marks for
// text. An item that was left alone can then be told from one that was read as 0 or as blanks.
Item I() { return Item::integer(-99); }
Item R() { return Item::real(-99.0f); }
Item C(std::size_t n) { return Item::text(std::string(n, '?')); }
// Items with a given value, used both as output items and as expected results of reads.
Item Iv(std::int32_t v) { return Item::integer(v); }
Item Rv(float v) { return Item::real(v); }
Item Cv(std::string v) { return Item::text(std::move(v)); }

// Builds a connection step. An argument given as {} is absent from the request, which differs from
// an empty text: connect({}, {}, {}, "ZERO") names no file and only sets the blank mode of the
// unit.
Step connect(std::optional<std::string> file, std::optional<std::string> status = {},
             std::optional<std::string> form = {}, std::optional<std::string> blank = {},
             int unit = kUnit) {
  Step s;
  s.kind = StepKind::Connect;
  s.unit = unit;
  s.file = std::move(file);
  s.status = std::move(status);
  s.form = std::move(form);
  s.blank = std::move(blank);
  return s;
}
Step disconnect(int unit = kUnit) {
  Step s;
  s.kind = StepKind::Disconnect;
  s.unit = unit;
  return s;
}
// Common to the three kinds of data transfer. Array transfer and bytes after the format stay at
// the step's defaults; arrays() and with_after() set them on the finished step.
Step statement(StepKind kind, std::string format, std::vector<Item> items, int unit) {
  Step s;
  s.kind = kind;
  s.unit = unit;
  s.format = std::move(format);
  s.items = std::move(items);
  return s;
}
// An empty item list still makes a read statement, which matters for the position: read("(I3)")
// moves the unit on by a record without storing anything.
Step read(std::string format, std::vector<Item> items = {}, int unit = kUnit) {
  return statement(StepKind::Read, std::move(format), std::move(items), unit);
}
// List-directed input has no format, so the step's format text stays empty.
Step list(std::vector<Item> items, int unit = kUnit) {
  return statement(StepKind::ListRead, "", std::move(items), unit);
}
Step write(std::string format, std::vector<Item> items = {}, int unit = kUnit) {
  return statement(StepKind::Write, std::move(format), std::move(items), unit);
}
// An A without a width takes the length of its item, so one item of 4096 characters receives the
// whole record, filled with blanks. Comparing it shows where the steps before it left the unit.
Step next_record(int unit = kUnit) { return read("(A)", {C(kRecordItem)}, unit); }
// What next_record() reads from a record holding `text`.
StepResult record(const std::string& text) {
  // The text must not be longer than kRecordItem, or the unsigned subtraction wraps round. "next"
  // gives four characters and 4092 blanks, with outcome 0.
  return {0, {Cv(text + std::string(kRecordItem - text.size(), ' '))}};
}
// Bytes that follow the format text in memory: libf2c alone sees them.
Step with_after(Step s, std::string after) {
  s.format_after = std::move(after);
  return s;
}
// Takes the step by value and returns it, so that it can be wrapped around read(), list() or
// write() within a script.
Step arrays(Step s) {
  s.arrays = true;
  return s;
}

// Unit 10 connected to a file holding `data`, the steps, then a read of the
// record where the next statement starts.
Script on(std::string data, std::vector<Step> steps) {
  // The connection is step 0, so the first step passed in is steps[1] of the result, and the
  // closing read comes after the last one. The checks that index steps by number rely on this:
  // with two steps given, the closing read is steps[3].
  Script s;
  s.data = std::move(data);
  s.steps.push_back(connect("data"));
  for (Step& step : steps) s.steps.push_back(std::move(step));
  s.steps.push_back(next_record());
  return s;
}
// Takes the steps as they are, with no connection before them and no read after them, so step
// numbers start at 0. Without data there is no file to begin with, unlike an empty string, which
// stands for an empty file.
Script with_file(std::optional<std::string> data, std::vector<Step> steps) {
  Script s;
  s.data = std::move(data);
  s.steps = std::move(steps);
  return s;
}
// Writes to an empty file; the result is the file.
Script writes(std::vector<Step> steps) {
  // As with on(), the connection is step 0 and the first write is steps[1]. No read follows, as it
  // is the file's bytes, under the name "data", that are compared.
  Script s;
  s.data = "";
  s.steps.push_back(connect("data"));
  for (Step& step : steps) s.steps.push_back(std::move(step));
  return s;
}

// A script on which both sides must agree. Its label appears only in the trace of a failure;
// outcome numbers mentioned there are not checked by themselves.
struct HandCase {
  std::string what;
  Script script;
};

// libf2c's result serves as the expected value, so the cases state none. A failing case does not
// stop the others.
void expect_same(const std::vector<HandCase>& cases) {
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Result ref = run_script(c.script, kF2c);
    const Result layer = run_script(c.script, kLayer);
    EXPECT_TRUE(same_result(ref, layer)) << show_difference(c.script, ref, layer);
  }
}

// Four short records that differ in their number, so the closing read tells how many of them a
// statement passed over.
constexpr const char* kRecords = "r1\nr2\nr3\nr4\n";
// This is 1 + 2^-24 + 2^-53 plus a 1 in the 57th decimal place. It lies above 1 + 2^-24, the
// midpoint between the floats 1 and 1.00000012, so it must round to 1.00000012. Cut to 40 digits
// it falls just short of a midpoint between doubles, becomes 1 + 2^-24 as a double, and that tie
// goes to the even float, 1.
const std::string kHalfway = "1.000000059604644886412927462515654042363166809082031250001";

// Each case puts several reads on one connection, so every read also depends on where the one
// before it stopped. That is how the invalid formats are checked: if one of them moved the unit,
// the reads after it, and the closing one, would find another record.
TEST(DiffF2c, HandPickedFormattedInput) {
  // With a sign in front this fills 59 columns, so F60.0 takes in the whole number.
  const std::string digits58 = "1234567890123456789012345678901234567890123456789012345678";
  expect_same({
      {"widths, counts, digit counts and scale factors far beyond any record",
       on("abc\n1.5\n1.5\n  1.5  2.5\n-" + digits58 + "\n" + digits58 + "\n1234\n12.34\n",
          {read("(A5000)", {C(3)}), read("(32768X,F5.1)", {R()}), read("(128P,F5.1)", {R()}),
           read("(2000000000F5.1)", {R(), R()}), read("(2000000000P,F60.0)", {R()}),
           read("(2000000000P,F60.0)", {R()}), read("(F60.2000000000)", {R()}),
           read("(F60.2000000000)", {R()})})},
      {"A80 on a short and on a long record",
       on(std::string(10, 'a') + "\n" + std::string(100, 'b') + "\nnext\n",
          {read("(A80)", {C(80)}), read("(A80)", {C(80)})})},
      {"I3,2A40 on a short record and on an empty one",
       on("  7\n\nnext\n",
          {read("(I3,2A40)", {I(), C(40), C(40)}), read("(I3,2A40)", {I(), C(40), C(40)})})},
      {"blanks inside an integer, signs, and a point in an I field",
       on("1 2\n -5\n1.5\nnext\n",
          {read("(I3)", {I()}), read("(I3)", {I()}), read("(I3)", {I()})})},
      {"blank mode zero from the format and from the connection",
       with_file("1 2\n1 2\n1 2\n",
                 {connect("data"), read("(BZ,I3)", {I()}), connect({}, {}, {}, "ZERO"),
                  read("(I3)", {I()}), read("(BN,I3)", {I()})})},
      {"a comma ends a numeric field early",
       on("1,abc\n1.5,2\n", {read("(I2,A3)", {I(), C(3)}), read("(F10.0,I5)", {R(), I()})})},
      {"implied decimals, scale factor and exponent forms",
       on("1234\n1.5\n1.5E2\n1.5\n1.5E0\n1.5-3\n1.5D+02\n -.5e - 1\n 1.5E 2\n",
          {read("(F10.2)", {R()}), read("(F10.2)", {R()}), read("(F10.2)", {R()}),
           read("(1PF10.2)", {R()}), read("(1PF10.2)", {R()}), read("(E10.0)", {R()}),
           read("(D10.0)", {R()}), read("(G10.0)", {R()}), read("(BZ,E10.0)", {R()})})},
      {"real fields without digits read as 0; an exponent letter without digits is 115",
       on("  E5 \n    .\n    -\n1.5E \n1.5Q \n",
          {read("(F5.0)", {R()}), read("(F5.0)", {R()}), read("(E5.1)", {R()}),
           read("(F5.0)", {R()}), read("(F5.0)", {R()})})},
      {"overflow, underflow and denormals in real fields",
       on("1E39\n1E400\n1E-400\n1E-45\n-3.4028236E38\n",
          {read("(E10.0)", {R()}), read("(E10.0)", {R()}), read("(E10.0)", {R()}),
           read("(E10.0)", {R()}), read("(E20.0)", {R()})})},
      {"a carriage return before the line feed",
       on("ab\r\n12\r\n12.5\r\n",
          {read("(A4)", {C(4)}), read("(I3)", {I()}), read("(F5.0)", {R()})})},
      {"a last record without a line feed",
       with_file("  5", {connect("data"), read("(I3)", {I()}), next_record()})},
      {"the end of the file inside a field and inside an A item",
       with_file("12\nab", {connect("data"), read("(I2,/,A5)", {I(), C(5)}), next_record()})},
      {"T, TL, TR and X on a record",
       on("abcdefghij\n", {read("(T5,A2,TL4,A2,TR1,A1,2X,A1)", {C(2), C(2), C(1), C(1)})})},
      {"literals and nH on input pass over their length",
       on("xyzde\nabcdef\n", {read("('abc',A2)", {C(2)}), read("(3Habc,\"d\",A2)", {C(2)})})},
      {"reversion resumes at the last group of level one, with its repeat count",
       on("12\n345\n6 7 8\n9 1 2\nnext\n",
          {read("(I2,2(I1,1X),(I3))", {I(), I(), I(), I(), I()}),
           read("(I1,2(I1,1X))", {I(), I(), I(), I(), I(), I()})})},
      {"a trailing slash passes over one more record; no items consume one record",
       on(kRecords, {read("(I3,/)", {I()}), read("(I3)")})},
      {"a colon ends the format when no items remain", on(kRecords, {read("(I2,:,/,/)", {I()})})},
      {"format texts that are not valid leave the unit where it was",
       on(kRecords, {read("(I3", {I()}), read("I3)", {I()}), read("(Q3)", {I()}),
                     read("(I3,,I3)", {I()}), read("(,I3)", {I()}), read("(I3.)", {I()})})},
      {"blanks, case, leading blanks and what follows the format",
       on("12 34\n", {read("  ( i 2 , 1 x , I 2 ) junk (", {I(), I()})})},
      {"arrays move element by element",
       on("1 2 3 4 5 6\n1.5 2.5 3.5 4.5x\n", {arrays(read("(6I2)", {I(), I(), I(), I(), I(), I()})),
                                              arrays(read("(4F4.1)", {R(), R(), R(), R()}))})},
      {"O and Z fields into integers",
       on("  17  ff\n 777 7FFFFFF\n", {read("(O4,Z4)", {I(), I()}), read("(O4,Z8)", {I(), I()})})},
      {"an L field into an integer item",
       on(" .T\n F\n X\n", {read("(L3)", {I()}), read("(L3)", {I()}), read("(L3)", {I()})})},
      {"a Z field with a character that is no hexadecimal digit leaves its item",
       on("12G4\nnext\n", {read("(Z4)", {I()})})},
      {"the digits before a bad character stay when the rest of the field meets the end "
       "of the file",
       with_file("8?", {connect("data"), read("(I5)", {I()})})},
      {"the repeat count of a group and of a data descriptor",
       on("123456789\n", {read("(2(I1,1X),3I1)", {I(), I(), I(), I(), I()})})},
  });
}

// Each list() is a statement of its own and begins at a new record. "3*1.5 2" fills four reals
// with 1.5, 1.5, 1.5 and 2; "1,,3" leaves the second integer at -99; in "10 20 / 5" the slash ends
// the statement before the third item. The array case has a null value inside a run, which must
// keep its old value as well.
TEST(DiffF2c, HandPickedListInput) {
  expect_same({
      {"repeat counts, nulls and a slash",
       on("3*1.5 2\n1,,3\n10 20 / 5\n",
          {list({R(), R(), R(), R()}), list({I(), I(), I()}), list({I(), I(), R()})})},
      {"a value at the end of a record and a comma starting the next",
       on("1\n,2\n1 , 2\n", {list({I(), I(), I()}), list({I(), I()})})},
      {"values over several records and empty records",
       on("1\n\n  2\n\t3\n", {list({R(), R(), R()})})},
      {"r* null values and r*c over a record end",
       on("2* 3\n2*\n4 5\n", {list({R(), R(), R()}), list({R(), R(), R()})})},
      {"exponent forms; an exponent letter without digits is 112",
       on("1e2 1.5D-1 2+1 .5E+0\n1e 5\n", {list({R(), R(), R(), R()}), list({R(), R()})})},
      {"values that do not begin like a number",
       on("abc\n+ 1\n. 1\n", {list({R()}), list({R()}), list({R()})})},
      {"a carriage return ends a value; a further value wanted gives 112",
       on("1 2\r\n3\n1 2\r\n", {list({R(), R()}), list({R()}), list({R(), R(), R()})})},
      {"the last record without a line feed",
       with_file("1 2  ", {connect("data"), list({I(), I()}), next_record()})},
      {"the last record without a line feed and more after the values",
       with_file("1 2  x", {connect("data"), list({I(), I()}), next_record()})},
      {"end of file while values are wanted",
       with_file("1\n", {connect("data"), list({I(), I()}), list({I()})})},
      {"r* and r*c at the end of the file",
       with_file("1 2*", {connect("data"), list({R(), R(), R()}), next_record()})},
      {"an exponent above 99999999 and a zero repeat count",
       on("1e999999999\n0*5\n", {list({R()}), list({R()})})},
      {"arrays move element by element",
       on("1 2 3,,5 x\n", {arrays(list({I(), I(), I(), I(), I(), I()}))})},
  });
}

// The files are compared byte by byte, so widths, blanks and line feeds all count. Under 8E14.6,
// nine values take two records, of eight and one, while sixteen fill two exactly and must not
// bring a third, empty one.
TEST(DiffF2c, HandPickedFormattedOutput) {
  expect_same({
      {"the writers' formats",
       writes({write("(1P,8E14.6)", {Rv(1.0f), Rv(-1.5f), Rv(123.456f), Rv(0.001f), Rv(0.0f),
                                     Rv(-2.5e-7f), Rv(6.02e23f), Rv(1.0e10f)}),
               write("(2I6,1P,E20.12)", {Iv(10), Iv(20), Rv(1.0f)}),
               write("(2I6,1P,E20.12)", {Iv(100), Iv(-5), Rv(-2.5f)}),
               write("(1P8E12.4)", {Rv(0.5f), Rv(-2.25f), Rv(1234.5f), Rv(0.0f), Rv(3.14159265f),
                                    Rv(1.0e-5f), Rv(-1.0e30f), Rv(7.0f)}),
               write("(I5)", {Iv(1000), Iv(0), Iv(-1234), Iv(123456), Iv(-9999)}),
               write("(I3,1X,2A40)", {Iv(1), Cv("Energy" + std::string(34, ' ')),
                                      Cv("MeV" + std::string(37, ' '))}),
               write("(I3,1X,2A40)", {Iv(3)}), write("(I3,A)", {Iv(1), Cv("(1P8E12.4)")}),
               write("(1X,'ERROR - DURING READ IN GET2DA')")})},
      {"records per statement: reversion, exactly full, none",
       writes({write("(1P,8E14.6)", std::vector<Item>(9, Rv(2.0f))),
               write("(1P,8E14.6)", std::vector<Item>(16, Rv(-3.0f))), write("(1P,8E14.6)"),
               write("(2I3)", {Iv(1), Iv(2), Iv(3), Iv(4)})})},
      {"special values and rounding of E after 1P",
       writes({write("(1P,6E14.6)", {Rv(std::numeric_limits<float>::infinity()),
                                     Rv(-std::numeric_limits<float>::infinity()),
                                     Rv(std::numeric_limits<float>::quiet_NaN()), Rv(-0.0f),
                                     Rv(std::numeric_limits<float>::denorm_min()), Rv(9.9999995f)}),
               write("(1P,E20.12,E8.1,E5.1,E3.0)", {Rv(0.1f), Rv(9.96f), Rv(1.0f), Rv(1.0f)})})},
      {"A and Aw, literals with doubled delimiters, nH, pending X",
       writes({write("(A3,A6,A)", {Cv("abcdef"), Cv("xy"), Cv("")}),
               write("('it''s',\"a\"\"b\",3Hx'y,2X)"), write("(I2,3X,A1,4X)", {Iv(7), Cv("z")})})},
      {"a slash and a colon on output",
       writes({write("(I3,/,I3,:,' tail')", {Iv(1), Iv(2)}), write("(I3,:,' tail')", {Iv(1)})})},
      {"arrays move element by element",
       writes(
           {arrays(write("(1P,4E12.4,3I4)", {Rv(1), Rv(2), Rv(3), Rv(4), Iv(5), Iv(6), Iv(7)}))})},
  });
}

// These scripts are about the state a unit keeps between statements: its file, position, blank
// mode, end-of-file flag and whether the last transfer was a write. The order of the steps is
// therefore what is tested. Units 11 to 13 and 42 serve where a second connection, an implicit one
// or an unconnected unit is wanted.
TEST(DiffF2c, HandPickedConnection) {
  expect_same({
      {"status OLD on a missing file gives 2; a read then connects fort.10 implicitly",
       with_file({}, {connect("data", "OLD"), read("(A)", {C(4)})})},
      {"a name of blanks gives 107", with_file("x\n", {connect("   "), connect("")})},
      {"trailing blanks of a name are dropped, leading ones kept",
       with_file("x\n", {connect("data   "), next_record(), connect(" data", {}, {}, {}, 11),
                         next_record(11)})},
      {"status NEW and REPLACE, in either case",
       with_file("x\n", {connect("data", "NEW"), connect("other", "new"), write("(A)", {Cv("o")}),
                         connect("data", "Replace", {}, {}, 11), next_record(11)})},
      {"unit numbers outside 0 to 99 give 101",
       with_file("x\n", {connect("data", {}, {}, {}, 100), connect("data", {}, {}, {}, -1),
                         read("(A)", {C(1)}, 100), read("(A)", {C(1)}, -1), list({I()}, 100),
                         write("(I3)", {Iv(1)}, 100), disconnect(100)})},
      {"a request without a name keeps the position and applies a blank text",
       on("r1\n1 2\nnext\n", {next_record(), connect({}, {}, {}, "zero"), read("(I3)", {I()})})},
      {"the same file again keeps the position",
       on("r1\nr2\nnext\n", {next_record(), connect("data")})},
      {"another file ends the present connection first, cutting after a write",
       with_file("a\nb\nc\n", {connect("data"), next_record(), write("(A)", {Cv("X")}),
                               connect("other"), write("(A)", {Cv("o")})})},
      {"disconnecting an unconnected unit", with_file("x\n", {disconnect(), disconnect(42)})},
      {"implicit connection by write and by list-directed read",
       with_file({}, {write("(I3)", {Iv(5)}, 12), list({I()}, 13)})},
      {"read, then write: the file ends after the record written",
       with_file("a\nb\nc\n", {connect("data"), next_record(), write("(A)", {Cv("X")})})},
      {"write, then read on from there; no cut after a read",
       with_file("a\nb\nc\n", {connect("data"), write("(A)", {Cv("X")}), next_record()})},
      {"a file written from the start holds exactly what was written",
       with_file("a long old line\nb\nc\n", {connect("data"), write("(I2)", {Iv(1), Iv(2)})})},
      {"the end-of-file flag stays until the unit is connected again",
       with_file("r1\n", {connect("data"), next_record(), next_record(), next_record(), list({I()}),
                          disconnect(), connect("data"), next_record()})},
      {"unformatted connection: formatted and list-directed statements",
       with_file("x\n", {connect("data", {}, "UNFORMATTED"), read("(A)", {C(1)}), list({I()}),
                         write("(I3)", {Iv(1)})})},
      {"form and blank texts by first letter",
       with_file("1 2\n1 2\n",
                 {connect("data", "old", "f", "Zero"), read("(I3)", {I()}), disconnect(),
                  connect("data", "OLD", "FORMATTED", "NULL"), read("(I3)", {I()})})},
  });
}

// Where the layer departs from libf2c on purpose: libf2c's result (checked
// to still depart) and the change that gives the layer's.
struct DepartureCase {
  // Shown in the trace of a failure. It states the layer's behaviour first and libf2c's in
  // parentheses where the two need telling apart.
  std::string what;
  Script script;
  std::function<void(Result&)> layer;  // turns libf2c's result into the layer's
};

// Checks both halves of a departure: that libf2c's result still differs from the expected one, and
// that the layer gives exactly the expected one. A case whose edit changes nothing fails, so an
// entry cannot outlive its departure.
void expect_departures(const std::vector<DepartureCase>& cases) {
  for (const DepartureCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Result ref = run_script(c.script, kF2c);
    const Result layer = run_script(c.script, kLayer);
    // The edit starts from libf2c's full result, so a case names only what differs. Every outcome,
    // item, record and file it does not mention must still agree with libf2c.
    Result expected = ref;
    c.layer(expected);
    EXPECT_FALSE(same_result(ref, expected)) << "the case shows no departure";
    EXPECT_TRUE(same_result(expected, layer))
        << show_difference(c.script, expected, layer)
        << "(\"libf2c\" above: libf2c's result with the departure applied)";
  }
}

constexpr float kInf = std::numeric_limits<float>::infinity();
// The minus flips the sign bit and leaves a NaN, which is the one case in which the two sides
// write different texts for it.
float negative_nan() { return -std::numeric_limits<float>::quiet_NaN(); }

// The edits index the steps as on(), with_file() and writes() number them; in each case here
// steps[0] is the connection. Where a departure also changes how many records are consumed, the
// edit sets the closing read as well.
TEST(DiffF2c, Departures) {
  expect_departures({
      {"list-directed real forms into integer items are truncated toward zero (libf2c: 115)",
       on("2.7 -2.7 1e2 .5 -0.9\nnext\n", {list({I(), I(), I(), I(), I()})}),
       [](Result& r) {
         // The fraction is dropped, not rounded: -2.7 gives -2 and -0.9 gives 0. As the statement
         // now succeeds, its record is used up and the closing read finds "next".
         r.steps[1] = {0, {Iv(2), Iv(-2), Iv(100), Iv(0), Iv(0)}};
         r.steps[2] = record("next");
       }},
      {"a list-directed repeat count with a sign gives 112 (libf2c takes +2*)",
       on("+2*5\nnext\n", {list({R(), R()})}),
       [](Result& r) {
         // The sign is refused before any value is stored, so both items keep their starting
         // value.
         r.steps[1] = {112, {R(), R()}};
       }},
      {"values left of an r*c at the end of the file go to the items (libf2c: end of file)",
       with_file("1 3*5", {connect("data"), list({R(), R(), R(), R()})}),
       [](Result& r) {
         // One value and three repeats fill the four items exactly, even though the file ends
         // right after the 5 with no line feed.
         r.steps[1] = {0, {Rv(1), Rv(5), Rv(5), Rv(5)}};
       }},
      {"-0.0 reads as -0.0 in a real field and a list value (libf2c: +0.0)",
       on(" -0.0\n-0 -0.0\n", {read("(F5.1)", {R()}), list({R(), R()})}),
       [](Result& r) {
         // Reals are compared by their bits, so +0.0 and -0.0 count as different here although ==
         // would call them equal.
         r.steps[1].items[0] = Rv(-0.0f);
         r.steps[2].items = {Rv(-0.0f), Rv(-0.0f)};
       }},
      {"digits beyond the 40th round the value (libf2c cuts them)",
       on(kHalfway + "\n" + kHalfway + "\n", {read("(F70.0)", {R()}), list({R()})}),
       [](Result& r) {
         // The edit touches the items alone: outcomes and positions are the same on both sides.
         // kHalfway has 57 decimals, so the field F70.0 holds all of it.
         r.steps[1].items[0] = Rv(1.00000012f);
         r.steps[2].items[0] = Rv(1.00000012f);
       }},
      {"digits beyond the 40th are written correctly rounded (libf2c writes zeros)",
       writes({write("(1P,E60.50)", {Rv(std::numeric_limits<float>::denorm_min())})}),
       [](Result& r) {
         // One digit, the point, 50 decimals and the four characters of the exponent make 56, so a
         // width of 60 puts four blanks in front.
         r.files["data"] = "    1.40129846432481707092372958328991613128026194187652E-45\n";
       }},
      {"a NaN with its sign bit is written NAN (libf2c: -NAN)",
       writes({write("(1P,E12.4)", {Rv(negative_nan())})}),
       [](Result& r) { r.files["data"] = "         NAN\n"; }},
      {"Ew.0 under a scale factor of 0 leaves no significant digit and writes asterisks "
       "(libf2c writes seven from a negative printf precision)",
       writes({write("(E10.0,E8.0)", {Rv(0.5f), Rv(-0.0052f)})}),
       [](Result& r) { r.files["data"] = "******************\n"; }},
      {"INF and NAN go into any field they fit (libf2c wants room for the number form)",
       writes({write("(1P,E8.4,E6.2,E3.1)",
                     {Rv(kInf), Rv(-kInf), Rv(std::numeric_limits<float>::quiet_NaN())})}),
       [](Result& r) { r.files["data"] = "     INF  -INFNAN\n"; }},
      {"positions past the end of a record count for TL (libf2c does not count them)",
       on("abc\nabc\n", {read("(A5,TL2,A1)", {C(5), C(1)}), read("(5X,A1,TL3,A1)", {C(1), C(1)})}),
       [](Result& r) {
         // On "abc", A5 leaves the position at column 6 and TL2 goes back to column 4, which is
         // still past the record and reads as a blank. In the second format 5X and A1 lead to
         // column 7, and TL3 ends at column 4 as well.
         r.steps[1].items[1] = Cv(" ");
         r.steps[2].items[1] = Cv(" ");
       }},
      {"a literal on input passes over all its characters, a doubled delimiter as one",
       on("xyzwv\n", {read("('a''b',A1)", {C(1)})}),
       [](Result& r) { r.steps[1].items[0] = Cv("w"); }},
      {"a format without data descriptors transfers no items and runs once "
       "(libf2c runs it once per item)",
       on(std::string(kRecords) + "next\n", {read("(/)", {I(), I()})}),
       [](Result& r) { r.steps[2] = record("r3"); }},
      {"an I, O or Z field into a real item stores the integer's value (libf2c stores its bits)",
       on("   42  -7\n", {read("(I5,I4)", {R(), R()})}),
       [](Result& r) {
         // The values are converted, so the reals hold 42.0 and -7.0.
         r.steps[1].items = {Rv(42), Rv(-7)};
       }},
      {"an A or L field against a real item is an error in format",
       on("abcd\n T\n", {read("(A4)", {R()}), read("(L2)", {R()})}),
       [](Result& r) {
         // Neither item is touched, and the edit leaves the closing read as libf2c has it.
         r.steps[1] = {100, {R()}};
         r.steps[2] = {100, {R()}};
       }},
      {"a real or character field against an integer item is an error in format, and the "
       "rest of the record is passed over (libf2c moves the bytes)",
       on("1.5\nabcd\nnext\n", {read("(F5.1)", {I()}), read("(A4)", {I()})}),
       [](Result& r) {
         // Only outcomes and items are replaced. The closing read stays libf2c's, which requires
         // that each failed read still uses up its record, unlike a read whose format text is
         // invalid.
         r.steps[1] = {100, {I()}};
         r.steps[2] = {100, {I()}};
       }},
      {"an integer or character item under E on output is an error in format (libf2c reads "
       "its bytes as a real)",
       writes({write("(1P,E12.4)", {Iv(42)}), write("(1P,E12.4)", {Cv("abcd")})}),
       [](Result& r) {
         // Both writes fail at their only item and no part of a record reaches the file, so it
         // stays empty.
         r.steps[1].outcome = r.steps[2].outcome = 100;
         r.files["data"] = "";
       }},
      {"8 and 9 are not octal digits (libf2c takes them as 8 and 9)",
       on("189\nnext\n", {read("(O3)", {I()})}),
       [](Result& r) {
         // The 1 is taken and the 8 stops the conversion, so the item holds the digits before the
         // bad character along with the error.
         r.steps[1] = {115, {Iv(1)}};
       }},
      {"a data descriptor without a width has width 1 (libf2c: 100)",
       on("1234\n5\nnext\n", {read("(I)", {I()}), read("(F)", {R()})}),
       [](Result& r) {
         // Width 1 takes the 1 of "1234" and the 5 of the second record. Both reads succeed and
         // use up a record each, so the closing read moves on to the third.
         r.steps[1] = {0, {Iv(1)}};
         r.steps[2] = {0, {Rv(5)}};
         r.steps[3] = record("next");
       }},
      {"zero repeat counts and widths, a signed X count, B before another letter give 100 "
       "(libf2c takes them)",
       on("1234\n", {read("(0I3,I3)", {I()}), read("(0(I1),I2)", {I()}), read("(I0,I3)", {I()}),
                     read("(A0)", {C(1)}), read("(-2X,A1)", {C(1)}), read("(+2X,A1)", {C(1)}),
                     read("(BQ,I3)", {I()}), read("(1X,'a'b')")}),
       [](Result& r) {
         // All eight formats are refused before any input is taken. Each read therefore leaves the
         // unit in place, and the closing read, steps[9], still finds the file's single record.
         for (std::size_t s = 1; s <= 8; ++s) r.steps[s] = {100, r.steps[s].items};
         // libf2c does transfer values under these formats, so the items are put back to their
         // starting values: integers in steps 1 to 3 and 7, characters in steps 4 to 6. The read
         // in step 8 has no items.
         r.steps[1].items = r.steps[2].items = r.steps[3].items = r.steps[7].items = {I()};
         r.steps[4].items = r.steps[5].items = r.steps[6].items = {C(1)};
         r.steps[9] = record("1234");
       }},
      {"a file is recognised by its identity, not by its name with trailing blanks "
       "(libf2c connects it anew, from its start)",
       on("r1\nr2\nnext\n", {next_record(), connect("data  ")}),
       [](Result& r) { r.steps[3] = record("r2"); }},
      {"a format text is examined only within its length (libf2c reads on to a NUL byte)",
       on("123\nnext\n", {with_after(read("(I3", {I()}), ")")}),
       [](Result& r) {
         // The layer sees "(I3" with its three characters and no closing parenthesis, so it
         // refuses the format and the record "123" is left for the closing read.
         r.steps[1] = {100, {I()}};
         r.steps[2] = record("123");
       }},
  });
}

// Scripts that libf2c cannot run (it overruns its tables or the stack,
// aborts, or loops for ever): the layer alone, against what it must give.
struct LayerCase {
  std::string what;
  Script script;
  // With no libf2c result to compare with, each case makes its own checks on the layer's result.
  std::function<void(const Result&)> check;
};

// Only kLayer runs here; passing one of these scripts to expect_same() or expect_departures()
// would run libf2c on it and could bring down or hang the whole test program.
TEST(DiffF2c, WhereLibf2cFails) {
  const std::string ten_levels = "((((((((((I1))))))))))";
  // Longer than the 255 bytes that the usual file systems take for one name, so the system refuses
  // it with ENAMETOOLONG and the layer passes that number on as the outcome.
  const std::string long_name(300, 'n');
  // Builds "(1X,1X,...,A1)" with 300 position edits before the one data descriptor. The syntax is
  // valid; only the number of operations makes it fail, so the case needs a layer whose programs
  // hold fewer than that.
  std::string many_ops = "(";
  for (int i = 0; i < 300; ++i) many_ops += "1X,";
  many_ops += "A1)";
  const std::vector<LayerCase> cases = {
      {"parentheses ten levels deep are an error in format (libf2c overruns its stacks)",
       on("1\n", {read(ten_levels, {I()})}),
       [](const Result& r) {
         EXPECT_EQ(r.steps[1].outcome, 100);
         // The closing read still gets the record "1", which shows that the refused format did not
         // move the unit. Two characters are compared to make sure that a blank follows and the
         // record is not a longer one.
         EXPECT_EQ(r.steps[2].items[0].chars.substr(0, 2), "1 ");
       }},
      {"more operations than a program holds are an error in format (libf2c aborts)",
       on("1\n", {read(many_ops, {C(1)})}),
       [](const Result& r) { EXPECT_EQ(r.steps[1].outcome, 100); }},
      {"X and T counts up to 2^31 - 1 move at once, larger numbers are an error in format "
       "(libf2c loops or wraps)",
       on("1\n2\n3\n", {read("(2147483647X,A1)", {C(1)}), read("(T2147483647,A1)", {C(1)}),
                         read("(TL2147483648,A1)", {C(1)})}),
       [](const Result& r) {
         // The count 2^31 - 1 moves far past a record of one character, so A1 reads a blank there
         // and the statement succeeds. T to the same number must act alike.
         EXPECT_EQ(r.steps[1].outcome, 0);
         EXPECT_TRUE(same_item(r.steps[1].items[0], Cv(" ")));
         EXPECT_EQ(r.steps[2].outcome, 0);
         EXPECT_TRUE(same_item(r.steps[2].items[0], Cv(" ")));
         // 2147483648 is 2^31, one more than the largest count. The first two reads have used up
         // records 1 and 2, and this refused one leaves record 3 for the closing read.
         EXPECT_EQ(r.steps[3].outcome, 100);
         EXPECT_EQ(r.steps[4].items[0].chars.substr(0, 2), "3 ");
       }},
      {"a reversion group without data descriptors ends the transfer (libf2c loops on input)",
       on("1\n2\n3\n", {read("(I3,(2X))", {I(), I(), I()})}),
       [](const Result& r) {
         // I3 takes the first item, and reversion then returns to (2X), which can never take
         // another. The transfer ends there without an error, so the other items stay at -99, and
         // the second record is not used up.
         EXPECT_EQ(r.steps[1].outcome, 0);
         EXPECT_TRUE(same_item(r.steps[1].items[0], Iv(1)));
         EXPECT_TRUE(same_item(r.steps[1].items[1], I()));
         EXPECT_EQ(r.steps[2].items[0].chars.substr(0, 2), "2 ");
       }},
      {"a reversion group without data descriptors ends the transfer (libf2c writes line feeds "
       "for ever)",
       writes({write("(I3,(2X))", {Iv(1), Iv(2), Iv(3)})}),
       [](const Result& r) {
         // Only the first value is written. The two left over bring neither an error nor further
         // line feeds.
         EXPECT_EQ(r.steps[1].outcome, 0);
         EXPECT_EQ(r.files.at("data"), "  1\n");
       }},
      {"disconnecting a negative unit does nothing (libf2c writes before its unit table)",
       with_file({}, {disconnect(-1), disconnect(-100000)}),
       [](const Result& r) {
         EXPECT_EQ(r.steps[0].outcome, 0);
         EXPECT_EQ(r.steps[1].outcome, 0);
       }},
      {"a file name longer than the system takes gives its error number (libf2c smashes its "
       "stack past 255 characters)",
       with_file({}, {connect(long_name)}),
       [](const Result& r) { EXPECT_EQ(r.steps[0].outcome, ENAMETOOLONG); }},
      {"bytes 0x80 to 0xFF in list-directed input are characters that begin no value (libf2c "
       "reads past a table)",
       on("\xe9\n5\xff\n", {list({R()}), list({R()})}),
       [](const Result& r) {
         // 0xE9 stands where a value should begin, which is an error. In the second record 0xFF
         // follows a 5 that is already complete, so the value is delivered and the statement
         // succeeds.
         EXPECT_EQ(r.steps[1].outcome, 112);
         EXPECT_EQ(r.steps[2].outcome, 0);
         EXPECT_TRUE(same_item(r.steps[2].items[0], Rv(5)));
       }},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Result layer = run_script(c.script, kLayer);
    c.check(layer);
  }
}

// A variable that is unset or empty gives the fallback. Text that does not begin with a number
// gives 0 through atoi, which for RECIO_DIFF_CASES means that no case is run.
int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

int shown_failures() {
  // The environment is read at the first call only; later calls, one for each unexplained case,
  // use the stored number.
  static const int n = env_int("RECIO_DIFF_SHOW", 8);
  return n;
}

// Runs one family of generated cases. `make` is the Generator member that produces the family's
// next case, and `stream` keeps the families' random sequences apart under a common seed.
void run_generated(const char* what, Case (Generator::*make)(), std::uint64_t stream) {
  const int n = env_int("RECIO_DIFF_CASES", 1500);
  const auto seed = static_cast<std::uint64_t>(env_int("RECIO_DIFF_SEED", 20240711));
  // With streams below 8, no two pairs of seed and stream give the same start: seed 1 with streams
  // 1 to 3 starts from 9 to 11, seed 2 from 17 to 19. A further family needs an unused stream from
  // 0 to 7.
  Generator gen(seed * 8 + stream);
  Tally tally;
  const auto start = std::chrono::steady_clock::now();
  // One generator makes all the cases in turn, so a case depends on the draws before it. To meet a
  // later case again, run with the same seed and at least as many cases.
  for (int i = 0; i < n; ++i) check_case((gen.*make)(), tally);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  tally.print(what, took.count());
  // The seed is part of the message because it is needed to repeat the run. This check covers all
  // unexplained cases, including those beyond the number shown.
  EXPECT_EQ(tally.unexplained, 0) << "seed " << seed << "; the first " << shown_failures()
                                  << " are shown above";
}

// Streams 1, 2 and 3 belong to the three families. Changing a number gives that family other cases
// under the same seed.
TEST(DiffF2c, GeneratedFormattedInput) {
  run_generated("formatted input", &Generator::formatted_input, 1);
}
TEST(DiffF2c, GeneratedListInput) {
  run_generated("list-directed input", &Generator::list_input, 2);
}
TEST(DiffF2c, GeneratedFormattedOutput) {
  run_generated("formatted output", &Generator::formatted_output, 3);
}

}  // namespace
}  // namespace recio_diff

// Our own main: libf2c.a carries one too (calling MAIN__), which the linker
// would otherwise take from the archive before GoogleTest's.
int main(int argc, char** argv) {
  // GoogleTest takes its own options out of argc and argv, so it must be called before
  // RUN_ALL_TESTS() for filters and the like to work.
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
