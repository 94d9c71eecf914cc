// A font file is read from the disk and handed to stb_truetype, which trusts
// every offset in it: loading a file of any bytes, as the regular face and as
// the bold one, must stay inside them.
#include "ui/text.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/q9_fuzz_font_" + std::to_string(getpid()) + ".ttf";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;
    q9launcher::Text text(nullptr);
    if (text.load({{path, path}}) && text.font_path() != path) __builtin_trap();
    return 0;
}
