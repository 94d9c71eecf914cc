// The mod installer: the two sources (an archive's entries, a folder's walk)
// become one list of items; the core checks the whole list, finds mod.ini or
// makes one for a pack of game files, stages the mod and swaps it in.
//
// [SECTION] Items and names
// [SECTION] Removing trees and the swap's renames
// [SECTION] Checking a pack
// [SECTION] Packs without mod.ini
// [SECTION] Placing the mod
// [SECTION] The core: install_items
// [SECTION] Sources: an archive, a folder
#include "mod/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "asset/host_file.h"
#include "asset/remove_tree.h"
#include "asset/zip_reader.h"
#include "core/paths.h"
#include "core/printable.h"
#include "mod/discover.h"
#include "mod/files.h"
#include "mod/manifest.h"
#include "mod/text.h"
#include "save/save_files.h"

namespace fs = std::filesystem;
using q9native::save::rename_no_replace;
using q9native::save::with_suffix;

namespace q9mod {

// ---------------------------------------------------------------- [SECTION] Items and names

namespace {

// Takes consecutive pieces of an item's bytes; false stops the read.
using Sink = std::function<bool(const uint8_t* data, size_t count)>;

// One thing to install, as a source describes it.
struct Item {
    std::string name;  // raw: as the archive stores it, or the walk's relative path ('/' appended for folders)
    bool folder = false;
    uint64_t size = 0;  // recorded size; 0 for walked folders
    // Streams at most `limit` bytes into the sink; false with a reason (or
    // none, when the sink refused) in `err`. Walked folders have none.
    std::function<bool(uint64_t limit, const Sink& sink, std::string* err)> read;
};

// The staging's progress as the caller sees it: the bytes written of all the
// files' recorded sizes, and whether the caller asked to stop.
struct Tally {
    const InstallOptions& options;
    uint64_t total = 0;
    uint64_t done = 0;
    bool stopped() const { return options.cancel && options.cancel->load(); }
    void add(uint64_t count) {
        done += count;
        if (options.progress) options.progress(done, total);
    }
};

// The one problem of an install the caller stopped.
void cancelled(InstallResult& r) {
    r.cancelled = true;
    r.problems.assign(1, "cancelled");
}

// An item that passed the checks, with its two derived names.
struct Accepted {
    const Item* item;
    std::string normal;  // every '\' made '/', trailing '/' removed
    std::string lower;   // normal with ASCII A-Z lowered
};

std::string normalised(std::string_view raw) {
    std::string s(raw);
    std::replace(s.begin(), s.end(), '\\', '/');
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::string lowered(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// macOS's resource-fork twins of an archive's files, never part of a mod.
bool macos_metadata(std::string_view normal) { return normal == "__MACOSX" || normal.substr(0, 9) == "__MACOSX/"; }

std::string first_part(std::string_view name) { return std::string(name.substr(0, name.find('/'))); }

// The top folders of the game's disc.
bool disc_top_folder(std::string_view lower) {
    static const std::set<std::string_view> kFolders = {"cnf",  "data", "iop",   "netgui", "morvelin",
                                                        "ovid", "pveh", "sound", "tracks"};
    return kFolders.count(lower) != 0;
}

// The accepted items all lie under one top name (up to the first '/', or the
// whole name); it is returned in lower case.
bool one_top(const std::vector<Accepted>& accepted, std::string* top = nullptr) {
    std::set<std::string> tops;
    for (const Accepted& a : accepted) tops.insert(first_part(a.lower));
    if (tops.size() != 1) return false;
    if (top) *top = *tops.begin();
    return true;
}

std::string decimal(uint64_t value) { return std::to_string(value); }

// The deepest a mod's files may lie: the overlay reads a mod's folders 64
// levels down and no further, so anything deeper would be written only to
// be passed over.
constexpr size_t kMaxFolderLevels = 64;

// The folders a normalised name lies in, itself counted when it is a folder.
size_t folder_levels(std::string_view normal, bool folder) {
    return size_t(std::count(normal.begin(), normal.end(), '/')) + (folder ? 1 : 0);
}

// ---------------------------------------------------------------- [SECTION] Removing trees and the swap's renames

std::atomic<InstallFaultHook> g_fault_hook{nullptr};

// A rename that never replaces what is at `to`; `sys_err` gets the system's
// message on failure.
bool swap_rename(const char* step, const fs::path& from, const fs::path& to, std::string* sys_err) {
    if (const InstallFaultHook hook = g_fault_hook.load()) {
        if (const int code = hook(step)) {
            *sys_err = std::strerror(code);
            return false;
        }
    }
    return q9native::save::rename_no_replace(from, to, sys_err);
}

// remove_tree, and on failure a note in the result and a console line.
// `step`, when given, is the name the test seam knows this removal by.
bool remove_or_warn(InstallResult& r, const fs::path& path, const char* step = nullptr) {
    const InstallFaultHook hook = step ? g_fault_hook.load() : nullptr;
    if (!(hook && hook(step) != 0) && remove_tree(path)) return true;
    r.notes.push_back("could not remove all of " + q9launcher::utf8_of(path) +
                      " (a file in it open?): delete it by hand");
    std::printf("q9mod: install %s: %s\n", r.id.c_str(), r.notes.back().c_str());
    std::fflush(stdout);
    return false;
}

}  // namespace

void set_install_fault_hook(InstallFaultHook hook) { g_fault_hook.store(hook); }

// ---------------------------------------------------------------- [SECTION] The install's lock

namespace {

constexpr std::string_view kStagingPrefix = ".install-";
constexpr std::string_view kAsidePrefix = ".remove-";
constexpr std::string_view kLockPrefix = ".lock-";
// A lock file that keeps changing under the taker: several holders came and
// went between its open and its flock.
constexpr int kLockTries = 16;

fs::path work_path(const fs::path& mods, std::string_view prefix, std::string_view id) {
    return with_suffix(mods, std::string(prefix) + std::string(id));
}

// The lock of one id's install in a mods folder: an flock on
// "<mods>/.lock-<id>", taken without waiting. An install holds it from
// before it clears what an earlier install of the id left until its swap is
// done, and the start-up clean-up while it clears that id's work folders, so
// that neither touches the ".install-<id>" or ".remove-<id>" of an install
// still running, in this launcher or another. A killed install's flock ends
// with its process; its file stays for the next taker. The file is removed,
// still locked, when the holder lets go, and a taker checks that the file it
// locked is still the one of that name.
class IdLock {
public:
    IdLock(const fs::path& mods, std::string_view id) : path_(work_path(mods, kLockPrefix, id)) {
        for (int attempt = 0; attempt < kLockTries; ++attempt) {
            const int fd =
                ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0644);
            if (fd < 0) {
                cannot(errno);
                return;
            }
            struct stat held {
            }, named{};
            if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
                ::close(fd);
                error_ = "cannot lock " + q9launcher::utf8_of(path_) + ": not a regular file";
                return;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int e = errno;
                ::close(fd);
                if (e == EWOULDBLOCK) {
                    busy_ = true;
                    error_ = "another install of " + std::string(id) + " is running: try again when it has ended";
                } else {
                    cannot(e);
                }
                return;
            }
            if (::lstat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                fd_ = fd;
                return;
            }
            ::close(fd);
        }
        error_ = "cannot lock " + q9launcher::utf8_of(path_) + ": the lock file keeps changing";
    }
    ~IdLock() {
        if (fd_ < 0) return;
        // Removed before it is let go, so that no taker ever holds a lock on
        // a file of no name while another holds the named one.
        (void)::unlink(path_.c_str());
        ::close(fd_);
    }
    IdLock(const IdLock&) = delete;
    IdLock& operator=(const IdLock&) = delete;

    bool held() const { return fd_ >= 0; }
    // Another install of the id holds it.
    bool busy() const { return busy_; }
    // Why it is not held: "another install of <id> is running: try again when
    // it has ended", or "cannot lock <file>: <reason>".
    const std::string& error() const { return error_; }

private:
    void cannot(int e) { error_ = "cannot lock " + q9launcher::utf8_of(path_) + ": " + std::strerror(e); }

    fs::path path_;
    int fd_ = -1;
    bool busy_ = false;
    std::string error_;
};

}  // namespace

// ---------------------------------------------------------------- [SECTION] Checking a pack

namespace {

// The name, size and collision checks of every item; all problems go into
// the result. The items that passed come back in their order.
std::vector<Accepted> check_items(const std::vector<Item>& items, std::string_view source,
                                  const InstallOptions& options, InstallResult& r) {
    std::vector<Accepted> accepted;
    std::set<std::string> folders;             // lowered names of folders, given or implied
    std::map<std::string, std::string> files;  // lowered name to normalised name
    uint64_t total = 0;
    for (const Item& item : items) {
        std::string normal = normalised(item.name);
        if (macos_metadata(normal)) continue;
        const std::string why = q9asset::unsafe_entry_name(item.name);
        if (!why.empty()) {
            r.problems.push_back(q9port::printable_name(item.name) + ": " + why);
            continue;
        }
        if (const size_t levels = folder_levels(normal, item.folder); levels > kMaxFolderLevels) {
            r.problems.push_back(q9port::printable_name(item.name) + ": " + decimal(levels) +
                                 " folders deep (a mod's files lie at most " + decimal(kMaxFolderLevels) +
                                 " folders down)");
            continue;
        }
        if (item.size > options.max_file_bytes) {
            r.problems.push_back(q9port::printable_name(item.name) + ": " + decimal(item.size) +
                                 " bytes, over the limit of " + decimal(options.max_file_bytes));
            continue;
        }
        std::string lower = lowered(normal);
        for (size_t slash = lower.find('/'); slash != std::string::npos; slash = lower.find('/', slash + 1))
            folders.insert(lower.substr(0, slash));
        total = item.size > UINT64_MAX - total ? UINT64_MAX : total + item.size;
        if (item.folder) {
            folders.insert(lower);
        } else if (!files.emplace(lower, normal).second) {
            r.problems.push_back(q9port::printable_name(normal) + ": twice in the " + std::string(source) +
                                 " (names that differ only in case are one file on Windows and macOS)");
            continue;
        }
        accepted.push_back({&item, std::move(normal), std::move(lower)});
    }
    for (const auto& [lower, normal] : files)
        if (folders.count(lower)) r.problems.push_back(q9port::printable_name(normal) + ": both a file and a folder");
    if (total > options.max_total_bytes)
        r.problems.push_back(decimal(total) + " bytes in all, over the limit of " + decimal(options.max_total_bytes));
    return accepted;
}

// The accepted item that is the pack's mod.ini: at the top, or one level
// down when everything lies in one top folder (`prefix` then gets that
// folder's name and '/', in the item's own case).
const Accepted* find_manifest(const std::vector<Accepted>& accepted, std::string& prefix) {
    for (const Accepted& a : accepted)
        if (!a.item->folder && a.lower == "mod.ini") return &a;
    if (!one_top(accepted)) return nullptr;
    for (const Accepted& a : accepted) {
        const size_t slash = a.lower.find('/');
        if (a.item->folder || slash == std::string::npos || a.lower.find('/', slash + 1) != std::string::npos) continue;
        if (a.lower.substr(slash + 1) != "mod.ini") continue;
        prefix = a.normal.substr(0, slash + 1);
        return &a;
    }
    return nullptr;
}

// Reads a whole item (at most `limit` bytes) into text.
bool read_item(const Item& item, uint64_t limit, std::string& out, std::string* err) {
    out.clear();
    const Sink append = [&out](const uint8_t* data, size_t count) {
        out.append(reinterpret_cast<const char*>(data), count);
        return true;
    };
    return item.read && item.read(limit, append, err);
}

// ---------------------------------------------------------------- [SECTION] Packs without mod.ini

// Under `prefix` (lowered comparison) every folder and every file in a
// folder lies in one of the disc's top folders, and at least one does.
// Plain files directly under the prefix prove nothing either way.
bool has_game_folders(const std::vector<Accepted>& accepted, const std::string& prefix) {
    const std::string lower_prefix = lowered(prefix);
    bool found = false;
    for (const Accepted& a : accepted) {
        if (!prefix.empty() && a.lower + "/" == lower_prefix) continue;
        if (a.lower.compare(0, lower_prefix.size(), lower_prefix) != 0) return false;
        const std::string rest = a.lower.substr(lower_prefix.size());
        if (rest.empty()) continue;
        if (rest.find('/') != std::string::npos || a.item->folder) {
            if (!disc_top_folder(first_part(rest))) return false;
            found = true;
        }
    }
    return found;
}

// A plain file directly under `prefix` (lowered comparison) named "data".
bool data_file_at_top(const std::vector<Accepted>& accepted, const std::string& prefix) {
    const std::string name = lowered(prefix) + "data";
    for (const Accepted& a : accepted)
        if (!a.item->folder && a.lower == name) return true;
    return false;
}

// The player's name for a file-replacement mod, made safe for mod.ini.
std::string clean_files_name(std::string_view given) {
    std::string name(given);
    for (char& c : name)
        if (uint8_t(c) <= 0x20 || c == '"' || c == '#' || c == ';') c = ' ';
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos) return "Files";
    return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

// An id made from the name: letters, digits, '.', '_' and '-', other runs as one '-'.
std::string id_from_name(std::string_view name) {
    std::string id;
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
            id += c;
        } else if (!id.empty() && id.back() != '-') {
            id += '-';
        }
    }
    const auto trim_end = [&id] {
        while (!id.empty() && (id.back() == '-' || id.back() == '.')) id.pop_back();
    };
    trim_end();
    const size_t keep = id.find_first_not_of("-.");
    id.erase(0, keep == std::string::npos ? id.size() : keep);
    if (id.size() > 56) id.resize(56);
    trim_end();
    return id.empty() ? "files" : id;
}

// The base id, or base-2 .. base-9999: the first that no installed mod has
// and that names nothing in the mods folder, staging included.
std::string free_id(const std::string& base, const fs::path& mods) {
    const std::vector<Mod> installed = discover(mods);
    std::string id = base;
    for (int n = 2;; ++n) {
        std::error_code ec;
        const bool taken = find_mod(installed, id) || fs::exists(fs::symlink_status(with_suffix(mods, id), ec)) ||
                           fs::exists(fs::symlink_status(work_path(mods, kStagingPrefix, id), ec));
        if (!taken || n > 9999) return id;
        id = base + "-" + std::to_string(n);
    }
}

// Decides whether a pack without mod.ini becomes a file-replacement mod and
// makes its mod.ini. False with the problem in the result when it does not.
bool make_files_mod(const std::vector<Accepted>& accepted, std::string_view source, const fs::path& mods,
                    const InstallOptions& options, InstallResult& r, std::string& prefix, std::string& manifest) {
    const std::string src(source);
    bool files_pack = false;
    std::string top;
    if (has_game_folders(accepted, "")) {
        files_pack = true;
    } else if (one_top(accepted, &top) && !disc_top_folder(top)) {
        const std::string candidate = first_part(accepted.front().normal) + "/";
        if (has_game_folders(accepted, candidate)) {
            files_pack = true;
            prefix = candidate;
        }
    }
    // The made mod keeps the game's folders in its data folder and the pack's
    // loose top files beside its mod.ini: a loose file named data (in any
    // case, as a case-blind disk sees it) takes that folder's place.
    if (files_pack && data_file_at_top(accepted, prefix)) {
        r.problems.push_back("the " + src +
                             " holds the game's own folders, but also a file named data at its top, where a "
                             "file-replacement mod keeps them: it cannot be installed as one");
        return false;
    }
    r.game_files = files_pack;
    if (!files_pack) {
        r.problems.push_back("no mod.ini at the top of the " + src +
                             " (or in its one top folder), and no game folders (DATA, PVEH, TRACKS, SOUND, OVID ...) "
                             "to install as files: not a mod");
        return false;
    }
    if (options.files_name.empty()) {
        r.problems.push_back("no mod.ini: the " + src +
                             " holds the game's own folders, so it can be installed as a file-replacement mod");
        return false;
    }
    r.name = clean_files_name(options.files_name);
    r.id = free_id(id_from_name(r.name), mods);
    r.version = "1";
    manifest = "# Made when it was installed: the " + src +
               " had no mod.ini, only the game's own folders.\n"
               "# A file-replacement mod: its data folder's files replace the game's files of the same names.\n"
               "[mod]\n"
               "id = " +
               r.id +
               "\n"
               "name = " +
               r.name +
               "\n"
               "version = 1\n"
               "api = 1\n"
               "description = Game files installed without a mod.ini.\n"
               "[files]\n"
               "root = data\n";
    const Manifest parsed = parse_manifest(manifest);
    if (!parsed.problems.empty()) {
        r.problems.push_back("the mod.ini made for it: " + parsed.problems.front());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- [SECTION] Placing the mod

// Makes the folders of `relative` below `base`, one at a time; a link in
// their place is an error, never followed. False with errno.
bool make_folders(const fs::path& base, std::string_view relative) {
    std::string path = base.native();
    size_t start = 0;
    while (start <= relative.size()) {
        const size_t slash = relative.find('/', start);
        const size_t end = slash == std::string_view::npos ? relative.size() : slash;
        path += '/';
        path.append(relative.substr(start, end - start));
        if (::mkdir(path.c_str(), 0777) != 0) {
            if (errno != EEXIST) return false;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) return false;
            if (!S_ISDIR(st.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
        }
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return true;
}

// Copies one file item to a new file in the staging folder. False with the
// problem in `problem`.
bool copy_file_item(const Item& item, const fs::path& staging, const std::string& relative, Tally& tally,
                    std::string& problem) {
    const size_t slash = relative.rfind('/');
    if (slash != std::string::npos) make_folders(staging, std::string_view(relative).substr(0, slash));
    int write_error = 0;
    const int fd =
        q9asset::create_host_file(with_suffix(staging, q9launcher::path_from_utf8(relative)), nullptr, &write_error);
    if (fd < 0) {
        problem = "cannot write " + relative + ": " + std::strerror(write_error);
        return false;
    }
    const Sink write = [fd, &write_error, &tally](const uint8_t* data, size_t count) {
        if (write_error == 0 && !q9asset::write_host_bytes(fd, data, count)) write_error = errno ? errno : EIO;
        if (write_error != 0 || tally.stopped()) return false;
        tally.add(count);
        return true;
    };
    std::string why;
    const bool read = item.read && item.read(tally.options.max_file_bytes, write, &why);
    if (::close(fd) != 0 && errno != EINTR && write_error == 0) write_error = errno;
    if (read && write_error == 0) return true;
    // The write's own reason before the reader's ("<name>: cannot write it").
    if (write_error != 0) {
        problem = "cannot write " + relative + ": " + std::strerror(write_error);
    } else {
        problem = read || why.empty() ? "cannot write " + relative : why;
    }
    return false;
}

// Writes the accepted items under `prefix` into the staging folder (a
// file-replacement mod's folders and deeper files go below data/). Stops at
// the first problem.
bool stage_items(const std::vector<Accepted>& accepted, const std::string& prefix, bool files_mod,
                 const fs::path& staging, const InstallOptions& options, InstallResult& r) {
    const std::string lower_prefix = lowered(prefix);
    Tally tally{options};
    for (const Accepted& a : accepted)
        if (!a.item->folder)
            tally.total = a.item->size > UINT64_MAX - tally.total ? UINT64_MAX : tally.total + a.item->size;
    for (const Accepted& a : accepted) {
        if (tally.stopped()) {
            cancelled(r);
            return false;
        }
        if (a.normal.size() <= prefix.size() || a.lower.compare(0, lower_prefix.size(), lower_prefix) != 0) continue;
        std::string relative = a.normal.substr(prefix.size());
        if (files_mod && (a.item->folder || relative.find('/') != std::string::npos)) relative = "data/" + relative;
        if (a.item->folder) {
            if (!make_folders(staging, relative)) {
                r.problems.push_back("cannot make " + relative + ": " + std::strerror(errno));
                return false;
            }
            continue;
        }
        std::string problem;
        if (!copy_file_item(*a.item, staging, relative, tally, problem)) {
            if (tally.stopped()) {
                cancelled(r);
            } else {
                r.problems.push_back(problem);
            }
            return false;
        }
        r.files += 1;
        r.bytes += a.item->size;
    }
    return true;
}

// Forces everything written in the staging folder's file system to storage
// (one syncfs for all the files) before the rename that publishes them.
bool sync_staged(const fs::path& staging, std::string& sys_err) {
    const int fd = ::open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool ok = fd >= 0 && ::syncfs(fd) == 0;
    if (!ok) sys_err = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

// Stages the mod and swaps it into place; r.id is set.
void place_mod(const std::vector<Accepted>& accepted, const std::string& prefix, bool files_mod,
               const std::string& manifest, const fs::path& mods, const InstallOptions& options, InstallResult& r) {
    std::error_code ec;
    fs::create_directories(mods, ec);
    if (!fs::is_directory(mods, ec)) {
        r.problems.push_back("cannot make the mods folder " + q9launcher::utf8_of(mods) +
                             (ec ? ": " + ec.message() : ""));
        return;
    }
    const std::vector<Mod> installed = discover(mods);
    const Mod* old = find_mod(installed, r.id);
    if (old && !options.replace) {
        r.exists = true;
        r.problems.push_back("a mod with the id " + r.id + " is installed already (version " + old->manifest.version +
                             ", folder " + old->folder_name + ")");
        return;
    }
    const fs::path target = with_suffix(mods, q9launcher::path_from_utf8(r.id));
    if (fs::exists(fs::symlink_status(target, ec)) && (!old || !fs::equivalent(target, old->folder, ec))) {
        r.problems.push_back("the mods folder has a folder named " + r.id +
                             " that is not this mod: move it away first");
        return;
    }

    // Held to the end of the swap: another install of the id, or the
    // start-up clean-up, leaves this one's work folders alone. Taken after
    // the checks, so that a refused pack changes nothing in the mods folder.
    const IdLock lock(mods, r.id);
    if (!lock.held()) {
        r.problems.push_back(lock.error());
        return;
    }
    const fs::path staging = work_path(mods, kStagingPrefix, r.id);
    if (!remove_or_warn(r, staging, "clear")) {
        r.problems.push_back("cannot clear " + q9launcher::utf8_of(staging) +
                             " left by an earlier install: delete it, then install again");
        return;
    }
    if (::mkdir(staging.c_str(), 0777) != 0) {
        r.problems.push_back("cannot make " + q9launcher::utf8_of(staging) + ": " + std::strerror(errno));
        return;
    }
    if (stage_items(accepted, prefix, files_mod, staging, options, r) && files_mod) {
        int write_error = 0;
        const int fd = q9asset::create_host_file(with_suffix(staging, "mod.ini"), nullptr, &write_error);
        if (fd >= 0 && !q9asset::write_host_bytes(fd, manifest.data(), manifest.size()))
            write_error = errno ? errno : EIO;
        if (fd >= 0 && ::close(fd) != 0 && errno != EINTR && write_error == 0) write_error = errno;
        if (write_error != 0) r.problems.push_back(std::string("cannot write mod.ini: ") + std::strerror(write_error));
    }
    std::string sys_err;
    if (r.problems.empty() && !sync_staged(staging, sys_err))
        r.problems.push_back("cannot write " + q9launcher::utf8_of(staging) + ": " + sys_err);
    // The last moment a stop leaves everything as it was: after it, the swap.
    if (r.problems.empty() && options.cancel && options.cancel->load()) cancelled(r);
    if (!r.problems.empty()) {
        remove_or_warn(r, staging);
        return;
    }

    fs::path aside;
    if (old) {
        aside = work_path(mods, kAsidePrefix, r.id);
        remove_or_warn(r, aside);
        if (!swap_rename("aside", old->folder, aside, &sys_err)) {
            remove_or_warn(r, staging);
            r.problems.push_back("cannot move the installed " + r.id + " aside (a file in it open?): " + sys_err);
            return;
        }
    }
    if (!swap_rename("publish", staging, target, &sys_err)) {
        std::string problem = "cannot move the new mod into place: " + sys_err;
        std::string back_err;
        if (old && !swap_rename("back", aside, old->folder, &back_err))
            problem += "; the installed copy could not be moved back (" + back_err + "): it is in " +
                       q9launcher::utf8_of(aside);
        remove_or_warn(r, staging);
        r.problems.push_back(problem);
        return;
    }
    q9asset::sync_host_folder(mods);
    if (old) {
        remove_or_warn(r, aside, "drop");
        r.replaced = true;
    }
    r.folder = q9launcher::utf8_of(target);
    r.ok = true;
}

// ---------------------------------------------------------------- [SECTION] The core: install_items

// Free bytes for unprivileged writers in the file system of the folder, or
// of its nearest ancestor that exists; the most a 64-bit count holds when
// none can be asked.
uint64_t free_bytes_at(const fs::path& folder) {
    fs::path at = folder;
    for (int up = 0; up < 4096; ++up) {
        struct statvfs vfs {};
        if (::statvfs(at.c_str(), &vfs) == 0) {
            const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
            return unit != 0 && uint64_t(vfs.f_bavail) > UINT64_MAX / unit ? UINT64_MAX : uint64_t(vfs.f_bavail) * unit;
        }
        if (!at.has_parent_path() || at.parent_path() == at) break;
        at = at.parent_path();
    }
    return UINT64_MAX;
}

// The pack's files fit the free space where the mods folder lies, all
// counted by their recorded sizes; else the problem in the result. A pack
// that cannot fit is refused before its first byte is written.
bool fits_free_space(const std::vector<Accepted>& accepted, const fs::path& mods, const InstallOptions& options,
                     InstallResult& r) {
    uint64_t total = 0;
    for (const Accepted& a : accepted)
        if (!a.item->folder) total = a.item->size > UINT64_MAX - total ? UINT64_MAX : total + a.item->size;
    const uint64_t free = options.free_bytes ? options.free_bytes(mods) : free_bytes_at(mods);
    if (total <= free) return true;
    r.problems.push_back(decimal(total) + " bytes to unpack, but only " + decimal(free) + " bytes are free for " +
                         q9launcher::utf8_of(mods));
    return false;
}

// Checks the items, finds or makes mod.ini, and places the mod. `source` is
// "archive" or "folder". Writes only inside the mods folder, and nothing
// until every check passed.
InstallResult install_items(const std::vector<Item>& items, std::string_view source, const fs::path& mods,
                            const InstallOptions& options, InstallResult r) {
    if (items.size() > options.max_entries) {
        r.problems.push_back(decimal(items.size()) + " entries: more than " + decimal(options.max_entries));
        return r;
    }
    const std::vector<Accepted> accepted = check_items(items, source, options, r);
    if (!r.problems.empty()) return r;

    std::string prefix;
    std::string made_manifest;
    if (const Accepted* manifest = find_manifest(accepted, prefix)) {
        std::string text;
        std::string why;
        if (!read_item(*manifest->item, kManifestCap, text, &why)) {
            r.problems.push_back(why);
            return r;
        }
        const Manifest m = parse_manifest(text);
        r.id = m.id;
        r.version = m.version;
        r.name = m.name;
        r.notes.insert(r.notes.end(), m.notes.begin(), m.notes.end());
        if (m.more_notes > 0) r.notes.push_back("and " + decimal(m.more_notes) + " more lines like these");
        for (const std::string& p : m.problems) r.problems.push_back("mod.ini: " + p);
        if (m.more_problems > 0)
            r.problems.push_back("mod.ini: and " + decimal(m.more_problems) + " more lines like these");
        // The id names the mod's folder: parse_manifest reports any other.
        if (r.problems.empty() && !valid_id(r.id)) r.problems.push_back("mod.ini: no usable id");
        if (!r.problems.empty() || !fits_free_space(accepted, mods, options, r)) return r;
        place_mod(accepted, prefix, false, "", mods, options, r);
        return r;
    }
    if (!make_files_mod(accepted, source, mods, options, r, prefix, made_manifest)) return r;
    if (!fits_free_space(accepted, mods, options, r)) return r;
    place_mod(accepted, prefix, true, made_manifest, mods, options, r);
    return r;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Sources: an archive, a folder

InstallResult install_archive(const fs::path& archive, const fs::path& mods_folder, const InstallOptions& options) {
    InstallResult r;
    q9asset::ZipReader reader;
    std::string why;
    if (!reader.open(archive, &why)) {
        r.problems.push_back(why);
        return r;
    }
    // Pieces of an entry go on to the item's sink.
    static const q9asset::ZipSink forward = [](void* user, const uint8_t* data, size_t count) {
        return (*static_cast<const Sink*>(user))(data, count);
    };
    std::vector<Item> items;
    for (const q9asset::ZipEntry& e : reader.entries) {
        if (macos_metadata(normalised(e.name))) continue;
        if (e.link()) {
            r.problems.push_back(q9port::printable_name(e.name) + ": a link (not allowed in a mod)");
        } else if (e.special()) {
            // Written as a plain file it would turn a FIFO or a device of the
            // archive into a file the game then opens: the update reader's
            // rule, refused the same way.
            r.problems.push_back(q9port::printable_name(e.name) +
                                 ": not a plain file or folder (not allowed in a mod)");
        } else if (e.flags & 1) {
            r.problems.push_back(q9port::printable_name(e.name) + ": encrypted (not supported)");
        } else if (e.method != 0 && e.method != 8) {
            r.problems.push_back(q9port::printable_name(e.name) + ": compression method " + decimal(e.method) +
                                 " (only stored and deflate)");
        } else {
            Item item;
            item.name = e.name;
            item.folder = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');
            item.size = e.size;
            item.read = [&reader, &e](uint64_t limit, const Sink& sink, std::string* err) {
                return reader.read_impl(e, limit, forward, const_cast<Sink*>(&sink), err);
            };
            items.push_back(std::move(item));
        }
    }
    if (reader.entries.size() > options.max_entries)
        r.problems.insert(r.problems.begin(),
                          decimal(reader.entries.size()) + " entries: more than " + decimal(options.max_entries));
    if (!r.problems.empty()) return r;
    if (!reader.check_apart(&why)) {
        r.problems.push_back(why);
        return r;
    }
    return install_items(items, "archive", mods_folder, options, std::move(r));
}

namespace {

// The folder's own files are read during the copy, without following a link
// that took a file's place since the walk.
bool read_folder_file(const fs::path& full, uint64_t limit, const Sink& sink, std::string* err) {
    q9asset::ReadFault fault = q9asset::ReadFault::none;
    const int fd = q9asset::open_host_file_no_link(full, nullptr, nullptr, &fault);
    if (fd < 0) {
        const std::string reason = q9asset::read_fault_reason(fault, errno);
        *err = "cannot read " + q9launcher::utf8_of(full) + ": " + reason;
        return false;
    }
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[65536]);
    uint64_t count = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), 65536);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string reason = std::strerror(errno);
            ::close(fd);
            *err = "cannot read " + q9launcher::utf8_of(full) + ": " + reason;
            return false;
        }
        if (n == 0) break;
        count += uint64_t(n);
        if (count > limit) {
            ::close(fd);
            *err = q9launcher::utf8_of(full) + ": over the limit";
            return false;
        }
        if (!sink(buffer.get(), size_t(n))) {
            ::close(fd);
            err->clear();
            return false;
        }
    }
    ::close(fd);
    return true;
}

// The path's elements begin with all of the base's.
bool within(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (const fs::path& part : base) {
        if (part.empty()) continue;  // a trailing separator
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

}  // namespace

InstallResult install_folder(const fs::path& folder, const fs::path& mods_folder, const InstallOptions& options) {
    InstallResult r;
    std::error_code ec;
    if (!fs::is_directory(fs::status(folder, ec))) {
        r.problems.push_back(q9launcher::utf8_of(folder) + " is not a folder");
        return r;
    }
    const fs::path mods = fs::weakly_canonical(mods_folder, ec);
    const fs::path chosen = fs::weakly_canonical(folder, ec);
    if (!mods.empty() && within(chosen, mods)) {
        r.problems.push_back(q9launcher::utf8_of(folder) +
                             " is inside the mods folder: it is installed already (Look again finds it)");
        return r;
    }

    std::string base = folder.native();
    if (base.empty() || base.back() != '/') base += '/';
    std::vector<Item> items;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (items.size() > options.max_entries) break;
        if (options.cancel && options.cancel->load()) {
            cancelled(r);
            return r;
        }
        const fs::path& full = it->path();
        std::string relative = full.native().compare(0, base.size(), base) == 0 ? full.native().substr(base.size())
                                                                                : full.filename().native();
        std::replace(relative.begin(), relative.end(), '\\', '/');
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0) {
            ec = std::error_code(errno, std::generic_category());
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            r.problems.push_back(relative + ": a link (not allowed in a mod)");
        } else if (S_ISDIR(st.st_mode)) {
            // Too deep already: the check refuses it, and nothing below it is walked.
            if (size_t(it.depth()) + 1 > kMaxFolderLevels) it.disable_recursion_pending();
            items.push_back(Item{relative + "/", true, 0, nullptr});
        } else if (S_ISREG(st.st_mode)) {
            items.push_back(
                Item{relative, false, uint64_t(st.st_size), [full](uint64_t limit, const Sink& sink, std::string* err) {
                         return read_folder_file(full, limit, sink, err);
                     }});
        } else {
            r.problems.push_back(relative + ": not a plain file");
        }
    }
    if (ec) r.problems.push_back("cannot list " + q9launcher::utf8_of(folder) + ": " + ec.message());
    if (items.size() > options.max_entries)
        r.problems.push_back("more than " + decimal(options.max_entries) + " entries");
    if (!r.problems.empty()) return r;
    return install_items(items, "folder", mods_folder, options, std::move(r));
}

// ---------------------------------------------------------------- [SECTION] What killed installs left

namespace {

// The most ids whose work folders one clean-up takes; the rest wait for the next.
constexpr size_t kMaxLeftoverIds = 1000;

// The ids that the mods folder's work names (".install-<id>", ".remove-<id>",
// ".lock-<id>") speak of, sorted; at most `most`.
std::vector<std::string> leftover_ids(const fs::path& mods, size_t most) {
    std::set<std::string> ids;
    DIR* dir = ::opendir(mods.c_str());
    if (!dir) return {};
    while (ids.size() < most) {
        const dirent* e = ::readdir(dir);
        if (!e) break;
        const std::string_view name = e->d_name;
        for (const std::string_view prefix : {kStagingPrefix, kAsidePrefix, kLockPrefix})
            if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix)
                ids.emplace(name.substr(prefix.size()));
    }
    ::closedir(dir);
    return {ids.begin(), ids.end()};
}

bool something_at(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool real_folder(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool install_leftovers_present(const fs::path& mods_folder) { return !leftover_ids(mods_folder, 1).empty(); }

LeftoverCleanup clean_install_leftovers(const fs::path& mods_folder, RemoveProgress* progress) {
    LeftoverCleanup out;
    const auto stopped = [progress] { return progress && progress->cancel.load(); };
    const auto remove = [&](const fs::path& path) {
        if (remove_tree_ex(path, progress)) {
            out.removed += 1;
        } else if (!stopped()) {
            out.notes.push_back("could not remove all of " + q9launcher::utf8_of(path) +
                                " (a file in it open?): delete it by hand");
        }
    };
    std::vector<Mod> installed;
    bool listed = false;
    for (const std::string& id : leftover_ids(mods_folder, kMaxLeftoverIds)) {
        if (stopped()) break;
        const IdLock lock(mods_folder, id);
        if (!lock.held()) {
            if (lock.busy()) {
                out.running += 1;
            } else {
                out.notes.push_back(lock.error());
            }
            continue;
        }
        const fs::path staging = work_path(mods_folder, kStagingPrefix, id);
        if (something_at(staging)) remove(staging);
        const fs::path aside = work_path(mods_folder, kAsidePrefix, id);
        if (stopped() || !something_at(aside)) continue;
        if (!listed) {
            installed = discover(mods_folder);
            listed = true;
        }
        // Installed again: the copy set aside is the one it replaced. A link
        // or a file at the name is no copy of a mod: it goes as it is.
        if (find_mod(installed, id) || !real_folder(aside) || !valid_id(id)) {
            remove(aside);
            continue;
        }
        // Killed between setting the installed copy aside and putting the
        // new one in its place: the installed copy goes back.
        const fs::path target = work_path(mods_folder, "", id);
        std::string sys_err;
        if (rename_no_replace(aside, target, &sys_err)) {
            q9asset::sync_host_folder(mods_folder);
            out.restored += 1;
        } else {
            out.notes.push_back("the installed copy of " + id + " that an interrupted install set aside stays in " +
                                q9launcher::utf8_of(aside) + ": it cannot go back to " + q9launcher::utf8_of(target) +
                                " (" + sys_err + ")");
        }
    }
    return out;
}

}  // namespace q9mod
