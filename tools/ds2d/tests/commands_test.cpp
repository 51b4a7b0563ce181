// The subcommands on the examples, the round trips between the formats, the
// safety of convert, and the exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "run_ds2d.h"

namespace ds2d_test {
namespace {

namespace fs = std::filesystem;
using ds2d::Format;

// The count drives both loops over the examples: how many headings, messages and axes to expect,
// and which --set numbers exist.
struct ExampleCase {
  const char* name;
  int data_sets;
};
// Only several.dat holds more than one data set, so it alone tests the plural wording, --set above
// 1 and reading on from one set to the next.
constexpr ExampleCase kExamples[] = {
    {"grid-bins.dat", 1}, {"grid-points.dat", 1}, {"several.dat", 3}};

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa". An empty part would match at every position, so callers pass real text.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A line counts only once its line feed is found; text after the last one is dropped, so "a\nb"
// gives just "a". The size checks below therefore also require that the output ends its last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  return lines;
}

// Every field a reader returns, for comparing data sets bit for bit.
struct Snapshot {
  // The numbers are joined with "/" so that neighbouring codes cannot run together: 1 and 23
  // differ from 12 and 3.
  std::string text;  // titles, captions, codes and counts
  // Copies, because the DataSet they come from goes out of scope after each read.
  std::vector<float> x, y, data, e;
};

// Compares bit patterns, not values: a NaN equals the same NaN, while 0.0 and -0.0 differ. The
// sizes are compared first, so memcmp never reads past the shorter vector.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// EXPECT_EQ on whole vectors of snapshots relies on this operator, which compares the float arrays
// by their bits.
bool operator==(const Snapshot& a, const Snapshot& b) {
  return a.text == b.text && same_bits(a.x, b.x) && same_bits(a.y, b.y) &&
         same_bits(a.data, b.data) && same_bits(a.e, b.e);
}

// Reads until the reader says there are no more data sets. A read that is not clean fails the
// calling test but is still recorded, so the comparison that follows also shows what came back.
std::vector<Snapshot> read_all(const std::string& path, Format format) {
  std::vector<Snapshot> sets;
  ds2d::Reader r;
  EXPECT_EQ(r.open(path, format), 0) << path;
  for (;;) {
    // A fresh DataSet for each read, so a field the reader leaves alone cannot carry over from the
    // set before and hide a difference.
    ds2d::DataSet d;
    const ds2d::ReadResult res = r.next(d);
    if (res.end == ds2d::ReadEnd::NoMoreData) break;
    EXPECT_TRUE(res.clean()) << path;
    Snapshot s;
    // The explicit length takes all 80 characters, padding included. The user-record count is
    // capped at 2 because at most two user titles are compared below: counts of 2 and 5 give the
    // same text.
    s.text = std::string(d.longtitle1, 80) + d.xcaption + std::to_string(d.ixcode) + "/" +
             std::to_string(d.iycode) + "/" + std::to_string(d.izcode) + "/" +
             std::to_string(d.iflag) + "/" + std::to_string(d.nxc) + "/" +
             std::to_string(d.ixmode) + "/" + std::to_string(d.nyc) + "/" +
             std::to_string(d.iymode) + "/" + std::to_string(std::min(d.nuserecs, 2));
    s.text += std::string(d.ycaption, 40) + std::string(d.ycaption2, 40) +
              std::string(d.zcaption, 40) + std::string(d.zcaption2, 40) +
              std::string(d.xcaption2, 40);
    // A user title is compared only when the count says it was read; what the field holds
    // otherwise is no difference between the formats.
    if (d.nuserecs >= 1) s.text += std::string(d.longtitle2, 80);
    if (d.nuserecs >= 2) s.text += std::string(d.longtitle3, 80);
    s.x.assign(d.x.begin(), d.x.end());
    s.y.assign(d.y.begin(), d.y.end());
    s.data.assign(d.data.begin(), d.data.end());
    s.e.assign(d.e.begin(), d.e.end());
    sets.push_back(s);
  }
  return sets;
}

// The text example goes through info, check and plot, and its binary conversion through info and
// dump, so both readers are used on the same data.
TEST(Ds2d, EverySubcommandOnTheExamples) {
  TempDir dir;
  for (const ExampleCase& c : kExamples) {
    SCOPED_TRACE(c.name);
    const std::string file = example(c.name);
    const std::string n = std::to_string(c.data_sets);

    Outcome info = run({"info", file});
    EXPECT_EQ(info.status, 0) << info.out << info.err;
    // The leading line feed in the needle ties the count to headings at the start of a line,
    // leaving out mentions inside one.
    EXPECT_EQ(count_of(info.out, "\ndata set "), static_cast<std::size_t>(c.data_sets));
    EXPECT_NE(info.out.find("text data-set file"), std::string::npos);
    EXPECT_EQ(count_of(info.out, "messages  none"), static_cast<std::size_t>(c.data_sets));

    Outcome json = run({"info", "--json", file});
    EXPECT_EQ(json.status, 0);
    EXPECT_NE(json.out.find("\"count\":" + n + ",\"problem\":false"), std::string::npos)
        << json.out;
    // Without --full the JSON must leave the coordinate arrays out.
    EXPECT_EQ(json.out.find("\"coordinates\""), std::string::npos);
    Outcome full = run({"info", "--json", "--full", file});
    // One array for X and one for Y in each data set: 6 for several.dat.
    EXPECT_EQ(count_of(full.out, "\"coordinates\":["), 2u * static_cast<std::size_t>(c.data_sets));

    Outcome check = run({"check", file});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, file + ": ok " + n + (c.data_sets == 1 ? " data set\n" : " data sets\n"));

    // The example's name is part of the output name, so each conversion meets a free path and
    // needs no --force.
    const std::string bin = dir / (std::string(c.name) + ".bin");
    Outcome convert = run({"convert", file, bin});
    EXPECT_EQ(convert.status, 0) << convert.out << convert.err;
    EXPECT_EQ(count_of(convert.out, ": written\n"), static_cast<std::size_t>(c.data_sets));
    Outcome binfo = run({"info", bin});
    EXPECT_EQ(binfo.status, 0);
    EXPECT_NE(binfo.out.find("binary data-set file"), std::string::npos);

    for (int set = 1; set <= c.data_sets; ++set) {
      Outcome dump = run({"dump", "--csv", "--set", std::to_string(set), bin});
      EXPECT_EQ(dump.status, 0);
      Outcome plot = run({"plot", file, "--set", std::to_string(set), "-o", dir / "p.png"});
      EXPECT_EQ(plot.status, 0) << plot.err;
      EXPECT_TRUE(fs::exists(dir / "p.png"));
    }
    // One past the last set, 4 for several.dat. Asking for a set the file lacks is a data problem,
    // exit 1, unlike --set 0, which is a usage error, exit 2.
    Outcome past = run({"dump", "--set", std::to_string(c.data_sets + 1), file});
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.err.find("NO MORE DATA SETS"), std::string::npos);
  }
}

// Text -> binary keeps every field bit for bit; a text file our writer wrote
// comes back byte for byte through binary; binary -> text equals what the
// text writer writes from the values the binary reader gave.
TEST(Ds2d, RoundTripsBetweenTheFormats) {
  // One directory serves all the examples, so the same output names come round again and every
  // convert needs --force.
  TempDir dir;
  for (const ExampleCase& c : kExamples) {
    SCOPED_TRACE(c.name);
    const std::string file = example(c.name);
    const std::string b1 = dir / "1.bin", t1 = dir / "1.txt", b2 = dir / "2.bin",
                      t2 = dir / "2.txt";
    ASSERT_EQ(run({"convert", "--force", file, b1}).status, 0);
    // The formats differ in bytes, so the fields are compared as each format's own reader returns
    // them.
    EXPECT_EQ(read_all(file, Format::Text), read_all(b1, Format::Binary));

    // The chain starts from t1, the first text our writer made, and goes through b2 to t2. The
    // example itself is not compared byte for byte with t1, since it need not be laid out as our
    // writer does it.
    ASSERT_EQ(run({"convert", "--force", b1, t1}).status, 0);
    ASSERT_EQ(run({"convert", "--force", t1, b2}).status, 0);
    ASSERT_EQ(run({"convert", "--force", b2, t2}).status, 0);
    EXPECT_EQ(read_file(t1), read_file(t2));

    const std::string expected = dir / "expected.txt";
    // Empties what the example before left here, so the comparison cannot match old content.
    write_file(expected, "");
    {
      ds2d::Reader r;
      ASSERT_EQ(r.open(b1, Format::Binary), 0);
      ds2d::Writer w;
      ASSERT_EQ(w.open(expected, Format::Text), 0);
      // The loop condition does the reading and the body writes the set just read. The loop ends
      // at anything but a data set; a set missed that way shows up in the comparison with t1.
      for (ds2d::DataSet d; r.next(d).end == ds2d::ReadEnd::DataSet;)
        EXPECT_TRUE(w.write(d).ok);
      EXPECT_EQ(w.close(), 0);
    }
    EXPECT_EQ(read_file(t1), read_file(expected));

    // Binary -> binary and text -> text are conversions too.
    ASSERT_EQ(run({"convert", "--force", "--to", "binary", b1, b2}).status, 0);
    // Same-format conversions are checked by fields for binary and by bytes for text.
    EXPECT_EQ(read_all(b1, Format::Binary), read_all(b2, Format::Binary));
    ASSERT_EQ(run({"convert", "--force", "--to", "text", t1, t2}).status, 0);
    EXPECT_EQ(read_file(t1), read_file(t2));
  }
}

// Values are written as E12.4, four significant digits. 1.25 becomes 0.1250E+01 and reads back
// exactly; 1/3 becomes 0.3333E+00 and reads back as another float, so the second set has exactly
// one number that loses digits.
TEST(Ds2d, ConvertWarnsWhenTheTextFormatDropsDigits) {
  TempDir dir;
  OwnedSet exact({0.5f, 1.5f}, 0, {10.0f}, 0, {1.25f, -3.0f});
  OwnedSet fine({0.5f, 1.5f}, 0, {10.0f}, 0, {1.0f / 3.0f, 2.0f});
  const std::string a = dir / "a.bin", b = dir / "b.bin";
  ASSERT_TRUE(write_sets(a, Format::Binary, {&exact}));
  ASSERT_TRUE(write_sets(b, Format::Binary, {&exact, &fine}));
  Outcome ra = run({"convert", a, dir / "a.txt"});
  EXPECT_EQ(ra.status, 0);
  EXPECT_EQ(ra.err, "");
  Outcome rb = run({"convert", b, dir / "b.txt"});
  // Lost digits are only a warning: the file is written and the exit status stays 0.
  EXPECT_EQ(rb.status, 0);
  EXPECT_NE(rb.err.find("warning: data set 2: 1 number loses digits"), std::string::npos) << rb.err;
  // The exact set comes first in this file, so the warning must name set 2 and leave set 1 out.
  EXPECT_EQ(rb.err.find("data set 1"), std::string::npos);
}

// The text writer writes NAN or INF for a number that is not finite, and
// asterisks for a code too wide for its columns; the text reader reads
// neither back, so such a data set has no text form.
TEST(Ds2d, ConvertRefusesWhatTheTextFormatCannotHold) {
  // Each input puts a good set before the bad one: the refusal must name set 2, and --keep-going
  // has one set left to write.
  TempDir dir;
  OwnedSet nan({0, 1}, 0, {0}, 0, {1, std::numeric_limits<float>::quiet_NaN()});
  OwnedSet wide({0, 1}, 0, {0}, 0, {1, 2});
  wide.set.izcode = 5000;
  OwnedSet fine({0, 1}, 0, {0}, 0, {1, 2});
  for (const OwnedSet* bad : {&nan, &wide}) {
    const std::string in = dir / "in.bin";
    ASSERT_TRUE(write_sets(in, Format::Binary, {&fine, bad}));
    Outcome r = run({"convert", "--force", in, dir / "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("data set 2: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(conversion stopped)"), std::string::npos);
    // The good first set had already been converted, yet no partial output may remain.
    EXPECT_FALSE(fs::exists(dir / "out.txt"));
    // No --force here: this works only because the refused run left no out.txt. The exit status is
    // 1 even though a readable file results, since a set was passed over.
    Outcome kept = run({"convert", "--keep-going", in, dir / "out.txt"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(run({"check", dir / "out.txt"}).out, dir / "out.txt" + ": ok 1 data set\n");
    // Removed so that the next bad set starts without an output, which both the check for a
    // missing out.txt and the runs without --force need.
    fs::remove(dir / "out.txt");
    EXPECT_EQ(run({"convert", "--to", "binary", in, dir / "out.bin"}).status,
              0);  // binary holds them
    fs::remove(dir / "out.bin");
  }
}

TEST(Ds2d, ConvertNeverOverwritesInOrAnExistingOutWithoutForce) {
  TempDir dir;
  const std::string in = dir / "in.dat", out = dir / "out.bin";
  // Works on a copy, so a failure of this test cannot damage the example.
  write_file(in, read_file(example("several.dat")));
  const std::string original = read_file(in);

  // The last entry spells the input's path with a "." in it, so comparing the two path strings
  // would not notice the match. --force does not lift this refusal.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"convert", in, in},
        {"convert", "--force", in, in},
        {"convert", "--force", "--to", "text", in, (dir.path() / "." / "in.dat").string()}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("is the input file"), std::string::npos) << r.err;
  }
  // A hard link has its own name and resolves to no other path; only the identity of the file on
  // disk shows that it is the input.
  fs::create_hard_link(in, dir / "link.dat");
  EXPECT_EQ(run({"convert", "--force", in, dir / "link.dat"}).status, 2);
  fs::create_symlink(in, dir / "symlink.dat");
  EXPECT_EQ(run({"convert", "--force", in, dir / "symlink.dat"}).status, 2);
  // An existence test that follows links reports a dangling link as absent, so convert must look
  // at the link itself. Otherwise it would write through it and create the target.
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_EQ(run({"convert", in, dir / "dangling"}).status, 2);
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  // Checked after all the refusals, so that none of them truncated the input on the way.
  EXPECT_EQ(read_file(in), original);

  // The refusal must name the option that lifts it and leave the old content whole; the same
  // command with --force then replaces it.
  write_file(out, "keep me");
  Outcome refused = run({"convert", in, out});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--force"), std::string::npos);
  EXPECT_EQ(read_file(out), "keep me");
  EXPECT_EQ(run({"convert", "--force", in, out}).status, 0);
  EXPECT_EQ(run({"check", out}).out, out + ": ok 3 data sets\n");
}

// Sorted because directory order is unspecified. Comparing the full list of names also catches a
// leftover temporary file, whatever it is called.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A conversion that fails leaves neither OUT nor its temporary file, and an
// OUT it was to replace stays as it was.
TEST(Ds2d, FailedConversionLeavesNoHalfFile) {
  TempDir dir;
  const std::string text = read_file(example("several.dat"));
  const std::string cut = dir / "cut.dat";
  // Cutting 30 bytes damages only the third data set; the first two still read whole and still
  // must not appear as an output.
  write_file(cut, text.substr(0, text.size() - 30));
  Outcome r = run({"convert", cut, dir / "out.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("data set 3, line 46, columns 61-72 (E12.4): the file ends inside the values, on a line without a line feed; the reader: ERROR - END OF FILE DURING READ IN GET2DA"), std::string::npos)
      << r.out;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cut.dat"});

  // --force permits replacement only by a finished file: after the failure the old bytes must
  // still be there.
  write_file(dir / "out.bin", "old");
  EXPECT_EQ(run({"convert", "--force", cut, dir / "out.bin"}).status, 1);
  EXPECT_EQ(read_file(dir / "out.bin"), "old");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"cut.dat", "out.bin"}));
}

// A binary data set whose dimensions conflict with its X axis reads on, in
// step: convert stops at it, or passes over it with --keep-going; info and
// check show its message with it.
TEST(Ds2d, KeepGoingPassesOverADataSetThatDoesNotReadCleanly) {
  // The second set lists 4 X coordinates but declares a grid 2 wide, which calls for 2 points or 3
  // boundaries. Its 4 values fit the declared 2 by 2 grid, so the set after it is still found
  // where expected.
  TempDir dir;
  OwnedSet good({1, 2, 3}, 0, {1, 2}, 0, {1, 2, 3, 4, 5, 6});
  OwnedSet conflict({1, 2, 3, 4}, 2, {1, 2}, 0, {1, 2, 3, 4});  // nx written as 4 - 2
  const std::string in = dir / "in.bin";
  ASSERT_TRUE(write_sets(in, Format::Binary, {&good, &conflict, &good}));
  // A file holding just the first set is as long as the offset at which the second begins in the
  // other file, so the expected byte position is measured, not hard-coded.
  ASSERT_TRUE(write_sets(dir / "one.bin", Format::Binary, {&good}));
  // Where the second data set begins, what the file declares, what the reader says.
  const std::string problem = "data set 2, X axis of the data set at byte " +
                              std::to_string(fs::file_size(dir / "one.bin")) +
                              ": 4 coordinates for a grid 2 wide (2 points or 3 bin boundaries "
                              "expected); the reader: WARNING: NO. OF X COORDS CONFLICT IN GET2DB ";
  fs::remove(dir / "one.bin");

  Outcome stopped = run({"convert", in, dir / "a.txt"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_NE(stopped.out.find(problem), std::string::npos) << stopped.out;
  EXPECT_FALSE(fs::exists(dir / "a.txt"));

  Outcome kept = run({"convert", "--keep-going", in, dir / "b.txt"});
  EXPECT_EQ(kept.status, 1);
  EXPECT_NE(kept.out.find("(passed over)"), std::string::npos);
  // Two sets in the output are the first and the third, which shows that reading stayed in step
  // past the bad one.
  EXPECT_EQ(run({"check", dir / "b.txt"}).out, dir / "b.txt" + ": ok 2 data sets\n");

  Outcome check = run({"check", in});
  EXPECT_EQ(check.status, 1);
  // The whole output is compared: one line for the file, and nothing about the good sets around
  // the problem.
  EXPECT_EQ(check.out, in + ": " + problem + "\n");

  Outcome info = run({"info", in});
  EXPECT_EQ(info.status, 1);
  // Positions in the output prove that the message stands under its own data set. A message not
  // found gives npos, which fails the second comparison.
  const std::size_t second = info.out.find("data set 2"), third = info.out.find("data set 3");
  const std::size_t message = info.out.find("NO. OF X COORDS CONFLICT");
  EXPECT_LT(second, message);
  EXPECT_LT(message, third);
  EXPECT_NE(info.out.find("code 999 (status: the read failed or was doubtful)"), std::string::npos);
}

// A read that ends early: info shows what it reached and marks the rest as
// not read, with blank captions rather than what memory held.
TEST(Ds2d, InfoOnAReadThatEndedEarly) {
  TempDir dir;
  // A title record is 80 characters between two 4-byte length words, hence 88 bytes. The cut at
  // 120 therefore leaves the title whole and the X code record incomplete.
  ASSERT_EQ(run({"convert", example("several.dat"), dir / "s.bin"}).status, 0);
  // The title record (88 bytes) and 32 bytes into the X code record.
  write_file(dir / "cut.bin", read_file(dir / "s.bin").substr(0, 120));
  Outcome info = run({"info", dir / "cut.bin"});
  EXPECT_EQ(info.status, 1);
  for (const char* part :
       {"title     \"Detector frame 1 of 3, exposure 10 s\"", "user      not read",
        "y         not read", "grid      not read", "values    not read whole",
        "z         code 999", "messages  ERROR - END OF FILE DURING READ IN GET2DB\n",
        "reading stopped"})
    EXPECT_NE(info.out.find(part), std::string::npos) << part << "\n" << info.out;
  EXPECT_NE(info.out.find("\"\" \"\"\n"), std::string::npos);  // the Z captions, blank
  Outcome json = run({"info", "--json", dir / "cut.bin"});
  // Parts never reached are null in the JSON, so a consumer can tell them from an empty axis or
  // grid.
  EXPECT_NE(json.out.find("\"y\":null"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"values\":null"), std::string::npos);
}

// Codes 998 and 999 that a file carries itself come without a message: the
// data set is read like any other, and reading goes on after a 998.
TEST(Ds2d, StatusCodesCarriedByTheFile) {
  // The set with code 998 comes first, so the count of 2 proves that the code is not taken for the
  // end of the file.
  TempDir dir;
  OwnedSet end({0, 1}, 0, {0}, 0, {1, 2});
  end.set.izcode = 998;
  OwnedSet failed({0, 1}, 0, {0}, 0, {3, 4});
  failed.set.ixcode = 999;
  failed.set.izcode = 999;
  for (const ds2d::Format f : {Format::Text, Format::Binary}) {
    const std::string file = dir / "codes";
    ASSERT_TRUE(write_sets(file, f, {&end, &failed}));
    EXPECT_EQ(run({"check", file}).out, file + ": ok 2 data sets\n");
    Outcome info = run({"info", file});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("code 998 (the end status, carried by the file without a message)"),
              std::string::npos)
        << info.out;
    // Both the X and the Z code of the second set are 999, and each must carry the note.
    EXPECT_EQ(count_of(info.out, "(the failure status, carried by the file without a message)"),
              2u);
  }
}

// Holds one good, one empty and one cut file at two depths, to show that -r goes down the tree and
// that one bad file does not stop the others from being reported.
TEST(Ds2d, CheckReportsEachFileAndWalksTrees) {
  TempDir dir;
  fs::create_directories(dir.path() / "a" / "b");
  write_file(dir / "a/good.dat", read_file(example("grid-bins.dat")));
  write_file(dir / "a/b/empty.dat", "");
  const std::string text = read_file(example("grid-points.dat"));
  write_file(dir / "a/b/cut.dat", text.substr(0, 200));

  Outcome r = run({"check", "-r", dir / "a"});
  EXPECT_EQ(r.status, 1);
  // The exact list also fixes the order, sorted by path whatever order the directory gives. The
  // good file still gets its ok line although the exit status is 1.
  EXPECT_EQ(
      lines_of(r.out),
      (std::vector<std::string>{
          dir / "a/b/cut.dat" +
              ": data set 1, line 5, columns 1-3 (I3): the file ends inside the user-record "
              "count, on a line without a line feed; the reader: ERROR - END OF FILE DURING READ "
              "IN GET2DA",
          dir / "a/b/empty.dat" + ": no data set: ERROR - NO MORE DATA SETS IN FILE (IN GET2DA)",
          dir / "a/good.dat" + ": ok 1 data set"}));

  // A file that cannot be opened gives exit 2, not 1, and the readable file before it is still
  // reported. check puts the reason on standard output with its other results; info puts it on
  // standard error.
  Outcome missing = run({"check", example("grid-bins.dat"), dir / "missing.dat"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(
      lines_of(missing.out),
      (std::vector<std::string>{example("grid-bins.dat") + ": ok 1 data set",
                                dir / "missing.dat" + ": cannot open: No such file or directory"}));
  Outcome directory = run({"check", dir / "a"});
  EXPECT_EQ(directory.status, 2);
  EXPECT_EQ(directory.out, dir / "a" + ": cannot open: Is a directory\n");
  Outcome info = run({"info", dir / "missing.dat"});
  EXPECT_EQ(info.status, 2);
  EXPECT_EQ(info.err,
            "ds2d: " + dir / "missing.dat" + ": cannot open: No such file or directory\n");
  // --json tells why too.
  Outcome json = run({"info", "--json", dir / "missing.dat"});
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.out.find("\"opened\":false,\"reason\":\"No such file or directory\""),
            std::string::npos)
      << json.out;
  // -r on a plain file is refused with exit 2, the counterpart of a directory given without -r.
  EXPECT_EQ(run({"check", "-r", dir / "a/good.dat"}).status, 2);
}

TEST(Ds2d, FormatIsRecognisedOrForced) {
  TempDir dir;
  const std::string bin = dir / "x.bin";
  ASSERT_EQ(run({"convert", example("grid-bins.dat"), bin}).status, 0);
  EXPECT_EQ(ds2d::recognise(bin), Format::Binary);
  EXPECT_EQ(ds2d::recognise(example("grid-bins.dat")), Format::Text);
  // Recognition would pick binary here, so the failure shows that --text overrides it; --binary on
  // a text file below shows the same the other way.
  Outcome forced = run({"check", "--text", bin});
  EXPECT_EQ(forced.status, 1);
  Outcome wrong = run({"check", "--binary", example("grid-bins.dat")});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("GET2DB"), std::string::npos) << wrong.out;
  // A length word that is not found again: text.
  write_file(dir / "short", std::string("\x04\0\0\0abcd\x05\0\0\0", 12));
  // The first word says 4, but the word after the four bytes "abcd" says 5. Since the two must
  // agree for a binary record, the file counts as text.
  EXPECT_EQ(ds2d::recognise(dir / "short"), Format::Text);
}

TEST(Ds2d, DumpGivesTheGridWithItsAxes) {
  Outcome text = run({"dump", example("grid-bins.dat")});
  ASSERT_EQ(text.status, 0);
  const std::vector<std::string> rows = lines_of(text.out);
  ASSERT_EQ(rows.size(), 7u);  // the X row and 6 rows of Y
  EXPECT_EQ(rows[0].substr(0, 11), "  y\\x -0.75");

  // Every CSV cell reads back as the value the reader gave, in grid order.
  for (bool errors : {false, true}) {
    // The third set is 4 wide and 3 high: a heading line and three rows, with 12 values to
    // compare.
    std::vector<std::string> args{"dump", "--csv", "--set", "3", example("several.dat")};
    if (errors) args.push_back("--errors");
    Outcome csv = run(args);
    ASSERT_EQ(csv.status, 0);
    // The expected values come straight from the reader, so dump is compared with what was read,
    // not with a copy of its own output.
    const std::vector<Snapshot> sets = read_all(example("several.dat"), Format::Text);
    const std::vector<float>& want = errors ? sets[2].e : sets[2].data;
    const std::vector<std::string> lines = lines_of(csv.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "y\\x,-1.5,-0.5,0.5,1.5");
    std::size_t k = 0;
    for (std::size_t j = 1; j < lines.size(); ++j) {
      std::string_view line = lines[j];
      // Drops the row's Y coordinate, leaving only grid values.
      line.remove_prefix(line.find(',') + 1);
      for (;;) {
        const std::size_t comma = line.find(',');
        float v = 0;
        // from_chars needs no terminator and ignores the locale, so it can parse a cell in place.
        // If it fails, v stays 0.
        std::from_chars(line.data(),
                        line.data() + (comma == std::string_view::npos ? line.size() : comma), v);
        // Must stop the test before the next line indexes past the end. k runs on from row to row,
        // so X varies fastest in the expected order.
        ASSERT_LT(k, want.size());
        EXPECT_EQ(v, want[k++]);
        if (comma == std::string_view::npos) break;
        line.remove_prefix(comma + 1);
      }
    }
    // Catches missing cells, which the comparisons inside the loop would not notice.
    EXPECT_EQ(k, want.size());
  }
}

TEST(Ds2d, HelpVersionAndUsage) {
  for (const char* cmd : {"info", "check", "convert", "dump", "plot"}) {
    Outcome r = run({cmd, "--help"});
    EXPECT_EQ(r.status, 0);
    // A result of 0 from rfind starting at 0 means the output begins with this text; finding it
    // further on is not enough.
    EXPECT_EQ(r.out.rfind(std::string("usage: ds2d ") + cmd, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("exit status"), std::string::npos);
    Outcome bad = run({cmd, "--no-such-option"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown option"), std::string::npos);
    EXPECT_EQ(run({cmd}).status, 2);
  }
  EXPECT_EQ(run({"--help"}).status, 0);
  EXPECT_NE(run({"convert", "--help"}).out.find("text writer writes from the values"),
            std::string::npos);
  Outcome version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ds2d ") + DS2D_TEST_VERSION + "\n");
  EXPECT_EQ(run({"frobnicate"}).status, 2);
  EXPECT_EQ(run({}).status, 2);
  // Covers a wrong separator, a missing or extra part, a side too large and a negative one. Each
  // must be a usage error, since the input file itself is good.
  for (const char* size : {"10x10", "800", "x600", "800x", "800x600x", "99999x600", "-800x600"})
    EXPECT_EQ(
        run({"plot", example("grid-bins.dat"), "-o", "/tmp/never.png", "--size", size}).status, 2)
        << size;
  EXPECT_EQ(run({"dump", "--set", "0", example("grid-bins.dat")}).status, 2);
  EXPECT_EQ(run({"convert", "--to", "csv", "a", "b"}).status, 2);
}

}  // namespace
}  // namespace ds2d_test
