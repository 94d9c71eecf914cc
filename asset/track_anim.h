// Texture animations of route materials (the Model's `anims`): the state an
// animation is in at a time, stepped the way the console steps it.
//
//   TrackAnimState       one animation's running state (12 bytes)
//   track_anim_prepare   the state at the start
//   track_anim_update    one step to a time, when one is due
//   track_anim_at        the state at a time, from the start
//   track_uv_scroll      the u shift of a scrolling material
//
// The step arithmetic follows the VU's single-precision rules (vu_float.h:
// no infinities, no denormals, results cut toward zero) so that frames
// change on the same ticks as on the console. Pure functions.
#pragma once

#include <cstdint>

#include "asset/model.h"

namespace q9asset {

struct TrackAnimState {
    int8_t frame = 0;       // the frame shown
    int8_t value = 0;       // the value the next interval is measured from
    uint8_t direction = 0;  // 1 forward, 255 backward (ping-pong)
    uint8_t unused = 0;
    float interval = 0;  // time from the last step to the next
    float last = 0;      // time of the last step; a scrolling animation's phase
};
static_assert(sizeof(TrackAnimState) == 12, "the state is the game's 12-byte record");

// Flag bits of TrackAnim::flags.
inline constexpr uint16_t kAnimPingPong = 0x100;
inline constexpr uint16_t kAnimScroll = 0x200;

// Frame 0, the start value and direction, the start interval, last 0.
TrackAnimState track_anim_prepare(const TrackAnim& anim);
// Steps `state` once when time t (seconds since the start) has passed its
// next step; a scrolling animation (fewer than two frames, scroll flag)
// advances its phase instead.
void track_anim_update(const TrackAnim& anim, TrackAnimState& state, float t);
// The state at time t: 60 steps a second up to t (t taken as 0 below 0 and
// as at most 3600 for the steps), then one more at t itself when t > 0.
TrackAnimState track_anim_at(const TrackAnim& anim, float t);
// (floor(x) - x) + 1: the u shift of a scroll phase, in (0, 1] for finite x.
float track_uv_scroll(float x);

}  // namespace q9asset
