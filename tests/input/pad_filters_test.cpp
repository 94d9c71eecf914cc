// The in-game pad filters, frame by frame on 32-byte reports, and the seats.
#include <gtest/gtest.h>

#include <algorithm>

#include "input/pad_filters.h"

namespace in = q9native::input;
using in::Ds2;
using in::Ds2Report;

namespace {

// Builds a report with these buttons held. A cleared bit means pressed, and button n has bit n % 8
// of byte n / 8. The pressure of 200 differs from the 255 that the filters write, so a test can
// see whose value it reads.
Ds2Report with(std::initializer_list<Ds2> buttons) {
    Ds2Report r = in::neutral_sample();
    for (Ds2 b : buttons) {
        r[int(b) / 8] &= uint8_t(~(1u << (int(b) % 8)));
        // A negative result means that the button has no pressure byte, so only its bit changes.
        const int p = in::pressure_byte(b);
        if (p >= 0) r[p] = 200;
    }
    return r;
}

bool down(const Ds2Report& r, Ds2 b) { return (r[int(b) / 8] & (1u << (int(b) % 8))) == 0; }
// Use this only for buttons that have a pressure byte, as the result is used as an index
// unchecked.
int pressure(const Ds2Report& r, Ds2 b) { return r[in::pressure_byte(b)]; }

}  // namespace

TEST(BoostLatch, R1BecomesAToggleUntilTheNextPress) {
    // R1 down for three frames, up for two, down again.
    struct Frame {
        bool r1_in;
        bool r1_out;
        int pressure_out;
    };
    // The first press switches the latch on, and it stays on through the release. The second
    // switches it off in the same frame, so R1 reads as up in frame 5 although it is held.
    const Frame frames[] = {
        {true, true, 255},  {true, true, 255}, {true, true, 255}, {false, true, 255},
        {false, true, 255}, {true, false, 0},  {false, false, 0},
    };
    in::BoostLatch latch;
    int n = 0;
    for (const Frame& f : frames) {
        Ds2Report r = f.r1_in ? with({Ds2::r1}) : in::neutral_sample();
        latch.apply(r, true, true);
        EXPECT_EQ(down(r, Ds2::r1), f.r1_out) << "frame " << n;
        EXPECT_EQ(pressure(r, Ds2::r1), f.pressure_out) << "frame " << n;
        ++n;
    }
}

TEST(BoostLatch, StartOrLeavingTheActiveStateSwitchesItOffAndLeavesTheReport) {
    in::BoostLatch latch;
    Ds2Report r = with({Ds2::r1});
    latch.apply(r, true, true);
    ASSERT_EQ(latch.latch, 1);

    const Ds2Report paused = with({Ds2::start});
    Ds2Report out = paused;
    latch.apply(out, true, true);
    EXPECT_EQ(latch.latch, 0);
    EXPECT_EQ(out, paused);  // R1 stays released as it came

    // The start frame had R1 released, so this counts as a new press and switches the latch on
    // again.
    latch.apply(r = with({Ds2::r1}), true, true);
    ASSERT_EQ(latch.latch, 1);
    const Ds2Report held = with({Ds2::r1});
    out = held;
    latch.apply(out, true, false);
    EXPECT_EQ(latch.latch, 0);
    EXPECT_EQ(out, held);  // R1 keeps its own pressure 200
}

TEST(ShoulderSeries, ConvertsNewPressesOnlyAndCountsPresses) {
    in::ShoulderSeries series;
    // L1 already held while the filter is off.
    Ds2Report r = with({Ds2::l1});
    // The call does not convert anything, but the filter still takes note that L1 is held. That is
    // why frame 0 below is not a new press.
    EXPECT_FALSE(series.apply(r, false, true));
    struct Frame {
        std::initializer_list<Ds2> in;
        bool converted;
        int presses;
    };
    // Only the change from up to down counts. In the last frame R1 is still held from the frame
    // before, so L1 alone raises the count from 2 to 3, while both are converted.
    const Frame frames[] = {
        {{Ds2::l1}, false, 0},  // held from before: left alone
        {{Ds2::l1}, false, 0}, {{}, false, 0},
        {{Ds2::l1}, true, 1},  // a new press
        {{Ds2::l1}, true, 1},  // held: still converted, counted once
        {{Ds2::r1}, true, 2},  {{Ds2::l1, Ds2::r1}, true, 3},
    };
    int n = 0;
    for (const Frame& f : frames) {
        r = with(f.in);
        EXPECT_EQ(series.apply(r, true, true), f.converted) << "frame " << n;
        EXPECT_EQ(series.presses, f.presses) << "frame " << n;
        if (f.converted) {
            const bool l1 = std::find(f.in.begin(), f.in.end(), Ds2::l1) != f.in.end();
            const bool r1 = std::find(f.in.begin(), f.in.end(), Ds2::r1) != f.in.end();
            EXPECT_FALSE(down(r, Ds2::l1)) << n;
            EXPECT_FALSE(down(r, Ds2::r1)) << n;
            EXPECT_EQ(down(r, Ds2::left), l1) << n;
            EXPECT_EQ(down(r, Ds2::right), r1) << n;
            if (l1) {
                EXPECT_EQ(pressure(r, Ds2::left), 255) << n;
            }
            // The shoulder's pressure must go to zero along with its bit, or the report would show
            // a released button with pressure on it.
            EXPECT_EQ(pressure(r, Ds2::l1), 0) << n;
            EXPECT_EQ(pressure(r, Ds2::r1), 0) << n;
        } else {
            EXPECT_EQ(r, with(f.in)) << "frame " << n;
        }
        ++n;
    }
}

TEST(RestartMacro, PlaysTheSequenceOverTheWholeReport) {
    in::RestartMacro macro;
    Ds2Report r = with({Ds2::triangle});
    EXPECT_FALSE(macro.apply(r));
    EXPECT_EQ(r, with({Ds2::triangle}));
    EXPECT_EQ(in::RestartMacro::length(), 200);

    ASSERT_TRUE(macro.trigger());
    std::vector<Ds2Report> frames;
    for (int i = 0; i < 200; ++i) {
        // Two buttons are held throughout, so the comparisons with whole reports below also show
        // that the macro replaces the player's input instead of adding to it.
        r = with({Ds2::triangle, Ds2::l2});
        ASSERT_TRUE(macro.apply(r)) << i;
        frames.push_back(r);
        if (i == 100) {
            EXPECT_FALSE(macro.trigger());  // no restart mid-run
        }
    }
    // -1 means that no run is in progress. Reaching it after exactly 200 frames shows that the
    // refused trigger at frame 100 did not lengthen the run.
    EXPECT_EQ(macro.frame, -1);
    r = in::neutral_sample();
    EXPECT_FALSE(macro.apply(r));

    Ds2Report start_only = in::neutral_sample();
    start_only[0] &= uint8_t(~(1u << 3));
    EXPECT_EQ(frames[0], start_only);  // start alone; the held triangle is gone
    // Frames 65 and 66 mark the edge of a step: down is still held in the first, and the second is
    // neutral.
    EXPECT_TRUE(down(frames[65], Ds2::down));
    EXPECT_EQ(pressure(frames[65], Ds2::down), 255);
    EXPECT_EQ(frames[66], in::neutral_sample());
    EXPECT_EQ(frames[199], in::neutral_sample());
    EXPECT_TRUE(down(frames[90], Ds2::cross));
    EXPECT_TRUE(down(frames[145], Ds2::up));
    EXPECT_TRUE(down(frames[175], Ds2::cross));
}

TEST(PanelReport, ChoosesBySource) {
    // Each report holds a different button, so the result tells which one was chosen.
    const Ds2Report a = with({Ds2::cross}), b = with({Ds2::circle}), c = with({Ds2::square});
    EXPECT_EQ(in::panel_report(0, a, b, c), a);
    EXPECT_EQ(in::panel_report(2, a, b, std::nullopt), a);
    EXPECT_EQ(in::panel_report(1, a, b, std::nullopt), b);
    EXPECT_EQ(in::panel_report(1, a, b, c), in::merge_samples(b, c));
}

TEST(PadSeats, SeatsPlayersAndPromotesSpares) {
    in::PadSeats seats;
    // Id 0 and the second 9 are ignored, so three pads remain: roles 1 and 2 for the players and 3
    // for the spare. Role 0 means that the id has no seat.
    for (uint32_t id : {7u, 9u, 11u, 0u, 9u}) seats.added(id);
    EXPECT_EQ(seats.role(7), 1);
    EXPECT_EQ(seats.role(9), 2);
    EXPECT_EQ(seats.role(11), 3);
    EXPECT_EQ(seats.role(0), 0);
    EXPECT_EQ(seats.role(5), 0);
    EXPECT_EQ(seats.spares.size(), 1u);

    seats.removed(7);
    // The spare fills the seat that became free, and pad 9 stays player 2 rather than moving up.
    EXPECT_EQ(seats.role(11), 1);
    EXPECT_TRUE(seats.spares.empty());
    seats.removed(9);
    // With no spare left the seat holds 0, the mark for an empty seat, so 0 cannot serve as a
    // pad's id.
    EXPECT_EQ(seats.player2, 0u);
    seats.added(9);
    EXPECT_EQ(seats.role(9), 2);
    seats.removed(0);
    seats.removed(42);
    EXPECT_EQ(seats.role(11), 1);
}
