// What the launcher's pages draw from, computed apart from the drawing: they
// hold no state and draw nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input/bindings.h"
#include "settings/content.h"

namespace q9launcher {

struct KeyRow {
    uint16_t key = 0;     // keyboard scancode
    std::string menus;    // the pad buttons the key stands for in menus
    std::string driving;  // the driving actions it stands for
};

struct StripLayout {
    struct Tab {
        float x = 0, width = 0;
    };
    std::vector<Tab> tabs;
    float total = 0;   // the width of all tabs
    float scroll = 0;  // how far the strip is moved left
    bool overflow = false;
};

// The now-playing line and its kind (0 neutral, 1 playing, 2 a problem).
std::string now_playing_status(bool on, bool supported, bool ready, bool reader_ok, std::string_view error,
                               std::string_view playing, int* kind_out);

// "1023 bytes", "2 KB" (the nearest whole KiB), "1.0 MB".
std::string format_bytes(uint64_t n);
// The local time as "YYYY-MM-DD HH:MM".
std::string format_time(int64_t t);

// The pad button's name in menus (the 16 buttons) and what the action does
// while driving (the first 20 actions); empty for the others.
std::string menu_name(q9native::input::Ds2 action);
std::string drive_name(q9native::input::Ds2 action);
// One row per distinct key, in the order the keys first appear.
std::vector<KeyRow> key_rows(const std::vector<q9native::input::KeyBinding>& bindings);

struct UnsavedCopy {
    std::string path;  // UTF-8
    int64_t time = 0;  // seconds since 1970
    bool has_time = false;
};

// One of the five save slots of the saves folder.
struct SaveSlot {
    int32_t number = 0;      // 1 to 5
    bool is_file = false;    // profile-<n>.sav is a regular file
    bool is_folder = false;  // a folder profile-<n> is in its place
    uint64_t size = 0;
    int64_t time = 0;
    bool has_time = false;
    bool active = false;  // the slot the game starts with
    std::string problem;  // why its profile cannot be used; empty when it reads
    std::vector<UnsavedCopy> unsaved;
};

// The Settings page's content for the launcher, in English: the page translates
// each text once, as it draws it.
q9settings::Content settings_content(const q9settings::Settings& settings, std::string_view hd_pack_change,
                                     bool hd_pack_in_use,
                                     const std::vector<std::pair<std::string, std::string>>& languages,
                                     std::string_view language_import_note, bool xbox_textures_imported,
                                     const std::vector<q9settings::Env::DjVoice>& dj_voices,
                                     std::string_view voice_import_note);
// The rows of the music section as the Music page shows them (untranslated).
std::vector<q9settings::Row> music_rows(const q9settings::Settings& settings, std::string_view note);
// Single music rows, or the empty row when the content has none.
q9settings::Row playlist_row(const q9settings::Settings& settings);
q9settings::Row custom_music_volume_row(const q9settings::Settings& settings);
q9settings::Row custom_music_loudness_row(const q9settings::Settings& settings);
q9settings::Row other_music_apps_row(const q9settings::Settings& settings, std::string_view note);

// How many values a toggle, choice or counted row offers; 0 for others.
uint64_t value_count(const q9settings::Row& row);
// The row's value moved one step (direction < 0 or > 0), wrapping at the ends
// when asked: (new index, changed).
std::pair<uint64_t, bool> step_value(const q9settings::Row& row, int direction, bool wrap);

// The five slots in order, with their files, times, problems and unsaved copies.
std::vector<SaveSlot> list_save_slots(const std::filesystem::path& saves);

// Tabs of the given widths laid out in the available width, the selected one
// scrolled into view when they do not fit.
StripLayout strip_layout(const std::vector<float>& widths, float available, size_t selected);
// The first window size for a display of the given size (unknown when < 1).
std::pair<int, int> default_window_size(int display_w, int display_h);

}  // namespace q9launcher
