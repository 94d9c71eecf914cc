// Adding the launcher to every Steam account: the per-account steps, the
// player's paragraph, and the file helpers they share with the picture step.
//
// [SECTION] Files
// [SECTION] One account
// [SECTION] Summary
#include "portable_steam/steam_add.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "asset/host_file.h"
#include "core/paths.h"
#include "portable_steam/steam_folders.h"

namespace fs = std::filesystem;

namespace q9launcher::steam {

namespace {

void set_text(std::string* out, std::string text) {
    if (out) *out = std::move(text);
}

// Whether nothing at all is at the path (links not followed). A status that
// cannot be had for another reason (no permission, an I/O error) is not
// "absent".
bool absent(const fs::path& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

// Whether no file is at the path (links followed): the list is then new.
bool no_file(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) != 0 && errno == ENOENT;
}

// The path with every link resolved; empty when some part of it is missing
// (a dangling link) or cannot be resolved.
fs::path resolved(const fs::path& p) {
    char buffer[PATH_MAX];
    return ::realpath(p.c_str(), buffer) ? fs::path(buffer) : fs::path();
}

// A list that is a link is written through (the new list goes beside the
// link's destination), so that destination must be a file that is there and
// lies inside the account's own folder. Empty when the list is no link or
// its destination passes; else the reason for the player.
std::string link_refusal(const fs::path& list_path, const fs::path& account_dir) {
    struct stat st;
    if (::lstat(list_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    const fs::path destination = resolved(list_path);
    if (destination.empty())
        return "Steam's list " + utf8_of(list_path) +
               " is a link to a file that is not there, so it was left as it is.";
    const fs::path account = resolved(account_dir);
    const fs::path inside = account.empty() ? fs::path() : destination.lexically_relative(account);
    if (inside.empty() || inside == "." || *inside.begin() == "..") {
        return "Steam's list " + utf8_of(list_path) +
               " is a link to a file outside this account's Steam folder, so it was left as it is.";
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Files

bool read_file(const fs::path& path, ByteList& out, uint64_t cap, std::string* reason) {
    out.clear();
    q9asset::ReadFault fault = q9asset::ReadFault::none;
    if (q9asset::read_host_file(path, out, cap, nullptr, &fault)) return true;
    set_text(reason, q9asset::read_fault_reason(fault, errno, cap));
    return false;
}

bool write_atomic(const fs::path& path, const ByteList& bytes, std::string* error) {
    // The writer's own reasons name its temporary: the player is told of the
    // file, and why.
    q9asset::NewFile file;
    if (!file.create(path) || !file.write(bytes.data(), bytes.size()) ||
        !file.publish(q9asset::Publish::replace, true)) {
        set_text(error, utf8_of(path) + " (" + std::strerror(file.error_number()) + ")");
        return false;
    }
    return true;
}

fs::path backup_path(const fs::path& path) {
    fs::path b = path;
    b += ".q9backup";
    return b;
}

bool backup_once(const fs::path& path, std::string* error) {
    const fs::path backup = backup_path(path);
    if (no_file(path) || !absent(backup)) return true;
    const auto failed = [&](const std::string& reason) {
        set_text(error, utf8_of(backup) + " (" + reason + ")");
        return false;
    };

    uint64_t size = 0;
    q9asset::ReadFault fault = q9asset::ReadFault::none;
    const int fd = q9asset::open_host_file(path, &size, nullptr, &fault);
    if (fd < 0) {
        const std::string reason = q9asset::read_fault_reason(fault, errno);
        return failed("cannot read " + utf8_of(path) + ": " + reason);
    }
    q9asset::NewFile file;
    bool ok = file.create(backup);
    std::vector<uint8_t> chunk(64 * 1024);
    int read_error = 0;
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) read_error = errno;
        if (n <= 0) break;
        ok = file.write(chunk.data(), size_t(n));
        at += n;
    }
    ::close(fd);
    if (read_error != 0) return failed("cannot read " + utf8_of(path) + ": " + std::strerror(read_error));
    // The copy is synced before it takes its name, so that the first version
    // of the list is never an empty file after a power cut.
    if (ok && !file.publish(q9asset::Publish::no_replace, true)) {
        // Made meanwhile by someone else: it is the first version all the same.
        ok = file.error_number() == EEXIST;
    }
    return ok || failed(std::strerror(file.error_number()));
}

// ---------------------------------------------------------------- [SECTION] One account

namespace {

constexpr const char* kExtensions[] = {"png", "jpg", "jpeg"};

void write_pictures(const Request& request, AccountResult& r) {
    const fs::path grid = r.config_dir / "grid";
    std::error_code ec;
    fs::create_directories(grid, ec);
    for (const ArtFile& art : request.art) {
        std::string failed;
        if (!write_atomic(grid / grid_name(r.appid, art.kind, art.ext), art.bytes, &failed)) {
            // The picture in another format stays until this one is there.
            if (r.art_error.empty()) r.art_error = "Could not write " + failed + ".";
            continue;
        }
        for (const char* ext : kExtensions) {
            if (art.ext == ext) continue;
            fs::remove(grid / grid_name(r.appid, art.kind, ext), ec);
        }
    }
}

// The list and the entry of one account; false with r.error when the
// account fails before its pictures.
bool put_shortcut(const Request& request, AccountResult& r) {
    const fs::path list_path = r.config_dir / "shortcuts.vdf";
    if (std::string why = link_refusal(list_path, r.config_dir.parent_path()); !why.empty()) {
        std::fprintf(stderr, "q9launcher: Add to Steam: %s\n", why.c_str());
        r.error = std::move(why);
        return false;
    }
    ByteList bytes;
    std::string reason;
    if (!no_file(list_path) && !read_file(list_path, bytes, kListCap, &reason)) {
        r.error = "Could not read " + utf8_of(list_path) + " (" + reason + ").";
        return false;
    }
    const ShortcutsFile list = parse_shortcuts(bytes);
    if (!list.ok) {
        std::fprintf(stderr, "q9launcher: Add to Steam: %s left as it is (%s)\n", utf8_of(list_path).c_str(),
                     list.error.c_str());
        r.error = "A shortcuts.vdf of Steam's could not be read, so it was left as it is.";
        return false;
    }
    if (const auto entry = find_by_exe(list, vdf_quoted(request.shortcut.exe), false)) {
        r.appid = entry_appid(*entry);
        return true;
    }

    NewShortcut shortcut = request.shortcut;
    r.appid = appid_of(shortcut);
    for (const ArtFile& art : request.art)
        if (art.kind == Art::icon)
            shortcut.icon = utf8_of(r.config_dir / "grid" / grid_name(r.appid, Art::icon, art.ext));

    std::error_code ec;
    fs::create_directories(r.config_dir, ec);
    std::string failed;
    if (!backup_once(list_path, &failed)) {
        r.error = "Could not make the backup " + failed + ".";
        return false;
    }
    if (!write_atomic(list_path, with_entry(list, shortcut), &failed)) {
        r.error = "Could not write " + failed + ".";
        return false;
    }
    r.added = true;
    return true;
}

}  // namespace

int Result::ok_count() const {
    int n = 0;
    for (const AccountResult& a : accounts) n += a.ok ? 1 : 0;
    return n;
}

int Result::added_count() const {
    int n = 0;
    for (const AccountResult& a : accounts) n += a.ok && a.added ? 1 : 0;
    return n;
}

Result add(const Request& request) {
    Result result;
    result.found = !request.roots.empty();
    for (const fs::path& root : request.roots) {
        for (const std::string& account : account_ids(root)) {
            AccountResult r;
            r.account = account;
            r.config_dir = root / "userdata" / account / "config";
            if (put_shortcut(request, r)) {
                r.ok = true;
                write_pictures(request, r);
                std::printf("q9launcher: Add to Steam: account %s: %s (appid %u)%s%s\n", account.c_str(),
                            r.added               ? "added"
                            : r.art_error.empty() ? "there already, pictures updated"
                                                  : "there already",
                            unsigned(r.appid), r.art_error.empty() ? "" : "; ", r.art_error.c_str());
                std::fflush(stdout);
            }
            result.accounts.push_back(std::move(r));
        }
    }
    return result;
}

// ---------------------------------------------------------------- [SECTION] Summary

std::string summary(const Result& result) {
    if (!result.found)
        return "Steam was not found on this computer. Install Steam and sign in once, then press Add to Steam again.";
    if (result.accounts.empty())
        return "Steam has no accounts on this computer yet. Start Steam, sign in, close Steam, then press Add to "
               "Steam again.";
    const int ok = result.ok_count();
    const int added = result.added_count();
    int there_updated = 0, there_failed = 0;
    std::string first_error, first_art_error;
    for (const AccountResult& a : result.accounts) {
        if (!a.ok && first_error.empty()) first_error = a.error;
        if (a.ok && first_art_error.empty()) first_art_error = a.art_error;
        if (a.ok && !a.added) ++(a.art_error.empty() ? there_updated : there_failed);
    }
    if (ok == 0) return "Not added to Steam. " + first_error;

    std::string text;
    // The sentence for one account, or the one for `count` with the count in its "{}".
    const auto sentence = [&text](int count, std::string one, std::string many) {
        if (count == 0) return;
        if (count > 1) one = many.replace(many.find("{}"), 2, std::to_string(count));
        text += (text.empty() ? "" : " ") + one;
    };
    sentence(added, "Added to Steam (1 account).", "Added to Steam ({} accounts).");
    sentence(there_updated, "Already in Steam (1 account): its pictures were updated.",
             "Already in Steam ({} accounts): its pictures were updated.");
    sentence(there_failed, "Already in Steam (1 account): not all of its pictures could be written.",
             "Already in Steam ({} accounts): not all of its pictures could be written.");
    text += " Start Steam to see it.";
    if (!first_error.empty()) text += " " + first_error;
    if (!first_art_error.empty()) text += " " + first_art_error;
    return text;
}

}  // namespace q9launcher::steam
