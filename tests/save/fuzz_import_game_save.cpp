// import_game_save over any bytes, then through a card image and back: the
// directories the import gives must fit a card (it proved so) and come back
// from the image as they went in, less what the card reader never takes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "save/any_save.h"
#include "save/card.h"
#include "save/card_image.h"
#include "save/import.h"

namespace {

using namespace q9native::save;

// What a card image gives back of the directories: modes carry their kind and
// "exists" bits, and names the readers refuse are passed over.
CardSaveDirectories as_read_back(CardSaveDirectories dirs) {
    for (CardSaveDirectory& d : dirs) {
        d.mode |= kModeExists | kModeDir;
        std::erase_if(d.files, [](const CardSaveFile& f) { return !is_safe_card_name(f.name); });
        for (CardSaveFile& f : d.files) f.mode |= kModeExists | kModeFile;
    }
    return dirs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // import_game_save takes a path: the input goes to a scratch file first.
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("q9save-fuzz-import-" + std::to_string(::getpid()))).string();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string err;
    auto dirs = import_game_save(path, 1741944605, &err);
    std::remove(path.c_str());
    if (!dirs) return 0;

    const std::vector<uint8_t> image = build_card_image(*dirs, &err);
    if (image.size() != kCardImageBytes) std::abort();  // the import proved that it fits
    auto back = read_card_image(image.data(), image.size(), &err);
    if (!back) std::abort();
    auto game = game_save(*back);
    if (!game || *game != as_read_back(*dirs)) std::abort();
    if (game_save_intact(*game) != game_save_intact(*dirs)) std::abort();
    return 0;
}
