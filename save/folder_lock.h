// game.lock: who is using a save folder. A game takes it for the slot it
// plays, the launcher with slot -1 while it moves the data folder. The lock
// is advisory; a lock whose writer is gone, rebooted or on another computer
// counts as free.
//
// The writer is named by its pid, this boot's identity
// (/proc/sys/kernel/random/boot_id) and its start in clock ticks since boot
// (field 22 of /proc/<pid>/stat). None of them moves when the wall clock is
// stepped, so a live holder stays live across a clock change, and a new boot
// frees every lock of the last one. Older launchers wrote the boot as "t" and
// the boot time in Unix seconds, and the start in microseconds since 1970;
// such locks are still read, and judged as set out at folder_lock_live.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace q9native::save {

struct FolderLock {
    int64_t pid = 0;
    std::string host;
    std::string boot;    // the boot's identity; "t<seconds>" from older launchers
    uint64_t start = 0;  // ticks since boot; microseconds since 1970 with a "t" boot
    int32_t slot = 0;
    int64_t since = 0;
};

// What the lock asks of this computer and its processes.
// system_lock_probe() reads /proc; tests pass their own.
struct LockProbe {
    std::function<std::string()> host;             // lock_host_text
    std::function<std::string()> boot;             // boot_id
    std::function<int64_t()> boot_time;            // btime of /proc/stat in Unix seconds, 0 unknown (older locks)
    std::function<uint64_t(int64_t)> start_ticks;  // process_start_ticks
    std::function<int64_t()> ticks_per_second;     // clock ticks of the start times
    std::function<int64_t()> own_pid;              // this process
    std::function<bool(int64_t)> exists;           // signal 0 reaches the pid, or is refused for lack of permission
};
const LockProbe& system_lock_probe();

// This computer's host name ("this computer" when it has none), this boot's
// identity (the boot_id text, empty when unknown) and a process's start in
// clock ticks since boot (0 when unknown).
std::string lock_host_text();
std::string boot_id();
uint64_t process_start_ticks(int64_t pid);

// Both boot texts name one boot: not empty, and within 120 seconds when both
// are "t<seconds>", else equal.
bool same_boot(const std::string& a, const std::string& b);

// The six lines of game.lock, in their order: pid, host, boot, start, slot, since.
std::string format_folder_lock(const FolderLock& lock);
std::optional<FolderLock> read_folder_lock(const std::filesystem::path& save_folder);

// Another process of this computer and boot holds the lock: same host, same
// boot, not this process, the pid runs, and its start equals the lock's
// (when both are known). A lock of an older launcher ("t" boot) is live when
// the pid runs with the start since boot that the lock's start less its boot
// time gives, which no clock step changes; without a start to compare, its
// boot time must be within 120 seconds of this boot's, as it always had to.
bool folder_lock_live(const FolderLock& lock, const LockProbe& probe = system_lock_probe());
// The live holder as a sentence, empty when the folder is free.
std::string folder_lock_holder(const std::filesystem::path& save_folder, const LockProbe& probe = system_lock_probe());
// The holder text when a live holder plays this slot; empty otherwise.
std::string slot_lock_holder(const std::filesystem::path& save_folder, int slot,
                             const LockProbe& probe = system_lock_probe());
// Takes the lock for this process unless another live holder has it (then
// err is the holder text). Taking is one step for programs that race.
bool acquire_folder_lock(const std::filesystem::path& save_folder, int32_t slot, int64_t unix_time,
                         std::string* err = nullptr, const LockProbe& probe = system_lock_probe());
// Removes the lock when this process wrote it on this computer and boot.
void release_folder_lock(const std::filesystem::path& save_folder, const LockProbe& probe = system_lock_probe());

}  // namespace q9native::save
