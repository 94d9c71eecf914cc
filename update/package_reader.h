// Reading a release package into the staging area: a gzip-compressed tar
// archive (GNU tar's ustar, gnu and pax formats) or a zip archive (through
// the mod library's zip reader), under size and count limits and one set of
// entry rules that both readers share.
//
//   Limits / EntryCheck  the limits and the state of the entry rules of one package
//   check_entry          one entry against the rules: its path below the top folder
//   is_kept_name         names in the install folder that a package may never write
//   read_tar_gz          a .tar.gz package into a folder
//   read_zip             a .zip package into a folder
//
// Every refusal is one lower-case text, empty on success; the reading stops at
// the first one. What was written before a refusal stays below the files
// folder: the caller discards the whole staging area. Files get mode 0755
// (when the archive marks them executable) or 0644, nothing else. Links,
// devices, FIFOs, sparse files and encrypted or oddly compressed zip entries
// are refused. The package is streamed: never held in memory.
//
// The functions run on the caller's thread, touch only their own state, the
// package and the files folder, and never throw.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace q9port {
struct Sha256;
}

namespace q9launcher::installer {

struct Limits {
    uint64_t max_file_bytes = 0;   // the largest size of one file
    uint64_t max_total_bytes = 0;  // the largest sum of all file sizes
    uint64_t max_entries = 0;      // the largest number of entries (folders count)
};

// The state of the entry rules for one package.
struct EntryCheck {
    explicit EntryCheck(const Limits& l) : limits(&l) {}
    const Limits* limits;
    std::string top;                     // the top folder as stored; empty until the first entry
    uint64_t entries = 0;                // entries seen
    uint64_t bytes = 0;                  // sum of the file sizes so far
    std::set<std::string> files;         // file paths, ASCII lower case
    std::set<std::string> folders;       // folder paths, ASCII lower case
    std::vector<std::string> file_list;  // accepted file paths as stored, in package order
};

// The entry rules: an empty text when the entry is accepted, with `relative`
// its path below the top folder (empty for the top folder itself).
std::string check_entry(EntryCheck& check, std::string_view name, bool folder, uint64_t size, std::string& relative);

// Whether the first component of a relative path is one the updater keeps for
// itself: "previous-version", ".update*", "appdata" or "appdata.*" (ASCII
// letters in any case).
bool is_kept_name(std::string_view relative);

// A gzip-compressed tar archive into `files` (an existing folder). The second
// form reads from an open descriptor, from its current offset, and hands
// every byte read from it to `hash` when given (the package is then hashed as
// it streams). Texts: "cannot read the package", "the package ends early (a
// download cut short?)", "the package's compressed data is damaged", "the
// package is damaged (...)", "not a ustar archive", "an entry over 8 GB",
// "<name>: <kind> (not allowed in a package)", the entry rules' texts,
// "cannot make <rel>: <system>", "cannot write <rel>", "the package has more
// than 4 MB after the archive's end", "an empty package".
std::string read_tar_gz(const std::filesystem::path& package, const std::filesystem::path& files, EntryCheck& check);
std::string read_tar_gz_fd(int fd, const std::filesystem::path& files, EntryCheck& check,
                           q9port::Sha256* hash = nullptr);

// A zip archive into `files` (an existing folder). The zip reader's texts are
// passed on unchanged; further: "<n> entries: more than <max>", "<name>: a
// link (not allowed in a package)", "<name>: not a plain file or folder",
// "<name>: encrypted (not supported)", "<name>: compression method <m> (only
// stored and deflate)", the entry rules' texts, "an empty package",
// "cannot make <rel>: <system>", "cannot write <rel>".
std::string read_zip(const std::filesystem::path& package, const std::filesystem::path& files, EntryCheck& check);

}  // namespace q9launcher::installer
