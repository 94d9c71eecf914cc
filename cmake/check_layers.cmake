# The layering check: no library includes a header of a library, or links a
# library, that it may not use. cmake/layers.cmake gives each library its
# level and the libraries of its own or a higher level it may use; a library
# may use every library of a lower level. On top of that, the libraries that
# really include or link each other must form no cycle, and only a library
# that links SDL3 includes its headers (so that the core, the readers and the
# models below the window stay free of the window library).
#
# Called at configure time by q9_check_layers() (cmake/q9.cmake), and at build
# time as a script whenever a file of a library changes:
#   cmake -DQ9_LAYERS_DATA=<build>/q9_layers.cmake -P cmake/check_layers.cmake
if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Whether `user` may include or link `used`.
function(q9_layer_allows user used out)
  set(${out} TRUE PARENT_SCOPE)
  if(user STREQUAL used OR used IN_LIST Q9_USES_${user})
    return()
  endif()
  if(Q9_LEVEL_${used} LESS Q9_LEVEL_${user})
    return()
  endif()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

function(q9_verify_layers data_file)
  include(${data_file})
  set(problems "")

  # Every library has its line, and the lines name only libraries.
  foreach(target IN LISTS Q9_LIBRARIES)
    if(NOT target IN_LIST Q9_LAYERED)
      string(APPEND problems "  ${target} has no line in cmake/layers.cmake\n")
    endif()
  endforeach()
  foreach(target IN LISTS Q9_LAYERED)
    foreach(used IN LISTS Q9_USES_${target})
      if(NOT used IN_LIST Q9_LAYERED)
        string(APPEND problems "  cmake/layers.cmake: ${target} uses ${used}, which has no line\n")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "The layers of the libraries are not described:\n${problems}")
  endif()

  # Which library owns each file, by its path below the source folder.
  foreach(target IN LISTS Q9_LIBRARIES)
    foreach(file IN LISTS Q9_FILES_${target})
      if(DEFINED Q9_OWNER_${file})
        string(APPEND problems "  ${file} belongs to both ${Q9_OWNER_${file}} and ${target}\n")
      endif()
      set(Q9_OWNER_${file} ${target})
    endforeach()
  endforeach()

  # The includes of every file, and the links of every library.
  foreach(target IN LISTS Q9_LIBRARIES)
    set(Q9_EDGES_${target} "")
    foreach(file IN LISTS Q9_FILES_${target})
      file(STRINGS ${Q9_SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" header "${line}")
        # The window library belongs to the libraries that link it.
        if(header MATCHES "^SDL3/" AND NOT "SDL3::SDL3" IN_LIST Q9_DEPS_${target})
          string(APPEND problems "  ${file} (${target}) includes ${header}, but ${target} does not link SDL3\n")
        endif()
        if(NOT DEFINED Q9_OWNER_${header})
          continue()
        endif()
        set(used ${Q9_OWNER_${header}})
        q9_layer_allows(${target} ${used} allowed)
        if(NOT allowed)
          string(APPEND problems "  ${file} (${target}, level ${Q9_LEVEL_${target}}) includes ${header} of ${used} (level ${Q9_LEVEL_${used}})\n")
        endif()
        if(NOT used STREQUAL target)
          list(APPEND Q9_EDGES_${target} ${used})
        endif()
      endforeach()
    endforeach()
    foreach(used IN LISTS Q9_DEPS_${target})
      if(NOT used IN_LIST Q9_LIBRARIES)
        continue()
      endif()
      q9_layer_allows(${target} ${used} allowed)
      if(NOT allowed)
        string(APPEND problems "  ${target} (level ${Q9_LEVEL_${target}}) links ${used} (level ${Q9_LEVEL_${used}})\n")
      endif()
      list(APPEND Q9_EDGES_${target} ${used})
    endforeach()
    list(REMOVE_DUPLICATES Q9_EDGES_${target})
  endforeach()

  if(problems)
    message(FATAL_ERROR "A library uses a library it may not use (the order and the allowed uses are in cmake/layers.cmake):\n${problems}")
  endif()

  # A use declared against the levels must not close a circle: what each
  # library reaches through the others may not lead back to it.
  foreach(target IN LISTS Q9_LIBRARIES)
    set(reached ${Q9_EDGES_${target}})
    set(queue ${reached})
    while(queue)
      list(POP_FRONT queue next)
      foreach(used IN LISTS Q9_EDGES_${next})
        if(NOT used IN_LIST reached)
          list(APPEND reached ${used})
          list(APPEND queue ${used})
        endif()
      endforeach()
    endwhile()
    if(target IN_LIST reached)
      string(APPEND problems "  ${target} reaches itself through the libraries it includes or links\n")
    endif()
  endforeach()

  if(problems)
    message(FATAL_ERROR "Libraries use each other (cmake/layers.cmake allows one of the uses):\n${problems}")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND Q9_LAYERS_DATA)
  q9_verify_layers(${Q9_LAYERS_DATA})
endif()
