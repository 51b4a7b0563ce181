# The layer's unformatted statements compared with libf2c's. libf2c is the
# reference and links into this test alone, never into the layer. Meant to be
# included from tests/recio/CMakeLists.txt. RECIO_DIFF_CASES and
# RECIO_DIFF_SEED (environment) set the number of generated cases and the seed.
if(NOT TARGET test_support_f2c)
  message(WARNING "libf2c.a not found (Debian package libf2c2-dev): "
                  "the comparison of unformatted statements with libf2c is not built")
  set_property(DIRECTORY APPEND PROPERTY get2da_sources_not_built
               ${CMAKE_CURRENT_LIST_DIR}/diff_unformatted_f2c.cpp)
  return()
endif()

add_executable(recio_diff_unformatted_f2c_test ${CMAKE_CURRENT_LIST_DIR}/diff_unformatted_f2c.cpp)
# GoogleTest's main goes ahead of libf2c, whose archive carries a weak main of
# its own (main.o, which calls MAIN__).
target_link_libraries(recio_diff_unformatted_f2c_test PRIVATE GTest::gtest_main GTest::gtest recio
                      test_support_f2c ${F2C_STATIC_LIBRARY} m)
gtest_discover_tests(recio_diff_unformatted_f2c_test DISCOVERY_TIMEOUT 60)
