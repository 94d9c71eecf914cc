// A mod's manifest, mod.ini: the records its sections are read into.
//
// For now this holds the [code] and [script] sections, which the overlay
// copies into each active mod; the rest of the manifest and its reader join
// them here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace q9mod {

// [code]: a mod that ships a native library. Such a mod needs the player's
// consent before the game loads it.
struct CodeSpec {
    bool present = false;  // a [code] header was read
    std::string windows;   // library paths inside the mod; empty when none
    std::string linux;
    std::string macos;
    bool gameplay = false;  // the code changes gameplay
    bool platform = false;  // the code changes the game's platform layer (kernel,
                            // disc and pad drivers); allowed only with developer mods on

    // The library path for the system word "windows", "linux" or "macos";
    // empty for any other word.
    std::string path_for(std::string_view system) const;
};

// [script]: a mod with a Lua script.
struct ScriptSpec {
    bool present = false;         // a [script] header was read
    std::string main;             // the main .lua file, '/' between folders, in a folder of the mod
    bool gameplay = true;         // false for a script that only reads and draws
    bool gameplay_given = false;  // a gameplay line was read
    uint64_t budget = 1000000;    // Lua instructions per VBlank (10000 to 50000000)
    int32_t memory = 64;          // megabytes (1 to 512)
    bool unsafe = false;          // may call the game's own functions through q9.call
    std::vector<uint32_t> calls;  // the game functions q9.call may call, in file order
};

}  // namespace q9mod
