// game.lock: who is using a save folder. A game takes it for the slot it
// plays, the launcher with slot -1 while it moves the data folder. The lock
// is advisory; a lock whose writer is gone, rebooted or on another computer
// counts as free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace q9native::save {

struct FolderLock {
    int64_t pid = 0;
    std::string host;
    std::string boot;
    uint64_t start = 0;  // the writer's start, microseconds since 1970
    int32_t slot = 0;
    int64_t since = 0;
};

// This computer's host name ("this computer" when it has none), its boot
// ("t" and the boot time in Unix seconds, empty when unknown) and a process's
// start time in microseconds since 1970 (0 when unknown).
std::string lock_host_text();
std::string boot_id();
uint64_t process_start_time(int64_t pid);

// Both boot texts name one boot: not empty, and within 120 seconds when both
// are "t<seconds>", else equal.
bool same_boot(const std::string& a, const std::string& b);

std::optional<FolderLock> read_folder_lock(const std::filesystem::path& save_folder);
bool folder_lock_live(const FolderLock& lock);
// The live holder as a sentence, empty when the folder is free.
std::string folder_lock_holder(const std::filesystem::path& save_folder);
// Takes the lock for this process unless another live holder has it (then
// err is the holder text). Taking is one step for programs that race.
bool acquire_folder_lock(const std::filesystem::path& save_folder, int32_t slot, int64_t unix_time,
                         std::string* err = nullptr);
// Removes the lock when this process wrote it on this computer and boot.
void release_folder_lock(const std::filesystem::path& save_folder);

}  // namespace q9native::save
