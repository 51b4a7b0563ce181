# The text writer compared with libf2c writing the same records. libf2c is the
# reference and links into this test alone, never into the library.
# Included from tests/textfile/CMakeLists.txt; its source is not named *_test.cpp,
# so the folder's test binary does not take it in.
find_library(F2C_STATIC_LIBRARY NAMES libf2c.a)
if(NOT F2C_STATIC_LIBRARY)
  message(WARNING "libf2c.a not found (Debian package libf2c2-dev): "
                  "the comparison of the text writer with libf2c is not built")
  return()
endif()
find_path(F2C_INCLUDE_DIR NAMES f2c.h REQUIRED)

add_executable(put2da_f2c_tests ${CMAKE_CURRENT_LIST_DIR}/put2da_f2c.cpp)
target_include_directories(put2da_f2c_tests SYSTEM PRIVATE ${F2C_INCLUDE_DIR})
# GoogleTest's main goes ahead of libf2c: libf2c.a carries a weak main of its
# own (main.o, which calls MAIN__), and the first archive that offers main wins.
target_link_libraries(put2da_f2c_tests PRIVATE GTest::gtest_main GTest::gtest textfile
                      ${F2C_STATIC_LIBRARY} m)
gtest_discover_tests(put2da_f2c_tests DISCOVERY_TIMEOUT 60)
