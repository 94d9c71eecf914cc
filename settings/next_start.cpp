/*
 * Finds which start-only settings differ from those the game runs with by building the menu
 * content from both and matching their rows by id. next_start_changes compares the value texts and
 * returns the list that restart_ask_content turns into a dialog, while mark_pending edits content
 * that is already prepared for display. The collected ValueText entries point into the content
 * they were taken from, so that content must outlive them.
 */
#include "settings/next_start.h"

#include <algorithm>
#include <array>

#include "settings/translate.h"

namespace q9settings {
namespace {

// A row whose id is missing here is neither reported nor marked. A setting added here that lives
// in Settings also needs its line in revert_next_start, or a revert would leave it changed.
constexpr std::array<uint32_t, 19> kNextStartIds = {9,   10,  11,  20,  21,  22,  103, 104, 160, 170,
                                                    270, 383, 384, 389, 470, 620, 670, 715, 716};

constexpr int32_t kHdPackRow = 104;

struct ValueText {
    const Row* row;
    std::string text;
};

// The row needs at least one value name: with none, size() - 1 would wrap around and the index
// would fall outside the list. An index past the end gives the last name.
const std::string& value_name(const Row& row) {
    const size_t index = static_cast<size_t>(std::min<uint64_t>(row.value, row.values.size() - 1));
    return row.values[index];
}

std::vector<ValueText> value_texts(const Content& content) {
    std::vector<ValueText> out;
    for (const Tab& tab : content.tabs)
        for (const Row& row : tab.rows)
            if (next_start_row(static_cast<uint32_t>(row.id)) && !row.values.empty())
                out.push_back({&row, value_name(row)});
    return out;
}

// Null means that the other content has no such row; among equal ids the first one wins.
const ValueText* find_pair(const std::vector<ValueText>& pairs, int32_t id) {
    for (const ValueText& pair : pairs)
        if (pair.row->id == id) return &pair;
    return nullptr;
}

// As translate() treats value names: a chosen HD pack shows its folder's
// name, which only stays untranslated.
std::string translated_value(const Row& row, const std::string& text, const std::string& language) {
    if (row.id == kHdPackRow && text != "None") return text;
    return translate_text(text, language);
}

Row restart_action(int32_t id, std::string label, std::string value, std::string help) {
    Row row = action_row(id, std::move(label), std::move(value), std::move(help));
    row.flags = 0;
    row.swatch = kNoColour;
    return row;
}

}  // namespace

bool next_start_row(uint32_t id) {
    return std::find(kNextStartIds.begin(), kNextStartIds.end(), id) != kNextStartIds.end();
}

std::vector<PendingChange> next_start_changes(const Settings& running, const Env& running_env, const Settings& now,
                                              const Env& now_env) {
    const Content a = build_content(running, running_env);
    const Content b = build_content(now, now_env);
    const std::vector<ValueText> before = value_texts(a);
    std::vector<PendingChange> out;
    // Texts are compared rather than indices, since an index means the same thing only while both
    // contents list the same names. A row absent from the running content has no old text to show
    // and is skipped.
    for (const ValueText& pair : value_texts(b)) {
        const ValueText* old = find_pair(before, pair.row->id);
        if (old && old->text != pair.text) out.push_back({pair.row->id, pair.row->label, old->text, pair.text});
    }
    return out;
}

// Expects freshly built content: a second pass would add another star and another note to the rows
// that still differ.
void mark_pending(Content& shown, const Settings& running, const Env& running_env, const std::string& language) {
    const Content content = build_content(running, running_env);
    const std::vector<ValueText> running_texts = value_texts(content);
    const std::string note = translate_text("Changed: applies at the next start.", language);
    for (Tab& tab : shown.tabs) {
        for (Row& row : tab.rows) {
            if (!next_start_row(static_cast<uint32_t>(row.id)) || row.values.empty()) continue;
            const ValueText* pair = find_pair(running_texts, row.id);
            if (!pair) continue;
            // An action row is compared by its text, so the running text is first brought into the
            // shown language. Other rows are compared by index, which no translation affects.
            if (row.kind == kAction) {
                if (translated_value(*pair->row, pair->text, language) == value_name(row)) continue;
            } else if (row.value == pair->row->value) {
                continue;
            }
            // The same clamp as in value_name, so the star lands on the name that is shown for the
            // row.
            const size_t index = static_cast<size_t>(std::min<uint64_t>(row.value, row.values.size() - 1));
            row.values[index] += " *";
            row.help = note + " " + row.help;
        }
    }
}

Content restart_ask_content(const std::vector<PendingChange>& changes, bool race_in_progress, bool can_restart) {
    Content content;
    content.title = "APPLIES AT THE NEXT START";
    content.dialog = true;
    content.back_hint = "BACK  KEEP";
    for (std::string& word : content.prompt_words)
        if (word == "CLOSE" || word == "CLOSE AND SAVE") word = "KEEP";
    Tab tab;
    tab.name = "RESTART";
    for (const PendingChange& change : changes) {
        Row line;
        // All change lines share this id, so it cannot tell which setting a line stands for.
        line.id = kRestartChangeLine;
        line.kind = kHeading;
        line.label = change.label + ": " + change.before + "  >  " + change.after;
        tab.rows.push_back(std::move(line));
    }
    tab.rows.push_back(
        restart_action(kRestartKeep, "KEEP", "Next start", "Saved: the game uses it from its next start."));
    if (can_restart) {
        std::string help = "Saved, then the game closes and starts again at the title screen, the change in use.";
        if (race_in_progress) help += " The race in progress ends.";
        tab.rows.push_back(restart_action(kRestartApply, "APPLY AND RESTART", "Restart", std::move(help)));
    }
    tab.rows.push_back(restart_action(kRestartRevert, "REVERT", "Undo",
                                      "These settings go back to what they were when the page opened."));
    content.tabs.push_back(std::move(tab));
    return content;
}

// Copies field by field instead of assigning the whole struct, so that other settings changed in
// the meantime keep their new values.
void revert_next_start(Settings& settings, const Settings& from) {
    settings.latency = from.latency;
    settings.lead = from.lead;
    settings.frames_in_flight = from.frames_in_flight;
    settings.msaa = from.msaa;
    settings.filter = from.filter;
    settings.graphics_api = from.graphics_api;
    settings.hd_textures = from.hd_textures;
    settings.xbox_textures = from.xbox_textures;
    settings.hd_texture_memory = from.hd_texture_memory;
    settings.hd_pack_dir = from.hd_pack_dir;
    settings.language = from.language;
    settings.voices = from.voices;
    settings.record_replays = from.record_replays;
    settings.replays = from.replays;
    settings.boot_to = from.boot_to;
    settings.developer_mods = from.developer_mods;
}

}  // namespace q9settings
