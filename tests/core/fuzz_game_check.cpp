// The game-data check over a disc image of arbitrary bytes (an ISO 9660 or
// raw image, or a CHD when the bytes begin with its magic): the image checked
// on its own, then a folder that only holds it, where the check looks inside
// the images it finds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "asset/chd_image.h"
#include "asset/disc_image.h"
#include "core/game_check.h"

namespace fs = std::filesystem;
namespace disc = q9asset::disc;

namespace {

// The seeds' program file is accepted, so inputs reach the checks that follow.
const std::string kProgram = "test program bytes of the one release";

bool write_all(const fs::path& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = [] {
        disc::chd_set_hardware_threads(1);  // no worker threads: one input, one thread
        fs::path p = fs::temp_directory_path() / ("q9-fuzz-game-check-" + std::to_string(getpid()));
        std::error_code ec;
        fs::create_directories(p, ec);
        return p;
    }();
    const bool chd = size >= 8 && std::memcmp(data, "MComprHD", 8) == 0;
    const fs::path image = folder / (chd ? "game.chd" : "game.iso");
    const fs::path other = folder / (chd ? "game.iso" : "game.chd");
    std::error_code ec;
    fs::remove(other, ec);
    if (!write_all(image, data, size)) return 0;

    const q9launcher::ProgramTest program{kProgram.size(), q9launcher::fnv1a64(kProgram.data(), kProgram.size()), 0};
    (void)q9launcher::check_game_folder(image, program);
    (void)q9launcher::check_game_folder(folder, program);
    // The image table keeps what it opened by path: the next input is new bytes.
    disc::forget_image(image.string());
    return 0;
}
