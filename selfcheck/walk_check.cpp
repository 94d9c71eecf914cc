// The UI walk: its input helpers, the fixtures, the page states walked by
// keys, controller and mouse, and the summary (selfcheck/walk.h).
//
// [SECTION] Scrolling and mouse events
// [SECTION] Fixtures
// [SECTION] The page states
// [SECTION] Input
// [SECTION] Texts
// [SECTION] One page state by keys or controller
// [SECTION] The whole walk
#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <system_error>

#include "app/app.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/hints.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/showroom.h"
#include "mod/discover.h"
#include "mod/state.h"
#include "save/replay.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/pages.h"
#include "selfcheck/virtual_pad.h"
#include "selfcheck/walk.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// ---------------------------------------------------------------- [SECTION] Scrolling and mouse events

constexpr float kToTheEnd = 1000000;  // clamped to the page's greatest scroll when drawn
// The wheel test turns this many notches down and then as many up, so a page that scrolls must end
// back at 0.
constexpr int kWheelNotches = 3;

// The clamp keeps an out-of-range page number inside page_scroll. The reference belongs to the
// page current at the call, so it is asked for again after every set_page.
float& scroll_of(App& app) { return app.page_scroll[static_cast<size_t>(std::clamp(app.page, 0, kPageCount - 1))]; }

// Whether the widget lies in the page area (y 90 to H - 98); one taller than
// the area less 16 px needs only to overlap it.
bool shown(const App& app, const SDL_FRect& r) {
    // At a height of 720 the area runs from 90 to 622, which is 532 px: a widget taller than 516
    // px passes when any of it overlaps, a smaller one must lie inside, with 1 px of tolerance at
    // each end.
    const float bottom = app.ui_height - kPageBottomGap;
    if (r.h > bottom - kPageTop - 16) return r.y < bottom && r.y + r.h > kPageTop;
    return r.y >= kPageTop - 1 && r.y + r.h <= bottom + 1;
}

// An index outside the widget list, negative ones included, counts as not shown.
bool shown(const App& app, int index) {
    return index >= 0 && static_cast<size_t>(index) < app.widgets.size() &&
           shown(app, app.widgets[static_cast<size_t>(index)].rect);
}

// The page's greatest scroll, as the frame clamps it.
float greatest_scroll(WalkInput& in) {
    // The scroll is set far past the end, one frame is drawn, and the value that the frame clamped
    // it to is read back. Following the focus is off for that frame, or it could pull the scroll
    // back to the focused widget. Both values are restored but nothing is drawn again, so the last
    // frame is still the one at the page's end until the caller draws.
    App& app = *in.app;
    const float kept = scroll_of(app);
    const bool follow = app.keep_focus_visible;
    scroll_of(app) = kToTheEnd;
    app.keep_focus_visible = false;
    walk_draw(in, 1);
    const float greatest = scroll_of(app);
    scroll_of(app) = kept;
    app.keep_focus_visible = follow;
    return greatest;
}

// A mouse event at a logical position, in window coordinates.
SDL_Event mouse_event(WalkInput& in, Uint32 type, float x, float y) {
    // Without a renderer there is no mapping to ask for, and the logical position is used
    // unchanged.
    float wx = x, wy = y;
    if (in.app->renderer) SDL_RenderCoordinatesToWindow(in.app->renderer, x, y, &wx, &wy);
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union whose motion, wheel and button members are laid out differently, so
    // only the member belonging to the type may be filled.
    if (type == SDL_EVENT_MOUSE_MOTION) {
        e.motion.windowID = in.window;
        e.motion.x = wx;
        e.motion.y = wy;
    } else if (type == SDL_EVENT_MOUSE_WHEEL) {
        e.wheel.windowID = in.window;
        e.wheel.mouse_x = wx;
        e.wheel.mouse_y = wy;
    } else {
        e.button.windowID = in.window;
        e.button.x = wx;
        e.button.y = wy;
    }
    return e;
}

void mouse_motion(WalkInput& in, float x, float y) {
    handle_event(*in.app, mouse_event(in, SDL_EVENT_MOUSE_MOTION, x, y));
}

void mouse_wheel(WalkInput& in, float notches) {
    // The wheel turns at the pointer position the App holds, so mouse_part sends a mouse_motion
    // first.
    SDL_Event e = mouse_event(in, SDL_EVENT_MOUSE_WHEEL, in.app->pointer_x, in.app->pointer_y);
    // In SDL a positive y with the normal direction scrolls up, so -1 moves down the page and +1
    // back up.
    e.wheel.y = notches;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    handle_event(*in.app, e);
}

// ---------------------------------------------------------------- [SECTION] Fixtures

const char* const kModA =
    "[mod]\nid = launcher-walk-a\nname = Launcher walk A\nversion = 1.0\napi = 1\ndescription = A mod the "
    "launcher's walk check makes and removes.\n[files]\nroot = data\n";
// The id here has to equal kModBId, under which make_fixtures stores the mod's state and rows, and
// main names the script file that it writes.
const char* const kModB =
    "[mod]\nid = launcher-walk-b\nname = Launcher walk B\nversion = 1.0\napi = 3\ndescription = A script mod with "
    "settings rows (the launcher's walk check).\n[script]\nmain = scripts/main.lua\ngameplay = no\n";
const char* const kModBLua = "-- the launcher's walk check\n";
const char* const kReplay1 = "not a replay (the launcher's walk check)";
const char* const kReplay2 = "not a replay either";
const char* const kModBId = "launcher-walk-b";

// Filled by make_fixtures and read by remove_fixtures: the paths the check owns, whether the two
// parent folders were there before, and copies of the files that the walk may change.
struct Fixtures {
    fs::path mods, mod_a, mod_b, replays, replay_1, replay_2;
    bool mods_existed = false;
    bool replays_existed = false;
    std::vector<KeptFile> kept;  // mods-state.ini, mods.ini, controls.ini
};

// Two names make a toggle, any other number a choice: {"Off", "On"} gives a toggle with count 2,
// {"One", "Two", "Three"} a choice with count 3. The names are moved last because kind and count
// are read from their size.
q9mod::SettingRow mod_row(const char* key, const char* label, std::vector<std::string> names) {
    q9mod::SettingRow row;
    row.mod_id = kModBId;
    row.key = key;
    row.label = label;
    row.kind = names.size() == 2 ? q9mod::kToggle : q9mod::kChoice;
    row.count = static_cast<uint32_t>(names.size());
    row.value_names = std::move(names);
    return row;
}

// Why the fixtures cannot be made here (a name the player took); empty: made.
std::string make_fixtures(App& app, Fixtures& f) {
    // All four names are tested before anything is written, so a return with a reason leaves the
    // data folder as it was and needs no remove_fixtures.
    f.mods = q9mod::mods_folder(app.data_dir);
    f.mod_a = f.mods / "launcher-walk-a";
    f.mod_b = f.mods / "launcher-walk-b";
    f.replays = q9native::save::replays_folder(app.data_dir);
    f.replay_1 = f.replays / "launcher-walk-1.q9replay";
    f.replay_2 = f.replays / "launcher-walk-2.q9replay";
    // A mod folder holding the scratch marker is the check's own and may be made anew. A replay is
    // a single file without a marker, so any file of that name counts as the player's.
    for (const fs::path& p : {f.mod_a, f.mod_b}) {
        if (path_exists(p) && !fs::exists(p / kScratchMarker))
            return p.filename().string() + " in the mods folder is not the check's: left alone";
    }
    for (const fs::path& p : {f.replay_1, f.replay_2}) {
        if (path_exists(p)) return p.filename().string() + " in the replays folder is the player's: left alone";
    }
    // Both have to be read before the folders are created below; afterwards they would be true in
    // every case, and remove_fixtures would leave behind folders that the check made.
    f.mods_existed = is_folder(f.mods);
    f.replays_existed = is_folder(f.replays);
    // The copies are taken before save_state writes mods-state.ini and before the walk starts, so
    // that what is put back is the player's content.
    for (const fs::path& p :
         {q9mod::state_file(app.data_dir), app.data_dir / "mods.ini", controls_ini_path(app.data_dir)})
        f.kept.push_back(keep_file(p));

    std::string err;
    std::error_code ec;
    make_scratch_folder(f.mod_a, &err);
    fs::create_directories(f.mod_a / "data", ec);
    make_scratch_folder(f.mod_b, &err);
    fs::create_directories(f.mod_b / "scripts", ec);
    fs::create_directories(f.replays, ec);
    write_file_with_folders(f.mod_a / "mod.ini", kModA);
    write_file_with_folders(f.mod_b / "mod.ini", kModB);
    write_file_with_folders(f.mod_b / "scripts" / "main.lua", kModBLua);
    // The states already in the file are loaded and written back with the test mod's added at the
    // end, so the other mods keep theirs during the walk. The script itself is only a comment and
    // sets up no rows, which is why the two rows are put into the state here.
    std::vector<q9mod::ModState> states = q9mod::load_state(app.data_dir);
    q9mod::ModState b;
    b.id = kModBId;
    b.loaded = true;
    b.rows.push_back(mod_row("show", "SHOW", {"Off", "On"}));
    b.rows.push_back(mod_row("mode", "MODE", {"One", "Two", "Three"}));
    states.push_back(std::move(b));
    q9mod::save_state(app.data_dir, states);
    write_file_with_folders(f.replay_1, kReplay1);
    write_file_with_folders(f.replay_2, kReplay2);
    return {};
}

// A parent folder goes with all its content only when it did not exist before the check. The kept
// files come back last, and one that cannot be put back is reported without stopping the others or
// counting as a failure.
void remove_fixtures(const Fixtures& f) {
    std::error_code ec;
    remove_scratch_folder(f.mod_a);
    remove_scratch_folder(f.mod_b);
    fs::remove(f.replay_1, ec);
    fs::remove(f.replay_2, ec);
    if (!f.mods_existed) fs::remove_all(f.mods, ec);
    if (!f.replays_existed) fs::remove_all(f.replays, ec);
    for (const KeptFile& k : f.kept) {
        std::string err;
        if (!put_back(k, &err)) std::fprintf(stderr, "q9launcher: walk check: %s\n", err.c_str());
    }
}

// ---------------------------------------------------------------- [SECTION] The page states

std::vector<WalkState> page_states(App& app) {
    // The setups hold a pointer to the App and run later, several times each, so the App must
    // outlive the list. Everything else they need is captured by value, since the helpers that
    // build them are gone once this function returns.
    std::vector<WalkState> states;
    App* a = &app;
    const auto page = [a](int n) { return [a, n] { set_page(*a, n); }; };
    states.push_back({"Play", page(kPlayPage)});
    const q9settings::Content content = settings_page_content(app);
    // The loop runs one past the content's tabs: with four tabs, indexes 0 to 3 take their names
    // and index 4 is the LAUNCHER tab.
    for (size_t i = 0; i <= content.tabs.size(); ++i) {
        const std::string name = i < content.tabs.size() ? content.tabs[i].name : "LAUNCHER";
        states.push_back({"Settings > " + name, [a, i] {
                              set_page(*a, kSettingsPage);
                              a->settings_tab = i;
                          }});
    }
    states.push_back({"HD Textures", page(kHdPage)});
    states.push_back({"Music", page(kMusicPage)});
    states.push_back({"Mods", page(kModsPage)});
    states.push_back({"Game Data", page(kGamePage)});
    states.push_back({"Saves", page(kSavesPage)});
    // Rows are added only when the list is empty, so profiles already there are walked as they
    // are, and a repeated setup does not pile up three more rows each time.
    states.push_back({"Stats", [a] {
                          set_page(*a, kStatsPage);
                          if (!a->profiles.empty()) return;
                          for (int32_t i = 0; i < 3; ++i) {
                              ProfileRow row;
                              row.slot = 1;
                              row.active = true;
                              row.profile = i;
                              row.stats.profile = i;
                              row.stats.name = "Walk " + std::to_string(i + 1);
                              a->profiles.push_back(row);
                          }
                      }});
    // The car held still while the walk goes over the page.
    states.push_back({"Showroom", [a] {
                          set_page(*a, kShowroomPage);
                          a->turntable.auto_turn = false;
                      }});
    states.push_back({"Replays", page(kReplaysPage)});
    // View 0 is the TEST tab and view 1 the BINDINGS tab. Only the latter takes a device, 0 for
    // the keyboard and 1 for the controller, and it starts from context 0 each time, whatever was
    // chosen before.
    const auto controllers = [a](uint64_t view, uint64_t device) {
        return [a, view, device] {
            set_page(*a, kControllersPage);
            a->button_test = false;
            a->pads_tab = view;
            if (view == 1) {
                a->controls_device = device;
                a->controls_context = 0;
            }
        };
    };
    states.push_back({"Controllers > TEST", controllers(0, 0)});
    states.push_back({"Controllers > BINDINGS (keyboard)", controllers(1, 0)});
    states.push_back({"Controllers > BINDINGS (controller)", controllers(1, 1)});
    states.push_back({"Credits", page(kCreditsPage)});
    return states;
}

// The mouse and wheel parts of one page state; true when both passed.
bool mouse_part(WalkInput& in, const WalkState& state, std::string& mouse_text, std::string& wheel_text) {
    // Each widget is brought into view, tested at one point as a click would hit it, and then
    // pointed at to compare the help text with its description. After that come one key press, to
    // see the footer return to the focus, and the wheel test.
    App& app = *in.app;
    walk_close(in);
    state.setup();
    app.page_focus = true;
    walk_draw(in, 2);
    // The count of the first frames is the measure for the whole part. If the list shrinks on the
    // way, the loop ends early and the two counters stay below n, so the part fails.
    const int n = static_cast<int>(app.widgets.size());
    int clickable = 0, described = 0;
    std::string detail;
    const float h = app.ui_height;
    for (int m = 0; m < n && static_cast<size_t>(m) < app.widgets.size(); ++m) {
        // Focusing the widget lets the next frame scroll it into the page area. The frames are
        // drawn only when it is not already visible.
        app.focus = m;
        app.keep_focus_visible = true;
        app.pointer_mode = true;
        if (!shown(app, m)) walk_draw(in, 2);
        if (static_cast<size_t>(m) >= app.widgets.size()) break;
        // The rectangle and the description are copied because they are still used after the
        // motion event, which may change the widget list.
        const Widget& w = app.widgets[static_cast<size_t>(m)];
        const SDL_FRect r = w.rect;
        const std::string description = w.description;
        const float x = r.x + r.w / 2;
        // The point is the widget's middle, pushed into the part that lies in the page area. At a
        // height of 720, a widget from y -300 that is 600 high has its middle at 0; lower is 92
        // and upper 299, so y becomes 92.
        const float lower = std::max(r.y + 1, kPageTop + 2);
        const float upper = std::min(h - kPageBottomGap - 2, r.y + r.h - 1);
        const float y = std::max(lower, std::min(r.y + r.h / 2, upper));
        // The first widget in the list that contains the point is taken as the one hit, so an
        // earlier widget lying over this one makes it fail. Left and top edges belong to a widget,
        // right and bottom edges do not, so two that touch cannot both claim a point.
        size_t first = app.widgets.size();
        for (size_t i = 0; i < app.widgets.size(); ++i) {
            const SDL_FRect& o = app.widgets[i].rect;
            if (x >= o.x && x < o.x + o.w && y >= o.y && y < o.y + o.h) {
                first = i;
                break;
            }
        }
        bool ok = first == static_cast<size_t>(m) && x > kSidebarRight && y > kClickTop && y < h - kClickBottomGap;
        // On the Showroom page a point inside the view rectangle does not count as clickable, even
        // when the widget is the first one there.
        if (ok && app.page == kShowroomPage) {
            const SDL_FRect view = showroom_view_rect(app);
            ok = !(x >= view.x && x < view.x + view.w && y >= view.y && y < view.y + view.h);
        }
        if (ok)
            ++clickable;
        else if (detail.empty())
            detail = walk_widget_name(m, description) + " cannot be clicked";
        // No frame is drawn between the motion and the comparison, so the help text has to follow
        // the pointer from the event alone.
        mouse_motion(in, x, y);
        if (widget_help_text(app) == description)
            ++described;
        else if (detail.empty())
            detail = walk_widget_name(m, description) + ": the pointer on it does not show its description";
    }
    // After a key press the help text must be that of the focused widget, although the pointer
    // still rests on the last one tested. If Up left the page there is no focused widget to
    // compare, and the check passes.
    bool footer = true;
    if (n > 0) {
        walk_key(in, SDLK_UP);
        walk_draw(in, 2);
        if (app.page_focus && !app.widgets.empty()) {
            const int f = std::clamp(app.focus, 0, static_cast<int>(app.widgets.size()) - 1);
            footer = widget_help_text(app) == app.widgets[static_cast<size_t>(f)].description;
        }
        if (!footer && detail.empty()) detail = "after a key the footer still describes the widget under the pointer";
    }

    // The wheel.
    app.page_focus = true;
    // The wheel test starts at the top, with the first widget focused, so that the distances below
    // count from 0.
    app.focus = 0;
    scroll_of(app) = 0;
    app.keep_focus_visible = true;
    walk_draw(in, 2);
    const float greatest = greatest_scroll(in);
    bool wheel = true;
    // A greatest scroll of up to 1 px is taken as rounding: the page has nowhere to go and the
    // wheel part passes untested.
    if (greatest <= 1) {
        wheel_text = "-- (not taller than the window)";
    } else {
        mouse_motion(in, app.ui_width - 18, (h - kPageBottomGap + kPageTop) / 2);
        for (int i = 0; i < kWheelNotches; ++i) {
            mouse_wheel(in, -1);
            walk_draw(in, 1);
        }
        const float down = scroll_of(app);
        for (int i = 0; i < kWheelNotches; ++i) {
            mouse_wheel(in, +1);
            walk_draw(in, 1);
        }
        const float up = scroll_of(app);
        // Scrolling down must cover the full three notches or reach the page's end, whichever is
        // less, with 1 px for rounding. If a notch were 60 px, a page with a greatest scroll of
        // 500 would have to reach 179 and one with 100 would have to reach 99. The way up must end
        // within 1 px of the top.
        wheel = up <= 1 && down >= std::min(greatest, kWheelNotches * kWheelNotch) - 1;
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s (0 -> %.0f -> %.0f px of %.0f)", verdict(wheel), down, up, greatest);
        wheel_text = buf;
    }
    // The pointer is put outside the window so that the next walk by keys does not begin with it
    // over a widget.
    app.pointer_mode = false;
    app.pointer_x = -1;
    app.pointer_y = -1;

    const bool mouse = clickable == n && described == n && footer;
    char buf[128];
    std::snprintf(buf, sizeof buf, "%s (%d of %d clickable, %d show their description", verdict(mouse), clickable, n,
                  described);
    mouse_text = buf;
    if (!detail.empty()) mouse_text += "; " + detail;
    mouse_text += ")";
    return mouse && wheel;
}

// The early returns of walk_moves_check leave the other fields at their passing defaults, so
// entry_ok alone decides those cases. The detail text is for the printed line and plays no part in
// the verdict.
bool all_clear(const WalkMovesResult& r) {
    return r.entry_ok && r.end_shown && r.unreached.empty() && r.not_shown == 0 && r.back_failures == 0 &&
           r.move_failures == 0;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Input

void walk_draw(WalkInput& in, int n) {
    // The flush goes by the total number of frames, not by n: calls that draw one or two frames
    // still add up to a flush at 16, 32 and so on. Its time is part of draw_ms.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        draw_frame(*in.app);
        ++in.frames;
        if (in.frames % kWalkFlushFrames == 0) SDL_FlushRenderer(in.app->renderer);
    }
    in.draw_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void walk_pump(WalkInput& in) { take_pad_events(*in.app); }

// Press and release each get their own pump and pad_navigation. With both changes made before a
// single pad_navigation, the button could be up again by the time it looks.
void walk_pad_tap(WalkInput& in, SDL_GamepadButton button) {
    for (const bool down : {true, false}) {
        SDL_SetJoystickVirtualButton(in.pad, button, down);
        walk_pump(in);
        pad_navigation(*in.app);
    }
}

// The zeroed event means no modifiers and no repeat. No key-up follows, so each call stands for
// one fresh press.
void walk_key(WalkInput& in, SDL_Keycode key) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = in.window;
    e.key.key = key;
    e.key.scancode = SDL_GetScancodeFromKey(key, nullptr);
    e.key.down = true;
    handle_event(*in.app, e);
}

// The reverse of walk_key: the physical key is fixed and the key code follows from the keyboard
// layout in use.
void walk_scancode(WalkInput& in, SDL_Scancode scancode) {
    SDL_Event e{};
    e.type = SDL_EVENT_KEY_DOWN;
    e.key.windowID = in.window;
    e.key.scancode = scancode;
    e.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    e.key.down = true;
    handle_event(*in.app, e);
}

// The number indexes both tables, so their order has to stay the same and match the list in
// walk.h. Any number outside 0 to 5 does nothing.
void walk_send_move(WalkInput& in, bool pad, int move) {
    static constexpr SDL_Keycode kKeys[6] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_RETURN, SDLK_ESCAPE};
    static constexpr SDL_GamepadButton kButtons[6] = {SDL_GAMEPAD_BUTTON_DPAD_UP,   SDL_GAMEPAD_BUTTON_DPAD_DOWN,
                                                      SDL_GAMEPAD_BUTTON_DPAD_LEFT, SDL_GAMEPAD_BUTTON_DPAD_RIGHT,
                                                      SDL_GAMEPAD_BUTTON_SOUTH,     SDL_GAMEPAD_BUTTON_EAST};
    if (move < 0 || move > 5) return;
    if (pad)
        walk_pad_tap(in, kButtons[move]);
    else
        walk_key(in, kKeys[move]);
}

void walk_close(WalkInput& in) {
    close_dialog(*in.app);
    if (in.app->window) SDL_StopTextInput(in.app->window);
}

// ---------------------------------------------------------------- [SECTION] Texts

std::string walk_widget_name(int index, const std::string& description) {
    // A description of 48 bytes is printed whole; one of 49 becomes 45 bytes and three dots, so
    // the quoted text is at most 48 bytes long.
    const std::string text = description.size() >= 49 ? description.substr(0, 45) + "..." : description;
    return "#" + std::to_string(index) + " \"" + text + "\"";
}

std::string walk_widget_name(const App& app, int index) {
    const bool valid = index >= 0 && static_cast<size_t>(index) < app.widgets.size();
    return walk_widget_name(index, valid ? app.widgets[static_cast<size_t>(index)].description : std::string());
}

// The first two cases match the early returns of walk_moves_check, where nothing was walked and
// the counts would mean nothing.
std::string walk_page_check(const WalkMovesResult& r) {
    if (r.widgets == 0)
        return r.entry_ok ? "PASS (no widgets: stays in the side bar)" : "FAIL (no widgets, but went into the page)";
    if (!r.entry_ok) return "FAIL (Right did not go into the page)";
    const bool ok = all_clear(r);
    std::string out =
        std::string(verdict(ok)) + " (" + std::to_string(r.reached) + " of " + std::to_string(r.widgets) + " reached";
    if (ok) out += ", Back to the side bar from each, the page's end shown";
    if (!r.unreached.empty()) {
        out += "; not reached: ";
        // At most three widgets are named: with five unreached, three names are followed by "and 2
        // more".
        for (size_t i = 0; i < r.unreached.size() && i < 3; ++i) {
            if (i > 0) out += ", ";
            out += i < r.unreached_names.size() ? r.unreached_names[i] : walk_widget_name(r.unreached[i], "");
        }
        if (r.unreached.size() > 3) out += " and " + std::to_string(r.unreached.size() - 3) + " more";
    }
    if (!r.detail.empty()) out += "; " + r.detail;
    return out + ")";
}

// ---------------------------------------------------------------- [SECTION] One page state by keys or controller

WalkMovesResult walk_moves_check(WalkInput& in, const WalkState& state, bool pad) {
    // The check has three stages: Right from the side bar into the page, a breadth-first search
    // over the widgets with the four directions and Back tried from each, and Down pressed
    // repeatedly to see whether the page's end comes into view.
    App& app = *in.app;
    WalkMovesResult r;
    walk_close(in);
    app.pointer_mode = false;
    state.setup();
    // The walk starts in the side bar, so that the first Right has to do the entering.
    app.page_focus = false;
    app.keep_focus_visible = true;
    scroll_of(app) = 0;
    walk_draw(in, 2);
    r.widgets = static_cast<int>(app.widgets.size());
    walk_send_move(in, pad, 3);
    walk_draw(in, 2);
    // On a page without widgets, staying in the side bar is the right outcome, and there is
    // nothing further to walk.
    if (r.widgets == 0) {
        r.entry_ok = !app.page_focus;
        return r;
    }
    if (!app.page_focus) {
        r.entry_ok = false;
        return r;
    }

    // A widget is marked when it joins the queue and so joins it only once. That bounds the
    // search, and the queue's final length is the number of widgets reached.
    std::vector<bool> marked(static_cast<size_t>(r.widgets), false);
    std::vector<int> queue;
    const int start = clamp_focus(app.focus, app.widgets.size());
    if (start < r.widgets) {
        marked[static_cast<size_t>(start)] = true;
        queue.push_back(start);
        if (!shown(app, start)) ++r.not_shown;
    }
    for (size_t qi = 0; qi < queue.size(); ++qi) {
        const int w = queue[qi];
        for (int move = 0; move < 4; ++move) {
            if (static_cast<size_t>(w) >= app.widgets.size()) break;
            // On a widget with on_step, Left and Right would step its value instead of moving the
            // focus, so they are left out and the walk changes no setting.
            if (move >= 2 && app.widgets[static_cast<size_t>(w)].on_step) continue;
            // The previous move may have gone elsewhere, so every move starts again from this
            // widget with no dialog open.
            close_dialog(app);
            app.page_focus = true;
            app.focus = w;
            walk_send_move(in, pad, move);
            // A move that keeps the focus in place or leaves for the side bar leads to no new
            // widget, so the two frames below are not spent on it.
            if (!app.modal_open && !(app.page_focus && app.focus != w)) continue;
            walk_draw(in, 2);
            if (app.modal_open) {
                ++r.move_failures;
                r.detail = "a move from " + walk_widget_name(app, w) + " opened a dialog";
                walk_close(in);
            } else if (static_cast<int>(app.widgets.size()) != r.widgets) {
                // A change of page is recognised by a different number of widgets.
                ++r.move_failures;
                r.detail = "a move from " + walk_widget_name(app, w) + " changed the page";
            } else if (app.page_focus) {
                // The visibility is judged after the frames above, which give the page its chance
                // to scroll the new focus into view.
                const int to = app.focus;
                if (to != w && !shown(app, to)) {
                    ++r.not_shown;
                    r.detail = walk_widget_name(app, to) + " not shown when reached";
                }
                if (to >= 0 && to < r.widgets && !marked[static_cast<size_t>(to)]) {
                    marked[static_cast<size_t>(to)] = true;
                    queue.push_back(to);
                }
            }
        }
        app.page_focus = true;
        app.focus = w;
        // Back is tried once from every widget in the queue, after its directions.
        walk_send_move(in, pad, 5);
        if (app.page_focus || app.modal_open) {
            ++r.back_failures;
            r.detail = "Back from " + walk_widget_name(app, w) + " did not go to the side bar";
            walk_close(in);
        }
    }
    for (int i = 0; i < r.widgets; ++i) {
        if (!marked[static_cast<size_t>(i)]) {
            r.unreached.push_back(i);
            r.unreached_names.push_back(walk_widget_name(app, i));
        }
    }
    r.reached = static_cast<int>(queue.size());

    // The last stage goes back to the widget on which Right entered, with the page at its top.
    app.page_focus = true;
    app.focus = queue.empty() ? 0 : queue.front();
    scroll_of(app) = 0;
    app.keep_focus_visible = true;
    walk_draw(in, 2);
    const float greatest = greatest_scroll(in);
    // One press for each widget and two more: ten widgets get twelve presses, enough to pass
    // through all of them in a single column.
    for (int i = 0; i < r.widgets + 2; ++i) {
        walk_send_move(in, pad, 1);
        walk_draw(in, 1);
    }
    walk_draw(in, 2);
    // The end counts as shown within 1 px of the greatest scroll. A page that does not scroll
    // keeps the default of true.
    if (greatest > 1) {
        const float at = scroll_of(app);
        r.end_shown = at >= greatest - 1;
        if (!r.end_shown)
            r.detail = "Down pressed on and on stopped at " + std::to_string(static_cast<long>(at)) + " of " +
                       std::to_string(static_cast<long>(greatest)) + " px";
    }
    return r;
}

// ---------------------------------------------------------------- [SECTION] The whole walk

int walk_checks(App& app, SDL_JoystickID& virtual_pad_slot, WalkStats* stats) {
    WalkInput in;
    in.app = &app;
    in.window = app.window ? SDL_GetWindowID(app.window) : 0;
    std::string why;
    in.pad = virtual_pad(virtual_pad_slot, &why);
    if (!in.pad) {
        // A machine without virtual joysticks cannot walk by controller:
        // that says nothing about the launcher.
        print_skipped("walk", "no virtual pad: " + why);
        return 0;
    }
    // Events already pending, such as those of a newly attached pad, reach the App first; the
    // second pump then delivers the changes made by putting the pad at rest.
    walk_pump(in);
    rest_virtual_pad(in.pad);
    walk_pump(in);
    // At rest the trigger axes are at their minimum, which should read as 0 on the gamepad. If the
    // left trigger still reads above 8000, the mapping takes a different rest position, and both
    // trigger axes, 4 and 5, are set to 0 instead.
    if (SDL_Gamepad* g = SDL_GetGamepadFromID(virtual_pad_slot)) {
        if (SDL_GetGamepadAxis(g, SDL_GAMEPAD_AXIS_LEFT_TRIGGER) > 8000) {
            for (int a = 4; a <= 5; ++a) SDL_SetJoystickVirtualAxis(in.pad, a, 0);
            walk_pump(in);
        }
    }
    // One round of pad_navigation with nothing held goes before the first tap of the walk.
    app.button_test = false;
    pad_navigation(app);

    Fixtures fixtures;
    // A taken name skips the walk and returns 0: nothing was made, and it is no failure of the
    // launcher.
    const std::string taken = make_fixtures(app, fixtures);
    if (!taken.empty()) {
        print_skipped("walk", taken);
        return 0;
    }

    // Times a part of the walk for the benchmark.
    auto timed = [&in, stats](const std::string& name, auto&& part) {
        // The part runs with or without stats, and its result is passed through, a bool for some
        // parts and a number for the dialogs. The frame count is the difference over the part.
        const auto t0 = std::chrono::steady_clock::now();
        const long frames = in.frames;
        const auto result = part();
        if (stats) {
            stats->parts.push_back(
                {name, in.frames - frames,
                 std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count()});
        }
        return result;
    };

    const std::vector<WalkState> states = page_states(app);
    int failed_states = 0;
    for (const WalkState& state : states) {
        const bool ok = timed(state.name, [&] {
            // All three walks run before their results are combined, so the printed line has a
            // verdict for each even when the first one failed. Each runs the state's setup again
            // for itself.
            const WalkMovesResult keys = walk_moves_check(in, state, false);
            const WalkMovesResult pad = walk_moves_check(in, state, true);
            std::string mouse, wheel;
            const bool mouse_ok = mouse_part(in, state, mouse, wheel);
            const bool all = all_clear(keys) && all_clear(pad) && mouse_ok;
            std::printf("q9launcher: walk %s %s: keys %s; pad %s; mouse %s; wheel %s\n", state.name.c_str(),
                        verdict(all), walk_page_check(keys).c_str(), walk_page_check(pad).c_str(), mouse.c_str(),
                        wheel.c_str());
            std::fflush(stdout);
            return all;
        });
        if (!ok) ++failed_states;
    }

    const int failed_dialogs = timed("dialogs", [&] { return walk_dialogs(in); });
    const bool rebind = timed("rebind flow", [&] { return walk_rebind_flow(in); });
    const bool shortcuts = timed("shortcuts", [&] { return walk_shortcuts(in); });
    const int failed_more = failed_dialogs + (rebind ? 0 : 1) + (shortcuts ? 0 : 1);

    // The player's files are back before the summary is printed and before the button test's stop,
    // which therefore runs without the test mods and replays.
    remove_fixtures(fixtures);
    walk_close(in);
    app.pointer_mode = false;
    set_page(app, kPlayPage);
    app.page_focus = true;
    std::printf("q9launcher: walk check %s (%zu page states, %d failed; %d dialogs and the rebind flow, %d failed)\n",
                verdict(failed_states == 0 && failed_more == 0), states.size(), failed_states, kWalkDialogs,
                failed_more);
    std::fflush(stdout);

    // This comes after the summary, so a failure here does not show in the summary's verdict, only
    // in the returned number.
    const bool stop = timed("button test stop", [&] { return walk_button_test_stop(in); });
    app.button_test = false;
    set_page(app, kPlayPage);
    app.page_focus = true;
    // Taken at the very end so that the totals include the frames of the button test's stop.
    if (stats) {
        stats->frames = in.frames;
        stats->draw_ms = in.draw_ms;
    }
    // Two failed page states, one failed dialog and a failed button test stop give 2 + 1 + 1 = 4.
    return failed_states + failed_more + (stop ? 0 : 1);
}

}  // namespace q9launcher::selfcheck
