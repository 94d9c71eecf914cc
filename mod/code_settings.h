// The settings that code mods declare, and the one settings file per mod
// (data folder / mod-settings / <id>.ini) that the launcher and the game both
// read and write.
//
// A setting is a SettingRow: a toggle, a choice among named values or a
// slider with a number of levels; its value is always an index from 0. The
// game reports the rows it loaded in mods-state.ini, one line per row:
//
//   mod_id|key|kind|count|default_index|value|label|description|name;name;...
//
// where every text is escaped ('\' as "\\", '|' as "\p", ';' as "\s", LF as
// "\n", CR dropped), so a line holds no raw separator inside a field. The
// settings file itself is
//
//   # Vantor 3 port: the settings of the code mod fast (PC SETTINGS > MODS in the game, or the launcher's Mods page, write this file).
//   [settings]
//   speed = High
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asset/host_file.h"

namespace q9mod {

inline constexpr uint8_t kToggle = 0;
inline constexpr uint8_t kChoice = 1;
inline constexpr uint8_t kSlider = 2;

struct SettingRow {
    std::string mod_id;                    // the mod that declares it
    std::string key;                       // 1 to 32 bytes of a-z, 0-9, '_', '-', '.'
    std::string label;                     // 1 to 40 bytes
    std::string description;               // up to 400 bytes
    uint8_t kind = kToggle;                // kToggle, kChoice or kSlider
    std::vector<std::string> value_names;  // toggle: 2; choice: one per value; slider: none
    uint32_t count = 2;                    // toggle 2, choice 2 to 16, slider 2 to 101
    uint32_t default_index = 0;            // below count
    int32_t value = 0;                     // the current index, 0 to count - 1
};

// 1 to 32 bytes, each a-z, 0-9, '_', '-' or '.'.
bool valid_setting_key(std::string_view key);

// Why the row is not valid, the first fault found; empty when it is. All but
// the first reason begin with the key:
//   key "<key>": a-z, 0-9, '_', '-', '.' (1 to 32)
//   <key>: a label of 1 to 40 characters
//   <key>: a description of up to 400 characters
//   <key>: a toggle has two values
//   <key>: a choice has 2 to 16 named values
//   <key>: a choice's value names have 1 to 24 characters
//   <key>: a slider has 2 to 101 levels
//   <key>: not a toggle, a choice or a slider
//   <key>: the default <n> is not one of its <count> values
// The value and the mod id are not looked at.
std::string check_row(const SettingRow& row);

// The text of a value: its name for a toggle or choice that has one, else the
// index in decimal; empty for an index that is not a value.
std::string value_text(const SettingRow& row, int32_t index);
// The index a text names (a value name in any ASCII case, except for
// sliders, or a number below count), or -1.
int32_t value_from_text(const SettingRow& row, std::string_view text);

// The row's line (no line feed) and back. A line is refused unless it has
// nine fields, its four numbers are decimal and fit their fields (kind at
// most 2), its mod id passes valid_id, check_row finds nothing and the value
// is below count; `row` is not to be used then.
std::string row_to_line(const SettingRow& row);
bool row_from_line(std::string_view line, SettingRow& row);
// One line per row, each ending in LF; and the valid rows of a text.
std::string rows_to_text(const std::vector<SettingRow>& rows);
std::vector<SettingRow> rows_from_text(std::string_view text);

// data_folder/mod-settings and data_folder/mod-settings/<id>.ini
std::filesystem::path settings_folder(const std::filesystem::path& data_folder);
std::filesystem::path settings_file(const std::filesystem::path& data_folder, std::string_view mod_id);

// key -> value text of a settings file; the first line of a key wins, lines
// that are not "key = value" with a valid key are skipped, and a missing or
// unreadable file gives nothing, with the reader's reason in `err`; `found`
// tells the two apart (see q9asset::Found). values_from_ini reads the text.
std::map<std::string, std::string> load_values(const std::filesystem::path& file, std::string* err = nullptr,
                                               q9asset::Found* found = nullptr);
std::map<std::string, std::string> values_from_ini(std::string_view text);
// Replaces the file with the values of the rows of `mod_id` (rows of other
// mods are skipped) through write_whole_file. "not a mod id" for an id that
// fails valid_id. No CR or LF is written inside a line. What is there but
// cannot be read is not replaced ("<reason>, so it is not replaced").
bool save_values(const std::filesystem::path& file, std::string_view mod_id, const std::vector<SettingRow>& rows,
                 std::string* err = nullptr);

// The field escapes, applied and undone. Undoing: "\n" gives LF, "\s" ';',
// "\p" '|', '\' and any other character that character; a '\' at the very
// end stays.
std::string escape_field(std::string_view text);
std::string unescape_field(std::string_view text);
// The pieces between separators that no '\' escapes, escapes left in place;
// n separators give n + 1 pieces.
std::vector<std::string> split_escaped(std::string_view text, char separator);

}  // namespace q9mod
