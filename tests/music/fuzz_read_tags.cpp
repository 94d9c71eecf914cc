// read_tags on arbitrary bytes under each extension the tag reader tells
// apart, and the byte-level readers and the popup text on the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "music/folder.h"
#include "music/tags.h"

namespace {

std::filesystem::path g_dir;

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// In memory where the system offers it: each input is written five times.
bool make_dir() {
    std::string pattern = "/dev/shm/q9music-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        pattern = (std::filesystem::temp_directory_path() / "q9music-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return false;
    }
    g_dir = pattern;
    std::error_code ec;
    std::filesystem::create_directory(g_dir / "Album", ec);
    std::atexit(remove_dir);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = make_dir();
    if (!ready) return 0;

    q9music::Tags tags;
    uint32_t tag_size = 0;
    q9music::parse_id3v2(data, size, tags, &tag_size);
    q9music::parse_id3v1(data, size, tags);
    q9music::parse_vorbis_comment(data, size, tags);
    q9music::parse_flac_tags(data, size, tags);
    q9music::utf16_to_utf8(data, size, size % 2 == 0);
    q9music::popup_text(std::string_view(reinterpret_cast<const char*>(data), size), size % 40);

    for (const char* extension : {".mp3", ".flac", ".ogg", ".wav", ""}) {
        std::string path = (g_dir / "Album" / (std::string("01 - Artist - Song") + extension)).string();
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        q9music::read_tags(path);
    }
    return 0;
}
