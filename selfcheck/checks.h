// The feature checks of the self-check's steps that drive real moves,
// imports and dialogs on scratch folders: portable mode, Add to Steam, a
// files pack on the Mods page, the Xbox texture import, prototype cars, DJ
// voices, the save folder and the names drawn verbatim. Each prints its
// PASS / FAIL lines (or nothing where it holds, for the checks that print
// only failures) and leaves the App in the state its step's shot shows.
//
// None of them replaces or removes anything of the player's: a check that
// would (an import of theirs, a name it needs taken) prints
//   q9launcher: <name> check SKIPPED (<reason>)
// and changes nothing. Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

struct App;

namespace selfcheck {

struct Run;

// ---- Shared by the checks (selfcheck/check_support.cpp) ----

// Closes the open dialog without running any of its actions.
void close_dialog(App& app);
// Focuses the open dialog's first button of that label and selects it;
// false when no dialog is open or no label matches.
bool press_button(App& app, std::string_view label);
// Takes a copy of the open dialog's first button action, closes the dialog
// and runs the copy; false when no dialog with buttons is open.
bool press_first_button(App& app);
// Something is at the path (a link counts as itself); errors count as nothing.
bool path_exists(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);
// "PASS" or "FAIL".
inline const char* verdict(bool ok) { return ok ? "PASS" : "FAIL"; }
// "q9launcher: <name> check SKIPPED (<reason>)"
void print_skipped(std::string_view name, std::string_view reason);
// A check's own picture: two frames drawn (so the last input shows), then the
// window written to `file` and its path printed as the driver prints a shot.
void write_check_shot(App& app, const std::filesystem::path& file);
// Creates the parent folders (errors ignored), then writes the bytes as the
// file's whole content; false when it cannot be written.
bool write_file_with_folders(const std::filesystem::path& path, std::string_view bytes);
bool write_file_with_folders(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The texts the text renderer draws in one frame of the current page.
std::vector<std::string> frame_texts(App& app);

// ---- Portable mode (steps 20 to 29) ----

// One stage (0 to 9; any other number runs 8); the failed assertions.
int portable_check(Run& run, int stage);

// ---- Add to Steam (steps 6 to 11) ----

void show_steam_group(App& app);
// Each true when its check failed.
bool steam_add_check(Run& run);
bool steam_again_check(Run& run);
bool steam_running_check(Run& run, bool running);
// Step 11: the player's pictures, the made-up Steam and the status back.
void steam_reset(Run& run);

// ---- A files pack on the Mods page (step 12) ----

void files_pack_check(Run& run);

// ---- The Xbox texture import (steps 14 to 19) ----

// One stage (0 to 4; any other number runs 5); the failed assertions.
int xbox_textures_check(Run& run, int stage);

// ---- Prototype cars (steps 35 to 37) ----

void beta_cars_check(Run& run);
void beta_donor_check(Run& run);
// The first part of step 37: the question closed, the made-up cars gone.
void beta_cleanup(Run& run);

// ---- The car pack of Q9LAUNCHER_SHOT_CARPACK (steps 62 and 63) ----

// Opens the pack for the Game data page; a pack that cannot be read fails.
void carpack_open(Run& run);
// Imports the open pack's chosen cars; PASS with the page's note when some
// were imported.
void carpack_import(Run& run);
// At the run's end: the car folders the import added are removed.
void carpack_cleanup(Run& run);

// ---- DJ voices (steps 38 to 44) ----

void dj_offer_check(Run& run);
void dj_importing(Run& run);
void dj_import_check(Run& run);
void dj_cancel_check(Run& run);
void dj_remove_confirm(Run& run);
void dj_remove_check(Run& run);
void dj_end(Run& run);

// ---- The save folder (step 45) ----

// The failed assertions.
int save_folder_check(App& app, const std::filesystem::path& dir);

// ---- Names drawn as they are (step 91) ----

// The failed parts (0 to 5).
int verbatim_check(App& app);

}  // namespace selfcheck
}  // namespace q9launcher
