// A mod's manifest, mod.ini, and the small rules the whole mod library shares.
//
//   valid_id          what a mod id is
//   safe_relative     whether a text names a path inside a mod
//   compare_versions  how two version texts compare
//   split_ini_line    one line of the mod library's ini files
//   Manifest          mod.ini read into fields, with its problems and notes
//   parse_manifest    the reader; it never fails
//   Mod               one installed mod: its folder and its manifest
//
// Reading a manifest never fails: every fault becomes a text, either a problem
// (the mod cannot be used) or a note (only shown), each list in the order the
// faults were found. A text about one line begins "line <n>: ". Each list
// keeps its first kManifestTexts texts and counts the rest, so that a file
// of junk lines costs a few lines on the Mods page, not one per line.
//
// mod.ini is UTF-8 text, lines end at LF (a BOM at the start is skipped), and
// every line is a comment ('#' or ';'), a blank line, a [section] header or
// key = value. Sections and keys match without regard to ASCII case; values
// keep theirs; a '#' inside a value is part of it. The first line of a key in
// a section counts. The port speaks mod api 3: api 1 replaces and patches
// files, api 2 adds native code ([code]), api 3 adds Lua scripts ([script]).
//
//   [mod]       id, name, version, author, description, api, priority
//   [requires]  <mod id> = <lowest version> ("*" or empty: any)
//   [files]     root (default data), patches (default patches)
//   [textures]  pack
//   [tuning]    preset
//   [code]      windows, linux, macos, gameplay, platform
//   [script]    main, gameplay, unsafe, budget, memory, calls
//
// All functions here are pure and may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9mod {

// The mod api level this port speaks.
inline constexpr int32_t kApiLevel = 3;

// The problems and the notes of a manifest that are kept as texts, each.
inline constexpr size_t kManifestTexts = 16;

// A mod id: 1 to 64 bytes of a-z, 0-9, '.', '_' and '-', not starting with
// '.'. Capitals are not allowed. The same rule holds for mods.ini keys,
// [requires] keys and every other place that names a mod.
bool valid_id(std::string_view text);

// Whether the text names a path inside a mod: after trimming blanks it is not
// empty, does not begin with '/' or '\', holds no ':', and cut at '/' and '\'
// has no "." or ".." part and no empty part but the one after a final
// separator. "data", "textures/", "a/b.txt", "a\b" are inside; "", "/x",
// "C:/x", "../x", "a/../b", "./a", "a//b" are not. Text only: links are
// checked when mods are found.
bool safe_relative(std::string_view text);

// -1 when version a is older than b, 0 when equal, 1 when newer. Dot-separated
// parts compare in turn, a missing or empty part reading as "0": two numbers
// (1 to 18 digits) by value, a number above text, two texts bytewise with a
// prefix the older. "1.10" > "1.9", "1" = "1.0" = "1." = " 1.0 ", "2" > "2beta".
int compare_versions(std::string_view a, std::string_view b);

// One line as the mod library's ini files see it.
struct IniLine {
    enum class Kind { blank, section, key_value, bad };
    Kind kind = Kind::blank;
    std::string section;  // kind section: the name, trimmed and lower-cased
    std::string key;      // kind key_value: trimmed and lower-cased (may be empty)
    std::string value;    // kind key_value: trimmed, one pair of surrounding '"' removed
};

// Splits one line (without its LF). White space is space, tab, CR and LF.
// Comments ('#' or ';' first) and empty lines are blank; "[name]" with
// anything after the ']' ignored is a section; a line with '=' is key_value;
// anything else is bad.
IniLine split_ini_line(std::string_view line);

// A mod that another mod needs.
struct Requirement {
    std::string id;
    std::string version;  // the lowest version accepted; empty: any
};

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

// The [code] key word of the system this program runs on: "linux".
std::string_view host_system();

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

// The parsed mod.ini. Text fields hold values as split_ini_line gives them.
struct Manifest {
    std::string id;       // must pass valid_id
    std::string name;     // the id when missing or empty
    std::string version;  // "0" when missing or empty; no space or tab
    std::string author;
    std::string description;
    int32_t api = 1;                        // 1 when missing; 1 to kApiLevel
    int32_t priority = 0;                   // orders newly found mods, the higher first
    std::string root = "data";              // [files] the folder of replacement files
    std::string patches = "patches";        // [files] the folder of binary patches
    std::string pack;                       // [textures] the HD texture folder
    std::vector<Requirement> requirements;  // [requires], in file order ("requires" is a C++ keyword)
    CodeSpec code;
    ScriptSpec script;
    std::string preset;                 // [tuning] a tuning preset file in the mod
    std::vector<std::string> problems;  // the mod cannot be used (the first kManifestTexts)
    std::vector<std::string> notes;     // only shown (the first kManifestTexts)
    uint64_t more_problems = 0;         // problems found past those kept, only counted
    uint64_t more_notes = 0;            // notes found past those kept, only counted
};

// Reads a whole mod.ini text. Never fails: faults are problems and notes.
Manifest parse_manifest(std::string_view text);

// One installed mod. Discovery builds it.
struct Mod {
    std::filesystem::path folder;  // the mod's folder
    std::string folder_name;       // that folder's own name, UTF-8
    Manifest manifest;
};

}  // namespace q9mod
