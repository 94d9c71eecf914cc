// The game's profile card in a temporary save folder: the game's writes are
// made on the card by hand, ticks are given by hand, and the console lines
// are captured.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "core/fnv1a.h"
#include "profile_card_support.h"
#include "save/folder_lock.h"
#include "save/import.h"
#include "save/profile.h"
#include "save/sav.h"
#include "save/save_files.h"

// POSIX leaves the declaration of environ to the program; the lock test passes it to the child it
// spawns.
extern char** environ;

namespace fs = std::filesystem;
using q9native::save::ProfileCard;
using q9test::CardSwitches;

namespace {

// Ticks from `from` to `to` (both included).
void tick_through(ProfileCard& card, uint64_t from, uint64_t to) {
    // Each tick is given singly, because the card does its waiting and retrying by the tick
    // numbers it is handed.
    for (uint64_t t = from; t <= to; ++t) card.tick(t);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The game's own save file in a save file read back (its dates aside).
std::vector<uint8_t> game_bytes(const fs::path& file) {
    const auto dirs = q9native::save::read_sav_file(file);
    // An unreadable file gives an empty result, which differs from any real save and so fails the
    // comparison.
    if (!dirs) return {};
    for (const auto& d : *dirs)
        for (const auto& f : d.files)
            if (f.name == "BASLUS-58291") return f.bytes;
    return {};
}

}  // namespace

// Saving is switched on by the exact value 1. Unset, empty, 0, true and even 1 with a trailing
// space leave it off, and then attaching, flushing and exiting must not touch the folder.
TEST(ProfileCard, WithoutThePersistSwitchNothingIsWritten) {
    for (const char* value : {static_cast<const char*>(nullptr), "1 ", "0", "true", ""}) {
        // A null value means unset and cannot be put into a string, so it gets its own label for
        // the failure messages.
        const std::string what = value ? std::string("\"") + value + "\"" : "unset";
        q9test::TempDir dir;
        q9test::write_profile(dir.path(), 1, 1);
        const std::vector<uint8_t> before = q9test::read_bytes(dir / "profile-1.sav");
        CardSwitches env(value);
        ProfileCard card(dir.path());
        EXPECT_FALSE(card.persist) << what;
        ASSERT_TRUE(card.attach(1)) << what;
        EXPECT_FALSE(fs::exists(dir / "game.lock")) << what;
        q9test::game_saves(card);
        tick_through(card, 0, 200);
        // The writes are still counted as dealt with, otherwise the card would go on looking as if
        // it had something to save.
        EXPECT_EQ(card.saved_writes, card.write_count()) << what;
        EXPECT_FALSE(card.writing()) << what;
        // A serial of 0 means that no status was ever posted: with saving off the flush itself
        // stays silent.
        EXPECT_EQ(card.status().serial, 0u) << what;

        // A standing status is shown again on every flush.
        card.status_text = "NOT SAVED - A STANDING LINE";
        // A second write gives the flush something to handle.
        q9test::game_saves(card);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(card.flush());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[save] NOT SAVED - A STANDING LINE\n") << what;
        EXPECT_EQ(card.status().text, "NOT SAVED - A STANDING LINE");
        // An empty answer means that there is nothing to tell the player at exit.
        EXPECT_EQ(card.flush_at_exit(dir.path(), false), "");
        EXPECT_EQ(q9test::read_bytes(dir / "profile-1.sav"), before) << what;
        EXPECT_EQ(q9test::files_named(dir.path(), "profile-1-").size(), 0u) << what;
    }
}

// The flush comes 60 ticks after the last write seen. Writes at 0, 50 and 100 each start the wait
// again, since 50 ticks are too few, so the save happens at 100 + 60 = 160 and not before.
TEST(ProfileCard, SavesOnceTheGameHasStoppedWriting) {
    q9test::TempDir dir;
    q9test::write_profile(dir.path(), 1, 1);
    CardSwitches env("1");
    ProfileCard card(dir.path());
    ASSERT_TRUE(card.attach(1));
    EXPECT_EQ(card.source, 1);
    // With saving on, attaching takes the folder's lock and records the slot being played.
    ASSERT_TRUE(fs::exists(dir / "game.lock"));
    EXPECT_EQ(q9native::save::read_folder_lock(dir.path())->slot, 1);

    testing::internal::CaptureStdout();
    for (uint64_t t = 0; t < 160; ++t) {
        // The write is made before the tick of the same number, so that very tick notices it.
        if (t == 0 || t == 50 || t == 100) q9test::game_saves(card);
        card.tick(t);
        ASSERT_NE(card.saved_writes, card.write_count()) << "flushed early at " << t;
        EXPECT_TRUE(card.writing()) << t;
    }
    card.tick(160);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(card.saved_writes, card.write_count());
    EXPECT_FALSE(card.writing());
    EXPECT_EQ(out, "[save] profile 1 saved to " + (dir / "profile-1.sav").string() + "\n");
    EXPECT_EQ(card.status().text, "SAVED");
    EXPECT_TRUE(card.status().ok);
    // Three bursts of writing end in a single save and a single status.
    EXPECT_EQ(card.status().serial, 1u);
    // Everything is already saved, so exit has nothing to report and just gives the lock back.
    EXPECT_EQ(card.flush_at_exit(dir / "fallback", false), "");
    EXPECT_FALSE(fs::exists(dir / "game.lock"));
}

// If the profile on disk is no longer what the card loaded, the save goes to a new
// profile-1-unsaved file and the changed or deleted profile stays as it is. Once chosen, that file
// takes the later saves too.
TEST(ProfileCard, AProfileChangedOutsideIsNeverOverwritten) {
    for (const bool deleted : {false, true}) {
        q9test::TempDir dir;
        q9test::write_profile(dir.path(), 1, 1);
        CardSwitches env("1");
        ProfileCard card(dir.path());
        ASSERT_TRUE(card.attach(1));
        if (deleted)
            fs::remove(dir / "profile-1.sav");
        else
            q9test::write_profile(dir.path(), 1, 2);
        // mark looks at the disk now, and unchanged compares that look with the one kept from the
        // attach.
        EXPECT_FALSE(card.unchanged(card.mark()));

        // The player's own files of the names the redirect could take stay as they are.
        const int64_t now = q9native::save::unix_now();
        std::vector<fs::path> theirs;
        // Three seconds are covered because the flush may run in a later second than the one read
        // here; whichever it is, the plain name is taken.
        for (int64_t s = now; s <= now + 2; ++s) {
            theirs.push_back(dir / ("profile-1-unsaved-" + q9native::save::backup_stamp(s) + ".sav"));
            q9test::write_bytes(theirs.back(), std::string("the player's"));
        }

        q9test::game_saves(card);
        testing::internal::CaptureStdout();
        tick_through(card, 0, 60);
        const std::string out = testing::internal::GetCapturedStdout();
        const fs::path unsaved = card.redirect_path;
        ASSERT_FALSE(unsaved.empty());
        EXPECT_TRUE(
            contains(out, "[save] profile-1.sav changed on the disk since the game loaded it: not overwritten\n"));
        EXPECT_TRUE(contains(out, "[save] profile 1 saved to " + unsaved.string() + " (not profile-1.sav)\n")) << out;
        // Status lines are in capitals, file name included, while the console line keeps the real
        // name.
        std::string upper = unsaved.filename().string();
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(card.status().text, "NOT SAVED - PROFILE-1.SAV CHANGED OUTSIDE THE GAME - SAVED TO " + upper);
        EXPECT_FALSE(card.status().ok);
        // The card still holds variant 1, which is what must be saved, whatever now lies at
        // profile-1.sav.
        EXPECT_EQ(q9native::save::read_sav_file(unsaved), q9test::game_directories(q9test::game_save_variant(1)));
        for (const fs::path& p : theirs) EXPECT_EQ(q9test::read_text(p), "the player's") << p;
        if (deleted)
            EXPECT_FALSE(fs::exists(dir / "profile-1.sav"));
        else
            EXPECT_EQ(q9native::save::read_sav_file(dir / "profile-1.sav"),
                      q9test::game_directories(q9test::game_save_variant(2)));
        // The redirected save has to turn up in the list from which unsaved copies are offered for
        // recovery.
        const std::vector<fs::path> listed = q9native::save::unsaved_saves(dir.path(), 1);
        EXPECT_NE(std::find(listed.begin(), listed.end(), unsaved), listed.end());

        // Every later save goes to the same file.
        q9test::game_saves(card);
        testing::internal::CaptureStdout();
        tick_through(card, 61, 200);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(card.saved_writes, card.write_count());
        EXPECT_EQ(card.redirect_path, unsaved);
        // The three files of the player plus one redirect: the second save made no further file.
        EXPECT_EQ(q9test::files_named(dir.path(), "profile-1-unsaved-").size(), theirs.size() + 1);
    }
}

// When the look at the file fails during the attach, the card does not know what it would be
// replacing. It treats this like a changed file and redirects the save.
TEST(ProfileCard, AFileNotExaminedAtAttachIsNotOverwritten) {
    q9test::TempDir dir;
    q9test::write_profile(dir.path(), 1, 1);
    CardSwitches env("1");
    ProfileCard card(dir.path());
    card.fail_reads = 4;  // every try of the attach's look fails
    ASSERT_TRUE(card.attach(1));
    // The attach itself succeeded; what is missing is the record to compare with later.
    EXPECT_FALSE(card.disk_mark.read);
    q9test::game_saves(card);
    testing::internal::CaptureStdout();
    tick_through(card, 0, 60);
    testing::internal::GetCapturedStdout();
    ASSERT_FALSE(card.redirect_path.empty());
    EXPECT_TRUE(fs::exists(card.redirect_path));
    EXPECT_TRUE(contains(card.status().text, "NOT SAVED - PROFILE-1.SAV COULD NOT BE CHECKED"));
    EXPECT_EQ(q9native::save::list_backups(dir.path(), 1).size(), 0u);  // profile-1.sav never replaced
}

// A flush that cannot check the disk is tried again 600 ticks later, and the profile is left alone
// meanwhile. The status is not posted anew for each failure, so the player is not told the same
// thing at every try.
TEST(ProfileCard, FailingFlushesAreRetriedAndTold) {
    q9test::TempDir dir;
    q9test::write_profile(dir.path(), 1, 1);
    CardSwitches env("1");
    ProfileCard card(dir.path());
    ASSERT_TRUE(card.attach(1));
    q9test::game_saves(card);
    // This tick lets the card notice the write, so the 60 ticks of waiting count from 0.
    card.tick(0);
    // Each flush tries to read four times, so 16 failures use up the flushes at ticks 60, 660,
    // 1260 and 1860, and the one at 2460 succeeds.
    card.fail_reads = 16;  // four flushes, whose looks at the disk fail every try

    struct Step {
        uint64_t tick;
        uint64_t serial;  // after the tick
        const char* text;
    };
    const char* retrying = "SAVE FAILED - YOUR LAST SAVE IS KEPT - RETRYING";
    // The serial shows when a status is posted: first at 60, not at 660 or 1260, again at 1860,
    // and a last time when the save works. Tick 100 lies between two tries and changes nothing.
    const Step steps[] = {
        {60, 1, retrying},   {100, 1, retrying},  {660, 1, retrying},
        {1260, 1, retrying}, {1860, 2, retrying}, {2460, 3, "SAVED AGAIN TO PROFILE 1"},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Step& s : steps) {
        card.tick(s.tick);
        EXPECT_EQ(card.status().serial, s.serial) << s.tick;
        EXPECT_EQ(card.status().text, s.text) << s.tick;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    // A success clears the count of failures, so a later failure starts afresh.
    EXPECT_EQ(card.failures, 0);
    EXPECT_FALSE(card.failing);
    EXPECT_TRUE(card.status().ok);
    EXPECT_TRUE(contains(err,
                         "[save] profile-1.sav could not be read to check it (another program may hold it) "
                         "(retrying; profile-1.sav and its backups are kept as they were)\n"));
    EXPECT_TRUE(contains(out, "[save] SAVED AGAIN TO PROFILE 1\n"));
}

// A profile that does not parse makes the attach fail, leaves a copy beside the original and turns
// saving off for the life of this card object.
TEST(ProfileCard, AnUnreadableProfileIsKeptAndNeverWritten) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "profile-1.sav", std::string("not a save at all"));
    q9test::write_profile(dir.path(), 2, 2);
    const std::vector<uint8_t> two = q9test::read_bytes(dir / "profile-2.sav");
    CardSwitches env("1");
    ProfileCard card(dir.path());
    std::string err;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(card.attach(1, &err));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(err.empty());
    // The switch was on; the failed attach turned it off so that the blank card cannot replace the
    // player's file.
    EXPECT_FALSE(card.persist);
    EXPECT_EQ(card.source, 0);
    // The time stamp in the copy's name is not known to the test, so it is found by prefix.
    const std::vector<fs::path> kept = q9test::files_named(dir.path(), "profile-1-unreadable-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(q9test::read_text(kept[0]), "not a save at all");
    const std::string status =
        "NOT SAVED - CAN'T READ PROFILE-1.SAV - PROGRESS WON'T BE SAVED THIS SESSION - "
        "THE LAUNCHER'S SAVES PAGE CAN SET IT ASIDE";
    EXPECT_EQ(out, "[save] profile-1.sav can't be read (" + err +
                       "): nothing is saved this session; the file is kept (a copy: " + kept[0].filename().string() +
                       ")\n[save] " + status + "\n");
    EXPECT_EQ(card.status().text, status);
    EXPECT_FALSE(card.status().ok);

    // The game plays on a blank card, and nothing is written, not even after
    // another slot attaches fine.
    q9test::game_saves(card);
    testing::internal::CaptureStdout();
    tick_through(card, 0, 100);
    // Slot 2 is readable and attaches, but that must not switch saving on again.
    ASSERT_TRUE(card.attach(2));
    q9test::game_saves(card);
    tick_through(card, 101, 300);
    EXPECT_EQ(card.flush_at_exit(dir.path(), false), "");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(q9test::read_text(dir / "profile-1.sav"), "not a save at all");
    // The write made after attaching slot 2 reached neither its profile nor, as the next check
    // shows, any file beside it.
    EXPECT_EQ(q9test::read_bytes(dir / "profile-2.sav"), two);
    EXPECT_EQ(q9test::files_named(dir.path(), "profile-2-").size(), 0u);
}

// Closing in the middle of a save must not replace the last complete one with a card that may be
// half written. The card's content goes to a separate .unfinished file instead.
TEST(ProfileCard, ExitWhileTheGameIsStillSaving) {
    q9test::TempDir dir;
    q9test::write_profile(dir.path(), 1, 1);
    const std::vector<uint8_t> before = q9test::read_bytes(dir / "profile-1.sav");
    CardSwitches env("1");
    ProfileCard card(dir.path());
    ASSERT_TRUE(card.attach(1));
    q9test::game_saves(card);
    // Ten ticks are fewer than the 60 of quiet that a flush waits for, so the card still counts as
    // being written.
    tick_through(card, 0, 10);
    ASSERT_TRUE(card.writing());
    testing::internal::CaptureStdout();
    const std::string said = card.flush_at_exit(dir / "fallback", false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said,
              "The game was still saving when it closed. profile-1.sav keeps your last complete save (the "
              "unfinished one is beside it as profile-1.sav.unfinished).");
    EXPECT_EQ(q9test::read_bytes(dir / "profile-1.sav"), before);
    // game_saves puts back the same pages, so this unfinished card can be read in full and
    // compared.
    EXPECT_EQ(q9native::save::read_sav_file(dir / "profile-1.sav.unfinished"),
              q9test::game_directories(q9test::game_save_variant(1)));
    EXPECT_TRUE(contains(out,
                         "[save] NOT SAVED at exit: the game was still writing the card; profile-1.sav keeps "
                         "the last complete save; the unfinished one is " +
                             (dir / "profile-1.sav.unfinished").string() + "\n"));
    EXPECT_EQ(card.status().text,
              "SAVE FAILED - NOT SAVED AT EXIT: THE GAME WAS STILL SAVING - THE LAST COMPLETE SAVE IS KEPT");
    // The lock is given back even though the save was not completed.
    EXPECT_FALSE(fs::exists(dir / "game.lock"));
    // The fallback folder is not made, since the unfinished save found its place in the save
    // folder.
    EXPECT_FALSE(fs::exists(dir / "fallback"));
}

// When the last try at exit fails as well, the save is put into the fallback folder, provided that
// one is given and is not the save folder itself. The answer tells the player where the copy is,
// or that the save is lost.
TEST(ProfileCard, ExitAfterAFailedFlushKeepsACopyElsewhere) {
    struct Case {
        const char* fallback;  // under the test folder; "." is the save folder itself, "" none
        bool copy;
    };
    const Case cases[] = {{"fallback", true}, {".", false}, {"", false}};
    for (const Case& c : cases) {
        q9test::TempDir dir;
        q9test::write_profile(dir.path(), 1, 1);
        CardSwitches env("1");
        ProfileCard card(dir.path());
        ASSERT_TRUE(card.attach(1));
        q9test::game_saves(card);
        card.tick(0);
        // Four failing reads for each of the two flushes; with fewer, the one at exit would
        // succeed and there would be nothing to rescue.
        card.fail_reads = 8;  // the flush at tick 60 and the one at exit
        testing::internal::CaptureStderr();
        card.tick(60);  // settled, not writing, and not saved
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(card.failing);
        // An empty entry becomes an empty path, which stands for no fallback; joining it to the
        // folder would give the save folder instead.
        const fs::path fallback = *c.fallback ? dir.path() / c.fallback : fs::path();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const std::string said = card.flush_at_exit(fallback, false);
        const std::string out = testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        const std::string start = "Your last save could not be written to " + (dir / "profile-1.sav").string() +
                                  " (profile-1.sav could not be read to check it (another program may hold it)).";
        EXPECT_TRUE(contains(out, "[save] NOT SAVED at exit: profile-1.sav could not be read")) << c.fallback;
        EXPECT_EQ(card.status().text, "SAVE FAILED - NOT SAVED AT EXIT") << c.fallback;
        if (!c.copy) {
            EXPECT_EQ(said, start + " It is lost.") << c.fallback;
            // Without a usable fallback no copy may appear under another name in the save folder
            // either.
            EXPECT_EQ(q9test::files_named(dir.path(), "profile-1-").size(), 0u);
            continue;
        }
        // The copy is named after the slot with a suffix, so it is looked up by prefix and its
        // full path is then expected in the message.
        const std::vector<fs::path> copies = q9test::files_named(fallback, "profile-1-");
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(said, start + " A copy is in " + copies[0].string() +
                            ": put it in the save folder as profile-1.sav to keep it.");
        EXPECT_TRUE(contains(out, "[save] at exit: the unsaved save kept in " + copies[0].string() + "\n"));
        EXPECT_EQ(q9native::save::read_sav_file(copies[0]), q9test::game_directories(q9test::game_save_variant(1)));
    }
}

// Requests are left with post and carried out by the next tick. One request can wait at a time, so
// a newer one replaces it.
TEST(ProfileCard, ExportAndImportRequests) {
    q9test::TempDir dir;
    CardSwitches env("1");
    {
        // Kept in its own scope so that this card is finished with the folder before the second
        // one attaches to it.
        ProfileCard blank(dir.path());
        ASSERT_TRUE(blank.attach(3));  // nothing there yet: an empty card
        blank.post(ProfileCard::Request::export_save, dir / "out.sav");
        testing::internal::CaptureStdout();
        blank.tick(0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "[save] EXPORT FAILED: NO PROFILE SAVED YET\n");
        EXPECT_EQ(blank.status().text, "EXPORT FAILED: NO PROFILE SAVED YET");
        EXPECT_FALSE(fs::exists(dir / "out.sav"));
        // Gives back the lock, which the next card on this folder is to take.
        blank.flush_at_exit({}, false);
    }

    q9test::write_profile(dir.path(), 1, 1);
    ProfileCard card(dir.path());
    ASSERT_TRUE(card.attach(1));
    testing::internal::CaptureStdout();
    card.post(ProfileCard::Request::export_save, dir / "out.sav");
    // Posting alone does nothing; this tick writes the file and sets the status.
    card.tick(1);
    EXPECT_EQ(card.status().text, "EXPORTED TO " + (dir / "out.sav").string());
    EXPECT_EQ(q9native::save::read_sav_file(dir / "out.sav"), q9test::game_directories(q9test::game_save_variant(1)));

    // An import replaces the profile; the card in memory never overwrites it.
    q9test::write_bytes(dir / "in.sav",
                        q9native::save::write_sav(q9test::game_directories(q9test::game_save_variant(7))));
    card.post(ProfileCard::Request::export_save, dir / "never.sav");
    card.post(ProfileCard::Request::import_save, dir / "in.sav");  // replaces the pending export
    // Just the import runs: the export posted before it was replaced while it waited.
    card.tick(2);
    EXPECT_FALSE(fs::exists(dir / "never.sav"));
    EXPECT_EQ(card.status().text, "IMPORTED. QUIT AND START THE GAME AGAIN TO PLAY IT.");
    EXPECT_TRUE(card.status().ok);
    // The import changed the profile under the running card, so this save meets a file that
    // differs from the one attached and is redirected.
    q9test::game_saves(card);
    tick_through(card, 3, 100);
    // A failed import after that must leave the imported profile in place.
    card.post(ProfileCard::Request::import_save, dir / "missing.sav");
    card.tick(101);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(contains(card.status().text, "IMPORT FAILED: "));
    // Just the game's own file is compared, because an import replaces placeholder dates and whole
    // directories would differ.
    EXPECT_EQ(game_bytes(dir / "profile-1.sav"), q9test::game_save_variant(7));
    ASSERT_FALSE(card.redirect_path.empty());
    // The redirect holds variant 1, the state of the card in memory, which the import did not
    // change.
    EXPECT_EQ(q9native::save::read_sav_file(card.redirect_path),
              q9test::game_directories(q9test::game_save_variant(1)));
}

// The throwaway switch wins over the persist switch: with both at 1 the card takes no lock and
// writes no profile, backup or unfinished copy.
TEST(ProfileCard, ThrowawayCardsNeverWriteOrLock) {
    q9test::TempDir dir;
    q9test::write_profile(dir.path(), 1, 1);
    const std::vector<uint8_t> before = q9test::read_bytes(dir / "profile-1.sav");
    CardSwitches env("1", "1");
    ProfileCard card(dir.path());
    EXPECT_TRUE(card.throwaway);
    ASSERT_TRUE(card.attach(1));
    EXPECT_FALSE(fs::exists(dir / "game.lock"));
    q9test::game_saves(card);
    tick_through(card, 0, 100);
    // Writing again right before the exit leaves the card unsettled, the state in which a normal
    // card would write an .unfinished file.
    q9test::game_saves(card);
    card.tick(101);
    // The outcome must not depend on the replay argument, since the switch alone marks the card as
    // throwaway.
    for (const bool replay : {true, false}) {
        q9test::game_saves(card);
        card.tick(102);
        testing::internal::CaptureStdout();
        EXPECT_EQ(card.flush_at_exit(dir.path(), replay), "");
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "[save] at exit: the replay's card (still being written) is not written (a throwaway copy)\n");
    }
    EXPECT_EQ(q9test::read_bytes(dir / "profile-1.sav"), before);
    EXPECT_FALSE(fs::exists(dir / "profile-1.sav.unfinished"));
    EXPECT_EQ(q9test::files_named(dir.path(), "profile-1-").size(), 0u);
    EXPECT_EQ(q9native::save::list_backups(dir.path(), 1).size(), 0u);
}

// A lock held by a running process gives a warning but does not stop the attach. The card then
// plays without the lock, and must not remove a lock file that it does not hold.
TEST(ProfileCard, ALiveHolderOfTheLockIsTold) {
    struct Case {
        // A slot of -1 in the record stands for the launcher moving data and not for a game, which
        // selects the other warning.
        int32_t slot;
        const char* warning;
    };
    const Case cases[] = {
        {2, "SAVE WARNING - ANOTHER GAME ON THIS COMPUTER USES THIS SAVE FOLDER - PLAY ONE AT A TIME"},
        {-1, "SAVE WARNING - THE LAUNCHER IS MOVING YOUR DATA - QUIT AND START AGAIN WHEN IT IS DONE"},
    };
    for (const Case& c : cases) {
        q9test::TempDir dir;
        q9test::write_profile(dir.path(), 1, 1);
        pid_t pid = 0;
        char sleep_name[] = "sleep", seconds[] = "30";
        char* argv[] = {sleep_name, seconds, nullptr};
        // The child stands for the other program: its pid is real and running, so the lock cannot
        // be taken for a stale one.
        ASSERT_EQ(posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
        q9native::save::FolderLock lock;
        lock.pid = pid;
        lock.host = q9native::save::lock_host_text();
        lock.boot = q9native::save::boot_id();
        // A start of 0 means that no time was obtained, so the read is repeated, at most 100
        // times.
        for (int i = 0; i < 100 && lock.start == 0; ++i) lock.start = q9native::save::process_start_ticks(pid);
        lock.slot = c.slot;
        lock.since = q9native::save::unix_now();
        q9test::write_bytes(dir / "game.lock", q9native::save::format_folder_lock(lock));

        {
            // The inner scope ends the card's life before the lock file is checked.
            CardSwitches env("1");
            ProfileCard card(dir.path());
            testing::internal::CaptureStdout();
            EXPECT_TRUE(card.attach(1));
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_FALSE(card.holds_lock);
            EXPECT_TRUE(contains(out, "[save] the save folder's lock is held by ")) << out;
            EXPECT_TRUE(contains(out, std::string("[save] ") + c.warning + "\n")) << out;
            EXPECT_EQ(card.status().text, c.warning);
            EXPECT_FALSE(card.status().ok);
            EXPECT_TRUE(card.persist);  // saving stays on
            // An exit that would give back a lock of its own must leave this one alone.
            card.flush_at_exit({}, false);
        }
        EXPECT_TRUE(fs::exists(dir / "game.lock"));  // not this card's to remove
        // The child is ended and reaped in each round, so the next case starts with a lock holder
        // of its own.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// A look at the disk has three outcomes: a file that was read, no file, and something that could
// not be read. The last must not pass for an absent file, or a save could be written over it.
TEST(ProfileCard, MarkLooksAtTheFile) {
    q9test::TempDir dir;
    ProfileCard card(dir.path());
    ProfileCard::DiskMark m = card.mark();
    // Finding no file is a valid answer, so read is true while exists is false.
    EXPECT_TRUE(m.read);
    EXPECT_FALSE(m.exists);
    q9test::write_profile(dir.path(), 1, 1);
    const std::vector<uint8_t> bytes = q9test::read_bytes(dir / "profile-1.sav");
    m = card.mark();
    EXPECT_TRUE(m.read && m.exists);
    EXPECT_EQ(m.size, bytes.size());
    EXPECT_EQ(m.digest, q9launcher::fnv1a64(bytes.data(), bytes.size()));
    // Puts this look where the attach would keep it, so that unchanged has something to compare
    // with.
    card.disk_mark = m;
    EXPECT_TRUE(card.unchanged(m));
    // One differing bit in the digest is enough, even with the size still equal.
    m.digest ^= 1;
    EXPECT_FALSE(card.unchanged(m));

    fs::remove(dir / "profile-1.sav");
    fs::create_directory(dir / "profile-1.sav");  // a folder at the name does not read
    m = card.mark();
    // Here read is false, unlike the absent file at the start, although exists is false in both.
    EXPECT_FALSE(m.read);
    EXPECT_FALSE(m.exists);
}
