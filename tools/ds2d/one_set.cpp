// One data set of one file, for dump and plot.
#include "one_set.h"

#include <cstdio>

#include "ds2d.h"
#include "input.h"

namespace ds2d {

// Takes the options dump and plot share; true when `a` was one.
bool one_set_option(const std::vector<std::string>& args, std::size_t& i, OneSetOptions& o,
                    std::string& error) {
  const std::string& a = args[i];
  if (common_option(a, o.c)) return true;
  if (a == "--errors") {
    o.errors = true;
    return true;
  }
  if (a == "--set") {
    // A bad number still returns true with `error` set: the option was recognised, so the caller
    // must look at `error` before going on.
    if (i + 1 >= args.size() || !parse_int(args[i + 1], o.set) || o.set < 1)
      error = "--set needs a data-set number from 1";
    ++i;
    return true;
  }
  return false;
}

// Reads the sets one after another from the start, all into the same `d`, until number `set` is
// reached. `status` is set on every failure, and also on success.
bool read_set(Reader& reader, const std::string& path, const Common& c, int set, DataSet& d,
              int& status) {
  if (!open_input(reader, path, c)) {
    status = kExitUsage;
    return false;
  }
  const std::string name = shown_name(path);
  for (int i = 1;; ++i) {
    const ReadResult r = reader.next(d);
    if (r.end == ReadEnd::NoMoreData) {
      // Asked for set 5 of a file with 3, the loop gets here at i = 4 and reports that the file
      // holds 3.
      std::fprintf(stderr, "ds2d: %s: no data set %d (the file holds %d): %s\n", name.c_str(), set,
                   i - 1, r.messages[0].c_str());
      status = kExitProblem;
      return false;
    }
    // Problems of the earlier sets are reported too, since they may explain why the wanted one
    // looks wrong.
    if (i == set || !r.clean()) {
      if (!r.clean()) std::fprintf(stderr, "ds2d: %s: %s\n", name.c_str(), describe(i, r).c_str());
      if (!r.cause.empty())
        std::fprintf(stderr, "ds2d: %s: data set %d: %s\n", name.c_str(), i, r.cause.c_str());
    }
    // After an early stop there is no going on to the next set, so the wanted one is out of reach.
    if (i < set && r.stopped_early) {
      std::fprintf(stderr, "ds2d: %s: data set %d cannot be reached\n", name.c_str(), set);
      status = kExitProblem;
      return false;
    }
    if (i == set) {
      status = r.clean() ? kExitOk : kExitProblem;
      if (r.stopped_early) {
        std::fprintf(stderr, "ds2d: %s: data set %d: its values could not be read\n", name.c_str(),
                     set);
        status = kExitProblem;
        return false;
      }
      const std::string problem = reader.content_problem(d);
      if (!shape_problem(d).empty()) {
        std::fprintf(stderr, "ds2d: %s: %s\n", name.c_str(), problem_of(set, problem).c_str());
        status = kExitProblem;
        return false;
      }
      if (!d.grid_consistent()) {
        std::fprintf(stderr, "ds2d: %s: data set %d: %s\n", name.c_str(), set,
                     d.x.size() < static_cast<std::size_t>(d.nxc) ||
                             d.y.size() < static_cast<std::size_t>(d.nyc)
                         ? "an axis could not be read"
                         : "its grid does not match its axes");
        status = kExitProblem;
        return false;
      }
      // A problem in the content alone does not withhold the set: it is reported, `status` becomes
      // kExitProblem and the caller still gets the data.
      if (!problem.empty()) {
        std::fprintf(stderr, "ds2d: %s: %s\n", name.c_str(), problem_of(set, problem).c_str());
        status = kExitProblem;
      }
      return true;
    }
  }
}

}  // namespace ds2d
