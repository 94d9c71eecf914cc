// The launcher's picture of the installed mods, read from the data folder in
// one call, so that the App's refresh is a few lines:
//
//   ModsOnDisk disk = read_mods(data_folder);
//   app.mods = std::move(disk.mods);
//   app.mod_order = std::move(disk.order);
//   app.mod_selection = selection_of(app.mods, app.mod_order);  // after every change of mods or the order
//   app.mod_states = load_state(data_folder);
//   app.mod_settings = code_mod_settings(data_folder, app.mod_states);
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mod/code_settings.h"
#include "mod/manifest.h"
#include "mod/order.h"
#include "mod/select.h"
#include "mod/state.h"

namespace q9mod {

struct ModsOnDisk {
    std::vector<Mod> mods;     // discover of the mods folder
    Order order;               // mods.ini merged with the mods found (all off without mods.ini)
    std::string order_unread;  // why mods.ini is there but cannot be read; empty when read or missing
};

// discover(mods_folder), load_order(order_file) into an empty order (a
// missing or unreadable mods.ini leaves it empty), then merged_order.
ModsOnDisk read_mods(const std::filesystem::path& data_folder);

// select of the mods and the ids that are on in the order. The selection
// points into `mods`: make it again whenever `mods` is replaced.
Selection selection_of(const std::vector<Mod>& mods, const Order& order);

// Each code mod's setting rows as the last start reported them (the states of
// mods-state.ini), with the values of its settings file: a saved text that
// names no value of its row keeps the state file's value. Only mods with at
// least one row have an entry; a later state of an id replaces an earlier.
// `unread` (when given) gets each settings file that is there but cannot be
// read, with the reader's reason: its rows keep the state file's values.
std::map<std::string, std::vector<SettingRow>> code_mod_settings(
    const std::filesystem::path& data_folder, const std::vector<ModState>& states,
    std::map<std::filesystem::path, std::string>* unread = nullptr);

}  // namespace q9mod
