// The settings pages' content: tabs of rows that both the launcher's Settings
// page and the game's in-game menu draw, built from the Settings and the
// facts about the host (Env). Edits come back as Edit records (row_edit.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "settings/settings.h"

namespace q9settings {

enum RowKind : uint8_t { kHeading = 0, kToggle = 1, kChoice = 2, kCounted = 3, kAction = 4 };

inline constexpr uint8_t kLocked = 1;  // Row::flags bit 0
inline constexpr int32_t kNoColour = -1;
inline constexpr int32_t kGameColour = -2;  // in Row::swatches: the game's own colours

// Section heading ids are 0xFFFF0000 + n with a fixed n per heading.
constexpr int32_t heading_id(uint32_t n) { return static_cast<int32_t>(0xFFFF0000u + n); }

struct Row {
    int32_t id = 0;
    uint8_t kind = kHeading;
    std::string label;
    std::vector<std::string> values;  // value names
    uint64_t value = 0;               // index into values, or a counted row's step
    uint64_t count = 0;               // a counted row's number of steps
    std::string value_text;           // a counted row's value as shown
    std::string help;
    uint8_t flags = 0;  // bit 0: locked
    int32_t swatch = kNoColour;
    std::vector<int32_t> swatches;  // one colour per value name on paint rows
    bool operator==(const Row&) const = default;
};

struct Tab {
    std::string name;
    std::vector<Row> rows;
    bool operator==(const Tab&) const = default;
};

inline constexpr size_t kPromptWords = 19;

struct Content {
    struct Picker {
        bool open = false;
        float hue = 0, saturation = 0, value = 0;
        bool fine = false;
        bool operator==(const Picker&) const = default;
    };

    std::vector<Tab> tabs;
    std::string message;
    std::string title = "SETTINGS";
    bool dialog = false;
    std::string hints = "UP / DOWN  SELECT     LEFT / RIGHT  CHANGE     CONFIRM  CHOOSE";
    std::string back_hint = "BACK  CLOSE AND SAVE";
    Picker picker;
    uint8_t device = 0;  // 2: mouse prompts; otherwise controller glyphs
    std::array<std::string, kPromptWords> prompt_words = {
        "MOVE",  "CHANGE", "CHOOSE",      "CLOSE AND SAVE", "SECTION", "REBIND", "ADD",  "REMOVE", "DEFAULT", "CLICK",
        "WHEEL", "SCROLL", "RIGHT CLICK", "CLOSE",          "HUE",     "SHADE",  "FINE", "OK",     "CANCEL"};
    bool operator==(const Content&) const = default;
};

// One change reported by a settings page or the in-game menu.
struct Edit {
    uint32_t id = 0;
    uint64_t value = 0;
    int32_t action = 0;  // 0, -1 / +1 for a left / right press, 2 for a reset
    bool is_action = false;
};

struct Env {
    struct Portable {
        bool available = false;
        bool on = false;
        int32_t requested = -1;  // 0 off, 1 on, -1 none
        std::string reason;      // why the mode cannot be switched now
    };
    struct DjVoice {
        std::string code;  // "FR", "GE", "IT" or "SP"
        std::string name;
        uint64_t offered_bytes = 0;
        uint64_t imported_bytes = 0;
        int32_t progress = -1;  // percent of a running import, negative when none
        bool training = false;  // the training videos pack rather than the DJ's lines
    };
    struct BindingRow {
        std::string label, value, help;
        int32_t id = 0;  // 0: the next free id from 310 to 349
    };

    bool hd_pack_chosen = false;
    bool hd_pack_in_use = false;
    std::string hd_pack_change;
    bool xbox_textures_imported = false;
    bool custom_music_rows = false;
    std::string music_folder_note;
    std::string other_music_note;
    std::vector<std::pair<std::string, std::string>> languages;  // {code, name}
    bool language_imports = false;
    std::string language_import_note;
    std::vector<DjVoice> dj_voices;
    std::string voice_import_note;
    int32_t save_file = 0;
    int32_t start_save_file = 0;
    std::array<bool, 5> save_files_present{};
    std::string save_folder;
    std::string save_result;
    std::vector<Row> mod_rows;
    std::vector<Tab> extra_tabs;
    bool for_launcher = false;
    bool graphics_api_choice = false;
    bool edit_bindings = false;
    uint64_t binding_player = 0;   // 0 player 1, 1 player 2, 2 shortcuts
    uint64_t binding_device = 0;   // 0 keyboard, 1 controller
    uint64_t binding_context = 0;  // 0 driving, 1 menus
    uint64_t controller_layout = 0;
    std::string auto_layout_text = "Auto: no controller, Xbox layout";
    std::vector<BindingRow> binding_rows;
    std::string last_binding_change;
    bool gyro_available = false;
    uint64_t gyro_steering = 0;
    uint64_t gyro_axis = 0;
    uint64_t gyro_sensitivity = 3;
    uint64_t gyro_dead_zone = 2;
    uint64_t gyro_recentre = 1;
    std::vector<std::string> gyro_recentre_names;
    Portable portable;
};

// Row builders shared by the tabs.
Row heading_row(int32_t id, std::string label);
Row toggle_row(int32_t id, std::string label, bool on, std::string help);
// What a toggle row shows for its value: its second value name when on, its
// first when off; "On" / "Off" when the row lacks that name.
std::string toggle_text(const Row& row);
// Kind 4, locked (an information row) until the tab clears its flags.
Row action_row(int32_t id, std::string label, std::string value_name, std::string help);
// Kind 2; the index is limited to the last value name.
Row choice_row(int32_t id, std::string label, std::vector<std::string> values, int64_t index, std::string help);
Row counted_row(int32_t id, std::string label, uint64_t count, uint64_t step, std::string value_text, std::string help);

Row launcher_at_start_row(const Settings& settings);
// `now`: the change happens at once (the launcher) rather than at the next start.
Row portable_row(const Env::Portable& portable, bool now);

// Row ids (headings included) that occur more than once, each once, in the
// order of their second occurrence. Empty for a correct content.
std::vector<int32_t> duplicate_ids(const Content& content);

// -1, 0, 30, 60, 120, 144, 165, 240, with a positive `frame_cap` that is none
// of them inserted in order among the positive entries.
std::vector<int32_t> frame_cap_values(int32_t frame_cap);

// Appends the AUDIO tab's rows (race sounds and the music section) to `tab`.
// The launcher's Music page builds with custom_music_rows and takes the rows
// after the "MUSIC" heading.
void music_section(Tab& tab, const Settings& settings, const Env& env);

// The whole content: DISPLAY, GRAPHICS, EFFECTS, CAR, CONTROLS, AUDIO, GAME,
// EXTRAS, SAVES (while a save file is in use), MODS, then the Env's tabs.
Content build_content(const Settings& settings, const Env& env);

}  // namespace q9settings
