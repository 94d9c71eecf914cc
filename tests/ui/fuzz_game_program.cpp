// Game programs, font definitions and texture dictionaries from the player's
// disc are outside input: every reader must stay inside the bytes it is given
// and bound what it allocates, whatever they hold.
#include "ui/game_art.h"

#include <cstddef>
#include <cstdint>

#include "asset/sun_flare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    q9launcher::ElfFile elf;
    elf.bytes.assign(data, data + size);
    if (elf.parse()) {
        q9launcher::GameFont fonts[q9launcher::kGameFontCount];
        std::string error;
        q9launcher::load_game_fonts(elf, fonts, &error);
    }
    q9asset::SunFlareTable flare;
    if (q9asset::sun_flare_table_from_program(q9asset::Bytes(data, size), flare) != (flare.loaded == 1))
        __builtin_trap();
    q9launcher::GameFont font;
    if (q9launcher::parse_font_def(data, size, font) && font.glyphs.empty()) __builtin_trap();
    if (auto picture = q9launcher::txd_texture(data, size, "GlobalFont")) {
        const std::size_t pixels = static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height);
        if (picture->rgba.size() != pixels * 4) __builtin_trap();
    }
    return 0;
}
