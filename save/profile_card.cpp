/*
 * Ties one save slot on disk to a card image in memory, using write counters to decide when the
 * image needs storing. attach must come first: it fills the card, records a digest of the profile
 * file and evens the counters. tick then waits for the writes to go quiet and calls flush, which
 * compares the file with that digest and either stores the profile or switches to a separate
 * redirect file. flush_at_exit makes the closing attempt and returns text for the player. Other
 * threads meet this work only in the mutex-guarded shared block, which carries one request in and
 * the latest status out.
 */
#include "save/profile_card.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "asset/host_file.h"
#include "core/durable_write.h"
#include "core/fnv1a.h"
#include "core/paths.h"
#include "save/any_save.h"
#include "save/card_image.h"
#include "save/import.h"
#include "save/profile.h"
#include "save/sav.h"
#include "save/save_files.h"

namespace q9native::save {

namespace fs = std::filesystem;

namespace {

// Both counts are in the units of tick's argument: the quiet time needed before a flush, and the
// wait after a failed one.
constexpr uint64_t kSettleTicks = 60;
constexpr uint64_t kRetryTicks = 600;
// Four tries have three pauses between them, so an unreadable file holds up the calling thread for
// about 225 ms, plus the reads themselves.
constexpr int kMarkTries = 4;
constexpr auto kMarkPause = std::chrono::milliseconds(75);

const char kNotSaved[] = "NOT SAVED";
const char kSaveFailed[] = "SAVE FAILED";
const char kSaveWarning[] = "SAVE WARNING";

// Only the exact text "1" counts, so an unset variable, "true" or "01" all leave the switch off.
bool switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, "1") == 0;
}

void print_line(const std::string& text) {
    std::printf("[save] %s\n", text.c_str());
    std::fflush(stdout);
}

// Changes only the bytes a to z, whatever the locale. The bytes of multi-byte UTF-8 characters lie
// outside that range and pass through unchanged.
std::string upper_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

void set_err(std::string* err, const std::string& text) {
    if (err) *err = text;
}

SaveCard open_card(const fs::path& root) {
    std::string why;
    if (std::optional<SaveCard> card = SaveCard::open(root, &why)) return std::move(*card);
    // A malformed clock switch costs the card its fixed clock, not the game.
    std::fprintf(stderr, "[save] %s\n", why.c_str());
    return SaveCard(root);
}

std::string profile_name(int slot) { return "profile-" + std::to_string(slot) + ".sav"; }

// equivalent needs both paths to exist. The comparison of normalised paths covers a folder that
// has not been made yet, since weakly_canonical accepts a missing tail.
bool same_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return fs::weakly_canonical(a, ec).lexically_normal() == fs::weakly_canonical(b, ec).lexically_normal();
}

}  // namespace

// Members are initialised in the order the class declares them, so root is ready when open_card
// reads it. save_folder has been moved from by then and must not be used here.
ProfileCard::ProfileCard(fs::path save_folder)
    : root(std::move(save_folder)), card(open_card(root)), shared(std::make_unique<Shared>()) {
    persist = switch_on("Q9NATIVE_CARD_PERSIST");
    throwaway = switch_on("Q9NATIVE_CARD_THROWAWAY");
}

// The flush comes before the release so that the folder's lock, if held, still covers the write.
ProfileCard::~ProfileCard() {
    std::string why;
    if (!flush(&why)) std::fprintf(stderr, "[save] %s\n", why.c_str());
    release_lock();
}

// The flag makes a second call do nothing, which matters because both flush_at_exit and the
// destructor end up here.
void ProfileCard::release_lock() {
    if (!holds_lock) return;
    release_folder_lock(root, *probe);
    holds_lock = false;
}

// Keeps "not there" (read true, exists false) apart from "could not tell" (read false), because
// flush treats them differently. An entry that is not a regular file, such as a directory, uses up
// the tries and ends as unread.
ProfileCard::DiskMark ProfileCard::mark() {
    const fs::path file = profile_file(root, slot);
    for (int attempt = 0; attempt < kMarkTries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kMarkPause);
        std::error_code ec;
        const fs::file_status st = fs::status(file, ec);
        if (st.type() == fs::file_type::not_found || (ec && ec == std::errc::no_such_file_or_directory))
            return DiskMark{true, false, 0, 0};
        if (ec) continue;
        if (st.type() == fs::file_type::regular) {
            const uintmax_t size = fs::file_size(file, ec);
            if (ec) continue;
            std::optional<std::vector<uint8_t>> bytes = read_file_bytes(file);
            if (fail_reads > 0) {
                --fail_reads;
                bytes = std::vector<uint8_t>();
            }
            // A length that differs from the size just asked for means the file changed between
            // the two calls, so the digest would not describe one settled state. Try again.
            if (!bytes || bytes->size() != size) continue;
            return DiskMark{true, true, size, q9launcher::fnv1a64(bytes->data(), bytes->size())};
        }
        if (st.type() == fs::file_type::none) return DiskMark{true, false, 0, 0};
    }
    return DiskMark{false, false, 0, 0};
}

// Ignores the read flags, so the caller has to check both marks for them first, as flush does.
// When neither mark has a file, size and digest do not matter.
bool ProfileCard::unchanged(const DiskMark& m) const {
    if (m.exists != disk_mark.exists) return false;
    return !m.exists || (m.size == disk_mark.size && m.digest == disk_mark.digest);
}

bool ProfileCard::attach(int slot_number, std::string* err) {
    std::string why;
    std::optional<LoadedProfile> loaded = load_profile(root, slot_number, &why, card.file_time);
    // A profile that loads but holds a damaged game save is dropped here, so it takes the same
    // path below as one that cannot be read.
    if (loaded && game_save(loaded->directories) && !game_save_intact(loaded->directories, &why)) loaded.reset();

    std::error_code ec;
    // Only a session that may write to the folder takes the lock; with saving off or a throwaway
    // card it is left alone.
    if (persist && !throwaway && fs::is_directory(root, ec)) {
        std::string holder;
        holds_lock = acquire_folder_lock(root, slot_number, unix_now(), &holder, *probe);
        // Failing to get the lock has two causes, told apart by reading it back: a live holder,
        // which the player is warned about, or some other trouble, which only goes to standard
        // error. Neither stops the attach.
        const std::optional<FolderLock> lock = holds_lock ? std::nullopt : read_folder_lock(root);
        if (lock && folder_lock_live(*lock, *probe)) {
            std::printf("[save] the save folder's lock is held by %s\n", holder.c_str());
            std::fflush(stdout);
            set_status(
                false,
                std::string(kSaveWarning) +
                    (lock->slot == -1 ? " - THE LAUNCHER IS MOVING YOUR DATA - QUIT AND START AGAIN WHEN IT IS DONE"
                                      : " - ANOTHER GAME ON THIS COMPUTER USES THIS SAVE FOLDER - PLAY ONE AT A TIME"),
                true);
        } else if (!holds_lock) {
            std::fprintf(stderr, "[save] cannot take the save folder's lock: %s\n", holder.c_str());
        }
    }

    std::string fit;
    if (loaded && card.attach_directories(slot_number, loaded->directories, &fit)) {
        slot = slot_number;
        source = loaded->source;
        // Equal counters mean "nothing to save". Whatever filling the card added to the count is
        // absorbed here, so only later writes trigger a flush.
        seen_writes = saved_writes = write_count();
        disk_mark = mark();
        return true;
    }
    // With a profile loaded, the failure was in fitting it on the card, so that reason replaces
    // the text from loading.
    if (loaded) why = fit;

    set_err(err, why);
    slot = slot_number;
    source = 0;
    fs::path kept;
    // This has to run before persist is cleared on the next line, since the condition depends on
    // it.
    if (persist && !throwaway) kept = keep_unreadable(root, slot, unix_now());
    persist = false;
    // The game still gets a card to play with, just an empty one.
    card.attach_directories(slot, {});
    seen_writes = saved_writes = write_count();
    status_text = std::string(kNotSaved) + " - CAN'T READ " + upper_ascii(profile_name(slot)) +
                  " - PROGRESS WON'T BE SAVED THIS SESSION - THE LAUNCHER'S SAVES PAGE CAN SET IT ASIDE";
    const std::string copy = kept.empty() ? std::string() : " (a copy: " + q9launcher::utf8_of(kept.filename()) + ")";
    std::printf("[save] profile-%d.sav can't be read (%s): nothing is saved this session; the file is kept%s\n", slot,
                why.c_str(), copy.c_str());
    set_status(false, status_text, true);
    return false;
}

// Only picks the name and the status text; the file appears at the next flush that has something
// to write. For slot 2 the name is profile-2-unsaved-<stamp>.sav. Clearing redirect_written_ makes
// a second redirect start a new file under the no-replace rule.
void ProfileCard::redirect(const std::string& reason) {
    const std::string base = "profile-" + std::to_string(slot) + "-unsaved-" + backup_stamp(unix_now());
    // Another program's file of that name is never written over: the first
    // free one of base, base-2 ... base-99 (all of which unsaved_saves lists).
    redirect_path = first_free_name(root, base, ".sav").value_or(root / (base + ".sav"));
    redirect_written_ = false;
    status_text = std::string(kNotSaved) + " - " + reason + " - SAVED TO " +
                  upper_ascii(q9launcher::utf8_of(redirect_path.filename()));
}

// redirect_written_ is set only after a success, so a failed first write is tried again without
// permission to replace.
bool ProfileCard::write_redirect(const CardSaveDirectories& directories, std::string* err) {
    const std::vector<uint8_t> bytes = write_sav(directories);
    // The first write makes the file and must not replace anything there;
    // later ones replace the card's own file.
    const bool ok = redirect_written_
                        ? q9launcher::write_file_atomic(redirect_path, bytes.data(), bytes.size(), err, true)
                        : q9asset::write_host_file(redirect_path, bytes.data(), bytes.size(), true, err,
                                                   q9asset::Publish::no_replace);
    if (ok) redirect_written_ = true;
    return ok;
}

bool ProfileCard::flush(std::string* err) {
    const uint64_t writes = write_count();
    if (!card.slot || writes == saved_writes) return true;
    // A throwaway card (a replay's) acts as with saving off: it can never
    // overwrite the profile it plays a copy of.
    if (!persist || throwaway) {
        // Counts the writes as dealt with although nothing reached the disk; otherwise tick would
        // come back here on every call. A standing status is posted again each time, so the player
        // is reminded after each burst of saving.
        saved_writes = writes;
        if (!status_text.empty()) set_status(false, status_text, true);
        return true;
    }
    std::string why;
    // The image is parsed back into directories before anything is written, so a card whose
    // filesystem does not hold together fails the flush and leaves the disk as it is.
    const std::optional<CardSaveDirectories> dirs = read_card_image(card.image.data(), card.image.size(), &why);
    if (!dirs) {
        set_err(err, "the card's filesystem does not read back (" + why + "): " + profile_name(slot) + " not written");
        return false;
    }
    // The disk is compared only until a redirect is set. From then on profile-N.sav is no longer
    // this card's target and its state does not matter.
    if (redirect_path.empty()) {
        const DiskMark now = mark();
        // Being unreadable right now may pass, for instance while another program has the file
        // open, so this is a failure to retry and not a reason to redirect.
        if (!now.read) {
            set_err(err, profile_name(slot) + " could not be read to check it (another program may hold it)");
            return false;
        }
        if (!disk_mark.read) {
            // Never overwrite a file that was not examined when it was loaded.
            redirect("PROFILE-" + std::to_string(slot) + ".SAV COULD NOT BE CHECKED WHEN THE GAME LOADED IT");
            std::printf("[save] profile-%d.sav could not be checked when the game loaded it: not overwritten\n", slot);
        } else if (!unchanged(now)) {
            // A file that has appeared or been deleted since the last mark counts as changed too,
            // not just one with other bytes.
            redirect("PROFILE-" + std::to_string(slot) + ".SAV CHANGED OUTSIDE THE GAME");
            std::printf("[save] profile-%d.sav changed on the disk since the game loaded it: not overwritten\n", slot);
        }
        std::fflush(stdout);
    }
    // Reached both when the redirect was set a moment ago and when it dates from an earlier flush.
    if (!redirect_path.empty()) {
        if (!write_redirect(*dirs, err)) return false;
        saved_writes = writes;
        std::printf("[save] profile %d saved to %s (not profile-%d.sav)\n", slot,
                    q9launcher::utf8_of(redirect_path).c_str(), slot);
        std::fflush(stdout);
        set_status(false, status_text, true);
        return true;
    }
    if (!store_profile(root, slot, *dirs, err)) return false;
    // Take the mark again after storing, or the next flush would see this card's own write as a
    // change from outside and redirect.
    disk_mark = mark();
    saved_writes = writes;
    std::printf("[save] profile %d saved to %s\n", slot, q9launcher::utf8_of(profile_file(root, slot)).c_str());
    std::fflush(stdout);
    // While failing is set, this message is left out because tick posts "SAVED AGAIN" itself.
    if (!failing && !throwaway) set_status(true, "SAVED", false);
    return true;
}

// Each newly seen write restarts the quiet period. With writes noticed at ticks 1000 and 1030, the
// flush comes at 1090 at the earliest, not 1060.
void ProfileCard::tick(uint64_t now) {
    last_tick = now;
    const uint64_t writes = write_count();
    if (writes != seen_writes) {
        seen_writes = writes;
        changed_at = now;
    }
    if (writes != saved_writes && now >= changed_at + kSettleTicks && now >= retry_at) {
        std::string why;
        if (!flush(&why)) {
            std::fprintf(stderr, "[save] %s (retrying; profile-%d.sav and its backups are kept as they were)\n",
                         why.c_str(), slot);
            retry_at = now + kRetryTicks;
            // Posts on the first, fourth and seventh failure in a row and so on (failures is 0, 3,
            // 6 before it is raised), so the player is not told at every retry.
            if (failures % 3 == 0)
                set_status(false, std::string(kSaveFailed) + " - YOUR LAST SAVE IS KEPT - RETRYING", true);
            ++failures;
            failing = true;
        } else if (failing) {
            failing = false;
            failures = 0;
            set_status(true, "SAVED AGAIN TO PROFILE " + std::to_string(slot), true);
        }
    }
    Request request = Request::none;
    fs::path path;
    {
        // The request is copied out and cleared under the lock but run after it is released: run
        // calls set_status, which takes the same mutex, and std::mutex cannot be locked twice by
        // one thread.
        std::lock_guard<std::mutex> hold(shared->lock);
        request = shared->request;
        path = shared->request_path;
        shared->request = Request::none;
    }
    if (request != Request::none) run(request, path);
}

// Also true for writes that tick has not noticed yet, when the count differs from seen_writes.
// Once the quiet period is over it turns false even if the flush has not succeeded.
bool ProfileCard::writing() const {
    const uint64_t writes = write_count();
    return persist && card.slot && writes != saved_writes &&
           (writes != seen_writes || last_tick < changed_at + kSettleTicks);
}

// Takes one of three ways out when there are unsaved writes: a replay's card is dropped, a settled
// card is flushed with a copy elsewhere if that fails, and a card still being written goes into a
// file of its own.
std::string ProfileCard::flush_at_exit(const fs::path& fallback_dir, bool replay) {
    // The lock goes however this ends.
    struct Release {
        ProfileCard* card;
        ~Release() { card->release_lock(); }
    } release{this};

    const uint64_t writes = write_count();
    if (!persist || !card.slot || writes == saved_writes) return {};
    if (replay || throwaway) {
        std::printf("[save] at exit: the replay's card%s is not written (a throwaway copy)\n",
                    writing() ? " (still being written)" : "");
        std::fflush(stdout);
        // Done after the message above, because writing() compares against these counters and
        // would answer false once they are equal.
        seen_writes = saved_writes = writes;
        return {};
    }
    std::string why;
    // Read before the flush is tried, so the bytes for a copy are at hand if it fails. If the card
    // does not parse, dirs stays empty and no copy or unfinished file is made.
    const std::optional<CardSaveDirectories> dirs = read_card_image(card.image.data(), card.image.size(), &why);
    const std::vector<uint8_t> bytes = dirs ? write_sav(*dirs) : std::vector<uint8_t>();
    const std::string name = profile_name(slot);
    const fs::path profile = profile_file(root, slot);

    if (!writing()) {
        std::string reason;
        if (flush(&reason)) return {};
        std::printf("[save] NOT SAVED at exit: %s\n", reason.c_str());
        std::fflush(stdout);
        set_status(false, std::string(kSaveFailed) + " - NOT SAVED AT EXIT", true);
        fs::path copy;
        std::error_code ec;
        // A copy is only tried in a folder other than the save folder, where the write has just
        // failed.
        if (dirs && !fallback_dir.empty() && !same_folder(fallback_dir, root)) {
            fs::create_directories(fallback_dir, ec);
            const std::string base = "profile-" + std::to_string(slot) + "-" + backup_stamp(unix_now());
            // Set in advance for the case where first_free_name finds nothing; cleared once there
            // is a name, so that the write can give its own reason.
            std::string copy_err = "no free name for a copy in " + q9launcher::utf8_of(fallback_dir);
            if (std::optional<fs::path> target = first_free_name(fallback_dir, base, ".sav")) {
                copy_err.clear();
                if (q9asset::write_host_file(*target, bytes.data(), bytes.size(), true, &copy_err,
                                             q9asset::Publish::no_replace))
                    copy = *target;
            }
            if (copy.empty()) {
                std::fprintf(stderr, "[save] at exit: no copy either: %s\n", copy_err.c_str());
            } else {
                std::printf("[save] at exit: the unsaved save kept in %s\n", q9launcher::utf8_of(copy).c_str());
                std::fflush(stdout);
            }
        }
        std::string sentence =
            "Your last save could not be written to " + q9launcher::utf8_of(profile) + " (" + reason + ").";
        if (copy.empty())
            sentence += " It is lost.";
        else
            sentence += " A copy is in " + q9launcher::utf8_of(copy) + ": put it in the save folder as " + name +
                        " to keep it.";
        return sentence;
    }

    // The game was still writing: the last complete save stays untouched.
    fs::path unfinished = profile;
    // += appends to the file name without a separator, giving profile-2.sav.unfinished beside the
    // profile for slot 2.
    unfinished += ".unfinished";
    bool wrote = false;
    // Passing false means a missing save folder is not created just to hold an unfinished save.
    if (dirs && saves_root_ready(root, false)) {
        std::string write_err;
        wrote = q9launcher::write_file_atomic(unfinished, bytes.data(), bytes.size(), &write_err, true);
        if (!wrote) std::fprintf(stderr, "[save] at exit: %s\n", write_err.c_str());
    }
    const std::string beside = wrote ? "; the unfinished one is " + q9launcher::utf8_of(unfinished) : "";
    std::printf("[save] NOT SAVED at exit: the game was still writing the card; %s keeps the last complete save%s\n",
                name.c_str(), beside.c_str());
    std::fflush(stdout);
    set_status(
        false,
        std::string(kSaveFailed) + " - NOT SAVED AT EXIT: THE GAME WAS STILL SAVING - THE LAST COMPLETE SAVE IS KEPT",
        true);
    return "The game was still saving when it closed. " + name + " keeps your last complete save" +
           (wrote ? " (the unfinished one is beside it as " + q9launcher::utf8_of(unfinished.filename()) + ")." : ".");
}

// There is room for one request: posting again before the next tick replaces both the kind and the
// path of the one waiting.
void ProfileCard::post(Request request, const fs::path& path) {
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->request = request;
    shared->request_path = path;
}

ProfileCard::Status ProfileCard::status() const {
    std::lock_guard<std::mutex> hold(shared->lock);
    return Status{shared->serial, shared->ok, shared->text};
}

// The serial goes up even when the text is the same, so a reader comparing serials shows a
// repeated message again. Printing is done before the lock is taken, which keeps console output
// from holding up other threads.
void ProfileCard::set_status(bool ok, const std::string& text, bool print) {
    if (print) print_line(text);
    std::lock_guard<std::mutex> hold(shared->lock);
    ++shared->serial;
    shared->ok = ok;
    shared->text = text;
}

// Runs on the thread that calls tick, after that tick's flush, and reports each outcome through
// set_status.
void ProfileCard::run(Request request, const fs::path& path) {
    std::string why;
    switch (request) {
        case Request::import_save:
            if (import_profile(root, slot, path, unix_now(), &why)) {
                // The card still in memory must never overwrite the imported profile.
                redirect("A SAVE WAS IMPORTED: RESTART THE GAME TO PLAY IT");
                // Treats the card's present writes as saved, so the redirect file is made only if
                // the game writes again after the import.
                saved_writes = write_count();
                set_status(true, "IMPORTED. QUIT AND START THE GAME AGAIN TO PLAY IT.", true);
            } else {
                set_status(false, "IMPORT FAILED: " + why, true);
            }
            return;
        case Request::export_save: {
            std::optional<CardSaveDirectories> dirs;
            // Exports what is on the card in memory, not the file on disk, so it works with saving
            // off and includes progress not yet flushed.
            if (card.slot) dirs = read_card_image(card.image.data(), card.image.size(), &why);
            if (!dirs) {
                set_status(false, "EXPORT FAILED: " + (why.empty() ? std::string("no card") : why), true);
                return;
            }
            // Only the part game_save picks out is exported; a card without one has nothing to
            // export.
            const std::optional<CardSaveDirectories> own = game_save(*dirs);
            if (!own) {
                set_status(false, "EXPORT FAILED: NO PROFILE SAVED YET", true);
                return;
            }
            if (write_sav_file(path, *own, &why))
                set_status(true, "EXPORTED TO " + q9launcher::utf8_of(path), true);
            else
                set_status(false, "EXPORT FAILED: " + why, true);
            return;
        }
        case Request::none: return;
    }
}

}  // namespace q9native::save
