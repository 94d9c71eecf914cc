// mods-state.ini in the data folder: what the last start of the game did with
// each code mod. The game writes it; the launcher reads it on every refresh
// of its mod set and shows it.
//
//   # Vantor 3 port: what the last start did with each code mod (written by the game; the launcher shows it).
//   [mod fast]
//   status = not loaded
//   reason = line one\na\sb\pc\\   (the reason: "line one", LF, "a;b|c\")
//   library = my libs/libfast.so
//   row = fast|speed|1|3|1|2|Top speed|How fast\s really|Low;Mid;High
//
// Every line ends in one LF. The reason carries the field escapes of a row
// line; the library is written as it is, less any CR or LF.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "asset/host_file.h"
#include "mod/code_settings.h"

namespace q9mod {

struct ModState {
    std::string id;                // a valid mod id
    bool loaded = false;           // the mod's code was loaded
    std::string reason;            // why not, or a note; any characters; empty when none
    std::string library;           // the library file the game used; empty when none
    std::vector<SettingRow> rows;  // the settings it declared, each with this id as mod_id
};

// data_folder/mods-state.ini
std::filesystem::path state_file(const std::filesystem::path& data_folder);

std::string state_to_ini(const std::vector<ModState>& states);
// The sections of the text, in order (two with one id give two entries).
// Never fails: a "[mod <id>]" line whose id is not valid, or any other line
// in brackets, ends the current section, so the lines after it are ignored
// until the next valid one; unknown keys, rows that do not read or that name
// another mod are dropped. status is "loaded" exactly, or not loaded.
std::vector<ModState> state_from_ini(std::string_view text);

// state_to_ini through write_whole_file (its reasons); what is there but
// cannot be read is not replaced ("<reason>, so it is not replaced").
bool save_state(const std::filesystem::path& data_folder, const std::vector<ModState>& states,
                std::string* err = nullptr);
// The file's states; empty when it is missing or cannot be read, with the
// reader's reason in `err`; `found` tells the two apart.
std::vector<ModState> load_state(const std::filesystem::path& data_folder, std::string* err = nullptr,
                                 q9asset::Found* found = nullptr);

}  // namespace q9mod
