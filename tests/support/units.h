// Units connected and disconnected through the library's exported names, as
// a front end does it; a failure is a test failure.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "get2da.h"

namespace test_support {

// A unit the library picks, connected to `path` with FORM `form` and STATUS
// `status`.
inline int open_unit(const std::filesystem::path& path, const char* form,
                     const char* status = "OLD") {
  int unit = 0, iostat = -5;
  const std::string name = path.string();
  get2da_open_unit(&unit, name.data(), status, form, &iostat, static_cast<int>(name.size()),
                   static_cast<int>(std::strlen(status)), static_cast<int>(std::strlen(form)));
  EXPECT_EQ(iostat, 0) << name;
  return unit;
}

inline void close_unit(int unit) {
  int iostat = -5;
  uclose_(&unit, &iostat);
  EXPECT_EQ(iostat, 0);
}

}  // namespace test_support
