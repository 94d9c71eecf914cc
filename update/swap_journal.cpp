// The swap journal: the staging area, the plan and log, the swap and its
// undo, and the update manifest.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "asset/remove_tree.h"
#include "asset/zip_reader.h"
#include "core/paths.h"
#include "update/installer.h"

namespace q9launcher::installer {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlanHeader = "vantor3-native swap plan 1";
constexpr std::string_view kManifestHeader = "vantor3-native update manifest 1";
constexpr uint64_t kManifestCap = 16777216;
constexpr int kTrashNames = 100000;  // base, base-2, ... base-99999
// The most steps of one group: the log is synced once per group.
constexpr size_t kGroupSteps = 256;

fs::path at(const fs::path& folder, std::string_view rel) { return folder / q9launcher::path_from_utf8(rel); }

bool exists_nofollow(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

bool is_folder_follow(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_folder_nofollow(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// fsync of a folder, so that the names created or moved in it last.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Everything written below the install folder reaches the disk.
void sync_install(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::syncfs(fd);
    ::close(fd);
}

bool write_fd_all(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// The trash made when it is not there; false when it cannot be, or when the
// name holds anything but a folder of the install folder (a link there
// would take what moves into the trash to its destination).
bool make_trash(const fs::path& install_folder) {
    fs::path trash = install_folder / kTrash;
    return ::mkdir(trash.c_str(), 0755) == 0 || (errno == EEXIST && is_folder_nofollow(trash));
}

bool is_decimal(std::string_view s, uint64_t& v) {
    if (s.empty() || s.size() > 19) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    return true;
}

// Lines of a text; a last line without its '\n' is dropped when asked.
std::vector<std::string_view> lines_of(std::string_view text, bool drop_unended) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            if (!drop_unended) out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return out;
}

// Removes the empty folders inside a folder, deepest first; the folder
// itself stays. Errors are ignored: a later discard takes what stays.
void remove_empty_below(const fs::path& folder, int depth) {
    if (depth > 256) return;
    std::error_code ec;
    std::vector<fs::path> subs;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec)) subs.push_back(it->path());
    for (const fs::path& sub : subs) {
        remove_empty_below(sub, depth + 1);
        (void)::rmdir(sub.c_str());  // fails, as wanted, when not empty
    }
}

// Removes the empty folders above a relative path, deepest first, keeping
// the first `keep` components.
void remove_empty_above(const fs::path& install_folder, std::string path, size_t keep) {
    for (size_t cut = path.rfind('/'); cut != std::string::npos; cut = path.rfind('/')) {
        path.resize(cut);
        if (size_t(std::count(path.begin(), path.end(), '/')) + 1 <= keep) break;
        // A folder that is not there (a crash before it was made) is passed.
        if (::rmdir(at(install_folder, path).c_str()) != 0 && errno != ENOENT) break;
    }
}

void finish_swap(const fs::path& install_folder, const std::vector<SwapStep>& steps) {
    const std::string prev_prefix = std::string(kPrevious) + "/";
    const std::string staging_prefix = std::string(kStaging);
    for (const SwapStep& s : steps) {
        if (s.kind != 'R' || s.second.rfind(prev_prefix, 0) != 0 || s.first.rfind(staging_prefix, 0) == 0) continue;
        if (exists_nofollow(at(install_folder, s.first))) continue;
        remove_empty_above(install_folder, s.first, 0);
    }
    remove_empty_below(install_folder / kPrevious, 0);
}

}  // namespace

// ===========================================================================
// [SECTION] Small file helpers
// ===========================================================================

bool write_text_file(const fs::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_fd_all(fd, text);
    if (::close(fd) != 0) ok = false;
    return ok;
}

// write_text_file, then the file's bytes synced.
bool write_text_file_synced(const fs::path& path, std::string_view text) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = write_fd_all(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool read_limited(const fs::path& path, uint64_t limit, std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) <= limit;
    if (ok) {
        out.resize(size_t(st.st_size));
        size_t got = 0;
        while (ok && got < out.size()) {
            ssize_t n = ::read(fd, out.data() + got, out.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                ok = false;
            else
                got += size_t(n);
        }
        // A file that grew since fstat is read no further than the limit.
        char extra;
        if (ok && ::read(fd, &extra, 1) > 0) ok = false;
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

// ===========================================================================
// [SECTION] Plan, log and manifest texts
// ===========================================================================

std::string plan_text(const std::vector<SwapStep>& steps) {
    std::string out(kPlanHeader);
    out += '\n';
    for (const SwapStep& s : steps) {
        out += s.kind;
        out += '\t';
        out += s.first;
        if (s.kind == 'D' || s.kind == 'R') {
            out += '\t';
            out += s.second;
        }
        out += '\n';
    }
    return out;
}

bool parse_plan(std::string_view text, std::vector<SwapStep>& steps) {
    steps.clear();
    std::vector<std::string_view> lines = lines_of(text, false);
    if (lines.empty() || lines[0] != kPlanHeader) return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.size() < 3 || line[1] != '\t') return false;
        SwapStep step;
        step.kind = line[0];
        std::string_view paths = line.substr(2);
        size_t tab = paths.find('\t');
        if (step.kind == 'C' || step.kind == 'N') {
            if (tab != std::string_view::npos) return false;
            step.first = paths;
        } else if (step.kind == 'D' || step.kind == 'R') {
            if (tab == std::string_view::npos) return false;
            step.first = paths.substr(0, tab);
            step.second = paths.substr(tab + 1);
            if (!q9asset::unsafe_entry_name(step.second).empty()) return false;
        } else {
            return false;
        }
        if (!q9asset::unsafe_entry_name(step.first).empty()) return false;
        steps.push_back(std::move(step));
    }
    return true;
}

UndoState parse_log(std::string_view text) {
    UndoState state;
    for (std::string_view line : lines_of(text, true)) {
        uint64_t j;
        if (line.rfind("u ", 0) == 0) {
            if (is_decimal(line.substr(2), j)) state.undone.insert(j);
        } else {
            ++state.done;
        }
    }
    return state;
}

std::string manifest_text(const Manifest& manifest) {
    std::string out(kManifestHeader);
    out += "\ninstalled " + manifest.installed + "\nprevious " + manifest.previous + "\n";
    for (const ManifestEntry& e : manifest.entries) {
        out += e.kept ? '1' : '0';
        out += e.present ? '1' : '0';
        out += ' ';
        out += e.path;
        out += '\n';
    }
    return out;
}

bool parse_manifest(std::string_view text, Manifest& out) {
    out = Manifest{};
    std::vector<std::string_view> lines = lines_of(text, false);
    if (lines.size() < 3 || lines[0] != kManifestHeader || lines[1].rfind("installed ", 0) != 0 ||
        lines[2].rfind("previous ", 0) != 0)
        return false;
    out.installed = lines[1].substr(10);
    out.previous = lines[2].substr(9);
    std::set<std::string> seen;
    for (size_t i = 3; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.size() < 4 || (line[0] != '0' && line[0] != '1') || (line[1] != '0' && line[1] != '1') ||
            line[2] != ' ')
            return false;
        std::string_view path = line.substr(3);
        if (!q9asset::unsafe_entry_name(path).empty() || path.back() == '/' || path.back() == '\\' ||
            is_kept_name(path) || !seen.insert(lower_ascii(path)).second)
            return false;
        out.entries.push_back({std::string(path), line[0] == '1', line[1] == '1'});
    }
    return !out.entries.empty();
}

bool read_manifest(const fs::path& install_folder, Manifest& out) {
    std::string text;
    out = Manifest{};
    if (!read_limited(install_folder / kPrevious / ".update-manifest", kManifestCap, text)) return false;
    return parse_manifest(text, out);
}

bool previous_complete(const fs::path& install_folder, const Manifest& manifest) {
    for (const ManifestEntry& e : manifest.entries) {
        if (!e.kept) continue;
        struct stat st;
        fs::path p = at(install_folder / kPrevious, e.path);
        if (::lstat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

// ===========================================================================
// [SECTION] Staging area and moves
// ===========================================================================

std::string trash_name(const fs::path& install_folder, std::string_view base) {
    for (int k = 1; k < kTrashNames; ++k) {
        std::string name = std::string(kTrash) + "/" + std::string(base);
        if (k > 1) name += "-" + std::to_string(k);
        if (!exists_nofollow(at(install_folder, name))) return name;
    }
    return {};
}

bool move_in_install(const fs::path& install_folder, std::string_view from, std::string_view to, std::string* err) {
    const std::string prefix = "cannot move " + std::string(from) + " to " + std::string(to) + ": ";
    fs::path src = at(install_folder, from), dst = at(install_folder, to);
    if (exists_nofollow(dst)) {
        if (err) *err = prefix + "something is there already";
        return false;
    }
    if (::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return true;
    int e = errno;
    // A file system without the no-replace rename: the checked rename.
    if (e == EINVAL) {
        if (exists_nofollow(dst)) {
            if (err) *err = prefix + "something is there already";
            return false;
        }
        if (::rename(src.c_str(), dst.c_str()) == 0) return true;
        e = errno;
    }
    if (err) *err = prefix + std::strerror(e);
    return false;
}

std::string work_folders_fault(const fs::path& install_folder) {
    for (const char* name : {kStaging, kTrash}) {
        struct stat st;
        if (::lstat((install_folder / name).c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            return std::string("cannot look at ") + name + ": " + std::strerror(errno);
        }
        if (S_ISLNK(st.st_mode)) return std::string(name) + " is a link, not a folder of the install folder";
        if (!S_ISDIR(st.st_mode)) return std::string(name) + " in the install folder is not a folder";
    }
    return {};
}

bool prepare_staging(const fs::path& install_folder, std::string* err) {
    if (!is_folder_follow(install_folder)) {
        if (err) *err = "the install folder " + q9launcher::utf8_of(install_folder) + " is not there";
        return false;
    }
    if (std::string why = work_folders_fault(install_folder); !why.empty()) {
        if (err) *err = why;
        return false;
    }
    undo_leftovers(install_folder);
    if (exists_nofollow(install_folder / kStaging)) {
        if (err)
            *err = std::string("an earlier update was cut short and could not be undone yet (") + kStaging +
                   " is still there)";
        return false;
    }
    std::error_code ec;
    fs::create_directories(install_folder / kStaging / "files", ec);
    if (ec) {
        if (err) *err = std::string("cannot make ") + kStaging + ": " + ec.message();
        return false;
    }
    return true;
}

void discard_staging(const fs::path& install_folder, q9asset::RemoveProgress* progress) {
    if (exists_nofollow(install_folder / kStaging)) {
        if (!make_trash(install_folder)) return;
        std::string name = trash_name(install_folder, "staging");
        if (name.empty() || !move_in_install(install_folder, kStaging, name)) return;
    }
    (void)q9asset::remove_tree_ex(install_folder / kTrash, progress);
}

// ===========================================================================
// [SECTION] Swap and undo
// ===========================================================================

std::vector<size_t> swap_groups(const std::vector<SwapStep>& steps) {
    // An undo acts on a step only where its first path is missing and its
    // second there. A step whose first path no earlier step of its group
    // touched still finds that path where the group began when it was not
    // carried out, so its undo leaves it alone: such steps may share a log
    // sync. A step whose first path an earlier step of the group moved or
    // filled (a roll-back's third move of a file) opens a new group.
    std::vector<size_t> ends;
    std::set<std::string_view> touched;  // the paths of the open group's steps
    size_t start = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (i - start == kGroupSteps || touched.count(steps[i].first) != 0) {
            ends.push_back(i);
            start = i;
            touched.clear();
        }
        touched.insert(steps[i].first);
        if (!steps[i].second.empty()) touched.insert(steps[i].second);
    }
    if (!steps.empty()) ends.push_back(steps.size());
    return ends;
}

bool undo_swap(const fs::path& install_folder, const std::vector<SwapStep>& steps, const UndoState& state,
               std::string* err) {
    fs::path log_path = install_folder / kStaging / "swap-done";
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644);

    bool undo_new = true;
    for (const SwapStep& s : steps)
        if (s.kind == 'D') undo_new = exists_nofollow(at(install_folder, s.second));

    // Every step up to the end of the group that holds the first step the
    // log does not count: the log is synced once per group, so a crash may
    // have kept moves of that group whose lines it lost.
    uint64_t n = steps.size();
    for (size_t end : swap_groups(steps))
        if (end > state.done) {
            n = end;
            break;
        }
    for (uint64_t j = n; j-- > 0;) {
        if (state.undone.count(j)) continue;
        const SwapStep& s = steps[j];
        fs::path first = at(install_folder, s.first);
        std::string why;
        bool moved_ok = true;
        if (s.kind == 'C') {
            if (is_folder_nofollow(first)) (void)::rmdir(first.c_str());
        } else if (s.kind == 'N') {
            if (undo_new && is_folder_nofollow(first)) {
                std::string name =
                    make_trash(install_folder) ? trash_name(install_folder, "previous-version-new") : std::string();
                if (name.empty()) {
                    why = "cannot move " + s.first + " to the trash";
                    moved_ok = false;
                } else {
                    moved_ok = move_in_install(install_folder, s.first, name, &why);
                }
            }
        } else if (s.kind == 'D') {
            if (exists_nofollow(at(install_folder, s.second)))
                moved_ok = move_in_install(install_folder, s.second, s.first, &why);
        } else if (s.kind == 'R') {
            if (!exists_nofollow(first) && exists_nofollow(at(install_folder, s.second))) {
                std::error_code ec;
                fs::create_directories(first.parent_path(), ec);
                moved_ok = move_in_install(install_folder, s.second, s.first, &why);
            }
            // The swap made the folders above a file it moved (or was about
            // to move) into previous-version: the undo takes them back when
            // they are empty.
            if (moved_ok && s.second.rfind(std::string(kPrevious) + "/", 0) == 0)
                remove_empty_above(install_folder, s.second, 1);
        }
        if (!moved_ok) {
            if (log >= 0) ::close(log);
            if (err) *err = why;
            return false;
        }
        if (log >= 0) {
            (void)write_fd_all(log, "u " + std::to_string(j) + "\n");
            (void)::fdatasync(log);
        }
    }
    if (log >= 0) ::close(log);
    return true;
}

Result swap(const fs::path& install_folder, const std::vector<SwapStep>& steps, uint64_t count, std::string_view what) {
    Result result;
    const fs::path staging = install_folder / kStaging;
    const fs::path plan = staging / "swap-plan";
    fs::path plan_tmp = plan;
    plan_tmp += ".tmp";
    const std::string plan_err = std::string("cannot write ") + kStaging + "/swap-plan";

    if (!write_text_file_synced(plan_tmp, plan_text(steps))) {
        discard_staging(install_folder);
        result.error = plan_err;
        return result;
    }
    if (::renameat2(AT_FDCWD, plan_tmp.c_str(), AT_FDCWD, plan.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno != EINVAL || exists_nofollow(plan) || ::rename(plan_tmp.c_str(), plan.c_str()) != 0)) {
        std::string sys = std::strerror(errno);
        discard_staging(install_folder);
        result.error = plan_err + ": " + sys;
        return result;
    }
    fs::path log_path = staging / "swap-done";
    int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (log < 0) {
        discard_staging(install_folder);
        result.error = std::string("cannot write ") + kStaging + "/swap-done";
        return result;
    }
    // The plan, the empty log and everything staged reach the disk before
    // the first move.
    sync_folder(staging);
    sync_install(install_folder);

    std::string failure;
    const std::vector<size_t> groups = swap_groups(steps);
    size_t group = 0;
    size_t i = 0;
    for (; i < steps.size(); ++i) {
        const SwapStep& s = steps[i];
        fs::path first = at(install_folder, s.first);
        if (s.kind == 'C' || s.kind == 'N') {
            if (s.kind == 'C' && is_folder_follow(first)) {
            } else if (::mkdir(first.c_str(), 0755) != 0 && !(errno == EEXIST && is_folder_follow(first))) {
                failure = "cannot make the folder " + s.first + ": " + std::strerror(errno);
                break;
            }
        } else if (s.kind == 'D' || s.kind == 'R') {
            if (!exists_nofollow(first)) {
                failure = s.first + " is gone";
                break;
            }
            std::error_code ec;
            fs::create_directories(at(install_folder, s.second).parent_path(), ec);
            if (!move_in_install(install_folder, s.first, s.second, &failure)) break;
        } else {
            failure = "a bad step";
            break;
        }
        // Each step is logged as it is done; the log reaches the disk at the
        // end of each group, before the next group's first move.
        const bool group_ends = group < groups.size() && i + 1 == groups[group];
        if (group_ends) ++group;
        if (!write_fd_all(log, std::to_string(i) + "\n") || (group_ends && ::fdatasync(log) != 0)) {
            failure = std::string("cannot write ") + kStaging + "/swap-done";
            break;
        }
    }
    ::close(log);

    if (failure.empty()) {
        // The empty folders go while the plan still stands: an undo makes
        // the folders a file needs again, and a crash after the plan's
        // removal leaves nothing half tidied.
        finish_swap(install_folder, steps);
        // The moment the update becomes final: everything before it on disk.
        sync_install(install_folder);
        if (::unlink(plan.c_str()) == 0 && !exists_nofollow(plan)) {
            sync_folder(staging);
            discard_staging(install_folder);
            result.ok = true;
            result.count = count;
            return result;
        }
        failure = std::string("cannot remove ") + kStaging + "/swap-plan: " + std::strerror(errno);
        i = steps.size();
    }

    UndoState state;
    state.done = i;
    std::string undo_err;
    if (undo_swap(install_folder, steps, state, &undo_err)) {
        (void)::unlink(plan.c_str());
        discard_staging(install_folder);
        result.error = std::string(what) + " failed, nothing was changed: " + failure;
    } else {
        result.error = std::string(what) + " failed: " + failure + "; and not everything could be put back (" +
                       undo_err + "): the launcher tries again at its next start";
    }
    return result;
}

}  // namespace q9launcher::installer
