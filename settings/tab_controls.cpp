// CONTROLS: feedback and driving options from the Settings, then the
// bindings: laid out from the host's prepared rows in the game's menu, or one
// row leading to the launcher's Controllers page.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"

namespace q9settings {
namespace {

// Builds the page of controller feedback, driving options and bindings. controls_tab first pushes
// the rows that come from Settings, then lets Env decide the rest. With edit_bindings it passes
// the same vector to binding_rows, which ends with gyro_rows if a gyro is available and a player,
// not the shortcuts, is selected. With for_launcher alone one row stands in for the bindings, and
// with neither flag the page ends after the driving options. The number of rows therefore varies,
// so a row is better found by id than by position.
constexpr int32_t kFirstBindingId = 310;
// Both ends are included, which gives 40 automatic ids. The fixed rows use 309 just below the
// range and 350 just above it, so it cannot grow either way without moving those.
constexpr int32_t kLastBindingId = 349;

// Shows a percentage as one of ten steps. The stored value is held to 10 to 100 and cut down to
// whole tens: 37 becomes s = 3, step 2 and the text "30%", while 0 becomes 10 and shows "10%" on
// step 0. The text comes from s, so it agrees with the step and not with the exact stored number.
Row strength_row(int32_t id, const char* label, int32_t stored, const char* help) {
    const int32_t s = std::clamp(stored, 10, 100) / 10;
    return counted_row(id, label, 10, static_cast<uint64_t>(s - 1), std::to_string(s * 10) + "%", help);
}

// Appends the gyro section from Env alone. List indices are cut to the last entry with an unsigned
// minimum before the cast to signed, so a value that is too large shows the last choice: a
// gyro_steering of 7 shows Replace.
void gyro_rows(std::vector<Row>& rows, const Env& env) {
    rows.push_back(heading_row(heading_id(0x25), "GYRO"));
    rows.push_back(choice_row(305, "GYRO STEERING", {"Off", "Mix", "Replace"},
                              static_cast<int64_t>(std::min<uint64_t>(env.gyro_steering, 2)),
                              "Steer by moving a controller that has a gyro (DualSense, DualShock 4, Switch Pro, "
                              "Steam Deck). Mix: with the stick; Replace: instead of the stick's steering. While "
                              "driving only. Changes the input the game gets; Off is the original."));
    rows.push_back(choice_row(306, "GYRO AXIS", {"Tilt", "Turn"}, env.gyro_axis != 0 ? 1 : 0,
                              "Tilt: lean the controller like a steering wheel (level is straight). Turn: turn it "
                              "left and right (straight where you start driving)."));
    std::vector<std::string> sensitivity;
    // Twelve entries, 25% to 300%, so index i stands for (i + 1) * 25 and 100% is index 3. The
    // limit of 11 below is the last index and has to change with this loop.
    for (int pct = 25; pct <= 300; pct += 25) sensitivity.push_back(std::to_string(pct) + "%");
    rows.push_back(choice_row(307, "GYRO SENSITIVITY", std::move(sensitivity),
                              static_cast<int64_t>(std::min<uint64_t>(env.gyro_sensitivity, 11)),
                              "How far to move for full lock: 100% is 40 degrees of tilt (30 of turn); 200% half "
                              "that."));
    std::vector<std::string> dead_zone;
    // Eleven entries from 0 to 10, so the index is the number of degrees itself.
    for (int deg = 0; deg <= 10; ++deg) dead_zone.push_back(std::to_string(deg) + " DEG");
    rows.push_back(choice_row(308, "GYRO DEAD ZONE", std::move(dead_zone),
                              static_cast<int64_t>(std::min<uint64_t>(env.gyro_dead_zone, 10)),
                              "How far the controller moves from straight before it steers."));
    // With no button names there is nothing to choose, so the row is left out. The test also
    // guards size() - 1 below, which would wrap round to a huge number on an empty list and leave
    // the index without a limit.
    if (!env.gyro_recentre_names.empty())
        rows.push_back(
            choice_row(309, "GYRO RECENTRE", env.gyro_recentre_names,
                       static_cast<int64_t>(std::min<uint64_t>(env.gyro_recentre, env.gyro_recentre_names.size() - 1)),
                       "The button that makes the controller's present position straight. It still does "
                       "what it is bound to as well."));
}

// Appends the bindings section for the player and device chosen in Env. The choices come first,
// then the prepared rows, the two resets, the last change and the gyro section, which has its own
// heading and so must come last.
void binding_rows(std::vector<Row>& rows, const Env& env) {
    // p below 2 is a player and 2 or more means the shortcuts. The tests below use p as it is,
    // which agrees with the PLAYER row, where larger values are cut to 2. For d, 0 is the keyboard
    // and 1 the controller.
    const uint64_t p = env.binding_player, d = env.binding_device;
    rows.push_back(heading_row(heading_id(0x12C), "BINDINGS"));
    rows.push_back(choice_row(300, "PLAYER", {"Player 1", "Player 2", "Shortcuts"},
                              static_cast<int64_t>(std::min<uint64_t>(p, 2)),
                              "Whose controls the rows below show. The keyboard is shared: player 2's keys (none at "
                              "first) plug in a second controller for them. Shortcuts: the window's own keys "
                              "(restart, fullscreen, screenshot, bug report, the tuning overlay, the settings "
                              "sections) and photo mode's controls."));
    rows.push_back(choice_row(301, "DEVICE", {"Keyboard", "Controller"}, static_cast<int64_t>(std::min<uint64_t>(d, 1)),
                              "The keyboard's keys, or the buttons, sticks and triggers of this player's "
                              "controllers."));
    // Worked out once for the two "FOR" rows below, which offer the same two choices, Driving and
    // Menus.
    const int64_t context = static_cast<int64_t>(std::min<uint64_t>(env.binding_context, 1));
    // The shortcuts have no layout, and neither has a keyboard, so the row is for a player's
    // controller only. The text of entry 0 comes from Env; the other four are fixed, which makes 4
    // the last index.
    if (p < 2 && d == 1)
        rows.push_back(choice_row(351, "CONTROLLER LAYOUT",
                                  {env.auto_layout_text, "Xbox", "PlayStation", "Nintendo", "Custom"},
                                  static_cast<int64_t>(std::min<uint64_t>(env.controller_layout, 4)),
                                  "Which buttons do what on this player's controller. Auto: the layout of the "
                                  "controller's console, picked again when the controller changes: a PlayStation "
                                  "controller gets the PS2 game's, any other controller the original Xbox game's. "
                                  "Xbox, PlayStation: that layout on any controller. Nintendo: the Xbox layout by "
                                  "label, A confirms and boosts, B goes back and is the Zezavazuradi. Custom: your own "
                                  "bindings in the rows below. Changing a binding below makes it Custom."));
    // This row and the next share the id 302 because they change the same setting under different
    // words. Their conditions exclude each other on d, so the id appears at most once on the page.
    if (p < 2 && d == 0)
        rows.push_back(choice_row(302, "KEYS FOR", {"Driving", "Menus"}, context,
                                  "A key can do one thing while you drive and another in the menus (W accelerates, and "
                                  "moves up in a menu). The rows below show and change one of the two."));
    if (p < 2 && d == 1)
        rows.push_back(choice_row(302, "BUTTONS FOR", {"Driving", "Menus"}, context,
                                  "A button can do one thing while you drive and another in the menus (on the Xbox "
                                  "layout A boosts, and confirms in a menu). The rows below show and change one of the "
                                  "two."));

    // Automatic ids are given out in the order of the list, counting only rows that arrive with id
    // 0. Three such rows get 310, 311 and 312; adding one in front shifts the ids of those behind
    // it.
    int32_t next_id = kFirstBindingId;
    for (const Env::BindingRow& b : env.binding_rows) {
        // A row that brings its own id keeps it and uses up no automatic one.
        int32_t id = b.id;
        if (id == 0) {
            // After the 40th automatic row next_id is 350, the id of RESET ALL CONTROLS, so
            // further rows with id 0 are dropped and not given a clashing id. It is continue and
            // not break because later rows with an id of their own must still be added.
            if (next_id > kLastBindingId) continue;  // the automatic ids are used up
            id = next_id++;
        }
        rows.push_back(pressable(action_row(id, b.label, b.value, b.help)));
    }

    // The id and label stay the same for players and shortcuts; only the help changes with p,
    // since the reset covers what the rows above show.
    rows.push_back(pressable(action_row(
        304, "RESET TO DEFAULTS", "Reset",
        p < 2 ? "This player's keyboard or controller back to the original layout (the other device stays). To put "
                "one control back: SQUARE on it (the key bound to SQUARE on a keyboard)."
              : "The shortcuts' keys or buttons (this device) back to the original ones. To put one back: SQUARE on "
                "it (the key bound to SQUARE on a keyboard).")));
    rows.push_back(pressable(action_row(350, "RESET ALL CONTROLS", "Reset all",
                                        "Everything back to the original layout: both players' keyboards and "
                                        "controllers, the gyro settings and the shortcuts.")));
    // The description of the change goes in as the row's help text, with "Saved" as its value. The
    // row only informs, so it is not wrapped in pressable, and it is absent while there is no
    // change to tell of.
    if (!env.last_binding_change.empty())
        rows.push_back(action_row(303, "LAST CHANGE", "Saved", env.last_binding_change));
    // The gyro steers for a player, so its section is hidden while the shortcuts are shown.
    if (env.gyro_available && p < 2) gyro_rows(rows, env);
}

}  // namespace

Tab controls_tab(const Settings& s, const Env& env) {
    Tab tab{"CONTROLS", {}};
    auto& rows = tab.rows;

    rows.push_back(heading_row(heading_id(0x10), "FEEDBACK"));
    rows.push_back(choice_row(150, "RUMBLE", {"Off", "On"}, positive(s.rumble),
                              "On: the game's own rumble on your controllers (player 1's and player 2's), as on the "
                              "PS2's DualShock 2. The game's VIBRATION option (Driver Details) still applies. Off is "
                              "the original port."));
    rows.push_back(strength_row(151, "RUMBLE STRENGTH", s.rumble_strength,
                                "How strongly the controllers rumble. 100% is the full motor speed the game asks "
                                "for."));
    rows.push_back(toggle_row(152, "TRIGGER RUMBLE", s.rumble_triggers,
                              "Also the triggers' own motors, on controllers that have them (Xbox One and Series)."));
    rows.push_back(choice_row(190, "ADAPTIVE TRIGGERS", {"Off", "On"}, positive(s.adaptive_triggers),
                              "On: a DualSense's triggers push back while you drive: the brake firmly, the "
                              "accelerator lightly, buzzing while you boost, with a kick when you crash. Free in "
                              "menus and when paused. The game is unchanged."));
    rows.push_back(strength_row(191, "TRIGGER STRENGTH", s.adaptive_triggers_strength,
                                "How strongly the adaptive triggers push back and buzz. 100% is the full effect."));

    rows.push_back(heading_row(heading_id(0x24), "DRIVING"));
    rows.push_back(toggle_row(272, "ANALOG TRIGGERS", s.analog_pedals,
                              "On: a trigger set to accelerate or brake works gradually, like a pedal (light "
                              "pressure, light throttle). Both triggers together still powerslide. Off: a trigger "
                              "acts as a button."));
    rows.push_back(choice_row(122, "BOOST", {"Hold", "Toggle"}, positive(s.boost_mode),
                              "Toggle: press boost once to keep boosting, again to stop (also stops when you pause or "
                              "the race ends). Changes the input the game gets; Hold is the original."));
    rows.push_back(choice_row(141, "INSTANT RESTART", {"Off", "On"}, positive(s.instant_restart),
                              "On: F5, or SELECT + START on a controller, restarts the event while you drive, through "
                              "the game's own pause menu (RESTART, YES). The game gets those menu presses; Off is the "
                              "original."));

    // edit_bindings is tested first and wins if both flags are set, so the page shows either the
    // full bindings or the row leading to them, not both.
    if (env.edit_bindings) {
        binding_rows(rows, env);
    } else if (env.for_launcher) {
        // The same heading id as in binding_rows. The two branches exclude each other, so it is
        // not used twice on one page.
        rows.push_back(heading_row(heading_id(0x12C), "BINDINGS"));
        rows.push_back(pressable(action_row(380, "BUTTONS AND KEYS", "Controllers",
                                            "The launcher's Controllers page: test your controllers, and change the "
                                            "buttons and keys of both players, the shortcuts and the gyro steering.")));
    }
    return tab;
}

}  // namespace q9settings
