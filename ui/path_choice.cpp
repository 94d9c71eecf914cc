/*
 * Holds what each kind of file or folder choice needs and carries a choice from request to action.
 * use_own_list decides between the launcher's list and the system's dialog; for the latter,
 * system_dialog_location gives the start and show_system_dialog opens it by the rules of the kind.
 * SDL's answer becomes a DialogResult through dialog_result_from, and dialog_action says what to
 * do with it. A dialog that fails leads back to the launcher's own list.
 */
#include "ui/path_choice.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// SDL keeps pointers to the filters until the dialog answers: they live for
// the whole run.
constexpr SDL_DialogFileFilter kSaveFilter[] = {{"Vantor 3 port save (*.sav)", "sav"}};
// Patterns are extensions without a dot, separated by semicolons; "*" lets every file through.
constexpr SDL_DialogFileFilter kSavesFilters[] = {{"Saves and memory cards", "sav;psu;max;ps2;mcd;bin"},
                                                  {"All files", "*"}};
constexpr SDL_DialogFileFilter kDiscFilters[] = {{"Disc images (*.iso, *.bin, *.chd)", "iso;bin;chd"},
                                                 {"All files", "*"}};
constexpr SDL_DialogFileFilter kModFilters[] = {{"Mods (*.q9mod, *.zip)", "q9mod;zip"}, {"All files", "*"}};
constexpr SDL_DialogFileFilter kImageFilters[] = {{"Images (*.png, *.jpg)", "png;jpg;jpeg"}, {"All files", "*"}};
constexpr SDL_DialogFileFilter kXboxFilters[] = {{"Xbox disc images (*.iso, *.xiso)", "iso;xiso"}, {"All files", "*"}};
constexpr SDL_DialogFileFilter kCarFilters[] = {{"Prototype car files (*.vgv, *.vtv)", "vgv;vtv"}, {"All files", "*"}};

// Shorthand for the table below; rules() turns it into the two flags, and Either sets both.
enum class Chooses { File, Folder, Either };

// `filters` is a view and not a copy, so it must point to the static arrays above. Left out, it is
// empty and the dialog opens without filters.
KindRules rules(const char* title, std::vector<std::string> extensions, Chooses chooses, SystemDialog dialog,
                std::span<const SDL_DialogFileFilter> filters = {}, bool allow_many = false) {
    KindRules r;
    r.title = title;
    r.extensions = std::move(extensions);
    r.choose_file = chooses != Chooses::Folder;
    r.choose_folder = chooses != Chooses::File;
    r.dialog = dialog;
    r.filters = filters;
    r.allow_many = allow_many;
    return r;
}

// A missing path or a failed lookup counts as no file; the error_code overload keeps it from
// throwing.
bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// An empty text stays empty, since adding a separator would turn it into the root folder.
std::string with_trailing_separator(std::string text) {
    if (!text.empty() && text.back() != '/') text += '/';
    return text;
}

// An unset variable and an empty one look the same to the callers. The test is needed because a
// std::string cannot be made from a null pointer.
std::string env_text(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

// The extensions do not reach the system's dialog, which gets only the filters. Where a file or a
// folder will do, the system's dialog can still offer just one of them: GameFolder opens the
// folder dialog, GameImage the file dialog.
KindRules kind_rules(DialogKind kind) {
    using D = SystemDialog;
    const std::vector<std::string> discs = {"iso", "bin", "chd"};
    // The game's own data also lists cue sheets: choosing one says which
    // image it stands for.
    const std::vector<std::string> game_discs = {"iso", "bin", "chd", "cue"};
    const std::vector<std::string> pictures = {"png", "jpg", "jpeg"};
    switch (kind) {
        case DialogKind::HdPack:
            return rules("Choose the HD texture pack folder", {"dds", "png"}, Chooses::Folder, D::Folder);
        case DialogKind::GameFolder:
            return rules("Choose the game data folder or disc image", game_discs, Chooses::Either, D::Folder);
        case DialogKind::ExportSave:
            // The only kind with a save dialog, although its rules choose a folder.
            return rules("Export the save to a folder", {}, Chooses::Folder, D::SaveFile, kSaveFilter);
        case DialogKind::ImportSave:
            return rules("Import a save file", {"sav", "psu", "max", "ps2", "mcd", "bin"}, Chooses::File, D::OpenFile,
                         kSavesFilters);
        case DialogKind::ImportFolderCard: return rules("Import a folder card", {}, Chooses::Folder, D::Folder);
        case DialogKind::GameImage:
            return rules("Choose the game's disc image or folder", game_discs, Chooses::Either, D::OpenFile,
                         kDiscFilters);
        case DialogKind::MusicFolder:
            return rules("Choose your music folder", {"mp3", "flac", "ogg", "oga", "wav"}, Chooses::Folder, D::Folder);
        case DialogKind::ModFile:
            return rules("Add a mod: choose its .q9mod or .zip file", {"q9mod", "zip"}, Chooses::File, D::OpenFile,
                         kModFilters);
        case DialogKind::LanguageDisc:
            return rules("Choose a European disc image of the game (its languages are copied)", discs, Chooses::Either,
                         D::OpenFile, kDiscFilters);
        case DialogKind::SaveFolder: return rules("Choose the save folder", {}, Chooses::Folder, D::Folder);
        case DialogKind::SteamCover:
            return rules("Choose a cover picture for Steam (PNG or JPEG)", pictures, Chooses::File, D::OpenFile,
                         kImageFilters);
        case DialogKind::SteamBackground:
            return rules("Choose a background picture for Steam (PNG or JPEG)", pictures, Chooses::File, D::OpenFile,
                         kImageFilters);
        case DialogKind::SteamLogo:
            return rules("Choose a logo picture for Steam (PNG or JPEG)", pictures, Chooses::File, D::OpenFile,
                         kImageFilters);
        case DialogKind::ModFolder:
            return rules("Add a mod: choose its folder (a mod, or a pack of the game's files)", {}, Chooses::Folder,
                         D::Folder);
        case DialogKind::XboxImage:
            return rules("Choose your Xbox disc image of the game (.iso or .xiso)", {"iso", "xiso"}, Chooses::File,
                         D::OpenFile, kXboxFilters);
        case DialogKind::PrototypeImage:
            return rules("Choose your disc image of a June 2004 prototype or demo (.iso, .bin or .chd)", discs,
                         Chooses::File, D::OpenFile, kDiscFilters);
        case DialogKind::PrototypeCar:
            // The only kind that allows several files at once; dialog_action has a case of its own
            // for them.
            return rules("Choose a prototype car file (.VGV or .VTV)", {"vgv", "vtv"}, Chooses::File, D::OpenFile,
                         kCarFilters, true);
        case DialogKind::PrototypeFolder:
            return rules("Choose a folder with prototype car files (its folders are searched too)", {"vgv", "vtv"},
                         Chooses::Folder, D::Folder);
        case DialogKind::CarModFolder:
            return rules("Custom cars: choose the folder of a car mod", {"vgv"}, Chooses::Folder, D::Folder);
        case DialogKind::CarPack:
            return rules("Custom cars: choose a car pack (a .zip file, or its folder)", {"zip"}, Chooses::Either,
                         D::Folder);
    }
    // For a kind value outside the cases above, which the cast in kind_from_userdata can produce.
    return rules("Choose", {}, Chooses::Folder, D::Folder);
}

// Filled by position, so the order here must stay that of DialogEnv's fields.
DialogEnv dialog_env() {
    return {env_text("Q9LAUNCHER_FILE_DIALOG"), env_text("SteamGamepadUI"), env_text("SteamTenfoot"),
            env_text("XDG_CURRENT_DESKTOP")};
}

// The file dialog variable is tested first and wins over everything else, but only with exactly
// "launcher" or "system"; other values leave the choice to the input mode and the Steam and
// gamescope signs. With "system", even a controller player gets the system's dialog.
bool use_own_list(const DialogEnv& env, bool pad_mode, bool touch_mode) {
    if (env.file_dialog == "launcher") return true;
    if (env.file_dialog == "system") return false;
    return pad_mode || touch_mode || env.steam_gamepad_ui.starts_with('1') || env.steam_tenfoot.starts_with('1') ||
           env.xdg_current_desktop.find("gamescope") != std::string::npos;
}

// Imports with no current path start at the first memory card folder, or at no particular place
// when there is none. Other kinds keep their current path, apart from a disc image under
// GameFolder.
std::string system_dialog_location(DialogKind kind, const std::string& current,
                                   const std::vector<MemcardPlace>& memcards) {
    if ((kind == DialogKind::ImportSave || kind == DialogKind::ImportFolderCard) && current.empty()) {
        if (memcards.empty()) return {};
        return with_trailing_separator(utf8_of(memcards.front().folder));
    }
    // This kind opens a folder dialog, which cannot start at an image file, so the file's folder
    // is used: /games/disc.iso gives /games/. A bare disc.iso has no parent and gives an empty
    // text.
    if (kind == DialogKind::GameFolder && !current.empty()) {
        const fs::path path = path_from_utf8(current);
        if (regular_file_at(path)) return with_trailing_separator(utf8_of(path.parent_path()));
    }
    return current;
}

// The number itself is stored in the pointer, so there is nothing to free and it must never be
// dereferenced. kind_from_userdata turns it back.
void* kind_userdata(DialogKind kind) { return reinterpret_cast<void*>(static_cast<uintptr_t>(kind)); }

DialogKind kind_from_userdata(void* userdata) {
    return static_cast<DialogKind>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(userdata)));
}

// Only starts the dialog; the answer arrives through `callback`, with `userdata` handed on as
// given.
void show_system_dialog(SDL_Window* window, DialogKind kind, const std::string& location,
                        SDL_DialogFileCallback callback, void* userdata) {
    const KindRules r = kind_rules(kind);
    // Null leaves the starting place to SDL.
    const char* start = location.empty() ? nullptr : location.c_str();
    const int count = static_cast<int>(r.filters.size());
    // `r` ends with this function while the dialog may still be open; the pointer stays valid
    // because it leads to a static array and not into `r`.
    const SDL_DialogFileFilter* filters = count > 0 ? r.filters.data() : nullptr;
    switch (r.dialog) {
        case SystemDialog::SaveFile: SDL_ShowSaveFileDialog(callback, userdata, window, filters, count, start); break;
        case SystemDialog::OpenFile:
            SDL_ShowOpenFileDialog(callback, userdata, window, filters, count, start, r.allow_many);
            break;
        // One folder at a time, whatever allow_many says.
        case SystemDialog::Folder: SDL_ShowOpenFolderDialog(callback, userdata, window, start, false); break;
    }
}

// Reads SDL's three answers: a null list is a failure, a list without a first entry a cancel,
// anything else a choice. A cancel leaves both `chosen` and `failed` unset.
DialogResult dialog_result_from(DialogKind kind, const char* const* files, std::string_view error) {
    DialogResult r;
    r.kind = kind;
    if (!files) {
        r.failed = true;
        r.error = error;
        return r;
    }
    if (!files[0] || !*files[0]) return r;  // cancelled
    r.chosen = true;
    r.path = files[0];
    // The list ends with a null pointer. Empty entries are skipped, so "a.vgv", "", "b.vgv" gives
    // two paths; the first one always equals `path`.
    for (const char* const* f = files; *f; ++f)
        if (**f) r.paths.emplace_back(*f);
    return r;
}

// One prototype car is applied like any other choice; two or more go to ImportCars. A cancel does
// nothing, while a failure opens the launcher's list so that the player can still choose.
DialogAction dialog_action(const DialogResult& result) {
    if (result.chosen) {
        if (result.kind == DialogKind::PrototypeCar && result.paths.size() > 1) return DialogAction::ImportCars;
        return DialogAction::Apply;
    }
    if (result.failed) return DialogAction::OwnList;
    return DialogAction::Nothing;
}

// The length is passed to the print because a string_view need not end with a null character.
std::string no_dialog_note(std::string_view error) {
    // SDL's text names its back ends (portal, zenity, exit codes): it goes to
    // the console, and the player reads what to do.
    std::fprintf(stderr, "q9launcher: no file dialog: %.*s\n", static_cast<int>(error.size()), error.data());
    return "There is no file dialog on this system: choose here, or type the path.";
}

// Compares the enumerators' numbers, so reordering DialogKind or inserting a kind changes the
// answer. Both ranges include their ends: 9, 12, 14 and 17 give false, 8, 13 and 18 give true.
bool refreshes_after_choice(DialogKind kind) {
    const auto v = static_cast<uint32_t>(kind);
    return !((v >= 9 && v <= 12) || (v >= 14 && v <= 17));
}

}  // namespace q9launcher
