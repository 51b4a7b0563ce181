// The generator keeps to what both sides must agree on: it avoids the places
// where the layer departs from libf2c on purpose, or lets a case enter one
// of them only together with the explanation that checks that departure.
#include "diff_gen.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "recio/recio.h"

namespace recio_diff {

namespace {

// Every step built below names this unit, so a read that follows the tested statement shows where
// that statement left the file.
constexpr int kUnit = 10;
// Longer than kPaddedRecord, so a record padded with blanks to 2000 characters still fits in the
// item.
constexpr std::size_t kNextRecordLen = 4096;  // the item that reads the next record
// Limits the items of an input statement and also bounds the loop that lays records for reversion;
// output statements may have twice as many.
constexpr int kMaxItems = 12;
// formatted_input counts the outer group as depth 1 and opens a group only below the limit, so the
// deepest possible group is at depth 9.
constexpr int kMaxNesting = 9;  // parentheses, the outer pair included
// Equal in value to kIntSentinel on purpose: two departures swap an item between integer and real,
// and an item the read left alone must still match after it is converted back.
constexpr float kSentinel = -99.0f;
constexpr std::int32_t kIntSentinel = -99;

// Record characters. No quote character or byte 2: libf2c stores what a
// literal on input passes over into the format text, so a quote there would
// change the literal the next time the group runs.
constexpr const char* kTextChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 +-.,*/()=:;!?#$%&@[]^_{}|~";
constexpr const char* kLiteralChars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 +-.,*/()=:;!?#$%&@";

}  // namespace

// The format items, the one type the generator's members share with the
// helpers here (diff_gen.h names them only).
enum class NodeKind : std::uint8_t { Data, Control, Literal, Group };
enum class Control : std::uint8_t {
  Skip,
  Tab,
  TabLeft,
  TabRight,
  Slash,
  BlankZero,
  BlankNull,
  Scale,
  Colon,
  SignPlus,
  SignDefault
};

// A format item as generated, before it is written as text.
struct Node {
  // A default node is a group, so `Node outer` is already a usable root; the generators set the
  // kind anyway.
  NodeKind kind = NodeKind::Group;
  char letter = 0;  // Data: I F E D G A O Z (upper case)
  // An e of 0 means that no Ee part is written. The generators keep w at 1 or more wherever has_w
  // holds.
  int w = 0, d = 0, e = 0;
  // has_w is cleared just for an A without width, whose field is then as long as its character
  // item.
  bool has_w = true, has_d = false;
  int repeat = 1;
  // Keeps 1I5 apart from I5: both have a repeat of 1, but only the first writes the count.
  bool repeat_written = false;
  Control control = Control::Skip;
  // Negative values occur only as scale factors; the other controls get a count of at least 1.
  int n = 0;  // count of a control item, or the scale factor
  std::string literal;
  char delim = '\'';  // ' " or 2; 'H' for nH
  // Held by value, so a push_back may move the siblings. Pointers that expand hands out stay good
  // only while the tree is left unchanged.
  std::vector<Node> children;
};

// The items a statement meets in its first pass through a format (all) and
// in each pass after it, from the reversion group on (all_again), and the
// data items among them. The pointers are into the format's Node.
struct Passes {
  std::vector<const Node*> all, all_again, data, data_again;

  // The data item that takes the statement's item i.
  const Node* taking(std::size_t i) const {
    return i < data.size() ? data[i] : data_again[(i - data.size()) % data_again.size()];
  }
};

namespace {

ItemKind item_kind(char letter) {
  switch (letter) {
    case 'I':
    case 'O':
    case 'Z':
      return ItemKind::Int;
    case 'A':
      return ItemKind::Chars;
    default:
      return ItemKind::Real;
  }
}

// Searches groups at any depth and stops at the first data item. Repeat counts are not looked at,
// which is enough because the generators keep them at 1 or more.
bool has_data(const Node& node) {
  if (node.kind == NodeKind::Data) return true;
  for (const Node& c : node.children)
    if (has_data(c)) return true;
  return false;
}

// The items in the order the format meets them: `repeat` copies of a data
// item, groups expanded.
void expand(const Node& node, std::vector<const Node*>& out) {
  switch (node.kind) {
    case NodeKind::Group:
      // Repeated copies point to the same nodes: 2(I3,1X) gives I3, 1X, I3, 1X with two distinct
      // pointers. Callers compare kinds and widths, not identity.
      for (int r = 0; r < node.repeat; ++r)
        for (const Node& c : node.children) expand(c, out);
      break;
    case NodeKind::Data:
      for (int r = 0; r < node.repeat; ++r) out.push_back(&node);
      break;
    default:
      // A control item goes in once whatever its count, so 3X is one entry with n of 3.
      out.push_back(&node);
  }
}

// The group where reversion resumes: the last group at nesting level one, or
// the whole format.
Node& reversion_group(Node& outer) {
  // Each later group overwrites the find, so the last one wins: in (I5,2(F6.2),(A)) it is (A).
  // Groups inside other groups are not considered, as they are not direct children of the outer
  // pair.
  Node* found = &outer;
  for (Node& c : outer.children)
    if (c.kind == NodeKind::Group) found = &c;
  return *found;
}

// What each pass after the first runs: the reversion group with its repeat
// count and everything after it up to the end of the format.
void expand_reversion(Node& outer, std::vector<const Node*>& out) {
  Node& group = reversion_group(outer);
  // The comparison is by address: the outer node comes back when the format has no inner group,
  // and then the whole format runs again.
  if (&group == &outer) {
    expand(outer, out);
    return;
  }
  bool after = false;
  for (const Node& c : outer.children) {
    // Items before the group are skipped, the group and its followers are kept: (I5,2(A3),1X)
    // yields A3, A3, 1X on each later pass.
    if (&c == &group) after = true;
    if (after) expand(c, out);
  }
}

Passes passes_of(Node& outer) {
  Passes p;
  expand(outer, p.all);
  expand_reversion(outer, p.all_again);
  for (const Node* n : p.all)
    if (n->kind == NodeKind::Data) p.data.push_back(n);
  for (const Node* n : p.all_again)
    if (n->kind == NodeKind::Data) p.data_again.push_back(n);
  return p;
}

// Gives the format a data item where it has none, and the group reversion
// resumes at one where that has none (libf2c would loop for ever).
void give_data(Node& outer, const Node& data_item) {
  if (!has_data(outer)) outer.children.push_back(data_item);
  Node& rev = reversion_group(outer);
  if (!has_data(rev)) rev.children.push_back(data_item);
}

// Connects the unit to the file "data".
Step connect_data() {
  Step connect;
  connect.kind = StepKind::Connect;
  connect.unit = kUnit;
  connect.file = "data";
  return connect;
}

// A read of the next record, which shows where the statement before left the unit.
Step next_record() {
  Step next;
  next.kind = StepKind::Read;
  next.unit = kUnit;
  next.format = "(A)";
  next.items.push_back(Item::text(std::string(kNextRecordLen, ' ')));
  return next;
}

// For the items of a formatted read (its second step) that an I, O or Z
// descriptor reads into a real: libf2c stores the integer's bits into the
// real; the reference reads integer items instead.
Departure int_on_real_departure(const std::vector<int>& int_on_real) {
  return {"an I, O or Z descriptor against a real item stores the integer's value as a real",
          [](const Script&, const Result&) { return true; },
          [int_on_real](Script& s) {
            for (int i : int_on_real)
              s.steps[1].items[static_cast<std::size_t>(i)] = Item::integer(kIntSentinel);
          },
          [int_on_real](const Script&, const Result&, Result& ref) {
            for (int i : int_on_real) {
              Item& it = ref.steps[1].items[static_cast<std::size_t>(i)];
              it = Item::real(static_cast<float>(it.i));
            }
          }};
}

bool ends_with_digit(const std::string& t) {
  return !t.empty() && t.back() >= '0' && t.back() <= '9';
}
bool starts_with_digit(const std::string& t) {
  return !t.empty() && t.front() >= '0' && t.front() <= '9';
}

// Shorter records are filled up to this length for the reference; longer ones keep theirs.
constexpr std::size_t kPaddedRecord = 2000;

// Whether a format may hold T or TL (a T inside a literal counts too).
bool mentions_tab(const std::string& format) {
  // TR matches as well. That is harmless, because padding with blanks does not alter what such a
  // read means.
  return format.find_first_of("Tt") != std::string::npos;
}

// Answers whether a blank could count as a zero. The format is searched as plain text, so BZ
// inside a literal counts too; the effect is merely that the padding departure stays out of that
// case.
bool mentions_blank_zero(const Script& s) {
  for (const Step& step : s.steps) {
    if (step.kind == StepKind::Connect && step.blank && !step.blank->empty() &&
        (step.blank->front() == 'Z' || step.blank->front() == 'z'))
      return true;
    // Writing the bound as i + 1 < size keeps it right for an empty format, where size - 1 would
    // wrap around.
    if (step.kind == StepKind::Read)
      for (std::size_t i = 0; i + 1 < step.format.size(); ++i)
        if ((step.format[i] == 'B' || step.format[i] == 'b') &&
            (step.format[i + 1] == 'Z' || step.format[i + 1] == 'z'))
          return true;
  }
  return false;
}

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '/'; }

// Finds repeat counts written with a plus sign ("+2*") and, if asked,
// rewrites each with a minus sign, which libf2c rejects with 112 as the
// layer rejects the original.
bool signed_repeats(std::string& data, bool rewrite) {
  bool found = false;
  for (std::size_t star = data.find('*'); star != std::string::npos;
       star = data.find('*', star + 1)) {
    // Walks back over the digits before the star, so that begin ends up on the first digit of the
    // count.
    std::size_t begin = star;
    while (begin > 0 && data[begin - 1] >= '0' && data[begin - 1] <= '9') --begin;
    // Skips a star without digits, a count at the very start of the data, and a count whose
    // preceding character is not a plus.
    if (begin == star || begin == 0 || data[begin - 1] != '+') continue;
    // The plus must begin a token: in " +2*5" a blank stands before it and it counts, in "1+2*5"
    // it belongs to what precedes it. With begin equal to 1 the plus is the first character of the
    // data and needs no separator.
    if (begin > 1 && !is_separator(data[begin - 2])) continue;
    found = true;
    // One character replaces another, so positions and line breaks stay put; the search can go on
    // from star, and lines() later splits both texts alike.
    if (rewrite) data[begin - 1] = '-';
  }
  return found;
}

// The format text with each colon outside literals made 0X, which does nothing.
std::string without_colons(const std::string& format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char ch = format[i];
    if (ch == '\'' || ch == '"' || ch == '\2') {
      // A doubled quote needs no special care: 'a''b' is copied as two literals side by side,
      // which gives the same text.
      const std::size_t end = format.find(ch, i + 1);
      // A literal that is not closed runs to the end of the format.
      const std::size_t stop = end == std::string::npos ? format.size() : end + 1;
      out += format.substr(i, stop - i);
      // One less than stop, since the loop adds 1 before the next character.
      i = stop - 1;
    } else if ((ch == 'H' || ch == 'h') && i > 0 && format[i - 1] >= '0' && format[i - 1] <= '9') {
      // The digits before H were already copied to the output, so they are only read again here
      // for the length of the literal.
      std::size_t b = i;
      while (b > 0 && format[b - 1] >= '0' && format[b - 1] <= '9') --b;
      // The length is capped at what is left of the format. In 3Ha:b,: the count is 3, so "Ha:b"
      // is copied whole with its colon, and only the last colon becomes 0X.
      const std::size_t n =
          std::min<std::size_t>(std::stoul(format.substr(b, i - b)), format.size() - i - 1);
      out += format.substr(i, n + 1);
      i += n;
    } else {
      out += ch == ':' ? std::string("0X") : std::string(1, ch);  // 0X: no move
    }
  }
  return out;
}

// Gives one entry more than there are line feeds: "a\n" yields "a" and an empty string, and empty
// data yields one empty string.
std::vector<std::string> lines(const std::string& data) {
  std::vector<std::string> out;
  std::size_t begin = 0;
  for (std::size_t lf = data.find('\n'); lf != std::string::npos; lf = data.find('\n', begin)) {
    out.push_back(data.substr(begin, lf - begin));
    begin = lf + 1;
  }
  out.push_back(data.substr(begin));
  return out;
}

bool has_data_descriptor(const std::string& format) {
  static recio::FormatProgram program;
  // A format that does not compile counts as having data, so the departure for formats without
  // data leaves it to both sides unchanged. The order of the test matters: has_data is looked at
  // only after a successful compile.
  return !recio::compile_format(format, program).ok() || program.has_data;
}

// signbit is needed because an ordering comparison with a NaN is false, so f < 0 would miss it.
bool negative_nan(const Item& item) {
  return item.kind == ItemKind::Real && std::isnan(item.f) && std::signbit(item.f);
}

}  // namespace

const std::vector<Departure>& general_departures() {
  // An entry holds its explanation, a test for whether it applies, an edit of the script that the
  // reference runs, and an edit of the reference's result to bring it in line with the layer's. An
  // empty {} means that this edit is not needed. The table is built once, on the first call.
  static const std::vector<Departure> departures = {
      // Padding keeps the meaning of every read only in blank mode ignore.
      {"libf2c does not count the positions a field or literal passes over past the end of a "
       "record, so a T or TL after them moves elsewhere; the reference reads records padded "
       "with blanks",
       [](const Script& s, const Result&) {
         // Where blanks may count as zeros, added blanks could change the value of a field, so
         // such scripts are left out.
         if (!s.data || mentions_blank_zero(s)) return false;
         for (const Step& step : s.steps)
           if (step.kind == StepKind::Read && mentions_tab(step.format)) return true;
         return false;
       },
       [](Script& s) {
         std::string padded;
         std::size_t begin = 0;
         for (std::size_t lf = s.data->find('\n'); lf != std::string::npos;
              lf = s.data->find('\n', begin)) {
           padded += s.data->substr(begin, lf - begin);
           // The test also guards the unsigned subtraction. A record of 12 characters gets 1988
           // blanks, one of 2100 gets none.
           if (lf - begin < kPaddedRecord) padded.append(kPaddedRecord - (lf - begin), ' ');
           padded += '\n';
           begin = lf + 1;
         }
         // What follows the last line feed is copied without padding.
         s.data = padded + s.data->substr(begin);
       },
       {}},
      {"a real field or list value of zero with a minus sign reads as -0.0; libf2c gives +0.0",
       [](const Script& s, const Result&) {
         // Deliberately wide: any minus sign in the data will do, because the edit below touches
         // nothing but pairs of +0.0 and -0.0.
         return s.data && s.data->find('-') != std::string::npos;
       },
       {},
       [](const Script&, const Result& layer, Result& ref) {
         for (std::size_t s = 0; s < ref.steps.size() && s < layer.steps.size(); ++s) {
           std::vector<Item>& items = ref.steps[s].items;
           for (std::size_t i = 0; i < items.size() && i < layer.steps[s].items.size(); ++i) {
             // The values are compared as bits because +0.0 == -0.0 holds. Only a reference of
             // +0.0 against a layer of -0.0 is taken over; the opposite pair still shows up as a
             // difference.
             const Item& l = layer.steps[s].items[i];
             if (items[i].kind == ItemKind::Real && l.kind == ItemKind::Real &&
                 std::bit_cast<std::uint32_t>(items[i].f) == 0u &&
                 std::bit_cast<std::uint32_t>(l.f) == 0x80000000u)
               items[i].f = l.f;
           }
         }
       }},
      {"list-directed input: a real form into an integer item gives its value truncated toward "
       "zero, where libf2c gives 115; the reference reads real items instead",
       [](const Script& s, const Result& ref) {
         // The test goes by the outcome of the reference: 115 from a list read is what marks the
         // case.
         for (std::size_t k = 0; k < s.steps.size() && k < ref.steps.size(); ++k)
           if (s.steps[k].kind == StepKind::ListRead && ref.steps[k].outcome == 115) return true;
         return false;
       },
       [](Script& s) {
         // The integer sentinel turns into -99.0 along with the item, so an item the read never
         // reaches comes back as -99.
         for (Step& step : s.steps)
           if (step.kind == StepKind::ListRead)
             for (Item& item : step.items)
               if (item.kind == ItemKind::Int) item = Item::real(static_cast<float>(item.i));
       },
       [](const Script& original, const Result&, Result& ref) {
         for (std::size_t k = 0; k < original.steps.size() && k < ref.steps.size(); ++k) {
           // Only list reads had their items changed, so only they are converted back.
           if (original.steps[k].kind != StepKind::ListRead) continue;
           // The original script tells which items were integers, as the reference holds reals in
           // their place. 2.7 becomes 2 and -2.7 becomes -2. Values of 2^31 or more in magnitude,
           // and NaN, fail the comparison and stay real, because converting them to a 32-bit
           // integer is undefined.
           for (std::size_t i = 0; i < original.steps[k].items.size(); ++i)
             if (original.steps[k].items[i].kind == ItemKind::Int)
               if (std::fabs(ref.steps[k].items[i].f) < 2147483648.0f)
                 ref.steps[k].items[i] =
                     Item::integer(static_cast<std::int32_t>(std::trunc(ref.steps[k].items[i].f)));
         }
       }},
      {"list-directed input: a repeat count with a sign gives 112; libf2c takes +r*; the "
       "reference reads -r* instead",
       [](const Script& s, const Result&) {
         // A script without data is treated as empty text, in which no star is found. The copy is
         // needed because signed_repeats takes a string it may change.
         std::string data = s.data.value_or("");
         return signed_repeats(data, false);
       },
       [](Script& s) { signed_repeats(*s.data, true); },
       [](const Script& original, const Result&, Result& ref) {
         // A later read of a rewritten record sees the original characters.
         std::string changed = *original.data;
         // Repeats the rewrite on a copy to learn which records the reference saw changed.
         signed_repeats(changed, true);
         const std::vector<std::string> before = lines(*original.data), after = lines(changed);
         for (std::size_t k = 0; k < original.steps.size() && k < ref.steps.size(); ++k) {
           // Only formatted reads can return the characters of a record; list reads have numeric
           // items here.
           if (original.steps[k].kind != StepKind::Read) continue;
           for (Item& item : ref.steps[k].items) {
             if (item.kind != ItemKind::Chars) continue;
             // If the record was "+2*5 7", the reference returned "-2*5 7" and gets the original
             // back. Both have the same length, so blanks that fill the rest of the item stay in
             // place. An item that does not begin with the whole changed record is left alone.
             for (std::size_t r = 0; r < after.size(); ++r)
               if (before[r] != after[r] && item.chars.starts_with(after[r]))
                 item.chars.replace(0, after[r].size(), before[r]);
           }
         }
       }},
      {"list-directed input: the values left of an r*c that reaches the end of the file go to "
       "the items that follow; libf2c ends with end of file instead; the reference reads the "
       "file with a line feed at its end",
       [](const Script& s, const Result&) {
         // Applies only when the last record lacks its line feed, since that is what the edit
         // adds.
         if (!s.data || s.data->empty() || s.data->back() == '\n') return false;
         // The last star in the data is the one that can reach the end of the file; a line feed
         // after it means that its record is complete.
         const std::size_t star = s.data->rfind('*');
         if (star == std::string::npos || s.data->find('\n', star) != std::string::npos)
           return false;
         // After the repeated value only blanks and tabs may follow: "3*5  " qualifies, "3*5 7"
         // does not, because the 7 ends the repeated value before the end of the file.
         const std::size_t value_end = s.data->find_first_of(" \t", star);
         return value_end == std::string::npos ||
                s.data->find_first_not_of(" \t", value_end) == std::string::npos;
       },
       [](Script& s) { *s.data += '\n'; },
       {}},
      {"a format without any data descriptor transfers no items and runs once; libf2c runs its "
       "non-data part once per item; the reference has no items",
       [](const Script& s, const Result&) {
         for (const Step& step : s.steps)
           if ((step.kind == StepKind::Read || step.kind == StepKind::Write) &&
               !step.items.empty() && !has_data_descriptor(step.format))
             return true;
         return false;
       },
       [](Script& s) {
         for (Step& step : s.steps)
           if ((step.kind == StepKind::Read || step.kind == StepKind::Write) &&
               !has_data_descriptor(step.format) && !step.items.empty()) {
             // The format is tested before it is changed, and without items libf2c runs it just
             // once, as the layer does.
             step.items.clear();
             // With items left, a colon does not end the statement.
             step.format = without_colons(step.format);
           }
       },
       [](const Script& original, const Result&, Result& ref) {
         // The sizes differ where the items were taken away. Such a statement transfers nothing,
         // so its items must still hold what the script gave them.
         for (std::size_t k = 0; k < original.steps.size() && k < ref.steps.size(); ++k)
           if (ref.steps[k].items.size() != original.steps[k].items.size())
             ref.steps[k].items = original.steps[k].items;
       }},
      {"a NaN with its sign bit is written NAN; libf2c writes -NAN; the reference writes the NaN "
       "without its sign",
       [](const Script& s, const Result&) {
         // Only writes matter, because the departure is about the text produced for an item.
         for (const Step& step : s.steps)
           if (step.kind == StepKind::Write)
             for (const Item& item : step.items)
               if (negative_nan(item)) return true;
         return false;
       },
       [](Script& s) {
         // fabs clears the sign bit of a NaN too, so the value stays a NaN and prints without a
         // sign.
         for (Step& step : s.steps)
           if (step.kind == StepKind::Write)
             for (Item& item : step.items)
               if (negative_nan(item)) item.f = std::fabs(item.f);
       },
       [](const Script& original, const Result&, Result& ref) {
         // The result carries the items along, and those of the reference lost their sign; a write
         // leaves its items as they were, so the original ones are put back.
         for (std::size_t k = 0; k < original.steps.size() && k < ref.steps.size(); ++k)
           if (original.steps[k].kind == StepKind::Write)
             ref.steps[k].items = original.steps[k].items;
       }},
  };
  return departures;
}

void Generator::written_repeat(Node& node, double p, int most) {
  node.repeat_written = chance(p);
  node.repeat = node.repeat_written ? uniform(1, most) : 1;
}

char Generator::pick(const char* set) {
  // The length leaves out the closing null, so it is never picked. The set must hold at least one
  // character; one listed twice comes up twice as often.
  const std::size_t n = std::char_traits<char>::length(set);
  return set[static_cast<std::size_t>(uniform(0, static_cast<int>(n) - 1))];
}

// Leading zeros are possible, and n of 0 gives an empty string, which callers use for a number
// without a whole part or a fraction.
std::string Generator::digits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + uniform(0, 9));
  return s;
}

std::string Generator::upper_or_lower(std::string text) {
  // One draw decides for the whole text, so the letters change case together.
  if (chance(0.2))
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

namespace {

// Writes a number, sometimes with blanks among its digits (the format rules
// ignore them).
std::string number_text(int v, std::mt19937_64& rng) {
  std::string s = std::to_string(v);
  // The blank goes between two characters, not before or after the number: 12 may become "1 2",
  // while a number of one digit stays whole.
  if (s.size() > 1 && std::bernoulli_distribution(0.1)(rng))
    s.insert(std::uniform_int_distribution<std::size_t>(1, s.size() - 1)(rng), " ");
  return s;
}

// A piece of the format text with what join() must know about it in order to decide on a comma.
struct Token {
  std::string text;
  bool takes_exponent = false;  // Ew.d or Gw.d: a following E would be read as its Ee
  bool takes_width = false;     // A without width: following digits would be its width
};

// Turns one node tree into one format text: item() appends the tokens, then join() puts them
// together. The random engine is a reference to the generator's own, so the choices made here
// advance the same sequence.
struct Renderer {
  std::mt19937_64& rng;
  std::vector<Token> tokens;

  bool chance(double p) { return std::bernoulli_distribution(p)(rng); }
  std::string num(int v) { return number_text(v, rng); }
  // Expects an upper case letter; the lower case one is found by its distance from 'A'.
  std::string letter(char c) {
    return std::string(1, chance(0.2) ? static_cast<char>(c - 'A' + 'a') : c);
  }

  void item(const Node& node) {
    std::string t;
    bool takes_exponent = false;
    switch (node.kind) {
      case NodeKind::Data:
        if (node.repeat_written) t += num(node.repeat);
        t += letter(node.letter);
        // An E descriptor with its own Ee part is complete, so a following E cannot be taken for
        // it.
        takes_exponent = (node.letter == 'E' || node.letter == 'G') && node.e == 0;
        if (node.has_w && chance(0.1)) t += ' ';
        if (node.has_w) t += num(node.w);
        if (node.has_d) t += "." + num(node.d);
        // The generators set e for E and G on input and for E on output.
        if (node.e > 0) t += letter('E') + num(node.e);
        break;
      case NodeKind::Control:
        switch (node.control) {
          case Control::Skip:
            // The count is written even when it is 1.
            t = num(node.n) + letter('X');
            break;
          case Control::Tab:
            t = letter('T') + num(node.n);
            break;
          case Control::TabLeft:
            t = letter('T') + letter('L') + num(node.n);
            break;
          case Control::TabRight:
            t = letter('T') + letter('R') + num(node.n);
            break;
          case Control::Slash:
            t = "/";
            break;
          case Control::BlankZero:
            t = letter('B') + letter('Z');
            break;
          case Control::BlankNull:
            t = letter('B') + letter('N');
            break;
          case Control::Scale:
            // The sign is put on apart from the digits: -2 gives -2P, while 2 gives 2P or now and
            // then +2P.
            t = (node.n < 0 ? "-" : (chance(0.2) ? "+" : "")) + std::to_string(std::abs(node.n)) +
                letter('P');
            break;
          case Control::Colon:
            t = ":";
            break;
          case Control::SignPlus:
            t = letter('S') + letter('P');
            break;
          case Control::SignDefault:
            // S and SS both return to the default sign mode, so either form serves.
            t = chance(0.5) ? letter('S') : letter('S') + letter('S');
            break;
        }
        break;
      case NodeKind::Literal:
        if (node.delim == 'H') {
          // The count must match the length exactly, or the literal would swallow format text or
          // leave some behind. The callers replace an empty literal, because 0H is not a valid
          // item.
          t = std::to_string(node.literal.size()) + letter('H') + node.literal;
        } else {
          t += node.delim;
          for (char c : node.literal) {
            t += c;
            // A quote inside its own literal must appear twice, or it would end the literal: a'b
            // is written 'a''b'.
            if (c == node.delim) t += c;  // doubled on output only
          }
          t += node.delim;
        }
        break;
      case NodeKind::Group:
        t = (node.repeat_written ? num(node.repeat) : std::string()) + "(";
        // The opening parenthesis keeps its repeat count in the same token, so no comma or blank
        // can come between them here.
        tokens.push_back({t});
        for (const Node& c : node.children) item(c);
        tokens.push_back({")"});
        // The tokens of a group are already in the list, so it must not reach the push_back below.
        return;
    }
    tokens.push_back({t, takes_exponent, node.kind == NodeKind::Data && !node.has_w});
  }

  // Joins the tokens, leaving out commas where the text stays unambiguous.
  std::string join() {
    std::string out;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const std::string& t = tokens[i].text;
      if (i > 0) {
        const Token& prev = tokens[i - 1];
        // No comma goes after an opening or before a closing parenthesis.
        const bool opens = prev.text.back() == '(';
        const bool closes = t == ")";
        if (!opens && !closes) {
          // Three joins need a comma. I5 and 2X would run into I52X, and A and 3X into A3X. E10.3
          // and E12.4 would read as E10.3E12. 'a' and 'b' would merge into one literal with a
          // doubled quote.
          const bool need =
              (starts_with_digit(t) && (ends_with_digit(prev.text) || prev.takes_width)) ||
              ((t[0] == 'E' || t[0] == 'e') && prev.takes_exponent) ||
              (t[0] == prev.text.back() && (t[0] == '\'' || t[0] == '"' || t[0] == '\2'));
          // Optional commas are written in about 60 of 100 cases, so both the terse and the full
          // style get tested.
          if (need || chance(0.6)) out += chance(0.2) ? " ," : ",";
        }
        if (chance(0.1)) out += ' ';
      }
      out += t;
    }
    return out;
  }
};

}  // namespace

std::string Generator::integer_field(int w, int base) {
  const char* digit_set = base == 8    ? "01234567"
                          : base == 16 ? "0123456789ABCDEFabcdef"
                                       : "0123456789";
  // Forms 0 to 3 are the odd ones, about one in twenty each; from 4 on the field is plain digits.
  const int form = uniform(0, 19);
  std::string s;
  // May be shorter than w, so that the fields after it shift or the record ends early.
  if (form == 0) return std::string(static_cast<std::size_t>(uniform(0, w)), ' ');
  // Octal and hexadecimal fields get no sign.
  const bool sign = base == 10 && chance(0.3);
  // With w of 1 a sign leaves no room for digits, and the field is then the sign alone.
  const int room = w - (sign ? 1 : 0);
  if (room <= 0) return sign ? std::string(chance(0.5) ? "-" : "+") : std::string();
  const int n = uniform(1, room);
  std::string body;
  for (int i = 0; i < n; ++i) body += pick(digit_set);
  if (sign) body.insert(0, 1, chance(0.5) ? '-' : '+');
  // Puts a blank after the first character, which blank mode zero reads as a 0 and blank mode null
  // passes over.
  if (form == 1 && body.size() > 1)
    body[static_cast<std::size_t>(uniform(1, static_cast<int>(body.size()) - 1))] = ' ';
  // The character may replace the sign as well as a digit.
  if (form == 2)
    body[static_cast<std::size_t>(uniform(0, static_cast<int>(body.size()) - 1))] = pick(".xE,");
  s = body;
  if (form == 3 && static_cast<int>(s.size()) < w)
    return s + ",";  // the comma ends the field early
  // Right-justified in the field, or with the field's trailing blanks.
  const std::size_t pad = static_cast<std::size_t>(w) - s.size();
  return chance(0.7) ? std::string(pad, ' ') + s : s + std::string(pad, ' ');
}

std::string Generator::real_field(int w) {
  std::string m;
  // Forms 0 to 3 replace the number, 4 to 6 disturb an otherwise normal one, and the remaining 23
  // of 30 leave it as built.
  const int form = uniform(0, 29);
  switch (form) {
    case 0:
      return std::string(static_cast<std::size_t>(uniform(0, w)), ' ');
    case 1:
      m = pick("-+.");
      break;
    case 2:
      m = "E" + digits(1);
      break;
    case 3:
      m = upper_or_lower("INF");
      break;
    default: {
      if (chance(0.3)) m += pick("+-");
      const int shape = uniform(0, 3);
      if (shape == 0) m += digits(uniform(1, 6));
      if (shape == 1) m += digits(uniform(0, 5)) + "." + digits(uniform(1, 6));
      if (shape == 2) m += digits(uniform(1, 5)) + ".";
      // Both parts may come out empty, which leaves a lone point; up to 14 digits in the fraction
      // go beyond the precision of a float.
      if (shape == 3) m += digits(uniform(0, 3)) + "." + digits(uniform(0, 14));
      if (chance(0.4)) {
        const int ex = uniform(0, 6);
        std::string exp_digits = digits(uniform(1, 2));
        if (ex == 0) m += pick("EeDd") + exp_digits;
        if (ex == 1) m += std::string(1, pick("EeDd")) + pick("+-") + exp_digits;
        if (ex == 2) m += std::string(1, pick("+-")) + exp_digits;  // 1.5-3
        if (ex == 3) m += std::string(1, pick("Ee")) + " " + pick("+-") + " " + exp_digits;
        if (ex == 4) m += pick("Ee");  // no exponent digits: 115
        // Exponents of 30 to 50 lie on both sides of the largest float, about 3.4E38.
        if (ex == 5) m += std::string(1, pick("Ee")) + std::to_string(uniform(30, 50));
        // Exponents of -36 to -46 pass from normal floats through the denormal ones, which end
        // near 1.4E-45, to values that become zero.
        if (ex == 6) m += std::string(1, pick("Ee")) + "-" + std::to_string(uniform(36, 46));
      }
      if (form == 4 && m.size() > 1)
        m[static_cast<std::size_t>(uniform(1, static_cast<int>(m.size()) - 1))] = ' ';
      if (form == 5) m += pick("x.,E");
    }
  }
  // The cut can fall inside the exponent or drop it. It must come before the padding, whose length
  // would wrap around for a longer number.
  if (static_cast<int>(m.size()) > w) m.resize(static_cast<std::size_t>(w));
  if (form == 6 && static_cast<int>(m.size()) < w) return m + ",";
  const std::size_t pad = static_cast<std::size_t>(w) - m.size();
  return chance(0.7) ? std::string(pad, ' ') + m : m + std::string(pad, ' ');
}

std::string Generator::char_field(int w) {
  std::string s;
  for (int i = 0; i < w; ++i) s += pick(kTextChars);
  return s;
}

Case Generator::formatted_input() {
  Case c;
  c.family = "formatted input";
  // T and TL go without blank mode zero and with a line feed after the last
  // record, so that libf2c can be given records padded with blanks.
  const bool want_tl = chance(0.15);
  Node outer = input_format(want_tl);
  Renderer r{rng_, {}};
  r.item(outer);
  std::string text = (chance(0.1) ? "  " : "") + r.join();
  if (chance(0.1)) text += pick(" )(,I9'");  // whatever follows the format is ignored

  const Passes passes = passes_of(outer);
  std::vector<int> int_on_real;  // items an I, O or Z descriptor reads into a real
  const Step read = input_read(passes, text, int_on_real);
  c.script.data = input_data(laid_records(passes, read.items), want_tl, text);
  c.script.steps.push_back(input_connect(want_tl));
  c.script.steps.push_back(read);
  c.script.steps.push_back(next_record());
  c.script.steps.push_back(next_record());
  if (!int_on_real.empty()) c.departures.push_back(int_on_real_departure(int_on_real));
  return c;
}

Node Generator::input_format(bool want_tl) {
  Node outer;
  outer.kind = NodeKind::Group;
  const int depth_limit = chance(0.05) ? kMaxNesting : 3;
  input_group(outer, 1, depth_limit, want_tl);
  // A format without any data item transfers none; give most formats one,
  // and always the group reversion resumes at (libf2c would loop for ever).
  const bool dataless = chance(0.03);
  Node data_item;
  data_item.kind = NodeKind::Data;
  data_item.letter = "IFA"[uniform(0, 2)];
  data_item.w = uniform(1, 8);
  data_item.has_d = data_item.letter == 'F';
  data_item.d = 1;
  if (!dataless) {
    give_data(outer, data_item);
  } else {
    std::function<void(Node&)> strip = [&](Node& g) {
      std::erase_if(g.children, [](const Node& n) { return n.kind == NodeKind::Data; });
      for (Node& ch : g.children)
        if (ch.kind == NodeKind::Group) strip(ch);
    };
    strip(outer);
  }
  return outer;
}

void Generator::input_group(Node& group, int depth, int depth_limit, bool want_tl) {
  const int count = uniform(1, depth == 1 ? 6 : 4);
  for (int k = 0; k < count; ++k) {
    const int what = uniform(0, 99);
    if (what < 55) {
      group.children.push_back(input_data_item());
    } else if (what < 80) {
      group.children.push_back(input_control(want_tl));
    } else if (what < 88) {
      Node n;
      n.kind = NodeKind::Literal;
      const int len = uniform(0, 4);
      for (int i = 0; i < len; ++i) n.literal += pick(kLiteralChars);
      n.delim = chance(0.3) ? 'H' : chance(0.05) ? '\2' : chance(0.5) ? '"' : '\'';
      if (n.delim == 'H' && n.literal.empty()) n.literal = "h";
      group.children.push_back(std::move(n));
    } else if (depth < depth_limit) {
      Node n;
      n.kind = NodeKind::Group;
      written_repeat(n, 0.5, 3);
      input_group(n, depth + 1, depth_limit, want_tl);
      group.children.push_back(std::move(n));
    }
  }
}

Node Generator::input_data_item() {
  Node n;
  n.kind = NodeKind::Data;
  const int l = uniform(0, 15);
  n.letter = "IIIFFFEEDGAAAAOZ"[l];
  if (n.letter == 'I' || n.letter == 'O') n.w = uniform(1, 9);
  if (n.letter == 'Z') n.w = uniform(1, 7);
  if (n.letter == 'A') {
    n.has_w = chance(0.6);
    n.w = n.has_w ? uniform(1, 14) : 0;
  }
  if (item_kind(n.letter) == ItemKind::Real) {
    n.w = uniform(1, 25);
    n.has_d = n.letter != 'F' || chance(0.85);
    if (n.letter == 'E' || n.letter == 'D' || n.letter == 'G') n.has_d = chance(0.9);
    n.d = n.has_d ? uniform(0, 8) : 0;
    if ((n.letter == 'E' || n.letter == 'G') && n.has_d && chance(0.2)) n.e = uniform(1, 3);
  }
  written_repeat(n, 0.3, 4);
  return n;
}

Node Generator::input_control(bool want_tl) {
  Node n;
  n.kind = NodeKind::Control;
  static constexpr Control kinds[] = {Control::Skip,      Control::Skip,      Control::TabRight,
                                      Control::Slash,     Control::BlankZero, Control::BlankNull,
                                      Control::Scale,     Control::Colon,     Control::Tab,
                                      Control::TabLeft};
  n.control = kinds[uniform(0, want_tl ? 9 : 7)];
  if (want_tl && n.control == Control::BlankZero) n.control = Control::BlankNull;
  if (n.control == Control::Skip || n.control == Control::TabRight) n.n = uniform(1, 10);
  if (n.control == Control::TabLeft) n.n = uniform(1, 12);
  if (n.control == Control::Tab) n.n = uniform(1, 30);
  if (n.control == Control::Scale) n.n = uniform(-3, 3);
  if (n.control == Control::Slash && chance(0.5)) n.control = Control::Skip, n.n = uniform(1, 3);
  return n;
}

Step Generator::input_read(const Passes& passes, const std::string& text,
                           std::vector<int>& int_on_real) {
  int n_items = 0;
  if (!passes.data.empty()) {
    const int most = std::min<int>(
        kMaxItems, static_cast<int>(passes.data.size() + 2 * passes.data_again.size()));
    n_items = uniform(0, most);
  } else {
    n_items = uniform(1, 3);
  }
  Step read;
  read.kind = StepKind::Read;
  read.unit = kUnit;
  read.format = text;
  read.arrays = chance(0.5);
  for (int i = 0; i < n_items; ++i) {
    const Node* d = passes.data.empty() ? nullptr : passes.taking(static_cast<std::size_t>(i));
    const ItemKind kind = d ? item_kind(d->letter) : ItemKind::Int;
    if (kind == ItemKind::Int && chance(0.04)) {
      read.items.push_back(Item::real(kSentinel));
      int_on_real.push_back(i);
    } else if (kind == ItemKind::Int) {
      read.items.push_back(Item::integer(kIntSentinel));
    } else if (kind == ItemKind::Real) {
      read.items.push_back(Item::real(kSentinel));
    } else {
      read.items.push_back(Item::text(std::string(static_cast<std::size_t>(uniform(1, 12)), '?')));
    }
  }
  return read;
}

std::vector<std::string> Generator::laid_records(const Passes& passes,
                                                 const std::vector<Item>& items) {
  // Records along the statement's way through the format.
  std::vector<std::string> records(1);
  std::size_t item = 0;
  auto lay = [&](const std::vector<const Node*>& seq, bool& stop) {
    for (const Node* n : seq) {
      std::string& rec = records.back();
      if (n->kind == NodeKind::Data) {
        if (item >= items.size()) {
          stop = true;
          return;
        }
        rec += input_field(*n, items[item++]);
      } else if (n->kind == NodeKind::Literal) {
        rec += char_field(static_cast<int>(n->literal.size()));
      } else if (n->kind == NodeKind::Control && n->control == Control::Skip) {
        rec += char_field(n->n);
      } else if (n->kind == NodeKind::Control && n->control == Control::Slash) {
        records.emplace_back();
      }
    }
  };
  bool stop = false;
  lay(passes.all, stop);
  for (int guard = 0; !stop && item < items.size() && guard < kMaxItems; ++guard) {
    records.emplace_back();
    lay(passes.all_again, stop);
  }
  if (chance(0.2)) records.push_back(char_field(uniform(0, 20)));
  return records;
}

std::string Generator::input_field(const Node& descriptor, const Item& item) {
  const int w = descriptor.letter == 'A' && !descriptor.has_w
                    ? static_cast<int>(item.chars.size())
                    : descriptor.w;
  switch (descriptor.letter) {
    case 'I':
      return integer_field(w, 10);
    case 'O':
      return integer_field(w, 8);
    case 'Z':
      return integer_field(w, 16);
    case 'A':
      return char_field(w);
    default:
      return real_field(w);
  }
}

std::string Generator::input_data(std::vector<std::string> records, bool want_tl,
                                  const std::string& text) {
  std::string data;
  for (std::string& rec : records) {
    if (chance(0.15))
      rec.resize(static_cast<std::size_t>(uniform(0, static_cast<int>(rec.size()))));
    if (chance(0.1)) rec += char_field(uniform(1, 8));
    if (chance(0.05) && !rec.empty())
      rec[static_cast<std::size_t>(uniform(0, static_cast<int>(rec.size()) - 1))] = pick("x.,+-E ");
    if (chance(0.08)) rec += '\r';
    data += rec + "\n";
  }
  // Records after the statement's: the next statement's view of the unit.
  const int tail = uniform(0, 9);
  if (tail < 7) data += "#next 1\n#next 2\n";
  if (tail == 7 && !want_tl) data.pop_back();  // the last record without a line feed
  // libf2c takes 8 and 9 as digits of an octal field; the layer rejects them
  // (a case of the hand-picked table).
  if (text.find_first_of("Oo") != std::string::npos)
    for (char& ch : data)
      if (ch == '8' || ch == '9') ch = static_cast<char>(ch - 7);
  return data;
}

Step Generator::input_connect(bool want_tl) {
  Step connect = connect_data();
  if (!want_tl && chance(0.1)) connect.blank = chance(0.5) ? "ZERO" : "zero";
  if (chance(0.05)) connect.blank = "NULL";
  if (chance(0.1)) connect.status = chance(0.5) ? "OLD" : "old";
  if (chance(0.1)) connect.form = chance(0.5) ? "FORMATTED" : "formatted";
  return connect;
}

// real_form matters only for an integer item, where it asks for a form with a point or exponent; a
// real item gets either form by chance.
std::string Generator::list_value(bool for_int, bool real_form) {
  std::string s;
  const int form = uniform(0, 99);
  if (form < 3) return std::string(1, pick("+-."));                // no digit: 112
  if (form < 5) return upper_or_lower(chance(0.5) ? "abc" : "T");  // 112
  if (chance(0.3)) s += pick("+-");
  // A real item gets a plain integer form for draws 5 to 29, about a quarter of the time.
  if ((for_int && !real_form) || (!for_int && form < 30)) {
    if (chance(0.1)) s += "0";
    return s + std::to_string(uniform(0, chance(0.5) ? 99 : 9999999));
  }
  const std::string sign = s;
  // Repeats only for integer items, until the value is below the limit; for a real item the first
  // try is returned.
  for (;;) {
    // Starts over from the sign alone, which drops the digits of a rejected try.
    s = sign;
    const int shape = uniform(0, 3);
    if (shape == 0) s += digits(uniform(1, 4)) + "." + digits(uniform(0, 3));
    if (shape == 1) s += "." + digits(uniform(1, 5));
    if (shape == 2) s += digits(uniform(1, 7));
    if (shape == 3) s += digits(uniform(1, 2)) + "." + digits(uniform(1, for_int ? 4 : 14));
    if (chance(0.4)) {
      // Integer items get exponents of 2 at most, which keeps most tries under the limit.
      const int e = for_int ? uniform(0, 2) : uniform(0, chance(0.1) ? 60 : 9);
      const int ex = uniform(0, 3);
      if (ex == 0) s += std::string(1, pick("EeDd")) + std::to_string(e);
      if (ex == 1) s += std::string(1, pick("EeDd")) + pick("+-") + std::to_string(e);
      if (ex == 2) s += std::string(1, pick("+-")) + std::to_string(e);  // 1.5+3
      if (ex == 3)
        s += std::string(1, pick("Ee")) + "-" + std::to_string(for_int ? e : uniform(30, 48));
    }
    // A real form for an integer item stays below 10^6 with at most 7
    // significant digits, so that its value truncates alike through a
    // single-precision real (the reference reads it into one).
    if (!for_int) return s;
    // strtod knows neither D nor an exponent without a letter, so a copy is put into its form:
    // 1.5+3 becomes 1.5E+3, and -2.5D+1 becomes -2.5E+1. The returned text keeps the original
    // form.
    std::string plain = s;
    for (char& ch : plain)
      if (ch == 'D' || ch == 'd') ch = 'E';
    // The search starts at 1 to pass over a sign in front of the number.
    const std::size_t sign_exp = plain.find_first_of("+-", 1);
    if (sign_exp != std::string::npos && plain[sign_exp - 1] != 'E' && plain[sign_exp - 1] != 'e')
      plain.insert(sign_exp, "E");
    if (std::fabs(std::strtod(plain.c_str(), nullptr)) < 1e6) return s;
  }
}

Case Generator::list_input() {
  Case c;
  c.family = "list-directed input";
  Step read;
  read.kind = StepKind::ListRead;
  read.unit = kUnit;
  read.arrays = chance(0.5);
  const int n = uniform(1, 8);
  for (int i = 0; i < n; ++i)
    read.items.push_back(chance(0.4) ? Item::integer(kIntSentinel) : Item::real(kSentinel));
  const double real_in_int = chance(0.2) ? 0.3 : 0.0;
  c.script.data = list_records(read.items, real_in_int);
  c.script.steps.push_back(connect_data());
  c.script.steps.push_back(read);
  c.script.steps.push_back(next_record());
  return c;
}

std::string Generator::list_records(const std::vector<Item>& items, double real_in_int) {
  std::string data;
  if (chance(0.2)) data += pick(" \t\n");
  std::size_t i = 0;
  bool open = false;  // a value was written, and no comma or line feed after it yet
  while (i < items.size()) {
    const int what = uniform(0, 99);
    const bool for_int = items[i].kind == ItemKind::Int;
    std::string tail;  // what follows the value up to the next one
    if (what < 8) {
      data += open ? ",," : ",";  // a null value (the first of two commas ends the value)
      open = false;
      ++i;
      continue;
    }
    if (what < 14) {
      const int r = uniform(1, 4);
      bool any_int = false;  // the repeated value goes to integer items too
      for (std::size_t k = i; k < i + static_cast<std::size_t>(r) && k < items.size(); ++k)
        any_int = any_int || items[k].kind == ItemKind::Int;
      data += std::to_string(r) + "*";
      if (chance(0.3))
        tail = pick(" /\n");  // r* : null values
      else
        data += list_value(any_int, chance(real_in_int));
      i += static_cast<std::size_t>(r);
    } else if (what < 16) {
      data += "/";
      break;
    } else if (what < 17) {
      data += chance(0.5) ? "+2*5" : "2.0*5";  // a repeat count with a sign or a point
      i += 2;
    } else if (what < 18) {
      data += "0*1";  // a zero repeat count
      ++i;
    } else {
      data += list_value(for_int, chance(real_in_int));
      ++i;
    }
    if (tail.empty()) tail = list_separator();  // after r* its blank, slash or line feed is enough
    data += tail;
    open = tail.find_first_of(",\n") == std::string::npos;
  }
  const int tail = uniform(0, 9);
  if (tail < 2) data += " rest of record";
  if (tail < 7) data += "\n#next 1\n#next 2\n";
  if (tail == 7) data += "\n";
  if (tail == 9) data += "  ";  // blanks, then the end of the file without a line feed
  return data;
}

std::string Generator::list_separator() {
  switch (uniform(0, 12)) {
    case 0:
      return "\t";
    case 1:
      return ",";
    case 2:
      return " , ";
    case 3:
      return "\n";
    case 4:
      return "\n\n";
    case 5:
      return ",\n";
    case 6:
      return "  ";
    case 7:
      return " \t ";
    case 8:
      return "\r\n";  // a carriage return ends the value; 112 if a value follows
    default:
      return " ";
  }
}

float Generator::random_real() {
  static constexpr float kSpecial[] = {0.0f,
                                       -0.0f,
                                       1.0f,
                                       -1.0f,
                                       0.1f,
                                       0.5f,
                                       9.99995f,
                                       9.9999995f,
                                       99999.5f,
                                       0.099999994f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::denorm_min(),
                                       -std::numeric_limits<float>::denorm_min(),
                                       FLT_MIN,
                                       FLT_MAX,
                                       -FLT_MAX,
                                       1.17549421e-38f,
                                       6.02e23f,
                                       1.0e10f,
                                       1.0e-10f,
                                       123.456f,
                                       -2.5e-7f};
  // Five sources in equal shares: special values, arbitrary bits, short decimals, negative bit
  // patterns, and values spread over the binary exponents.
  switch (uniform(0, 4)) {
    case 0:
      return kSpecial[static_cast<std::size_t>(
          uniform(0, static_cast<int>(std::size(kSpecial)) - 1))];
    case 1:
      // Any bit pattern can come up, including NaNs, infinities and denormals.
      return std::bit_cast<float>(static_cast<std::uint32_t>(rng_()));
    case 2: {
      // A short decimal: ties and carries in the rounding of its digits.
      const double m = uniform(-99999, 99999);
      return static_cast<float>(m * std::pow(10.0, uniform(-12, 12)));
    }
    case 3:
      // The mask clears the sign and the negation sets it, so NaNs with a sign bit turn up here
      // regularly.
      return -std::bit_cast<float>(static_cast<std::uint32_t>(rng_()) & 0x7fffffffu);
    default:
      return static_cast<float>(
          std::ldexp(std::uniform_real_distribution<double>(-1, 1)(rng_), uniform(-140, 128)));
  }
}

std::int32_t Generator::random_int() {
  static constexpr std::int32_t kSpecial[] = {
      0,       1,      -1,       9, 10, -9, -10, 99999, -9999, 100000, 2147483647, -2147483647 - 1,
      1000000, -99999, 123456789};
  if (chance(0.3))
    return kSpecial[static_cast<std::size_t>(
        uniform(0, static_cast<int>(std::size(kSpecial)) - 1))];
  const int digits_wanted = uniform(1, 10);
  // Ten digits can reach 9999999999, so the sum needs 64 bits.
  std::int64_t v = 0;
  for (int i = 0; i < digits_wanted; ++i) v = v * 10 + uniform(0, 9);
  // One division is enough: a value of ten digits drops to nine, and nine digits always fit.
  // 4000000000 becomes 400000000.
  if (v > std::numeric_limits<std::int32_t>::max()) v /= 10;
  return static_cast<std::int32_t>(chance(0.4) ? -v : v);
}

Case Generator::formatted_output() {
  Case c;
  c.family = "formatted output";
  c.script.data =
      chance(0.5) ? std::string("old line 1\nold line 2\nold line 3 that is longer\n") : "";
  c.script.steps.push_back(connect_data());
  const int statements = uniform(1, 3);
  for (int s = 0; s < statements; ++s) c.script.steps.push_back(output_write());
  return c;
}

Step Generator::output_write() {
  Node outer;
  outer.kind = NodeKind::Group;
  bool scaled = false;
  // Scale factors other than 1 come with d of at least 1: libf2c writes
  // Ew.0 under 0P with a negative printf precision.
  const bool other_scales = chance(0.2);
  output_group(outer, 1, other_scales, scaled);
  Node data_item;
  data_item.kind = NodeKind::Data;
  data_item.letter = chance(0.5) ? 'I' : 'A';
  data_item.w = uniform(1, 8);
  give_data(outer, data_item);
  Renderer r{rng_, {}};
  r.item(outer);

  const Passes passes = passes_of(outer);
  Step write;
  write.kind = StepKind::Write;
  write.unit = kUnit;
  write.format = r.join();
  write.arrays = chance(0.5);
  const int most = std::min<int>(
      2 * kMaxItems, static_cast<int>(passes.data.size() + 2 * passes.data_again.size()));
  const int n_items = uniform(0, most);
  for (int i = 0; i < n_items; ++i)
    write.items.push_back(output_item(*passes.taking(static_cast<std::size_t>(i)), other_scales));
  return write;
}

void Generator::output_group(Node& group, int depth, bool other_scales, bool& scaled) {
  const int count = uniform(1, 5);
  for (int k = 0; k < count; ++k) {
    const int what = uniform(0, 99);
    if (what < 60) {
      Node n = output_data_item(group, other_scales, scaled);
      group.children.push_back(std::move(n));
    } else if (what < 78) {
      group.children.push_back(output_control(other_scales));
    } else if (what < 92) {
      Node n;
      n.kind = NodeKind::Literal;
      const int len = uniform(0, 6);
      n.delim = chance(0.3) ? 'H' : chance(0.5) ? '"' : '\'';
      for (int i = 0; i < len; ++i) n.literal += chance(0.1) ? '\'' : pick(kLiteralChars);
      if (n.delim == 'H' && n.literal.empty()) n.literal = "h";
      group.children.push_back(std::move(n));
    } else if (depth < 3) {
      Node n;
      n.kind = NodeKind::Group;
      written_repeat(n, 0.6, 3);
      output_group(n, depth + 1, other_scales, scaled);
      group.children.push_back(std::move(n));
    }
  }
}

int Generator::output_scale(bool other_scales) { return other_scales ? uniform(-2, 3) : 1; }

Node Generator::output_data_item(Node& group, bool other_scales, bool& scaled) {
  Node n;
  n.kind = NodeKind::Data;
  const int l = uniform(0, 5);
  n.letter = "IIAAEE"[l];
  if (n.letter == 'I') n.w = uniform(1, 12);
  if (n.letter == 'A') {
    n.has_w = chance(0.5);
    n.w = n.has_w ? uniform(1, 15) : 0;
  }
  if (n.letter == 'E') {
    // Mostly after 1P, as the writers have it: a scale factor goes into the
    // group ahead of the first E.
    if (!scaled) {
      Node p;
      p.kind = NodeKind::Control;
      p.control = Control::Scale;
      p.n = output_scale(other_scales);
      group.children.push_back(p);
      scaled = true;
    }
    n.w = uniform(1, 26);
    n.has_d = true;
    n.d = uniform(other_scales ? 1 : 0, 14);
    if (chance(0.1)) n.e = uniform(1, 3);
  }
  written_repeat(n, 0.3, 9);
  return n;
}

Node Generator::output_control(bool other_scales) {
  Node n;
  n.kind = NodeKind::Control;
  n.control = Control::Skip;
  n.n = uniform(1, 5);
  // Now and then a position, a new record, a sign mode or a scale factor.
  const int other = uniform(0, 19);
  if (other == 0) n.control = Control::Tab, n.n = uniform(1, 30);
  if (other == 1) n.control = Control::TabLeft, n.n = uniform(1, 10);
  if (other == 2) n.control = Control::TabRight;
  if (other == 3) n.control = Control::Slash;
  if (other == 4) n.control = Control::Colon;
  if (other == 5) n.control = Control::SignPlus;
  if (other == 6) n.control = Control::SignDefault;
  if (other == 7) n.control = Control::Scale, n.n = output_scale(other_scales);
  return n;
}

Item Generator::output_item(const Node& descriptor, bool other_scales) {
  switch (item_kind(descriptor.letter)) {
    case ItemKind::Int:
      return Item::integer(random_int());
    case ItemKind::Real: {
      // libf2c writes INF or NAN only where the number form of 1P would
      // fit (w of at least d + e + 5, e 2 by default); in a narrower field
      // it writes asterisks.
      float v = random_real();
      const int e = descriptor.e > 0 ? descriptor.e : 2;
      while (!std::isfinite(v) && (other_scales || descriptor.w < descriptor.d + e + 5))
        v = random_real();
      return Item::real(v);
    }
    case ItemKind::Chars:
      break;
  }
  std::string t;
  const int len = uniform(0, 12);
  for (int j = 0; j < len; ++j) t += pick(kTextChars);
  return Item::text(t);
}

}  // namespace recio_diff
