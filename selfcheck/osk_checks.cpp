/*
 * Drives the launcher's on-screen keyboard and folder list through a virtual controller, the way a
 * player with only a pad would, and reports what happened. osk_browse_checks opens the pad and a
 * scratch folder, then hands both to one OskCheck, whose keyboard and browse parts run in turn.
 * Inside it, a tap becomes SDL joystick events, the event handler and pad navigation act on them,
 * a frame is drawn, and the outcome is read straight from the App's modal, browser and settings.
 * The parts change real settings, so each notes the old values first and puts them back after its
 * line is printed. The settings file itself is kept before both parts and restored after them.
 */
#include "selfcheck/osk_checks.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/refresh.h"
#include "core/config.h"
#include "core/game_check.h"
#include "core/paths.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/pages.h"
#include "selfcheck/self_check.h"
#include "selfcheck/virtual_pad.h"
#include "ui/osk.h"
#include "ui/text_edit.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// The virtual controller's buttons, by the names the checks use.
constexpr SDL_GamepadButton kA = SDL_GAMEPAD_BUTTON_SOUTH;
constexpr SDL_GamepadButton kB = SDL_GAMEPAD_BUTTON_EAST;
constexpr SDL_GamepadButton kX = SDL_GAMEPAD_BUTTON_WEST;
constexpr SDL_GamepadButton kY = SDL_GAMEPAD_BUTTON_NORTH;
constexpr SDL_GamepadButton kStart = SDL_GAMEPAD_BUTTON_START;
constexpr SDL_GamepadButton kLB = SDL_GAMEPAD_BUTTON_LEFT_SHOULDER;
constexpr SDL_GamepadButton kRB = SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER;
constexpr SDL_GamepadButton kUp = SDL_GAMEPAD_BUTTON_DPAD_UP;
constexpr SDL_GamepadButton kDown = SDL_GAMEPAD_BUTTON_DPAD_DOWN;
constexpr SDL_GamepadButton kLeft = SDL_GAMEPAD_BUTTON_DPAD_LEFT;
constexpr SDL_GamepadButton kRight = SDL_GAMEPAD_BUTTON_DPAD_RIGHT;

// Compares the file on disk rather than the spelling, so two different ways of writing one folder
// still match. A path that is empty or does not exist gives false instead of throwing.
bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return !a.empty() && !b.empty() && fs::equivalent(a, b, ec) && !ec;
}

void write_bytes(const fs::path& file, const std::string& bytes) { write_file_with_folders(file, bytes); }

// Borrows the App and the opened joystick, so both must outlive it. A step works only on the state
// the taps before it left behind, which is why the parts test that the dialog or list is still
// open before they read it.
class OskCheck {
public:
    OskCheck(App& app, SDL_Joystick* pad, fs::path dir) : app_(app), pad_(pad), dir_(std::move(dir)) {}

    // The controller's events since the last call go to the App; the
    // others are dropped. Then the held directions act once.
    void take_pad_events() {
        // The qualified name picks the free function of the namespace; unqualified, the lookup
        // would stop at this member, which takes no argument.
        selfcheck::take_pad_events(app_);
        pad_navigation(app_);
    }

    // The button down for one pass of events, up for the next, then a frame.
    void tap(SDL_GamepadButton button) {
        // SDL applies a virtual button's state only at its next joystick update. Press and release
        // therefore each get their own pass of events; set together before one pass, the press
        // would never be seen.
        SDL_SetJoystickVirtualButton(pad_, button, true);
        take_pad_events();
        SDL_SetJoystickVirtualButton(pad_, button, false);
        take_pad_events();
        draw_frame(app_);
    }

    // Lets go of all input and drains the events this causes. It does not run pad_navigation, so a
    // caller that wants the released directions noticed there calls it afterwards.
    void rest() {
        rest_virtual_pad(pad_);
        selfcheck::take_pad_events(app_);
    }

    bool dialog_open() const { return app_.modal_open; }
    // The field and keyboard flags count only while the dialog is open, so values left over from a
    // closed one are not taken for a visible keyboard.
    bool keyboard_shown() const { return app_.modal_open && app_.modal.text_field && app_.modal.osk_shown; }
    const std::string& text() const { return app_.modal.edit.text; }

    void shot(const char* name) { write_check_shot(app_, dir_ / name); }

    // Focuses the first widget whose description begins with `head`.
    bool focus_described(const char* head) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. When two widgets share the beginning, the first one wins.
        for (size_t i = 0; i < app_.widgets.size(); ++i) {
            if (app_.widgets[i].description.rfind(head, 0) == 0) {
                app_.focus = static_cast<int>(i);
                app_.page_focus = true;
                app_.keep_focus_visible = true;
                draw_frame(app_);
                return true;
            }
        }
        // The focus stays where it was. Callers tap A regardless and rely on this result to keep a
        // dialog opened by some other row from counting.
        return false;
    }

    // The dialog and the folder list are separate states of the App, so both are closed before a
    // part goes to its page.
    void close_all() {
        close_dialog(app_);
        if (app_.browser_open) close_file_browser(app_);
    }

    // Moves the keyboard's focus to `target` over the shortest way of D-pad
    // steps.
    bool walk_to_key(int target) {
        // A negative target stands for a key that was not found and is refused here, so callers
        // can pass a search result on unchecked.
        if (target < 0 || !keyboard_shown()) return false;
        const std::vector<OskKey> keys = app_.modal.osk_keys;
        const int n = static_cast<int>(keys.size());
        const int start = app_.modal.osk_focus;
        if (target >= n || start < 0 || start >= n) return false;
        static constexpr int kDx[4] = {0, 0, -1, 1};
        static constexpr int kDy[4] = {-1, 1, 0, 0};
        static constexpr SDL_GamepadButton kButton[4] = {kUp, kDown, kLeft, kRight};
        // A breadth-first search over the keys: from holds the key each one was first reached
        // from, how the direction taken. If Right leads from key 0 to 1 and Down from 1 to 11,
        // then from[1] = 0 and how[1] = 3, from[11] = 1 and how[11] = 1.
        std::vector<int> from(static_cast<size_t>(n), -1), how(static_cast<size_t>(n), -1);
        std::vector<bool> seen(static_cast<size_t>(n), false);
        std::deque<int> queue{start};
        seen[static_cast<size_t>(start)] = true;
        while (!queue.empty()) {
            const int k = queue.front();
            queue.pop_front();
            for (int d = 0; d < 4; ++d) {
                const int next = osk_move(keys, k, kDx[d], kDy[d]);
                if (next < 0 || next >= n || seen[static_cast<size_t>(next)]) continue;
                seen[static_cast<size_t>(next)] = true;
                from[static_cast<size_t>(next)] = k;
                how[static_cast<size_t>(next)] = d;
                queue.push_back(next);
            }
        }
        // No chain of D-pad steps leads to the key, so nothing is tapped.
        if (!seen[static_cast<size_t>(target)]) return false;
        std::vector<int> steps;
        // The route is read from the target back to the start and so comes out reversed; in the
        // example above steps is {1, 3}, replayed from its end as Right, then Down. A target that
        // already has the focus gives no steps.
        for (int k = target; k != start; k = from[static_cast<size_t>(k)]) steps.push_back(how[static_cast<size_t>(k)]);
        for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
            tap(kButton[*it]);
            if (!dialog_open()) return false;
        }
        // The route was only planned with osk_move; this confirms that the real taps ended on the
        // same key.
        return keyboard_shown() && app_.modal.osk_focus == target;
    }

    // Taps Y until the keyboard shows `layer`, at most three times, unless
    // the key already shows the character.
    void to_layer(int key, OskLayer layer, const std::string& character) {
        // The bound of three ends the loop even if Y never brings up the wanted layer. The key
        // must be a valid index into osk_keys, as osk_find_char delivers it.
        for (int i = 0; i < 3 && keyboard_shown(); ++i) {
            const OskKey& k = app_.modal.osk_keys[static_cast<size_t>(key)];
            // A key can show the same character on more than one layer, so the label is tested as
            // well and needless taps of Y are spared.
            if (osk_label(k, app_.modal.osk_state.layer) == character || app_.modal.osk_state.layer == layer) return;
            tap(kY);
        }
    }

    // Types one UTF-8 character at a time and stops at the first that fails, leaving those before
    // it in the field and the cause in reason. True means that every tap was made, not that the
    // text arrived, so callers compare the field themselves. An empty text succeeds without a tap.
    bool pad_type(std::string_view text, std::string& reason) {
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t next = utf8_next(text, pos);
            const std::string c(text.substr(pos, next - pos));
            pos = next;
            if (!keyboard_shown()) {
                reason = "the keyboard closed";
                return false;
            }
            // X types a space from wherever the focus is, so no layer or route is needed.
            if (c == " ") {
                tap(kX);
                ++typed_;
                continue;
            }
            int key = -1;
            OskLayer layer = OskLayer::lower;
            if (!osk_find_char(app_.modal.osk_keys, c, key, layer)) {
                reason = "no key types \"" + c + "\"";
                return false;
            }
            // A types whatever the focused key shows, so both the layer and the focus must be
            // right before it is tapped.
            to_layer(key, layer, c);
            if (!walk_to_key(key)) {
                reason = "the D-pad did not reach \"" + c + "\"";
                return false;
            }
            tap(kA);
            ++typed_;
        }
        return true;
    }

    bool keyboard_part(const fs::path& music);
    bool browse_part(const fs::path& browse);

private:
    App& app_;
    SDL_Joystick* pad_;
    fs::path dir_;
    // Counts the characters pad_type has tapped, for the printed line. The one deleted with B and
    // typed again with the mouse is not added: a path of 30 characters counts 29 for the prefix
    // and 1 for the end.
    int typed_ = 0;
};

// The Music page's "Type a path..." with the keyboard alone; true when its
// line says PASS.
bool OskCheck::keyboard_part(const fs::path& music) {
    const std::string target = utf8_of(music);
    const std::string kept_folder = app_.settings.music_folder;
    close_all();
    set_page(app_, kMusicPage);
    draw_frame(app_);
    const bool found = focus_described("Type or paste");
    tap(kA);

    bool opened = false, clear = false, typing = false, caret = false, deleted = false, mouse = false, symbols = false,
         start = false;
    std::string reason;
    // Kept apart from opened, because a field without its keyboard and no field at all are judged
    // differently for Start below.
    const bool field = found && app_.modal_open && app_.modal.text_field;
    opened = field && keyboard_shown();
    if (opened) {
        // Clear: the field may hold the folder set before.
        const bool walked = walk_to_key(osk_find(app_.modal.osk_keys, OskKind::clear));
        if (walked) tap(kA);
        clear = walked && dialog_open() && text().empty();

        // The last character is held back until the cursor, delete, mouse and symbol steps are
        // done, so typing must still work after them. For a path ending in "Q9" the prefix ends in
        // "Q" and the "9" comes last.
        const std::string prefix = target.substr(0, utf8_prev(target, target.size()));
        const bool typed = pad_type(prefix, reason);
        if (typed && dialog_open() && text() == prefix) {
            shot("osk_keyboard.png");

            // Cursor positions are byte offsets: after 15 plain characters LB must give 14 and RB
            // 15 again. The cursor has to be back at the end, since B and the typing that follows
            // work from there.
            const size_t c0 = app_.modal.edit.cursor;
            tap(kLB);
            const size_t c1 = dialog_open() ? app_.modal.edit.cursor : 0;
            tap(kRB);
            const size_t c2 = dialog_open() ? app_.modal.edit.cursor : 0;
            caret = c1 == utf8_prev(prefix, c0) && c2 == c0;

            tap(kB);
            // Steps back over a whole character, which may be several bytes long, so the expected
            // text never ends inside one.
            const size_t last = utf8_prev(prefix, prefix.size());
            deleted = dialog_open() && text() == prefix.substr(0, last);

            // The mouse types the deleted character again on its key as drawn.
            const std::string gone = prefix.substr(last);
            int key = -1;
            OskLayer layer = OskLayer::lower;
            if (keyboard_shown() && osk_find_char(app_.modal.osk_keys, gone, key, layer) && key >= 0) {
                to_layer(key, layer, gone);
                // The rectangles come from the last drawing, so a frame is drawn before one is
                // read for the click.
                draw_frame(app_);
                if (keyboard_shown() && static_cast<size_t>(key) < app_.modal.osk_key_rects.size()) {
                    const SDL_FRect r = app_.modal.osk_key_rects[static_cast<size_t>(key)];
                    float wx = r.x + r.w / 2, wy = r.y + r.h / 2;
                    // The rectangles are in render coordinates while mouse events carry window
                    // coordinates; without the conversion the click could miss the key on a scaled
                    // display.
                    if (app_.renderer) SDL_RenderCoordinatesToWindow(app_.renderer, wx, wy, &wx, &wy);
                    SDL_Event e;
                    SDL_zero(e);
                    e.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
                    e.button.windowID = app_.window ? SDL_GetWindowID(app_.window) : 0;
                    e.button.button = SDL_BUTTON_LEFT;
                    e.button.down = true;
                    e.button.x = wx;
                    e.button.y = wy;
                    handle_event(app_, e);
                    // The same event is reused, so the release falls on the point of the press.
                    e.type = SDL_EVENT_MOUSE_BUTTON_UP;
                    e.button.down = false;
                    handle_event(app_, e);
                    // The remaining steps belong to the pad again, so the mode is not left as the
                    // click may have set it.
                    app_.pointer_mode = false;
                }
                mouse = dialog_open() && text() == prefix;
            }

            // The typing before may have left the keyboard on either of the other layers, so one
            // or two taps are allowed to reach the symbols.
            tap(kY);
            if (dialog_open() && app_.modal.osk_state.layer != OskLayer::symbols) tap(kY);
            symbols = dialog_open() && app_.modal.osk_state.layer == OskLayer::symbols;
            if (symbols) shot("osk_symbols.png");
            // Leaves the symbols again; pad_type then finds the layer it needs by itself.
            tap(kY);

            typing = pad_type(target.substr(prefix.size()), reason) && dialog_open() && text() == target;
        }
        // Tapped even when the typing failed, so that the line still tells what Start did.
        tap(kStart);
    }
    // A path field without its keyboard: Start was never tapped. No field at
    // all: whatever the setting holds now is the answer.
    if (opened || !field) start = !app_.modal_open && app_.settings.music_folder == target;

    const bool pass = clear && typing && caret && deleted && mouse && symbols && start;
    // Only a value beginning with "0" counts as off; unset or anything else leaves the answer to
    // SDL. The result is printed but has no part in the verdict.
    const char* env = std::getenv("Q9LAUNCHER_SYSTEM_KEYBOARD");
    const bool system = !(env && env[0] == '0') && SDL_HasScreenKeyboardSupport();
    std::printf(
        "q9launcher: osk check %s (a pad alone on Music > Type a path...: A %s the on-screen keyboard; Clear %s; %d "
        "characters typed with the D-pad and A, Y for capitals, X for spaces %s%s%s; LB / RB moved the cursor %s; B "
        "deleted one %s; a mouse click on its key typed it again %s; Y showed the symbols %s; Start %s \"%s\" as the "
        "music folder; the system's own keyboard: %s)\n",
        verdict(pass), opened ? "opened" : "did NOT open", clear ? "emptied the field" : "FAILED", typed_,
        verdict(typing), reason.empty() ? "" : ": ", reason.c_str(), verdict(caret), verdict(deleted), verdict(mouse),
        verdict(symbols), start ? "chose" : "did NOT choose", target.c_str(),
        system ? "there (shown with the launcher's)" : "none here (the launcher's alone)");
    std::fflush(stdout);

    close_dialog(app_);
    if (app_.window) SDL_StopTextInput(app_.window);
    SDL_ResetHint(SDL_HINT_ENABLE_SCREEN_KEYBOARD);
    // The old folder must be in the settings before the save and the refresh, as both work from
    // them. The note is cleared last, so nothing the check caused stays on the page.
    app_.settings.music_folder = kept_folder;
    save_settings(app_, false);
    refresh_music_folder(app_, true);
    app_.music_note.clear();
    return pass;
}

// The launcher's own folder list from HD Textures and from Game Data; true
// when its line says PASS.
bool OskCheck::browse_part(const fs::path& browse) {
    std::error_code ec;
    // The folders are named so that Alpha comes directly before Beta, which the single Down relies
    // on. Beta gets one folder and one file, the exact two entries expected there later. A failure
    // to create them is not reported here but shows as a FAIL of the steps.
    for (const char* folder : {"Alpha", "Beta/Inner", "Gamma"}) fs::create_directories(browse / folder, ec);
    write_bytes(browse / "Beta" / "tex.png", "not an image");
    write_bytes(browse / "disc.iso", std::string(4096, '\0'));
    write_bytes(browse / "disc.chd", std::string(4096, '\0'));
    write_bytes(browse / "notes.txt", "not listed");
    const std::string kept_hd = app_.settings.hd_pack_dir;
    // The list is expected to open in the folder already set, so Alpha is set before A is tapped.
    app_.settings.hd_pack_dir = utf8_of(browse / "Alpha");

    close_all();
    set_page(app_, kHdPage);
    draw_frame(app_);
    const bool found = focus_described("The folder of a PCSX2 texture pack");
    tap(kA);
    // A reference, not a copy, so each test after a tap reads the list's present state.
    const BrowserState& b = app_.browser;
    // An empty name stands for no valid selection and equals none of the names tested.
    auto selected_name = [&b]() -> std::string {
        if (b.selected < 0 || static_cast<size_t>(b.selected) >= b.entries.size()) return {};
        return b.entries[static_cast<size_t>(b.selected)].name;
    };
    const bool opened = found && app_.browser_open && same_file(b.folder, browse / "Alpha");
    bool up = false, down = false, into = false, places = false, start = false;
    size_t place_count = 0;
    std::vector<std::string> names;
    if (opened) {
        // Going up must also highlight the folder just left; the Down after it starts from there.
        tap(kB);
        up = app_.browser_open && same_file(b.folder, browse) && selected_name() == "Alpha";
        tap(kDown);
        down = app_.browser_open && selected_name() == "Beta";
        shot("browse.png");
        tap(kA);
        into = app_.browser_open && same_file(b.folder, browse / "Beta") && b.entries.size() == 2 &&
               b.entries[0].name == "Inner" && b.entries[0].is_folder && b.entries[1].name == "tex.png";
        // The first Y is expected to go to the places, column 0, and the second back to the
        // entries, column 1. Both halves must hold.
        tap(kY);
        bool first_half = false;
        if (app_.browser_open) {
            place_count = b.places.size();
            for (const BrowsePlace& p : b.places) names.push_back(p.name);
            first_half = place_count >= 1 && b.column == 0;
        }
        shot("browse_places.png");
        tap(kY);
        places = first_half && app_.browser_open && b.column == 1;
        // Start is expected to take the folder the list stands in, here Beta.
        tap(kStart);
        start = !app_.browser_open && same_file(path_from_utf8(app_.settings.hd_pack_dir), browse / "Beta");
    }

    // Game Data > Choose disc image...: the list opens on the image in use.
    const Config kept_config = app_.config;
    const fs::path kept_game = app_.game_dir;
    const fs::path ini = config_file(app_.data_dir);
    // Read before the disc image is chosen, since that choice can write launcher.ini.
    const KeptFile kept_ini = keep_file(ini);
    // Set directly, not through the page, so that the list has an image in use to open on.
    app_.game_dir = browse / "disc.iso";
    close_all();
    set_page(app_, kGamePage);
    draw_frame(app_);
    const bool disc_found = focus_described("Your disc's image file");
    tap(kA);
    const bool on_disc =
        disc_found && app_.browser_open && same_file(b.folder, browse) && selected_name() == "disc.iso";
    bool chd = false, chose = false;
    if (on_disc) {
        for (const BrowseEntry& e : b.entries) chd = chd || (e.name == "disc.chd" && !e.is_folder);
        tap(kA);
        chose = !app_.browser_open && same_file(app_.game_dir, browse / "disc.iso");
    }

    // opened and on_disc need no mention: without them the flags that depend on them stay false.
    const bool pass = up && down && into && places && start && chd && chose;
    std::printf(
        "q9launcher: browse check %s (a pad alone on HD Textures > Choose folder...: A %s the launcher's folder list in "
        "Alpha; B up a folder, Alpha highlighted %s; Down to Beta %s; A into Beta (Inner, tex.png) %s; Y the places "
        "and back %s (%zu: %s); Start %s Beta; Game Data > Choose disc image...: A opened it on disc.iso %s, disc.chd "
        "listed %s, A chose it %s)\n",
        verdict(pass), opened ? "opened" : "did NOT open", verdict(up), verdict(down), verdict(into), verdict(places),
        place_count, place_names_text(names).c_str(), start ? "chose" : "did NOT choose", verdict(on_disc),
        verdict(chd), verdict(chose));
    std::fflush(stdout);

    // Everything back: launcher.ini as it was (or gone again), the game data
    // and its check, the HD folder.
    if (app_.browser_open) close_file_browser(app_);
    // The game folder goes back before check_game_folder runs, so that the result describes the
    // player's data again and not the scratch image.
    app_.game_dir = kept_game;
    app_.config = kept_config;
    std::string err;
    if (!put_back(kept_ini, &err)) std::fprintf(stderr, "q9launcher: browse check: launcher.ini: %s\n", err.c_str());
    app_.game_check = check_game_folder(app_.game_dir, app_.program_test);
    app_.game_note.clear();
    // As with the music folder, the value goes back first, then the save and the refresh that
    // depend on it.
    app_.settings.hd_pack_dir = kept_hd;
    save_settings(app_, false);
    refresh_hd_folder(app_, true);
    app_.hd_note.clear();
    return pass;
}

}  // namespace

int osk_browse_checks(App& app, SDL_JoystickID& virtual_pad_id, const fs::path& dir) {
    std::string why;
    SDL_Joystick* pad = virtual_pad(virtual_pad_id, &why);
    if (!pad) {
        // No virtual joystick on this machine: nothing was tried, nothing failed.
        print_skipped("osk", "no virtual pad: " + why);
        return 0;
    }
    const fs::path scratch = app.data_dir / "osk-check";
    if (!make_scratch_folder(scratch, &why)) {
        print_skipped("osk", "the data folder's osk-check is the player's, left alone: " + why);
        return 0;
    }
    // Both parts save settings along the way, so the file is kept before the first of them. The
    // returns above this leave before any setting has changed.
    const KeptFile kept_settings = keep_file(settings_file(app.data_dir));
    OskCheck check(app, pad, dir);
    check.rest();
    app.button_test = false;
    // One pass with everything released, so a direction held earlier does not act during the first
    // tap.
    pad_navigation(app);

    int failed = 0;
    std::error_code ec;
    // The capitals and spaces in the name make the typing use Y and X whatever the data folder's
    // own path holds.
    const fs::path music = scratch / "Music for Q9";
    fs::create_directories(music, ec);
    // Only the keyboard part has to type the path. When a character has no key that part is
    // skipped and not counted as failed, while the browse part, which types nothing, still runs.
    const std::string missing = untypable_character(utf8_of(music));
    if (!missing.empty()) {
        print_skipped("osk", "no key of the on-screen keyboard types \"" + missing + "\" of the data folder's path");
    } else {
        if (!check.keyboard_part(music)) ++failed;
    }
    if (!check.browse_part(scratch / "browse")) ++failed;

    // By now both parts have put the player's folders back, so no setting points into the folder
    // being removed.
    remove_scratch_folder(scratch);
    check.rest();
    close_dialog(app);
    if (app.browser_open) close_file_browser(app);
    app.pad_mode = false;
    app.pointer_mode = false;
    std::string err;
    // Comes after the parts' own saves, which would otherwise overwrite the restored file.
    if (!put_back(kept_settings, &err))
        std::fprintf(stderr, "q9launcher: osk check: pc_settings.ini: %s\n", err.c_str());
    set_page(app, kPlayPage);
    return failed;
}

std::string untypable_character(std::string_view text) {
    const std::vector<OskKey> keys = osk_layout(false);
    size_t pos = 0;
    while (pos < text.size()) {
        // Advances by whole UTF-8 characters, so a two-byte letter such as "é" is looked up, and
        // returned, in one piece.
        const size_t next = utf8_next(text, pos);
        const std::string c(text.substr(pos, next - pos));
        int key = -1;
        OskLayer layer = OskLayer::lower;
        if (!osk_find_char(keys, c, key, layer)) return c;
        pos = next;
    }
    return {};
}

// Five names A to E give "A, B, C, D, ..."; exactly four give no dots, and an empty list gives an
// empty text.
std::string place_names_text(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < 4; ++i) {
        if (i > 0) out += ", ";
        out += names[i];
    }
    if (names.size() > 4) out += ", ...";
    return out;
}

}  // namespace q9launcher::selfcheck
