/*
 * Feeds arbitrary bytes to read_any through a real file and drops the outcome, so a run fails just
 * on a crash, a hang or a sanitizer report.
 */
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "save/any_save.h"

// read_any takes a path: the input goes to a scratch file first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id in the name keeps fuzzing processes that run side by side off each other's
    // file.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("q9save-fuzz-read-any-" + std::to_string(::getpid()))).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string err;
    (void)q9native::save::read_any(path, &err);
    std::remove(path.c_str());
    return 0;
}
