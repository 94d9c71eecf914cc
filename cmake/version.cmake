# The version the launcher reports: the project's semantic version, the first
# eight hex digits of the commit it was built from, and the build date.
find_package(Git QUIET)
set(Q9_GIT_COMMIT "00000000")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=8 HEAD
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE _commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND _commit MATCHES "^[0-9a-f]+$")
    set(Q9_GIT_COMMIT ${_commit})
  endif()
endif()
string(TIMESTAMP Q9_BUILD_DATE "%Y-%m-%d" UTC)
set(Q9_VERSION ${PROJECT_VERSION})
