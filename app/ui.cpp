/*
 * Registers a frame's controls and paints the plain ones. For a button, button_row measures the
 * label, place_in_row turns the width into a rectangle, and ui_button adds the widget and then
 * draws it with the colours button_look picks. Registration has to come first, because the index
 * it returns is what is compared with App::focus. Long pages use page_view, near_focus and
 * row_show to decide how much of each row to build.
 */
#include "app/ui.h"

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/chrome.h"
#include "app/frame.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

// The height of a text line as a multiple of its font size: 16 px text takes 21.12 px, the figure
// draw_plain_button has written out.
constexpr float kLineBox = 1.32f;

}  // namespace

// The right and bottom edges are left out, so of two rectangles that share an edge only one takes
// a click on it.
bool inside(const SDL_FRect& r, float px, float py) {
    return px >= r.x && px < r.x + r.w && py >= r.y && py < r.y + r.h;
}

int ui_add(Ui& ui, Widget&& widget) {
    ui.widgets->push_back(std::move(widget));
    return static_cast<int>(ui.widgets->size()) - 1;
}

int ui_stub(Ui& ui, SDL_FRect rect) {
    Widget w;
    w.rect = rect;
    return ui_add(ui, std::move(w));
}

PageView page_view(const App& app) { return {kPageTop, page_bottom(app)}; }

// For a row of 3 widgets starting at index 20, with a reach of 8, this holds for a focus from 12
// to 30.
bool near_focus(const App& app, int first, int count) {
    return app.focus >= first - kFocusReach && app.focus < first + count + kFocusReach;
}

// With a view from 100 to 700 the reach is 600: a row at 710 to 760 is registered, one starting at
// 1300 is a stub unless the focus is near. A row that only touches the view's edge is not drawn.
RowShow row_show(const PageView& view, float top, float bottom, bool focus_near) {
    if (bottom > view.top && top < view.bottom) return RowShow::drawn;
    const float reach = view.bottom - view.top;
    if (focus_near || (bottom > view.top - reach && top < view.bottom + reach)) return RowShow::registered;
    return RowShow::stub;
}

ButtonLook button_look(int style, bool enabled, bool focused, bool hovered, bool game_look, float height) {
    ButtonLook look;
    // A disabled button can hold the focus and then still lights up, except in the primary style;
    // the pointer alone does not light it.
    const bool highlighted = focused || (hovered && enabled);
    const SDL_FColor normal_fill = highlighted ? palette::control_hot : palette::control;
    switch (style) {
        case kPrimaryButton:
            look.fill = !enabled ? palette::control : highlighted ? palette::accent_hot : palette::accent;
            look.label = enabled ? palette::on_accent : palette::text_faint;
            break;
        case kDangerButton:
            look.fill = normal_fill;
            look.label = enabled ? palette::danger : palette::text_faint;
            break;
        case kQuietButton:
            look.fill = highlighted ? palette::control_hot : draw::alpha(palette::control, 0.6f);
            look.label = enabled ? palette::text : palette::text_faint;
            break;
        default:
            look.fill = normal_fill;
            look.label = enabled ? palette::text : palette::text_faint;
            break;
    }
    if ((style == kNormalButton || style == kQuietButton) && game_look) {
        // The plain palette's outline is transparent; the game's look gives it a colour.
        look.outline = true;
        look.outline_colour = enabled ? palette::outline : draw::alpha(palette::outline, 0.35f);
        look.outline_width = 1;
    } else if (style == kDangerButton && enabled) {
        look.outline = true;
        look.outline_colour = draw::alpha(palette::danger, 0.7f);
        look.outline_width = 1.5f;
    }
    look.ring = focused;
    look.bold = style == kPrimaryButton || focused;
    // button_row measures with the same sizes and the same 56 px limit; change both together, or
    // buttons no longer match their labels.
    look.label_size = style == kPrimaryButton && height >= 56 ? 19.0f : 16.0f;
    return look;
}

int ui_button(Ui& ui, SDL_FRect rect, const std::string& label, int style, bool enabled, const std::string& description,
              std::function<void()> action) {
    App& app = *ui.app;
    Widget w;
    w.rect = rect;
    w.description = description;
    // A disabled button keeps its place in the list with an empty callback, so the indexes of the
    // widgets after it do not depend on whether it is enabled.
    if (enabled) w.on_press = std::move(action);
    const int i = ui_add(ui, std::move(w));
    if (!ui.drawing) return i;

    const bool focused = app.page_focus && !app.modal_open && app.focus == i;
    const bool hovered = app.pointer_mode && !app.modal_open && inside(rect, app.pointer_x, app.pointer_y);
    const ButtonLook look = button_look(style, enabled, focused, hovered, app.game_look, rect.h);
    draw::round_rect(rect, 8, look.fill);
    if (look.outline) draw::round_rect_outline(rect, 8, look.outline_width, look.outline_colour);
    if (look.ring) {
        // The ring lies 3 px outside the button, so its radius is 8 + 3 = 11 to keep the corners
        // parallel.
        draw::round_rect_outline({rect.x - 3, rect.y - 3, rect.w + 6, rect.h + 6}, 11, 2, palette::accent);
    }
    if (app.text && !label.empty()) {
        // A label longer than its button in a language is drawn smaller, and
        // cut only when even 12 px do not fit.
        const FittedText shown = fit_text(*app.text, label, look.label_size, rect.w - 16, look.bold, 12);
        app.text->draw(shown.text, rect.x + rect.w / 2 - shown.width / 2,
                       rect.y + (rect.h - kLineBox * shown.size) / 2, shown.size, look.label, look.bold);
    }
    return i;
}

// In a row 300 wide with a gap of 10, three buttons of 140 go to 0, then 150 (ending at 290), then
// onto a new line, as 300 + 140 passes the edge. A button wider than the row is narrowed to it,
// and a line's first button never wraps, so no empty line appears.
SDL_FRect place_in_row(ButtonRow& row, float label_width, float min_width) {
    const float bw = std::min(std::max(min_width, label_width), row.width);
    if (row.next_x > row.left && row.next_x + bw > row.left + row.width) {
        row.y += row.height + row.gap;
        row.next_x = row.left;
    }
    const SDL_FRect rect{row.next_x, row.y, bw, row.height};
    row.next_x += bw + row.gap;
    return rect;
}

void button_row(ButtonRow& row, const std::string& label, int style, bool enabled, const std::string& description,
                std::function<void()> action, float min_width) {
    float lw = 0;
    if (!label.empty() && row.ui->app->text) {
        // Measured bold even when drawn regular, so that a button keeps its
        // size when it gets the focus.
        const float size = row.height >= 56 && style == kPrimaryButton ? 19.0f : 16.0f;
        // The 36 px are padding, more than the 16 px ui_button keeps free, so a label is shrunk
        // only when the row's width limits the button.
        lw = row.ui->app->text->width(label, size, true) + 36;
    }
    const SDL_FRect rect = place_in_row(row, lw, min_width);
    ui_button(*row.ui, rect, label, style, enabled, description, std::move(action));
}

float draw_paragraph(App& app, std::string_view text, bool bold, float x, float y, float width, float size,
                     SDL_FColor colour) {
    // Without a text renderer the height is 0, so a page that stacks by the returned value leaves
    // no room for the text.
    if (!app.text) return 0;
    const std::vector<std::string> lines = app.text->wrap(text, size, width, bold);
    for (size_t k = 0; k < lines.size(); ++k) {
        app.text->draw(lines[k], x, y + static_cast<float>(k) * kLineBox * size, size, colour, bold);
    }
    return static_cast<float>(lines.size()) * kLineBox * size;
}

void draw_plain_button(App& app, const SDL_FRect& rect, const std::string& label, bool primary) {
    // Unlike ui_button this ignores modal_open, so the button also lights up under the pointer
    // while a modal is open.
    const bool hovered = app.pointer_mode && inside(rect, app.pointer_x, app.pointer_y);
    const SDL_FColor fill =
        primary ? (hovered ? palette::accent_hot : palette::accent) : (hovered ? palette::control_hot : palette::panel);
    draw::round_rect(rect, 8, fill);
    if (!app.text) return;
    // The label is neither shrunk nor cut here: the caller must pass a rectangle wide enough for
    // it at 16 px bold.
    const float lw = app.text->width(label, 16, true);
    app.text->draw(label, rect.x + rect.w / 2 - lw / 2, rect.y + (rect.h - 21.12f) / 2, 16,
                   primary ? palette::on_accent : palette::text, true);
}

}  // namespace q9launcher
