// The module's dynamic symbols: exactly the routines of tests/data/exports.txt
// that are built, and nothing else.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// Names of the global symbols `nm <options> <files>` lists as defined.
std::set<std::string> defined_symbols(const std::string& options, const std::string& files) {
  std::set<std::string> names;
  const std::string command = "nm " + options + " --defined-only --format=posix " + files;
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return names;
  }
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    // "name type value size"; archive members appear as "lib.a[obj.o]:".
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

TEST(Exports, OnlyTheListedRoutinesLeaveTheModule) {
  const std::set<std::string> listed = listed_exports();
  ASSERT_FALSE(listed.empty());
  for (const std::string& name : defined_symbols("-D", MODULE_PATH)) {
    EXPECT_TRUE(listed.count(name)) << name << " is exported but not listed";
  }
}

TEST(Exports, EveryListedRoutineThatIsBuiltIsExported) {
  // A routine counts as built once one of the module's libraries defines it.
  const std::set<std::string> built = defined_symbols("", ROUTINE_LIBRARIES);
  const std::set<std::string> exported = defined_symbols("-D", MODULE_PATH);
  EXPECT_TRUE(exported.count("g_get2da__"));
  for (const std::string& name : listed_exports()) {
    if (built.count(name)) {
      EXPECT_TRUE(exported.count(name)) << name << " is built but hidden";
    }
  }
}

}  // namespace
