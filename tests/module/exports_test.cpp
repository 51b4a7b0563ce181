// The module's dynamic symbols: exactly the routines of tests/data/exports.txt.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names of the global dynamic symbols a shared library defines, as `nm -D` lists them.
std::set<std::string> exported_symbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix " + library;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return names;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    // "name type value size".
    std::istringstream fields(line);
    std::string name, type;
    if (!(fields >> name >> type) || type.size() != 1) continue;
    // Weak definitions count too; local ones (lower case) do not.
    if (type == "T" || type == "D" || type == "B" || type == "R" || type == "W" || type == "V" ||
        type == "u" || type == "i") {
      names.insert(name);
    }
  }
  EXPECT_EQ(::pclose(p), 0) << command;
  return names;
}

std::set<std::string> listed_exports() {
  std::set<std::string> names;
  std::ifstream in(TEST_DATA_DIR "/exports.txt");
  for (std::string name; in >> name;) names.insert(name);
  return names;
}

// The set of the module's dynamic symbols against the list: a listed routine
// missing fails, and so does any symbol the list does not name.
TEST(Exports, TheModuleExportsExactlyTheListedRoutines) {
  const std::set<std::string> listed = listed_exports();
  ASSERT_FALSE(listed.empty());
  const std::set<std::string> exported = exported_symbols(MODULE_PATH);
  for (const std::string& name : listed) {
    EXPECT_TRUE(exported.count(name)) << name << " is listed but not exported";
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(listed.count(name)) << name << " is exported but not listed";
  }
}

}  // namespace
