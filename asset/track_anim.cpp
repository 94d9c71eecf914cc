/*
 * Runs a material's texture animation step by step in a small state that each update changes in
 * place. track_anim_prepare builds the start state, track_anim_update tests whether a step is due
 * and hands animations of two or more frames to one of two step functions, and track_anim_at
 * replays those updates from zero. A step depends on the one before, so the replay order matters.
 */
#include "asset/track_anim.h"

#include <cmath>

#include "asset/vu_float.h"

namespace q9asset {

namespace {

// values[k] as a signed 8-bit number; 0 outside the list.
int value_at(const TrackAnim& anim, int k) {
    // A frame wraps past 127 into negative numbers, so k can be negative for a long list.
    if (k < 0 || size_t(k) >= anim.values.size()) return 0;
    return int8_t(uint8_t(anim.values[size_t(k)]));
}

// rate x (a - b), the difference of two 8-bit values exact in single.
float interval_of(float rate, int difference) { return vu_mul(rate, float(difference)); }

// With values {1, 3, 7} a full cycle shows frame 0 for 3 - 1 = 2 rates, frame 1 for 7 - 3 = 4, and
// the last frame, which has no successor, for one.
void step_forward(const TrackAnim& anim, TrackAnimState& s, int n) {
    s.frame = int8_t((int(s.frame) + 1) % n);
    const int k = (int(s.frame) + 1) % n;
    if (k == 0) {
        s.interval = anim.rate;
        s.value = 1;
        return;
    }
    const int v = value_at(anim, k);
    s.interval = interval_of(anim.rate, v - s.value);
    s.value = int8_t(v);
}

void step_ping_pong(const TrackAnim& anim, TrackAnimState& s, int n) {
    // Adding 255 in a byte subtracts 1, so one addition serves both directions.
    s.frame = int8_t(uint8_t(uint8_t(s.frame) + s.direction));
    const int f = s.frame;
    const int k = (f + 1) % n;
    const auto toward = [&](int v, int from) {
        s.interval = interval_of(anim.rate, v - from);
        s.value = int8_t(v);
    };
    if (s.direction == 1 && f >= n - 1) {
        s.direction = 255;
        if (k == 0) {
            s.interval = anim.rate;
        } else {
            const int v = value_at(anim, f);
            s.interval = interval_of(anim.rate, s.value - v);
            s.value = int8_t(v);
        }
    } else if (s.direction == 255 && f <= 0) {
        s.value = 1;
        s.direction = 1;
        toward(value_at(anim, k), 1);
    } else if (s.direction == 255) {
        if (k == 0) {
            s.interval = anim.rate;
        } else {
            // Going back, the gap runs down to the current frame: from value 7 onto a frame with
            // value 3 gives 4 rates.
            const int v = value_at(anim, f);
            s.interval = interval_of(anim.rate, s.value - v);
            s.value = int8_t(v);
        }
    } else {
        // Forward before the end, and any direction the game never sets.
        toward(value_at(anim, k), s.value);
    }
}

}  // namespace

TrackAnimState track_anim_prepare(const TrackAnim& anim) {
    TrackAnimState s;
    s.frame = 0;
    s.value = int8_t(anim.start_value);
    s.direction = anim.start_direction;
    s.interval = anim.start_interval;
    s.last = 0;
    return s;
}

void track_anim_update(const TrackAnim& anim, TrackAnimState& s, float t) {
    const size_t frames = anim.frames.size();
    if (frames < 2) {
        if (!(anim.flags & kAnimScroll)) return;
        const float p = vu_mul(t, anim.rate);
        const float q = vu_add(s.last, s.interval);
        if (p < q) return;
        s.last = s.interval == 0 ? p : q;
        return;
    }
    // A NaN time steps: the comparison fails.
    if (t <= vu_add(s.interval, s.last)) return;
    // Counts from the call's time, not the due time, so a late call makes up no missed steps.
    s.last = t;
    // The frame is a signed byte: more frames than it can count still wrap.
    const int n = frames > 0x7FFFFFFF ? 0x7FFFFFFF : int(frames);
    if (anim.flags & kAnimPingPong)
        step_ping_pong(anim, s, n);
    else
        step_forward(anim, s, n);
}

TrackAnimState track_anim_at(const TrackAnim& anim, float t) {
    TrackAnimState s = track_anim_prepare(anim);
    float c = t;
    // The negated test also turns NaN into 0.
    if (!(c >= 0)) c = 0;
    if (c > 3600) c = 3600;
    const int m = int(c * 60.0f);
    for (int i = 1; i <= m; ++i) track_anim_update(anim, s, float(i) / 60.0f);
    if (t > 0) track_anim_update(anim, s, t);
    return s;
}

float track_uv_scroll(float x) { return (std::floor(x) - x) + 1.0f; }

}  // namespace q9asset
