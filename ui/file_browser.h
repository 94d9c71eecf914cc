// The launcher's own file list as a model: a places column, one folder's
// folders and matching files, a status line that says whether the folder
// shown is the right one for what is being chosen, and what Select, Back,
// Start and the keys do. It works without a window: each operation changes a
// BrowserState and says, in a BrowserOutcome, whether the list stays open,
// closes, hands a path on or hands over to the "Type a path" dialog; the App
// holds the state (open exactly while it holds one) and acts on the outcome.
//
//   open_file_browser        a fresh list for a kind and the current value
//   browser_open_folder      show a folder
//   browser_open_entry       Select on the focused row
//   browser_back             Back: up a folder, to the places, or closed
//   browser_choose           Start: the folder shown (a save: a free name in it)
//   browser_type_path        hand over to the "Type a path" dialog
//   browser_step             the direction and page actions
//   browser_key              a key
//   browser_click ...        the pointer, on the rectangles of the last drawing
//   lay_out_browser          the drawing's geometry (writes the rectangles)
//   browser_panel            where its opaque panel lies
#pragma once

#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_rect.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_check.h"
#include "ui/folder_list.h"
#include "ui/path_choice.h"

namespace q9launcher {

struct BrowserState {
    DialogKind kind = DialogKind::HdPack;
    std::string title;
    std::vector<std::string> extensions;
    bool choose_file = false;
    bool choose_folder = true;
    std::string save_name;  // ExportSave: the file name the save is written under
    std::filesystem::path folder;
    std::vector<BrowseEntry> entries;
    uint64_t hidden_files = 0;
    bool truncated = false;
    std::vector<BrowsePlace> places;
    int32_t column = 1;  // 0 places, 1 entries
    int32_t selected = 0;
    int32_t place = 0;
    int32_t first_row = 0;
    int32_t page_rows = 1;  // entry rows that fit, from the drawing; at least 1
    bool keep_in_view = true;
    std::string note;  // shown instead of the hint
    std::string hint;  // in a controller's words ("Start chooses it", "A on a file")
    std::string hint_keys;  // the same in the keyboard's words ("Space", "Enter on a file")
    int32_t hint_good = 0;  // 1: the folder, or a file in it, is the right one
    // As last drawn; empty rectangles for rows not drawn.
    std::vector<SDL_FRect> entry_rects;
    std::vector<SDL_FRect> place_rects;
    SDL_FRect list_rect{};
    SDL_FRect up_rect{};
    SDL_FRect type_rect{};
    SDL_FRect cancel_rect{};
    SDL_FRect choose_rect{};  // empty unless choose_folder
};

// What the list needs from outside, gathered once when it opens.
struct BrowserContext {
    std::filesystem::path launcher_dir;
    std::filesystem::path home, desktop, documents, downloads, music;  // empty when unknown
    std::vector<MemcardPlace> memcards;                                // existing PCSX2 memory-card places
    ProgramTest program = default_program_test();                      // what the game-data hint accepts
    std::vector<std::filesystem::path> mount_roots = default_mount_roots();
    std::string mount_user;
};
// The context of this system: SDL's user folders, the memory-card places
// given, the mounted media of this user.
BrowserContext browser_context(const std::filesystem::path& launcher_dir, const ProgramTest& program,
                               std::vector<MemcardPlace> memcards);

// What the App does after an operation.
struct BrowserOutcome {
    enum Action {
        Stay,      // the list stays open
        Close,     // close the list
        Choose,    // close the list, then hand `path` on with `kind`
        TypePath,  // close the list, then ask for a path (`kind`, `title`, `text`)
    };
    Action action = Stay;
    DialogKind kind = DialogKind::HdPack;
    std::string path;   // Choose: UTF-8
    std::string title;  // TypePath
    std::string text;   // TypePath: the prefilled text
};

// A fresh list for the kind, opened at the current value (a file in it
// focused), else the nearest existing folder above, else Documents (a save
// export) or home, else the launcher's folder; with the note when not empty.
// For ExportSave `current` is the proposed file name.
BrowserState open_file_browser(DialogKind kind, const std::string& current, const std::string& note,
                               const BrowserContext& context);
// Shows the folder with `select` (a name in it, or empty) focused and the
// kind's hint; false with the note "Cannot open <folder>: <reason>" and
// nothing else changed when it cannot be listed.
bool browser_open_folder(BrowserState& state, const std::filesystem::path& folder, const std::filesystem::path& select,
                         const ProgramTest& program);
BrowserOutcome browser_open_entry(BrowserState& state, const ProgramTest& program);
BrowserOutcome browser_back(BrowserState& state, const ProgramTest& program);
BrowserOutcome browser_choose(BrowserState& state);
BrowserOutcome browser_type_path(const BrowserState& state);

// ExportSave: folder/save_name, else the first free of <stem>-2<ext> to
// <stem>-999<ext>; empty when every one is taken (nothing is overwritten).
// A name whose status cannot be read ends the search with that name.
std::filesystem::path free_save_path(const std::filesystem::path& folder, const std::string& save_name);

// The direction and page actions; each also sets keep_in_view.
enum class BrowserStep { Up, Down, Left, Right, PageUp, PageDown };
void browser_step(BrowserState& state, BrowserStep step);
// A key pressed while the list is open and no dialog is; PageUp and PageDown
// are the caller's to hold back while the game is watched or a direct start
// is pending.
BrowserOutcome browser_key(BrowserState& state, SDL_Keycode key, const ProgramTest& program);
// A left click at (x, y): places, then entries, then the buttons.
BrowserOutcome browser_click(BrowserState& state, float x, float y, const ProgramTest& program);
// A right click at height y in a window `height` high: Back, unless the
// folder is a root or the click is on the title or the buttons.
BrowserOutcome browser_right_click(BrowserState& state, float y, float height, const ProgramTest& program);
// The wheel moved by `notches` (up positive): three rows a notch.
void browser_wheel(BrowserState& state, float notches);

// ---- Drawing geometry ----

// Where the drawing puts what is not in BrowserState. Window coordinates.
struct BrowserGeometry {
    SDL_FRect panel{};
    float buttons_y = 0;
    float hint_top = 0;      // the pad hints or the key help line
    float bottom_limit = 0;  // where the columns end
    float places_width = 0;
    bool scroll_bar = false;
    SDL_FRect scroll_thumb{};
};
// The list's opaque panel in a window W x H: at most 1140 wide, centred,
// 16 from the top and the bottom.
SDL_FRect browser_panel(float width, float height);
// The four button labels' widths at 16 px bold: choose, Cancel, Type a path,
// Up a folder (the first is ignored unless choose_folder).
using BrowserLabelWidths = std::array<float, 4>;
// Lays the list out in a window W x H: writes page_rows, first_row (kept in
// view, then clamped) and every rectangle of the state.
BrowserGeometry lay_out_browser(BrowserState& state, float width, float height, bool pad_hints,
                                const BrowserLabelWidths& label_widths);

// The label of the choose button: "Save here" for a save export, else
// "Choose this folder".
const char* browser_choose_label(DialogKind kind);
// The line shown in an empty entries column.
std::string browser_empty_text(uint64_t hidden_files);
// The folder line: the text, or "..." and its end, to fit max_width.
std::string elide_front(std::string_view text, float max_width, const std::function<float(std::string_view)>& width);
// The key help line, each word passed through `tr`.
std::string browser_key_help(const BrowserState& state, const std::function<std::string(std::string_view)>& tr);

// A hint or note in the keyboard's words: the buttons named as "Start" and
// "A on" become the keys that do the same in the list, Space and Enter.
std::string keyboard_words(std::string_view pad_words);
// The note shown when Enter / A opens a file where only folders are chosen.
inline constexpr const char* kFilesShownNote =
    "The files are shown to help you find the folder: Start chooses the folder they are in.";

// The pad hints, in order (button name as the hint bar knows it, label).
struct BrowserHint {
    const char* button;  // "cross", "circle", "start", "triangle", "square", "select"
    const char* label;
};
std::vector<BrowserHint> browser_pad_hints(const BrowserState& state);

}  // namespace q9launcher
