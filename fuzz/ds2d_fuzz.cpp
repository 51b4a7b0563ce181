// The front end's reading path: the input as a data-set file through every
// ds2d subcommand that reads (info, info --json --full, check, dump, plot,
// convert to both formats), as recognised and forced to each format. Each
// must end with exit 0 or 1 (a file with a problem), never crash, and leave
// nothing behind but what it was asked to write.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ds2d.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

// Standard error goes to /dev/null for each input, since ds2d reports there,
// and comes back after it, for the target's own findings and the replay.
// Under libFuzzer it stays, so that libFuzzer's own reports are seen: run the
// fuzzer with -close_fd_mask=3 to silence ds2d there.
int saved_stderr = -1;
void silence_stderr() {
#ifdef FUZZ_WITH_LIBFUZZER
  return;
#endif
  std::fflush(stderr);
  if (saved_stderr < 0) saved_stderr = ::dup(STDERR_FILENO);
  const int fd = ::open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
}
void restore_stderr() {
#ifdef FUZZ_WITH_LIBFUZZER
  return;
#endif
  std::fflush(stderr);
  if (saved_stderr >= 0) ::dup2(saved_stderr, STDERR_FILENO);
}

void expect(bool ok, const char* what) {
  if (ok) return;
  restore_stderr();
  fuzz::fail(what);
}

const fs::path& work_dir() {
  static const fs::path dir = [] {
    std::string t = (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path())
                        .string() +
                    "/ds2d-fuzz-XXXXXX";
    if (::mkdtemp(t.data()) == nullptr) fuzz::fail("cannot make a working folder");
    return fs::path(t);
  }();
  return dir;
}

int run(std::vector<std::string> args) {
  args.insert(args.begin(), "ds2d");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int status = ds2d::run(static_cast<int>(args.size()), argv.data());
  std::fflush(stdout);
  return status;
}

void expect_problem_or_fine(int status, const char* what) {
  expect(status == ds2d::kExitOk || status == ds2d::kExitProblem, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > fuzz::kMaxInput) return -1;
  fuzz::silence_stdout();
  silence_stderr();
  const fs::path dir = work_dir();
  const std::string in = (dir / "in.dat").string(), png = (dir / "out.png").string(),
                    out = (dir / "out.data").string();
  if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  for (const char* forced : {"", "--text", "--binary"}) {
    auto with = [forced](std::vector<std::string> args) {
      if (*forced) args.insert(args.begin() + 1, forced);
      return args;
    };
    const int check = run(with({"check", in}));
    expect_problem_or_fine(check, "check");
    expect(run(with({"info", in})) == check, "info and check disagree");
    expect(run(with({"info", "--json", "--full", in})) == check, "info --json and check disagree");
    expect_problem_or_fine(run(with({"dump", in})), "dump");
    expect_problem_or_fine(run(with({"dump", "--csv", "--errors", "--set", "2", in})), "dump --set 2");
    expect_problem_or_fine(run(with({"plot", "--size", "200x150", in, "-o", png})), "plot");
    expect_problem_or_fine(run(with({"plot", "--size", "200x150", "--log", "--log-x", "--cmap",
                                     "diverging", "--aspect", "equal", in, "-o", png})),
                           "plot with options");
    fs::remove(png);
    for (const char* to : {"binary", "text"}) {
      const int convert = run(with({"convert", "--to", to, in, out}));
      expect_problem_or_fine(convert, "convert");
      expect(fs::exists(out) == (convert == ds2d::kExitOk), "convert left a half file");
      if (check == ds2d::kExitProblem) expect(convert == ds2d::kExitProblem, "convert took a file with a problem");
      fs::remove(out);
    }
  }
  std::size_t left = 0;
  for (const auto& entry : fs::directory_iterator(dir)) left += entry.path() != in;
  expect(left == 0, "a temporary file was left behind");
  restore_stderr();
  return 0;
}
