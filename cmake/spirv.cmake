# q9_embed_spirv(<target> DIR <folder> HEADER <header> NAMES <names...>
#                [INCLUDE <folders...>])
# Compiles each GLSL 450 source <folder>/<name>.glsl, or <folder>/<file>.glsl
# for an entry written <name>=<file> (the stage from the name's end: _vert or
# _frag) to SPIR-V for Vulkan 1.0 with glslangValidator,
# checks the result with spirv-val, and adds to <target> a source that holds
# each program as `const uint32_t q9gfx::shaders::<name>_spv[]` with its size
# in bytes as `<name>_spv_size`. <header> declares those arrays. A shader that
# does not compile, or that spirv-val rejects, fails the build.
find_program(Q9_GLSLANG glslangValidator REQUIRED)
find_program(Q9_SPIRV_VAL spirv-val REQUIRED)

function(q9_embed_spirv target)
  cmake_parse_arguments(ARG "" "DIR;HEADER" "NAMES;INCLUDE" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/spirv)
  file(MAKE_DIRECTORY ${out})
  # Every source of the folders may be included by any program.
  set(all_sources "")
  foreach(dir IN ITEMS ${ARG_DIR} ${ARG_INCLUDE})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.glsl)
    list(APPEND all_sources ${found})
  endforeach()
  set(include_flags -I${ARG_DIR})
  foreach(dir IN LISTS ARG_INCLUDE)
    list(APPEND include_flags -I${dir})
  endforeach()

  set(text "// Made by cmake/spirv.cmake: the embedded SPIR-V programs; do not edit.\n")
  string(APPEND text "#include <cstddef>\n#include <cstdint>\n\n#include \"${ARG_HEADER}\"\n\nnamespace q9gfx::shaders {\n")
  set(headers "")
  foreach(entry IN LISTS ARG_NAMES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts -1 file)
    if(name MATCHES "_vert$")
      set(stage vert)
    elseif(name MATCHES "_frag$")
      set(stage frag)
    else()
      message(FATAL_ERROR "q9_embed_spirv: ${name} ends in neither _vert nor _frag")
    endif()
    set(src ${ARG_DIR}/${file}.glsl)
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "q9_embed_spirv: ${src} does not exist")
    endif()
    set(flags -V --target-env vulkan1.0 --quiet -S ${stage} ${include_flags})
    add_custom_command(OUTPUT ${out}/${name}_spv.h
      COMMAND ${Q9_GLSLANG} ${flags} -o ${out}/${name}.spv ${src}
      COMMAND ${Q9_SPIRV_VAL} --target-env vulkan1.0 ${out}/${name}.spv
      COMMAND ${Q9_GLSLANG} ${flags} --vn ${name}_spv -o ${out}/${name}_spv.h ${src}
      DEPENDS ${all_sources}
      COMMENT "Compiling and checking the shader ${name}"
      VERBATIM)
    list(APPEND headers ${out}/${name}_spv.h)
    string(APPEND text "\n#include \"${name}_spv.h\"\nextern const size_t ${name}_spv_size = sizeof(${name}_spv);\n")
  endforeach()
  string(APPEND text "\n}  // namespace q9gfx::shaders\n")
  set(source ${out}/${target}_spirv.cpp)
  file(WRITE ${source}.new "${text}")
  file(COPY_FILE ${source}.new ${source} ONLY_IF_DIFFERENT)
  file(REMOVE ${source}.new)
  set_source_files_properties(${source} PROPERTIES OBJECT_DEPENDS "${headers}")
  target_sources(${target} PRIVATE ${source} ${headers})
  target_include_directories(${target} PRIVATE ${out})
endfunction()
