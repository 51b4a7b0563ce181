# The layers of the library, bottom up: recio (record I/O statements over
# units and streams), dataset (the data set, its read and write walks, the
# report), textfile and binaryfile (the two formats, side by side), module
# (libget2da.so: the host entry and the exported names).
#
# A layer's headers stay in its source folder and are included by the
# folder's name: "recio/recio.h", "dataset/walk.h". The include root a layer
# publishes is a folder of the build tree that holds one link, named like the
# layer, to the layer's source folder and nothing else. Whatever links a
# layer therefore finds that layer's headers and those of the layers it links
# in turn, and no other folder of src/: a layer that includes a layer above
# it, or beside it, does not compile (tests/layers checks the roots).

# get2da_layer(<folder> TARGETS <target>... [PRIVATE_ROOT])
# Gives the layer of the current source folder its include root, published by
# the first target (kept to the first target with PRIVATE_ROOT: nothing
# outside the module includes its headers), and checks that every .cpp of the
# folder belongs to one of the targets. With FUZZ=ON the targets are built
# with the fuzzer's coverage.
function(get2da_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRIVATE_ROOT" "" "TARGETS")
  set(root ${PROJECT_BINARY_DIR}/include-roots/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  list(GET arg_TARGETS 0 first)
  if(arg_PRIVATE_ROOT)
    target_include_directories(${first} PRIVATE ${root})
  else()
    target_include_directories(${first} PUBLIC ${root})
  endif()
  set_property(GLOBAL PROPERTY get2da_layer_target_${folder} ${first})

  if(FUZZ)
    foreach(target IN LISTS arg_TARGETS)
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  endif()
  get2da_require_listed(TARGETS ${arg_TARGETS})
endfunction()
