# The comparison of the record I/O layer with libf2c. libf2c is the reference
# and links into this test alone, never into the layer. RECIO_DIFF_CASES
# (environment) sets the number of generated cases, RECIO_DIFF_SEED the seed.
if(NOT TARGET test_support_f2c)
  message(WARNING "libf2c.a not found (Debian package libf2c2-dev): "
                  "the comparison with libf2c is not built")
  set_property(DIRECTORY APPEND PROPERTY get2da_sources_not_built
               ${CMAKE_CURRENT_LIST_DIR}/diff_f2c_test.cpp ${CMAKE_CURRENT_LIST_DIR}/diff_gen.cpp
               ${CMAKE_CURRENT_LIST_DIR}/f2c_ref.cpp)
  return()
endif()

add_executable(recio_diff_f2c_test
  ${CMAKE_CURRENT_LIST_DIR}/diff_f2c_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diff_gen.cpp
  ${CMAKE_CURRENT_LIST_DIR}/f2c_ref.cpp)
# The test has its own main, so that libf2c's main.o is never pulled in.
target_link_libraries(recio_diff_f2c_test PRIVATE recio test_support_f2c ${F2C_STATIC_LIBRARY} m
                      GTest::gtest)
gtest_discover_tests(recio_diff_f2c_test DISCOVERY_TIMEOUT 60)
