# Sources are listed by hand across the tree; this check keeps a file that is
# listed nowhere from being left out of the build without a word.
#
# get2da_require_listed(TARGETS <target>... [ALSO <file>...] [RECURSE] [C])
# Stops the configuration when a .cpp of the current source folder (and its
# subfolders with RECURSE; .c files too with C) is a source of none of the
# targets and not named in ALSO.
function(get2da_require_listed)
  cmake_parse_arguments(PARSE_ARGV 0 arg "RECURSE;C" "" "TARGETS;ALSO")
  set(listed "")
  foreach(file IN LISTS arg_ALSO)
    get_filename_component(file ${file} ABSOLUTE)
    list(APPEND listed ${file})
  endforeach()
  foreach(target IN LISTS arg_TARGETS)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
      get_filename_component(source ${source} ABSOLUTE)
      list(APPEND listed ${source})
    endforeach()
  endforeach()
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(arg_C)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(arg_RECURSE)
    file(GLOB_RECURSE present CONFIGURE_DEPENDS ${patterns})
  else()
    file(GLOB present CONFIGURE_DEPENDS ${patterns})
  endif()
  foreach(source IN LISTS present)
    if(NOT source IN_LIST listed)
      message(FATAL_ERROR "${source} belongs to none of the targets of "
                          "${CMAKE_CURRENT_SOURCE_DIR} (${arg_TARGETS}): list it in "
                          "${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
endfunction()
