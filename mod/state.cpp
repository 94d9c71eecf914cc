/*
 * Turns a list of ModState records into ini text and back, and keeps that text in one file of the
 * data folder. save_state formats the whole list and hands it to replace_kept_file; load_state
 * reads the file and parses what it got. The writer and the parser share no table of keys, so a
 * key or an escape changed in one must be changed in the other.
 */
#include "mod/state.h"

#include "mod/files.h"
#include "mod/manifest.h"
#include "mod/text.h"

namespace q9mod {

std::filesystem::path state_file(const std::filesystem::path& data_folder) { return data_folder / "mods-state.ini"; }

std::string state_to_ini(const std::vector<ModState>& states) {
    std::string out =
        "# Vantor 3 port: what the last start did with each code mod (written by the game; the launcher shows it).\n";
    for (const ModState& s : states) {
        // A line break inside an id would end the section line early, so it is dropped here.
        out += "[mod " + one_line(s.id) + "]\n";
        out += s.loaded ? "status = loaded\n" : "status = not loaded\n";
        // Escaped rather than stripped, so that line breaks in a reason survive the round trip. An
        // empty reason writes no line and reads back as empty.
        if (!s.reason.empty()) out += "reason = " + escape_field(s.reason) + "\n";
        if (!s.library.empty()) out += "library = " + one_line(s.library) + "\n";
        for (const SettingRow& r : s.rows) out += "row = " + row_to_line(r) + "\n";
    }
    return out;
}

std::vector<ModState> state_from_ini(std::string_view text) {
    std::vector<ModState> states;
    bool current = false;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        std::string_view line =
            trim_blanks(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (line.empty() || line.front() == '#') {
            // nothing
        } else if (line.front() == '[') {
            // A bracket line that opens no section ends the current one, so
            // its lines never change the section before it.
            current = false;
            // "[mod ]" alone is 6 characters, so a longer line has something between the blank and
            // the bracket. "[mod fast]" has 10: the 4 characters from position 5 are the id.
            if (line.size() > 6 && line.substr(0, 5) == "[mod " && line.back() == ']') {
                std::string_view id = trim_blanks(line.substr(5, line.size() - 6));
                if (valid_id(id)) {
                    states.push_back(ModState{});
                    states.back().id = std::string(id);
                    current = true;
                }
            }
        } else if (size_t eq = line.find('='); current && eq != std::string_view::npos) {
            // `current` is set only right after a push_back, so there is a last entry here.
            ModState& s = states.back();
            std::string_view key = trim_blanks(line.substr(0, eq));
            std::string_view value = trim_blanks(line.substr(eq + 1));
            if (key == "status") {
                s.loaded = value == "loaded";
            } else if (key == "reason") {
                s.reason = unescape_field(value);
            } else if (key == "library") {
                s.library = std::string(value);
            } else if (key == "row") {
                SettingRow row;
                if (row_from_line(value, row) && row.mod_id == s.id) s.rows.push_back(std::move(row));
            }
        }
        // Tested after the line was handled, so a last line without LF still counts.
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return states;
}

bool save_state(const std::filesystem::path& data_folder, const std::vector<ModState>& states, std::string* err) {
    return replace_kept_file(state_file(data_folder), state_to_ini(states), kSmallFileCap, err);
}

std::vector<ModState> load_state(const std::filesystem::path& data_folder, std::string* err, q9asset::Found* found) {
    std::string text;
    const q9asset::Found got = q9asset::read_host_file_found(state_file(data_folder), text, kSmallFileCap, err);
    // Set before the early return, so the caller learns the outcome on failure too.
    if (found) *found = got;
    if (got != q9asset::Found::file) return {};
    return state_from_ini(text);
}

}  // namespace q9mod
