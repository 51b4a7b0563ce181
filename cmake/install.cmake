# What `cmake --install` puts under the prefix: the library with its soname
# links, get2da.h, the programs and their manual pages, the Python module (python/CMakeLists.txt),
# a CMake package (find_package(get2da) gives get2da::get2da) and get2da.pc.
include(CMakePackageConfigHelpers)

set(GET2DA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/get2da CACHE STRING
    "Where the CMake package files go, below the prefix")

install(TARGETS get2da EXPORT get2daTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/get2da.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(TARGETS get2da-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# ds2d links the library: once installed it finds it in the prefix's library folder.
get2da_relative_dir(get2da_bin_to_libdir ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_LIBDIR})
set_target_properties(ds2d PROPERTIES INSTALL_RPATH "$ORIGIN/${get2da_bin_to_libdir}")
install(TARGETS ds2d RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/man/ds2d.1 ${PROJECT_SOURCE_DIR}/docs/man/get2da-host.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(EXPORT get2daTargets NAMESPACE get2da:: DESTINATION ${GET2DA_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/get2daConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/get2daConfig.cmake
                              INSTALL_DESTINATION ${GET2DA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/get2daConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/get2daConfig.cmake ${PROJECT_BINARY_DIR}/get2daConfigVersion.cmake
        DESTINATION ${GET2DA_CMAKE_DIR})

# get2da.pc names its folders relative to ${prefix}, so the file holds
# wherever `cmake --install --prefix` puts it.
get2da_relative_dir(get2da_pc_to_prefix ${CMAKE_INSTALL_LIBDIR}/pkgconfig "")
configure_file(${CMAKE_CURRENT_LIST_DIR}/get2da.pc.in ${PROJECT_BINARY_DIR}/get2da.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/get2da.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
