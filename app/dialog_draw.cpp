/*
 * Measures, places and paints the open modal dialog, and tells code drawing beneath it which area
 * will be hidden. The ordinary path wraps the body and sizes the buttons from the Modal, hands
 * those numbers to a layout step that touches no App state, then paints from the result. Drawing
 * and the cover query both rebuild that layout, so they agree only while the Modal, the window
 * size and the text measurements stay unchanged between them. While a text field's on-screen
 * keyboard is shown, both take the keyboard panel's path instead.
 */
#include "app/dialog_draw.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/app.h"
#include "app/path_field.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

constexpr float kLine = 21.12f;  // a 16 px line
constexpr float kButtonGap = 12;
// One button's height of 46 plus a 12 px gap between rows.
constexpr float kRowPitch = 58;
constexpr float kButtonH = 46;

// What lies under a dialog is dimmed by this.
SDL_FColor dimming() { return draw::alpha(palette::background, 0.72f); }

// An ordinary dialog's lines of body and where its parts go.
struct OrdinaryDialog {
    std::vector<std::string> body;
    DialogLayout d;
};

// Without a Text the body stays empty and each button gets the minimum width, so the layout still
// has one rectangle per button.
OrdinaryDialog ordinary_dialog(const App& app) {
    const Modal& m = app.modal;
    Text* text = app.text;
    OrdinaryDialog o;
    // Must match the panel width in dialog_layout, or the wrapped lines no longer fit the text
    // width there.
    const float pw = std::min(app.ui_width - 64, 620.0f);
    if (text) o.body = text->wrap(m.body, 16, pw - 56, false);
    std::vector<float> widths;
    widths.reserve(m.buttons.size());
    for (const ModalButton& b : m.buttons) {
        // A 60 px label gives 100 and is raised to 120; a 100 px label gives 140.
        widths.push_back(std::max((text ? text->width(b.label, 16, true) : 0) + 40, 120.0f));
    }
    o.d = dialog_layout(app.ui_width, app.ui_height, o.body.size(), widths, m.text_field, m.progress);
    return o;
}

// Whether an ordinary dialog's panel hides what lies under it: its colour
// is opaque (not in every look).
bool ordinary_panel_opaque() { return palette::control.a >= 1; }

// The middle of a panel with rounded corners: what it hides whole.
std::optional<SDL_FRect> panel_middle(const SDL_FRect& p) {
    // At a round factor of 1 the inset is 18, so a 620 x 300 panel yields a middle of 584 x 264.
    const float in = 16 * draw::round_factor() + 2;
    if (p.w <= 2 * in || p.h <= 2 * in) return std::nullopt;
    return SDL_FRect{p.x + in, p.y + in, p.w - 2 * in, p.h - 2 * in};
}

void draw_ordinary_dialog(App& app, const OrdinaryDialog& o) {
    Modal& m = app.modal;
    Text* text = app.text;
    const std::vector<std::string>& body = o.body;
    const DialogLayout& d = o.d;

    draw::round_rect({d.px, d.py, d.pw, d.ph}, 16, palette::control);
    draw::round_rect_outline({d.px, d.py, d.pw, d.ph}, 16, 1, palette::divider);
    if (text) {
        text->draw(m.title, d.px + 28, d.py + 30, 22, palette::text, true);
        float y = d.body_y;
        for (size_t i = 0; i < d.body_shown; ++i) {
            // A body cut short ends in "..." on its last shown line.
            const bool cut = i + 1 == d.body_shown && d.body_shown < body.size();
            text->draw(cut ? verbatim("...") : body[i], d.px + 28, y, 16, palette::text_dim, false);
            y += kLine;
        }
    }
    // A negative progress means that the dialog has no bar; zero still draws one.
    if (m.progress >= 0) {
        draw::round_rect({d.px + 28, d.progress_y, d.tw, 10}, 5, palette::panel);
        draw::round_rect({d.px + 28, d.progress_y, progress_fill(d.tw, m.progress), 10}, 5, palette::accent);
    }
    if (m.text_field) draw_path_field(app, m, {d.px + 28, d.field_y, d.tw, 44});

    m.button_rects = d.buttons;
    for (size_t i = 0; i < m.buttons.size(); ++i) {
        const SDL_FRect& r = d.buttons[i];
        const bool focused = i == m.focused;
        SDL_FColor fill =
            app.pointer_mode && inside(r, app.pointer_x, app.pointer_y) ? palette::control_hot : palette::panel;
        // Focus overrides the pointer's hover colour, and a dangerous button shows its danger
        // colour only while focused.
        if (focused) fill = m.buttons[i].danger ? palette::danger : palette::accent;
        draw::round_rect(r, 8, fill);
        if (text) {
            const float lw = text->width(m.buttons[i].label, 16, true);
            text->draw(m.buttons[i].label, r.x + r.w / 2 - lw / 2, r.y + 12.44f, 16,
                       focused ? palette::on_accent : palette::text, true);
        }
    }
}

}  // namespace

DialogLayout dialog_layout(float ui_width, float ui_height, size_t body_lines, const std::vector<float>& widths,
                           bool text_field, float progress) {
    DialogLayout d;
    d.pw = std::min(ui_width - 64, 620.0f);
    d.tw = d.pw - 56;
    std::vector<float> row_widths;
    for (size_t i = 0; i < widths.size();) {
        std::vector<size_t> row{i};
        float width = widths[i++];
        // A row's first button is taken without this test, so one wider than the text width still
        // gets a row and the loop advances. With 564 px of text width, three 200 px buttons split:
        // two need 412, a third would need 624.
        while (i < widths.size() && width + kButtonGap + widths[i] <= d.tw) {
            width += kButtonGap + widths[i];
            row.push_back(i++);
        }
        d.rows.push_back(std::move(row));
        row_widths.push_back(width);
    }
    // The fixed parts with one button row: 30 above the title, 41.04 down to the body, 20 below
    // it, 8 above the buttons, 46 for them and 30 beneath.
    d.ph = 175.04f;
    if (d.rows.size() >= 2) d.ph += static_cast<float>(d.rows.size() - 1) * kRowPitch;
    if (text_field) d.ph += 56;
    if (progress >= 0) d.ph += 26;
    // The body gives way, so that the buttons stay inside the window with the
    // 20 px margin above and below.
    const float room = std::floor((ui_height - 40 - d.ph) / kLine);
    // Clamped before the cast, since converting a negative float to size_t is undefined. A 720 px
    // high window with one row and no extras has room for 23 lines.
    d.body_shown = std::min(body_lines, static_cast<size_t>(std::max(room, 0.0f)));
    d.ph += kLine * static_cast<float>(d.body_shown);
    d.px = (ui_width - d.pw) / 2;
    d.py = std::max((ui_height - d.ph) / 2, 20.0f);

    d.body_y = d.py + 30 + 41.04f;
    float y = d.body_y + kLine * static_cast<float>(d.body_shown) + 20;
    d.progress_y = y;
    // These steps of 26 and 56 must equal those added to the height above, or the buttons leave
    // their place in the panel.
    if (progress >= 0) y += 26;
    d.field_y = y;
    if (text_field) y += 56;

    d.buttons.resize(widths.size());
    const float right = d.px + d.pw - 28;
    for (size_t r = 0; r < d.rows.size(); ++r) {
        const float top = y + 8 + static_cast<float>(r) * kRowPitch;
        // Each row is right-aligned by its own width, gaps included.
        float x = right - row_widths[r];
        for (size_t i : d.rows[r]) {
            d.buttons[i] = {x, top, widths[i], kButtonH};
            x += widths[i] + kButtonGap;
        }
    }
    return d;
}

// At 564 px, progress 0.5 fills 282, 1.5 stops at 564, and 0 still gives 10, as wide as the bar is
// high.
float progress_fill(float tw, float progress) { return std::max(tw * std::min(progress, 1.0f), 10.0f); }

SDL_FColor draw_dialog_panel(App& app, const SDL_FRect& panel) {
    draw::rect_beside({0, 0, app.ui_width, app.ui_height}, dimming(), panel, 16);
    const SDL_FColor colour = draw::over(palette::background, palette::control);
    draw::round_rect(panel, 16, colour);
    return colour;
}

std::optional<SDL_FRect> dialog_cover(const App& app) {
    if (!app.modal_open) return std::nullopt;
    if (app.modal.text_field && app.modal.osk_shown) return panel_middle(keyboard_panel(app));
    if (!ordinary_panel_opaque()) return std::nullopt;
    const DialogLayout d = ordinary_dialog(app).d;
    return panel_middle({d.px, d.py, d.pw, d.ph});
}

void draw_dialog(App& app) {
    if (!app.modal_open) return;
    // Drops the last frame's rectangles, which the keyboard path would otherwise leave in place.
    app.modal.button_rects.clear();
    if (app.modal.text_field && app.modal.osk_shown) {
        draw_keyboard_dialog(app);
    } else {
        const OrdinaryDialog o = ordinary_dialog(app);
        const SDL_FRect all{0, 0, app.ui_width, app.ui_height};
        // Where the opaque panel will cover the window, the dimming would
        // only be covered: at 2560 x 1440 the whole window's is a
        // millisecond and a half of blending.
        if (ordinary_panel_opaque()) {
            draw::rect_beside(all, dimming(), {o.d.px, o.d.py, o.d.pw, o.d.ph}, 16);
        } else {
            draw::rect(all, dimming());
        }
        draw_ordinary_dialog(app, o);
    }
}

}  // namespace q9launcher
