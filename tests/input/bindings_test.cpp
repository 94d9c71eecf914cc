// Names, parsers, port actions and the built-in tables of the input model.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include "input/bindings.h"
#include "input/defaults.h"
#include "input/port_actions.h"
#include "input/scancodes.h"

namespace in = q9native::input;
using in::Ds2;
using in::PadInput;
using in::PadStyle;
using in::PortAction;

// The model names scancodes and gamepad buttons by number; they must be SDL's.
namespace sc = q9native::input::sc;
// These checks run at compile time, so a wrong number stops the build before any test runs. For
// runs of keys they take the ends and a key between: A, W and Z here.
static_assert(sc::kA == SDL_SCANCODE_A && sc::kZ == SDL_SCANCODE_Z && sc::kW == SDL_SCANCODE_W);
// SDL puts 0 after 9, not before 1, so the digit row runs from k1 to k0.
static_assert(sc::k1 == SDL_SCANCODE_1 && sc::k0 == SDL_SCANCODE_0 && sc::k4 == SDL_SCANCODE_4);
static_assert(sc::kReturn == SDL_SCANCODE_RETURN && sc::kEscape == SDL_SCANCODE_ESCAPE);
static_assert(sc::kBackspace == SDL_SCANCODE_BACKSPACE && sc::kTab == SDL_SCANCODE_TAB);
static_assert(sc::kSpace == SDL_SCANCODE_SPACE && sc::kMinus == SDL_SCANCODE_MINUS);
static_assert(sc::kEquals == SDL_SCANCODE_EQUALS && sc::kLeftBracket == SDL_SCANCODE_LEFTBRACKET);
static_assert(sc::kBackslash == SDL_SCANCODE_BACKSLASH && sc::kApostrophe == SDL_SCANCODE_APOSTROPHE);
static_assert(sc::kGrave == SDL_SCANCODE_GRAVE && sc::kComma == SDL_SCANCODE_COMMA);
static_assert(sc::kPeriod == SDL_SCANCODE_PERIOD && sc::kSlash == SDL_SCANCODE_SLASH);
static_assert(sc::kCapsLock == SDL_SCANCODE_CAPSLOCK && sc::kF1 == SDL_SCANCODE_F1 && sc::kF12 == SDL_SCANCODE_F12);
static_assert(sc::kScrollLock == SDL_SCANCODE_SCROLLLOCK && sc::kPageUp == SDL_SCANCODE_PAGEUP);
static_assert(sc::kPageDown == SDL_SCANCODE_PAGEDOWN && sc::kRight == SDL_SCANCODE_RIGHT);
static_assert(sc::kLeft == SDL_SCANCODE_LEFT && sc::kDown == SDL_SCANCODE_DOWN && sc::kUp == SDL_SCANCODE_UP);
static_assert(sc::kKpMinus == SDL_SCANCODE_KP_MINUS && sc::kKpPlus == SDL_SCANCODE_KP_PLUS);
static_assert(sc::kKpEnter == SDL_SCANCODE_KP_ENTER && sc::kKp1 == SDL_SCANCODE_KP_1 && sc::kKp0 == SDL_SCANCODE_KP_0);
// F13 is 104 and F13 to F24 are consecutive, so F24 has to be 104 + 11 = 115.
static_assert(sc::kF13 == SDL_SCANCODE_F13 && SDL_SCANCODE_F24 == 115);
static_assert(sc::kLCtrl == SDL_SCANCODE_LCTRL && sc::kLShift == SDL_SCANCODE_LSHIFT && sc::kLAlt == SDL_SCANCODE_LALT);
static_assert(sc::kRCtrl == SDL_SCANCODE_RCTRL && sc::kRShift == SDL_SCANCODE_RSHIFT && sc::kRAlt == SDL_SCANCODE_RALT);
// A PadInput button is SDL's number plus one: SDL's south button is 0, so PadInput::south is 1.
// Code that turns an SDL button into a PadInput must add the one. The checks below sample buttons
// along the list, so an entry inserted or lost between them shows up.
static_assert(int(PadInput::south) == SDL_GAMEPAD_BUTTON_SOUTH + 1);
static_assert(int(PadInput::guide) == SDL_GAMEPAD_BUTTON_GUIDE + 1);
static_assert(int(PadInput::dpad_right) == SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1);
static_assert(int(PadInput::misc1) == SDL_GAMEPAD_BUTTON_MISC1 + 1);
static_assert(int(PadInput::left_paddle1) == SDL_GAMEPAD_BUTTON_LEFT_PADDLE1 + 1);
static_assert(int(PadInput::touchpad) == SDL_GAMEPAD_BUTTON_TOUCHPAD + 1);

// Each key has two texts: the name that parse_key reads back and the label for display, such as
// "Keypad 1" and "NUM 1". A number without a name of its own falls back to "sc" and its digits, so
// 200 gives "sc200" and "SC200", and even 0 gets a text.
TEST(KeyNames, TableAgreesWithSdlScancodes) {
    // Every named key of the table under SDL's own constant.
    struct Case {
        int sdl;
        const char* name;
        const char* label;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, "A", "A"},
        {SDL_SCANCODE_9, "9", "9"},
        {SDL_SCANCODE_0, "0", "0"},
        {SDL_SCANCODE_F12, "F12", "F12"},
        {SDL_SCANCODE_F13, "F13", "F13"},
        {SDL_SCANCODE_F24, "F24", "F24"},
        {SDL_SCANCODE_KP_1, "Keypad 1", "NUM 1"},
        {SDL_SCANCODE_KP_9, "Keypad 9", "NUM 9"},
        {SDL_SCANCODE_KP_0, "Keypad 0", "NUM 0"},
        {SDL_SCANCODE_KP_PERIOD, "Keypad .", "NUM ."},
        {SDL_SCANCODE_NONUSHASH, "NonUSHash", "#"},
        {SDL_SCANCODE_SEMICOLON, "Semicolon", ";"},
        {SDL_SCANCODE_BACKSLASH, "Backslash", "\\"},
        {SDL_SCANCODE_APOSTROPHE, "Apostrophe", "'"},
        {SDL_SCANCODE_GRAVE, "Grave", "`"},
        {SDL_SCANCODE_PRINTSCREEN, "PrintScreen", "PRINT SCREEN"},
        {SDL_SCANCODE_PAUSE, "Pause", "PAUSE"},
        {SDL_SCANCODE_INSERT, "Insert", "INSERT"},
        {SDL_SCANCODE_DELETE, "Delete", "DELETE"},
        {SDL_SCANCODE_NUMLOCKCLEAR, "Numlock", "NUM LOCK"},
        {SDL_SCANCODE_KP_DIVIDE, "Keypad /", "NUM /"},
        {SDL_SCANCODE_KP_MULTIPLY, "Keypad *", "NUM *"},
        {SDL_SCANCODE_NONUSBACKSLASH, "NonUSBackslash", "<>"},
        {SDL_SCANCODE_APPLICATION, "Application", "MENU"},
        {SDL_SCANCODE_LGUI, "Left GUI", "L GUI"},
        {SDL_SCANCODE_RGUI, "Right GUI", "R GUI"},
        {200, "sc200", "SC200"},
        {0, "sc0", "SC0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in::key_name(uint16_t(c.sdl)), c.name) << c.sdl;
        EXPECT_EQ(in::key_label(uint16_t(c.sdl)), c.label) << c.sdl;
    }
}

TEST(KeyNames, EveryBindableNameReadsBack) {
    // Covers the whole bindable range, 1 to 511, so the "sc" fallback names must read back as well
    // as the real ones. Two keys sharing a name would fail here, since one of them would come back
    // as the other.
    for (uint16_t s = 1; s <= 511; ++s) {
        const auto back = in::parse_key(in::key_name(s));
        // Must be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(back) << in::key_name(s);
        EXPECT_EQ(*back, s) << in::key_name(s);
    }
    // 0, Escape and numbers from 512 up cannot be bound; 511 is the last that can.
    EXPECT_TRUE(in::key_reserved(0));
    EXPECT_TRUE(in::key_reserved(SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(in::key_reserved(512));
    EXPECT_FALSE(in::key_reserved(511));
}

// Case and outer blanks are ignored, but the blanks inside a name must match: "scrolllock" is read
// and "scroll lock" is not. "4" means the digit key, scancode 33, while a raw number needs the
// prefix, as in "SC42" for 42. Numbers outside 1 to 511 are refused, including one too long for
// any integer type.
TEST(KeyNames, ParseKey) {
    struct Case {
        const char* text;
        int want;  // -1: no key
    };
    const Case cases[] = {
        {"left shift", 225},
        {"LEFT SHIFT", 225},
        {" Left Shift\t", 225},
        {"f13", 104},
        {"keypad enter", 88},
        {"sc0", -1},
        {"sc512", -1},
        {"sc", -1},
        {"SC42", 42},
        {"sc99999999999999999999", -1},
        {"scrolllock", 71},
        {"scroll lock", -1},
        {"", -1},
        {"   ", -1},
        {"4", 33},
        {"Keypad +", 87},
        {"space", 44},
    };
    for (const Case& c : cases) {
        const auto k = in::parse_key(c.text);
        if (c.want < 0) {
            EXPECT_FALSE(k) << c.text;
        } else {
            ASSERT_TRUE(k) << c.text;
            EXPECT_EQ(*k, c.want) << c.text;
        }
    }
}

TEST(ActionNames, NamesKeysLabelsAndParse) {
    EXPECT_EQ(in::ds2_name(Ds2::steer_left), "steer_left");
    EXPECT_EQ(in::action_key(Ds2::steer_left), "lstick_left");
    EXPECT_EQ(in::action_label(Ds2::steer_left), "LEFT STICK LEFT");
    EXPECT_EQ(in::action_key(Ds2::up), "dpad_up");
    // Values outside the named actions give "?" instead of failing, even one as far out as 200.
    EXPECT_EQ(in::ds2_name(Ds2(24)), "?");
    EXPECT_EQ(in::action_label(Ds2(200)), "?");
    // The flag picks the text: true for what the button does while driving, false for the menus. A
    // button without a use there gives an empty string.
    EXPECT_EQ(in::action_use(Ds2::r1, true), "boost; held in a crash: Impact Time");
    EXPECT_EQ(in::action_use(Ds2::square, false), "car colour, change names");
    EXPECT_EQ(in::action_use(Ds2::l2, false), "");
    EXPECT_EQ(in::action_use(Ds2::rstick_up, true), "");
    EXPECT_EQ(in::action_order().front(), Ds2::cross);
    EXPECT_EQ(in::action_order().back(), Ds2::r3);

    // parse_action reads the text of action_key, not that of ds2_name. "dpad_up" is accepted and
    // "up" is not, although "up" may look like the action's name.
    EXPECT_EQ(in::parse_action("dpad_up"), Ds2::up);
    EXPECT_EQ(in::parse_action("LSTICK_LEFT"), Ds2::steer_left);
    EXPECT_FALSE(in::parse_action("up"));
    EXPECT_FALSE(in::parse_action("steer_left"));
}

TEST(PadInputs, LabelsAndParsers) {
    // A PadInput names a position on the pad, and the style only changes the text: the same south
    // button reads A on an Xbox pad and B on a Nintendo one.
    EXPECT_EQ(in::pad_input_label(PadInput::south, PadStyle::generic), "SOUTH");
    EXPECT_EQ(in::pad_input_label(PadInput::south, PadStyle::playstation), "CROSS");
    EXPECT_EQ(in::pad_input_label(PadInput::south, PadStyle::xbox), "A");
    EXPECT_EQ(in::pad_input_label(PadInput::south, PadStyle::nintendo), "B");
    EXPECT_EQ(in::pad_input_label(PadInput::back, PadStyle::nintendo), "-");
    EXPECT_EQ(in::pad_input_label(PadInput::right_paddle2, PadStyle::xbox), "PADDLE P2");
    EXPECT_EQ(in::pad_input_label(PadInput::left_trigger, PadStyle::nintendo), "ZL");
    EXPECT_EQ(in::pad_input_label(PadInput(32), PadStyle::xbox), "?");
    EXPECT_EQ(in::pad_input_key(PadInput::right_y_plus), "right_y+");
    EXPECT_EQ(in::pad_input_key(PadInput(40)), "?");
    // One direction of a stick axis counts as an analog input of its own, as do the triggers; the
    // touchpad is a plain button.
    EXPECT_TRUE(in::pad_input_analog(PadInput::left_x_minus));
    EXPECT_TRUE(in::pad_input_analog(PadInput::right_trigger));
    EXPECT_FALSE(in::pad_input_analog(PadInput::touchpad));
    EXPECT_FALSE(in::parse_pad_input("none"));
    // The trailing "-" belongs to the name, as it gives the direction of the axis, so it must
    // survive the trimming.
    EXPECT_EQ(in::parse_pad_input(" Left_X- "), PadInput::left_x_minus);
    // input_label takes both kinds of input: Return uses its key label, while the pad's start
    // button follows the style and reads MENU for Xbox.
    EXPECT_EQ(in::input_label(in::key_input(SDL_SCANCODE_RETURN), PadStyle::xbox), "ENTER");
    EXPECT_EQ(in::input_label(in::pad_input(PadInput::start), PadStyle::xbox), "MENU");
}

// "+" both separates inputs and ends the name of a positive axis. In "left_x++south" the first "+"
// belongs to left_x+ and the second separates, giving two inputs; "right_y+" is one input with
// nothing after it. A comma separates too, and an input given twice is kept once.
TEST(PadInputs, ParseChord) {
    using P = PadInput;
    struct Case {
        const char* text;
        std::vector<P> want;
        std::vector<std::string> unknown;
    };
    // Unknown words are returned as typed and in order, and do not spoil the rest: "L3 + start"
    // still gives start and reports "L3". Blank text gives neither inputs nor unknown words, but
    // "none" is reported as unknown.
    const Case cases[] = {
        {"back + start", {P::back, P::start}, {}},
        {"start,start", {P::start}, {}},
        {"left_x++south", {P::left_x_plus, P::south}, {}},
        {"right_y+", {P::right_y_plus}, {}},
        {"L3 + start", {P::start}, {"L3"}},
        {"none", {}, {"none"}},
        {"  ", {}, {}},
        {"foo+bar", {}, {"foo", "bar"}},
        {"LEFT_STICK\t+ Right_Stick", {P::left_stick, P::right_stick}, {}},
        {"southx+east", {P::east}, {"southx"}},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so the words of one case cannot show up in the next.
        std::vector<std::string> unknown;
        EXPECT_EQ(in::parse_pad_chord(c.text, &unknown), c.want) << c.text;
        EXPECT_EQ(unknown, c.unknown) << c.text;
    }
}

TEST(PortActions, TableQueriesAndDefaults) {
    const in::Controls d = in::default_controls();
    using in::Device;
    // " + " joins inputs that are held together, while ", " below lists keys that each work alone.
    // An action with no binding reads "NOT SET".
    EXPECT_EQ(in::bound_port_text(d, PortAction::photo_mode, Device::gamepad, PadStyle::generic), "L3 + R3");
    EXPECT_EQ(in::bound_port_text(d, PortAction::photo_mode, Device::gamepad, PadStyle::playstation), "L3 + R3");
    EXPECT_EQ(in::bound_port_text(d, PortAction::photo_mode, Device::gamepad, PadStyle::xbox), "LS + RS");
    EXPECT_EQ(in::bound_port_text(d, PortAction::photo_wider, Device::keyboard, PadStyle::generic), "=, NUM +");
    EXPECT_EQ(in::bound_port_text(d, PortAction::photo_exit, Device::keyboard, PadStyle::generic), "NOT SET");
    EXPECT_EQ(in::bound_port_text(d, PortAction::restart, Device::gamepad, PadStyle::xbox), "VIEW + MENU");
    EXPECT_EQ(in::bound_port_text(d, PortAction::photo_fast, Device::keyboard, PadStyle::xbox), "L SHIFT, R SHIFT");
    // The result is a bit mask, as one key may serve several actions; P sets bits 5 and 41. The
    // shifted 1 has to be 64 bits wide, because bit 41 does not fit in a 32-bit int. A key without
    // actions gives 0.
    EXPECT_EQ(in::port_actions_of_key(d.port, SDL_SCANCODE_P), (uint64_t{1} << 5) | (uint64_t{1} << 41));
    EXPECT_EQ(in::port_actions_of_key(d.port, SDL_SCANCODE_ESCAPE), 0u);

    const auto& port = in::default_port();
    EXPECT_EQ(port.keys[in::idx(PortAction::party_moon_jump)], std::vector<uint16_t>{SDL_SCANCODE_4});
    EXPECT_EQ(port.keys[in::idx(PortAction::replay_camera_prev)], std::vector<uint16_t>{SDL_SCANCODE_LEFTBRACKET});
    EXPECT_EQ(port.chords[in::idx(PortAction::photo_shutter_slower)],
              (std::vector<PadInput>{PadInput::right_stick, PadInput::dpad_right}));
    EXPECT_TRUE(port.keys[in::idx(PortAction::photo_blur_cycle)].empty());
    // Every action but the three without default keys has at least one; every
    // gamepad action in the table has its chord or none, never a half-read one.
    int without_keys = 0, chord_inputs = 0;
    for (int i = 0; i < in::kPortActionCount; ++i) {
        // An empty key list adds 1 to the first total. The second counts inputs, not chords, so L3
        // + R3 adds 2.
        without_keys += port.keys[size_t(i)].empty();
        chord_inputs += int(port.chords[size_t(i)].size());
        // An action that cannot be put on a gamepad must not carry a default chord.
        if (!in::port_has_pad(PortAction(i))) {
            EXPECT_TRUE(port.chords[size_t(i)].empty()) << i;
        }
    }
    // The two totals pin the default tables: adding a chord, or taking an action's last key away,
    // means updating the number here.
    EXPECT_EQ(without_keys, 2);  // photo_blur_cycle, photo_exit
    EXPECT_EQ(chord_inputs, 41);

    // Blanks and case are ignored, but the name must be complete: "photo" does not match the first
    // action that starts with it.
    EXPECT_EQ(in::parse_port_action(" Photo_Mode "), PortAction::photo_mode);
    EXPECT_FALSE(in::parse_port_action("photo"));
    // 53 lies outside the actions, so it gets the placeholder key and an empty use text.
    EXPECT_EQ(in::port_key(PortAction(53)), "?");
    EXPECT_EQ(in::port_use(PortAction(53)), "");
    EXPECT_TRUE(in::port_analog(PortAction::photo_focus_far));
    EXPECT_FALSE(in::port_analog(PortAction::photo_fast));
    EXPECT_TRUE(in::port_page(PortAction::race_time));
    EXPECT_TRUE(in::port_page(PortAction::replay));
    EXPECT_FALSE(in::port_page(PortAction::shift_up));
    // port_page and port_replay are separate sets: replay is in the first and not in the second,
    // while replay_free_camera is in the second.
    EXPECT_TRUE(in::port_replay(PortAction::replay_free_camera));
    EXPECT_FALSE(in::port_replay(PortAction::replay));
}

TEST(Defaults, PlayersKeyMapAndLayouts) {
    using in::KeyCtx;
    using in::PadLayout;
    EXPECT_EQ(in::default_key_map().size(), 38u);
    const auto& p1 = in::default_player(0);
    // The order matters, since the vectors are compared element by element. Up and W press cross
    // only while driving and Space only in the menus; Return, keypad Enter and Z do so in both.
    const std::vector<in::ActionKey> cross = {
        {SDL_SCANCODE_UP, KeyCtx::driving},  {SDL_SCANCODE_W, KeyCtx::driving},     {SDL_SCANCODE_SPACE, KeyCtx::menus},
        {SDL_SCANCODE_RETURN, KeyCtx::both}, {SDL_SCANCODE_KP_ENTER, KeyCtx::both}, {SDL_SCANCODE_Z, KeyCtx::both}};
    EXPECT_EQ(p1.keys[in::idx(Ds2::cross)], cross);
    // The second player starts without keys but with the same pad bindings as the first.
    EXPECT_FALSE(in::has_keys(in::default_player(1)));
    // An index out of range falls back to the first player. It does not wrap: 7 modulo 2 would be
    // 1, the player without keys.
    EXPECT_EQ(&in::default_player(7), &p1);
    EXPECT_EQ(in::default_player(1).pad, p1.pad);

    const auto map = in::key_map(p1);
    ASSERT_EQ(map.size(), 38u);
    // The map lists one entry per key of the player. Its first and last entries pin the order in
    // which the actions are walked, from select to stick_down.
    EXPECT_EQ(map.front(), (in::KeyBinding{SDL_SCANCODE_TAB, Ds2::select, KeyCtx::both}));
    EXPECT_EQ(map.back(), (in::KeyBinding{SDL_SCANCODE_S, Ds2::stick_down, KeyCtx::driving}));
    EXPECT_TRUE(in::key_map(in::default_player(1)).empty());

    // Comparing addresses shows that automatic, and a value outside the enum, give the xbox table
    // itself and not an equal copy.
    EXPECT_EQ(&in::layout_bindings(PadLayout::automatic), &in::layout_bindings(PadLayout::xbox));
    EXPECT_EQ(&in::layout_bindings(PadLayout(7)), &in::layout_bindings(PadLayout::xbox));
    EXPECT_EQ(in::layout_bindings(PadLayout::custom), p1.pad);
    // The nintendo table is the xbox table with the face buttons exchanged.
    const auto& xbox = in::layout_bindings(PadLayout::xbox);
    const auto& nin = in::layout_bindings(PadLayout::nintendo);
    EXPECT_EQ(nin[in::idx(Ds2::triangle)],
              (std::vector<in::PadBind>{{PadInput::west, KeyCtx::driving}, {PadInput::south, KeyCtx::menus}}));
    EXPECT_EQ(xbox[in::idx(Ds2::circle)],
              (std::vector<in::PadBind>{{PadInput::left_stick, KeyCtx::driving}, {PadInput::north, KeyCtx::menus}}));
    // Start is not a face button, so both tables must agree on it.
    EXPECT_EQ(nin[in::idx(Ds2::start)], xbox[in::idx(Ds2::start)]);

    // An auto layout follows the page family: PlayStation only for PlayStation.
    in::PlayerControls p = p1;
    EXPECT_EQ(&in::pad_bindings(p, PadStyle::nintendo), &xbox);
    EXPECT_EQ(&in::pad_bindings(p, PadStyle::playstation), &in::layout_bindings(PadLayout::playstation));
    p.layout = PadLayout::custom;
    // pad_default ignores the player's own bindings: with the custom layout it still goes by the
    // pad's style. pad_bindings, in contrast, returns the player's own table, p.pad itself.
    EXPECT_EQ(&in::pad_default(p, PadStyle::playstation), &in::layout_bindings(PadLayout::playstation));
    EXPECT_EQ(&in::pad_default(p, PadStyle::generic), &xbox);
    EXPECT_EQ(&in::pad_bindings(p, PadStyle::xbox), &p.pad);
    // The flag tells whether a controller is connected. Without one the text says so, even though
    // a PlayStation style is passed, and names the Xbox layout.
    EXPECT_EQ(in::auto_text(PadStyle::nintendo, true), "Auto: Nintendo, Xbox layout");
    EXPECT_EQ(in::auto_text(PadStyle::playstation, false), "Auto: no controller, Xbox layout");
    EXPECT_EQ(in::layout_text(p, PadStyle::xbox, true), "Custom");

    // Other common names are accepted for a layout, again without regard to case or outer blanks.
    EXPECT_EQ(in::parse_pad_layout("PS2"), PadLayout::playstation);
    EXPECT_EQ(in::parse_pad_layout("Switch "), PadLayout::nintendo);
    EXPECT_FALSE(in::parse_pad_layout("manual"));
    EXPECT_EQ(in::pad_layout_key(PadLayout(5)), "?");

    // The last two rows are plain numbers beyond SDL's Joy-Con pair, which is 10: 11 still counts
    // as Nintendo, and 12 falls back to generic.
    const std::pair<int, PadStyle> families[] = {
        {SDL_GAMEPAD_TYPE_UNKNOWN, PadStyle::generic},
        {SDL_GAMEPAD_TYPE_STANDARD, PadStyle::generic},
        {SDL_GAMEPAD_TYPE_XBOX360, PadStyle::xbox},
        {SDL_GAMEPAD_TYPE_XBOXONE, PadStyle::xbox},
        {SDL_GAMEPAD_TYPE_PS3, PadStyle::playstation},
        {SDL_GAMEPAD_TYPE_PS5, PadStyle::playstation},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO, PadStyle::nintendo},
        {SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, PadStyle::nintendo},
        {11, PadStyle::nintendo},
        {12, PadStyle::generic},
    };
    for (const auto& [type, style] : families) EXPECT_EQ(in::pad_family(type), style) << type;

    in::Controls c = in::default_controls();
    in::set_page_family(c, 2, PadStyle::playstation);  // player 2 is 0 modulo 2
    c.players[0].layout = PadLayout::xbox;
    // A reset puts the layout back to automatic but keeps the page family, so the page goes on
    // showing PlayStation names.
    in::reset_all(c);
    EXPECT_EQ(in::page_family(c, 0), PadStyle::playstation);
    EXPECT_EQ(c.players[0].layout, PadLayout::automatic);

    // The answer depends on the context and, when a port table is passed, on its chords too. The
    // PlayStation table uses the right stick in the menus, while the xbox table does not use it in
    // either context.
    EXPECT_TRUE(in::right_stick_bound(in::layout_bindings(PadLayout::playstation), KeyCtx::menus));
    EXPECT_FALSE(in::right_stick_bound(xbox, KeyCtx::both, &c.port));  // photo chords do not count
    // The screenshot chord does count, so this one input turns the answer to true with the same
    // xbox table.
    c.port.chords[in::idx(PortAction::screenshot)] = {PadInput::right_x_plus};
    EXPECT_TRUE(in::right_stick_bound(xbox, KeyCtx::both, &c.port));
    // Cleared first, as otherwise the screenshot chord would keep the answer true and hide what
    // race_time does.
    c.port.chords[in::idx(PortAction::screenshot)].clear();
    c.port.chords[in::idx(PortAction::race_time)] = {PadInput::right_x_plus};
    // A race_time chord on the same stick direction is left out of the count, so not every action
    // outside photo mode makes the stick bound.
    EXPECT_FALSE(in::right_stick_bound(xbox, KeyCtx::both, &c.port));
}
