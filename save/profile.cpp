/*
 * Reads, writes, backs up and copies the profiles of a save folder, where slot N is profile-N.sav
 * or, failing that, an older folder profile-N. store_profile is the path of a save: it passes the
 * refusals, compares the bytes, has backup_profile keep the old content, and only then replaces
 * the file. backup_profile names its copy with backup_stamp and lets prune_backups thin out the
 * rest; both pruning and list_backups depend on parse_backup_name understanding those names.
 * copy_saves stands apart and carries a whole set of saves to another folder. All state is on
 * disk, so each call looks at the folder afresh.
 */
#include "save/profile.h"
#include "save/fs_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "asset/host_file.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "save/folder_lock.h"
#include "save/sav.h"
#include "save/save_card.h"
#include "save/save_files.h"
#include "save/user_data.h"

namespace q9native::save {

using detail::is_dir;
using detail::is_regular;
using detail::kMaxWalkEntries;
using detail::set_err;

namespace fs = std::filesystem;

namespace {

bool valid_slot(int slot, std::string* err) {
    if (slot >= 1 && slot <= 5) return true;
    set_err(err, "invalid slot " + std::to_string(slot));
    return false;
}

// One file of copy_saves: left alone (and counted skipped) when the target is
// there, else copied without replacing.
bool copy_one(const fs::path& from, const fs::path& to, int& copied, int& skipped, std::string* err) {
    if (path_taken(to)) {
        ++skipped;
        return true;
    }
    std::error_code ec;
    // The error code is not looked at: if the folder could not be made, the copy below fails and
    // gives the reason.
    fs::create_directories(to.parent_path(), ec);
    std::string why;
    if (!copy_file_no_replace(from, to, &why)) {
        set_err(err, "cannot copy " + q9launcher::utf8_of(from.filename()) + (why.empty() ? "" : ": " + why));
        return false;
    }
    ++copied;
    return true;
}

bool copy_tree(const fs::path& from, const fs::path& to, int& copied, int& skipped, std::string* err) {
    std::error_code ec;
    fs::recursive_directory_iterator it(from, ec), end;
    size_t seen = 0;
    for (; !ec && it != end; it.increment(ec)) {
        // Reaching the cap is an error here, unlike in list_backups, because a partial copy must
        // not pass for a complete one. Files already copied stay.
        if (++seen > kMaxWalkEntries) {
            set_err(err, "cannot read " + q9launcher::utf8_of(from) + ": more than 100000 entries");
            return false;
        }
        std::error_code kind_ec;
        // Folders count towards the cap but are not copied themselves; copy_one makes them when a
        // file inside needs them, so an empty folder does not appear in the target.
        if (!it->is_regular_file(kind_ec)) continue;
        std::error_code rel_ec;
        const fs::path rel = relative_to(it->path(), from, rel_ec);
        if (rel.empty()) continue;
        if (!copy_one(it->path(), to / rel, copied, skipped, err)) return false;
    }
    // The loop ends both at the last entry and on a read error; only ec tells them apart.
    if (ec) {
        set_err(err, "cannot read " + q9launcher::utf8_of(from) + ": " + ec.message());
        return false;
    }
    return true;
}

// A backup's name read as list_backups reads it: "profile-N-", a stamp of 15
// characters, an optional "-K", ".sav". The path is left to the caller.
std::optional<BackupEntry> parse_backup_name(const std::string& name, const std::string& prefix) {
    // 19 is the stamp's 15 characters plus the 4 of ".sav". For slot 2 the prefix has 10, so the
    // shortest accepted name has 29. The stamp's characters are not checked to be digits.
    if (name.size() < prefix.size() + 19 || name.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    if (name.compare(name.size() - 4, 4, ".sav") != 0) return std::nullopt;
    const std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    BackupEntry e;
    e.stamp = middle.substr(0, 15);
    // Index 15 is the dash and digits start at 16. A bare stamp gets number 1, so it sorts before
    // "-2"; a middle part ending in "-12" has 18 characters and gives 1, then 1 * 10 + 2 = 12.
    if (middle.size() < 17) {
        e.number = 1;
    } else {
        e.number = 0;
        for (size_t i = 16; i < middle.size() && i < 16 + 15 && middle[i] >= '0' && middle[i] <= '9'; ++i)
            e.number = e.number * 10 + (middle[i] - '0');
    }
    return e;
}

void sort_backups(std::vector<BackupEntry>& list) {
    std::sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
        // Stamps have a fixed width with the year first, so text order is time order. Numbers are
        // compared as numbers, which puts "-10" after "-2". The newest backup ends up last.
        if (a.stamp != b.stamp) return a.stamp < b.stamp;
        return a.number < b.number;
    });
}

// Removes the slot's backups that the rotation does not keep: the `keep`
// newest, the first of each of the three latest days, and `made`, the one
// just written, whatever its stamp says (a clock set back would otherwise
// make it the oldest). Only a real folder named backups in the save folder is
// pruned: a link there is never followed to remove files elsewhere. Names
// are removed inside the folder opened once, and folders among them stay.
void prune_backups(const fs::path& save_folder, int slot, int keep, const std::string& made) {
    const int root = ::open(save_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return;
    const int dir = ::openat(root, "backups", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(root);
    if (dir < 0) return;
    // closedir closes the descriptor given to fdopendir, so the walk gets a duplicate and dir
    // stays open for the removals below.
    const int walk_fd = ::dup(dir);
    DIR* walk = walk_fd >= 0 ? ::fdopendir(walk_fd) : nullptr;
    if (!walk) {
        if (walk_fd >= 0) ::close(walk_fd);
        ::close(dir);
        return;
    }
    const std::string prefix = "profile-" + std::to_string(slot) + "-";
    std::vector<BackupEntry> all;
    size_t seen = 0;
    while (const dirent* d = ::readdir(walk)) {
        if (++seen > kMaxWalkEntries) break;
        auto e = parse_backup_name(d->d_name, prefix);
        if (!e) continue;
        // The bare name, not a full path as in list_backups, since unlinkat resolves it inside
        // dir.
        e->path = d->d_name;
        all.push_back(std::move(*e));
    }
    ::closedir(walk);
    sort_backups(all);

    const size_t count = all.size();
    std::vector<bool> kept(count, false);
    // keep must not be negative, as the cast would turn it into a huge count that spares
    // everything; backup_profile does not call with such a value.
    const size_t newest_kept = std::min(size_t(keep), count);
    for (size_t i = count - newest_kept; i < count; ++i) kept[i] = true;
    // The first backup of each of the three latest days.
    size_t idx = count;
    // Days are those that have backups, not calendar days. With keep 2 and, oldest first, A1 A2 B1
    // B2 B3 C1 C2 D1 D2 D3 (a letter per day), D2 and D3 are kept by count, then D1, C1 and B1 as
    // first of their day; A1, A2, B2, B3 and C2 go.
    for (int days = 0; days < 3 && idx > 0; ++days) {
        const std::string day = all[idx - 1].stamp.substr(0, 8);
        size_t first = idx - 1;
        while (first > 0 && all[first - 1].stamp.substr(0, 8) == day) --first;
        kept[first] = true;
        idx = first;
    }
    for (size_t i = 0; i < count; ++i) {
        // With flags 0 unlinkat refuses folders. A failed removal is ignored, as the new backup
        // already exists and the next pruning will meet the file again.
        if (!kept[i] && all[i].path != made) ::unlinkat(dir, all[i].path.c_str(), 0);
    }
    ::close(dir);
}

}  // namespace

fs::path profile_file(const fs::path& save_folder, int slot) {
    return save_folder / ("profile-" + std::to_string(slot) + ".sav");
}

fs::path legacy_profile_folder(const fs::path& save_folder, int slot) {
    return save_folder / ("profile-" + std::to_string(slot));
}

bool saves_root_ready(const fs::path& save_folder, bool make, std::string* err) {
    std::error_code ec;
    if (fs::is_directory(save_folder, ec)) return true;
    const std::string text = q9launcher::utf8_of(save_folder);
    if (make && !save_folder.empty()) {
        std::error_code make_ec;
        fs::create_directories(save_folder, make_ec);
        // The folder itself is tested again instead of relying on make_ec, so one that another
        // program made in the meantime is accepted.
        if (fs::is_directory(save_folder, ec)) return true;
        set_err(err, "cannot make the save folder " + text + (make_ec ? ": " + make_ec.message() : ""));
        return false;
    }
    set_err(err, "the save folder " + text + " is not there (a drive or network folder not connected?)");
    return false;
}

std::optional<LoadedProfile> load_profile(const fs::path& save_folder, int slot, std::string* err,
                                          std::optional<int64_t> file_time) {
    if (!valid_slot(slot, err)) return std::nullopt;
    LoadedProfile out;
    const fs::path file = profile_file(save_folder, slot);
    // Anything under this name settles the choice, even if it cannot be read: a damaged file is
    // reported as an error rather than hidden behind the older folder's save.
    if (path_taken(file)) {
        auto dirs = read_sav_file(file, err);
        if (!dirs) return std::nullopt;
        out.directories = std::move(*dirs);
        out.source = 1;
        return out;
    }
    std::error_code ec;
    if (fs::is_directory(legacy_profile_folder(save_folder, slot), ec)) {
        auto dirs = load_profile_slot(save_folder, slot, err, file_time);
        if (!dirs) return std::nullopt;
        out.directories = std::move(*dirs);
        out.source = 2;
        return out;
    }
    // An empty slot is a success with no directories and source at its default, so callers must
    // not take it for a failure, which is nullopt.
    return out;
}

bool store_profile(const fs::path& save_folder, int slot, const CardSaveDirectories& directories, std::string* err,
                   std::optional<int64_t> now) {
    if (!valid_slot(slot, err)) return false;
    if (!saves_root_ready(save_folder, false, err)) return false;
    // A second game on this slot would overwrite the first one's progress.
    const std::string holder = slot_lock_holder(save_folder, slot);
    if (!holder.empty()) {
        set_err(err, detail::lock_refusal(holder));
        return false;
    }
    const fs::path file = profile_file(save_folder, slot);
    // A profile there that cannot be read (a pipe, a folder, a link loop, over
    // the cap) is the player's to sort out: never written over.
    if (!q9asset::host_file_replaceable(file, kMaxSaveFileBytes, err)) return false;
    const std::vector<uint8_t> bytes = write_sav(directories);
    const bool had_file = is_regular(file);
    if (had_file) {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        // Equal bytes mean success without a backup or a write. Comparing sizes first spares
        // reading the old file when they differ, and a failed size or read just leads on to the
        // normal write.
        if (!ec && size == bytes.size()) {
            auto old = read_file_bytes(file);
            if (old && *old == bytes) return true;
        }
    }
    // The old content is kept before anything is written: when no backup can
    // be made (no room, no backups folder), the profile stays as it was.
    if (had_file) {
        const fs::path newest = newest_backup(save_folder, slot);
        std::string why;
        if ((newest.empty() || !same_content(file, newest)) &&
            backup_profile(save_folder, slot, now ? *now : unix_now(), kBackupsKept, &why).empty()) {
            set_err(err, detail::backup_refusal(save_folder, why));
            return false;
        }
    }
    // The bytes go to a separate new file first, and publish puts it in the profile's place only
    // after the whole write succeeded, so a failed write leaves the old profile there.
    q9asset::NewFile temp;
    if (!temp.create(file, err) || !temp.write(bytes.data(), bytes.size(), err)) return false;
    return temp.publish(q9asset::Publish::replace, true, err);
}

fs::path backup_profile(const fs::path& save_folder, int slot, int64_t unix_time, int keep, std::string* err) {
    if (!valid_slot(slot, err)) return {};
    const fs::path file = profile_file(save_folder, slot);
    if (!is_regular(file)) {
        set_err(err, "no " + q9launcher::utf8_of(file.filename()) + " to back up");
        return {};
    }
    const fs::path folder = save_folder / "backups";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!is_dir(folder)) {
        // When something already has the name, or no error was given, the obstacle is an entry
        // that is not a folder; otherwise the system's reason is passed on.
        set_err(err, path_taken(folder) || !ec ? "it is not a folder" : ec.message());
        return {};
    }
    // Every name up to -99 taken in one second: refuse rather than replace a backup.
    auto name = first_free_name(folder, "profile-" + std::to_string(slot) + "-" + backup_stamp(unix_time), ".sav");
    if (!name) {
        set_err(err, "every backup name of this second is taken");
        return {};
    }
    std::string why;
    if (!copy_file_no_replace(file, *name, &why)) {
        set_err(err, why);
        return {};
    }
    // Pruning comes after the copy has succeeded, so a failed backup costs no older one. A
    // negative keep leaves all the others in place.
    if (keep >= 0) prune_backups(save_folder, slot, keep, q9launcher::utf8_of(name->filename()));
    return *name;
}

std::vector<BackupEntry> list_backups(const fs::path& save_folder, int slot) {
    std::vector<BackupEntry> out;
    const std::string prefix = "profile-" + std::to_string(slot) + "-";
    std::error_code ec;
    fs::directory_iterator it(save_folder / "backups", ec), end;
    size_t seen = 0;
    // An unreadable or absent folder gives a short or empty list without an error. newest_backup
    // then returns an empty path, which store_profile takes as a reason to make a backup.
    for (; !ec && it != end && ++seen <= kMaxWalkEntries; it.increment(ec)) {
        auto e = parse_backup_name(q9launcher::utf8_of(it->path().filename()), prefix);
        if (!e) continue;
        e->path = q9launcher::utf8_of(it->path());
        out.push_back(std::move(*e));
    }
    sort_backups(out);
    return out;
}

fs::path newest_backup(const fs::path& save_folder, int slot) {
    const std::vector<BackupEntry> all = list_backups(save_folder, slot);
    return all.empty() ? fs::path() : q9launcher::path_from_utf8(all.back().path);
}

bool same_content(const fs::path& a, const fs::path& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ea, eb;
    const auto sa = fs::file_size(a, ea);
    const auto sb = fs::file_size(b, eb);
    // Every failure counts as different, which at worst makes one backup too many instead of
    // skipping one that is needed.
    if (ea || eb || sa != sb) return false;
    auto ba = read_file_bytes(a);
    auto bb = read_file_bytes(b);
    return ba && bb && *ba == *bb;
}

std::string backup_stamp(int64_t unix_time) {
    const std::time_t t = std::time_t(unix_time);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return {};
    char buf[32];
    // Local time as 8 digits, a dash and 6 digits. parse_backup_name relies on these 15 characters
    // and prune_backups takes the first 8 as the day, so the format cannot change alone.
    const size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return std::string(buf, n);
}

bool write_active_slot(const fs::path& save_folder, int slot, std::string* err) {
    if (!saves_root_ready(save_folder, false, err)) return false;
    const fs::path file = save_folder / "active-slot.txt";
    if (!q9asset::host_file_replaceable(file, kMaxActiveSlotBytes, err)) return false;
    const std::string text = std::to_string(slot) + "\n";
    return q9launcher::write_file_atomic(file, text, err, true);
}

int copy_saves(const fs::path& from, const fs::path& to, std::string* err, int* skipped_out) {
    int copied = 0, skipped = 0;
    auto done = [&](int result) {
        if (skipped_out) *skipped_out = skipped;
        return result;
    };
    std::error_code ec;
    fs::create_directories(to, ec);
    std::error_code dir_ec;
    if (ec || !fs::is_directory(to, dir_ec)) {
        set_err(err, "cannot make the folder " + q9launcher::utf8_of(to) + (ec ? ": " + ec.message() : ""));
        return done(-1);
    }
    // Files copied before a failure stay, and a repeated call counts them as skipped and carries
    // on with the rest. Set-aside, unsaved and unreadable copies and game.lock are not among the
    // names taken along.
    for (int n = 1; n <= 5; ++n) {
        const fs::path file = profile_file(from, n);
        fs::path bak = file;
        bak += ".bak";
        // A missing file is no error; only a copy that was tried and failed ends the run with -1.
        // A result of 0 is therefore a success with nothing new to copy.
        if (is_regular(file) && !copy_one(file, to / file.filename(), copied, skipped, err)) return done(-1);
        if (is_regular(bak) && !copy_one(bak, to / bak.filename(), copied, skipped, err)) return done(-1);
        const fs::path legacy = legacy_profile_folder(from, n);
        if (fs::is_directory(legacy, dir_ec) && !copy_tree(legacy, to / legacy.filename(), copied, skipped, err))
            return done(-1);
    }
    const fs::path active = from / "active-slot.txt";
    if (is_regular(active) && !copy_one(active, to / "active-slot.txt", copied, skipped, err)) return done(-1);
    if (fs::is_directory(from / "backups", dir_ec) &&
        !copy_tree(from / "backups", to / "backups", copied, skipped, err))
        return done(-1);
    return done(copied);
}

}  // namespace q9native::save
