/*
 * Rewrites controller reports in place and keeps the seating of connected pads. Each filter reads
 * buttons through pressed and writes them through set_button, which keeps a button's bit and its
 * pressure byte in agreement. BoostLatch and ShoulderSeries compare the report with the previous
 * call's state to find new presses, so they must also be called while switched off.
 */
#include "input/pad_filters.h"

#include <algorithm>

namespace q9native::input {

namespace {

int byte_of(Ds2 b) { return int(b) / 8; }
uint8_t mask_of(Ds2 b) { return uint8_t(1u << (int(b) % 8)); }

// Buttons are active low: a clear bit is a pressed button.
bool pressed(const Ds2Report& r, Ds2 b) { return (r[byte_of(b)] & mask_of(b)) == 0; }

void set_button(Ds2Report& r, Ds2 b, bool down) {
    if (down)
        r[byte_of(b)] &= uint8_t(~mask_of(b));
    else
        r[byte_of(b)] |= mask_of(b);
    // A negative index means there is no pressure byte to write, so only the bit changes.
    const int p = pressure_byte(b);
    if (p >= 0) r[p] = down ? 255 : 0;
}

// One shoulder of ShoulderSeries: converts it into the D-pad direction.
bool series_step(Ds2Report& report, bool enabled, Ds2 shoulder, Ds2 direction, uint8_t& active, bool& was_down,
                 int32_t& presses) {
    const bool down = pressed(report, shoulder);
    if (!enabled || !down) {
        active = 0;
        // Tracking the button while disabled is what keeps a held shoulder from looking like a new
        // press once the filter is enabled.
        was_down = down;
        return false;
    }
    bool convert = false;
    if (!was_down) {
        active = 1;
        ++presses;
        convert = true;
    } else {
        convert = active != 0;
    }
    was_down = down;
    if (!convert) return false;
    set_button(report, shoulder, false);
    set_button(report, direction, true);
    return true;
}

}  // namespace

void BoostLatch::apply(Ds2Report& report, bool on, bool active) {
    const bool down = pressed(report, Ds2::r1);
    if (!on || !active || pressed(report, Ds2::start)) {
        latch = 0;
        was_down = down;
        return;
    }
    if (down && !was_down) latch ^= 1;
    was_down = down;
    // Written in both states, so R1 reads as released while the latch is off even if the player
    // still holds it.
    set_button(report, Ds2::r1, latch != 0);
}

bool ShoulderSeries::apply(Ds2Report& report, bool on, bool active) {
    const bool enabled = on && active;
    // Both sides run before the results are combined; a short-circuit would leave the right
    // shoulder unconverted whenever the left one was.
    const bool left = series_step(report, enabled, Ds2::l1, Ds2::left, l1_active, l1_was_down, presses);
    const bool right = series_step(report, enabled, Ds2::r1, Ds2::right, r1_active, r1_was_down, presses);
    return left || right;
}

const std::vector<RestartMacro::Step>& RestartMacro::steps() {
    static const std::vector<Step> kSteps = {
        {0, Ds2::start}, {60, Ds2::down}, {90, Ds2::cross}, {140, Ds2::up}, {170, Ds2::cross},
    };
    return kSteps;
}

int32_t RestartMacro::length() { return steps().back().frame + 30; }

bool RestartMacro::trigger() {
    if (frame >= 0) return false;
    frame = 0;
    return true;
}

bool RestartMacro::apply(Ds2Report& report) {
    if (frame < 0) return false;
    report = neutral_sample();
    // Down, for example, is held in frames 60 to 65, and the report stays neutral from 66 until
    // cross at 90.
    for (const Step& s : steps())
        if (frame >= s.frame && frame < s.frame + kHoldFrames) set_button(report, s.button, true);
    // Frames 0 to 199 are played, so the 200th call still returns true and sets the macro idle.
    if (++frame >= length()) frame = -1;
    return true;
}

Ds2Report panel_report(int source, const Ds2Report& a, const Ds2Report& b, const std::optional<Ds2Report>& c) {
    if (source != 1) return a;
    return c ? merge_samples(b, *c) : b;
}

void PadSeats::added(uint32_t id) {
    if (id == 0 || id == player1 || id == player2) return;
    if (std::find(spares.begin(), spares.end(), id) != spares.end()) return;
    if (player1 == 0)
        player1 = id;
    else if (player2 == 0)
        player2 = id;
    else
        spares.push_back(id);
}

void PadSeats::removed(uint32_t id) {
    if (id == 0) return;
    // With seats 5 and 7 and spares 9 and 11, removing 5 seats 9 as player 1 and leaves 11
    // waiting; player 2 keeps its seat.
    uint32_t* seat = id == player1 ? &player1 : id == player2 ? &player2 : nullptr;
    if (seat) {
        *seat = 0;
        if (!spares.empty()) {
            *seat = spares.front();
            spares.erase(spares.begin());
        }
        return;
    }
    spares.erase(std::remove(spares.begin(), spares.end(), id), spares.end());
}

int PadSeats::role(uint32_t id) const {
    if (id == 0) return 0;
    if (id == player1) return 1;
    if (id == player2) return 2;
    if (std::find(spares.begin(), spares.end(), id) != spares.end()) return 3;
    return 0;
}

}  // namespace q9native::input
