// The App's installed mods, their order and what they lay over the disc, and
// the two ways the player changes them outside the Mods page's drawing:
// installing a mod and saving a changed order. Main thread only; an install
// runs on a thread of its own that shares only App::ModInstallJob.
//
//   refresh_mods      reads everything again from the data folder, then rebuilds
//   update_mod_set    rebuilds the selection, overlay and conflicts in memory
//   add_mod           starts installing a pack (archive or folder)
//   poll_mod_install  once a frame: the install's progress dialog, then its outcome
//   stop_mod_install  shut-down: cancels and joins an install under way
//   store_mod_order   writes mods.ini after a change of the order and reports it
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mod/install.h"

namespace q9launcher {

struct App;

// Reads the mods folder, mods.ini, mods-state.ini and the code mods' settings
// files again, then rebuilds the enabled set. Writes nothing.
void refresh_mods(App& app);

// Rebuilds the enabled set, the overlay and the conflicts from the mods and
// the order in memory (after the Mods page changes the order).
void update_mod_set(App& app);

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

// ---- Pure parts ----

// What add_mod tells: "Added <name> (<id> <version>, <n> file[s])." with
// " It is off: turn it on to use it." for a new mod, "Replaced ..." without it.
std::string added_text(const q9mod::InstallResult& r);
// A failed install's problems for its notice: the first six, one a line,
// then "\n... and <n> more" when there are more.
std::string problem_list_text(const std::vector<std::string>& problems);
// The name a pack without mod.ini gets: the source's last element, without
// its extension unless it is a folder.
std::string pack_name(const std::filesystem::path& source, bool folder);

}  // namespace q9launcher
