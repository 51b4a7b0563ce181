# The text writer compared with libf2c writing the same records. libf2c is the
# reference and links into this test alone, never into the library.
# Included from tests/textfile/CMakeLists.txt.
if(NOT TARGET test_support_f2c)
  message(WARNING "libf2c.a not found (Debian package libf2c2-dev): "
                  "the comparison of the text writer with libf2c is not built")
  set_property(DIRECTORY APPEND PROPERTY get2da_sources_not_built
               ${CMAKE_CURRENT_LIST_DIR}/put2da_f2c.cpp)
  return()
endif()

add_executable(put2da_f2c_tests ${CMAKE_CURRENT_LIST_DIR}/put2da_f2c.cpp)
# GoogleTest's main goes ahead of libf2c: libf2c.a carries a weak main of its
# own (main.o, which calls MAIN__), and the first archive that offers main wins.
target_link_libraries(put2da_f2c_tests PRIVATE GTest::gtest_main GTest::gtest textfile
                      test_support_f2c ${F2C_STATIC_LIBRARY} m)
gtest_discover_tests(put2da_f2c_tests DISCOVERY_TIMEOUT 60)
