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
  cmake_parse_arguments(ARG "WINDOW" "" "SOURCES;EXCLUDE;DEPS;PCH" ${ARGN})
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
  if(Q9_LIBRARY_PCH)
    # The window's libraries are built without the fuzzers' coverage option.
    set(own "${ARG_PCH}")
    if(ARG_WINDOW)
      set(own window)
    endif()
    q9_shared_pch(${target} Q9_LIBRARY_PCH_OWNER "${own}"
      <algorithm> <array> <cstddef> <cstdint> <cstdio> <cstring> <filesystem> <functional> <memory>
      <optional> <string> <string_view> <system_error> <utility> <vector> ${ARG_PCH})
  endif()
  if(Q9_FUZZERS_IN_TREE AND NOT ARG_WINDOW)
    # Coverage for the fuzz targets built beside the tests; the window's
    # libraries, which no fuzz target reaches, stay as they are.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_DEPS})
  # What the layering check reads: the library's own files and its links.
  set_target_properties(${target} PROPERTIES Q9_FILES "${files}" Q9_DEPS "${ARG_DEPS}")
  set_property(GLOBAL APPEND PROPERTY Q9_LIBRARIES ${target})
endfunction()

# Q9_LIBRARY_PCH: the libraries precompile the standard headers most of their
# sources include, with the headers one names after PCH (the App's own, which
# nearly every page includes): parsing them is most of a source's compile
# time, under the sanitizers too.
option(Q9_LIBRARY_PCH "precompile the common headers of each library" ON)

# q9_shared_pch(<target> <owner property> <own> <headers...>)
# Precompiles the headers for the target. Targets built with the same options
# share one precompiled header: the first of them (kept in the global
# property) makes it and the others reuse it. A target whose <own> is not
# empty (other headers, or other options) makes its own.
function(q9_shared_pch target owner_property own)
  get_property(owner GLOBAL PROPERTY ${owner_property})
  if(own STREQUAL "" AND owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(own STREQUAL "")
    set_property(GLOBAL PROPERTY ${owner_property} ${target})
  endif()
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
# compile in a third of the time). Q9_TEST_PCH: each test program has one
# precompiled header of GoogleTest and the standard headers they use, with
# the headers its folder names after PCH (the window's, whose parse costs the
# App's tests more than their own code).
set(Q9_TEST_COMPILE_OPTIONS "" CACHE STRING "compile options of the test programs' own sources")
option(Q9_TEST_PCH "precompile GoogleTest and the standard headers for each test program" ON)
# The programs without headers of their own share one precompiled header,
# made by a target of its own: each program defines its own folder's path,
# which a shared header may not hold.
function(q9_test_program_flags exe)
  target_compile_options(${exe} PRIVATE ${Q9_TEST_COMPILE_OPTIONS})
  if(NOT Q9_TEST_PCH)
    return()
  endif()
  set(headers <gtest/gtest.h> <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream>
      <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread>
      <unordered_map> <vector>)
  if(ARGN)
    target_precompile_headers(${exe} PRIVATE ${headers} ${ARGN})
    return()
  endif()
  if(NOT TARGET q9_test_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/q9_test_pch.cpp "// Makes the test programs' shared precompiled header.\n")
    add_library(q9_test_pch OBJECT ${CMAKE_BINARY_DIR}/q9_test_pch.cpp)
    target_link_libraries(q9_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_compile_options(q9_test_pch PRIVATE ${Q9_TEST_COMPILE_OPTIONS})
    target_precompile_headers(q9_test_pch PRIVATE ${headers})
  endif()
  target_precompile_headers(${exe} REUSE_FROM q9_test_pch)
endfunction()

# Q9_TEST_SHARDS: 0 makes each test case a CTest test of its own (listed by
# running the program once it is built), which suits a developer's
# `ctest -R`. N > 0 runs each test program as N CTest tests instead (times
# the folder's SHARDS weight), each a share of its cases chosen by
# GoogleTest's sharding, all in one process: a thousand start-ups of a
# sanitized program cost more than most of the cases they run. The cases of
# the files a program names ALONE run one process each either way: under a
# heavy load, a shard has seen its later windows fail to find a display after
# an end-to-end test (with its own display server) in the same process. A
# program that opens windows (WINDOW) and names no such files keeps one
# process per case.
set(Q9_TEST_SHARDS 0 CACHE STRING "CTest tests per test program (0: one per test case)")
# Q9_FUZZERS_IN_TREE: the sanitizer tree (clang, address;undefined) also
# builds the libFuzzer targets, and replays each seed corpus through them;
# the test command then needs no fuzz tree of its own.
option(Q9_FUZZERS_IN_TREE "build the libFuzzer targets in the sanitizer tree (clang)" OFF)

# q9_add_gtest(<program> <label> [WINDOW] [SHARDS <weight>] [ALONE <sources...>]
#              [ENVIRONMENT <vars...>])
# Registers a GoogleTest program with CTest, case by case or in shards
# (Q9_TEST_SHARDS; see above for WINDOW and ALONE).
function(q9_add_gtest exe label)
  cmake_parse_arguments(ARG "WINDOW" "SHARDS" "ALONE;ENVIRONMENT" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY Q9_TEST_TARGETS ${exe})
  if(Q9_TEST_SHARDS GREATER 0 AND (NOT ARG_WINDOW OR ARG_ALONE))
    # The ALONE files' cases, read from their TEST lines: each a test of its
    # own, and left out of the shards.
    set(alone "")
    foreach(f IN LISTS ARG_ALONE)
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
      file(STRINGS ${f} lines REGEX "^TEST(_F)?\\(")
      foreach(line IN LISTS lines)
        if(line MATCHES "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
          set(case ${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
          list(APPEND alone ${case})
          add_test(NAME ${label}.${case} COMMAND ${exe} --gtest_filter=${case})
          set_tests_properties(${label}.${case} PROPERTIES LABELS ${label} ENVIRONMENT "${ARG_ENVIRONMENT}")
        endif()
      endforeach()
    endforeach()
    set(filter "")
    if(alone)
      list(JOIN alone ":" filter)
      set(filter "GTEST_FILTER=-${filter}")
    endif()
    math(EXPR count "${Q9_TEST_SHARDS} * ${ARG_SHARDS}")
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      set(name ${label}.${exe}.shard-${i}-of-${count})
      set(env GTEST_TOTAL_SHARDS=${count} GTEST_SHARD_INDEX=${i} ${filter} ${ARG_ENVIRONMENT})
      add_test(NAME ${name} COMMAND ${exe})
      set_tests_properties(${name} PROPERTIES LABELS ${label} ENVIRONMENT "${env}")
    endforeach()
  else()
    set(env "")
    if(ARG_ENVIRONMENT)
      set(env ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS ${label} ${env})
  endif()
endfunction()

# q9_fuzz_target(<name> <source> <corpus> LIBS <libs...>)
# One libFuzzer program, listed for tools/test.sh in fuzzers.txt.
function(q9_fuzz_target name source corpus)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  q9_shared_pch(${name} Q9_FUZZ_PCH_OWNER "" <algorithm> <cstddef> <cstdint> <cstring> <filesystem> <memory>
                <string> <string_view> <vector>)
  set_property(GLOBAL APPEND PROPERTY Q9_FUZZERS "${name}|${corpus}")
  set_property(GLOBAL APPEND PROPERTY Q9_FUZZ_TARGETS "${name}")
endfunction()

# q9_test_folder(<folder> [WINDOW] [SHARDS <weight>] LIBS <libs...> [PCH <headers...>]
#                [ALONE <test files...>])
# In tests/<folder>/: every *_test.cpp (with any *_support.cpp helpers) makes
# one GoogleTest program; every fuzz_*.cpp is a libFuzzer target whose seed
# corpus lies in corpus/<name>/. The normal test build replays each corpus as
# a test, so inputs that once crashed stay fixed. Tests named *_mt_test.cpp
# are also built into a ThreadSanitizer program when Q9_SANITIZE is "thread".
#
# WINDOW marks a folder whose tests open SDL: libraries that SDL loads and
# unloads at run time leave allocations LeakSanitizer can only report as
# "<unknown module>", so leak checking is off for those tests. SHARDS and ALONE
# are q9_add_gtest's.
function(q9_test_folder folder)
  cmake_parse_arguments(ARG "WINDOW" "SHARDS" "LIBS;PCH;ALONE" ${ARGN})
  set(test_env "")
  if(ARG_WINDOW)
    set(test_env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB support CONFIGURE_DEPENDS ${dir}/*_support.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz_*.cpp)
  if(Q9_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(name ${f} NAME_WE)
      q9_fuzz_target(${folder}_${name} ${f} ${dir}/corpus/${name} LIBS ${ARG_LIBS})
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
    q9_test_program_flags(${exe} ${ARG_PCH})
    target_compile_definitions(${exe} PRIVATE Q9_TEST_SOURCE_DIR="${dir}" Q9_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set(window "")
    if(ARG_WINDOW)
      set(window WINDOW)
    endif()
    list(TRANSFORM ARG_ALONE PREPEND ${dir}/)
    set(alone "")
    foreach(f IN LISTS ARG_ALONE)
      if(f IN_LIST tests)
        list(APPEND alone ${f})
      endif()
    endforeach()
    set(ARG_ALONE ${alone})
    q9_add_gtest(${exe} ${folder} ${window} SHARDS ${ARG_SHARDS} ALONE ${ARG_ALONE} ENVIRONMENT ${test_env})
  endif()
  if(fuzzers AND NOT Q9_SANITIZE STREQUAL "thread")
    foreach(f IN LISTS fuzzers)
      get_filename_component(name ${f} NAME_WE)
      set(corpus ${dir}/corpus/${name})
      if(Q9_FUZZERS_IN_TREE)
        # libFuzzer runs each input of the corpus once with -runs=0.
        set(exe ${folder}_${name})
        q9_fuzz_target(${exe} ${f} ${corpus} LIBS ${ARG_LIBS})
        add_test(NAME ${folder}.${name}.corpus COMMAND ${exe} -runs=0 ${corpus})
      else()
        set(exe ${folder}_${name}_replay)
        add_executable(${exe} ${f} ${CMAKE_SOURCE_DIR}/tests/fuzz_replay_main.cpp)
        target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${exe} PRIVATE ${ARG_LIBS})
        target_compile_options(${exe} PRIVATE ${Q9_TEST_COMPILE_OPTIONS})
        add_test(NAME ${folder}.${name}.corpus COMMAND ${exe} ${corpus})
      endif()
      set_tests_properties(${folder}.${name}.corpus PROPERTIES LABELS ${folder})
    endforeach()
  endif()
endfunction()
