// The profile card's status and requests from another thread while the
// owning thread ticks (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "profile_card_support.h"

using q9native::save::ProfileCard;

// The requests fail on purpose, as no profile was ever saved, so each one handled changes the
// status without leaving a file.
TEST(ProfileCardThreads, PostAndStatusFromAnotherThread) {
    q9test::TempDir dir;
    q9test::CardSwitches env(nullptr);
    ProfileCard card(dir.path());
    ASSERT_TRUE(card.attach(1));
    std::atomic<bool> done{false};
    // Used by the ui thread alone, so it needs no lock; the serial it sees must not go backwards.
    uint64_t seen = 0;
    std::thread ui([&] {
        for (int i = 0; i < 200; ++i) {
            card.post(ProfileCard::Request::export_save, dir / "never-written.sav");
            const ProfileCard::Status s = card.status();
            EXPECT_GE(s.serial, seen);
            seen = s.serial;
            std::this_thread::yield();
        }
        done = true;
    });
    testing::internal::CaptureStdout();
    uint64_t t = 0;
    while (!done) card.tick(t++);
    ui.join();
    // The last request may have been posted after the loop's final tick, so one more tick takes
    // it.
    card.tick(t);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(card.status().text, "EXPORT FAILED: NO PROFILE SAVED YET");
    EXPECT_GE(card.status().serial, 1u);
}
