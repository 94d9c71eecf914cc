// The path-entry dialog while the on-screen keyboard is shown: a panel up to
// 1000 px wide with the title, the text field, the five rows of keys and a
// line of hints below them. Drawing records each key's rectangle for the
// mouse; the dialog has no buttons of its own (Done and Cancel are keys).
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/dialog_draw.h"
#include "app/hints.h"
#include "app/path_field.h"
#include "app/widgets.h"
#include "input/prompt.h"
#include "ui/draw.h"
#include "ui/osk.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

using q9replay::PadButton;

constexpr float kLine = 21.12f;  // a 16 px line
constexpr float kKeyGap = 6;

uint8_t code(PadButton b) { return static_cast<uint8_t>(b); }

std::vector<ButtonHint> keyboard_hints() {
    return {
        {{code(PadButton::cross)}, "Type"},
        {{code(PadButton::circle)}, "Delete"},
        {{code(PadButton::square)}, "Space"},
        {{code(PadButton::triangle)}, "Shift / symbols"},
        {{code(PadButton::l1), code(PadButton::r1)}, "Cursor"},
        {{code(PadButton::start)}, "Done"},
        {{code(PadButton::select)}, "Cancel"},
    };
}

// One key on the panel's colour `under`.
void draw_key(App& app, const Modal& m, size_t i, const SDL_FRect& r, float kh, SDL_FColor under) {
    const OskKey& key = m.osk_keys[i];
    const bool focused = static_cast<int>(i) == m.osk_focus;
    const bool hovered = app.pointer_mode && inside(r, app.pointer_x, app.pointer_y);
    SDL_FColor fill =
        key.kind == OskKind::character || key.kind == OskKind::space ? palette::control_hot : palette::panel;
    // Focus wins over hover, so a key under the pointer keeps its focus colour. Cancel is the one
    // key whose focus colour is the danger colour.
    if (focused) {
        fill = key.kind == OskKind::cancel ? palette::danger : palette::accent;
    } else if (hovered) {
        fill = draw::mix(fill, palette::accent, 0.35f);
    }
    draw::round_rect(r, 7, draw::over(under, fill));
    // A focused Done key is already filled with the accent colour, so the outline is only for the
    // unfocused one.
    if (key.kind == OskKind::done && !focused) draw::round_rect_outline(r, 7, 2, palette::accent);

    const bool shift_on = key.kind == OskKind::shift && m.osk_state.layer == OskLayer::upper;
    const bool symbols_on = key.kind == OskKind::layer_switch && m.osk_state.layer == OskLayer::symbols;
    if (shift_on || symbols_on) {
        // On a focused key the mark takes the caption's colour to stand out from the fill;
        // otherwise it tells caps lock (warning) from the plain state (good).
        const SDL_FColor mark =
            focused ? palette::on_accent : (m.osk_state.caps_lock ? palette::warning : palette::good);
        draw::rect({r.x + 0.3f * r.w, r.y + kh - 7, 0.4f * r.w, 3}, mark);
    }

    if (!app.text) return;
    Text& text = *app.text;
    std::string caption = osk_caption(key, m.osk_state);
    if (osk_caption_verbatim(key)) caption = verbatim(caption);
    float size = key.kind == OskKind::character ? 21.0f : 16.0f;
    // A caption that leaves less than 10 px free drops to the smaller size first; eliding is the
    // last resort, and the width is measured again afterwards for the centring.
    if (text.width(caption, size, true) > r.w - 10) size = 13.5f;
    const std::string shown = text.elide(caption, size, r.w - 8, true);
    const float cw = text.width(shown, size, true);
    text.draw(shown, r.x + r.w / 2 - cw / 2, r.y + (kh - 1.32f * size) / 2, size,
              focused ? palette::on_accent : palette::text, true);
}

// Where the panel and its rows go in the App's window.
struct KeyboardLayout {
    float pw = 0, ph = 0, px = 0, py = 0;  // the panel
    float tw = 0;                          // its inner width
    bool text_hints = true;                // the key help line, not the controller's hints
    float kh = 0, kp = 0;                  // a key's height, and its pitch
};

KeyboardLayout keyboard_layout(const App& app) {
    KeyboardLayout l;
    const float W = app.ui_width, H = app.ui_height;
    l.pw = std::min(W - 40, 1000.0f);
    l.tw = l.pw - 48;
    const int device = hint_device(app);
    l.text_hints = device == 0 || !app.pad_mode;
    // Room for the hints: one text line, or rows of the 30 px that draw_hints steps by. A panel
    // narrower than 900 reserves two rows.
    const float hh = l.text_hints ? kLine : (l.pw < 900 ? 60.0f : 30.0f);
    // The five rows share the height left after margins, title, field and hints. With H = 480 and
    // the text line, 237.84 / 5 gives keys of 47.57; with H = 720 the result of 95.57 is cut to
    // 56.
    l.kh = std::clamp((H - 32 - 125.04f - 16 - hh - 18 - 30) / 5, 30.0f, 56.0f);
    l.kp = l.kh + kKeyGap;
    // Must follow the vertical steps of draw_keyboard_dialog: 125.04 is 22 + 39.04 + 64 down to
    // the keys, then come the rows, 10 px, the hints and 18 px of bottom margin.
    l.ph = hh + 5 * l.kp + 125.04f + 10 + 18;
    l.px = (W - l.pw) / 2;
    l.py = std::max((H - l.ph) / 2, 16.0f);
    return l;
}

}  // namespace

// Uses the same layout function as the drawing, so the rectangle matches the panel on screen for
// the same App state.
SDL_FRect keyboard_panel(const App& app) {
    const KeyboardLayout l = keyboard_layout(app);
    return {l.px, l.py, l.pw, l.ph};
}

void draw_keyboard_dialog(App& app) {
    Modal& m = app.modal;
    const KeyboardLayout l = keyboard_layout(app);
    const float pw = l.pw, ph = l.ph, px = l.px, py = l.py, tw = l.tw, kh = l.kh, kp = l.kp;
    const bool text_hints = l.text_hints;

    const SDL_FColor under = draw_dialog_panel(app, {px, py, pw, ph});
    draw::round_rect_outline({px, py, pw, ph}, 16, 1, palette::divider);
    if (app.text) app.text->draw(app.text->elide(m.title, 22, tw, true), px + 24, py + 22, 22, palette::text, true);

    const float fy = py + 22 + 39.04f;
    draw_path_field(app, m, {px + 24, fy, tw, 48});

    const float keys_top = fy + 64;
    // Stored in the order of osk_keys, so one index serves the key and its rectangle. Half a gap
    // is left free at each side of the rows.
    m.osk_key_rects = osk_key_rects(m.osk_keys, px + 24 + kKeyGap / 2, keys_top, tw - kKeyGap, kh, kKeyGap);
    for (size_t i = 0; i < m.osk_keys.size(); ++i) draw_key(app, m, i, m.osk_key_rects[i], kh, under);

    const float hint_y = keys_top + 5 * kp + 10;
    // The warning takes the place of either kind of hint, in both input modes, for as long as the
    // dialog's body holds this text.
    if (m.body == kPathTooLong) {
        if (app.text) {
            const std::string line = app.text->elide_end(kPathTooLong, 16, tw, false);
            const float lw = app.text->width(line, 16, false);
            app.text->draw(line, px + pw / 2 - lw / 2, hint_y, 16, palette::warning, false);
        }
    } else if (text_hints) {
        if (app.text) {
            const std::string line = app.text->elide(kKeyboardHelp, 16, tw, false);
            const float lw = app.text->width(line, 16, false);
            app.text->draw(line, px + pw / 2 - lw / 2, hint_y, 16, palette::text_dim, false);
        }
    } else {
        // The inner width given here is the one that decides the wrapping, while keyboard_layout
        // has reserved the height by the panel's width alone.
        draw_hints(app, keyboard_hints(), true, px + 24, hint_y, tw);
    }
}

}  // namespace q9launcher
