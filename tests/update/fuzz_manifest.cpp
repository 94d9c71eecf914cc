// read_manifest on any manifest file (on a tmpfs): never crashes; a manifest
// it accepts has safe, distinct paths and writes back to the same text.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "asset/zip_reader.h"
#include "update/installer.h"

namespace fs = std::filesystem;
using namespace q9launcher::installer;

// Feeds the input to read_manifest() through a real file, since it takes a folder and not text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made once per process; the process id in the name keeps fuzzers running side by side from
    // overwriting each other's manifest.
    static const fs::path folder = [] {
        fs::path shm = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = shm / ("q9-fuzz-manifest-" + std::to_string(getpid()));
        fs::create_directories(p / "previous-version");
        return p;
    }();
    // "wb" empties the file first, so no bytes of a longer earlier input remain.
    FILE* f = std::fopen((folder / "previous-version/.update-manifest").c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Manifest m;
    if (read_manifest(folder, m)) {
        if (m.entries.empty()) std::abort();
        for (const ManifestEntry& e : m.entries)
            if (!q9asset::unsafe_entry_name(e.path).empty() || is_kept_name(e.path)) std::abort();
        std::string back = manifest_text(m);
        std::string_view text(reinterpret_cast<const char*>(data), size);
        // The second comparison allows for input that lacks only the final line break.
        if (back != text && back != std::string(text) + "\n") std::abort();
        (void)previous_complete(folder, m);
    }
    return 0;
}
