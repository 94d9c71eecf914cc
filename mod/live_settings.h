// Changes to code mods' settings while the game runs: one change is a
// SettingSet, written either in a comma-separated list
//
//   120:mymod.speed=fast, mymod.mode = Hard
//
// (an optional VBlank count and ':', then mod "." key "=" value; a '\' keeps
// the next character, a comma among them, inside the entry) or as one "set"
// line
//
//   set 1200 mymod.speed fast
//
// LiveSettings is the game's table of current values: the player's requests
// and changes scheduled for given VBlank counts wait for the next boundary
// the game marks, and a played list replaces both for good. The launcher has
// no caller; the game program drives it from one thread (no lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mod/code_settings.h"

namespace q9mod {

struct SettingSet {
    uint64_t vblank = 0;  // when it applies (or was applied); 0 when none was given
    std::string mod_id;
    std::string key;
    std::string value;  // a value name or a decimal index, as value_from_text reads it

    friend bool operator==(const SettingSet&, const SettingSet&) = default;
};

// Appends the list's entries in order; empty entries are skipped. The first
// faulty entry stops the parse (the ones before it stay appended), with the
// offending text quoted:
//   "<entry>": the VBlank is not a number
//   "<text>": <mod>.<key>=<value>
//   "<text>": not <mod id>.<setting key>
// Values are not checked here: a value that names nothing is dropped when it
// is applied.
bool parse_set_spec(std::string_view list, std::vector<SettingSet>& out, std::string* err = nullptr);

// "set <vblank> <mod>.<key> <value>", no line feed. A CR or LF anywhere is
// written as a blank, so the line stays one line.
std::string set_line(const SettingSet& set);
// Reads such a line (blanks, tabs, CR and LF around it trimmed); the value
// is the rest of the line and may be empty or hold blanks. False, `out`
// unspecified, for any other form.
bool set_from_line(std::string_view line, SettingSet& out);

struct LiveSettings {
    std::vector<SettingRow> rows;       // one per (mod id, key), in the order added
    std::vector<SettingSet> requests;   // asked since the last boundary
    std::vector<SettingSet> scheduled;  // sorted by vblank, equal ones in the order given
    size_t next = 0;                    // the first scheduled set not yet applied
    bool playing = false;               // set by play, for good

    // The new row's index; -1 (nothing added) when its mod id and key exist.
    int add(const SettingRow& row);
    int find(std::string_view mod_id, std::string_view key) const;
    void remove_mod(std::string_view mod_id);

    // Playback: requests are dropped and refused from now on, schedules are
    // ignored, and only this list applies.
    void play(const std::vector<SettingSet>& sets);
    // Queues a change for the next boundary when a row of that mod id and key
    // names the value (in any ASCII case); false while playing.
    bool request(std::string_view mod_id, std::string_view key, std::string_view value);
    // Adds to what is still to apply; nothing while playing.
    void schedule(const std::vector<SettingSet>& sets);

    // Sets the row's value when the set names a value other than the current
    // one, appending the change with its canonical value text to `made`.
    bool apply(const SettingSet& set, std::vector<SettingSet>& made);
    // At VBlank v: the requests in the order asked, then every scheduled set
    // due by v, each stamped v. The changes made, in order.
    std::vector<SettingSet> boundary(uint64_t v);
    // Every row's current value, stamped v (empty text for a value out of range).
    std::vector<SettingSet> snapshot(uint64_t v) const;
};

}  // namespace q9mod
