// The per-frame calls of the pad emulation allocate nothing. This program
// replaces the global operator new to count allocations, which is why it is
// a program of its own and not part of the input tests.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "input/defaults.h"
#include "input/ds2_report.h"
#include "input/gamepad.h"

namespace {
// Relaxed order is enough, as the counter guards no other data.
std::atomic<long> g_allocations{0};

// Counts before allocating, so a failed attempt counts too. A size of 0 asks for 1 byte, because
// malloc(0) may return null and operator new must not.
void* counted(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
// The nothrow forms repeat the count instead of calling counted, which would throw: here failure
// has to come back as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
// Every form of new above takes its memory from malloc, so each matching delete must hand it to
// free; a null pointer is fine there.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace in = q9native::input;
namespace pad = q9native::pad;

// Shows that the replaced operators are really in use. Without this, the zero expected by the next
// test could simply mean that nothing is being counted.
TEST(NoAllocation, CountingWorks) {
    const long before = g_allocations.load();
    auto* p = new int(3);
    delete p;
    EXPECT_EQ(g_allocations.load() - before, 1);
}

TEST(NoAllocation, KeyPadStepSampleCompose) {
    in::KeyPad keys(in::default_key_map(), {0.12f, 0.06f});
    const in::PlayerControls& player = in::default_player(0);
    in::GamepadState state;
    state.right_trigger = 20000;
    state.left_x = -30000;
    pad::GyroSteer steer = pad::gyro_pickup_reset();
    in::GyroControls gyro;
    gyro.mode = in::GyroMode::mix;
    bool held = false;
    const uint16_t pressed[] = {SDL_SCANCODE_LEFT, SDL_SCANCODE_UP, SDL_SCANCODE_SPACE, SDL_SCANCODE_D};

    // The built-in tables are built on first use: once, before counting.
    in::gamepad_sample(state, player, in::kLauncherTuning, in::KeyCtx::driving, in::PadStyle::xbox);

    const long before = g_allocations.load();
    unsigned sum = 0;
    for (int frame = 0; frame < 240; ++frame) {
        // Each of the four keys has 60 frames, down for the first 40 and up for the last 20, so
        // presses, holds and releases are all stepped.
        keys.key(pressed[frame / 60], frame % 60 < 40);
        // Context 0 for frames 0 to 119 and 1 from 120 on, so two keys run in each.
        keys.context = static_cast<uint8_t>(frame / 120);
        keys.step(1.0f / 60);
        // 16,666,667 ns is one frame at 60 Hz, in line with the 1/60 s given to step.
        pad::gyro_fuse(steer, 0.1f, 0.2f, 0.3f, static_cast<uint64_t>(frame) * 16'666'667);
        in::apply_gyro(state, steer, gyro, true, false, held);
        const in::Ds2Report gamepad =
            in::gamepad_sample(state, player, in::kLauncherTuning, in::KeyCtx::driving, in::PadStyle::xbox);
        const in::Ds2Report r = keys.compose(gamepad);
        // The results go into a plain sum, with no test macro inside the counted loop, so that the
        // count covers the input calls alone.
        sum += keys.sample()[4] + r[3] + in::gamepad_sample(state, in::kLauncherTuning)[3];
    }
    EXPECT_EQ(g_allocations.load() - before, 0);
    EXPECT_GT(sum, 0u);
}
