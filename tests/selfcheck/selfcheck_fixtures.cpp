// Writes the synthetic game data of the self-check run's tests:
//   q9selfcheck_fixtures game <folder>   the game disc as a folder, with the
//       game's look (fonts in its program file, GLOBAL.TXD, FRONTEND.TXD),
//       the string table DATA/GLOBALUS.BIN and the cars the steps select
//       (PVEH/SUPR/CAR10, PVEH/HEVY/CAR9, PVEH/MSCL/CAR1, the traffic car
//       PVEH/COMP/CAR18), each with its sound bank, and PVEH/COMP/CAR19 so
//       that the Showroom's first series has a second car to step to; each
//       is a small box with a texture in two paints (two palettes), for the
//       showroom HD check
//   q9selfcheck_fixtures car <file>      one car file that passes the car checks
// Exit status 0 when everything was written.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/game_art_fixture.h"
#include "tests/gfx/showroom_support.h"
#include "tests/selfcheck/showroom_hd_support.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> global_txd() {
    return q9test::art_txd(
        {q9test::art_raster("Q9Logo", 12, 10, 0x80103050), q9test::art_raster("grid", 16, 16, 0x80FFFFFF),
         q9test::art_raster("big_curve", 12, 10, 0x80000000), q9test::art_raster("FE_Element01", 12, 10, 0x80FFFFFF)});
}

std::vector<uint8_t> frontend_txd() {
    return q9test::art_txd(
        {q9test::art_raster("titlescreen_logo", 64, 24, 0x80E07020), q9test::art_raster("Halo", 32, 32, 0x80FFFFFF)});
}

bool write_game(const fs::path& root) {
    if (!q9test::make_look_disc(root, {global_txd(), frontend_txd()})) return false;
    std::vector<std::u16string> names;
    for (const char* n : {"Ruckmar", "Supra Ten", "Hauler Nine", "Muscle One", "Traffic Van"}) {
        names.push_back(q9test::u16(n));
    }
    q9test::write_bytes(root / "DATA" / "GLOBALUS.BIN", q9test::string_table(names));
    for (const auto& [cls, n] :
         std::vector<std::pair<std::string, int>>{{"SUPR", 10}, {"HEVY", 9}, {"MSCL", 1}, {"COMP", 18}, {"COMP", 19}}) {
        const fs::path folder = root / "PVEH" / cls;
        q9test::write_bytes(folder / ("CAR" + std::to_string(n) + ".VGV"), q9test::two_paint_car());
        q9test::write_sound_bank(folder / ("CAR" + std::to_string(n) + ".RWS"));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: q9selfcheck_fixtures game|car <path>\n", stderr);
        return 2;
    }
    const std::string what = argv[1];
    const fs::path where = argv[2];
    if (what == "game") {
        if (!write_game(where)) {
            std::fputs("q9selfcheck_fixtures: the game program could not be linked (objcopy, ld)\n", stderr);
            return 1;
        }
        return 0;
    }
    if (what == "car") {
        q9test::write_vehicle(where);
        return 0;
    }
    std::fprintf(stderr, "q9selfcheck_fixtures: unknown fixture %s\n", what.c_str());
    return 2;
}
