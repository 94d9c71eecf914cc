// The Saves page's operations on the save folder and its files: changing the
// save folder (a write test, then maybe a copy of the saves), and the dialogs
// that ask before an import into the file in use, before a damaged file is
// set aside, and before the progress the game kept beside a file is used.
// Each reports in the App's saves_note / saves_note_failed and re-reads what
// the pages show. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/page_helpers.h"

namespace q9launcher {

struct App;

// Whether two paths name the same folder: the file system says so, else the
// weakly canonical (or, failing that, the given) paths are lexically equal.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder the player picked for the saves (the default folder for "Use
// the default folder"): refused when it is the folder in use or not a
// folder, used at once when it holds saves or the folder in use holds none,
// else a dialog asks whether to copy the saves there.
void choose_saves_folder(App& app, const std::filesystem::path& chosen);
// Makes the folder the save folder (from the next start) after a write test,
// copying the saves in use into it first when asked; launcher.ini keeps it.
void apply_saves_folder(App& app, const std::filesystem::path& chosen, bool copy);

// The name of the write test's file; the test creates it exclusively, so it
// never touches a file of that name it did not make.
inline constexpr const char* kSavesWriteCheck = ".q9port-write-check";

// The dialog before an import into the active file; its button opens the
// chooser for a save file, or for a folder card.
void confirm_import(App& app, bool folder_card);
// The dialog before setting the slot's profile aside; `why` is its problem.
void confirm_set_aside(App& app, int slot, const std::string& why);
// The dialog before the unsaved copy `from` (shown as `name`) replaces the
// slot's profile.
void confirm_use_unsaved(App& app, int slot, const std::filesystem::path& from, const std::string& name);

// The slot's first unsaved copy whose file name launcher.ini's unsaved_left
// does not list.
std::optional<UnsavedCopy> first_unsaved_not_left(const App& app, const SaveSlot& slot);
// Adds the copy's file name to unsaved_left (dropping names whose files are
// gone), writes launcher.ini (a failure is not reported) and refreshes.
void remember_unsaved_left(App& app, const std::filesystem::path& copy);

}  // namespace q9launcher
