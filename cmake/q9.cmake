# Helpers shared by the subsystem folders.

# q9_library(<target> [SOURCES <files...>] [EXCLUDE <files...>] [DEPS <libs...>] [WINDOW])
# Builds the .cpp files of the calling folder into one static library whose
# public headers lie beside its sources (included as "folder/name.h"). By
# default the library holds every .cpp and .h of the folder. A folder that
# holds two libraries names the files (sources and headers, relative to the
# folder) of the second one in its SOURCES and leaves them out of the first
# with EXCLUDE. WINDOW marks a library that needs SDL3; the fuzz build (which
# has no SDL3) leaves it out. Every library has its line in cmake/layers.cmake,
# which says which libraries it may include and link.
function(q9_library target)
  cmake_parse_arguments(ARG "WINDOW" "" "SOURCES;EXCLUDE;DEPS" ${ARGN})
  if(ARG_WINDOW AND Q9_FUZZ)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${dir}/ OUTPUT_VARIABLE files)
  else()
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.h)
    list(FILTER files EXCLUDE REGEX "/main\\.cpp$")
    foreach(f IN LISTS ARG_EXCLUDE)
      if(NOT ${dir}/${f} IN_LIST files)
        message(FATAL_ERROR "q9_library(${target}): EXCLUDE names ${f}, which is no file of ${dir}")
      endif()
      list(REMOVE_ITEM files ${dir}/${f})
    endforeach()
  endif()
  set(sources ${files})
  list(FILTER sources INCLUDE REGEX "\\.(cpp|c)$")
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${files})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_DEPS})
  # What the layering check reads: the library's own files and its links.
  set_target_properties(${target} PROPERTIES Q9_FILES "${files}" Q9_DEPS "${ARG_DEPS}")
  set_property(GLOBAL APPEND PROPERTY Q9_LIBRARIES ${target})
endfunction()

# q9_layer(<target> <level> [USES <libs...>])
# One line of cmake/layers.cmake: a library may include and link the libraries
# of a lower level, and those of its own or a higher level only when it names
# them after USES.
function(q9_layer target level)
  cmake_parse_arguments(ARG "" "" "USES" ${ARGN})
  if(NOT level MATCHES "^[0-9]+$")
    message(FATAL_ERROR "cmake/layers.cmake: the level of ${target} is \"${level}\", not a number")
  endif()
  set_property(GLOBAL APPEND PROPERTY Q9_LAYERED ${target})
  set_property(GLOBAL PROPERTY Q9_LEVEL_${target} ${level})
  set_property(GLOBAL PROPERTY Q9_USES_${target} "${ARG_USES}")
endfunction()

# q9_check_layers()
# Called once every library is defined: checks now that no library includes
# a header of, or links, a library it may not use (cmake/check_layers.cmake),
# and adds the target q9_layers that checks again at build time whenever a
# file of a library changes. Each library depends on it, so building any of
# them fails on a forbidden include.
function(q9_check_layers)
  get_property(libraries GLOBAL PROPERTY Q9_LIBRARIES)
  get_property(layered GLOBAL PROPERTY Q9_LAYERED)
  set(data "# Written by q9_check_layers() at configure time; read by cmake/check_layers.cmake.\n")
  string(APPEND data "set(Q9_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\")\n")
  string(APPEND data "set(Q9_LIBRARIES \"${libraries}\")\n")
  set(all_files "")
  foreach(target IN LISTS layered)
    get_property(level GLOBAL PROPERTY Q9_LEVEL_${target})
    get_property(uses GLOBAL PROPERTY Q9_USES_${target})
    string(APPEND data "set(Q9_LEVEL_${target} ${level})\nset(Q9_USES_${target} \"${uses}\")\n")
  endforeach()
  string(APPEND data "set(Q9_LAYERED \"${layered}\")\n")
  foreach(target IN LISTS libraries)
    get_target_property(files ${target} Q9_FILES)
    get_target_property(deps ${target} Q9_DEPS)
    list(APPEND all_files ${files})
    list(TRANSFORM files REPLACE "^${CMAKE_SOURCE_DIR}/" "")
    string(APPEND data "set(Q9_FILES_${target} \"${files}\")\nset(Q9_DEPS_${target} \"${deps}\")\n")
  endforeach()
  # Rewritten only when it changes, so that a new configure alone does not
  # run the build-time check again.
  set(data_file ${CMAKE_BINARY_DIR}/q9_layers.cmake)
  file(WRITE ${data_file}.new "${data}")
  file(COPY_FILE ${data_file}.new ${data_file} ONLY_IF_DIFFERENT)
  file(REMOVE ${data_file}.new)

  include(${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake)
  q9_verify_layers(${data_file})

  set(stamp ${CMAKE_BINARY_DIR}/q9_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DQ9_LAYERS_DATA=${data_file} -P ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${all_files} ${data_file} ${CMAKE_SOURCE_DIR}/cmake/check_layers.cmake
    COMMENT "Checking that no library includes a library above it")
  add_custom_target(q9_layers ALL DEPENDS ${stamp})
  foreach(target IN LISTS libraries)
    add_dependencies(${target} q9_layers)
  endforeach()
endfunction()

# Q9_TEST_COMPILE_OPTIONS: options for the test programs' own sources only
# (for example -O0 in the sanitizer trees: the code under test keeps the
# tree's optimisation, and the test bodies, long runs of expectation macros,
# compile in a third of the time). Q9_TEST_PCH: the test programs share one
# precompiled header each of GoogleTest and the standard headers they use.
set(Q9_TEST_COMPILE_OPTIONS "" CACHE STRING "compile options of the test programs' own sources")
option(Q9_TEST_PCH "precompile GoogleTest and the standard headers for each test program" ON)
function(q9_test_program_flags exe)
  target_compile_options(${exe} PRIVATE ${Q9_TEST_COMPILE_OPTIONS})
  if(Q9_TEST_PCH)
    target_precompile_headers(${exe} PRIVATE
      <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream>
      <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread>
      <unordered_map> <vector>)
  endif()
endfunction()

# q9_test_folder(<folder> LIBS <libs...>)
# In tests/<folder>/: every *_test.cpp (with any *_support.cpp helpers) makes
# one GoogleTest program; every fuzz_*.cpp is a libFuzzer target whose seed
# corpus lies in corpus/<name>/. The normal test build replays each corpus as
# a test, so inputs that once crashed stay fixed. Tests named *_mt_test.cpp
# are also built into a ThreadSanitizer program when Q9_SANITIZE is "thread".
#
# WINDOW marks a folder whose tests open SDL: libraries that SDL loads and
# unloads at run time leave allocations LeakSanitizer can only report as
# "<unknown module>", so leak checking is off for those tests.
function(q9_test_folder folder)
  cmake_parse_arguments(ARG "WINDOW" "" "LIBS" ${ARGN})
  set(test_env "")
  if(ARG_WINDOW)
    set(test_env ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/*_support.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz_*.cpp)
  if(Q9_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(name ${f} NAME_WE)
      add_executable(${folder}_${name} ${f})
      target_link_libraries(${folder}_${name} PRIVATE ${ARG_LIBS})
      target_include_directories(${folder}_${name} PRIVATE ${CMAKE_SOURCE_DIR})
      target_link_options(${folder}_${name} PRIVATE -fsanitize=fuzzer)
      set_property(GLOBAL APPEND PROPERTY Q9_FUZZERS "${folder}_${name}|${dir}/corpus/${name}")
      set_property(GLOBAL APPEND PROPERTY Q9_FUZZ_TARGETS "${folder}_${name}")
    endforeach()
    return()
  endif()
  if(Q9_SANITIZE STREQUAL "thread")
    list(FILTER tests INCLUDE REGEX "_mt_test\\.cpp$")
  endif()
  if(tests)
    set(exe q9_${folder}_tests)
    add_executable(${exe} ${tests} ${support})
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR} ${dir})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    q9_test_program_flags(${exe})
    target_compile_definitions(${exe} PRIVATE Q9_TEST_SOURCE_DIR="${dir}" Q9_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set_property(GLOBAL APPEND PROPERTY Q9_TEST_TARGETS ${exe})
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${folder} ${test_env})
  endif()
  if(fuzzers AND NOT Q9_SANITIZE STREQUAL "thread")
    foreach(f IN LISTS fuzzers)
      get_filename_component(name ${f} NAME_WE)
      set(exe ${folder}_${name}_replay)
      add_executable(${exe} ${f} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
      target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
      target_link_libraries(${exe} PRIVATE ${ARG_LIBS})
      target_compile_options(${exe} PRIVATE ${Q9_TEST_COMPILE_OPTIONS})
      add_test(NAME ${folder}.${name}.corpus COMMAND ${exe} ${dir}/corpus/${name})
      set_tests_properties(${folder}.${name}.corpus PROPERTIES LABELS ${folder})
    endforeach()
  endif()
endfunction()
