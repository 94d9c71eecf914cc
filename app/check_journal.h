// The self-check's journal. A check run (--screenshot) changes the launcher's
// own files of the data folder as it goes and puts each back at its end; a
// run that never reaches its end (SIGKILL, a crash, the out-of-memory killer)
// would leave the player's settings pointing at the check's scratch data. So
// the run writes what it keeps to disk before its first step, durably, in
// <data folder>/.q9selfcheck-journal, holds a lock on it for as long as it
// runs, and removes it after putting everything back. The next start of the
// launcher (a check run's too) that finds a journal nobody holds puts its
// files back, removes the scratch folders it names that still carry the
// check's marker and the empty folders the run made, and removes the journal.
//
//   keep_file / put_back      one file as it was, and back
//   encode / decode           the journal's bytes (pure)
//   open_check_journal        written and locked before a run's first step
//   close_check_journal       removed at the run's end
//   put_back_check_journal    at start-up: a journal left by a killed run
//
// Main thread only; nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

// One file as it was: present or absent; when present, a regular file with
// its bytes, permission bits and modification time. `kept` is false for a
// name that is neither absent nor a readable regular file: it is not touched.
struct KeptFile {
    std::filesystem::path path;
    bool kept = false;
    bool present = false;
    std::string bytes;
    std::filesystem::perms mode = std::filesystem::perms::none;
    std::filesystem::file_time_type mtime{};
};

// The state of one file now (files above 16 MiB are not kept).
KeptFile keep_file(const std::filesystem::path& path);
// Puts the file back: written (through a temporary and a rename) only when
// its bytes differ, then its mode and time; removed when it was absent.
// False with the reason when that fails. A file that was not kept: true.
bool put_back(const KeptFile& file, std::string* err = nullptr);

// Scratch folders that a check makes hold this marker file; a folder of a
// scratch name without it is the player's.
inline constexpr const char* kScratchMarker = ".q9selfcheck-scratch";
inline constexpr const char* kCheckJournalName = ".q9selfcheck-journal";

// The file the launcher writes for the name `name` of the data folder: the
// file a link there leads to (the launcher writes through the link), else
// data_dir / name.
std::filesystem::path launcher_file_path(const std::filesystem::path& data_dir, const std::string& name);

// One kept file of the journal: its name in the data folder (one plain
// component) and its state; `file.path` is not part of the journal.
struct JournalFile {
    std::string name;
    KeptFile file;
};
// What a journal holds: the kept files (those not kept are left out), the
// scratch folders a run may make, and, when `folders_known`, the folders one
// or two levels down that were there before the run (an empty one that was
// not goes). Paths are relative to the data folder ("/" between parts, no
// "." or ".." part).
struct CheckJournalContent {
    std::vector<JournalFile> files;
    std::vector<std::string> scratch;
    bool folders_known = false;
    std::vector<std::string> folders;
};
// How many folders a journal lists at most; with more, none is removed.
inline constexpr size_t kJournalFolderCap = 4096;

std::string encode_check_journal(const CheckJournalContent& content);
// False with the reason for bytes that are not a whole journal (a run killed
// while writing it had changed nothing yet).
bool decode_check_journal(std::string_view bytes, CheckJournalContent& out, std::string* err = nullptr);

// A running check's journal: the open descriptor holds its lock.
struct CheckJournal {
    int fd = -1;
    std::filesystem::path file;
};

// First puts back a journal that a killed run left; then writes the journal
// in full under a temporary name, syncs it, locks it and links it into
// place. False with the reason when it cannot, or when another check holds
// a journal in this data folder ("a self-check is running ...").
bool open_check_journal(const std::filesystem::path& data_dir, const CheckJournalContent& content,
                        CheckJournal& out, std::string* err = nullptr);
// Removes the journal, syncs the folder and lets the lock go.
void close_check_journal(CheckJournal& journal);

// What start-up found.
struct JournalPutBack {
    bool found = false;  // a journal, or a temporary one, was there
    bool busy = false;   // a running check holds it: left alone
    int failed = 0;      // files that could not be put back (the journal then stays)
    size_t files = 0;    // files put back
};
// Puts back a journal that no running check holds, removes the marked scratch
// folders it names and the empty folders (one or two levels down) it does
// not, and then the journal (and temporaries of a run killed
// while writing one). Prints one line for what it did, one per failure.
JournalPutBack put_back_check_journal(const std::filesystem::path& data_dir);

}  // namespace q9launcher
