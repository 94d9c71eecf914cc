/*
 * Draws the live controller page as blocks stacked downwards: a picture of one pad, the input the
 * game would get from all pads and the keyboard, and the gyro steering. The blocks below the
 * picture take a top edge and return the y for the next one, and draw_live_view chains them. Pads
 * are read afresh at each draw, while the gyro's state lives in the App and is advanced by drawing
 * its block. gyro_shown gives the same gyro reading as text, working on copies so that asking
 * changes nothing.
 */
#include "app/live_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

#include "app/app.h"
#include "app/widgets.h"
#include "core/page_helpers.h"
#include "input/defaults.h"
#include "input/gamepad.h"
#include "input/gamepad_sdl.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace in = q9native::input;

namespace {

constexpr float kX0 = kLiveViewLeft;

// One drawing's context: the chosen controller, the unit and the text renderer.
struct View {
    App& app;
    SDL_Gamepad* pad;
    float u;
};

bool is_ps(SDL_GamepadType t) {
    return t == SDL_GAMEPAD_TYPE_PS3 || t == SDL_GAMEPAD_TYPE_PS4 || t == SDL_GAMEPAD_TYPE_PS5;
}

// A label centred on (cx, cy).
void centred(App& app, const std::string& s, float cx, float cy, float size, SDL_FColor c, bool bold) {
    // Without a text renderer only the labels are missing; the shapes around them are still drawn.
    if (!app.text) return;
    const float w = app.text->width(s, size, bold);
    // The renderer takes the top left corner, and a line is reckoned as 1.32 times the size: text
    // of size 10 starts 6.6 above cy.
    app.text->draw(s, cx - w / 2, cy - size * 1.32f / 2, size, c, bold);
}

void pill(App& app, const SDL_FRect& r, float radius, bool pressed, const std::string& label, float size) {
    draw::round_rect(r, radius, pressed ? palette::accent : palette::control_hot);
    centred(app, label, r.x + r.w / 2, r.y + r.h / 2, size, pressed ? palette::on_accent : palette::text_dim, true);
}

bool down(SDL_Gamepad* pad, SDL_GamepadButton b) { return SDL_GetGamepadButton(pad, b); }

// The axis is scaled to 0..1. A pull of 1 percent or less draws no fill, and a longer one is at
// least 14 wide, the bar's height, so that its round ends keep their shape: with w 50, a pull of
// 0.1 would be 5 wide and is drawn as 14.
void trigger_bar(App& app, SDL_Gamepad* pad, SDL_GamepadAxis axis, float x, float y, float w) {
    draw::round_rect({x, y, w, 14}, 7, palette::control_hot);
    const float pull = std::clamp(SDL_GetGamepadAxis(pad, axis) / 32767.0f, 0.0f, 1.0f);
    if (pull > 0.01f) draw::round_rect({x, y, std::max(w * pull, 14.0f), 14}, 7, palette::accent);
    (void)app;
}

// Draws what is printed on the button, not where it sits: the four PlayStation shapes, the letters
// A, B, X and Y, or a question mark for a label it does not know. Sizes are fractions of the
// button's radius r, so the glyph scales with the disc.
void face_glyph(App& app, SDL_GamepadButtonLabel label, float cx, float cy, float r, SDL_FColor c) {
    switch (label) {
        case SDL_GAMEPAD_BUTTON_LABEL_CROSS: draw::cross(cx, cy, 1.55f * r, 0.2f * r, c); return;
        case SDL_GAMEPAD_BUTTON_LABEL_CIRCLE: draw::ring(cx, cy, 0.5f * r, 0.17f * r, c); return;
        case SDL_GAMEPAD_BUTTON_LABEL_SQUARE: draw::square(cx, cy, 1.5f * r, c); return;
        case SDL_GAMEPAD_BUTTON_LABEL_TRIANGLE: draw::triangle(cx, cy + 0.05f * r, 1.4f * r, c); return;
        default: break;
    }
    const char* letter = "?";
    if (label == SDL_GAMEPAD_BUTTON_LABEL_A) letter = "A";
    if (label == SDL_GAMEPAD_BUTTON_LABEL_B) letter = "B";
    if (label == SDL_GAMEPAD_BUTTON_LABEL_X) letter = "X";
    if (label == SDL_GAMEPAD_BUTTON_LABEL_Y) letter = "Y";
    centred(app, verbatim(letter), cx, cy, 1.1f * r, c, true);
}

void draw_stick(const View& v, SDL_GamepadAxis ax, SDL_GamepadAxis ay, SDL_GamepadButton click,
                const std::string& label, float x, float y) {
    const float u = v.u;
    const bool pressed = down(v.pad, click);
    draw::disc(x, y, 1.05f * u, pressed ? draw::alpha(palette::accent, 0.35f) : palette::control);
    draw::ring(x, y, 1.05f * u, 2, palette::control_hot);
    // SDL's axes run from -32768 to 32767, so full left comes out just past -1 and is clamped. Its
    // y axis grows downwards like the screen's, so neither direction is flipped.
    const float dx = std::clamp(SDL_GetGamepadAxis(v.pad, ax) / 32767.0f, -1.0f, 1.0f);
    const float dy = std::clamp(SDL_GetGamepadAxis(v.pad, ay) / 32767.0f, -1.0f, 1.0f);
    // The knob's centre travels 0.8 u. With its radius of 0.34 u it reaches 1.14 u at full
    // deflection, a little over the base's rim at 1.05 u.
    const float ex = x + 0.8f * u * dx;
    const float ey = y + 0.8f * u * dy;
    draw::line(x, y, ex, ey, 2, draw::alpha(palette::accent, 0.6f));
    // A stick resting slightly off centre stays dim: 0.15 on both axes is not lit, 0.25 on one of
    // them is, and so is a click.
    const bool lit = std::fabs(dx) > 0.2f || std::fabs(dy) > 0.2f || pressed;
    draw::disc(ex, ey, 0.34f * u, lit ? palette::accent : palette::text_dim);
    if (v.app.text) {
        const float w = v.app.text->width(label, 12.5f, false);
        v.app.text->draw(label, x - w / 2, y + 1.15f * u, 12.5f, palette::text_faint, false);
    }
}

// Fills the 250 high panel that draw_live_view has already drawn. The vertical offsets are fixed,
// while the horizontal places are mostly shares of w.
void drawing(App& app, SDL_Gamepad* pad, float y, float w) {
    const SDL_GamepadType type = SDL_GetGamepadType(pad);
    const bool ps = is_ps(type);
    // The unit for the sticks and buttons stops growing at a width of 250: 200 gives 15, and 250
    // or more gives 18.75. A wider panel only spreads the parts out.
    const View v{app, pad, std::min(w, 250.0f) * 0.075f};
    const float u = v.u;
    const float upper = y + 117.5f;
    const float lower = y + 190;
    const float bar = 0.2f * w;
    // Triggers and shoulders.
    trigger_bar(app, pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, kX0 + 28, y + 18, bar);
    trigger_bar(app, pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, kX0 + w - 28 - bar, y + 18, bar);
    if (app.text) {
        app.text->draw(ps ? "L2" : "LT", kX0 + 28 + bar + 8, y + 15, 13.5f, palette::text_dim, true);
        app.text->draw(ps ? "R2" : "RT", kX0 + w - 28 - bar - 30, y + 15, 13.5f, palette::text_dim, true);
    }
    pill(app, {kX0 + 28, y + 40, bar, 22}, 8, down(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER), ps ? "L1" : "LB", 13.5f);
    pill(app, {kX0 + w - 28 - bar, y + 40, bar, 22}, 8, down(pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER), ps ? "R1" : "RB",
         13.5f);
    // Back, guide, start.
    const float mid = kX0 + 0.5f * w;
    // Each of the three pills is 64 wide, so subtracting 32 centres it; the outer two are centred
    // 74 from the middle.
    pill(app, {mid - 74 - 32, y + 82.5f, 64, 22}, 11, down(pad, SDL_GAMEPAD_BUTTON_BACK), back_label(type), 11);
    pill(app, {mid - 32, y + 82.5f, 64, 22}, 11, down(pad, SDL_GAMEPAD_BUTTON_GUIDE), "GUIDE", 11);
    pill(app, {mid + 74 - 32, y + 82.5f, 64, 22}, 11, down(pad, SDL_GAMEPAD_BUTTON_START), start_label(type), 11);
    // D-pad: direction squares with chevrons.
    const float dcx = ps ? kX0 + 0.2f * w : kX0 + 0.36f * w;
    const float dcy = ps ? upper : lower;
    struct Dir {
        SDL_GamepadButton b;
        float dx, dy;
        // The direction passed to draw::chevron: the sign gives the way along the axis, 1 stands
        // for horizontal and 2 for vertical.
        int chevron;
    };
    const Dir dirs[4] = {{SDL_GAMEPAD_BUTTON_DPAD_UP, 0, -1, -2},
                         {SDL_GAMEPAD_BUTTON_DPAD_DOWN, 0, 1, 2},
                         {SDL_GAMEPAD_BUTTON_DPAD_LEFT, -1, 0, -1},
                         {SDL_GAMEPAD_BUTTON_DPAD_RIGHT, 1, 0, 1}};
    for (const Dir& d : dirs) {
        const bool p = down(pad, d.b);
        const float cx = dcx + 1.15f * u * d.dx;
        const float cy = dcy + 1.15f * u * d.dy;
        draw::round_rect({cx - 0.55f * u, cy - 0.55f * u, 1.1f * u, 1.1f * u}, 4,
                         p ? palette::accent : palette::control_hot);
        draw::chevron(cx, cy, 0.45f * u, d.chevron, 2, p ? palette::on_accent : palette::text_dim);
    }
    // Face buttons.
    const float fcx = kX0 + 0.8f * w;
    const float r = 0.62f * u;
    struct Face {
        SDL_GamepadButton b;
        float dx, dy;
    };
    // SDL names these buttons by place, so the pressed state and the position follow the place,
    // while the glyph comes from the pad's own label. A pad with A on the right therefore shows A
    // on the right.
    const Face faces[4] = {{SDL_GAMEPAD_BUTTON_SOUTH, 0, 1},
                           {SDL_GAMEPAD_BUTTON_EAST, 1, 0},
                           {SDL_GAMEPAD_BUTTON_WEST, -1, 0},
                           {SDL_GAMEPAD_BUTTON_NORTH, 0, -1}};
    for (const Face& f : faces) {
        const bool p = down(pad, f.b);
        const float cx = fcx + 1.3f * u * f.dx;
        const float cy = upper + 1.3f * u * f.dy;
        draw::disc(cx, cy, r, p ? palette::accent : palette::control_hot);
        face_glyph(app, SDL_GetGamepadButtonLabel(pad, f.b), cx, cy, r, p ? palette::on_accent : palette::text_dim);
    }
    // Sticks.
    draw_stick(v, SDL_GAMEPAD_AXIS_LEFTX, SDL_GAMEPAD_AXIS_LEFTY, SDL_GAMEPAD_BUTTON_LEFT_STICK, ps ? "L3" : "LS",
               ps ? kX0 + 0.36f * w : kX0 + 0.2f * w, ps ? lower : upper);
    draw_stick(v, SDL_GAMEPAD_AXIS_RIGHTX, SDL_GAMEPAD_AXIS_RIGHTY, SDL_GAMEPAD_BUTTON_RIGHT_STICK, ps ? "R3" : "RS",
               kX0 + 0.64f * w, lower);
    if (app.button_test && app.text) {
        const float tw = app.text->width("TESTING", 13.5f, true) + 20;
        pill(app, {mid - tw / 2, y + 14, tw, 24}, 12, true, "TESTING", 13.5f);
    }
}

in::PadStyle family_of(SDL_Gamepad* pad) { return in::pad_family(static_cast<int>(SDL_GetGamepadType(pad))); }

// What the game gets now from every open controller and the keyboard, in menus.
in::Ds2Report game_report(App& app) {
    // Stays empty when no pad is open, so compose is told that there is no pad report instead of
    // getting an idle one. Each pad is read with the first player's controls, and the reports are
    // merged into one.
    std::optional<in::Ds2Report> pads;
    for (SDL_Gamepad* pad : app.gamepads) {
        const in::GamepadState s = in::read_gamepad_state(pad);
        const in::Ds2Report r =
            in::gamepad_sample(s, app.controls.players[0], in::kLauncherTuning, in::KeyCtx::menus, family_of(pad));
        pads = pads ? in::merge_samples(*pads, r) : r;
    }
    return app.key_pad.compose(pads);
}

// The order here is the order in which game_input lays the pills out; their width decides where a
// row ends.
constexpr std::array<in::Ds2, 16> kPills = {in::Ds2::cross, in::Ds2::circle, in::Ds2::square, in::Ds2::triangle,
                                            in::Ds2::l1,    in::Ds2::r1,     in::Ds2::l2,     in::Ds2::r2,
                                            in::Ds2::up,    in::Ds2::down,   in::Ds2::left,   in::Ds2::right,
                                            in::Ds2::start, in::Ds2::select, in::Ds2::l3,     in::Ds2::r3};

// Lays the pills out from left to right, with x and row as the running position, then puts the
// stick's numbers after the last pill or on a new row. Returns the y for the next block.
float game_input(App& app, float y, float w) {
    y += section_heading(app, "What the game gets (every controller and the keyboard, in menus)", kX0, y, w);
    const in::Ds2Report report = game_report(app);
    float x = kX0;
    float row = y;
    for (in::Ds2 a : kPills) {
        const std::string label = menu_name(a);
        const float pw = (app.text ? app.text->width(label, 13.5f, true) : 0) + 18;
        // Wraps when the pill would pass the right edge. The second test keeps a pill wider than
        // the whole row at the row's start, where wrapping would only leave an empty row above it.
        if (x + pw > kX0 + w && x > kX0) {
            x = kX0;
            row += 30;
        }
        const size_t v = in::idx(a);
        // The report's buttons are active low: a clear bit means pressed. Index 10, for example,
        // is bit 2 of byte 1.
        const bool pressed = (report[v / 8] & (1u << (v % 8))) == 0;
        draw::round_rect({x, row, pw, 24}, 12, pressed ? palette::accent : palette::control);
        centred(app, label, x + pw / 2, row + 12, 13.5f, pressed ? palette::on_accent : palette::text_dim, true);
        x += pw + 6;
    }
    if (app.text) {
        // One line: the translated label, then the numbers as they stand.
        const std::string label = verbatim(tr_text(*app.text, "Left stick"));
        const std::string numbers = verbatim(stick_text(report[4], report[5]));
        // Each of the two strings starts with verbatim's one character mark. Both marks are
        // dropped before joining and a single one is added, so the measured width is that of the
        // whole line.
        const float tw = app.text->width(verbatim(label.substr(1) + numbers.substr(1)), 13.5f, false);
        float tx = x + 2;  // 8 after the last pill, whose gap of 6 is already in x
        if (tx + tw > kX0 + w) {
            tx = kX0;
            row += 30;
        }
        const float ty = row + (24 - 13.5f * 1.32f) / 2;
        app.text->draw(label, tx, ty, 13.5f, palette::text_dim, false);
        app.text->draw(numbers, tx + app.text->width(label, 13.5f, false), ty, 13.5f, palette::text_dim, false);
    }
    // The last row is 24 high, which leaves a gap of 16 before the next block.
    return row + 40;
}

// What the gyro block shows of the followed pad's reading. Like a frame,
// it takes a recentring press into `steer` and `held`.
struct GyroReading {
    int player = 1;
    bool roll = false;
    bool seen = false;   // a sensor reading came
    float angle = 0;     // degrees
    float value = 0;     // the gyro's steering value, -1..1
    float steering = 0;  // what the game makes of it, -1..1
};

// Changes steer and held, so the caller chooses the effect: gyro_block passes the App's live
// state, gyro_shown passes copies. Any controls_whose other than 0 means the second player's
// settings.
GyroReading gyro_reading(const App& app, SDL_Gamepad* pad, q9native::pad::GyroSteer& steer, bool& held) {
    GyroReading out;
    out.player = app.controls_whose != 0 ? 2 : 1;
    const in::PlayerControls& player = app.controls.players[static_cast<size_t>(out.player - 1)];
    in::GamepadState s = in::read_gamepad_state(pad);
    // Must come before gamepad_sample, which gets the same state: the report's steering byte is to
    // include the gyro.
    in::apply_gyro(s, steer, player.gyro, true, false, held);
    const in::Ds2Report r = in::gamepad_sample(s, player, in::kLauncherTuning, in::KeyCtx::driving, family_of(pad));
    out.roll = player.gyro.axis == in::GyroAxis::roll;
    out.seen = steer.gyro_seen || steer.accel_seen;
    // Roll shows the tilt relative to the recentred position, wrapped because the difference of
    // two angles can pass a half turn; the other axes show the yaw. Radians become degrees, so a
    // yaw of 0.5 is about 28.6.
    out.angle = (out.roll ? q9native::pad::wrap_angle(steer.tilt - steer.centre) : steer.yaw) * 180.0f / 3.14159265f;
    out.value = s.gyro_value;
    // The byte rests at 128, with 127 steps above it and 128 below. Choosing the divisor by the
    // gyro's sign makes 255 exactly 1 and 0 exactly -1.
    out.steering = (static_cast<float>(r[4]) - 128) / (s.gyro_value >= 0 ? 127.0f : 128.0f);
    return out;
}

// The reading's numbers as the block writes them; a size that rounds to 0
// is written +0, so that a still pad's noise around 0 does not flicker
// between +0.00 and -0.00.
std::string gyro_numbers(const GyroReading& g) {
    // The limit is half of the last written digit: with a unit of 0.01, -0.004 is written +0.00
    // and -0.006 is written -0.01.
    const auto shown = [](float v, double unit) { return std::fabs(v) < unit / 2 ? 0.0 : static_cast<double>(v); };
    char line[96];
    std::snprintf(line, sizeof line, "%+.1f deg   gyro %+.2f   the game's steering %+.2f", shown(g.angle, 0.1),
                  shown(g.value, 0.01), shown(g.steering, 0.01));
    return line;
}

float gyro_block(App& app, SDL_Gamepad* pad, float y, float w) {
    // Read before the test for a text renderer, so the gyro state and a recentring press are still
    // followed when nothing can be drawn.
    const GyroReading g = gyro_reading(app, pad, app.gyro.steer, app.gyro.recentre_held);
    if (!app.text) return y + 46;
    const std::string heading = "Gyro steering (player " + std::to_string(g.player) + ", while driving)";
    y += section_heading(app, heading, kX0, y, w);
    const float steering = g.steering;
    const std::string no_data = g.seen ? "" : "   " + tr_text(*app.text, "(no sensor data yet)");
    const std::string word = tr_text(*app.text, g.roll ? "Tilt" : "Turn");
    const std::string line = word + " " + gyro_numbers(g) + no_data;
    app.text->draw(verbatim(line), kX0 + 4, y, 13.5f, palette::text_dim, false);
    draw::round_rect({kX0, y + 22, w, 10}, 5, palette::control);
    draw::rect({kX0 + w / 2 - 1, y + 20, 2, 14}, palette::text_faint);
    // Maps -1..1 onto the bar from left to right: with w 400, a steering of 0.5 puts the knob's
    // centre 300 from the left edge. The clamp keeps the centre on the bar.
    const float k = kX0 + (w / 2) * (std::clamp(steering, -1.0f, 1.0f) + 1);
    draw::round_rect({k - 6, y + 19, 12, 16}, 6, palette::accent);
    return y + 46;
}

}  // namespace

// The gyro block's numbers in one string, with the unrounded steering, the sensor and axis flags
// and the player added, so a change in any of them changes the string. Empty when no pad is
// followed or the followed one is no longer open.
std::string gyro_shown(const App& app) {
    if (app.gyro.pad == 0) return {};
    SDL_Gamepad* pad = nullptr;
    for (SDL_Gamepad* p : app.gamepads) {
        if (SDL_GetGamepadID(p) == app.gyro.pad) pad = p;
    }
    if (!pad) return {};
    // Copies, since gyro_reading advances the state and takes a recentring press; working on the
    // App's own would use up what the block is due to handle.
    q9native::pad::GyroSteer steer = app.gyro.steer;
    bool held = app.gyro.recentre_held;
    const GyroReading g = gyro_reading(app, pad, steer, held);
    // The steering knob moves with each step of the report's byte, finer
    // than the written number.
    return gyro_numbers(g) + " " + std::to_string(g.steering) + (g.seen ? " seen" : "") + (g.roll ? " roll" : "") +
           " " + std::to_string(g.player);
}

// The name printed on that pad's button. Types not listed, the Xbox 360 pad among them, get BACK.
std::string back_label(SDL_GamepadType type) {
    switch (type) {
        case SDL_GAMEPAD_TYPE_PS3: return "SELECT";
        case SDL_GAMEPAD_TYPE_PS4: return "SHARE";
        case SDL_GAMEPAD_TYPE_PS5: return "CREATE";
        case SDL_GAMEPAD_TYPE_XBOXONE: return "VIEW";
        default: return "BACK";
    }
}

std::string start_label(SDL_GamepadType type) {
    switch (type) {
        case SDL_GAMEPAD_TYPE_PS3: return "START";
        case SDL_GAMEPAD_TYPE_PS4:
        case SDL_GAMEPAD_TYPE_PS5: return "OPTIONS";
        case SDL_GAMEPAD_TYPE_XBOXONE: return "MENU";
        default: return "START";
    }
}

// The centre lies between bytes 127 and 128, so both come out near 0.004 off and are written
// +0.00. Byte 0 gives -1.00, 255 gives +1.00, and 126 is the first below the centre to show, as
// -0.01.
std::string stick_text(uint8_t x, uint8_t y) {
    auto value = [](uint8_t b) {
        const double v = (b - 127.5) / 127.5;
        return std::fabs(v) < 0.01 ? 0.0 : v;
    };
    char buf[64];
    std::snprintf(buf, sizeof buf, "  %+.2f  %+.2f", value(x), value(y));
    return buf;
}

// pad may be null: a shorter panel with a hint then takes the picture's place. Returns the y below
// the last block drawn.
float draw_live_view(App& app, float y, float w, SDL_Gamepad* pad) {
    float next = 0;
    if (pad) {
        draw::round_rect({kX0, y, w, 250}, 14, palette::panel);
        drawing(app, pad, y, w);
        next = y + 264;
    } else {
        draw::round_rect({kX0, y, w, 120}, 14, palette::panel);
        centred(app, "The controller you connect shows here.", kX0 + w / 2, y + 48 + 16 * 1.32f / 2, 16,
                palette::text_faint, false);
        next = y + 134;
    }
    // Drawn without a pad as well, because the keyboard alone can give the game input.
    next = game_input(app, next, w);
    // The gyro follows one pad, and an id of 0 means none. Its block appears only while that pad
    // is the one shown, so the numbers belong to the picture above.
    if (pad && app.gyro.pad != 0 && app.gyro.pad == SDL_GetGamepadID(pad)) next = gyro_block(app, pad, next, w);
    return next;
}

}  // namespace q9launcher
