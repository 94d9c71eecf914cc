// Decoder::open, read and seek on arbitrary bytes under each extension the
// decoders tell apart and none, seeded with tiny real songs and the crafted
// Ogg files that once crashed, stalled or leaked.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "music/decoder.h"

namespace {

std::filesystem::path g_dir;

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// In memory where the system offers it: each input is written five times.
bool make_dir() {
    std::string pattern = "/dev/shm/q9music-decoder-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        pattern = (std::filesystem::temp_directory_path() / "q9music-decoder-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return false;
    }
    g_dir = pattern;
    std::atexit(remove_dir);
    return true;
}

// Reads at most `limit` frames: a tiny input may claim hours of silence.
void read_some(q9music::Decoder& d, uint64_t limit) {
    std::vector<float> out(2 * 1024);
    for (uint64_t done = 0; done < limit;) {
        const uint64_t n = d.read(out.data(), 1024);
        if (n == 0) break;
        done += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = make_dir();
    if (!ready) return 0;
    uint64_t target = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) target = target << 8 | data[size - 1 - i];

    for (const char* extension : {".mp3", ".flac", ".ogg", ".wav", ""}) {
        const std::string path = (g_dir / (std::string("song") + extension)).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        std::unique_ptr<q9music::Decoder> d = q9music::Decoder::open(path);
        if (!d) continue;
        read_some(*d, 1 << 14);
        if (d->seek(target % (1u << 20))) read_some(*d, 4096);
        d->seek(target);
        d->seek(0);
        read_some(*d, 4096);
    }
    return 0;
}
