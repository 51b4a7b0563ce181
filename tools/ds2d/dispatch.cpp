// The ds2d program: the subcommand by name, its help and its version.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "ds2d.h"
#include "options.h"
#include "subcommands.h"

#ifndef DS2D_VERSION
// Turns the command line into one call: run() drops the program name, takes the next argument as
// the subcommand and hands the rest to the matching cmd_ function, whose return value becomes the
// exit status. An exception that escapes a subcommand ends here as one line on standard error and
// the usage status.
#define DS2D_VERSION "0"
#endif

namespace ds2d {
namespace {

constexpr const char* kMainHelp =
    "usage: ds2d COMMAND [OPTIONS] FILE...\n"
    "Looks into, checks, converts, dumps and plots data-set files, text or binary.\n"
    "\n"
    "commands:\n"
    "  info FILE...                 every data set of each file, with the reader's messages\n"
    "  check FILE... | -r DIR       one line per file: ok, or its first problem\n"
    "  convert IN OUT               every data set of IN written to OUT in the other format,\n"
    "                               or to and from netCDF (OUT.nc, IN.nc)\n"
    "  dump FILE                    one data set's grid as rows, the axes first\n"
    "  plot FILE -o OUT.png         one data set's grid as a heat map\n"
    "  fix-endings IN OUT           a text file written again with LF line endings\n"
    "\n"
    "A file whose first 4 bytes, as a little-endian length L, are found again L bytes\n"
    "further on is read as binary, anything else as text; --text or --binary force it.\n"
    "FILE `-` is standard input; pipes are read whole before the format is recognised.\n"
    "`ds2d COMMAND --help` tells more. --version prints the version.\n"
    "\n"
    "exit status: 0 fine, 1 a file with a problem, 2 usage or a file that cannot be opened\n";

}  // namespace

int run(int argc, char** argv) {
  // With argc 0 there is no program name to skip; starting at argv + 1 would then put the
  // beginning past the end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty()) return usage_error("no command given", "");
  // A copy, because the erase shifts the later arguments down: `dump --csv f` leaves command
  // "dump" and args {"--csv", "f"}.
  const std::string command = args[0];
  args.erase(args.begin());
  try {
    if (command == "--help" || command == "help") {
      std::fputs(kMainHelp, stdout);
      return kExitOk;
    }
    if (command == "--version") {
      std::printf("ds2d %s\n", DS2D_VERSION);
      return kExitOk;
    }
    if (command == "info") return cmd_info(args);
    if (command == "check") return cmd_check(args);
    if (command == "convert") return cmd_convert(args);
    if (command == "dump") return cmd_dump(args);
    if (command == "plot") return cmd_plot(args);
    if (command == "fix-endings") return cmd_fix_endings(args);
  } catch (const std::exception& e) {
    // Standard output is buffered, so what was already printed is pushed out before the message
    // appears.
    std::fflush(stdout);
    std::fprintf(stderr, "ds2d: %s\n", e.what());
    return kExitUsage;
  }
  return usage_error("unknown command " + command, "");
}

}  // namespace ds2d
