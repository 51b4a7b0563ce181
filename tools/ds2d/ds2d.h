// The ds2d program: look into, check, convert, dump and plot data-set files.
#pragma once

namespace ds2d {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitProblem = 1;  // a file with a problem
inline constexpr int kExitUsage = 2;    // usage, or a file that cannot be opened

// Runs the program on its arguments as main() has them; returns the exit status.
int run(int argc, char** argv);

}  // namespace ds2d
