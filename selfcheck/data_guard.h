// Leaving the player's data as it was: the self-check run keeps the
// launcher's own files of the data folder before its first step and puts each
// back at its end, byte for byte, with its mode and modification time (or
// removes it when it was not there), and removes the empty folders the run
// made. A check that writes one of those files keeps it the same way and puts
// it back as it ends. What the run keeps is also on disk for as long as it
// runs (app/check_journal.h), so that a run that is killed is undone by the
// next start. A name that is a link is kept as the link: while the run lasts
// a copy of the file it leads to stands in its place (open_check_journal),
// so nothing the run writes goes through it, and the link is what comes back.
// Anything else under such a name (a folder, a pipe) is the player's and is
// left alone.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/check_journal.h"

namespace q9launcher::selfcheck {

// One file as it was, and the scratch marker: app/check_journal.h, where the
// start-up that puts a killed run's journal back finds them.
using q9launcher::keep_file;
using q9launcher::KeptFile;
using q9launcher::kScratchMarker;
using q9launcher::put_back;

// Everything the run keeps of the data folder.
struct DataGuard {
    std::filesystem::path data_dir;
    std::vector<KeptFile> files;
    std::set<std::filesystem::path> folders;  // the folders under data_dir (and it) before the run
    bool data_dir_existed = false;
};

// Keeps the launcher's files and notes the folders (at most `folder_cap` of
// them; past that, none is removed at the end).
DataGuard keep_data(const std::filesystem::path& data_dir, size_t folder_cap = 100000);
// The journal of the guard: its files by name (kKeptFileNames), and the
// scratch folders of kScratchFolderNames.
CheckJournalContent journal_content(const DataGuard& guard);
// Puts every kept file back and removes the empty folders that were not
// there before, deepest first. Prints one line on standard error for each
// file it cannot put back; returns how many those were.
int put_back_data(const DataGuard& guard);

// Whether the folder can be the check's: nothing is at its name, or it is a
// scratch folder with its marker. False with the reason otherwise
// ("<folder> is not the check's own: it is left alone").
bool scratch_folder_usable(const std::filesystem::path& folder, std::string* err = nullptr);
// Creates the scratch folder with its marker (kScratchMarker); false (and
// nothing made) when the name is taken by anything without the marker. Every
// scratch folder a check makes is one of kScratchFolderNames, so that a
// killed run's journal names it.
bool make_scratch_folder(const std::filesystem::path& folder, std::string* err = nullptr);
// Removes a scratch folder that holds the marker; nothing otherwise.
void remove_scratch_folder(const std::filesystem::path& folder);

}  // namespace q9launcher::selfcheck
