/*
 * Draws the controllers page afresh on each call as two tabs, a test tab and a bindings editor. On
 * the test tab the left column lists the connected pads as pressable cards with test buttons under
 * them, and hands the chosen pad to the live view on its right, so the column has to be drawn
 * first. Presses act later, through callbacks that change the shared app state (the chosen index,
 * the button-test flag, the status notes), which the next drawing reads back. Both tabs end by
 * setting the page height.
 */
#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/controls_editor.h"
#include "app/events.h"
#include "app/hints.h"
#include "app/live_view.h"
#include "app/pages.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "input/gamepad_sdl.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

constexpr float kLeft = 304;
constexpr float kColumn = 330;
// 13.5 times a line height of 1.32; a change of the card's small text size has to change this as
// well.
constexpr float kCardLine = 17.82f;  // a 13.5 px line

std::string type_name(SDL_GamepadType type) {
    switch (type) {
        case SDL_GAMEPAD_TYPE_STANDARD: return "Standard";
        case SDL_GAMEPAD_TYPE_XBOX360: return "Xbox 360";
        case SDL_GAMEPAD_TYPE_XBOXONE: return "Xbox One / Series";
        case SDL_GAMEPAD_TYPE_PS3: return "PlayStation 3";
        case SDL_GAMEPAD_TYPE_PS4: return "PlayStation 4";
        case SDL_GAMEPAD_TYPE_PS5: return "PlayStation 5";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO: return "Switch Pro";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return "Joy-Con (L)";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return "Joy-Con (R)";
        case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "Joy-Con pair";
        default: break;
    }
    // Types without a name above use SDL's own string, marked verbatim as it is not one of the
    // launcher's phrases; a null or empty one gives "Unknown".
    const char* own = SDL_GetGamepadStringForType(type);
    return own && *own ? verbatim(own) : "Unknown";
}

// The null check lets test_column ask this with no controller connected; a pad without the
// property counts as unable.
bool can_rumble(SDL_Gamepad* pad) {
    return pad && SDL_GetBooleanProperty(SDL_GetGamepadProperties(pad), SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false);
}

// The card's second line: the type and what the pad can do, flowed onto
// more lines where they do not fit the card (a DualSense's four in German),
// never cut inside a piece.
std::vector<std::string> card_lines(App& app, SDL_Gamepad* pad, float width) {
    Text& t = *app.text;
    const SDL_GamepadType type = SDL_GetGamepadType(pad);
    std::vector<std::string> pieces = {tr_text(t, type_name(type))};
    if (can_rumble(pad)) pieces.push_back(tr_text(t, "rumble"));
    if (q9native::input::pad_has_gyro(pad)) pieces.push_back(tr_text(t, "gyro"));
    if (type == SDL_GAMEPAD_TYPE_PS5) pieces.push_back(tr_text(t, "adaptive triggers"));
    std::vector<std::string> lines;
    std::string line;
    for (const std::string& piece : pieces) {
        const std::string longer = line.empty() ? piece : line + "   |   " + piece;
        // An empty line accepts whatever comes, so a piece wider than the card still gets a line.
        // With room for two pieces, "Standard", "rumble" and "gyro" become "Standard   |   rumble"
        // and then "gyro", with no separator at the break.
        if (!line.empty() && t.width(verbatim(longer), 13.5f, false) > width) {
            lines.push_back(verbatim(line));
            line = piece;
        } else {
            line = longer;
        }
    }
    // The last line is still open when the loop ends. Pushing it without a test gives the result
    // at least one entry, which test_column needs for its size() - 1.
    lines.push_back(verbatim(line));
    return lines;
}

void rumble_test(App& app, SDL_Gamepad* pad) {
    if (SDL_RumbleGamepad(pad, 0xC000, 0xC000, 700)) {
        app.pads_note = "Rumble sent.";
    } else {
        app.pads_note = std::string("No rumble: ") + SDL_GetError();
    }
}

void trigger_test(App& app, SDL_Gamepad* pad) {
    // The same clamp as in trigger_effect_block, so the status names the strength that was sent: a
    // setting of 5 sends and shows 10.
    const int s = std::clamp(app.settings.adaptive_triggers_strength, 10, 100);
    std::array<uint8_t, 47> block = trigger_effect_block(s);
    if (!SDL_SendGamepadEffect(pad, block.data(), static_cast<int>(block.size()))) {
        app.trigger_test.status = std::string("No trigger effect: ") + SDL_GetError();
        return;
    }
    // Reached only after a successful send; a failed one leaves the pad and end time of an earlier
    // test as they were.
    app.trigger_test.pad = SDL_GetGamepadID(pad);
    app.trigger_test.ends_at = ui_seconds() + 3;
    // Stored as built; drawing translates it as a whole.
    app.trigger_test.status = "Trigger test: pull both triggers (" + std::to_string(s) + "%, TRIGGER STRENGTH).";
}

// Stacks cards and buttons downward from y and returns the y below them. `chosen` is an output:
// null with no controller, otherwise the entry at active_pad.
float test_column(App& app, Ui& ui, float y, SDL_Gamepad*& chosen) {
    Text* t = app.text;
    if (app.gamepads.empty()) {
        draw::round_rect({kLeft, y, kColumn, 92}, 12, palette::panel);
        if (t) {
            t->draw("No controller connected", 324, y + 16, 16, palette::text, true);
            draw_paragraph(app, "Connect one (USB or Bluetooth): it shows here at once.", false, 324, y + 42, 290,
                           13.5f, palette::text_dim);
        }
        y += 104;
    }
    // The list may have shrunk since the index was set, as when a pad is unplugged. The outline in
    // the loop and the lookup of `chosen` both need a valid index.
    if (app.active_pad >= app.gamepads.size()) app.active_pad = 0;
    for (size_t i = 0; i < app.gamepads.size(); ++i) {
        const std::vector<std::string> lines =
            t ? card_lines(app, app.gamepads[i], kColumn - 32) : std::vector<std::string>(1);
        // One text line gives 64 px and each further one adds 17.82, so two give 81.82. Without a
        // text renderer a single empty string stands in, since size() - 1 on an empty vector would
        // wrap round to a huge number.
        const SDL_FRect r{kLeft, y, kColumn, 64 + static_cast<float>(lines.size() - 1) * kCardLine};
        Widget w;
        w.rect = r;
        w.description = "Shows this controller's buttons and sticks live.";
        w.on_press = [&app, i] { app.active_pad = i; };
        const int index = ui_add(ui, std::move(w));
        const bool focused = app.page_focus && !app.modal_open && app.focus == index;
        const bool hovered = app.pointer_mode && !app.modal_open && inside(r, app.pointer_x, app.pointer_y);
        draw::round_rect(r, 10, focused ? palette::control_hot : hovered ? palette::control : palette::panel);
        if (i == app.active_pad) draw::round_rect_outline(r, 10, 1.5f, draw::alpha(palette::accent, 0.8f));
        if (t) {
            const char* name = SDL_GetGamepadName(app.gamepads[i]);
            const std::string shown = name && *name ? verbatim(name) : std::string("Controller");
            t->draw(t->elide(shown, 16, 298, true), 320, y + 10, 16, palette::text, true);
            for (size_t k = 0; k < lines.size(); ++k)
                t->draw(lines[k], 320, y + 36 + static_cast<float>(k) * kCardLine, 13.5f, palette::text_dim, false);
        }
        y += r.h + 8;
    }
    chosen = app.gamepads.empty() ? nullptr : app.gamepads[app.active_pad];
    SDL_Gamepad* pad = chosen;
    // In the chosen controller's own button names.
    const TestStopButtons stop = test_stop_buttons(active_pad_type(app));
    const std::string language = t ? t->language : std::string();
    const std::string hold = q9settings::translate_text(stop.hold, language);
    // Both branches put the button at the same rect, so a press changes its label and style while
    // the layout stays. The descriptions arrive translated with the button names filled in, hence
    // verbatim.
    if (app.button_test) {
        ui_button(ui, {kLeft, y + 6, kColumn, 44}, "Stop the button test", kPrimaryButton, pad != nullptr,
                  verbatim(q9settings::translate_format("Testing: every button shows only. To stop: hold {} (the "
                                                        "right face button) or press Esc.",
                                                        hold, language) +
                           " " +
                           q9settings::translate_format("Pressing {} together stops it too.",
                                                        stop.together, language)),
                  [&app] {
                      app.button_test = !app.button_test;
                      // Back to -1 on a toggle either way, so that a time left from one test does
                      // not carry into the next.
                      app.button_test_exit_since = -1;
                  });
    } else {
        ui_button(ui, {kLeft, y + 6, kColumn, 44}, "Test buttons", kNormalButton, pad != nullptr,
                  verbatim(q9settings::translate_format(
                      "Every button then shows only, without moving round the launcher. Hold {} or press Esc to stop.",
                      hold, language)),
                  [&app] {
                      app.button_test = !app.button_test;
                      app.button_test_exit_since = -1;
                  });
    }
    const bool rumble = can_rumble(pad);
    ui_button(
        ui, {kLeft, y + 58, kColumn, 44}, "Rumble test", kNormalButton, rumble,
        rumble ? "Shakes the controller for a moment." : "This controller cannot rumble (or SDL cannot drive it).",
        [&app, pad] { rumble_test(app, pad); });
    // 58 + 44 + 8: just below the rumble button. A note moves the trigger button down by 22 px.
    float y2 = y + 110;
    if (!app.pads_note.empty() && t) {
        t->draw(app.pads_note, 308, y2, 13.5f, palette::text_faint, false);
        y2 += 22;
    }
    const bool ps5 = pad && SDL_GetGamepadType(pad) == SDL_GAMEPAD_TYPE_PS5;
    ui_button(ui, {kLeft, y2, kColumn, 44}, "Trigger test", kNormalButton, ps5,
              ps5 ? "The left trigger resists as the brake does and the right one buzzes as when boosting, for 3 "
                    "seconds."
                  : "Adaptive triggers need a DualSense (PS5) controller.",
              [&app, pad] { trigger_test(app, pad); });
    float y3 = y2 + 52;
    if (!app.trigger_test.status.empty() && t) {
        t->draw(app.trigger_test.status, 308, y3, 13.5f, palette::text_faint, false);
        y3 += 22;
    }
    return y3;
}

}  // namespace

// Builds the block that trigger_test sends; bytes not set here stay zero through the {}
// initializer. The clamp to 10..100 keeps both scaled bytes within 255.
std::array<uint8_t, 47> trigger_effect_block(int strength) {
    const int s = std::clamp(strength, 10, 100);
    std::array<uint8_t, 47> b{};
    b[0] = 0x0C;
    b[10] = 0x06;
    b[11] = 0x1E;
    b[12] = static_cast<uint8_t>(2 * s);
    b[21] = 0x01;
    b[22] = 0x28;
    // An integer form of s * 1.8: 943740 / 2^19 lies a hair above 1.8, so exact results do not
    // round down by one. 10 gives 18, 50 gives 90 and 100 gives 180. The largest product,
    // 94374000, fits 32 bits.
    b[23] = static_cast<uint8_t>((static_cast<uint32_t>(s) * 943740u) >> 19);
    return b;
}

void page_pads(App& app, Ui& ui, float x, float y, float w) {
    (void)x;
    // A running button test pulls the page back to the test tab, before the hint and the strip are
    // made from pads_tab.
    if (app.button_test) app.pads_tab = 0;
    const std::string hint =
        app.pads_tab == 0
            ? "Connected controllers, live, and the keyboard as the game maps it."
            : "Which key or controller input gives each PS2 button, per player. The game reads the same buttons as "
              "before: only the input behind each one changes. Saved in controls.ini; the game reads it at its start "
              "(in the game: SETTINGS > CONTROLS > BINDINGS).";
    const float strip = tab_strip(app, ui, kLeft, y, w, {"TEST", "BINDINGS"}, app.pads_tab, hint);
    const float top = y + strip + 18;
    if (app.pads_tab == 1) {
        const float h = controls_editor(app, ui, kLeft, top, w);
        const float ph = draw_paragraph(app,
                                        "The game's controller layout and the DJ's volume are in the game: DRIVER "
                                        "DETAILS > SETTINGS.",
                                        false, 308, top + h, w - 8, 13.5f, palette::text_faint);
        // The paragraph starts where the editor ends, so the heights add up.
        app.page_height = top + h + ph;
        return;
    }
    SDL_Gamepad* chosen = nullptr;
    const float left_end = test_column(app, ui, top, chosen);
    // The live view takes what the 330 px column and a 24 px gap leave: 546 px of a width of 900.
    const float right_end = draw_live_view(app, top, w - kColumn - 24, chosen);
    app.page_height = std::max(left_end, right_end);
}

}  // namespace q9launcher
