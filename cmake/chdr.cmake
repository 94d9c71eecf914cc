# libchdr as the target q9_chdr: a static copy built from the patched source
# the bootstrap keeps in the deps prefix, in every tree.
#
# Static because the reader calls into the library's FLAC decoder once before
# any image opens (its one-time CPU probe writes unguarded globals, so two
# threads decoding their first FLAC hunks would race on it), and the shared
# build exports only the chd_* interface. In the fuzz and sanitizer trees the
# copy also gets the tree's sanitizer (and coverage) flags, so that fuzzers
# and tests see inside the library that reads the images.
set(Q9_CHDR_SOURCE "${Q9_DEPS_PREFIX}/src/libchdr" CACHE PATH "the patched libchdr source tree the build compiles")
if(NOT EXISTS "${Q9_CHDR_SOURCE}/src/libchdr_chd.c")
  message(FATAL_ERROR "no libchdr source in ${Q9_CHDR_SOURCE}: run tools/bootstrap.sh")
endif()
file(GLOB _chdr_lzma LIST_DIRECTORIES true "${Q9_CHDR_SOURCE}/deps/lzma-*")
file(GLOB _chdr_sources CONFIGURE_DEPENDS "${Q9_CHDR_SOURCE}/src/*.c")
file(GLOB _chdr_lzma_sources CONFIGURE_DEPENDS "${_chdr_lzma}/src/*.c")
# The LZMA SDK reads and writes words at unaligned addresses on purpose on
# x86; the alignment check would stop every run in its property writer.
set_source_files_properties(${_chdr_lzma_sources} PROPERTIES COMPILE_OPTIONS -fno-sanitize=alignment)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
add_library(q9_chdr STATIC ${_chdr_sources} ${_chdr_lzma_sources})
# The library's own warnings are not ours to mend here.
target_compile_options(q9_chdr PRIVATE -w)
target_compile_definitions(q9_chdr PRIVATE Z7_ST)
target_include_directories(q9_chdr SYSTEM PUBLIC "${Q9_CHDR_SOURCE}/include")
target_include_directories(q9_chdr PRIVATE "${_chdr_lzma}/include")
target_link_libraries(q9_chdr PRIVATE PkgConfig::ZSTD ZLIB::ZLIB)
