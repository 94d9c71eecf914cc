// A synthetic copy of the game disc for the tests that check, choose or list
// game data: the disc's top-level files and folders with a stand-in program
// file, the program test that accepts it, and its ISO 9660 image by xorriso.
#pragma once

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/game_check.h"
#include "tests/common/files.h"

namespace q9test {

// The stand-in for the disc's program file SLUS_582.91.
inline const std::string kGameProgram = "test program bytes of the one release";

// The program test that accepts kGameProgram (and nothing real).
inline q9launcher::ProgramTest accepting_program() {
    return {kGameProgram.size(), q9launcher::fnv1a64(kGameProgram.data(), kGameProgram.size()), 1};
}

// SYSTEM.CNF, SLUS_582.91 and the DATA, TRACKS, PVEH and SOUND folders (each
// with one small file) under root, and OVID when asked; names in lower case
// when asked.
inline void make_game_disc(const std::filesystem::path& root, bool lower_case = false, bool with_ovid = true) {
    auto n = [&](std::string s) {
        if (lower_case)
            for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    std::filesystem::create_directories(root);
    write_bytes(root / n("SLUS_582.91"), kGameProgram);
    write_bytes(root / n("SYSTEM.CNF"), std::string("BOOT2 = cdrom0:\\SLUS_582.91;1\n"));
    for (const char* d : {"DATA", "TRACKS", "PVEH", "SOUND"}) {
        std::filesystem::create_directories(root / n(d));
        write_bytes(root / n(d) / "FILE.BIN", pattern(3000, 7));
    }
    if (with_ovid) std::filesystem::create_directories(root / n("OVID"));
}

// An ISO 9660 image of folder src by xorriso, reproducible (fixed dates and
// file times; lower-case names kept, no Rock Ridge or Joliet). The tool's
// output shows only when it fails.
inline bool make_iso(const std::filesystem::path& src, const std::filesystem::path& iso) {
    const std::string q = "'" + src.string() + "'";
    const std::string command = "find " + q +
                                " -exec touch -h -d @1700000000 {} + && SOURCE_DATE_EPOCH=1700000000 "
                                "xorriso -as mkisofs -quiet -iso-level 3 -allow-lowercase -full-iso9660-filenames "
                                "-o '" +
                                iso.string() + "' " + q;
    const std::string full = "(" + command +
                             ") >/tmp/q9iso-run.$$.log 2>&1; rc=$?; [ $rc -eq 0 ] || "
                             "cat /tmp/q9iso-run.$$.log >&2; rm -f /tmp/q9iso-run.$$.log; exit $rc";
    return std::system(full.c_str()) == 0;
}

}  // namespace q9test
