/*
 * Builds the mod library's view of a data folder: read_mods merges the mods found there with the
 * stored order, selection_of selects from such a pair by the order's enabled ids, and
 * code_mod_settings lays saved values over each mod's setting rows.
 */
#include "mod/mod_set.h"

#include "mod/discover.h"

namespace q9mod {

ModsOnDisk read_mods(const std::filesystem::path& data_folder) {
    ModsOnDisk out;
    out.mods = discover(mods_folder(data_folder));
    Order stored;
    std::string why;
    q9asset::Found found = q9asset::Found::nothing;
    load_order(order_file(data_folder), stored, &why, &found);  // missing: every mod is listed, off
    // Only an unreadable order file is reported; the merge below runs either way, with whatever
    // `stored` holds.
    if (found == q9asset::Found::unreadable) out.order_unread = why;
    out.order = merged_order(stored, out.mods);
    return out;
}

Selection selection_of(const std::vector<Mod>& mods, const Order& order) { return select(mods, enabled_ids(order)); }

std::map<std::string, std::vector<SettingRow>> code_mod_settings(const std::filesystem::path& data_folder,
                                                                 const std::vector<ModState>& states,
                                                                 std::map<std::filesystem::path, std::string>* unread) {
    std::map<std::string, std::vector<SettingRow>> settings;
    for (const ModState& state : states) {
        std::vector<SettingRow> rows = state.rows;
        const std::filesystem::path file = settings_file(data_folder, state.id);
        std::string why;
        q9asset::Found found = q9asset::Found::nothing;
        const std::map<std::string, std::string> saved = load_values(file, &why, &found);
        if (found == q9asset::Found::unreadable && unread) (*unread)[file] = why;
        // Going by row, not by saved key, ignores saved keys without a row; a missing key or
        // negative index keeps the row's value from `states`.
        for (SettingRow& row : rows) {
            auto text = saved.find(row.key);
            if (text == saved.end()) continue;
            int32_t index = value_from_text(row, text->second);
            if (index >= 0) row.value = index;
        }
        // A mod without rows gets no entry, so a lookup by id can miss.
        if (!rows.empty()) settings[state.id] = std::move(rows);
    }
    return settings;
}

}  // namespace q9mod
