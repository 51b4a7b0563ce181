// The reference side of the differential test: each step of a script runs as
// the libf2c statement a translated program would issue, with both traps set.
#include "f2c_ref.h"

#include <bit>
#include <cassert>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>

#include "support/files.h"
#include "support/temp_dir.h"

// clang-format off
// Last: f2c.h defines abs, min, max and more as macros.
#include "support/f2c_io.h"
// clang-format on

namespace recio_diff {

namespace fs = std::filesystem;

namespace {

// Carries a script of record I/O steps out in a fresh directory and gathers each step's outcome,
// its items and the files left behind, then compares or prints two such results. run_script
// reaches an implementation through a Side; kF2c leads it to run_step, which turns a Step into the
// matching libf2c calls. The unit table and the working directory belong to the whole process, so
// scripts must run one at a time. Units are closed before the files are read back.
constexpr ftnint kListInt = 3, kListReal = 4;  // libf2c's type codes
constexpr ftnlen kWordLen = 4;                 // an integer or a real item

// libf2c connects these units itself at start-up, to the standard streams. run_script leaves them
// open, since closing one would take it away from later scripts as well.
bool preconnected(int unit) { return unit == 0 || unit == 5 || unit == 6; }

// The working directory of a run, restored when the run ends.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : saved_(fs::current_path()) {
    fs::current_path(dir);
  }
  // The error_code form keeps a failed restore from throwing: a destructor is noexcept by default,
  // so an exception here would end the process.
  ~InDirectory() {
    std::error_code ec;
    fs::current_path(saved_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path saved_;
};

// A null pointer is how libf2c sees a specifier left out, whereas a given empty text yields a
// non-null pointer to a NUL. The result points into storage, which must outlive the call that uses
// it and stay unchanged until then.
char* text_or_null(const std::optional<std::string>& given, std::string& storage) {
  if (!given) return nullptr;
  storage = *given;  // NUL-terminated by the string
  return storage.data();
}

int connect(const Step& step) {
  std::string name, status, form, blank;
  olist o{};
  o.oerr = 1;
  o.ounit = step.unit;
  o.ofnm = text_or_null(step.file, name);
  // Must follow the line above, which fills name; with no file the length stays 0.
  o.ofnmlen = static_cast<ftnlen>(name.size());
  o.osta = text_or_null(step.status, status);
  o.ofm = text_or_null(step.form, form);
  o.oblnk = text_or_null(step.blank, blank);
  return f_open(&o);
}

int disconnect(int unit) {
  // libf2c indexes its unit table with a negative unit unchecked.
  assert(unit >= 0);
  // The close status stays null, so libf2c applies its default and keeps a named file. Closing a
  // unit that is not connected returns 0, so clean-up after a failed connect does no harm.
  cllist c{};
  c.cerr = 1;
  c.cunit = unit;
  return f_clos(&c);
}

// Moves one item in place, in whichever direction the open statement goes. A character item passes
// its current size as the field length, so a read overwrites its characters but never resizes it.
int transfer(Item& item) {
  ftnint one = 1;
  switch (item.kind) {
    case ItemKind::Int:
      return do_fio(&one, reinterpret_cast<char*>(&item.i), kWordLen);
    case ItemKind::Real:
      return do_fio(&one, reinterpret_cast<char*>(&item.f), kWordLen);
    case ItemKind::Chars:
      return do_fio(&one, item.chars.data(), static_cast<ftnlen>(item.chars.size()));
  }
  return 0;
}

int transfer_list(Item& item) {
  ftnint one = 1;
  ftnint type = item.kind == ItemKind::Int ? kListInt : kListReal;
  assert(item.kind != ItemKind::Chars);
  char* p = item.kind == ItemKind::Int ? reinterpret_cast<char*>(&item.i)
                                       : reinterpret_cast<char*>(&item.f);
  return do_lio(&type, &one, p, kWordLen);
}

StepResult run_step(const Step& step) {
  StepResult r;
  // Reads store into this copy, so an item the statement never reaches keeps the script's starting
  // value and can be compared as such.
  r.items = step.items;
  // A literal on input stores what it passes over into the format text, so
  // the text handed over must be writable.
  std::vector<char> format(step.format.begin(), step.format.end());
  format.insert(format.end(), step.format_after.begin(), step.format_after.end());
  // Only the end gets a NUL, so nothing separates the format from the bytes after it: "(I4)"
  // followed by "X" makes six bytes, the last one the NUL.
  format.push_back('\0');
  cilist c{};
  // With this and ciend set, libf2c returns a code, positive for an error and negative for end of
  // file, instead of stopping the process.
  c.cierr = 1;
  c.ciunit = step.unit;
  c.ciend = 1;
  c.cifmt = format.data();
  int n = 0;
  switch (step.kind) {
    case StepKind::Connect:
      n = connect(step);
      break;
    case StepKind::Disconnect:
      n = disconnect(step.unit);
      break;
    case StepKind::Read:
      // The first nonzero code ends the statement: the remaining items and the closing call are
      // skipped, as in the code f2c emits, and that code becomes the outcome.
      n = s_rsfe(&c);
      for (Item& item : r.items)
        if (n == 0) n = transfer(item);
      if (n == 0) n = e_rsfe();
      break;
    case StepKind::Write:
      n = s_wsfe(&c);
      for (Item& item : r.items)
        if (n == 0) n = transfer(item);
      if (n == 0) n = e_wsfe();
      break;
    case StepKind::ListRead:
      n = s_rsle(&c);
      for (Item& item : r.items)
        if (n == 0) n = transfer_list(item);
      if (n == 0) n = e_rsle();
      break;
  }
  r.outcome = n;
  return r;
}

}  // namespace

bool same_item(const Item& a, const Item& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case ItemKind::Int:
      return a.i == b.i;
    case ItemKind::Real:
      // Bits tell 0.0 from -0.0, which == would call equal, and let a NaN match an identical NaN,
      // which == would refuse.
      return std::bit_cast<std::uint32_t>(a.f) == std::bit_cast<std::uint32_t>(b.f);
    case ItemKind::Chars:
      return a.chars == b.chars;
  }
  return false;
}

std::string show_item(const Item& item) {
  std::ostringstream out;
  switch (item.kind) {
    case ItemKind::Int:
      out << "int " << item.i;
      break;
    case ItemKind::Real: {
      char buf[64];
      // Nine significant digits tell any two finite floats apart, and the bits also separate NaNs.
      // 1.0f shows as "real 1 (0x3f800000)".
      std::snprintf(buf, sizeof buf, "real %.9g (0x%08x)", static_cast<double>(item.f),
                    std::bit_cast<std::uint32_t>(item.f));
      out << buf;
      break;
    }
    case ItemKind::Chars:
      out << "chars \"";
      for (char ch : item.chars) {
        // Where char is signed, byte 0xe9 would be negative and print as ffffffe9; the cast keeps
        // the escape to two digits.
        const auto u = static_cast<unsigned char>(ch);
        if (u == '\n') {
          out << "\\n";
        } else if (u < 32 || u > 126 || u == '"' || u == '\\') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", u);
          out << buf;
        } else {
          out << ch;
        }
      }
      out << '"';
      break;
  }
  return out.str();
}

bool same_result(const Result& a, const Result& b) {
  // Equal step counts are settled first, so the loop can index both sides; the item counts below
  // serve the same purpose.
  if (a.steps.size() != b.steps.size() || a.files != b.files) return false;
  for (std::size_t s = 0; s < a.steps.size(); ++s) {
    const StepResult& x = a.steps[s];
    const StepResult& y = b.steps[s];
    if (x.outcome != y.outcome || x.items.size() != y.items.size()) return false;
    for (std::size_t i = 0; i < x.items.size(); ++i)
      if (!same_item(x.items[i], y.items[i])) return false;
  }
  return true;
}

namespace {

std::string quoted(const std::string& text) {
  std::string shown = show_item(Item::text(text));
  // sizeof counts the NUL, so 7 - 1 = 6 characters go and the opening quote stays: chars "ab"
  // becomes "ab" in its quotes.
  return shown.substr(sizeof "chars " - 1);
}

const char* step_name(StepKind kind) {
  switch (kind) {
    case StepKind::Connect:
      return "connect";
    case StepKind::Disconnect:
      return "disconnect";
    case StepKind::Read:
      return "read";
    case StepKind::Write:
      return "write";
    case StepKind::ListRead:
      return "list read";
  }
  return "?";
}

std::string shown_items(const std::vector<Item>& items) {
  std::string out;
  for (const Item& item : items) {
    std::string s = show_item(item);
    // The item that reads a whole record: its trailing blanks say nothing.
    if (item.kind == ItemKind::Chars && item.chars.size() > 64) {
      // An 80-character item holding AB and blanks shows as "AB" + blanks to 80; an all-blank one
      // gives npos and shows as "" + blanks to 80.
      const std::size_t end = item.chars.find_last_not_of(' ');
      s = quoted(item.chars.substr(0, end == std::string::npos ? 0 : end + 1)) + " + blanks to " +
          std::to_string(item.chars.size());
    }
    out += "\n      " + s;
  }
  return out;
}

}  // namespace

std::string show_difference(const Script& script, const Result& ref, const Result& layer) {
  std::ostringstream out;
  out << "data: " << (script.data ? quoted(*script.data) : "(no file)") << "\n";
  for (std::size_t s = 0; s < script.steps.size(); ++s) {
    const Step& step = script.steps[s];
    out << "step " << s << ": " << step_name(step.kind) << " unit " << step.unit;
    if (step.kind == StepKind::Connect) {
      out << " file " << (step.file ? quoted(*step.file) : "(none)");
      if (step.status) out << " status " << quoted(*step.status);
      if (step.form) out << " form " << quoted(*step.form);
      if (step.blank) out << " blank " << quoted(*step.blank);
    }
    if (step.kind == StepKind::Read || step.kind == StepKind::Write)
      out << " format " << quoted(step.format);
    if (!step.format_after.empty()) out << " followed in memory by " << quoted(step.format_after);
    if (step.arrays) out << " (arrays)";
    // A write's items are input, so they are printed once from the script; for other steps each
    // side's own items follow its outcome.
    if (step.kind == StepKind::Write) out << shown_items(step.items);
    out << "\n";
    for (const auto& [side, result] : {std::pair{"libf2c", &ref}, std::pair{"layer ", &layer}}) {
      if (s >= result->steps.size()) continue;
      const StepResult& r = result->steps[s];
      out << "    " << side << " outcome " << r.outcome;
      if (step.kind != StepKind::Write) out << shown_items(r.items);
      out << "\n";
    }
  }
  for (const auto& [side, result] : {std::pair{"libf2c", &ref}, std::pair{"layer ", &layer}}) {
    out << side << " files:";
    for (const auto& [name, content] : result->files)
      out << " " << quoted(name) << "=" << quoted(content);
    out << "\n";
  }
  return out.str();
}

namespace {

// A fresh, empty directory for each run of a side.
std::string case_directory(const char* side) {
  // The base directory of this process's case directories, removed at exit.
  static const test_support::TempDir base("recio-diff");
  const std::string dir = base.path().string() + "/" + side;
  std::error_code ec;
  // A file left by the side's previous script could satisfy an open or turn up among the collected
  // files.
  fs::remove_all(dir, ec);
  fs::create_directory(dir);
  return dir;
}

// Takes regular files of the top level only. The map sorts by name, so the unspecified order of
// directory iteration cannot affect a comparison.
std::map<std::string, std::string> collect_files(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    files[e.path().filename().string()] = test_support::read_file(e.path());
  }
  return files;
}

// Drops the close code to fit Side::disconnect, which returns nothing.
void f2c_disconnect(int unit) { disconnect(unit); }

}  // namespace

const Side kF2c{"f2c", run_step, f2c_disconnect};

Result run_script(const Script& script, const Side& side) {
  const std::string dir = case_directory(side.name);
  if (script.data) test_support::write_file(dir + "/data", *script.data);
  Result result;
  {
    InDirectory in(dir);
    // A set, so a unit used by several steps is closed once.
    std::set<int> units;
    for (const Step& step : script.steps) {
      result.steps.push_back(side.run_step(step));
      // Noted whatever the step's kind or outcome, because libf2c can connect a unit on a read or
      // write with no connect before it. The lower bound also keeps negative units from the
      // assertion in disconnect.
      if (step.unit >= 1 && step.unit <= 99 && !preconnected(step.unit)) units.insert(step.unit);
    }
    // Closing writes out buffered output, so it has to come before collect_files. It runs inside
    // the block, while the working directory is still the one the units were opened in.
    for (int unit : units) side.disconnect(unit);
  }
  result.files = collect_files(dir);
  return result;
}

}  // namespace recio_diff
