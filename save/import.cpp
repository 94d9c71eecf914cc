/*
 * Brings a save from outside into a slot, and moves or copies away a profile that cannot or should
 * not be used. Data runs from the source through import_game_save, which yields dated directories
 * that fit a card, to import_profile, which checks them, keeps the old profile and hands over to
 * store_profile. use_unsaved puts a check of the whole folder's lock in front of that path. The
 * lock is read here but not taken, and no state lives in memory between calls: it is all in the
 * names found in the save folder.
 */
#include "save/import.h"
#include "save/fs_util.h"

#include <algorithm>

#include "asset/host_file.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "save/any_save.h"
#include "save/card_image.h"
#include "save/folder_lock.h"
#include "save/profile.h"
#include "save/sav.h"
#include "save/save_files.h"

namespace q9native::save {

using detail::is_dir;
using detail::is_regular;
using detail::kMaxWalkEntries;
using detail::set_err;

namespace fs = std::filesystem;

namespace {

void date_placeholder(CardTimestamp& t, const CardTimestamp& now) {
    if (t == CardTimestamp{}) t = now;
}

}  // namespace

std::optional<CardSaveDirectories> import_game_save(const fs::path& source, int64_t unix_time, std::string* err) {
    auto all = read_any(source, err);
    if (!all) return std::nullopt;
    auto game = game_save(*all, err);
    if (!game) return std::nullopt;
    const CardTimestamp now = card_timestamp_from_unix(unix_time);
    // The references reach into game, so the returned directories carry the new dates. Each stamp
    // is judged alone: a real created date stays even when the modified date beside it is a
    // placeholder.
    for (CardSaveDirectory& d : *game) {
        date_placeholder(d.created, now);
        date_placeholder(d.modified, now);
        for (CardSaveFile& f : d.files) {
            date_placeholder(f.created, now);
            date_placeholder(f.modified, now);
        }
    }
    std::string why;
    // A trial build: the image is thrown away and only its being empty counts, so a save too big
    // for a card is refused before any profile is touched.
    if (build_card_image(*game, &why).empty()) {
        set_err(err, "the save does not fit a card: " + why);
        return std::nullopt;
    }
    return game;
}

bool import_profile(const fs::path& save_folder, int slot, const fs::path& source, int64_t unix_time,
                    std::string* err) {
    auto dirs = import_game_save(source, unix_time, err);
    if (!dirs) return false;
    std::string why;
    // import_game_save accepts a save that reads and fits a card; this further check refuses one
    // whose content is damaged, while the old profile is still untouched.
    if (!game_save_intact(*dirs, &why)) {
        set_err(err, "the save is damaged and the game would not load it (" + why + "): not imported");
        return false;
    }
    if (slot < 1 || slot > 5) {
        set_err(err, "invalid slot " + std::to_string(slot));
        return false;
    }
    if (!saves_root_ready(save_folder, false, err)) return false;
    const std::string holder = slot_lock_holder(save_folder, slot);
    if (!holder.empty()) {
        set_err(err, detail::lock_refusal(holder));
        return false;
    }
    const fs::path file = profile_file(save_folder, slot);
    // store_profile makes this check too, but by then the .bak would already be overwritten for an
    // import that cannot finish.
    if (!q9asset::host_file_replaceable(file, kMaxSaveFileBytes, err)) return false;
    // A slot with just the older folder has nothing to keep here: the folder stays, and
    // load_profile prefers the new file to it.
    if (is_regular(file)) {
        fs::path bak = file;
        bak += ".bak";
        auto old = read_file_bytes(file, &why);
        if (!old || !q9launcher::write_file_atomic(bak, old->data(), old->size(), &why, true)) {
            set_err(err, "cannot keep the old save as " + q9launcher::utf8_of(bak.filename()) +
                             (why.empty() ? "" : ": " + why));
            return false;
        }
        const fs::path newest = newest_backup(save_folder, slot);
        why.clear();
        // Each import overwrites the .bak, so older content survives in backups. No copy is made
        // when the newest backup already has these bytes; store_profile compares the same way
        // before it writes.
        if ((newest.empty() || !same_content(file, newest)) &&
            backup_profile(save_folder, slot, unix_time, kBackupsKept, &why).empty()) {
            set_err(err, detail::backup_refusal(save_folder, why));
            return false;
        }
    }
    return store_profile(save_folder, slot, *dirs, err, unix_time);
}

std::string profile_problem(const fs::path& save_folder, int slot) {
    std::string why;
    auto profile = load_profile(save_folder, slot, &why);
    if (!profile) return why.empty() ? "it does not read" : why;
    // Damage is looked for only when the directories hold the game's own save. An empty slot loads
    // without error and so gives no problem.
    if (game_save(profile->directories) && !game_save_intact(profile->directories, &why)) return why;
    return {};
}

fs::path set_aside_profile(const fs::path& save_folder, int slot, int64_t unix_time, std::string* err) {
    if (slot < 1 || slot > 5) {
        set_err(err, "invalid slot " + std::to_string(slot));
        return {};
    }
    const std::string holder = folder_lock_holder(save_folder);
    if (!holder.empty()) {
        set_err(err, detail::lock_refusal(holder));
        return {};
    }
    const std::string base = "profile-" + std::to_string(slot) + "-set-aside-" + backup_stamp(unix_time);
    const fs::path file = profile_file(save_folder, slot);
    const fs::path folder = legacy_profile_folder(save_folder, slot);
    // Both forms must go: load_profile falls back to the folder when the file is missing, so
    // moving the file alone would bring the folder's older save into the slot.
    const bool has_file = is_regular(file);
    const bool has_folder = is_dir(folder);
    if (!has_file && !has_folder) {
        set_err(err, "file " + std::to_string(slot) + " is empty: nothing to set aside");
        return {};
    }
    std::string why;
    fs::path folder_to;
    if (has_folder) {
        auto name = first_free_name(save_folder, base, "");
        if (!name || !rename_no_replace(folder, *name, &why)) {
            set_err(err, "cannot rename the folder " + q9launcher::utf8_of(folder.filename()) + ": " +
                             (name ? why : "every set-aside name of this second is taken"));
            return {};
        }
        folder_to = *name;
    }
    if (has_file) {
        auto name = first_free_name(save_folder, base, ".sav");
        if (!name || !rename_no_replace(file, *name, &why)) {
            std::string text = "cannot rename " + q9launcher::utf8_of(file.filename()) + ": " +
                               (name ? why : "every set-aside name of this second is taken");
            // The folder was moved first, so a failure on the file has to undo that, or the slot
            // would be left half set aside. If the undo fails as well, the message tells where the
            // folder now is.
            if (!folder_to.empty() && !rename_no_replace(folder_to, folder, nullptr)) {
                text += "; the folder " + q9launcher::utf8_of(folder.filename()) + " could not be put back: it is " +
                        q9launcher::utf8_of(folder_to.filename());
            }
            set_err(err, std::move(text));
            return {};
        }
        return *name;
    }
    return folder_to;
}

std::vector<fs::path> unsaved_saves(const fs::path& save_folder, int slot) {
    std::vector<fs::path> out;
    const std::string prefix = "profile-" + std::to_string(slot) + "-unsaved-";
    std::error_code ec;
    fs::directory_iterator it(save_folder, ec), end;
    size_t seen = 0;
    for (; !ec && it != end && ++seen <= kMaxWalkEntries; it.increment(ec)) {
        const std::string name = q9launcher::utf8_of(it->path().filename());
        // The 4 is the length of ".sav", and at least one character must stand between prefix and
        // ending. For slot 3 the prefix has 18 characters, so a name of 22 is skipped and one of
        // 23 goes on. The length test also keeps size() - 4 below from wrapping.
        if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0) continue;
        if (name.compare(name.size() - 4, 4, ".sav") != 0) continue;
        std::error_code kind_ec;
        if (!it->is_regular_file(kind_ec)) continue;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() > b.filename().native(); });
    return out;
}

bool use_unsaved(const fs::path& save_folder, int slot, const fs::path& copy, int64_t unix_time, std::string* err) {
    // Stricter than import_profile, which minds a holder of the same slot: here a holder of any
    // slot refuses.
    const std::string holder = folder_lock_holder(save_folder);
    if (!holder.empty()) {
        set_err(err, detail::lock_refusal(holder));
        return false;
    }
    return import_profile(save_folder, slot, copy, unix_time, err);
}

fs::path keep_unreadable(const fs::path& save_folder, int slot, int64_t unix_time) {
    if (slot < 1 || slot > 5) return {};
    const fs::path file = profile_file(save_folder, slot);
    if (!is_regular(file)) return {};
    const std::string prefix = "profile-" + std::to_string(slot) + "-unreadable-";
    std::error_code ec;
    fs::directory_iterator it(save_folder, ec), end;
    size_t seen = 0;
    for (; !ec && it != end && ++seen <= kMaxWalkEntries; it.increment(ec)) {
        const std::string name = q9launcher::utf8_of(it->path().filename());
        // Reusing an equal copy keeps repeated calls on one broken profile from filling the folder
        // with duplicates.
        if (name.compare(0, prefix.size(), prefix) == 0 && same_content(it->path(), file)) return it->path();
    }
    auto name = first_free_name(save_folder, prefix + backup_stamp(unix_time), ".sav");
    if (!name || !copy_file_no_replace(file, *name, nullptr)) return {};
    return *name;
}

}  // namespace q9native::save
