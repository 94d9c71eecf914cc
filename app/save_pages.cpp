/*
 * Small drawing helpers that take plain coordinates and the App and keep nothing between calls.
 * Text work needs the App's Text: without it widths are 0 and the empty-state box is drawn bare.
 * The focus and hover tests read the App's input state and both fail while a dialog is open.
 */
#include "app/save_pages.h"

#include <algorithm>

#include "app/app.h"
#include "app/ui.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

bool shows_focus(const App& app, int index) { return app.page_focus && !app.modal_open && app.focus == index; }

bool shows_hover(const App& app, const SDL_FRect& rect) {
    return app.pointer_mode && !app.modal_open && inside(rect, app.pointer_x, app.pointer_y);
}

void progress_bar(const SDL_FRect& bar, float fraction, SDL_FColor colour) {
    const float r = bar.h / 2;
    draw::round_rect(bar, r, draw::alpha(palette::text_faint, 0.35f));
    const float f = std::clamp(fraction, 0.0f, 1.0f);
    // A fill narrower than the bar's height could not hold its two round ends, so a 200 x 8 bar at
    // 0.01 gets 8 units, not 2. Zero draws no fill.
    if (f > 0) draw::round_rect({bar.x, bar.y, std::max(f * bar.w, bar.h), bar.h}, r, colour);
}

std::string fill(App& app, const char* format, const std::string& value) {
    return q9settings::translate_format(format, value, app.text ? app.text->language : std::string());
}

float text_width(App& app, std::string_view text, float size, bool bold) {
    return app.text ? app.text->width(text, size, bold) : 0;
}

float empty_state_box(App& app, float x, float y, float w, std::string_view title, std::string_view paragraph,
                      const std::vector<std::string>& lines) {
    const float inner = w - 48;
    const auto count = [&](std::string_view t, float size) {
        return app.text ? static_cast<float>(app.text->wrap(t, size, inner, false).size()) : 1.0f;
    };
    // The box goes under the text, so its height is counted from wrapped lines first, with the
    // steps used below. A two-line paragraph and one single-line error give 33.08 + 42.24 + 25.82
    // = 101.14, and 145.14 is returned.
    float h = 33.08f + count(paragraph, 16) * 21.12f;
    for (const std::string& line : lines) h += 8 + count(line, 13.5f) * 17.82f;
    draw::round_rect({x, y, w, h + 44}, 12, palette::panel);
    draw::rect({x, y + 14, 4, h + 16}, palette::accent);
    if (app.text) {
        app.text->draw(title, x + 24, y + 22, 19, palette::text, true);
        float ly = y + 22 + 33.08f;
        ly += draw_paragraph(app, paragraph, false, x + 24, ly, inner, 16, palette::text_dim);
        for (const std::string& line : lines) {
            ly += 8;
            ly += draw_paragraph(app, line, false, x + 24, ly, inner, 13.5f, palette::danger);
        }
    }
    return h + 44;
}

}  // namespace q9launcher
