/*
 * Supplies the launcher's pages with settings rows and the list of save slots. The rows come from
 * q9settings::build_content: a function fills an Env with what the page needs, then hands on the
 * whole content or picks rows out by label. value_count and step_value work on one such row and
 * only return the new index; storing it is left to the caller. list_save_slots reads the saves
 * folder anew on each call.
 */
#include "core/page_helpers.h"

#include <system_error>

#include "asset/host_file.h"
#include "core/paths.h"
#include "save/import.h"
#include "save/save_card.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The empty row the single-row functions give when the row is not there.
q9settings::Row empty_row() {
    q9settings::Row r;
    r.kind = q9settings::kChoice;
    return r;
}

// The label must match exactly, in the untranslated text build_content gives. A label changed
// there makes this return the empty row without any error.
q9settings::Row first_labelled(const std::vector<q9settings::Row>& rows, std::string_view label) {
    for (const q9settings::Row& r : rows)
        if (r.label == label) return r;
    return empty_row();
}

}  // namespace

q9settings::Content settings_content(const q9settings::Settings& settings, std::string_view hd_pack_change,
                                     bool hd_pack_in_use,
                                     const std::vector<std::pair<std::string, std::string>>& languages,
                                     std::string_view language_import_note, bool xbox_textures_imported,
                                     const std::vector<q9settings::Env::DjVoice>& dj_voices,
                                     std::string_view voice_import_note) {
    q9settings::Env env;
    // Chosen is read from the settings while in use is told by the caller, so a pack that is
    // chosen but not in use can be told apart.
    env.hd_pack_chosen = !settings.hd_pack_dir.empty();
    env.hd_pack_in_use = hd_pack_in_use;
    env.hd_pack_change = hd_pack_change;
    env.xbox_textures_imported = xbox_textures_imported;
    env.languages = languages;
    env.language_import_note = language_import_note;
    env.dj_voices = dj_voices;
    env.voice_import_note = voice_import_note;
    env.language_imports = true;
    env.save_file = 0;
    env.for_launcher = true;
    return q9settings::build_content(settings, env);
}

std::vector<q9settings::Row> music_rows(const q9settings::Settings& settings, std::string_view note) {
    q9settings::Env env;
    env.custom_music_rows = true;
    env.music_folder_note = note;
    q9settings::Content content = q9settings::build_content(settings, env);
    std::vector<q9settings::Row> out;
    for (const q9settings::Tab& tab : content.tabs) {
        // Rows are taken from a MUSIC heading up to the next heading or the end of the tab; the
        // headings themselves are left out. The flag starts anew for each tab, so a section does
        // not run on into the next one.
        bool inside = false;
        for (const q9settings::Row& r : tab.rows) {
            if (r.kind == q9settings::kHeading) {
                inside = r.label == "MUSIC";
            } else if (inside) {
                out.push_back(r);
            }
        }
    }
    return out;
}

// This and the two functions below build the whole content on each call and return a copy of one
// row, so a row got earlier does not follow later changes to the settings.
q9settings::Row playlist_row(const q9settings::Settings& s) { return first_labelled(music_rows(s, ""), "PLAYLIST"); }

q9settings::Row custom_music_volume_row(const q9settings::Settings& s) {
    return first_labelled(music_rows(s, ""), "CUSTOM MUSIC VOLUME");
}

q9settings::Row custom_music_loudness_row(const q9settings::Settings& s) {
    return first_labelled(music_rows(s, ""), "CUSTOM MUSIC LOUDNESS");
}

// Searches all tabs, not just the MUSIC section, and passes its note in other_music_note, where
// music_rows fills music_folder_note.
q9settings::Row other_music_apps_row(const q9settings::Settings& settings, std::string_view note) {
    q9settings::Env env;
    env.custom_music_rows = true;
    env.other_music_note = note;
    q9settings::Content content = q9settings::build_content(settings, env);
    for (const q9settings::Tab& tab : content.tabs)
        for (const q9settings::Row& r : tab.rows)
            if (r.label == "OTHER MUSIC APPS") return r;
    return empty_row();
}

uint64_t value_count(const q9settings::Row& row) {
    switch (row.kind) {
        case q9settings::kToggle:
        case q9settings::kChoice: return row.values.size();
        case q9settings::kCounted: return row.count;
        default: return 0;
    }
}

// The index means something only when the second value is true: a refused step gives 0, not the
// current index. With 3 values at index 2, a step up gives (0, true) when wrapping and (0, false)
// when not; a step down from 0 with wrap gives (2, true).
std::pair<uint64_t, bool> step_value(const q9settings::Row& row, int direction, bool wrap) {
    uint64_t n = value_count(row);
    if (row.kind != q9settings::kToggle && row.kind != q9settings::kChoice && row.kind != q9settings::kCounted)
        return {0, false};
    // Fewer than two values leave nowhere to go, and the test also keeps n - 1 below from wrapping
    // round when n is 0.
    if (direction == 0 || (row.flags & q9settings::kLocked) || n < 2) return {0, false};
    // A stored value past the end counts as the last one: 9 in a row of 4 becomes 3, and a step
    // down gives 2.
    uint64_t current = std::min(row.value, n - 1);
    if (direction > 0) {
        if (current + 1 < n) return {current + 1, true};
        return {0, wrap};
    }
    if (current > 0) return {current - 1, true};
    return wrap ? std::pair<uint64_t, bool>{n - 1, true} : std::pair<uint64_t, bool>{0, false};
}

// Gives five entries even when the folder is missing or empty, so a page can show the free slots
// too.
std::vector<SaveSlot> list_save_slots(const fs::path& saves) {
    int active = q9native::save::read_active_slot(saves);
    std::vector<SaveSlot> slots;
    for (int n = 1; n <= 5; ++n) {
        SaveSlot s;
        s.number = n;
        fs::path file = saves / ("profile-" + std::to_string(n) + ".sav");
        fs::path dir = saves / ("profile-" + std::to_string(n));
        std::error_code ec;
        // With the error code passed in, a path that cannot be examined counts as absent instead
        // of throwing. File and folder may both be there; size and time then come from the file.
        s.is_file = fs::is_regular_file(file, ec);
        s.is_folder = fs::is_directory(dir, ec);
        s.active = n == active;
        if (s.is_file) {
            uintmax_t size = fs::file_size(file, ec);
            // On an error file_size returns the largest value, not 0, so the code has to be looked
            // at; the file may have gone since the test above.
            s.size = ec ? 0 : uint64_t(size);
            s.has_time = q9asset::host_file_time(file, s.time);
        } else if (s.is_folder) {
            s.has_time = q9asset::host_file_time(dir, s.time);
        }
        // A free slot is not examined and keeps an empty problem, so read problem together with
        // is_file and is_folder.
        if (s.is_file || s.is_folder) s.problem = q9native::save::profile_problem(saves, n);
        // Asked for free slots as well, so unsaved copies show up even when the slot's own file is
        // gone.
        for (const fs::path& p : q9native::save::unsaved_saves(saves, n)) {
            UnsavedCopy copy;
            copy.path = utf8_of(p);
            copy.has_time = q9asset::host_file_time(p, copy.time);
            s.unsaved.push_back(std::move(copy));
        }
        slots.push_back(std::move(s));
    }
    return slots;
}

}  // namespace q9launcher
