// Small per-frame filters the game program applies to the DS2 report between
// reading the pads and handing the report to the emulated pad port, and the
// record of which connected gamepad is which player. The launcher builds
// them but has no caller.
//
// Each filter changes the report in place and keeps a few bytes of state
// between calls; one call per frame is assumed (RestartMacro counts its calls
// as frames). Nothing here allocates except PadSeats' spare list.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "input/bindings.h"
#include "input/ds2_report.h"

namespace q9native::input {

// R1 as a toggle: each new press switches R1 on or off for good; pausing
// (start pressed) or leaving the active state switches it off.
struct BoostLatch {
    bool was_down = false;
    uint8_t latch = 0;  // 0 off, 1 on

    // While on and active are both true and start is not pressed, R1 in the
    // report becomes the latch (pressure 255 or 0); otherwise the report is
    // left unchanged and the latch drops.
    void apply(Ds2Report& report, bool on, bool active);
};

// L1 and R1 presses turned into D-pad left and right presses. A shoulder held
// when the filter is switched on is left alone until it is pressed anew.
struct ShoulderSeries {
    uint8_t l1_active = 0;
    uint8_t r1_active = 0;
    bool l1_was_down = false;
    bool r1_was_down = false;
    int32_t presses = 0;  // new L1 or R1 presses converted

    // True when a shoulder press was turned into a D-pad press in this call.
    bool apply(Ds2Report& report, bool on, bool active);
};

// A fixed button sequence (the game's restart from the pause menu) that
// replaces the player's input while it runs.
struct RestartMacro {
    int32_t frame = -1;  // negative: idle

    struct Step {
        int32_t frame;
        Ds2 button;
    };
    // Each step holds its button for this many frames from its frame.
    static constexpr int32_t kHoldFrames = 6;

    // (0, start), (60, down), (90, cross), (140, up), (170, cross).
    static const std::vector<Step>& steps();
    // The last step's frame plus 30: 200.
    static int32_t length();

    // Starts the sequence when idle; false while it runs.
    bool trigger();
    // Replaces the report by this frame of the sequence and advances it;
    // false (report untouched) when idle.
    bool apply(Ds2Report& report);
};

// For source 1, b merged with c when c is present, else b; any other source, a.
Ds2Report panel_report(int source, const Ds2Report& a, const Ds2Report& b, const std::optional<Ds2Report>& c);

// Which connected gamepad (by SDL id) plays as player 1 or 2; the others wait
// as spares in order of arrival. An id of 0 is never seated.
struct PadSeats {
    uint32_t player1 = 0;
    uint32_t player2 = 0;
    std::vector<uint32_t> spares;

    void added(uint32_t id);
    // Frees the id's seat, which the first spare then takes.
    void removed(uint32_t id);
    // 0 none, 1 player 1, 2 player 2, 3 spare.
    int role(uint32_t id) const;
};

}  // namespace q9native::input
