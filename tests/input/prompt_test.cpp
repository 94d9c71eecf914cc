// Prompt devices, labels, keyboard keys, remaps and the device tracker.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include "input/defaults.h"
#include "input/prompt.h"

using q9replay::PadButton;
using q9replay::PromptDevice;
using q9replay::PromptKeys;
namespace in = q9native::input;

TEST(PromptDevices, ParseForPadAndResolve) {
    struct Parse {
        const char* text;
        bool ok;
        PromptDevice want;
    };
    // Case doesn't matter but the whole text must match: the trailing blank in "xbox " makes it
    // fail. PLAYSTATION4 shares the ps5 prompts, while Ps3 gets the older playstation ones. For
    // the two failing rows the wanted value is the xbox that d starts with.
    const Parse parses[] = {
        {"PLAYSTATION4", true, PromptDevice::ps5}, {"Ps3", true, PromptDevice::playstation},
        {"ps5", true, PromptDevice::ps5},          {"ps", false, PromptDevice::xbox},
        {"xbox", true, PromptDevice::xbox},        {"Keyboard", true, PromptDevice::keyboard},
        {"GENERIC", true, PromptDevice::generic},  {"xbox ", false, PromptDevice::xbox},
    };
    for (const Parse& p : parses) {
        PromptDevice d = PromptDevice::xbox;
        EXPECT_EQ(q9replay::prompt_device_parse(p.text, d), p.ok) << p.text;
        EXPECT_EQ(d, p.want) << p.text;
    }
    EXPECT_EQ(q9replay::prompt_device_name(PromptDevice::ps5), "PS5");
    // 6 is a value without a device, so the name falls back to "?" instead of reading past a
    // table.
    EXPECT_EQ(q9replay::prompt_device_name(PromptDevice(6)), "?");

    struct Pad {
        int type, label;
        PromptDevice want;
    };
    // A known controller type decides by itself: a PS3 pad stays playstation even with an A label.
    // For the standard type the label is what points to playstation, through its cross. An unknown
    // type stays generic with the letters X and Y, which don't tell one maker's layout from
    // another's.
    const Pad pads[] = {
        {SDL_GAMEPAD_TYPE_PS4, SDL_GAMEPAD_BUTTON_LABEL_CROSS, PromptDevice::ps5},
        {SDL_GAMEPAD_TYPE_PS5, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, PromptDevice::ps5},
        {SDL_GAMEPAD_TYPE_PS3, SDL_GAMEPAD_BUTTON_LABEL_A, PromptDevice::playstation},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, SDL_GAMEPAD_BUTTON_LABEL_B, PromptDevice::nintendo},
        {SDL_GAMEPAD_TYPE_XBOXONE, SDL_GAMEPAD_BUTTON_LABEL_A, PromptDevice::xbox},
        {SDL_GAMEPAD_TYPE_STANDARD, SDL_GAMEPAD_BUTTON_LABEL_CROSS, PromptDevice::playstation},
        {SDL_GAMEPAD_TYPE_UNKNOWN, SDL_GAMEPAD_BUTTON_LABEL_Y, PromptDevice::generic},
        {SDL_GAMEPAD_TYPE_UNKNOWN, SDL_GAMEPAD_BUTTON_LABEL_X, PromptDevice::generic},
        {SDL_GAMEPAD_TYPE_UNKNOWN, SDL_GAMEPAD_BUTTON_LABEL_UNKNOWN, PromptDevice::generic},
    };
    for (const Pad& p : pads) EXPECT_EQ(q9replay::prompt_device_for_pad(p.type, p.label), p.want) << p.type;

    // The first argument is a number that picks a device, the second the device to fall back on.
    // 7, 5 and 4 override xbox, and the out-of-range -3 gives xbox back.
    EXPECT_EQ(q9replay::prompt_resolve(7, PromptDevice::xbox), PromptDevice::ps5);
    EXPECT_EQ(q9replay::prompt_resolve(-3, PromptDevice::xbox), PromptDevice::xbox);
    EXPECT_EQ(q9replay::prompt_resolve(5, PromptDevice::xbox), PromptDevice::keyboard);
    EXPECT_EQ(q9replay::prompt_resolve(4, PromptDevice::xbox), PromptDevice::generic);
}

TEST(PromptLabels, PadLabelsAndKeyCaps) {
    // Holds no keys and no remaps, so the pad labels below are the plain ones of each device.
    const PromptKeys none;
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::xbox, PadButton::cross, none), "A");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::ps5, PadButton::start, none), "OPTIONS");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::ps5, PadButton::select, none), "CREATE");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::nintendo, PadButton::select, none), "-");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::generic, PadButton::triangle, none), "NORTH");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::nintendo, PadButton::r2, none), "ZR");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice(6), PadButton::cross, none), "?");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::xbox, PadButton(12), none), "?");
    // With no key bound the keyboard label is "?", although key_cap_name gives an empty text for
    // code 0 below.
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::keyboard, PadButton::cross, none), "?");
    EXPECT_EQ(q9replay::pad_button_name(PadButton::select), "select");
    EXPECT_EQ(q9replay::pad_button_name(PadButton(12)), "?");

    // Left and right modifiers share one cap, and so do Return and the keypad's Enter, while
    // keypad digits keep a NUM prefix to tell them from the top row. F12 still has a name but F13
    // does not: keys without a cap name give "?".
    const std::pair<int, const char*> caps[] = {
        {0, ""},
        {SDL_SCANCODE_A, "A"},
        {SDL_SCANCODE_0, "0"},
        {SDL_SCANCODE_9, "9"},
        {SDL_SCANCODE_RETURN, "ENTER"},
        {SDL_SCANCODE_KP_ENTER, "ENTER"},
        {SDL_SCANCODE_BACKSPACE, "BKSP"},
        {SDL_SCANCODE_CAPSLOCK, "CAPS"},
        {SDL_SCANCODE_F12, "F12"},
        {SDL_SCANCODE_PAGEDOWN, "PGDN"},
        {SDL_SCANCODE_KP_1, "NUM1"},
        {SDL_SCANCODE_KP_0, "NUM0"},
        {SDL_SCANCODE_RCTRL, "CTRL"},
        {SDL_SCANCODE_LSHIFT, "SHIFT"},
        {SDL_SCANCODE_RALT, "ALT"},
        {SDL_SCANCODE_SEMICOLON, "?"},
        {SDL_SCANCODE_F13, "?"},
        {SDL_SCANCODE_LGUI, "?"},
    };
    for (const auto& [code, name] : caps) EXPECT_EQ(q9replay::key_cap_name(uint16_t(code)), name) << code;
}

TEST(PromptKeys, ScoringByContextPreferenceAndPosition) {
    using in::Ds2;
    using in::KeyCtx;
    // From the player's controls: W while driving, Return in menus.
    const auto map = in::key_map(in::default_player(0));
    // Both come from the same map. The flag alone moves cross from W to ENTER, so a caller needs a
    // new PromptKeys whenever driving starts or ends.
    const PromptKeys driving = q9replay::prompt_keys(map, true);
    const PromptKeys menus = q9replay::prompt_keys(map, false);
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::keyboard, PadButton::cross, driving), "W");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::keyboard, PadButton::cross, menus), "ENTER");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::keyboard, PadButton::start, menus), "ESC");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::keyboard, PadButton::r1, driving), "SPACE");
    EXPECT_EQ(driving.keys[q9replay::idx(PadButton::l3)], 0);  // bound nowhere
    // prompt_keys fills in the keys and leaves the pad remaps at zero; those come from
    // prompt_pad_glyphs.
    EXPECT_EQ(driving.pad, (std::array<uint8_t, 12>{}));

    struct Case {
        std::vector<in::KeyBinding> bindings;
        bool driving;
        uint16_t want;
    };
    // The highest score for a button wins. In the first two cases Space keeps 100900. While
    // driving, Return has 100001 and loses; in menus the matching context lifts it to 200001 and
    // it wins. The third case binds Space for driving and asks while driving, so Space wins again.
    const Case cases[] = {
        // Space (both, first) 100900 against Return (menus, second) 200001 / 100001.
        {{{SDL_SCANCODE_SPACE, Ds2::cross, KeyCtx::both}, {SDL_SCANCODE_RETURN, Ds2::cross, KeyCtx::menus}},
         true,
         SDL_SCANCODE_SPACE},
        {{{SDL_SCANCODE_SPACE, Ds2::cross, KeyCtx::both}, {SDL_SCANCODE_RETURN, Ds2::cross, KeyCtx::menus}},
         false,
         SDL_SCANCODE_RETURN},
        {{{SDL_SCANCODE_SPACE, Ds2::cross, KeyCtx::driving}, {SDL_SCANCODE_RETURN, Ds2::cross, KeyCtx::menus}},
         true,
         SDL_SCANCODE_SPACE},
        // Equal scores: the earlier binding wins; position caps at 99.
        {{{SDL_SCANCODE_F1, Ds2::cross, KeyCtx::both}, {SDL_SCANCODE_F2, Ds2::cross, KeyCtx::both}},
         true,
         SDL_SCANCODE_F1},
        {{{SDL_SCANCODE_F1, Ds2::circle, KeyCtx::both}}, true, 0},
    };
    // Just the cross slot is compared. In the last case F1 is bound to circle, so the slot for
    // cross keeps 0, the mark for no key.
    for (const Case& c : cases)
        EXPECT_EQ(q9replay::prompt_keys(c.bindings, c.driving).keys[q9replay::idx(PadButton::cross)], c.want);
}

TEST(PromptKeys, PadRemapAndSubstitution) {
    using in::Ds2;
    // Every input starts in its own role. That must give an empty PromptKeys, so an entry of 0 in
    // pad means no remap rather than the first button.
    std::array<Ds2, 16> roles{};
    for (size_t i = 0; i < 16; ++i) roles[i] = Ds2(i);
    EXPECT_EQ(q9replay::prompt_pad_glyphs(roles), PromptKeys{});
    EXPECT_FALSE(q9replay::prompts_substituted(PromptDevice::playstation, PromptKeys{}));
    // The plain playstation prompts need no substitution. Another device or a remapped button
    // does, as the last check shows for playstation with cross and circle swapped.
    EXPECT_TRUE(q9replay::prompts_substituted(PromptDevice::ps5, PromptKeys{}));

    roles[in::idx(Ds2::cross)] = Ds2::circle;
    roles[in::idx(Ds2::circle)] = Ds2::cross;
    roles[in::idx(Ds2::up)] = Ds2::triangle;  // a button no prompt shows: no remap for it
    // Entries hold the index of the button to show plus one, which keeps 0 free. Slot 0 therefore
    // holds 2 for the button at index 1, and slot 1 holds 1 for the button at index 0. The unshown
    // up button leaves its trace nowhere in the array.
    const PromptKeys swapped = q9replay::prompt_pad_glyphs(roles);
    std::array<uint8_t, 12> want{};
    want[0] = 2;
    want[1] = 1;
    EXPECT_EQ(swapped.pad, want);
    EXPECT_EQ(swapped.keys, (std::array<uint16_t, 12>{}));
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::playstation, PadButton::cross, swapped), "CIRCLE");
    EXPECT_EQ(q9replay::prompt_label(PromptDevice::xbox, PadButton::circle, swapped), "A");
    EXPECT_TRUE(q9replay::prompts_substituted(PromptDevice::playstation, swapped));
}

TEST(PromptTracker, PressesSwitchAtOnceSticksNeedSteadyMotion) {
    using q9replay::PromptDeviceTracker;
    // Times are passed in as seconds, so the test needs no clock and can place each event on the
    // edge of a limit.
    PromptDeviceTracker t;
    t.set(PromptDevice::keyboard, 0.0);
    t.press(PromptDevice::xbox, 1.0);  // first button press switches
    EXPECT_EQ(t.device, PromptDevice::xbox);
    EXPECT_EQ(t.changed_at, 1.0);
    t.press(PromptDevice::xbox, 1.2);  // same device: the change time stays
    EXPECT_EQ(t.changed_at, 1.0);

    // A stick moved for 0.1 s and released does not switch.
    t.axis(PromptDevice::ps5, true, 3.0);
    t.axis(PromptDevice::ps5, true, 3.1);
    t.axis(PromptDevice::ps5, false, 3.1);
    t.axis(PromptDevice::ps5, true, 3.3);  // starts over
    EXPECT_EQ(t.device, PromptDevice::xbox);
    // The release at 3.1 dropped the first candidate. Counted from 3.3, this is 0.15 s of motion,
    // just enough. Had the start at 3.0 survived, the switch would already have come at 3.3.
    t.axis(PromptDevice::ps5, true, 3.45);
    EXPECT_EQ(t.device, PromptDevice::ps5);
    EXPECT_EQ(t.changed_at, 3.45);

    // Held past 0.15 s, but the last switch is younger than 0.5 s.
    t.axis(PromptDevice::xbox, true, 3.5);
    // The motion has lasted 0.2 s, but the switch to ps5 at 3.45 is 0.25 s old. The candidate is
    // kept, so at 3.95, 0.5 s after that switch, it goes through.
    t.axis(PromptDevice::xbox, true, 3.7);
    EXPECT_EQ(t.device, PromptDevice::ps5);
    t.axis(PromptDevice::xbox, true, 3.95);
    EXPECT_EQ(t.device, PromptDevice::xbox);

    // Motion on the shown device drops its own candidate only.
    t.axis(PromptDevice::ps5, true, 5.0);
    // xbox is the shown device here, so its motion must leave the ps5 candidate from 5.0 alone.
    t.axis(PromptDevice::xbox, true, 5.1);
    EXPECT_TRUE(t.candidate_active);
    // Losing the pads drops the pending candidate too, or a device that is gone could still take
    // over. The flag passed ends up in chosen.
    t.pads_gone(true, 6.0);
    EXPECT_FALSE(t.candidate_active);
    EXPECT_EQ(t.device, PromptDevice::keyboard);
    EXPECT_TRUE(t.chosen);
    const PromptDeviceTracker before = t;
    t.pads_gone(false, 7.0);  // the keyboard stays
    EXPECT_EQ(t.device, before.device);
    EXPECT_EQ(t.chosen, before.chosen);
    EXPECT_EQ(t.changed_at, before.changed_at);
    // With a pad shown again, the next pads_gone does take effect and stores its false in chosen.
    // At 7.0 the same call changed nothing because the keyboard was already shown.
    t.press(PromptDevice::nintendo, 8.0);
    t.pads_gone(false, 9.0);
    EXPECT_FALSE(t.chosen);
}
