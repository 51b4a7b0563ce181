// libf2c's statements doing what our routines do, as a translated program
// would issue them: one statement per record, one transfer call per element,
// in the order in which the routines transfer them.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "peers/peers.h"

// clang-format off
// Last: f2c.h defines abs, min, max and more as macros.
#include "support/f2c_io.h"
// clang-format on

namespace peers {

namespace {

// Runs a read or write of the whole data set through libf2c. run_libf2c() chooses the file and
// hands repeat() a closure that opens the unit, moves the records in file order and closes it
// again. Below that, run(), run_elements() and the list_read functions each issue one complete
// statement: a start call, one transfer call per item and an end call. A nonzero code from libf2c
// turns into false, and the && chains then stop before the next record. The start and end calls
// share libf2c's global state, so statements cannot be nested.
constexpr ftnint kListInt = 3, kListReal = 4;  // libf2c's type codes

// Address and byte length of one variable, which stays owned by the caller. The pointer is not
// const because the same transfer calls store into it when reading and load from it when writing.
struct Item {
  char* p;
  ftnlen len;
};
Item item(int& v) { return {reinterpret_cast<char*>(&v), sizeof v}; }
Item item(float& v) { return {reinterpret_cast<char*>(&v), sizeof v}; }
// The array's length becomes the character count, which is also the width that an A descriptor
// without a number takes.
template <std::size_t N>
Item item(std::array<char, N>& a) {
  return {a.data(), static_cast<ftnlen>(N)};
}
// The formats carry no literal, so libf2c never writes into them.
char* text(const char* s) { return const_cast<char*>(s); }

cilist control(char* format) {
  cilist c{};
  // Nonzero cierr and ciend make libf2c return a code on an error or at the end of the file; with
  // zeros it would stop the whole program.
  c.cierr = 1;
  c.ciunit = kUnit;
  c.ciend = 1;
  c.cifmt = format;
  return c;
}

bool open_unit(const std::string& path, const char* status, const char* form) {
  // Fields not set below stay null or zero, which leaves access, record length and blank handling
  // at libf2c's defaults.
  olist o{};
  o.oerr = 1;
  o.ounit = kUnit;
  o.ofnm = text(path.c_str());
  o.ofnmlen = static_cast<ftnlen>(path.size());
  o.osta = text(status);
  o.ofm = text(form);
  return f_open(&o) == 0;
}

bool close_unit() {
  // The close status stays null, so libf2c applies its default, which keeps a named file.
  cllist c{};
  c.cerr = 1;
  c.cunit = kUnit;
  return f_clos(&c) == 0;
}

// One formatted or unformatted statement over a list of items.
struct Statement {
  // The start and end calls of one kind of statement. formatted must agree with them, as it
  // selects the transfer call that goes between.
  integer (*start)(cilist*);
  integer (*end)();
  bool formatted;
};
constexpr Statement kReadFormatted{s_rsfe, e_rsfe, true}, kWriteFormatted{s_wsfe, e_wsfe, true};
constexpr Statement kReadUnformatted{s_rsue, e_rsue, false},
    kWriteUnformatted{s_wsue, e_wsue, false};

int transfer(const Statement& s, Item i) {
  // The repeat count is one even for a character array, whose whole length counts as a single
  // element.
  ftnint one = 1;
  return s.formatted ? do_fio(&one, i.p, i.len) : do_uio(&one, i.p, i.len);
}

bool run(const Statement& s, const char* format, std::initializer_list<Item> items) {
  cilist c = control(text(format));
  int rc = s.start(&c);
  for (Item i : items)
    if (rc == 0) rc = transfer(s, i);
  // After a failed start or transfer the end call is skipped and the result is false.
  return rc == 0 && s.end() == 0;
}

// A statement over the elements of arrays, taken one element of each in turn.
bool run_elements(const Statement& s, const char* format, std::initializer_list<float*> arrays,
                  std::size_t n) {
  cilist c = control(text(format));
  int rc = s.start(&c);
  // For arrays a and b the order is a[0], b[0], a[1], b[1]. All elements belong to one statement,
  // so an unformatted one makes a single record, while a formatted one goes to a new line whenever
  // its format is used up, here after eight values.
  for (std::size_t k = 0; k < n && rc == 0; ++k) {
    for (float* a : arrays)
      if (rc == 0) rc = transfer(s, item(a[k]));
  }
  return rc == 0 && s.end() == 0;
}

// Each pair gives the type code and the target. The end call drops what is left of the current
// line, so the next statement starts on a fresh one.
bool list_read(std::initializer_list<std::pair<ftnint, Item>> items) {
  cilist c = control(nullptr);
  int rc = s_rsle(&c);
  ftnint one = 1;
  for (auto [type, i] : items)
    if (rc == 0) rc = do_lio(&type, &one, i.p, i.len);
  return rc == 0 && e_rsle() == 0;
}

// List-directed input carries on over line ends, so the eight-to-a-line layout needs no format.
// count must not exceed axis.size(); the caller checks it against the grid before calling.
bool list_read_axis(std::vector<float>& axis, int count) {
  cilist c = control(nullptr);
  int rc = s_rsle(&c);
  ftnint one = 1, type = kListReal;
  for (int k = 0; k < count && rc == 0; ++k)
    rc = do_lio(&type, &one, reinterpret_cast<char*>(&axis[static_cast<std::size_t>(k)]), 4);
  return rc == 0 && e_rsle() == 0;
}

void scale_values(DataSet& d, float scale) {
  // Floats next to 1 differ from it by about 6e-8 or more, so the tolerance of 1e-12 lets only a
  // scale of exactly 1 skip the multiplication. A NaN scale also returns here, as its comparison
  // is false.
  if (!(std::abs(scale - 1.0f) > 1e-12f)) return;
  for (float& v : d.data) v *= scale;
  for (float& v : d.e) v *= scale;
}

// The records of a data set up to the flag record, as the readers take them;
// then the values by the layout flag, and the scale.
bool read_text(DataSet& d, Grid g, int expected_iflag) {
  auto& c = d.captions;
  int ixcode = 0, iycode = 0, izcode = 0, nuserecs = 0, nxc = 0, nyc = 0, nx = 0, ny = 0, iflag = 0;
  float scale = 0;
  std::array<char, kFormatLen + 1> fmt{};  // 80 characters, NUL-terminated for libf2c
  // Covers the 80 characters but not the extra byte, so the terminating NUL survives the read.
  const Item fmt80{fmt.data(), kFormatLen};
  // The order of the && terms is the order of the records. Each count is compared with the grid
  // before its axis is read, which keeps the elements within d.x and d.y. The count of user
  // records uses "(I3,2A40)" with one item: the format simply ends where the items do.
  bool ok = run(kReadFormatted, "(A80)", {item(d.longtitle1)}) &&
            run(kReadFormatted, "(I3,2A40)", {item(ixcode), item(c[0]), item(c[1])}) &&
            run(kReadFormatted, "(I3,2A40)", {item(iycode), item(c[2]), item(c[3])}) &&
            run(kReadFormatted, "(I3,2A40)", {item(izcode), item(c[4]), item(c[5])}) &&
            run(kReadFormatted, "(I3,2A40)", {item(nuserecs)}) && nuserecs == kNuserecs &&
            run(kReadFormatted, "(A80)", {item(d.longtitle2)}) &&
            run(kReadFormatted, "(A80)", {item(d.longtitle3)}) &&
            list_read({{kListInt, item(nxc)}}) && nxc == g.nx && list_read_axis(d.x, nxc) &&
            list_read({{kListInt, item(nyc)}}) && nyc == g.ny && list_read_axis(d.y, nyc) &&
            list_read({{kListInt, item(nx)}, {kListInt, item(ny)}, {kListReal, item(scale)}}) &&
            nx == g.nx && ny == g.ny && run(kReadFormatted, "(I2,A)", {item(iflag), fmt80}) &&
            iflag == expected_iflag;
  if (!ok) return false;
  const std::size_t n = d.data.size();
  if (iflag == 1) {
    // The format comes from the file itself, from the flag record just read.
    ok = run_elements(kReadFormatted, fmt.data(), {d.data.data()}, n);
    // This layout has no e values, yet the checksum covers e, so it is set to zero.
    for (float& v : d.e) v = 0;
  } else {
    ok = run_elements(kReadFormatted, fmt.data(), {d.data.data(), d.e.data()}, n);
  }
  // Scaling is part of the timed work. It does not build up over repeated runs, because each run
  // first stores fresh values.
  scale_values(d, scale);
  return ok && ixcode == kIxcode && iycode == kIycode && izcode == kIzcode;
}

bool read_binary(DataSet& d, Grid g, int expected_iflag) {
  auto& c = d.captions;
  int ixcode = 0, iycode = 0, izcode = 0, nuserecs = 0, nxc = 0, nyc = 0, nx = 0, ny = 0, iflag = 0;
  float scale = 0;
  // Needs no room for a NUL, since the text is read as data and is not used as a format.
  std::array<char, kFormatLen> fmt{};
  const Statement& s = kReadUnformatted;
  bool ok = run(s, nullptr, {item(d.longtitle1)}) &&
            run(s, nullptr, {item(ixcode), item(c[0]), item(c[1])}) &&
            run(s, nullptr, {item(iycode), item(c[2]), item(c[3])}) &&
            run(s, nullptr, {item(izcode), item(c[4]), item(c[5])}) &&
            run(s, nullptr, {item(nuserecs)}) && nuserecs == kNuserecs &&
            run(s, nullptr, {item(d.longtitle2)}) && run(s, nullptr, {item(d.longtitle3)}) &&
            run(s, nullptr, {item(nxc)}) && nxc == g.nx &&
            run_elements(s, nullptr, {d.x.data()}, d.x.size()) && run(s, nullptr, {item(nyc)}) &&
            nyc == g.ny && run_elements(s, nullptr, {d.y.data()}, d.y.size()) &&
            run(s, nullptr, {item(nx), item(ny), item(scale)}) && nx == g.nx && ny == g.ny &&
            run(s, nullptr, {item(iflag), item(fmt)}) && iflag == expected_iflag;
  if (!ok) return false;
  const std::size_t n = d.data.size();
  // Pairs come from one record; otherwise data and e each have a record and need a statement of
  // their own.
  if (iflag == 2) {
    ok = run_elements(s, nullptr, {d.data.data(), d.e.data()}, n);
  } else {
    ok = run_elements(s, nullptr, {d.data.data()}, n) && run_elements(s, nullptr, {d.e.data()}, n);
  }
  scale_values(d, scale);
  return ok && ixcode == kIxcode && iycode == kIycode && izcode == kIzcode;
}

bool write_text(DataSet& d, Grid g, int iflag) {
  auto& c = d.captions;
  // The constants are copied into variables because item() takes a reference to something that can
  // be modified.
  int ixcode = kIxcode, iycode = kIycode, izcode = kIzcode, nuserecs = kNuserecs;
  int nxc = g.nx, nyc = g.ny, nx = g.nx, ny = g.ny;
  float scale = kScale;
  std::array<char, kFormatLen + 1> fmt{};
  // Blanks must go in before the format text is copied over them; the NUL then ends the string for
  // libf2c.
  fmt.fill(' ');
  kValueFormat.copy(fmt.data(), kValueFormat.size());
  fmt[kFormatLen] = '\0';
  // Only the format's own length is written, so the flag record carries no trailing blanks, just
  // as in text_file().
  Item flag_text{fmt.data(), static_cast<ftnlen>(kValueFormat.size())};
  const Statement& s = kWriteFormatted;
  bool ok = run(s, "(A80)", {item(d.longtitle1)}) &&
            run(s, "(I3,2A40)", {item(ixcode), item(c[0]), item(c[1])}) &&
            run(s, "(I3,2A40)", {item(iycode), item(c[2]), item(c[3])}) &&
            run(s, "(I3,2A40)", {item(izcode), item(c[4]), item(c[5])}) &&
            run(s, "(I3,2A40)", {item(nuserecs)}) && run(s, "(A80)", {item(d.longtitle2)}) &&
            run(s, "(A80)", {item(d.longtitle3)}) && run(s, "(I5)", {item(nxc)}) &&
            run_elements(s, "(1P,8E14.6)", {d.x.data()}, d.x.size()) &&
            run(s, "(I5)", {item(nyc)}) &&
            run_elements(s, "(1P,8E14.6)", {d.y.data()}, d.y.size()) &&
            run(s, "(2I6,1P,E20.12)", {item(nx), item(ny), item(scale)}) &&
            run(s, "(I2,A)", {item(iflag), flag_text});
  const std::size_t n = d.data.size();
  // The format announced in the flag record also drives the value statement, so the two cannot
  // disagree.
  return ok && (iflag == 2 ? run_elements(s, fmt.data(), {d.data.data(), d.e.data()}, n)
                           : run_elements(s, fmt.data(), {d.data.data()}, n));
}

bool write_binary(DataSet& d, Grid g, int iflag) {
  auto& c = d.captions;
  int ixcode = kIxcode, iycode = kIycode, izcode = kIzcode, nuserecs = kNuserecs;
  int nxc = g.nx, nyc = g.ny, nx = g.nx, ny = g.ny;
  float scale = kScale;
  std::array<char, kFormatLen> fmt{};
  fmt.fill(' ');
  // Fills the first 3 of the blank-padded characters, giving the same flag record as
  // binary_file().
  std::string_view("(*)").copy(fmt.data(), 3);
  const Statement& s = kWriteUnformatted;
  bool ok = run(s, nullptr, {item(d.longtitle1)}) &&
            run(s, nullptr, {item(ixcode), item(c[0]), item(c[1])}) &&
            run(s, nullptr, {item(iycode), item(c[2]), item(c[3])}) &&
            run(s, nullptr, {item(izcode), item(c[4]), item(c[5])}) &&
            run(s, nullptr, {item(nuserecs)}) && run(s, nullptr, {item(d.longtitle2)}) &&
            run(s, nullptr, {item(d.longtitle3)}) && run(s, nullptr, {item(nxc)}) &&
            run_elements(s, nullptr, {d.x.data()}, d.x.size()) && run(s, nullptr, {item(nyc)}) &&
            run_elements(s, nullptr, {d.y.data()}, d.y.size()) &&
            run(s, nullptr, {item(nx), item(ny), item(scale)}) &&
            run(s, nullptr, {item(iflag), item(fmt)});
  const std::size_t n = d.data.size();
  if (!ok) return false;
  if (iflag == 2) return run_elements(s, nullptr, {d.data.data(), d.e.data()}, n);
  // With iflag 1 the e record is left out, and with iflag 3 it follows data as a second record.
  return run_elements(s, nullptr, {d.data.data()}, n) &&
         (iflag == 1 || run_elements(s, nullptr, {d.e.data()}, n));
}

}  // namespace

Result run_libf2c(const Options& o) {
  Result r;
  // Allocated once and used again by every run, so its allocation is not timed.
  DataSet d(o.grid);
  const bool text_work = is_text(o.work), reading = is_read(o.work);
  const int iflag = iflag_of(o.work);
  const char* form = text_work ? "formatted" : "unformatted";
  std::string path;
  if (reading) {
    // Asks for the binary file framed with 8-byte words, which this libf2c expects; text files
    // have no such variant.
    path = text_work ? o.files.text(iflag) : o.files.binary(iflag, true);
  } else {
    path = o.files.output(o.work, "libf2c");
    if (!load_values(o.files, d)) fail("cannot load " + o.files.values());
  }
  auto prepare = [&] {
    // A write opens with status "new", which fails if the file exists, so the previous run's
    // output must go first. repeat() calls this outside the timed interval.
    if (!reading) std::remove(path.c_str());
  };
  auto work = [&] {
    if (!open_unit(path, reading ? "old" : "new", form)) return false;
    bool ok = false;
    if (reading) {
      ok = text_work ? read_text(d, o.grid, iflag) : read_binary(d, o.grid, iflag);
    } else {
      ok = text_work ? write_text(d, o.grid, iflag) : write_binary(d, o.grid, iflag);
    }
    // close_unit() is called first so that the unit is released even when a transfer failed;
    // otherwise it would stay connected.
    return close_unit() && ok;
  };
  repeat(o, r, prepare, work);
  // Covers the arrays as the last run left them. For a write, the checksum keeps its initial
  // value.
  if (reading) r.checksum = checksum(d);
  return r;
}

}  // namespace peers
