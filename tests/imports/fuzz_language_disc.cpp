// The language finders over any disc image: the input is an ISO 9660 image
// from sector 16 on (the system area before it is zeros), opened through the
// game-data layer as the player's chosen European disc would be.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "asset/disc_image.h"
#include "imports/dj_bank.h"
#include "imports/language.h"
#include "tests/common/temp_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace lang = q9asset::language;
    static const q9test::TempDir dir;  // removed when the fuzzer exits
    static const std::string path = dir.file("disc.iso");
    std::vector<uint8_t> image(16 * 2048, 0);
    image.insert(image.end(), data, data + size);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }
    q9asset::disc::forget_image(path);
    (void)lang::disc_languages(path);
    for (const auto& p : lang::dj_packs_on_disc(path)) (void)lang::check_dj_bank(p, "", lang::Pack::dj_voice);
    for (const auto& p : lang::video_packs_on_disc(path)) (void)lang::check_dj_bank(p, "", lang::Pack::training_videos);
    q9asset::disc::forget_image(path);
    return 0;
}
