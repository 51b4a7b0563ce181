// The ds2d subcommands, on the arguments after their name; each returns the
// exit status. One file each: info.cpp, check.cpp, convert.cpp, dump.cpp,
// plot.cpp, fix_endings.cpp.
#pragma once

#include <string>
#include <vector>

namespace ds2d {

int cmd_info(const std::vector<std::string>& args);
int cmd_check(const std::vector<std::string>& args);
int cmd_convert(const std::vector<std::string>& args);
int cmd_dump(const std::vector<std::string>& args);
int cmd_plot(const std::vector<std::string>& args);
int cmd_fix_endings(const std::vector<std::string>& args);

}  // namespace ds2d
