// Choosing a path: what each kind of path is for, which system dialog asks
// for it, when the launcher's own file list asks instead, and how a system
// dialog's answer reads. The App's side (its dialog queue, the own list it
// holds, the handling of the chosen path) builds on these.
//
//   DialogKind, kind_rules   the twenty kinds: titles, filters, what is chosen
//   use_own_list             the own list or the system dialog
//   system_dialog_location   where the system dialog starts
//   show_system_dialog       the SDL call
//   dialog_result_from       the answer SDL's callback hands over
//   dialog_action            what the frame does with one answer
#pragma once

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/folder_list.h"

namespace q9launcher {

// What a chosen path is for. A value above 19 chooses a folder with the
// title "Choose" and is otherwise ignored.
enum class DialogKind : uint32_t {
    HdPack = 0,
    GameFolder = 1,
    ExportSave = 2,
    ImportSave = 3,
    ImportFolderCard = 4,
    GameImage = 5,
    MusicFolder = 6,
    ModFile = 7,
    LanguageDisc = 8,
    SaveFolder = 9,
    SteamCover = 10,
    SteamBackground = 11,
    SteamLogo = 12,
    ModFolder = 13,
    XboxImage = 14,
    PrototypeImage = 15,
    PrototypeCar = 16,
    PrototypeFolder = 17,
    CarModFolder = 18,
    CarPack = 19,
};
constexpr uint32_t kLastDialogKind = 19;

// One answer of a system dialog. Neither flag set: the player cancelled.
struct DialogResult {
    DialogKind kind = DialogKind::HdPack;  // the kind the dialog was opened for
    bool chosen = false;                   // at least one path was chosen
    bool failed = false;                   // the dialog failed or is not available
    std::string path;                      // the first chosen path (UTF-8)
    std::string error;                     // SDL's reason when failed
    std::vector<std::string> paths;        // every chosen path, in the dialog's order
};

enum class SystemDialog { Folder, OpenFile, SaveFile };

// How a kind is asked for.
struct KindRules {
    const char* title = "Choose";         // of the own list and the "Type a path" dialog
    std::vector<std::string> extensions;  // files the own list shows (lower case, no dot)
    bool choose_file = false;             // the own list chooses a file
    bool choose_folder = true;            // the own list chooses the folder shown
    SystemDialog dialog = SystemDialog::Folder;
    std::span<const SDL_DialogFileFilter> filters;  // static: SDL reads them until it answers
    bool allow_many = false;                        // the system dialog takes several files
};
KindRules kind_rules(DialogKind kind);

// The switches of the environment that choose the way of asking.
struct DialogEnv {
    std::string file_dialog;          // Q9LAUNCHER_FILE_DIALOG: "launcher", "system" or anything else
    std::string steam_gamepad_ui;     // SteamGamepadUI
    std::string steam_tenfoot;        // SteamTenfoot
    std::string xdg_current_desktop;  // XDG_CURRENT_DESKTOP
};
DialogEnv dialog_env();  // read now
// True for the launcher's own list: asked for by Q9LAUNCHER_FILE_DIALOG
// ("launcher"), or, unless it says "system", with a controller or a touch
// screen in use, under Steam's gamepad UI or Big Picture, or on gamescope.
bool use_own_list(const DialogEnv& env, bool pad_mode, bool touch_mode);

// Where the system dialog starts: the current value, except that the save
// imports with none start in the first memory-card folder, and the game
// data, when it is a disc image, in the image's folder (both with a trailing
// "/", so that a dialog opens inside them). Empty: no start location.
std::string system_dialog_location(DialogKind kind, const std::string& current,
                                   const std::vector<MemcardPlace>& memcards);

// Shows the kind's system dialog with the window as parent; SDL answers
// through the callback with the user data, maybe on another thread, maybe at
// once from inside this call (so no lock the callback takes may be held).
void show_system_dialog(SDL_Window* window, DialogKind kind, const std::string& location,
                        SDL_DialogFileCallback callback, void* userdata);
// The kind carried as the dialog's user data, and back.
void* kind_userdata(DialogKind kind);
DialogKind kind_from_userdata(void* userdata);

// The answer as SDL gives it: no list is a failure with `error` (SDL's
// text); a list whose first path is missing or empty is a cancel (SDL 3.2's
// zenity back end answers a cancel with one empty path: taking it as a
// choice would forget the game data); else the chosen paths, empty ones
// left out.
DialogResult dialog_result_from(DialogKind kind, const char* const* files, std::string_view error);

// What the frame does with one answer.
enum class DialogAction {
    Nothing,     // cancelled
    Apply,       // the path goes to the chosen-path handling with its kind
    ImportCars,  // several prototype car files: one import of all of them
    OwnList,     // no system dialog: the own list opens with no_dialog_note
};
DialogAction dialog_action(const DialogResult& result);
// The own list's note when the system has no file dialog, in the player's
// words; SDL's `error` goes to the console line only.
std::string no_dialog_note(std::string_view error);

// The chosen-path handling re-reads what the pages show after every kind but
// the saves folder, the Steam pictures, the Xbox import and the prototype cars.
bool refreshes_after_choice(DialogKind kind);

}  // namespace q9launcher
