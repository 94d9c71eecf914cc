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
// The journal lies in a folder the launcher does not control, so it is read
// as outside input: a regular file opened without blocking, no larger than a
// run writes, holding only the names, modes and folders a run records (an
// entry with anything else is refused with its reason), and never written,
// removed or given a mode or time through a link. A link the player keeps at
// one of the launcher's names (launcher.ini leading into their dotfiles) is
// recorded as a link: for as long as the run lasts, a copy of the file it
// leads to stands in its place (so nothing the run writes goes through it),
// and the link itself is what is put back. A journal is applied once: what
// cannot be put back is reported, and the journal goes all the same.
//
//   kKeptFileNames, ...       what a run records
//   keep_file / put_back      one file or link as it was, and back
//   encode / decode           the journal's bytes (pure)
//   open_check_journal        written and locked before a run's first step
//   close_check_journal       removed at the run's end
//   put_back_check_journal    at start-up: a journal left by a killed run
//   remove_scratch_folder     a marked scratch folder, no part of it a link
//
// Main thread only; nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

// ---------------------------------------------------------------- What a run records

// The launcher's own files in the data folder that a run may write: the only
// names a journal may hold.
inline constexpr std::array<std::string_view, 9> kKeptFileNames = {
    "launcher.ini",   "pc_settings.ini",  "controls.ini",      "run_state.ini",        "mods.ini",
    "mods-state.ini", "mods-trusted.ini", "portable-move.ini", "portable-request.txt",
};
// The scratch folders that the checks make (relative to the data folder, "/"
// between parts), the only ones a journal may name. "cars/custom/*" stands
// for each folder directly in cars/custom: the car pack check imports into a
// pack folder named after the pack, which it makes with the marker first.
inline constexpr std::array<std::string_view, 13> kScratchFolderNames = {
    ".files-pack-check", "dj-check",          "savefolder-check",       "verbatim-check", "mods/verbatim-check",
    "osk-check",         "showroom-hd-check", "mods/showroom-hd-check", "cars/beta",      "xbox-textures",
    "languages/DJ",      "languages/VIDEO",   "cars/custom/*",
};
// The folders one and two levels down that a run's steps may make on their
// way (beside its scratch folders): the only ones a killed run's next start
// removes, when they were not there before and are empty. Deepest first.
inline constexpr std::array<std::string_view, 6> kMadeFolderNames = {
    "cars/custom", "cars", "languages", "logs", "mods", "saves",
};

// Scratch folders that a check makes hold this marker file; a folder of a
// scratch name without it is the player's.
inline constexpr const char* kScratchMarker = ".q9selfcheck-scratch";
inline constexpr const char* kCheckJournalName = ".q9selfcheck-journal";

// ---------------------------------------------------------------- One file as it was

// One file as it was: absent, a regular file with its bytes, read and write
// permission bits (a launcher's file has no others worth keeping) and
// modification time, or a symbolic link with its text and its own time.
// `kept` is false for a name that is none of those (a folder, a pipe, a file
// above 16 MiB): it is not touched.
struct KeptFile {
    std::filesystem::path path;
    bool kept = false;
    bool present = false;
    bool link = false;        // present as a link whose text is link_target
    std::string link_target;  // as readlink gives it: not followed
    std::string bytes;
    std::filesystem::perms mode = std::filesystem::perms::none;  // within 0666
    std::filesystem::file_time_type mtime{};                     // the file's, or the link's own
};

// The state of the name `path` itself (a link at it is not followed).
KeptFile keep_file(const std::filesystem::path& path);
// Puts the name back as it was, never through a link: a file is written
// (a new file renamed into place) only when its bytes differ, then its mode
// and time are set where they differ; a file that was absent is removed; a
// link is made again in place of the file that stood in for it. A link that
// the kept state does not name, or a folder or pipe now at the name, is left
// alone: false with the reason ("launcher.ini is a folder: left alone"), as
// for a write that fails. A file that was not kept: true.
bool put_back(const KeptFile& file, std::string* err = nullptr);

// ---------------------------------------------------------------- The journal's bytes

// One kept file of the journal: its name in the data folder (one of
// kKeptFileNames) and its state; `file.path` is not part of the journal.
struct JournalFile {
    std::string name;
    KeptFile file;
};
// What a journal holds: the kept files (those not kept are left out), the
// scratch folders a run may make, and, when `folders_known`, the folders one
// or two levels down that were there before the run (one of
// kMadeFolderNames that was not, and is empty, goes). Paths are relative to
// the data folder ("/" between parts, no "." or ".." part). `refused` is
// filled by decoding: why each entry that a run never writes was left out.
struct CheckJournalContent {
    std::vector<JournalFile> files;
    std::vector<std::string> scratch;
    bool folders_known = false;
    std::vector<std::string> folders;
    std::vector<std::string> refused;
};
// How many folders a journal lists at most; with more, none is removed.
inline constexpr size_t kJournalFolderCap = 4096;
// The largest journal a run writes (every kept file at its cap, every
// scratch folder, the folder list at its cap): a larger one is refused
// unread.
extern const uint64_t kCheckJournalCap;

std::string encode_check_journal(const CheckJournalContent& content);
// False with the reason for bytes that are not a whole journal (a run killed
// while writing it had changed nothing yet). A whole journal's entries that a
// run never writes (a name it does not keep, a mode with execute, setuid,
// setgid or sticky bits, a scratch folder it does not make, a name twice)
// are left out, each with its reason in `out.refused`.
bool decode_check_journal(std::string_view bytes, CheckJournalContent& out, std::string* err = nullptr);

// ---------------------------------------------------------------- The journal on disk

// A running check's journal: the open descriptor holds its lock.
struct CheckJournal {
    int fd = -1;
    std::filesystem::path file;
};

// First puts back a journal that a killed run left; then writes the journal
// in full under a temporary name, syncs it, locks it and links it into
// place; then puts a copy of the file each recorded link leads to in the
// link's place (a link to nothing readable is only taken away), for the run
// to write instead. False with the reason when it cannot (every link then
// back, and no journal), or when another check holds a journal in this data
// folder ("a self-check is running ...").
bool open_check_journal(const std::filesystem::path& data_dir, const CheckJournalContent& content, CheckJournal& out,
                        std::string* err = nullptr);
// Removes the journal, syncs the folder and lets the lock go.
void close_check_journal(CheckJournal& journal);

// What start-up found.
struct JournalPutBack {
    bool found = false;  // a journal, or a temporary one, was there
    bool busy = false;   // a running check holds it: left alone
    int failed = 0;      // entries refused or not put back (the size of `problems`)
    size_t files = 0;    // files put back
    // For the player: what was refused or could not be put back, and why.
    std::vector<std::string> problems;
};
// Puts back a journal that no running check holds, removes the marked scratch
// folders it names and the empty folders it lets go, and then the journal
// (and temporaries of a run killed while writing one), whether or not every
// entry could be put back: the next start does not apply it again. A journal
// that is not a regular file (a pipe, a link) is left alone with a line on
// the console; one larger than kCheckJournalCap is removed unread, as a
// problem. Prints one line for what it did, one per problem.
JournalPutBack put_back_check_journal(const std::filesystem::path& data_dir);

// Removes the scratch folder `rel` below `root` (its parts plain names, "/"
// between them) when it holds the marker and no part of it is a link; a
// last part "*" stands for each such folder in the folder before it. Nothing
// otherwise.
void remove_scratch_folder(const std::filesystem::path& root, std::string_view rel);

}  // namespace q9launcher
