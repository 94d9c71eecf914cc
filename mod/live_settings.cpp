/*
 * Turns text, either a comma-separated list or a "set" line, into setting changes and applies them
 * to a table of current values. Both readers pass names through split_mod_key, so they accept the
 * same ids and keys. Changes wait as requests or as scheduled sets until boundary hands those that
 * are due to apply, which alone alters a row's value here. The scheduled list must stay sorted by
 * VBlank, with `next` at the first set still to apply; play and schedule rebuild both together.
 */
#include "mod/live_settings.h"

#include <algorithm>

#include "mod/manifest.h"
#include "mod/text.h"

namespace q9mod {

namespace {

// Takes at most 18 digits, so the sum stays below 10^18 and cannot overflow 64 bits. `out` is
// written only on success.
bool parse_vblank(std::string_view text, uint64_t& out) {
    text = trim_blanks(text);
    if (text.empty() || text.size() > 18) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    out = v;
    return true;
}

// "mod.key", split at the first '.'.
bool split_mod_key(std::string_view text, std::string& mod_id, std::string& key) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view mod = text.substr(0, dot), k = text.substr(dot + 1);
    if (!valid_id(mod) || !valid_setting_key(k)) return false;
    mod_id = std::string(mod);
    key = std::string(k);
    return true;
}

bool fail(std::string* err, std::string_view quoted, const char* reason) {
    if (err) *err = "\"" + std::string(quoted) + "\": " + reason;
    return false;
}

// A ':' marks a VBlank only when it comes before the first '='; a later one belongs to the value.
// "120:mymod.speed=fast" has ':' at 3 and '=' at 15, so 120 is the VBlank, while "mymod.speed=a:b"
// keeps VBlank 0 and the value "a:b".
bool parse_entry(std::string_view entry, SettingSet& set, std::string* err) {
    const size_t colon = entry.find(':');
    const size_t eq = entry.find('=');
    std::string_view rest = entry;
    if (colon != std::string_view::npos && (eq == std::string_view::npos || colon < eq)) {
        if (!parse_vblank(entry.substr(0, colon), set.vblank)) return fail(err, entry, "the VBlank is not a number");
        rest = trim_blanks(entry.substr(colon + 1));
    }
    const size_t at = rest.find('=');
    if (at == std::string_view::npos) return fail(err, rest, "<mod>.<key>=<value>");
    const std::string_view name = trim_blanks(rest.substr(0, at));
    if (!split_mod_key(name, set.mod_id, set.key)) return fail(err, name, "not <mod id>.<setting key>");
    set.value = std::string(trim_blanks(rest.substr(at + 1)));
    return true;
}

void sort_by_vblank(std::vector<SettingSet>& sets) {
    std::stable_sort(sets.begin(), sets.end(),
                     [](const SettingSet& a, const SettingSet& b) { return a.vblank < b.vblank; });
}

}  // namespace

bool parse_set_spec(std::string_view list, std::vector<SettingSet>& out, std::string* err) {
    size_t start = 0;
    size_t i = 0;
    while (start <= list.size()) {
        // The entry ends at the next comma that no '\\' escapes; the escapes
        // stay in the text.
        while (i < list.size() && list[i] != ',') i += list[i] == '\\' ? 2 : 1;
        // A '\' as the last character makes the scan step one past the end; without the clamp, `i
        // - start` would count a character that is not there.
        i = std::min(i, list.size());
        const std::string_view entry = trim_blanks(list.substr(start, i - start));
        start = ++i;
        if (entry.empty()) continue;
        SettingSet set;
        if (!parse_entry(entry, set, err)) return false;
        out.push_back(std::move(set));
    }
    return true;
}

std::string set_line(const SettingSet& set) {
    std::string line = "set " + std::to_string(set.vblank) + " " + set.mod_id + "." + set.key + " " + set.value;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

bool set_from_line(std::string_view line, SettingSet& out) {
    line = trim_blanks(line);
    if (line.substr(0, 4) != "set ") return false;
    line.remove_prefix(4);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || !parse_vblank(line.substr(0, blank), out.vblank)) return false;
    line.remove_prefix(blank + 1);
    const size_t end = line.find(' ');
    if (!split_mod_key(line.substr(0, end), out.mod_id, out.key)) return false;
    // Trimming the line also takes the blank before an empty value, so "set 5 mymod.speed" has no
    // second blank and is read as an empty value, not as a fault.
    out.value = end == std::string_view::npos ? std::string() : std::string(line.substr(end + 1));
    return true;
}

int LiveSettings::add(const SettingRow& row) {
    if (find(row.mod_id, row.key) >= 0) return -1;
    rows.push_back(row);
    return int(rows.size()) - 1;
}

int LiveSettings::find(std::string_view mod_id, std::string_view key) const {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].mod_id == mod_id && rows[i].key == key) return int(i);
    return -1;
}

// Requests and scheduled sets of the mod stay queued; apply passes over them because find no
// longer has a row. Later rows move down, so indexes taken from add or find earlier no longer
// hold.
void LiveSettings::remove_mod(std::string_view mod_id) {
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const SettingRow& r) { return r.mod_id == mod_id; }),
               rows.end());
}

void LiveSettings::play(const std::vector<SettingSet>& sets) {
    playing = true;
    requests.clear();
    scheduled = sets;
    sort_by_vblank(scheduled);
    next = 0;
}

bool LiveSettings::request(std::string_view mod_id, std::string_view key, std::string_view value) {
    if (playing) return false;
    const int row = find(mod_id, key);
    if (row < 0 || value_from_text(rows[size_t(row)], value) < 0) return false;
    requests.push_back(SettingSet{0, std::string(mod_id), std::string(key), std::string(value)});
    return true;
}

// Sets before `next` were already applied and are dropped. New sets go in behind the waiting ones,
// and the stable sort keeps them behind at an equal VBlank, so the newer change is applied last
// and wins.
void LiveSettings::schedule(const std::vector<SettingSet>& sets) {
    if (playing) return;
    std::vector<SettingSet> merged(scheduled.begin() + std::ptrdiff_t(std::min(next, scheduled.size())),
                                   scheduled.end());
    merged.insert(merged.end(), sets.begin(), sets.end());
    sort_by_vblank(merged);
    scheduled = std::move(merged);
    next = 0;
}

bool LiveSettings::apply(const SettingSet& set, std::vector<SettingSet>& made) {
    const int at = find(set.mod_id, set.key);
    if (at < 0) return false;
    SettingRow& row = rows[size_t(at)];
    const int32_t index = value_from_text(row, set.value);
    if (index < 0 || index == row.value) return false;
    row.value = index;
    made.push_back(SettingSet{set.vblank, set.mod_id, set.key, value_text(row, index)});
    return true;
}

// Requests run first, so a scheduled set due now overrides a request for the same key. With sets
// at 100 and 120, boundary(110) applies the first, stamps its change 110 and leaves `next` at 1;
// the set at 120 waits.
std::vector<SettingSet> LiveSettings::boundary(uint64_t v) {
    std::vector<SettingSet> made;
    std::vector<SettingSet> asked;
    asked.swap(requests);
    for (SettingSet& set : asked) {
        set.vblank = v;
        apply(set, made);
    }
    for (; next < scheduled.size() && scheduled[next].vblank <= v; ++next) {
        SettingSet set = scheduled[next];
        set.vblank = v;
        apply(set, made);
    }
    return made;
}

std::vector<SettingSet> LiveSettings::snapshot(uint64_t v) const {
    std::vector<SettingSet> out;
    out.reserve(rows.size());
    for (const SettingRow& row : rows) out.push_back(SettingSet{v, row.mod_id, row.key, value_text(row, row.value)});
    return out;
}

}  // namespace q9mod
