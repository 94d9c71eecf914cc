// Binding queries and rebinding: conflicts, contexts, layouts and resets.
#include <SDL3/SDL_scancode.h>
#include <gtest/gtest.h>

#include <string>

#include "input/controls_ini.h"
#include "input/defaults.h"
#include "input/rebind.h"

namespace in = q9native::input;
using in::Device;
using in::Ds2;
using in::KeyCtx;
using in::PadInput;
using in::PadLayout;
using in::PadStyle;
using in::PortAction;
using in::Resolve;

namespace {

// The ini line of a list, or "" when the section has no such line: the file
// writer shows every changed list in one readable form.
std::string ini_line(const in::Controls& c, const std::string& section, const std::string& key) {
    const std::string text = in::to_ini(c);
    size_t at = text.find("[" + section + "]\n");
    if (at == std::string::npos) return "";
    const size_t end = text.find("\n[", at + 1);
    const std::string body = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = body.find("\n" + key + " = ");
    if (at == std::string::npos) return "";
    return body.substr(at + 1, body.find('\n', at + 1) - at - 1);
}

in::Use player_use(int player, Ds2 a) { return {player, a, false, PortAction{}}; }
in::Use port_conflict(PortAction a) { return {0, Ds2::cross, true, a}; }

}  // namespace

TEST(Rebind, QOnCrossWhileDrivingSettlesL1ByResolve) {
    const in::PhysInput q = in::key_input(SDL_SCANCODE_Q);
    const in::Controls d = in::default_controls();
    EXPECT_EQ(in::uses(d, 0, Device::keyboard, Ds2::cross, q, KeyCtx::driving),
              std::vector<in::Use>{player_use(0, Ds2::l1)});
    EXPECT_EQ(in::bound_text(d, 0, Device::keyboard, Ds2::cross, KeyCtx::driving, PadStyle::generic),
              "UP, W, ENTER, NUM ENTER, Z");

    struct Case {
        Resolve resolve;
        bool add;
        const char* cross;
        const char* l1;
    };
    const Case cases[] = {
        {Resolve::swap, false, "cross = Space@menus, Return@menus, Keypad Enter@menus, Z@menus, Q@driving",
         "l1 = Q@menus, Up@driving"},
        {Resolve::clear, false, "cross = Space@menus, Return@menus, Keypad Enter@menus, Z@menus, Q@driving",
         "l1 = Q@menus"},
        {Resolve::keep_both, false, "cross = Space@menus, Return@menus, Keypad Enter@menus, Z@menus, Q@driving", ""},
        // With add nothing of cross goes, and swap acts as clear.
        {Resolve::swap, true, "cross = Up@driving, W@driving, Space@menus, Return, Keypad Enter, Z, Q@driving",
         "l1 = Q@menus"},
    };
    for (const Case& c : cases) {
        in::Controls controls = d;
        in::rebind(controls, 0, Device::keyboard, Ds2::cross, q, KeyCtx::driving, c.resolve, c.add);
        EXPECT_EQ(ini_line(controls, "player1.keyboard", "cross"), c.cross) << int(c.resolve) << c.add;
        EXPECT_EQ(ini_line(controls, "player1.keyboard", "l1"), c.l1) << int(c.resolve) << c.add;
    }
}

TEST(Rebind, PortKeyUseLosesTheKeyAndTakesTheDisplacedOne) {
    // F5 drives restart; binding it to player 1's select (Tab) with swap hands Tab to restart.
    in::Controls c = in::default_controls();
    const auto f5 = in::key_input(SDL_SCANCODE_F5);
    EXPECT_EQ(in::uses(c, 0, Device::keyboard, Ds2::select, f5, KeyCtx::both),
              std::vector<in::Use>{port_conflict(PortAction::restart)});
    in::rebind(c, 0, Device::keyboard, Ds2::select, f5, KeyCtx::both, Resolve::swap, false);
    EXPECT_EQ(c.players[0].keys[in::idx(Ds2::select)], (std::vector<in::ActionKey>{{SDL_SCANCODE_F5, KeyCtx::both}}));
    EXPECT_EQ(c.port.keys[in::idx(PortAction::restart)], std::vector<uint16_t>{SDL_SCANCODE_TAB});
}

TEST(Rebind, GamepadLayoutBecomesCustomOnlyWhenChanged) {
    in::Controls c = in::default_controls();
    c.players[0].layout = PadLayout::xbox;
    // right_trigger (both) is split for driving and merged back: nothing changes.
    in::rebind(c, 0, Device::gamepad, Ds2::cross, in::pad_input(PadInput::right_trigger), KeyCtx::driving,
               Resolve::swap, false);
    EXPECT_EQ(c.players[0].layout, PadLayout::xbox);

    in::rebind(c, 0, Device::gamepad, Ds2::l3, in::pad_input(PadInput::touchpad), KeyCtx::both, Resolve::swap, false);
    EXPECT_EQ(c.players[0].layout, PadLayout::custom);
    in::PadLists want = in::layout_bindings(PadLayout::xbox);
    want[in::idx(Ds2::l3)] = {{PadInput::touchpad, KeyCtx::both}};
    EXPECT_EQ(c.players[0].pad, want);
}

TEST(Rebind, ConflictSearchScope) {
    in::Controls c = in::default_controls();
    // Player 2's gamepad is not player 1's: uses never reports it; uses_port does.
    const auto north = in::pad_input(PadInput::north);
    EXPECT_EQ(in::uses(c, 0, Device::gamepad, Ds2::cross, north, KeyCtx::both),
              (std::vector<in::Use>{player_use(0, Ds2::circle), player_use(0, Ds2::triangle)}));
    const auto pu = in::uses_port(c, PortAction::screenshot, Device::gamepad, north);
    EXPECT_EQ(pu, (std::vector<in::Use>{port_conflict(PortAction::photo_help), player_use(0, Ds2::circle),
                                        player_use(0, Ds2::triangle), player_use(1, Ds2::circle),
                                        player_use(1, Ds2::triangle)}));
    // back is one button of restart's two-button chord: no port use.
    for (const in::Use& u : in::uses(c, 0, Device::gamepad, Ds2::l3, in::pad_input(PadInput::back), KeyCtx::both))
        EXPECT_FALSE(u.port);
    // Photo controls are not checked against the players (W drives up, cross, stick_up).
    EXPECT_TRUE(in::uses_port(c, PortAction::photo_forward, Device::keyboard, in::key_input(SDL_SCANCODE_W)).empty());
    // A page action and photo_mode never meet: P is shared on purpose.
    EXPECT_TRUE(in::uses_port(c, PortAction::paint_panel, Device::keyboard, in::key_input(SDL_SCANCODE_P)).empty());
    EXPECT_EQ(in::uses_port(c, PortAction::screenshot, Device::keyboard, in::key_input(SDL_SCANCODE_P)),
              (std::vector<in::Use>{port_conflict(PortAction::photo_mode), port_conflict(PortAction::paint_panel)}));
    EXPECT_EQ(in::use_label(player_use(1, Ds2::cross)), "PLAYER 2 CROSS");
    EXPECT_EQ(in::use_label(port_conflict(PortAction::photo_mode)), "PHOTO MODE");
}

TEST(Rebind, RebindPort) {
    in::Controls c = in::default_controls();
    // Binding east to screenshot takes it from player 1 and 2's circle (swap gives them nothing: no displaced input).
    in::rebind_port(c, PortAction::screenshot, Device::gamepad, in::pad_input(PadInput::east), Resolve::swap, false);
    EXPECT_EQ(c.port.chords[in::idx(PortAction::screenshot)], std::vector<PadInput>{PadInput::east});
    EXPECT_EQ(c.players[0].layout, PadLayout::custom);
    EXPECT_TRUE(in::layout_bindings(PadLayout::xbox)[in::idx(Ds2::circle)] == c.players[0].pad[in::idx(Ds2::circle)]);
    EXPECT_EQ(in::bound(c, 0, Device::gamepad, Ds2::r2, KeyCtx::driving), std::vector<in::PhysInput>{});
    // With add the input becomes one more button of the chord.
    in::rebind_port(c, PortAction::screenshot, Device::gamepad, in::pad_input(PadInput::touchpad), Resolve::keep_both,
                    true);
    EXPECT_EQ(c.port.chords[in::idx(PortAction::screenshot)],
              (std::vector<PadInput>{PadInput::east, PadInput::touchpad}));
    // A keyboard swap between two port actions.
    in::rebind_port(c, PortAction::fullscreen, Device::keyboard, in::key_input(SDL_SCANCODE_F12), Resolve::swap, false);
    EXPECT_EQ(c.port.keys[in::idx(PortAction::fullscreen)], std::vector<uint16_t>{SDL_SCANCODE_F12});
    EXPECT_EQ(c.port.keys[in::idx(PortAction::screenshot)], std::vector<uint16_t>{SDL_SCANCODE_F11});
    in::remove_last_port(c, PortAction::screenshot, Device::gamepad);
    EXPECT_EQ(c.port.chords[in::idx(PortAction::screenshot)], std::vector<PadInput>{PadInput::east});
    in::reset_port(c, PortAction::screenshot, Device::gamepad);
    EXPECT_TRUE(c.port.chords[in::idx(PortAction::screenshot)].empty());
}

TEST(Rebind, RemoveLastKeepsAMenusBindingOnCrossAndTriangle) {
    in::Controls c = in::default_controls();
    EXPECT_EQ(in::remove_last(c, 0, Device::keyboard, Ds2::triangle, KeyCtx::menus), in::RemoveResult::removed);
    EXPECT_EQ(ini_line(c, "player1.keyboard", "triangle"), "triangle = Backspace, C@driving");
    const in::Controls before = c;
    EXPECT_EQ(in::remove_last(c, 0, Device::keyboard, Ds2::triangle, KeyCtx::menus), in::RemoveResult::refused);
    EXPECT_EQ(c, before);
    EXPECT_EQ(in::remove_last(c, 0, Device::keyboard, Ds2::l3, KeyCtx::both), in::RemoveResult::nothing_bound);
    EXPECT_EQ(in::remove_last(c, 1, Device::gamepad, Ds2::l1, KeyCtx::both), in::RemoveResult::removed);
    EXPECT_EQ(c.players[1].layout, PadLayout::custom);
    EXPECT_TRUE(c.players[1].pad[in::idx(Ds2::l1)].size() == 1);
}

TEST(Rebind, ResetsAndMoved) {
    in::Controls c = in::default_controls();
    const auto ret = in::key_input(SDL_SCANCODE_RETURN);
    auto& cross = c.players[0].keys[in::idx(Ds2::cross)];
    in::remove_key_in_context(cross, SDL_SCANCODE_RETURN, KeyCtx::menus);
    EXPECT_TRUE(in::moved(c, 0, Device::keyboard, Ds2::cross, KeyCtx::menus));
    EXPECT_FALSE(in::moved(in::default_controls(), 0, Device::keyboard, Ds2::cross, KeyCtx::both));
    EXPECT_FALSE(in::page_reads_input(c, in::key_input(SDL_SCANCODE_RETURN)));  // only while driving now
    in::reset_action(c, 0, Device::keyboard, Ds2::cross, KeyCtx::menus);
    EXPECT_EQ(cross, in::default_player(0).keys[in::idx(Ds2::cross)]);
    EXPECT_TRUE(in::page_reads_input(c, ret));
    EXPECT_FALSE(in::page_reads_input(c, in::key_input(SDL_SCANCODE_F6)));
    // Square reads V in menus only for the paint panel's page.
    EXPECT_FALSE(in::page_reads_input(c, in::key_input(SDL_SCANCODE_V)));
    EXPECT_TRUE(in::page_reads_input(c, in::key_input(SDL_SCANCODE_V), PortAction::paint_panel));
    EXPECT_FALSE(in::page_reads_input(c, ret, PortAction::replay_car_next));
    // Gamepad inputs count under every family: north is circle in menus on xbox.
    EXPECT_TRUE(in::page_reads_input(c, in::pad_input(PadInput::north)));
    EXPECT_TRUE(in::port_page_safe(c, PortAction::race_time, Device::gamepad));  // l1 is no menu action
    c.port.keys[in::idx(PortAction::race_time)].push_back(SDL_SCANCODE_A);       // A moves left in menus
    EXPECT_FALSE(in::port_page_safe(c, PortAction::race_time, Device::keyboard));

    c.players[1].gyro = {in::GyroMode::replace, in::GyroAxis::yaw, 300, 10, PadInput::none};
    c.players[1].layout = PadLayout::nintendo;
    in::reset(c, 1, Device::gamepad);
    EXPECT_EQ(c.players[1].gyro, in::GyroControls{});
    EXPECT_EQ(c.players[1].layout, PadLayout::automatic);

    // A gamepad reset in one context on the playstation family's auto table.
    in::set_page_family(c, 0, PadStyle::playstation);
    in::rebind(c, 0, Device::gamepad, Ds2::l2, in::pad_input(PadInput::touchpad), KeyCtx::menus, Resolve::clear, false);
    EXPECT_EQ(c.players[0].layout, PadLayout::custom);
    EXPECT_TRUE(in::moved(c, 0, Device::gamepad, Ds2::l2, KeyCtx::menus));
    in::reset_action(c, 0, Device::gamepad, Ds2::l2, KeyCtx::menus);
    EXPECT_EQ(c.players[0].pad, in::layout_bindings(PadLayout::playstation));
}
