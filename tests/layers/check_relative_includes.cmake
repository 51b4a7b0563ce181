# Fails when a file under SOURCE_DIR includes a path that climbs out of its
# folder ("../...") instead of naming a layer's header through the roots.
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE files ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(found "")
foreach(file IN LISTS files)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line IN LISTS lines)
    string(APPEND found "${file}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of the include roots:\n${found}")
endif()
