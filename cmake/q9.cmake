# Helpers shared by the subsystem folders.

# q9_library(<target> [DEPS <libs...>] [WINDOW])
# Builds every .cpp of the calling folder into one static library whose public
# headers lie beside its sources (included as "folder/name.h"). WINDOW marks a
# library that needs SDL3; the fuzz build (which has no SDL3) leaves it out.
function(q9_library target)
  cmake_parse_arguments(ARG "WINDOW" "" "DEPS" ${ARGN})
  if(ARG_WINDOW AND Q9_FUZZ)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC Threads::Threads ${ARG_DEPS})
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
      add_test(NAME ${folder}.${name}.corpus COMMAND ${exe} ${dir}/corpus/${name})
      set_tests_properties(${folder}.${name}.corpus PROPERTIES LABELS ${folder})
    endforeach()
  endif()
endfunction()
