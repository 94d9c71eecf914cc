/*
 * Turns the load order into mods.ini text and back, and fits a stored order to the mods found on
 * disk. The functions share no state: each works from its arguments and returns a new value,
 * except load_order, which fills the caller's Order, and save_order, which writes the file.
 * Parsing knows nothing of the installed mods and keeps ids that none of them has, so a loaded
 * order goes through merged_order to drop those.
 */
#include "mod/order.h"

#include <algorithm>
#include <set>

#include "asset/ascii.h"
#include "mod/files.h"
#include "mod/text.h"

namespace q9mod {

namespace {

// The whole value must match once lower-cased; blanks are not trimmed here, so "on " would count
// as off.
bool on_word(std::string_view value) {
    const std::string v = q9asset::ascii_lower(value);
    return v == "1" || v == "on" || v == "yes" || v == "true";
}

}  // namespace

std::filesystem::path order_file(const std::filesystem::path& data_folder) { return data_folder / "mods.ini"; }

// Repeated ids are written as they come; order_from_ini keeps the first when the text is read
// back.
std::string order_to_ini(const Order& order) {
    std::string out =
        "# Vantor 3 port: the installed mods in load order (the launcher's Mods page writes this file).\n"
        "# The first line is the highest priority: of the mods that are on, the first one that has a file supplies "
        "it.\n"
        "[order]\n";
    for (const OrderEntry& e : order.entries) {
        if (!valid_id(e.id)) continue;
        out += e.id;
        out += e.on ? " = on\n" : " = off\n";
    }
    return out;
}

Order order_from_ini(std::string_view text) {
    Order order;
    std::set<std::string, std::less<>> seen;
    std::string section = "order";
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        IniLine line =
            split_ini_line(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // The insert into seen comes last in the test below, so a line under another section does
        // not use up its id: "[x]", "a = on", "[order]", "a = off" gives a off.
        if (line.kind == IniLine::Kind::section) {
            section = line.section;
        } else if (line.kind == IniLine::Kind::key_value && section == "order" && valid_id(line.key) &&
                   seen.insert(line.key).second) {
            order.entries.push_back({line.key, on_word(line.value)});
        }
        if (end == std::string_view::npos) break;
        // After a final line feed pos equals the text's size, where substr still gives an empty
        // piece rather than throwing.
        pos = end + 1;
    }
    return order;
}

bool load_order(const std::filesystem::path& path, Order& order, std::string* err, q9asset::Found* found) {
    std::string text;
    const q9asset::Found got = q9asset::read_host_file_found(path, text, kManifestCap, err);
    // Set before the early return, so the caller learns the outcome on failure too.
    if (found) *found = got;
    if (got != q9asset::Found::file) return false;
    order = order_from_ini(text);
    return true;
}

bool save_order(const std::filesystem::path& path, const Order& order, std::string* err) {
    return replace_kept_file(path, order_to_ini(order), kManifestCap, err);
}

// Stored x on, b on, b off, with b, a (priority 1) and c (priority 5) installed, gives b on, c
// off, a off.
Order merged_order(const Order& order, const std::vector<Mod>& mods) {
    std::set<std::string, std::less<>> installed;
    for (const Mod& m : mods) installed.insert(m.manifest.id);

    Order out;
    std::set<std::string, std::less<>> added;
    for (const OrderEntry& e : order.entries)
        if (installed.count(e.id) && added.insert(e.id).second) out.entries.push_back(e);

    // Points into mods, which stays unchanged for the whole call.
    std::vector<const Manifest*> fresh;
    for (const Mod& m : mods)
        if (!m.manifest.id.empty() && !added.count(m.manifest.id)) fresh.push_back(&m.manifest);
    std::stable_sort(fresh.begin(), fresh.end(), [](const Manifest* a, const Manifest* b) {
        if (a->priority != b->priority) return a->priority > b->priority;
        return a->id < b->id;
    });
    // Two mods with one id can both be in fresh; the insert keeps the one sorted first.
    for (const Manifest* m : fresh)
        if (added.insert(m->id).second) out.entries.push_back({m->id, false});
    return out;
}

std::vector<std::string> enabled_ids(const Order& order) {
    std::vector<std::string> ids;
    for (const OrderEntry& e : order.entries)
        if (e.on) ids.push_back(e.id);
    return ids;
}

// Repeats are kept, and "none" is special only as the whole text: "a, none" gives both pieces.
std::vector<std::string> split_ids(std::string_view text) {
    std::vector<std::string> ids;
    if (trim_blanks(text) == "none") return ids;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find(',', pos);
        std::string_view piece =
            trim_blanks(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (!piece.empty()) ids.emplace_back(piece);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return ids;
}

}  // namespace q9mod
