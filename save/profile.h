// A save folder's five profiles: reading and storing a slot's profile, the
// rotation of backups kept of every profile that is replaced, the slot the
// game starts with, and copying a whole save folder elsewhere.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "save/card.h"

namespace q9native::save {

struct LoadedProfile {
    CardSaveDirectories directories;
    int source = 0;  // 0 no profile yet, 1 profile-N.sav, 2 the older folder profile-N
};

struct BackupEntry {
    std::string stamp;   // "%Y%m%d-%H%M%S"
    int64_t number = 1;  // 1 without a -K suffix, else K
    std::string path;
};

// Backups kept by store_profile and the imports: the 8 newest, plus the
// first of each of the three latest days.
inline constexpr int kBackupsKept = 8;

std::filesystem::path profile_file(const std::filesystem::path& save_folder, int slot);           // profile-N.sav
std::filesystem::path legacy_profile_folder(const std::filesystem::path& save_folder, int slot);  // profile-N

// True when the folder is there, made with its parents when make is set.
bool saves_root_ready(const std::filesystem::path& save_folder, bool make, std::string* err = nullptr);

// The slot's profile: profile-N.sav when anything is there, else the older
// folder (its entries dated file_time when given), else an empty profile.
std::optional<LoadedProfile> load_profile(const std::filesystem::path& save_folder, int slot,
                                          std::string* err = nullptr, std::optional<int64_t> file_time = std::nullopt);

// Writes profile-N.sav durably unless it holds these bytes already, backing
// up the old content first (unless the newest backup holds it). now stamps
// the backup; the current time when absent. Refused, with the holder text,
// while another live process holds the folder's lock for this slot; a
// backup that cannot be made stops the save, leaving the profile as it was.
// A profile there that cannot be read (not a regular file, over 256 MiB) is
// not replaced: "<reason>, so it is not replaced".
bool store_profile(const std::filesystem::path& save_folder, int slot, const CardSaveDirectories& directories,
                   std::string* err = nullptr, std::optional<int64_t> now = std::nullopt);

// Copies profile-N.sav into backups/ under a new name, then prunes the slot's
// backups to `keep` (none pruned when negative). Empty on failure, with the
// reason; a name is never reused. The backup just made is never pruned, even
// when a clock set back gives it the oldest stamp, and pruning never removes
// anything through a link named backups.
std::filesystem::path backup_profile(const std::filesystem::path& save_folder, int slot, int64_t unix_time, int keep,
                                     std::string* err = nullptr);

std::vector<BackupEntry> list_backups(const std::filesystem::path& save_folder, int slot);  // oldest first
std::filesystem::path newest_backup(const std::filesystem::path& save_folder, int slot);

// Both named, both sizes readable and equal, and the bytes equal.
bool same_content(const std::filesystem::path& a, const std::filesystem::path& b);

// The moment in local time as "%Y%m%d-%H%M%S".
std::string backup_stamp(int64_t unix_time);

// active-slot.txt: the slot and a line feed, written durably; what is there
// but cannot be read is not replaced ("<reason>, so it is not replaced").
bool write_active_slot(const std::filesystem::path& save_folder, int slot, std::string* err = nullptr);

// Copies the profiles, their .bak files, older folders, active-slot.txt and
// backups/ into another folder, never replacing a file there. The number of
// files copied, or -1; skipped gets the files left because they were there.
int copy_saves(const std::filesystem::path& from, const std::filesystem::path& to, std::string* err = nullptr,
               int* skipped = nullptr);

}  // namespace q9native::save
