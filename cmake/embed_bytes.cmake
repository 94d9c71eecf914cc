# Writes a C++ source file that holds a file's bytes as a constant array, so
# that a picture or other data travels inside the program:
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DNAME=<array>
#         [-DHEADER=<header to include>] -P cmake/embed_bytes.cmake
# The source defines `const uint8_t NAME[]` and `const size_t NAMESize`.
cmake_minimum_required(VERSION 3.25)
foreach(var INPUT OUTPUT NAMESPACE NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_bytes.cmake: ${var} is not given")
  endif()
endforeach()

file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# 16 bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")

set(text "// Made by cmake/embed_bytes.cmake from ${INPUT}; do not edit.\n")
string(APPEND text "#include <cstddef>\n#include <cstdint>\n")
if(DEFINED HEADER)
  string(APPEND text "#include \"${HEADER}\"\n")
endif()
string(APPEND text "\nnamespace ${NAMESPACE} {\n\n")
string(APPEND text "extern const uint8_t ${NAME}[] = {\n    ${bytes}\n};\n")
string(APPEND text "extern const size_t ${NAME}Size = ${size};\n\n}  // namespace ${NAMESPACE}\n")

# Rewritten only when it changes, so that nothing is rebuilt for nothing.
file(WRITE ${OUTPUT}.new "${text}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
