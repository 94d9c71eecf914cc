# Run at every build: writes the commit the build is made from and the build
# date into a header, touching it only when they changed.
#   -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=...
set(commit "00000000")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short=8 HEAD
                  WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND out MATCHES "^[0-9a-f]+$")
    string(SUBSTRING "${out}" 0 8 commit)
  endif()
endif()
string(TIMESTAMP date "%Y-%m-%d" UTC)
set(text "// Made by the build; not a source file.\n#define Q9_BUILD_VERSION \"${VERSION}+${commit}\"\n#define Q9_BUILD_DATE \"${date}\"\n")
set(old "")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
