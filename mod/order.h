// The load order of the installed mods, kept in mods.ini in the data folder.
//
// The first entry is the highest priority: of the mods that are on, the first
// one that has a file supplies it. mods.ini is written as UTF-8 with LF line
// ends, no byte-order mark and no CR:
//
//   # Vantor 3 port: the installed mods in load order (the launcher's Mods page writes this file).
//   # The first line is the highest priority: of the mods that are on, the first one that has a file supplies it.
//   [order]
//   b = on
//   a = off
//
// and read leniently: lines before any header count, lines under another
// [section] do not, keys must be mod ids, "1", "on", "yes" and "true" (any
// case) mean on and anything else off, and the first line of an id counts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "asset/host_file.h"
#include "mod/manifest.h"

namespace q9mod {

struct OrderEntry {
    std::string id;
    bool on = false;
};

struct Order {
    std::vector<OrderEntry> entries;  // load order, first = highest priority
};

// data_folder/mods.ini
std::filesystem::path order_file(const std::filesystem::path& data_folder);

// The file's text. Entries whose id is not a mod id are left out, so no
// line the reader would skip (or a line break) is ever written.
std::string order_to_ini(const Order& order);
Order order_from_ini(std::string_view text);

// Replaces `order` with the file's entries; false, with `order` as it was
// and the reader's reason in `err`, when the file cannot be read (missing,
// not a regular file, over 1 MiB); `found` tells a missing file from one
// that is there but cannot be read.
bool load_order(const std::filesystem::path& path, Order& order, std::string* err = nullptr,
                q9asset::Found* found = nullptr);
// Writes the file (its folder made when missing); the reasons are those of
// write_whole_file, and the previous file stays as it was on failure. What
// is there but cannot be read is not replaced ("<reason>, so it is not
// replaced").
bool save_order(const std::filesystem::path& path, const Order& order, std::string* err = nullptr);

// The stored order fitted to the mods found: entries of installed ids keep
// their place and switch (repeats and ids no mod has are dropped); mods not
// yet listed follow, off, the higher priority first and equal priorities by
// id in byte order.
Order merged_order(const Order& order, const std::vector<Mod>& mods);

// The ids that are on, in order.
std::vector<std::string> enabled_ids(const Order& order);

// A comma-separated list of ids, pieces trimmed and empty ones skipped (not
// checked against valid_id); "none" alone gives nothing.
std::vector<std::string> split_ids(std::string_view text);

}  // namespace q9mod
