/*
 * Turns navigation actions and mouse presses into changes of the App's page, focus and scroll, or
 * into calls of a widget's callbacks. Input goes to whatever lies on top: an open dialog first,
 * then the file list, then the page list or the page's widgets. The focus is an index into
 * app.widgets, a list that can change under it, so it is clamped or checked before it is used as
 * one. Callbacks run through `call`, and nothing reads the widget after its callback has returned.
 */
#include "app/nav.h"

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_mouse.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/app.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/showroom.h"
#include "app/ui.h"
#include "core/page_helpers.h"

namespace q9launcher {

namespace {

constexpr int kSettingsPage = 3;
constexpr int kControllersPage = 4;
constexpr int kShowroomPage = 9;

// Below the page's content: the frame clamps it to the page's end.
constexpr float kScrollToEnd = 1000000;

// Rows that share at least this much height are side by side; a widget may
// overlap the one it is above or below by this much.
constexpr float kOverlap = 2;

bool valid(const std::vector<Widget>& widgets, int i) { return i >= 0 && static_cast<size_t>(i) < widgets.size(); }

// The widget list must not be empty: with size 0 the upper bound would be -1, below the lower
// bound, which std::clamp does not allow. Callers test for that first. A focus of 7 in a list of 5
// becomes 4.
int clamped_focus(const App& app) { return std::clamp(app.focus, 0, static_cast<int>(app.widgets.size()) - 1); }

// Callbacks run from a copy: one may do what replaces the widget list.
template <typename F, typename... Args>
void call(const F& callback, Args... args) {
    F copy = callback;
    copy(args...);
}

// `nav` and widget_secondary stop on either condition; the mouse functions test app.child alone,
// so a pending start does not hold them back.
bool game_watched_or_starting(const App& app) { return app.child.has_value() || app.auto_start_at > 0; }

bool path_entry_open(const App& app) { return app.modal_open && app.modal.text_field; }

// The event an own list or a path-entry dialog gets for a press of the
// mouse, in logical coordinates.
SDL_Event mouse_press(float x, float y, uint8_t button) {
    // The event is built by hand and passed straight to a handler, never through SDL's queue.
    // Fields not set below stay zero.
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.button = button;
    e.button.down = true;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    return e;
}

void page_tabs(App& app, bool up) {
    if (app.page == kSettingsPage) {
        const q9settings::Content content = settings_page_content(app);
        // The content's tabs and the page's own launcher tab.
        const size_t n = content.tabs.size();
        // There are n + 1 tabs, so adding n is one step back without going negative. With n = 4,
        // up from tab 0 gives 4 and down from tab 4 gives 0.
        app.settings_tab = (app.settings_tab + (up ? n : 1)) % (n + 1);
    } else if (app.page == kControllersPage) {
        // With two tabs both directions are the same toggle. The tab stays put while button_test
        // is set.
        if (!app.button_test) app.pads_tab = app.pads_tab == 0 ? 1 : 0;
    } else if (app.page == kShowroomPage) {
        step_showroom_car(app, up ? -1 : 1);
    }
}

void nav_in_page(App& app, NavAction action) {
    // A page without widgets has nothing to focus, so only the two actions that leave it have an
    // effect. The return also guards clamped_focus below.
    if (app.widgets.empty()) {
        if (action == NavAction::back || action == NavAction::left) app.page_focus = false;
        return;
    }
    const Widget& w = app.widgets[static_cast<size_t>(clamped_focus(app))];
    switch (action) {
        case NavAction::up:
        case NavAction::down: {
            // The raw focus is passed on purpose of its range check: an index outside the list
            // yields 0, which puts the focus on the first widget.
            const int t = nearest_widget(app, app.focus, action);
            if (t >= 0) {
                app.focus = t;
            } else if (action == NavAction::up) {
                // With nothing above, the focus stays and the page scrolls to its top, which shows
                // content that lies above the first widget.
                app.page_scroll[static_cast<size_t>(app.page)] = 0;
            } else {
                // The end stays shown: following the focus would scroll back.
                app.page_scroll[static_cast<size_t>(app.page)] = kScrollToEnd;
                clamp_page_scroll(app);
                // `nav` set this flag at the start of the same action, so it has to be cleared
                // here, afterwards. The next action sets it again and the view follows the focus
                // once more.
                app.keep_focus_visible = false;
            }
            break;
        }
        case NavAction::left:
        case NavAction::right: {
            // A widget with on_step takes both directions, so Left on it neither moves sideways
            // nor leaves the page; Back still does.
            if (w.on_step) {
                call(w.on_step, action == NavAction::left ? -1 : 1);
                break;
            }
            const int t = nearest_widget(app, app.focus, action);
            if (t >= 0) {
                app.focus = t;
            } else if (action == NavAction::left) {
                // Left with no neighbour goes back to the page list; Right with no neighbour does
                // nothing.
                app.page_focus = false;
            }
            break;
        }
        case NavAction::select:
            if (w.on_press) call(w.on_press);
            break;
        case NavAction::back: app.page_focus = false; break;
        default: break;
    }
}

void nav_on_page_list(App& app, NavAction action) {
    switch (action) {
        case NavAction::down: set_page(app, app.page + 1); break;
        case NavAction::up: set_page(app, app.page - 1); break;
        case NavAction::right:
        case NavAction::select:
            // A page without widgets cannot be entered. The focus may be left over from a longer
            // list, so it is clamped on the way in.
            if (!app.widgets.empty()) {
                app.page_focus = true;
                app.focus = clamped_focus(app);
            }
            break;
        default: break;
    }
}

}  // namespace

void nav(App& app, NavAction action) {
    app.keep_focus_visible = true;
    app.pointer_mode = false;
    if (game_watched_or_starting(app)) return;
    if (app.modal_open) {
        modal_nav(app, action);
        return;
    }
    if (app.browser_open) {
        browser_take_nav(app, action);
        return;
    }
    // Page and tab changes are handled before the focus level is looked at, so they work from the
    // page list and from inside a page alike.
    switch (action) {
        case NavAction::next_page: set_page(app, app.page + 1); return;
        case NavAction::previous_page: set_page(app, app.page - 1); return;
        case NavAction::page_up:
        case NavAction::page_down: page_tabs(app, action == NavAction::page_up); return;
        default: break;
    }
    if (app.page_focus) {
        nav_in_page(app, action);
    } else {
        nav_on_page_list(app, action);
    }
}

// The score of a candidate: for Up and Down the vertical distance of the
// centres plus four times (a twentieth of the horizontal distance of the
// centres and the empty space between the two), so that a widget straight
// below beats a nearer one far to the side; for Left and Right the
// horizontal distance of the centres.
int nearest_widget(const std::vector<Widget>& widgets, int from, NavAction direction) {
    if (!valid(widgets, from)) return widgets.empty() ? -1 : 0;
    const Widget& f = widgets[static_cast<size_t>(from)];
    // An explicit neighbour wins wherever it is drawn. An index outside the list counts as not
    // set, and the geometry below decides.
    if (direction == NavAction::up && valid(widgets, f.up)) return f.up;
    if (direction == NavAction::down && valid(widgets, f.down)) return f.down;

    const SDL_FRect& r = f.rect;
    const float cx = r.x + r.w / 2;
    const float cy = r.y + r.h / 2;
    const float right = r.x + r.w;
    int best = -1;
    float best_score = 1e30f;
    for (size_t i = 0; i < widgets.size(); ++i) {
        if (static_cast<int>(i) == from) continue;
        const SDL_FRect& o = widgets[i].rect;
        const float ocx = o.x + o.w / 2;
        const float ocy = o.y + o.h / 2;
        // For a widget from y 100 to 144, one starting at 141 is in the same row, while one
        // starting at 143 counts as below it, since the limit is 144 - 2 = 142.
        const bool same_row = o.y < r.y + r.h - kOverlap && o.y + o.h > r.y + kOverlap;
        float score = 0;
        switch (direction) {
            case NavAction::up:
            case NavAction::down: {
                const bool candidate =
                    direction == NavAction::up ? o.y + o.h <= r.y + kOverlap : o.y >= r.y + r.h - kOverlap;
                if (!candidate) continue;
                // Zero when the two overlap horizontally, otherwise the width of the empty space
                // between them.
                const float gap = std::max({o.x - right, r.x - (o.x + o.w), 0.0f});
                // From a 100 by 40 widget at (0, 0), one of the same size at (0, 100) scores 100.
                // One at (300, 50) scores 50 + 4 * (15 + 200) = 910 and loses, although it is
                // nearer vertically.
                score = std::fabs(ocy - cy) + 4 * (0.05f * std::fabs(ocx - cx) + gap);
                break;
            }
            case NavAction::left:
            case NavAction::right:
                // The comparison of the centres is strict, so a widget with the same horizontal
                // centre is neither to the left nor to the right.
                if (!same_row || (direction == NavAction::left ? !(ocx < cx) : !(ocx > cx))) continue;
                score = std::fabs(ocx - cx);
                break;
            default: return -1;
        }
        // On a tie the earlier widget wins, so the order of the list matters.
        if (score < best_score) {
            best_score = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

int nearest_widget(const App& app, int from, NavAction direction) {
    return nearest_widget(app.widgets, from, direction);
}

void mouse_click(App& app, float x, float y) {
    if (app.child) return;
    // The path entry may decline the press; it then falls through to the dialog's ordinary
    // buttons.
    if (path_entry_open(app) && path_entry_take_event(app, mouse_press(x, y, SDL_BUTTON_LEFT))) return;
    if (app.modal_open) {
        const std::vector<SDL_FRect>& rects = app.modal.button_rects;
        // Both lengths are checked because the rectangles date from the last draw: a dialog not
        // drawn yet can have buttons but no rectangles.
        for (size_t i = 0; i < rects.size() && i < app.modal.buttons.size(); ++i) {
            if (!inside(rects[i], x, y)) continue;
            app.modal.focused = i;
            modal_nav(app, NavAction::select);
            // The loop must end here, since the select may have closed or replaced the dialog
            // whose rectangles it walks.
            break;
        }
        // A press beside the buttons is swallowed, so nothing under the dialog reacts.
        return;
    }
    if (app.browser_open) {
        browser_take_event(app, mouse_press(x, y, SDL_BUTTON_LEFT));
        return;
    }
    for (size_t i = 0; i < app.page_rows.size(); ++i) {
        if (!inside(app.page_rows[i].rect, x, y)) continue;
        // A press on the current page's row skips set_page and only moves the focus back to the
        // page list.
        if (static_cast<int>(i) != app.page) set_page(app, static_cast<int>(i));
        app.page_focus = false;
        return;
    }
    // The status strip, while it shows, is not the page's.
    if (y < kClickTop || y > app.ui_height - kClickBottomGap - status_strip(app)) return;
    for (size_t i = 0; i < app.widgets.size(); ++i) {
        const Widget& w = app.widgets[i];
        if (!inside(w.rect, x, y)) continue;
        // The focus is set before the callback runs, so a callback that changes page or focus has
        // the last word.
        app.page_focus = true;
        app.focus = static_cast<int>(i);
        if (w.on_press_at) {
            call(w.on_press_at, x, y);
        } else if (w.on_press) {
            call(w.on_press);
        }
        return;
    }
}

void mouse_right_click(App& app, float x, float y) {
    // These limits apply to the file list as well, unlike for the left button, and an open dialog
    // swallows the right button entirely.
    if (app.child || y < kClickTop || app.modal_open || y > app.ui_height - kClickBottomGap - status_strip(app)) return;
    if (app.browser_open) {
        browser_take_event(app, mouse_press(x, y, SDL_BUTTON_RIGHT));
        return;
    }
    for (size_t i = 0; i < app.widgets.size(); ++i) {
        const Widget& w = app.widgets[i];
        if (!inside(w.rect, x, y)) continue;
        app.page_focus = true;
        app.focus = static_cast<int>(i);
        if (w.on_alt) {
            call(w.on_alt);
        } else if (w.on_step) {
            call(w.on_step, -1);
        }
        return;
    }
}

void widget_secondary(App& app) {
    // The test for an empty list comes before clamped_focus, which needs at least one widget.
    if (game_watched_or_starting(app) || app.modal_open || app.browser_open || !app.page_focus || app.widgets.empty()) {
        return;
    }
    const Widget& w = app.widgets[static_cast<size_t>(clamped_focus(app))];
    if (w.on_secondary) call(w.on_secondary);
}

void modal_nav(App& app, NavAction action) {
    if (!app.modal_open) return;
    // What the path entry declines is handled below as on an ordinary dialog.
    if (app.modal.text_field && path_entry_take_nav(app, action)) return;
    switch (action) {
        case NavAction::down:
        case NavAction::right: move_modal_focus(app, 1); break;
        case NavAction::up:
        case NavAction::left: move_modal_focus(app, -1); break;
        // Back closes without running any button's action.
        case NavAction::back: close_modal(app); break;
        case NavAction::select:
            // A dialog without buttons (a progress dialog) stays.
            run_modal_button(app);
            break;
        default: break;
    }
}

}  // namespace q9launcher
