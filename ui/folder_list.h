// Folders for the launcher's own file list, apart from any drawing: one
// folder's listing with a filter, walking up to a root, the places column
// (the player's folders, the computer's root and mounted drives) and the
// folders where the PCSX2 emulator keeps its memory cards.
//
//   list_folder              one folder: folders first, then matching files
//   has_extension            the filter of a listing
//   normal_folder ...        lexical folder arithmetic: no file system work
//   mounted_media            drives below /run/media, /media, /mnt, /Volumes
//   browse_places            the places column
//   memcard_places_from      PCSX2's memory-card folders of one system
//   first_slot_card          the card in PCSX2's first slot
//
// Nothing here throws: folders that cannot be opened are reported in the
// listing or left out. Paths become shown text through utf8_of.
#pragma once

#include <SDL3/SDL_filesystem.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

// One row of a folder listing.
struct BrowseEntry {
    std::string name;  // the file name in UTF-8, as shown
    std::filesystem::path path;
    bool is_folder = false;  // a folder (links followed); false for a regular file
};

struct FolderListing {
    bool ok = false;                   // the folder could be opened for listing
    std::string error;                 // the system's message when it could not
    std::vector<BrowseEntry> entries;  // every folder, sorted, then every matching file, sorted
    uint64_t hidden_files = 0;         // files left out by the filter, and entries that are neither file nor folder
    bool truncated = false;            // the limit was reached and listing stopped
};

// One place of the places column.
struct BrowsePlace {
    std::string name;            // shown through translation
    std::filesystem::path path;  // in normal form once added
    bool is_drive = false;       // drawn with a drive icon: the computer's root and mounted media
};

// What the PCSX2 memory-card places are built from. Each path may be empty.
struct MemcardPlaces {
    std::filesystem::path home;
    std::filesystem::path documents;
    std::filesystem::path xdg_config_home;
    std::vector<std::filesystem::path> extra_roots;  // folders holding a PCSX2 installation's PCSX2 folder
};

struct MemcardPlace {
    std::string name;
    std::filesystem::path folder;
};

// The own file list stops a listing here, so that a huge folder does not
// stall a frame for long.
constexpr unsigned long kBrowseLimit = 4000;

// PCSX2's Flatpak application id.
constexpr std::string_view kPcsx2FlatpakId = "net.pcsx2.PCSX2";

// The system values of memcard_places_from; kThisSystem is the one built for.
constexpr int kSystemWindows = 0;
constexpr int kSystemMac = 1;
constexpr int kSystemLinux = 2;
#if defined(_WIN32)
constexpr int kThisSystem = kSystemWindows;
#elif defined(__APPLE__)
constexpr int kThisSystem = kSystemMac;
#else
constexpr int kThisSystem = kSystemLinux;
#endif

// The folder's entries, folders and files that have one of the extensions
// (lower case, no dot), up to `limit` of them together. Names that are empty
// or begin with ".", "$RECYCLE.BIN" and "System Volume Information" (any
// case) and entries whose status cannot be read (broken links) are neither
// listed nor counted. A folder that cannot be opened gives ok false and the
// system's message; an error later in the listing keeps what was read.
FolderListing list_folder(const std::filesystem::path& folder, const std::vector<std::string>& extensions,
                          unsigned long limit);
// The file name's extension, lower-cased, is one of `extensions`. "png" and
// "photo." have none; ".png" alone is a name without one.
bool has_extension(const std::filesystem::path& path, const std::vector<std::string>& extensions);
// The listing order: ASCII case ignored first, then the names as they are,
// so Alpha < alpha < Zeta.
bool browse_entry_less(const BrowseEntry& a, const BrowseEntry& b);

// The lexically normal form, without a trailing separator: /a/b/ is /a/b.
std::filesystem::path normal_folder(const std::filesystem::path& path);
// The folder above; a root (and the empty path) is its own parent.
std::filesystem::path parent_folder(const std::filesystem::path& path);
// "/", and also the empty path; "/home/" is none.
bool is_root_folder(const std::filesystem::path& path);

// The visible subfolders of one folder (links followed), in path order;
// empty when it cannot be opened.
std::vector<std::filesystem::path> list_mount_folder(const std::filesystem::path& folder);
// The mounted drives below the roots: each subfolder of a root, or, for the
// one named after the user, each subfolder of that (/media/ann/USB).
std::vector<BrowsePlace> mounted_media(const std::vector<std::filesystem::path>& roots, const std::string& user);
// Appends the place, its path in normal form, unless it is not an existing
// folder or a place with the same folder is listed already.
void add_place(std::vector<BrowsePlace>& places, const BrowsePlace& place);

// The roots mounted_media looks under: /run/media, /media, /mnt, /Volumes.
std::vector<std::filesystem::path> default_mount_roots();
// The user whose drives are mounted under a folder of their name: $USER,
// else $LOGNAME, else empty.
std::string mount_user();
// The places column: the given places that are existing folders, once each,
// then "Computer (/)" and the mounted media.
std::vector<BrowsePlace> browse_places(const std::vector<BrowsePlace>& given);
std::vector<BrowsePlace> browse_places(const std::vector<BrowsePlace>& given,
                                       const std::vector<std::filesystem::path>& mount_roots, const std::string& user);

// SDL's folder of that kind for this user; empty when SDL knows none.
std::filesystem::path user_folder(SDL_Folder folder);

// The memory-card folders of a PCSX2 installation on the system (0 Windows,
// 1 macOS, 2 Linux; other values give none), once each, with only_existing
// the existing ones.
std::vector<MemcardPlace> memcard_places_from(const MemcardPlaces& from, bool only_existing, int system);
// The existing memory-card folders of this system: from the override when
// given (a check run sets one), else from the user's home, Documents and
// $XDG_CONFIG_HOME.
std::vector<MemcardPlace> pcsx2_memcard_places(const std::optional<MemcardPlaces>& override_places);
// folder/Mcd001.ps2 when something is there; else empty.
std::filesystem::path first_slot_card(const std::filesystem::path& folder);

}  // namespace q9launcher
