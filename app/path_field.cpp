#include "app/path_field.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/events.h"
#include "app/main_loop.h"
#include "app/modal.h"
#include "core/game_check.h"
#include "core/paths.h"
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

// Says in the dialog that an edit was refused for the length, or takes
// that back after an edit that went through.
void note_length(Modal& m, bool refused) {
    if (refused) {
        m.body = kPathTooLong;
    } else if (m.body == kPathTooLong) {
        m.body = kPathEntryBody;
    }
}

// Runs one edit of the field; when it leaves a text longer than any path can
// be, the text and cursor from before come back and the dialog says why.
template <typename Edit>
auto guarded_edit(App& app, Edit edit) {
    Modal& m = app.modal;
    const TextEdit before = m.edit;
    auto result = edit();
    const bool refused = app.modal_open && m.text_field && m.edit.text.size() > kPathFieldMax;
    if (refused) m.edit = before;
    if (app.modal_open && m.text_field) note_length(m, refused);
    return result;
}

void paste_clipboard(App& app) {
    char* clip = SDL_GetClipboardText();
    if (!clip) return;
    // SDL gives an empty text, not null, when the clipboard holds none. A
    // paste that would not fit is refused whole, before it is inserted.
    if (*clip) {
        const std::string pasted = clean_pasted_path(clip);
        const TextEdit& edit = app.modal.edit;
        const bool refused = (edit.all_selected ? 0 : edit.text.size()) + pasted.size() > kPathFieldMax;
        if (!refused) app.modal.edit.insert(pasted);
        note_length(app.modal, refused);
    }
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

// The code point boundaries from `from` to `to`, both included, as
// utf8_next walks them.
std::vector<size_t> boundaries_forward(std::string_view text, size_t from, size_t to) {
    std::vector<size_t> out{from};
    while (out.back() < to) out.push_back(std::min(utf8_next(text, out.back()), to));
    return out;
}

// The boundaries from `from` back to 0, both included, as utf8_prev walks them.
std::vector<size_t> boundaries_back(std::string_view text, size_t from) {
    std::vector<size_t> out{from};
    while (out.back() > 0) out.push_back(utf8_prev(text, out.back()));
    return out;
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
    m.edit.text = text.substr(0, kPathFieldMax);
    m.edit.cursor = m.edit.text.size();
    m.on_text = [&app, kind](const std::string& path) { apply_typed_path(app, kind, path); };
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
    carry_out(app, guarded_edit(app, [&] { return osk_press(m.osk_state, m.osk_keys, index, m.edit); }));
}

void path_pad_button(App& app, SDL_GamepadButton button) {
    if (!path_entry_open(app)) return;
    Modal& m = app.modal;
    carry_out(app, guarded_edit(app, [&] {
                  return q9launcher::path_pad_button(m.osk_state, m.osk_keys, m.osk_focus, button, m.edit);
              }));
}

void path_field_key(App& app, const SDL_Event& e) {
    if (!path_entry_open(app)) return;
    TextEdit& edit = app.modal.edit;
    if (e.type == SDL_EVENT_TEXT_INPUT) {
        if (e.text.text) guarded_edit(app, [&] { return (edit.insert(e.text.text), 0); });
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
        case SDLK_A:
            if (e.key.mod & (SDL_KMOD_CTRL | SDL_KMOD_GUI)) edit.select_all();
            break;
        case SDLK_HOME: edit.home(); break;
        case SDLK_END: edit.end(); break;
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

void apply_typed_path(App& app, DialogKind kind, const std::string& typed) {
    const std::string path = expand_home(typed, std::getenv("HOME"));
    const bool game_data = kind == DialogKind::GameFolder || kind == DialogKind::GameImage;
    if (game_data && app.game_check.ok) {
        // A slip of the keyboard must not cost the player working game data.
        const GameCheck check = check_game_folder(path_from_utf8(path), app.program_test);
        const bool inside =
            !check.ok && !check.found_in.empty() && check_game_folder(check.found_in, app.program_test).ok;
        if (!check.ok && !inside) {
            app.game_note = "The path typed was not taken: the game data in use stays. " + check.summary;
            return;
        }
    }
    apply_chosen_path(app, kind, path);
}

std::string expand_home(std::string_view typed, const char* home) {
    if (!home || !*home || typed.empty() || typed[0] != '~') return std::string(typed);
    if (typed.size() > 1 && typed[1] != '/') return std::string(typed);  // ~name: another user's, left as typed
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + std::string(typed.substr(1));
}

size_t field_scroll_for(std::string_view text, size_t cursor, size_t scroll, float area,
                        const std::function<float(std::string_view)>& width) {
    const size_t c = std::min(cursor, text.size());
    size_t f = std::min(scroll, text.size());
    if (c < f) {
        f = c;
    } else if (f < c) {
        // The text from a boundary to the cursor narrows as the boundary moves
        // on: the first one whose rest fits is found by bisection.
        const std::vector<size_t> ahead = boundaries_forward(text, f, c);
        size_t lo = 0, hi = ahead.size() - 1;  // ahead[hi] (the cursor) always ends the walk
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (width(text.substr(ahead[mid], c - ahead[mid])) > area - 4) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        f = ahead[lo];
    }
    // The text from a boundary to the end widens as the boundary moves back:
    // the earliest one whose rest still fits, again by bisection.
    const std::vector<size_t> back = boundaries_back(text, f);
    size_t lo = 0, hi = back.size() - 1;
    while (lo < hi) {
        const size_t mid = hi - (hi - lo) / 2;
        if (width(text.substr(back[mid])) > area) {
            hi = mid - 1;
        } else {
            lo = mid;
        }
    }
    return back[lo];
}

size_t field_cursor_at(std::string_view text, size_t scroll, float left, float x,
                       const std::function<float(std::string_view)>& width) {
    const size_t from = std::min(scroll, text.size());
    const std::vector<size_t> ahead = boundaries_forward(text, from, text.size());
    const auto right_of = [&](size_t i) { return left + width(text.substr(from, ahead[i] - from)); };
    // The first boundary at or right of x; the nearest is it or the one before.
    size_t lo = 0, hi = ahead.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (right_of(mid) < x) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    size_t best = std::min(lo, ahead.size() - 1);
    if (lo > 0 && (lo == ahead.size() || std::fabs(right_of(lo - 1) - x) <= std::fabs(right_of(lo) - x))) best = lo - 1;
    // The first of equals: boundaries with nothing drawn between them share an x.
    const float at = right_of(best);
    lo = 0;
    hi = best;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (right_of(mid) < at) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return ahead[lo];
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
    if (modal.edit.all_selected) {
        const float shown = std::min(width(std::string_view(text).substr(f)), area);
        draw::rect({rect.x + 12, rect.y + (rect.h - kFieldLine) / 2, shown, kFieldLine},
                   draw::alpha(palette::accent, 0.35f));
    }
    if (app.text) {
        app.text->draw(verbatim(std::string_view(text).substr(f)), rect.x + 12, rect.y + (rect.h - kFieldLine) / 2,
                       kFieldTextSize, palette::text, false);
    }
    // The caret blinks by half seconds; with the on-screen keyboard it stays.
    const double now = ui_seconds(app);
    const bool caret_on = modal.osk_shown || static_cast<long long>(now * 2) % 2 == 0;
    if (!modal.osk_shown) want_blink_at(app, (std::floor(now * 2) + 1) / 2);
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
