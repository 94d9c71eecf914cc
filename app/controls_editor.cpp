/*
 * Lays out the bindings editor and carries out its edits. Each frame controls_editor goes from top
 * to bottom: choice rows, a two-column grid of binding rows, gyro rows, reset buttons. player_rows
 * and port_rows build plain row values, and binding_row turns one into a widget and its drawing.
 * Edits change app.controls and then go through store_controls with a text that names the change;
 * a new input is instead begun on app.rebind and carried on by flow_modal. The page's three
 * choices (controls_whose, controls_device, controls_context) decide what all this acts on, and
 * the edit helpers read them when a callback runs, not when the row was built.
 */
#include "app/controls_editor.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "app/app.h"
#include "app/events.h"
#include "app/modal.h"
#include "app/rebinding.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "core/paths.h"
#include "input/defaults.h"
#include "input/gamepad.h"
#include "input/port_actions.h"
#include "input/rebind.h"
#include "input/rebind_dialog.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace in = q9native::input;

namespace {

// Shared by player_rows and port_rows. The gestures it names are those binding_row wires up
// (on_press, on_step, on_secondary, on_alt), so a change to one needs a change to the other.
constexpr const char* kRowHelp =
    "Enter or click: press a new input for it. Right: add one more. Left: remove the last. Delete (X or Square on a "
    "controller): back to the default. Right-click: the same as buttons.";

// Without a Text the English comes back as it is, so the helpers below need no null check of their
// own.
std::string tr(const App& app, std::string_view s) { return app.text ? tr_text(*app.text, s) : std::string(s); }

// controls_whose is the index the "Player" row writes: 0 and 1 are the players, 2 the shortcuts.
bool shortcuts(const App& app) { return app.controls_whose >= 2; }
// With the shortcuts chosen this still answers 0, so code that must tell them from player 1 asks
// shortcuts() first.
int player_of(const App& app) { return app.controls_whose == 1 ? 1 : 0; }
in::Device device_of(const App& app) { return app.controls_device == 0 ? in::Device::keyboard : in::Device::gamepad; }
// The same index serves both devices: the "Keys for" and "Buttons for" rows write the one
// controls_context.
in::KeyCtx ctx_of(const App& app) { return app.controls_context == 0 ? in::KeyCtx::driving : in::KeyCtx::menus; }

SDL_Gamepad* current_pad(const App& app) {
    // Has to come before the next line: size() is unsigned, so size() - 1 on an empty list would
    // wrap to a huge index.
    if (app.gamepads.empty()) return nullptr;
    // active_pad may lie past the end of the list, and then the last controller stands in: with 2
    // controllers and active_pad 5, min(1, 5) picks index 1.
    return app.gamepads[std::min(app.gamepads.size() - 1, app.active_pad)];
}
in::PadStyle family(const App& app) {
    SDL_Gamepad* pad = current_pad(app);
    return pad ? in::pad_family(static_cast<int>(SDL_GetGamepadType(pad))) : in::PadStyle::generic;
}

// Translated first and title-cased after, so the casing works on the text that is really shown.
std::string row_name(const App& app, in::Ds2 a) { return in::title_case(tr(app, in::action_label(a))); }
std::string row_name(const App& app, in::PortAction p) { return in::title_case(tr(app, in::port_label(p))); }

// ---- Actions ----

void start_rebinding(App& app) {
    // Call this after app.rebind.begin or begin_port. The clock restarts and the arming list is
    // emptied so that nothing from an earlier rebinding carries over into this one.
    app.rebind_tick = ui_seconds();
    app.rebind_arming.clear();
    flow_modal(app);
}

void rebind_action(App& app, in::Ds2 a, bool add) {
    // Player, device and context come from the page's choices at the moment of the press. `add`
    // keeps the inputs already bound and asks for one more; false asks for a new one in their
    // place.
    app.rebind.begin(player_of(app), device_of(app), a, ctx_of(app), add);
    start_rebinding(app);
}
void rebind_port(App& app, in::PortAction p, bool add) {
    // Shortcuts belong to the window and not to a player, so neither player nor context is passed.
    app.rebind.begin_port(p, device_of(app), add);
    start_rebinding(app);
}

// Reads the binding back from app.controls, so it has to be called after the edit to name the new
// value. The form is "<player> <action>: <inputs>".
std::string action_subject(App& app, in::Ds2 a) {
    return player_label(app, player_of(app)) + " " + row_name(app, a) + ": " +
           in::bound_text(app.controls, player_of(app), device_of(app), a, ctx_of(app), pad_style(app));
}
std::string port_subject(App& app, in::PortAction p) {
    return tr(app, "Shortcuts") + " " + row_name(app, p) + ": " +
           in::bound_port_text(app.controls, p, device_of(app), pad_style(app));
}

void remove_action(App& app, in::Ds2 a) {
    // A whole copy, taken before the edit, is how the edits here find out whether anything
    // changed; when the controls come out equal, nothing is saved and no note is written.
    const in::Controls before = app.controls;
    const in::RemoveResult r = in::remove_last(app.controls, player_of(app), device_of(app), a, ctx_of(app));
    // A refusal saves nothing. The reason stays in controls_note, which the status line at the
    // foot of the editor shows in place of the file's path.
    if (r == in::RemoveResult::refused) {
        app.controls_note = "Kept: the menus need one input that confirms and one that goes back.";
        return;
    }
    if (!(app.controls == before)) store_controls(app, action_subject(app, a));
}
void default_action(App& app, in::Ds2 a) {
    const in::Controls before = app.controls;
    // reset_action reports no result, so the comparison with the copy decides: an action already
    // at its default causes no write.
    in::reset_action(app.controls, player_of(app), device_of(app), a, ctx_of(app));
    if (!(app.controls == before)) store_controls(app, action_subject(app, a));
}
void remove_port(App& app, in::PortAction p) {
    const in::Controls before = app.controls;
    // No refused case is handled here, unlike in remove_action: the rule about confirming and
    // going back concerns the menus' inputs, not the shortcuts.
    in::remove_last_port(app.controls, p, device_of(app));
    if (!(app.controls == before)) store_controls(app, port_subject(app, p));
}
void default_port(App& app, in::PortAction p) {
    const in::Controls before = app.controls;
    in::reset_port(app.controls, p, device_of(app));
    if (!(app.controls == before)) store_controls(app, port_subject(app, p));
}

// One line of the grid, the same for a player's action and a shortcut, so that drawing and menu
// need not know which it is. The callbacks capture the action by value and the App by reference; a
// row can therefore be copied into a widget or a modal and outlive the list it was built in.
struct BindingRow {
    std::string name;
    std::string description;
    std::string value;
    // True when the binding differs from the default; binding_row paints the value box in the
    // accent colour then.
    bool moved = false;
    std::function<void()> rebind, add, remove, reset;
};

// Gives the English phrase whole, for example "Player 2, controller in menus", because row_menu
// translates it as one text. A new combination therefore needs a phrase of its own in the
// translations. The shortcuts have no context, so only the device is named.
std::string owner_and_place(const App& app) {
    const bool pad = app.controls_device != 0;
    if (shortcuts(app)) return std::string("Shortcuts") + (pad ? ", controller" : ", keyboard");
    std::string s = "Player " + std::to_string(player_of(app) + 1);
    if (pad) return s + (app.controls_context != 0 ? ", controller in menus" : ", controller while driving");
    return s + (app.controls_context != 0 ? ", keyboard in menus" : ", keyboard while driving");
}

void row_menu(App& app, const BindingRow& row) {
    Modal m;
    m.title = verbatim(row.name);
    // Put together translated: the value (key and button names) stays as it is.
    m.body = verbatim(tr(app, owner_and_place(app)) + ": " + row.value + ". " +
                      tr(app,
                         "Change it to a new input, add one more, remove the last one, or put it back to the "
                         "default."));
    // The row's own callbacks are reused, so the menu does exactly what the keys on the row do.
    m.buttons = {{"Change", row.rebind, false},
                 {"Add one more", row.add, false},
                 {"Remove the last", row.remove, false},
                 {"Back to default", row.reset, false},
                 {"Cancel", nullptr, false}};
    // Index 4 is Cancel, so a confirm pressed by accident changes nothing. Keep it in step when
    // buttons are added or moved.
    m.focused = 4;
    open_modal(app, std::move(m));
}

void set_layout(App& app, uint64_t i) {
    // The index comes from the option list in controls_editor and is cast straight to PadLayout,
    // so that list must keep the enum's order. Anything above 4, the last option, counts as 4.
    const auto layout = static_cast<in::PadLayout>(std::min<uint64_t>(i, 4));
    const int p = player_of(app);
    // Choosing the layout already in use would otherwise rewrite the file and the note for
    // nothing.
    if (layout == app.controls.players[static_cast<size_t>(p)].layout) return;
    in::set_layout(app.controls, p, layout);
    // The layout's text is read back from the controls after set_layout, so the note names the new
    // layout.
    store_controls(app, player_label(app, p) + " " + tr(app, "controller layout") + " " +
                            tr(app, in::layout_text(app.controls.players[static_cast<size_t>(p)], family(app),
                                                    !app.gamepads.empty())));
}

// A gyro setter: writes the value and saves when it changed.
template <typename Field>
void set_gyro(App& app, const char* word, Field field) {
    const int p = player_of(app);
    // A reference into app.controls, so field(g) edits the live settings; the copy on the next
    // line has to be made before that call or the comparison would find no change.
    in::GyroControls& g = app.controls.players[static_cast<size_t>(p)].gyro;
    const in::GyroControls before = g;
    field(g);
    if (!(g == before)) store_controls(app, player_label(app, p) + " " + tr(app, word));
}

void reset_list(App& app) {
    std::string subject;
    if (shortcuts(app)) {
        // Goes through every shortcut, including race_time, which port_rows gives no row.
        for (int p = 0; p < in::kPortActionCount; ++p)
            in::reset_port(app.controls, static_cast<in::PortAction>(p), device_of(app));
        subject = tr(app, "Shortcuts");
    } else {
        // No context is passed, so the "Keys for" or "Buttons for" choice plays no part in what is
        // reset.
        in::reset(app.controls, player_of(app), device_of(app));
        subject = player_label(app, player_of(app));
    }
    // Stored without comparing first, unlike the single-row edits, so the player gets a confirming
    // note even when the list was already at its defaults.
    store_controls(app, subject + " " +
                            tr(app, app.controls_device == 0 ? "keyboard reset to the defaults"
                                                             : "controller reset to the defaults"));
}

void ask_reset_all(App& app) {
    Modal m;
    m.title = "Reset all controls?";
    m.body =
        "Both players' keyboards and controllers, the gyro settings and the shortcuts go back to the original "
        "layout.";
    m.buttons = {{"Reset all",
                  [&app] {
                      // Runs when the dialog is confirmed, not when it opens; until then the
                      // controls stay untouched.
                      in::reset_all(app.controls);
                      store_controls(app, tr(app, "All controls reset to the defaults"));
                  },
                  true},
                 {"Cancel", nullptr, false}};
    // The focus starts on Cancel, as this cannot be taken back.
    m.focused = 1;
    open_modal(app, std::move(m));
}

// ---- Rows ----

std::vector<BindingRow> player_rows(App& app) {
    std::vector<BindingRow> rows;
    const int p = player_of(app);
    const in::Device dev = device_of(app);
    const in::KeyCtx ctx = ctx_of(app);
    const in::PadStyle style = pad_style(app);
    // Every action in action_order gets a row, also when nothing is bound to it, so that it can be
    // bound again.
    for (in::Ds2 a : in::action_order()) {
        BindingRow r;
        r.name = row_name(app, a);
        // Collects what the action does in each context, driving first, and leaves out a context
        // without a use. With both present the text reads "Driving: <use>. Menus: <use>. "
        // followed by the help.
        for (bool driving : {true, false}) {
            const std::string use = in::action_use(a, driving);
            if (!use.empty()) r.description += tr(app, driving ? "Driving:" : "Menus:") + " " + tr(app, use) + ". ";
        }
        // The parts are translated already, so the whole is marked verbatim to keep it from being
        // looked up a second time as one text.
        r.description = verbatim(r.description + tr(app, kRowHelp));
        r.value = in::bound_text(app.controls, p, dev, a, ctx, style);
        r.moved = in::moved(app.controls, p, dev, a, ctx);
        // `a` is captured by value because the loop variable is gone by the time the callback
        // runs. The same holds for the three below.
        r.rebind = [&app, a] { rebind_action(app, a, false); };
        r.add = [&app, a] { rebind_action(app, a, true); };
        r.remove = [&app, a] { remove_action(app, a); };
        r.reset = [&app, a] { default_action(app, a); };
        rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<BindingRow> port_rows(App& app) {
    std::vector<BindingRow> rows;
    const in::Device dev = device_of(app);
    const in::PadStyle style = pad_style(app);
    const in::PortControls& defaults = in::default_port();
    for (int i = 0; i < in::kPortActionCount; ++i) {
        const auto p = static_cast<in::PortAction>(i);
        // race_time gets no row, so rows and shortcut numbers do not run in step: below, `i` is
        // the shortcut's number and not the row's position.
        if (p == in::PortAction::race_time) continue;
        // Some shortcuts exist for the keyboard alone; on the controller they are left out instead
        // of being shown as unset.
        if (dev == in::Device::gamepad && !in::port_has_pad(p)) continue;
        BindingRow r;
        r.name = row_name(app, p);
        std::string d = tr(app, in::port_use(p)) + " " + tr(app, kRowHelp);
        if (dev == in::Device::gamepad) d += " " + tr(app, "A controller shortcut is every input of it held together.");
        r.description = verbatim(d);
        r.value = in::bound_port_text(app.controls, p, dev, style);
        // Keys and chords are separate arrays, both indexed by the shortcut's number, so only the
        // chosen device's half is compared with the defaults.
        r.moved = dev == in::Device::keyboard
                      ? app.controls.port.keys[static_cast<size_t>(i)] != defaults.keys[static_cast<size_t>(i)]
                      : app.controls.port.chords[static_cast<size_t>(i)] != defaults.chords[static_cast<size_t>(i)];
        r.rebind = [&app, p] { rebind_port(app, p, false); };
        r.add = [&app, p] { rebind_port(app, p, true); };
        r.remove = [&app, p] { remove_port(app, p); };
        r.reset = [&app, p] { default_port(app, p); };
        rows.push_back(std::move(r));
    }
    return rows;
}

void binding_row(App& app, Ui& ui, const BindingRow& row, SDL_FRect rect) {
    Widget w;
    w.rect = rect;
    w.description = row.description;
    w.on_press = row.rebind;
    // Left arrives as -1 and Right as +1. The two functions are copied into the lambda because
    // `row` is a reference to a list that ends with this frame's controls_editor call, while the
    // widget is used after it.
    w.on_step = [remove = row.remove, add = row.add](int d) { d < 1 ? remove() : add(); };
    // Copies the whole row for the same reason.
    w.on_alt = [&app, row] { row_menu(app, row); };
    w.on_secondary = row.reset;
    // The widget is registered before anything is drawn because its index is what app.focus is
    // compared with.
    const int index = ui_add(ui, std::move(w));
    const bool focused = app.page_focus && !app.modal_open && app.focus == index;
    const bool hovered = app.pointer_mode && !app.modal_open && inside(rect, app.pointer_x, app.pointer_y);
    draw::round_rect(rect, 7, focused ? palette::control_hot : hovered ? palette::control : palette::panel);
    if (focused) draw::rect({rect.x, rect.y + 7, 3, 22}, palette::accent);
    // Without a Text the row is still registered and its background drawn, so it keeps working;
    // only the words are missing.
    if (!app.text) return;
    Text& t = *app.text;
    const float cw = rect.w;
    const float ty = rect.y + (36 - 17.82f) / 2;
    t.draw(t.elide(verbatim(row.name), 13.5f, 0.55f * cw, focused), rect.x + 12, ty, 13.5f, palette::text, focused);
    // An unset binding is recognised by this exact text, which is also the only value that gets
    // translated: key and button names stay as they are. Changing the wording where the value is
    // made would break the test here.
    const bool not_set = row.value == "NOT SET";
    const std::string value = not_set ? tr(app, row.value) : row.value;
    // The box fits its text with 10 on each side, up to 45% of the row. In a row 400 wide, a value
    // 50 wide gives a box of 70 that starts 322 from the row's left edge (400 - 70 - 8).
    const float bw = std::min(t.width(verbatim(value), 13.5f, true) + 20, 0.45f * cw);
    const SDL_FRect box{rect.x + cw - bw - 8, rect.y + 5, bw, 26};
    draw::round_rect(box, 6,
                     not_set     ? draw::alpha(palette::control_hot, 0.5f)
                     : row.moved ? draw::alpha(palette::accent, 0.85f)
                                 : palette::control_hot);
    // Shortened to the box less 6 on each side, which matters once the 45% limit has cut the box
    // below the text's width.
    const std::string shown = t.elide(verbatim(value), 13.5f, bw - 12, true);
    const float vw = t.width(shown, 13.5f, true);
    t.draw(shown, box.x + (bw - vw) / 2, box.y + (26 - 17.82f) / 2, 13.5f,
           row.moved ? palette::on_accent
           : not_set ? palette::text_faint
                     : palette::text,
           true);
}

// One choice row; `change` receives the new index.
void choice_row(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                uint64_t value, const std::string& help, std::function<void(uint64_t)> change, float bw, bool elide) {
    // At least 1 even without options, since the press callback below takes a remainder by it.
    const uint64_t n = std::max<size_t>(options.size(), 1);
    const float left = r.x + r.w - bw - 8;
    Widget w;
    w.rect = r;
    w.description = help;
    // The callbacks hold the value as it was drawn in this frame, so a step is counted from what
    // the player saw.
    w.on_step = [change, value, n](int d) { change(choice_step(value, n, d)); };
    w.on_press = [change, value, n] { change((value + 1) % n); };
    // Receives the position of the press and gets the same left and bw the box is drawn with, so
    // the halves that react are the halves on the screen.
    w.on_press_at = [change, value, n, left, bw](float px, float) { change(choice_click(value, n, px, left, bw)); };
    const int index = ui_add(ui, std::move(w));
    const bool focused = app.page_focus && !app.modal_open && app.focus == index;
    const bool hovered = app.pointer_mode && !app.modal_open && inside(r, app.pointer_x, app.pointer_y);
    draw::round_rect(r, 8, focused ? palette::control_hot : hovered ? palette::control : palette::panel);
    if (focused) draw::rect({r.x, r.y + 8, 3, r.h - 16}, palette::accent);
    const float ty = r.y + (r.h - 21.12f) / 2;
    draw::chevron(left + 10, r.y + r.h / 2, 11, -1, 2, palette::text_dim);
    draw::chevron(left + bw - 10, r.y + r.h / 2, 11, 1, 2, palette::text_dim);
    if (!app.text) return;
    Text& t = *app.text;
    t.draw(label, r.x + 14, ty, 16, palette::text_dim, focused);
    // A value past the end is drawn as the last option instead of reading outside the list.
    std::string shown = options.empty() ? std::string() : options[std::min<uint64_t>(value, n - 1)];
    if (elide) shown = t.elide(shown, 16, bw - 48, focused);
    const float vw = t.width(shown, 16, focused);
    t.draw(shown, left + bw / 2 - vw / 2, ty, 16, palette::text, focused);
}

}  // namespace

// Adding 2n keeps the sum from falling below zero for a small negative d; -1 becomes a huge
// unsigned number and the addition wraps back round. For value 0, n 3, d -1: 0 + 6 - 1 = 5, and 5
// % 3 = 2, the last option.
uint64_t choice_step(uint64_t value, uint64_t n, int d) {
    if (n == 0) return 0;
    return (value + 2 * n + static_cast<uint64_t>(static_cast<int64_t>(d))) % n;
}

// Adding n - 1 steps back without going below zero. With 3 options, value 0, left 100 and bw 160,
// a press at 120 gives 2 and one at 200 gives 1; a press at 50, on the label, also goes forward.
uint64_t choice_click(uint64_t value, uint64_t n, float px, float left, float bw) {
    if (n == 0) return 0;
    if (left <= px && px < left + bw / 2) return (value + n - 1) % n;
    return (value + 1) % n;
}

void ctl_choice(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                uint64_t& value, const std::string& help) {
    // The callback writes through this pointer after the call has returned, so `value` must
    // outlive the frame; controls_editor passes members of the App.
    uint64_t* target = &value;
    choice_row(
        app, ui, r, label, options, value, help, [target](uint64_t v) { *target = v; }, std::min(0.55f * r.w, 160.0f),
        false);
}

void layout_choice(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                   uint64_t value, const std::string& help, std::function<void(uint64_t)> on_change) {
    // Wider than the other choices and shortened to fit, because the Auto option carries a longer
    // text. A row 600 wide gets a box of 360; from 700 up it stays at 420.
    choice_row(app, ui, r, label, options, value, help, std::move(on_change), std::min(0.6f * r.w, 420.0f), true);
}

void gyro_choice(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                 uint64_t value, const std::string& help, std::function<void(uint64_t)> on_change) {
    choice_row(app, ui, r, label, options, value, help, std::move(on_change), std::min(0.55f * r.w, 160.0f), false);
}

float controls_editor(App& app, Ui& ui, float x, float y, float w) {
    // The page may have registered widgets before the editor; the chain of Up and Down links at
    // the end starts from here and leaves those alone.
    const int first = static_cast<int>(ui.widgets->size());
    const in::PadStyle fam = family(app);
    // Both players are told the controller's family before any binding is read below, so that
    // texts and layouts in this frame agree with the controller in use. It is not saved through
    // store_controls.
    in::set_page_family(app.controls, 0, fam);
    in::set_page_family(app.controls, 1, fam);
    const bool player_tab = !shortcuts(app);
    const bool pad_device = app.controls_device != 0;
    const int p = player_of(app);

    // The top choices.
    const float n = player_tab ? 3 : 2;
    const float cw = (w - 12 * (n - 1)) / n;
    // The new index is written by a later callback, not during this call, so player_tab,
    // pad_device and p hold for the whole frame.
    ctl_choice(app, ui, {x, y, cw, 44}, "Player", {"Player 1", "Player 2", "Shortcuts"}, app.controls_whose,
               "Whose controls. The keyboard is shared: player 2's keys (none at first) plug in a second controller "
               "for them. Shortcuts: the window's own keys (restart, fullscreen, screenshot, bug report, the tuning "
               "overlay, the settings sections) and photo mode's controls.");
    ctl_choice(app, ui, {x + cw + 12, y, cw, 44}, "Device", {"Keyboard", "Controller"}, app.controls_device,
               "The keyboard's keys, or the buttons, sticks and triggers of this player's controllers.");
    if (player_tab && !pad_device) {
        ctl_choice(app, ui, {x + 2 * (cw + 12), y, cw, 44}, "Keys for", {"Driving", "Menus"}, app.controls_context,
                   "A key can do one thing while you drive and another in the menus (W accelerates, and moves up in "
                   "a menu).");
    } else if (player_tab) {
        ctl_choice(app, ui, {x + 2 * (cw + 12), y, cw, 44}, "Buttons for", {"Driving", "Menus"}, app.controls_context,
                   "A button can do one thing while you drive and another in the menus (on the Xbox layout A boosts, "
                   "and confirms in a menu).");
    }
    // The Layout row.
    float top = y + 56;
    // Only a player's controller has layouts. The row pushes the grid down by 56, its 44 and a gap
    // of 12.
    if (player_tab && pad_device) {
        const std::string auto_option = in::auto_text(fam, !app.gamepads.empty());
        layout_choice(app, ui, {x, y + 56, w, 44}, "Layout", {auto_option, "Xbox", "PlayStation", "Nintendo", "Custom"},
                      static_cast<uint64_t>(app.controls.players[static_cast<size_t>(p)].layout),
                      "Which buttons do what on this player's controller. Auto: the layout of the controller's "
                      "console, picked again when the controller changes: a PlayStation controller gets the PS2 "
                      "game's, any other controller the original Xbox game's. Xbox, PlayStation: that layout on any "
                      "controller. Nintendo: the Xbox layout by label, A confirms and boosts, B goes back and is the "
                      "Zezavazuradi. Custom: your own bindings in the rows below. Changing a binding below makes it "
                      "Custom.",
                      [&app](uint64_t i) { set_layout(app, i); });
        top = y + 112;
    }
    // The index of the grid's first widget, set afresh each frame because the number of choices
    // above varies: 2 for the shortcuts, 3 for a player's keyboard, 4 for a player's controller.
    app.controls_first_row = static_cast<int>(ui.widgets->size());

    // The grid.
    const std::vector<BindingRow> rows = player_tab ? player_rows(app) : port_rows(app);
    const size_t per_col = std::max<size_t>((rows.size() + 1) / 2, 1);
    const float gw = (w - 16) / 2;
    for (size_t i = 0; i < rows.size(); ++i) {
        const float rx = x + static_cast<float>(i / per_col) * (gw + 16);
        const float ry = top + static_cast<float>(i % per_col) * 40;
        binding_row(app, ui, rows[i], {rx, ry, gw, 36});
    }
    float next = top + static_cast<float>(per_col) * 40 + 8;

    // The gyro rows.
    if (player_tab && pad_device) {
        const in::GyroControls& g = app.controls.players[static_cast<size_t>(p)].gyro;
        const float c3 = (w - 24) / 3;
        std::vector<std::string> percent;
        // Twelve options, where index i stands for 25 * i + 25 percent. The sensitivity callback
        // below uses the same formula and its limit of 11, so all three change together.
        for (int v = 25; v <= 300; v += 25) percent.push_back(verbatim(std::to_string(v) + "%"));
        std::vector<std::string> degrees;
        for (int v = 0; v <= 10; ++v) degrees.push_back(verbatim(std::to_string(v) + " " + tr(app, "deg")));
        std::vector<std::string> recentre;
        const auto& choices = in::gyro_recentre_choices();
        uint64_t recentre_index = choices.size();
        for (size_t i = 0; i < choices.size(); ++i) {
            if (choices[i] == g.recentre) recentre_index = i;
            recentre.push_back(choices[i] == in::PadInput::none
                                   ? tr(app, "None")
                                   : in::title_case(in::pad_input_label(choices[i], pad_style(app))));
            recentre.back() = verbatim(recentre.back());
        }
        // Turns the stored percentage into an option index, rounding down between steps: 110 / 25
        // - 1 = 3, shown as 100%. Values outside 25 to 300 go to the nearest end. Showing a value
        // this way does not alter it; only a step or a press writes one.
        const uint64_t sens = g.sensitivity < 25    ? 0
                              : g.sensitivity > 300 ? 11
                                                    : static_cast<uint64_t>(g.sensitivity / 25 - 1);
        gyro_choice(app, ui, {x, next, c3, 44}, "Gyro", {"Off", "Mix", "Replace"}, static_cast<uint64_t>(g.mode),
                    "Steer by moving a controller with a gyro (DualSense, DualShock 4, Switch Pro, Steam Deck) while "
                    "driving. Mix: with the stick; Replace: instead of the stick's steering. Changes the input the "
                    "game gets; Off is the original.",
                    [&app](uint64_t i) {
                        set_gyro(app, "gyro steering", [i](in::GyroControls& c) {
                            c.mode = static_cast<in::GyroMode>(std::min<uint64_t>(i, 2));
                        });
                    });
        gyro_choice(app, ui, {x + c3 + 12, next, c3, 44}, "Gyro axis", {"Tilt", "Turn"}, static_cast<uint64_t>(g.axis),
                    "Tilt: lean the controller like a steering wheel (level is straight). Turn: turn it left and right "
                    "(straight where you start driving).",
                    [&app](uint64_t i) {
                        set_gyro(app, "gyro axis", [i](in::GyroControls& c) {
                            c.axis = i == 0 ? in::GyroAxis::roll : in::GyroAxis::yaw;
                        });
                    });
        gyro_choice(app, ui, {x + 2 * (c3 + 12), next, c3, 44}, "Sensitivity", percent, sens,
                    "How far to move for full lock: 100% is 40 degrees of tilt (30 of turn); 200% half that.",
                    [&app](uint64_t i) {
                        set_gyro(app, "gyro sensitivity", [i](in::GyroControls& c) {
                            // The way back from index to percentage: 3 * 25 + 25 = 100.
                            c.sensitivity = static_cast<int32_t>(std::min<uint64_t>(i, 11) * 25 + 25);
                        });
                    });
        // Option index and degrees are the same number here, so the value only needs to be held
        // within 0 to 10.
        gyro_choice(app, ui, {x, next + 52, c3, 44}, "Dead zone", degrees,
                    static_cast<uint64_t>(std::clamp(g.dead_zone, 0, 10)),
                    "How far the controller moves from straight before it steers.", [&app](uint64_t i) {
                        set_gyro(app, "gyro dead zone", [i](in::GyroControls& c) {
                            c.dead_zone = static_cast<int32_t>(std::min<uint64_t>(i, 10));
                        });
                    });
        gyro_choice(app, ui, {x + c3 + 12, next + 52, c3, 44}, "Recentre", recentre, recentre_index,
                    "The button that makes the controller's present position straight. It still does what it is "
                    "bound to as well.",
                    [&app](uint64_t i) {
                        set_gyro(app, "gyro recentre button", [i](in::GyroControls& c) {
                            // The limit is the fixed index 7 and not the list's size, so
                            // gyro_recentre_choices must keep at least 8 entries.
                            c.recentre = in::gyro_recentre_choices()[std::min<uint64_t>(i, 7)];
                        });
                    });
        // Two lines of 44, the 8 between them and 12 below.
        next += 108;
    }

    // The reset buttons and the status line.
    const float w1 = std::max((app.text ? app.text->width("Reset this list", 16, true) : 0) + 36, 200.0f);
    const float w2 = std::max((app.text ? app.text->width("Reset all controls", 16, true) : 0) + 36, 220.0f);
    ui_button(ui, {x, next, w1, 40}, "Reset this list", kNormalButton, true,
              "This player's keyboard or controller (or the shortcuts of this device) back to the original layout "
              "(the other device stays).",
              [&app] { reset_list(app); });
    ui_button(ui, {x + w1 + 12, next, w2, 40}, "Reset all controls", kDangerButton, true,
              "Everything back to the original layout: both players' keyboards and controllers, the gyro settings and "
              "the shortcuts. It asks first.",
              [&app] { ask_reset_all(app); });
    if (app.text) {
        // A note about the last edit or refusal takes the place of the file's path.
        const std::string status =
            !app.controls_note.empty()
                ? app.controls_note
                : verbatim(tr(app, "Controls file:") + " " + utf8_of(controls_ini_path(app.data_dir)));
        app.text->draw(app.text->elide(status, 13.5f, w - w1 - w2 - 40, false), x + w1 + w2 + 36, next + 11.09f, 13.5f,
                       palette::text_faint, false);
    }

    // Up and Down walk the editor in registration order.
    std::vector<Widget>& list = *ui.widgets;
    // Links each widget to the next, the rows, choices and buttons alike, so Down from the last
    // row of the left column goes to the first of the right one. The first widget's `up` and the
    // last one's `down` are left as they are. Writing the test as i + 1 < size() also copes with
    // an empty list.
    for (size_t i = static_cast<size_t>(first); i + 1 < list.size(); ++i) {
        list[i].down = static_cast<int32_t>(i + 1);
        list[i + 1].up = static_cast<int32_t>(i);
    }
    // The buttons' 40 and 10 below them, given as a height from y and not as a position.
    return next + 50 - y;
}

}  // namespace q9launcher
