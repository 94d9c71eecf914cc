// Operations on whole profiles: importing a save from another file into a
// slot, telling why a slot's profile cannot be used, setting a profile aside
// so that the game starts the slot fresh, the unsaved copies beside a
// profile, and keeping a copy of a profile that does not read. Nothing the
// player made is replaced by a name clash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "save/card.h"

namespace q9native::save {

// The game's own save from any save file or folder card, its placeholder
// dates (2000-01-01 00:00:00) replaced by unix_time, proven to fit a card.
std::optional<CardSaveDirectories> import_game_save(const std::filesystem::path& source, int64_t unix_time,
                                                    std::string* err = nullptr);

// Replaces the slot's profile with the game's save from source, keeping the
// old one as profile-N.sav.bak and in backups.
bool import_profile(const std::filesystem::path& save_folder, int slot, const std::filesystem::path& source,
                    int64_t unix_time, std::string* err = nullptr);

// Why the slot's profile cannot be used; empty when it can (or is empty).
std::string profile_problem(const std::filesystem::path& save_folder, int slot);

// Renames the slot's profile (file and older folder) to a set-aside name;
// refused while a live holder has the folder's lock. The new path, or empty.
std::filesystem::path set_aside_profile(const std::filesystem::path& save_folder, int slot, int64_t unix_time,
                                        std::string* err = nullptr);

// The slot's profile-N-unsaved-<stamp>.sav copies, newest name first.
std::vector<std::filesystem::path> unsaved_saves(const std::filesystem::path& save_folder, int slot);

// import_profile of an unsaved copy; refused while a live holder has the lock.
bool use_unsaved(const std::filesystem::path& save_folder, int slot, const std::filesystem::path& copy,
                 int64_t unix_time, std::string* err = nullptr);

// A copy of profile-N.sav as profile-N-unreadable-<stamp>.sav, or the one
// already holding that content. Empty on failure.
std::filesystem::path keep_unreadable(const std::filesystem::path& save_folder, int slot, int64_t unix_time);

}  // namespace q9native::save
