// The game program's side of a profile: ProfileCard puts one slot's profile
// into the emulated memory card the game saves to, watches the card for the
// game's writes, and writes the profile back to the save folder once the
// game has finished saving (no write for 60 ticks). It never overwrites a
// profile that changed on the disk while the game ran, nor one it could not
// read: progress then goes to a copy beside it, and the player is told
// through a status line. It holds the save folder's lock while it plays from
// the folder, and runs the exports and imports posted to it.
//
// Switches read at construction: Q9NATIVE_CARD_PERSIST exactly "1" turns
// writing to the disk on (off otherwise: progress stays on the card in
// memory); Q9NATIVE_CARD_THROWAWAY exactly "1" marks the card of a replay,
// which plays a throwaway copy and never writes or locks.
//
// Threads: post and status may be called from any thread (they touch only the
// shared block, under its own lock); everything else belongs to the thread
// that owns the card. Console lines begin with "[save] ". The launcher links
// this code but never makes a card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "save/folder_lock.h"
#include "save/save_card.h"

namespace q9native::save {

class ProfileCard {
public:
    enum class Request : int { none = 0, export_save = 1, import_save = 2 };

    // What profile-N.sav looked like: examined at all, there, its size and
    // the 64-bit FNV-1a of its bytes.
    struct DiskMark {
        bool read = true;
        bool exists = false;
        uint64_t size = 0;
        uint64_t digest = 0;
    };

    // The latest status: show `text` when `serial` differs from the one shown last.
    struct Status {
        uint64_t serial = 0;
        bool ok = false;
        std::string text;
    };

    // The part other threads reach, under `lock`.
    struct Shared {
        std::mutex lock;
        Request request = Request::none;
        std::filesystem::path request_path;
        uint64_t serial = 0;
        bool ok = false;
        std::string text;
    };

    explicit ProfileCard(std::filesystem::path save_folder);
    // Flushes (a failure goes to standard error) and lets the lock go.
    ~ProfileCard();
    ProfileCard(const ProfileCard&) = delete;
    ProfileCard& operator=(const ProfileCard&) = delete;

    // Puts the slot's profile on the card and takes the folder's lock. A
    // profile that does not read, is damaged or does not fit leaves a blank
    // card, a kept copy of the file, saving off for the card's life and a
    // standing NOT SAVED status; false with the reason.
    bool attach(int slot_number, std::string* err = nullptr);
    // Writes the card to the disk when the game changed it: to profile-N.sav
    // (through store_profile, with backups) unless the file changed outside
    // the game, else to the slot's unsaved copy. True when nothing had to be
    // written or it was.
    bool flush(std::string* err = nullptr);
    // Called regularly with a count that does not go back: flushes 60 ticks
    // after the game's last write (600 ticks between retries after a
    // failure), then runs a posted request.
    void tick(uint64_t now);
    // The game is in the middle of saving.
    bool writing() const;
    // The last word before the card goes: flushes, or keeps the unfinished or
    // failed save beside the profile or in `fallback_dir`, and lets the lock
    // go. A sentence for the player; empty when nothing needs saying.
    std::string flush_at_exit(const std::filesystem::path& fallback_dir, bool replay);

    // From any thread: the request runs at the next tick (a pending one is replaced).
    void post(Request request, const std::filesystem::path& path);
    Status status() const;
    // Posts the status, printing it first when `print` is set.
    void set_status(bool ok, const std::string& text, bool print);

    // profile-N.sav now (four tries, 75 ms apart, before it counts as unread).
    DiskMark mark();
    // Same existence and, for a file, same size and digest as `disk_mark`.
    bool unchanged(const DiskMark& m) const;
    // From now on saves go to profile-N-unsaved-<stamp>.sav (a name not yet
    // taken), with the reason in the standing status.
    void redirect(const std::string& reason);
    void run(Request request, const std::filesystem::path& path);

    // The card's write count: pages written plus blocks erased.
    uint64_t write_count() const { return card.pages_written + card.blocks_erased; }

    int fail_reads = 0;  // while above 0, each disk read in mark uses one up and fails
    std::filesystem::path root;
    SaveCard card;
    int slot = 1;
    int source = 0;  // LoadedProfile's source of the attached profile; 0 after a failed attach
    bool persist = false;
    bool failing = false;
    int failures = 0;
    std::string status_text;
    std::filesystem::path redirect_path;
    DiskMark disk_mark;
    bool holds_lock = false;
    bool throwaway = false;
    uint64_t seen_writes = 0;
    uint64_t saved_writes = 0;
    uint64_t changed_at = 0;
    uint64_t last_tick = 0;
    uint64_t retry_at = 0;
    const LockProbe* probe = &system_lock_probe();  // tests pass their own
    std::unique_ptr<Shared> shared;

private:
    bool write_redirect(const CardSaveDirectories& directories, std::string* err);
    void release_lock();

    bool redirect_written_ = false;  // the redirect file is this card's own from its first write on
};

}  // namespace q9native::save
