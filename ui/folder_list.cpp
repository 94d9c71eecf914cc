/*
 * Reads the disk for the file list: what a folder holds, which places to offer beside it, and
 * where PCSX2 keeps its memory cards. list_folder turns one directory into sorted folders followed
 * by sorted matching files. browse_places passes the given places, the root and the mounted media
 * through add_place, which drops missing folders and repeats. The memory-card lookup builds
 * candidate paths for one system and, when asked, keeps those that exist. No state is held between
 * calls, and disk errors come back as an error text, an empty result or a skipped entry.
 */
#include "ui/folder_list.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Byte-wise comparison with ASCII letters lower-cased: <0, 0 or >0.
int compare_folded(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned so that the bytes of non-ASCII UTF-8 letters sort after ASCII even
        // where char is signed.
        const auto x = static_cast<unsigned char>(ascii_lower(a[i]));
        const auto y = static_cast<unsigned char>(ascii_lower(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    // One name is the start of the other, so the shorter goes first: "abc" before "ABCD".
    return a.size() < b.size() ? -1 : 1;
}

// An empty name counts as hidden, which also keeps front() from being called on it.
bool hidden_name(std::string_view name) { return name.empty() || name.front() == '.'; }

// The entry's type with links followed: directory, regular, other, or
// not_found when its status cannot be read (a broken link). Plain files and
// folders cost no system call (the directory read gave their type); a link
// costs one status read, two when it is not a folder.
fs::file_type followed_type(const fs::directory_entry& entry) {
    std::error_code ec;
    if (entry.is_directory(ec)) return fs::file_type::directory;
    // Tested before the next call, which reuses ec.
    if (ec) return fs::file_type::not_found;
    if (entry.is_regular_file(ec)) return fs::file_type::regular;
    if (ec) return fs::file_type::not_found;
    return fs::file_type::unknown;
}

// Follows links; a path whose status cannot be read counts as no folder.
bool is_folder_followed(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Text joining as the memory-card table wants it: a part that begins with
// "/" replaces the text so far; otherwise "/" goes between.
std::string join_parts(std::string text, std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
        if (!part.empty() && part.front() == '/') {
            text = std::string(part);
            continue;
        }
        if (!text.empty() && text.back() != '/' && text.back() != '\\') text += '/';
        text += part;
    }
    return text;
}

}  // namespace

// The wanted extensions must be lower-case and without the dot: "Game.ISO" gives ".iso", then
// "iso", which matches an entry "iso" but not "ISO" or ".iso". An empty list matches nothing.
bool has_extension(const fs::path& path, const std::vector<std::string>& extensions) {
    const std::string ext = ascii_lower(utf8_of(path.extension()));
    // No extension, or a bare dot as in "name.", has nothing to compare.
    if (ext.size() < 2) return false;
    const std::string_view bare = std::string_view(ext).substr(1);
    return std::find(extensions.begin(), extensions.end(), bare) != extensions.end();
}

bool browse_entry_less(const BrowseEntry& a, const BrowseEntry& b) {
    const int folded = compare_folded(a.name, b.name);
    if (folded != 0) return folded < 0;
    // Names that differ only in case fall back to the exact bytes, "A" before "a", so their order
    // does not depend on the order the directory was read in.
    return a.name < b.name;
}

FolderListing list_folder(const fs::path& folder, const std::vector<std::string>& extensions, unsigned long limit) {
    FolderListing out;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        out.error = ec.message();
        return out;
    }
    out.ok = true;
    std::vector<BrowseEntry> folders, files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = utf8_of(entry.path().filename());
        if (hidden_name(name)) continue;
        const std::string lower = ascii_lower(name);
        if (lower == "$recycle.bin" || lower == "system volume information") continue;
        const fs::file_type type = followed_type(entry);
        // A broken link is left out without being counted in hidden_files.
        if (type == fs::file_type::not_found) continue;
        const bool is_folder = type == fs::file_type::directory;
        const bool is_file = !is_folder && type == fs::file_type::regular && has_extension(entry.path(), extensions);
        if (!is_folder && !is_file) {
            ++out.hidden_files;
            continue;
        }
        // Tested only once a further entry qualifies: with a limit of 2, two entries leave
        // truncated false and a third sets it and is dropped. The entries kept are the first ones
        // read, not the first by name, because sorting comes later.
        if (folders.size() + files.size() >= limit) {
            out.truncated = true;
            break;
        }
        (is_folder ? folders : files).push_back({std::move(name), entry.path(), is_folder});
    }
    std::sort(folders.begin(), folders.end(), browse_entry_less);
    std::sort(files.begin(), files.end(), browse_entry_less);
    out.entries = std::move(folders);
    out.entries.insert(out.entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return out;
}

// Works on the text alone, without touching the disk. "/a/b/" has an empty file name, so its
// parent "/a/b" is returned; "/" has no relative part and stays whole.
fs::path normal_folder(const fs::path& path) {
    fs::path n = path.lexically_normal();
    if (n.filename().empty() && n.has_relative_path()) return n.parent_path();
    return n;
}

// The trailing separator has to go first, or the parent of "/a/b/" would be "/a/b" instead of
// "/a". A root is its own parent.
fs::path parent_folder(const fs::path& path) {
    fs::path n = normal_folder(path);
    return n.has_relative_path() ? n.parent_path() : n;
}

bool is_root_folder(const fs::path& path) { return !normal_folder(path).has_relative_path(); }

std::vector<fs::path> list_mount_folder(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (hidden_name(utf8_of(it->path().filename()))) continue;
        if (followed_type(*it) == fs::file_type::directory) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<BrowsePlace> mounted_media(const std::vector<fs::path>& roots, const std::string& user) {
    std::vector<BrowsePlace> out;
    for (const fs::path& root : roots) {
        for (const fs::path& mount : list_mount_folder(root)) {
            // A folder named after the user holds that user's drives, so its children are listed
            // in its place: for "ann", /run/media/ann/DISK gives "DISK". An empty user turns this
            // off.
            if (!user.empty() && utf8_of(mount.filename()) == user) {
                for (const fs::path& drive : list_mount_folder(mount))
                    out.push_back({utf8_of(drive.filename()), drive, true});
                continue;
            }
            std::error_code ec;
            // Opened without skip_permission_denied on purpose: with it, a folder this user may
            // not read would look like an empty one and be offered.
            fs::directory_iterator probe(mount, ec);
            if (!ec) out.push_back({utf8_of(mount.filename()), mount, true});
        }
    }
    return out;
}

void add_place(std::vector<BrowsePlace>& places, const BrowsePlace& place) {
    if (place.path.empty() || !is_folder_followed(place.path)) return;
    // Places are stored and compared in normal form, so "/mnt/x/" and "/mnt/x" are one. The first
    // added keeps its name, and two links to the same folder still count as two.
    fs::path normal = normal_folder(place.path);
    for (const BrowsePlace& p : places)
        if (normal_folder(p.path) == normal) return;
    places.push_back({place.name, std::move(normal), place.is_drive});
}

std::vector<fs::path> default_mount_roots() { return {"/run/media", "/media", "/mnt", "/Volumes"}; }

std::string mount_user() {
    for (const char* name : {"USER", "LOGNAME"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty is passed over like a missing one.
        if (v && *v) return v;
    }
    return {};
}

std::vector<BrowsePlace> browse_places(const std::vector<BrowsePlace>& given, const std::vector<fs::path>& mount_roots,
                                       const std::string& user) {
    std::vector<BrowsePlace> places;
    // The given places go first so that their names win over a mount of the same path.
    for (const BrowsePlace& p : given) add_place(places, p);
    add_place(places, {"Computer (/)", "/", true});
    for (const BrowsePlace& p : mounted_media(mount_roots, user)) add_place(places, p);
    return places;
}

std::vector<BrowsePlace> browse_places(const std::vector<BrowsePlace>& given) {
    return browse_places(given, default_mount_roots(), mount_user());
}

fs::path user_folder(SDL_Folder folder) {
    const char* text = SDL_GetUserFolder(folder);
    // Null from SDL becomes an empty path, which the callers here treat as unknown.
    return text ? path_from_utf8(text) : fs::path();
}

std::vector<MemcardPlace> memcard_places_from(const MemcardPlaces& from, bool only_existing, int system) {
    struct Candidate {
        std::string name;
        fs::path base;
        std::vector<std::string_view> parts;
    };
    const std::string_view pcsx2 = "PCSX2", memcards = "memcards";
    std::vector<Candidate> candidates;
    if (system == kSystemWindows) {
        candidates.push_back({"PCSX2 memory cards", from.documents, {pcsx2, memcards}});
        // The Documents folder under home is tried only when the system's own is unknown.
        if (from.documents.empty())
            candidates.push_back({"PCSX2 memory cards", from.home, {"Documents", pcsx2, memcards}});
        for (const fs::path& root : from.extra_roots)
            candidates.push_back({"PCSX2 memory cards (installed)", root, {pcsx2, memcards}});
    } else if (system == kSystemMac) {
        candidates.push_back({"PCSX2 memory cards", from.home, {"Library", "Application Support", pcsx2, memcards}});
    } else if (system == kSystemLinux) {
        candidates.push_back({"PCSX2 memory cards", from.xdg_config_home, {pcsx2, memcards}});
        candidates.push_back({"PCSX2 memory cards", from.home, {".config", pcsx2, memcards}});
        candidates.push_back(
            {"PCSX2 memory cards (Flatpak)", from.home, {".var", "app", kPcsx2FlatpakId, "config", pcsx2, memcards}});
    }
    std::vector<MemcardPlace> out;
    for (const Candidate& c : candidates) {
        // Without a base the joined path would be relative to the working directory.
        if (c.base.empty()) continue;
        std::string text = utf8_of(c.base);
        for (std::string_view part : c.parts) text = join_parts(std::move(text), {part});
        fs::path folder = path_from_utf8(text);
        // XDG_CONFIG_HOME set to /home/ann/.config yields the same folder as the home candidate;
        // the earlier one stays.
        const bool repeat =
            std::any_of(out.begin(), out.end(), [&](const MemcardPlace& p) { return p.folder == folder; });
        if (repeat) continue;
        if (only_existing && !is_folder_followed(folder)) continue;
        out.push_back({c.name, std::move(folder)});
    }
    return out;
}

std::vector<MemcardPlace> pcsx2_memcard_places(const std::optional<MemcardPlaces>& override_places) {
    // An override replaces the lookup entirely: neither SDL nor the environment is asked.
    if (override_places) return memcard_places_from(*override_places, true, kThisSystem);
    MemcardPlaces from;
    from.home = user_folder(SDL_FOLDER_HOME);
    from.documents = user_folder(SDL_FOLDER_DOCUMENTS);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) from.xdg_config_home = path_from_utf8(xdg);
    return memcard_places_from(from, true, kThisSystem);
}

fs::path first_slot_card(const fs::path& folder) {
    fs::path card = folder / "Mcd001.ps2";
    std::error_code ec;
    const fs::file_status st = fs::status(card, ec);
    // A missing card and an unreadable status both give an empty path. Only existence is tested,
    // not the kind of file.
    if (ec || !fs::exists(st)) return {};
    return card;
}

}  // namespace q9launcher
