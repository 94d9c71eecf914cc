// The one place stb_vorbis's implementation is compiled, from the system's
// header, so that the sanitizers see inside it. Its assertions are off: a
// crafted file reaches them (a seek into a damaged page), and a song must not
// end the program. The build turns off UBSan's shift and float-cast checks for
// this file: the decoder shifts signed values and casts out-of-range floats by
// design, and the results are only wrong samples.
#ifndef NDEBUG
#define NDEBUG
#endif
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <stb/stb_vorbis.h>
#pragma GCC diagnostic pop
