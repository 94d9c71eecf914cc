// The App's installed mods, their order and what they lay over the disc, and
// the two ways the player changes them outside the Mods page's drawing:
// installing a mod and saving a changed order. Main thread only; an install
// runs on a thread of its own that shares only App::ModInstallJob.
//
//   refresh_mods      reads everything again from the data folder, then rebuilds
//   read_mods_on_disk / take_mods   the same in two halves, the first for any thread
//   update_mod_set    rebuilds the selection, overlay and conflicts in memory
//   poll_mod_overlay  once a frame: takes the overlay a thread built, then a START GAME that waited
//   start_waits_for_overlay  START GAME's wait while the overlay is built
//   stop_mod_overlay  shut-down: waits for a build under way
//   add_mod           starts installing a pack (archive or folder)
//   poll_mod_install  once a frame: the install's progress dialog, then its outcome
//   stop_mod_install  shut-down: cancels and joins an install under way
//   store_mod_order   writes mods.ini after a change of the order and reports it
//   touch_mod_view    renews App::mod_view_revision (and mod_files_revision)
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asset/host_file.h"
#include "mod/install.h"
#include "mod/mod_set.h"

namespace q9launcher {

struct App;

// Reads the mods folder, mods.ini, mods-state.ini and the code mods' settings
// files again, then rebuilds the enabled set. Writes nothing.
void refresh_mods(App& app);

// What refresh_mods reads, read from the data folder on any thread.
struct ModsRead {
    q9mod::ModsOnDisk disk;
    std::vector<q9mod::ModState> states;
    std::string states_why;  // why mods-state.ini could not be read
    q9asset::Found states_found = q9asset::Found::nothing;
    std::map<std::string, std::vector<q9mod::SettingRow>> settings;
    std::map<std::filesystem::path, std::string> settings_unread;  // settings files that cannot be read, and why
};
ModsRead read_mods_on_disk(const std::filesystem::path& data_folder);
// refresh_mods's second half: the App's mods become what was read, then the
// enabled set is rebuilt.
void take_mods(App& app, ModsRead read);

// Rebuilds the enabled set, the overlay and the conflicts from the mods and
// the order in memory (after the Mods page changes the order). The selection
// changes at once; the overlay (which may apply patches through the mods
// folder's cache) is built here, or with mod_set_in_background on a thread
// of its own (one at a time: a request during a build starts again when it
// ends). Until poll_mod_overlay takes it, overlay and mod_conflicts stay the
// last whole ones.
void update_mod_set(App& app);

// In the frame that finds the overlay's build finished: joins its thread,
// takes the patch outcomes back and, when no newer request came meanwhile
// (else that one starts), makes it the App's overlay with its notes and
// conflicts, loads the game's look through it and starts a game that waited
// for it; returns true. While it runs, keeps the waiting start's dialog
// "Preparing the mods" up (Cancel drops the start). False otherwise.
bool poll_mod_overlay(App& app);

// START GAME while the overlay is built: remembers the start (safe mode and
// the extra arguments) for poll_mod_overlay, shows the waiting dialog and
// returns true. False, and nothing done, when no build runs.
bool start_waits_for_overlay(App& app, bool safe, const std::vector<std::string>& extra);

// Shut-down: drops a waiting start and waits for a build under way (it has
// no stop; its patches are bounded by their budgets).
void stop_mod_overlay(App& app);

// Waits for the build under way (and any newer one it starts) and takes its
// overlay, as poll_mod_overlay does; for a step that must not overlap it
// (a move of the data folder, whose cache it writes).
void wait_mod_overlay(App& app);

// Whether the Mods page says that its state is not whole yet: a build has
// run for kBuildLineDelay seconds (ui_seconds) or longer.
inline constexpr double kBuildLineDelay = 0.3;
bool overlay_build_shows(const App& app);

// Starts installing the mod in `source` (a zip archive, or a folder, links
// followed) into the mods folder on a thread of its own; nothing while an
// install runs. poll_mod_install takes the outcome and tells the player in
// mod_note and a dialog. A pack
// of the game's own files without mod.ini asks first whether to install it
// as a file-replacement mod (named `files_name` once answered); a mod whose
// id is installed already asks whether to replace it (allowed with
// `replace`). A new mod is off, also when a stale mods.ini line of its id
// said on; the game's look is loaded again after a mod is added.
void add_mod(App& app, const std::filesystem::path& source, bool replace, const std::string& files_name);

// While the install runs, shows its progress dialog "Installing a mod" (again
// after Back, never over another dialog) with Cancel, and returns false. In
// the frame that finds it finished: joins its thread, drops the job, closes
// its dialog and takes the outcome as add_mod says (a cancelled install:
// "Install cancelled: nothing was installed."); returns true. False when no
// install exists.
bool poll_mod_install(App& app);

// Cancels an install under way and joins its thread; what it staged is
// removed by the install itself. Nothing when none runs.
void stop_mod_install(App& app);

// Saves the App's order to mods.ini; mod_note becomes `done` + " Used from
// the next start." or "Cannot save the mods' order: <reason>" (failed; the
// order in memory keeps the change). Then rebuilds the mod set and loads the
// game's look again through the new overlay.
void store_mod_order(App& app, const std::string& done);

// Gives App::mod_view_revision a value that no App of this process had
// before, for every change of what the Mods page's cards are made from;
// with `files` mod_files_revision too (the mods read again, a consent).
void touch_mod_view(App& app, bool files);

// ---- Pure parts ----

// What add_mod tells: "Added <name> (<id> <version>, <n> file[s])." with
// " It is off: turn it on to use it." for a new mod, "Replaced ..." without it.
// In a language it comes translated (marked verbatim), the file count in that
// language's plural form; in English it is the plain text.
std::string added_text(const q9mod::InstallResult& r, std::string_view language = {});
// A failed install's problems for its notice: the first six, one a line,
// then "\n... and <n> more" when there are more.
std::string problem_list_text(const std::vector<std::string>& problems, std::string_view language = {});
// The name a pack without mod.ini gets: the source's last element, without
// its extension unless it is a folder.
std::string pack_name(const std::filesystem::path& source, bool folder);

}  // namespace q9launcher
