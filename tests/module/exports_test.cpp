// The exported names against their one list, src/module/exports.map (the
// linker's version script), which CMake writes out as exported_names.inc:
// the module's dynamic symbols are exactly those names, and get2da.h declares
// each of them and no other routine besides the host's functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>

#include "get2da.h"

// A listed name that get2da.h does not declare as a function does not compile.
#define GET2DA_EXPORTED(name) \
  static_assert(std::is_function_v<decltype(::name)>, #name " is declared in get2da.h");
#include "exported_names.inc"
#undef GET2DA_EXPORTED

namespace {

const std::set<std::string> kListed = {
#define GET2DA_EXPORTED(name) #name,
#include "exported_names.inc"
#undef GET2DA_EXPORTED
};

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

// The functions get2da.h declares, by the lines that begin a declaration:
// "void name(" or "int name(".
std::set<std::string> declared_functions() {
  std::set<std::string> names;
  std::ifstream in(GET2DA_HEADER);
  EXPECT_TRUE(in) << GET2DA_HEADER;
  const std::regex declaration(R"(^(?:void|int)\s+(\w+)\s*\()");
  std::smatch m;
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, m, declaration)) names.insert(m[1]);
  }
  return names;
}

// The set of the module's dynamic symbols against the list: a listed routine
// missing fails, and so does any symbol the list does not name.
TEST(Exports, TheModuleExportsExactlyTheListedRoutines) {
  const std::set<std::string>& listed = kListed;
  ASSERT_FALSE(listed.empty());
  const std::set<std::string> exported = exported_symbols(MODULE_PATH);
  for (const std::string& name : listed) {
    EXPECT_TRUE(exported.count(name)) << name << " is listed but not exported";
  }
  for (const std::string& name : exported) {
    EXPECT_TRUE(listed.count(name)) << name << " is exported but not listed";
  }
}

// The header declares the listed routines and, besides them, only the eight
// functions a host provides (module_...__), none of which is exported.
TEST(Exports, TheHeaderDeclaresExactlyTheListedRoutinesAndTheHostFunctions) {
  std::set<std::string> routines, host;
  for (const std::string& name : declared_functions()) {
    (name.starts_with("module_") && name.ends_with("__") ? host : routines).insert(name);
  }
  EXPECT_EQ(routines, kListed);
  EXPECT_EQ(host.size(), 8u);
  for (const std::string& name : host) EXPECT_FALSE(kListed.count(name)) << name;
}

}  // namespace
