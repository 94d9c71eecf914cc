// The Poller stepped on the test's thread with a clock the test moves, and
// the popup decider.
#include "music/now_playing_poller.h"

#include <gtest/gtest.h>

#include <deque>

namespace q9nowplaying {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

// The artist, album and app are the same in each call, so two songs compare equal exactly when
// title and state match. State 1 is playing and 2 is paused.
Track song(std::string title, int32_t state = 1) { return Track{state, std::move(title), "Band", "Album", "App"}; }

// A provider that plays back a script of results: a Track read, or a failure
// with a reason.
struct Script {
    // Each read takes the front entry. Once the script has run out, a read fails without giving a
    // reason.
    std::deque<std::pair<bool, Track>> results;
    // Used up only by scripted failures, one each. An empty string is used up too and reaches the
    // caller as an empty reason.
    std::deque<std::string> reasons;
    int reads = 0;
    bool destroyed = false;
    // Runs inside read, before the result is taken, so a test can call back into the poller in the
    // middle of a read.
    std::function<void()> during_read;
};

// Keeps a reference to the Script and writes to it even from the destructor, so the Script has to
// outlive the provider.
class Scripted final : public Provider {
public:
    explicit Scripted(Script& s) : s_(s) {}
    ~Scripted() override { s_.destroyed = true; }
    const char* name() const override { return "scripted"; }
    bool read(Track& track, std::string* error) override {
        ++s_.reads;
        if (s_.during_read) s_.during_read();
        if (s_.results.empty()) return false;
        // A copy, not a reference: the pop on the next line destroys the front element.
        auto [ok, t] = s_.results.front();
        s_.results.pop_front();
        if (ok) {
            // Only a good read writes the track; a failed one leaves the caller's value alone.
            track = t;
        } else if (error && !s_.reasons.empty()) {
            *error = s_.reasons.front();
            s_.reasons.pop_front();
        }
        return ok;
    }

private:
    Script& s_;
};

// Declare it before the Poller. The factory and clock lambdas hold this fixture's address, and a
// reader destroyed along with the Poller still sets script.destroyed.
struct Fixture {
    Time now{};
    Script script;
    int made = 0;
    std::string reason;  // the factory's reason when it gives none
    bool give = true;    // the factory gives a provider
    std::function<void()> during_factory;

    Poller::Factory factory() {
        return [this](std::string* error) -> std::unique_ptr<Provider> {
            // Counts refused calls as well, before the hook or the refusal can come in.
            ++made;
            if (during_factory) during_factory();
            if (!give) {
                // With an empty reason the error is left unwritten, which is how a test sees the
                // poller's own text, "no reader".
                if (error && !reason.empty()) *error = reason;
                return nullptr;
            }
            return std::make_unique<Scripted>(script);
        };
    }
    Poller::Clock clock() {
        return [this] { return now; };
    }
};

TEST(Poller, StartsOffAndDoesNothingWhileOff) {
    Fixture f;
    Poller p(f.factory(), 1000ms, false, f.clock());
    const Snapshot s = p.snapshot();
    EXPECT_EQ(s.track, Track{});
    EXPECT_EQ(s.status, "off");
    EXPECT_FALSE(s.last_ok);
    EXPECT_EQ(s.reader, "");
    // The counters are unsigned, so barring wraparound the sum is 0 only when each of them is 0.
    EXPECT_EQ(s.reads + s.failures + p.providers_created(), 0u);
    EXPECT_FALSE(p.enabled());
    p.poll_once();
    EXPECT_EQ(f.made, 0);
}

TEST(Poller, AFactoryThatGivesNothingIsAskedEveryTenSeconds) {
    Fixture f;
    f.give = false;
    // The first ask falls at 100 s. At 109.999 s the poller must still wait, and at 110 s exactly
    // it asks again, so the ten second limit is inclusive.
    f.now = Time{} + 100s;
    Poller p(f.factory(), 1000ms, false, f.clock());
    p.set_enabled(true);
    p.poll_once();
    EXPECT_EQ(p.snapshot().status, "no reader");
    EXPECT_EQ(p.providers_created(), 1u);
    f.now += 9999ms;
    p.poll_once();
    p.poll_once();
    EXPECT_EQ(p.providers_created(), 1u);
    f.now += 1ms;
    f.reason = "no session bus";
    p.poll_once();
    EXPECT_EQ(p.providers_created(), 2u);
    EXPECT_EQ(p.snapshot().status, "no session bus");

    // Off and on again asks at once.
    p.set_enabled(false);
    // The clock has not moved since the second ask, so only the switch off and on can explain the
    // third.
    p.set_enabled(true);
    p.poll_once();
    EXPECT_EQ(p.providers_created(), 3u);

    // Once the factory gives a reader it is read in the same step.
    f.give = true;
    // The third ask was refused as well and started a new wait, which has to pass before the
    // factory is called again.
    f.now += 10s;
    f.script.results.push_back({true, song("Song")});
    p.poll_once();
    const Snapshot s = p.snapshot();
    EXPECT_EQ(s.reader, "scripted");
    EXPECT_EQ(s.track, song("Song"));
    EXPECT_EQ(s.status, "");
    EXPECT_TRUE(s.last_ok);
    EXPECT_EQ(s.reads, 1u);
}

TEST(Poller, TheTrackSurvivesTwoFailuresAndGoesAtTheThird) {
    Fixture f;
    Poller p(f.factory(), 1000ms, false, f.clock());
    p.set_enabled(true);
    f.script.results = {{true, song("A")}, {false, {}}, {false, {}}, {true, song("B")},
                        {false, {}},       {false, {}}, {false, {}}};
    // Five reasons for the five failures; the two good reads take none. The empty second one makes
    // the poller fall back to "the read failed".
    f.script.reasons = {"player gone", "", "", "", "bus gone"};
    p.poll_once();
    p.poll_once();
    EXPECT_EQ(p.snapshot().status, "player gone");
    EXPECT_EQ(p.snapshot().track, song("A"));
    EXPECT_FALSE(p.snapshot().last_ok);
    p.poll_once();
    EXPECT_EQ(p.snapshot().status, "the read failed");
    EXPECT_EQ(p.snapshot().track, song("A"));
    p.poll_once();  // a good read resets the count
    EXPECT_EQ(p.snapshot().track, song("B"));
    p.poll_once();
    p.poll_once();
    // Four failures have happened by now but only two since B. Without the reset at the good read,
    // B would already be gone.
    EXPECT_EQ(p.snapshot().track, song("B"));
    p.poll_once();
    const Snapshot s = p.snapshot();
    EXPECT_EQ(s.track, Track{});
    // Failed reads count as reads: 2 good and 5 failed make 7. The clock stands still throughout,
    // so poll_once itself does not wait for the 1000 ms interval.
    EXPECT_EQ(s.reads, 7u);
    EXPECT_EQ(s.failures, 5u);
    EXPECT_EQ(f.made, 1);  // the reader is kept through failures
}

TEST(Poller, TurningOffDropsARunningReadAndTheReader) {
    Fixture f;
    Poller p(f.factory(), 1000ms, false, f.clock());
    p.set_enabled(true);
    f.script.results = {{true, song("A")}, {true, song("B")}};
    p.poll_once();
    // The poller is switched off from within its own poll_once, on the same thread. If poll_once
    // held a plain mutex during the read that set_enabled also takes, this could hang.
    f.script.during_read = [&] { p.set_enabled(false); };
    p.poll_once();
    Snapshot s = p.snapshot();
    EXPECT_EQ(s.status, "off");
    EXPECT_EQ(s.track, Track{});
    // The script has played B, but a result that arrives after the switch off is neither counted
    // nor shown.
    EXPECT_EQ(s.reads, 1u);
    EXPECT_EQ(s.reader, "scripted");  // the name stays
    EXPECT_FALSE(f.script.destroyed);
    // The reader is let go by the next step and not by set_enabled, which here runs while that
    // reader's read is still on the stack.
    p.poll_once();
    EXPECT_TRUE(f.script.destroyed);
    EXPECT_EQ(p.snapshot().status, "off");
}

TEST(Poller, TurningOffWhileTheFactoryRunsKeepsTheReaderUnread) {
    Fixture f;
    Poller p(f.factory(), 1000ms, false, f.clock());
    p.set_enabled(true);
    f.during_factory = [&] { p.set_enabled(false); };
    p.poll_once();
    // The poller looks at the switch again after the factory returns, so the new reader is kept
    // but not read in this step.
    EXPECT_EQ(f.script.reads, 0);
    EXPECT_EQ(p.providers_created(), 1u);
    EXPECT_FALSE(f.script.destroyed);
    p.poll_once();
    EXPECT_TRUE(f.script.destroyed);
}

TEST(Poller, WithoutAThreadTheOwnerDestroysTheReader) {
    Fixture f;
    {
        // The inner scope ends the Poller while the fixture still lives, so the flag can be
        // checked after the reader's destruction.
        Poller p(f.factory(), 1000ms, false, f.clock());
        p.set_enabled(true);
        p.poll_once();
        EXPECT_FALSE(f.script.destroyed);
    }
    EXPECT_TRUE(f.script.destroyed);
    // A null factory counts as one ask and ends in the same status as a factory that returns
    // nothing and gives no reason.
    Poller none(nullptr, 0ms, false);
    none.set_enabled(true);
    none.poll_once();
    EXPECT_EQ(none.snapshot().status, "no reader");
    EXPECT_EQ(none.providers_created(), 1u);
}

TEST(PopupDecider, OnePopupPerSong) {
    PopupDecider d;
    // Playing, paused, playing again: one popup.
    auto popup = d.frame(song("A"), true);
    // The assertion stops the test here, because the lines below look into the popup.
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "A");
    EXPECT_EQ(popup->artist, "Band");
    EXPECT_EQ(popup->detail, "Album");
    EXPECT_FALSE(d.frame(song("A"), true));
    // State 2 is the same song paused. It gives no popup and does not make the decider forget that
    // A was announced.
    EXPECT_FALSE(d.frame(song("A", 2), true));
    EXPECT_FALSE(d.frame(song("A"), true));
    // Stopped between: announced again.
    EXPECT_FALSE(d.frame(Track{}, true));
    EXPECT_TRUE(d.frame(song("A"), true));
    // Another album is another song; without an album the detail is the app.
    Track other = song("A");
    other.album = "";
    popup = d.frame(other, true);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->detail, "App");
}

TEST(PopupDecider, ASongWaitsForAMomentToShow) {
    PopupDecider d;
    EXPECT_FALSE(d.frame(song("A"), false));
    // The song is remembered although it could not be shown; false as the second argument means
    // that there is no room for a popup now.
    EXPECT_TRUE(d.pending());
    EXPECT_FALSE(d.frame(song("A"), false));
    auto popup = d.frame(song("A"), true);
    ASSERT_TRUE(popup);
    EXPECT_FALSE(d.pending());
    // Paused while waiting: nothing waits; resumed, the song, never announced, is announced now.
    EXPECT_FALSE(d.frame(song("B"), false));
    // A popup could be shown here, but a paused song drops the wait instead of using the chance.
    EXPECT_FALSE(d.frame(song("B", 2), true));
    EXPECT_FALSE(d.pending());
    EXPECT_TRUE(d.frame(song("B"), true));
    // No title: never a popup.
    EXPECT_FALSE(d.frame(song(""), true));
    EXPECT_FALSE(d.pending());
}

}  // namespace
}  // namespace q9nowplaying
