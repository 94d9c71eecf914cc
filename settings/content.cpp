/*
 * Fills the Row fields that belong to a row's kind and gathers the finished tabs into one Content.
 * build_content runs the tab builders in a fixed order and copies the Env's own tabs in behind
 * them. Nothing is remembered between calls, so a changed setting shows up when the content is
 * built again from the new Settings and Env.
 */
#include "settings/content.h"

#include <algorithm>
#include <set>

#include "settings/content_tabs.h"

namespace q9settings {

Row heading_row(int32_t id, std::string label) {
    Row row;
    row.id = id;
    row.kind = kHeading;
    row.label = std::move(label);
    return row;
}

Row toggle_row(int32_t id, std::string label, bool on, std::string help) {
    Row row;
    row.id = id;
    row.kind = kToggle;
    row.label = std::move(label);
    // The order matters: value is an index into these names, so 0 must be the off name and 1 the
    // on name.
    row.values = {"Off", "On"};
    row.value = on ? 1 : 0;
    row.help = std::move(help);
    return row;
}

std::string toggle_text(const Row& row) {
    if (row.value != 0) return row.values.size() >= 2 ? row.values[1] : "On";
    return row.values.empty() ? "Off" : row.values[0];
}

Row action_row(int32_t id, std::string label, std::string value_name, std::string help) {
    Row row;
    row.id = id;
    row.kind = kAction;
    row.label = std::move(label);
    row.values = {std::move(value_name)};
    row.help = std::move(help);
    // Starts locked, so the menu lets the row take focus but sends no edit for it; pressable()
    // clears the flag.
    row.flags = kLocked;
    return row;
}

Row choice_row(int32_t id, std::string label, std::vector<std::string> values, int64_t index, std::string help) {
    Row row;
    row.id = id;
    row.kind = kChoice;
    row.label = std::move(label);
    // Worked out before values is moved from below. With 3 names an index of 7 becomes 2 and -1
    // becomes 0; an empty list gives 0, which then names nothing.
    const int64_t last = values.empty() ? 0 : static_cast<int64_t>(values.size()) - 1;
    row.value = static_cast<uint64_t>(std::clamp<int64_t>(index, 0, last));
    row.values = std::move(values);
    row.help = std::move(help);
    return row;
}

Row counted_row(int32_t id, std::string label, uint64_t count, uint64_t step, std::string value_text,
                std::string help) {
    Row row;
    row.id = id;
    row.kind = kCounted;
    row.label = std::move(label);
    row.count = count;
    // The step is stored as given, without a limit; Menu accepts new steps from 0 to count - 1.
    row.value = step;
    row.value_text = std::move(value_text);
    row.help = std::move(help);
    return row;
}

Row launcher_at_start_row(const Settings& s) {
    return toggle_row(210, "OPEN THE LAUNCHER AT START", s.launcher_at_start,
                      "On: starting the game shows the launcher first. Off: the launcher starts the game at "
                      "once. Hold Shift, or Back / Select on a controller, while it starts to open the launcher "
                      "anyway. Applies at the next start.");
}

Row portable_row(const Env::Portable& portable, bool now) {
    // A pending request is shown in place of the current state when the change waits for the next
    // start: on = false with requested = 1 shows On. With `now`, or with no request (-1), the
    // current state is shown.
    const bool on = (now || portable.requested < 0) ? portable.on : portable.requested != 0;
    std::string help =
        "On: everything the port keeps for you (settings, saves, mods, logs, replays) is in a folder called "
        "appdata beside the launcher, so the game can be carried on a USB stick. Off: in this computer's user "
        "folder. ";
    help += now ? "The launcher moves your data now: it is copied and checked first, and the old folder is kept "
                  "until the game has started from the new one."
                : "The launcher moves your data at its next start (it asks first).";
    Row row = toggle_row(405, "PORTABLE MODE", on, std::move(help));
    if (!portable.reason.empty()) {
        row.flags = kLocked;
        row.help += " " + portable.reason;
    }
    return row;
}

std::vector<int32_t> duplicate_ids(const Content& content) {
    std::set<int32_t> seen, reported;
    std::vector<int32_t> out;
    // The first set catches a repeated id, the second lets it through once: ids 5, 7, 7, 5, 7 give
    // 7, 5.
    for (const Tab& tab : content.tabs)
        for (const Row& row : tab.rows)
            if (!seen.insert(row.id).second && reported.insert(row.id).second) out.push_back(row.id);
    return out;
}

std::string folder_name(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    // Either separator counts, so "music/rock\" gives "rock"; a path without one is returned
    // whole.
    size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<int32_t> frame_cap_values(int32_t frame_cap) {
    std::vector<int32_t> values = {-1, 0, 30, 60, 120, 144, 165, 240};
    if (frame_cap > 0 && std::find(values.begin(), values.end(), frame_cap) == values.end()) {
        // A cap of 100 goes in front of 120, and 300 finds no larger entry and goes to the end.
        // The two leading entries, -1 and 0, keep their places.
        auto at = std::find_if(values.begin() + 2, values.end(), [&](int32_t v) { return v > frame_cap; });
        values.insert(at, frame_cap);
    }
    return values;
}

Content build_content(const Settings& s, const Env& env) {
    Content content;
    content.tabs.push_back(display_tab(s));
    content.tabs.push_back(graphics_tab(s, env));
    content.tabs.push_back(effects_tab(s));
    content.tabs.push_back(car_tab(s));
    content.tabs.push_back(controls_tab(s, env));
    content.tabs.push_back(audio_tab(s, env));
    content.tabs.push_back(game_tab(s, env));
    content.tabs.push_back(extras_tab(s, env));
    // The tabs after this one move by one place when a save file comes into use, so a tab's index
    // is no lasting key; Menu::update finds its tab again by name.
    if (env.save_file > 0) content.tabs.push_back(saves_tab(env));
    content.tabs.push_back(mods_tab(s, env));
    for (const Tab& tab : env.extra_tabs) content.tabs.push_back(tab);
    return content;
}

}  // namespace q9settings
