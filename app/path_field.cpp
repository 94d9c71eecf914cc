#include "app/path_field.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include "app/app.h"
#include "app/chosen_path.h"
#include "app/events.h"
#include "app/modal.h"
#include "ui/draw.h"
#include "ui/osk.h"
#include "ui/text.h"
#include "ui/text_edit.h"

namespace q9launcher {

namespace {

constexpr float kFieldTextSize = 16;
constexpr float kFieldLine = 21.12f;  // a 16 px line

bool path_entry_open(const App& app) { return app.modal_open && app.modal.text_field; }

bool system_keyboard_wanted() {
    return system_keyboard_allowed(std::getenv("Q9LAUNCHER_SYSTEM_KEYBOARD"), SDL_HasScreenKeyboardSupport());
}

// Lets the system show its own screen keyboard beside the launcher's when
// it has one and the player has not switched it off.
void set_screen_keyboard_hint() {
    if (system_keyboard_wanted()) {
        SDL_SetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD, "1");
    } else {
        SDL_ResetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    }
}

void paste_clipboard(App& app) {
    char* clip = SDL_GetClipboardText();
    if (!clip) return;
    // SDL gives an empty text, not null, when the clipboard holds none.
    if (*clip) app.modal.edit.insert(clean_pasted_path(clip));
    SDL_free(clip);
}

// What a key press or controller button asks of the dialog.
void carry_out(App& app, OskResult result) {
    switch (result) {
        case OskResult::done: finish_path_entry(app, true); break;
        case OskResult::cancel: finish_path_entry(app, false); break;
        case OskResult::paste: paste_clipboard(app); break;
        case OskResult::system_keyboard:
            if (app.window) SDL_StopTextInput(app.window);
            set_screen_keyboard_hint();
            if (app.window) SDL_StartTextInput(app.window);
            break;
        case OskResult::nothing: break;
    }
}

float field_width(App& app, std::string_view piece) {
    return app.text ? app.text->width(verbatim(piece), kFieldTextSize, false) : 0.0f;
}

void draw_keyboard_icon(const SDL_FRect& b, SDL_FColor colour) {
    draw::round_rect_outline(b, 4, 1.5f, colour);
    const float s = std::max((b.w - 12) / 9, 2.0f);
    const float y0 = b.y + (28 - (3 * s + 4)) / 2;
    for (int i = 0; i < 5; ++i) {
        const float x = b.x + 6 + static_cast<float>(i) * 1.8f * s;
        draw::rect({x, y0, s, s}, colour);
        draw::rect({x, y0 + s + 2, s, s}, colour);
    }
    draw::rect({b.x + 0.28f * b.w, y0 + 2 * (s + 2), 0.44f * b.w, s}, colour);
}

}  // namespace

void ask_path(App& app, DialogKind kind, const std::string& title, const std::string& text) {
    Modal m;
    m.title = title;
    m.body = kPathEntryBody;
    m.buttons = {ModalButton{"OK", {}, false}, ModalButton{"Cancel", {}, false}};
    m.focused = 0;
    m.text_field = true;
    m.edit.text = text;
    m.edit.cursor = text.size();
    m.on_text = [&app, kind](const std::string& path) { apply_chosen_path(app, kind, path); };
    open_modal(app, std::move(m));
    if (app.pad_mode || app.touch_pointer) {
        open_osk(app);
        set_screen_keyboard_hint();
    } else {
        SDL_ResetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    }
    if (app.window) SDL_StartTextInput(app.window);
}

void open_osk(App& app) {
    if (!path_entry_open(app)) return;
    Modal& m = app.modal;
    m.osk_shown = true;
    m.osk_keys = osk_layout(system_keyboard_wanted());
    m.osk_state = OskState{};
    m.osk_focus = osk_start_focus(m.osk_keys);
}

void osk_key(App& app, int index) {
    if (!path_entry_open(app)) return;
    Modal& m = app.modal;
    m.osk_focus = index;
    carry_out(app, osk_press(m.osk_state, m.osk_keys, index, m.edit));
}

void path_pad_button(App& app, SDL_GamepadButton button) {
    if (!path_entry_open(app)) return;
    Modal& m = app.modal;
    carry_out(app, q9launcher::path_pad_button(m.osk_state, m.osk_keys, m.osk_focus, button, m.edit));
}

void path_field_key(App& app, const SDL_Event& e) {
    if (!path_entry_open(app)) return;
    TextEdit& edit = app.modal.edit;
    if (e.type == SDL_EVENT_TEXT_INPUT) {
        if (e.text.text) edit.insert(e.text.text);
        return;
    }
    if (e.type != SDL_EVENT_KEY_DOWN) return;
    switch (e.key.key) {
        case SDLK_BACKSPACE: edit.erase_back(); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: finish_path_entry(app, true); break;
        case SDLK_ESCAPE: finish_path_entry(app, false); break;
        case SDLK_V:
            if (e.key.mod & (SDL_KMOD_CTRL | SDL_KMOD_GUI)) paste_clipboard(app);
            break;
        case SDLK_DELETE: edit.erase_forward(); break;
        case SDLK_HOME: edit.cursor = 0; break;
        case SDLK_END: edit.cursor = edit.text.size(); break;
        case SDLK_RIGHT: edit.right(); break;
        case SDLK_LEFT: edit.left(); break;
        default: break;
    }
}

void end_text_input(App& app) {
    if (app.window) SDL_StopTextInput(app.window);
    SDL_ResetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    app.osk_delete_repeat = Repeat{};
}

void finish_path_entry(App& app, bool accept) {
    if (!app.modal_open) return;
    // Copies: closing the dialog destroys them, and the callback may open
    // another dialog.
    const std::function<void(const std::string&)> on_text = app.modal.on_text;
    const std::string text = app.modal.edit.text;
    close_modal(app);
    end_text_input(app);
    if (accept && on_text && !text.empty()) on_text(text);
}

size_t field_scroll_for(std::string_view text, size_t cursor, size_t scroll, float area,
                        const std::function<float(std::string_view)>& width) {
    const size_t c = std::min(cursor, text.size());
    size_t f = std::min(scroll, text.size());
    if (c < f) {
        f = c;
    } else {
        while (f < c && width(text.substr(f, c - f)) > area - 4) f = utf8_next(text, f);
    }
    while (f > 0) {
        const size_t p = utf8_prev(text, f);
        if (width(text.substr(p)) > area) break;
        f = p;
    }
    return f;
}

size_t field_cursor_at(std::string_view text, size_t scroll, float left, float x,
                       const std::function<float(std::string_view)>& width) {
    size_t b = std::min(scroll, text.size());
    size_t best = b;
    float best_distance = 1e30f;
    while (true) {
        const float d = std::fabs(left + width(text.substr(scroll, b - scroll)) - x);
        if (d < best_distance) {
            best_distance = d;
            best = b;
        }
        if (b >= text.size()) break;
        b = utf8_next(text, b);
    }
    return best;
}

void draw_path_field(App& app, Modal& modal, const SDL_FRect& rect) {
    modal.field_rect = rect;
    draw::round_rect(rect, 8, palette::background);
    draw::round_rect_outline(rect, 8, 1.5f, palette::accent);

    const SDL_FRect button{rect.x + rect.w - 52, rect.y + (rect.h - 28) / 2, 42, 28};
    modal.osk_button_rect = button;
    const bool hot = modal.osk_shown || (app.pointer_mode && inside(button, app.pointer_x, app.pointer_y));
    draw_keyboard_icon(button, hot ? palette::accent_hot : palette::text_faint);

    const std::string& text = modal.edit.text;
    const float area = rect.w - 76;
    const auto width = [&app](std::string_view piece) { return field_width(app, piece); };
    const size_t c = std::min(modal.edit.cursor, text.size());
    const size_t f = field_scroll_for(text, c, modal.field_scroll, area, width);
    modal.field_scroll = f;

    std::optional<SDL_Rect> old_clip;
    if (app.renderer) {
        if (SDL_RenderClipEnabled(app.renderer)) {
            SDL_Rect r;
            SDL_GetRenderClipRect(app.renderer, &r);
            old_clip = r;
        }
        const SDL_Rect clip{static_cast<int>(rect.x + 10), static_cast<int>(rect.y + 2), static_cast<int>(area + 4),
                            static_cast<int>(rect.h - 4)};
        SDL_SetRenderClipRect(app.renderer, &clip);
    }
    if (app.text) {
        app.text->draw(verbatim(std::string_view(text).substr(f)), rect.x + 12, rect.y + (rect.h - kFieldLine) / 2,
                       kFieldTextSize, palette::text, false);
    }
    const bool caret_on = modal.osk_shown || static_cast<long long>(ui_seconds(app) * 2) % 2 == 0;
    if (caret_on) {
        const float cx = rect.x + 12 + width(std::string_view(text).substr(f, c - f)) + 1;
        draw::rect({cx, rect.y + 11, 2, rect.h - 22}, palette::accent);
    }
    if (app.renderer) SDL_SetRenderClipRect(app.renderer, old_clip ? &*old_clip : nullptr);
    if (f > 0) {
        SDL_FColor clear = palette::background;
        clear.a = 0;
        draw::gradient({rect.x + 10, rect.y + 2, 16, rect.h - 4}, palette::background, clear, palette::background,
                       clear);
    }
}

}  // namespace q9launcher
