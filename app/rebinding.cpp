/*
 * Shows the rebinding flow as the launcher's dialog and carries its outcome into the controls. The
 * flow in app.rebind holds the state: flow_modal builds the dialog afresh from it, and the
 * dialog's buttons act on it. A finished binding, from an input or a button's choice, goes through
 * store_controls, which updates the emulator's keys, tries controls.ini and leaves a status line.
 */
#include "app/rebinding.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>

#include "app/app.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "input/controls_ini.h"
#include "input/gamepad_sdl.h"
#include "input/rebind_dialog.h"
#include "ui/text.h"

namespace q9launcher {

namespace in = q9native::input;

namespace {

in::Translate translator(const App& app) {
    if (!app.text) return {};
    // The returned function keeps this pointer, so the Text has to outlive it.
    const Text* text = app.text;
    return [text](std::string_view english) { return tr_text(*text, english); };
}

ModalButton dialog_button(App& app, const std::string& label, in::FlowButton what) {
    ModalButton b;
    b.label = verbatim(label);
    if (what == in::FlowButton::cancel) {
        b.action = [&app] { app.rebind.cancel(); };
    } else {
        b.action = [&app, what] {
            // The choice goes into the flow first, since choose is handed nothing but the
            // controls.
            app.rebind.choice = static_cast<int32_t>(what);
            app.rebind.choose(app.controls);
            store_controls(app, draw_shortcuts(app));
        };
    }
    return b;
}

}  // namespace

in::PadStyle pad_style(const App& app) {
    if (app.gamepads.empty()) return in::PadStyle::generic;
    // The index is clamped: active_pad 3 with two controllers gives index 1. The empty check above
    // keeps size() - 1 from wrapping.
    return in::pad_style_of(app.gamepads[std::min(app.active_pad, app.gamepads.size() - 1)]);
}

void flow_modal(App& app) {
    const in::FlowDialog d = in::flow_dialog(app.rebind, pad_style(app), translator(app));
    if (!d.open) {
        if (app.modal_open) close_modal(app);
        return;
    }
    Modal m;
    m.title = verbatim(d.title);
    m.body = verbatim(d.body);
    for (size_t i = 0; i < d.buttons.size(); ++i) {
        m.buttons.push_back(dialog_button(app, d.buttons[i], in::flow_button(app.rebind, static_cast<int>(i))));
    }
    // A negative focus would become a huge index in the cast, so it turns into button 0.
    m.focused = static_cast<size_t>(std::max(d.focused, 0));
    open_modal(app, std::move(m));
}

void flow_after_input(App& app) {
    if (app.rebind.state == in::FlowState::done) store_controls(app, draw_shortcuts(app));
    flow_modal(app);
}

void store_controls(App& app, const std::string& what) {
    app.key_pad.map = in::key_map(app.controls.players[0]);
    std::string err;
    const in::Translate tr = translator(app);
    const std::filesystem::path file = controls_ini_path(app.data_dir);
    // kept_unread comes first: a controls.ini that could not be read is not written over, and err
    // then carries that reason.
    if (!kept_unread(app, file, &err) && in::save_controls(utf8_of(file), app.controls, &err, true)) {
        app.controls_note = verbatim(in::saved_note(what, tr));
    } else {
        app.controls_note = verbatim(in::save_failed_note(err, tr));
    }
}

std::string draw_shortcuts(App& app) {
    return in::binding_description(app.rebind, app.controls, pad_style(app), translator(app));
}

std::string player_label(App& app, int player) { return in::player_label(player, translator(app)); }

void cancel_rebinding(App& app, bool timed_out) {
    app.rebind.cancel();
    if (app.modal_open) close_modal(app);
    app.controls_note = verbatim(in::cancelled_note(timed_out, translator(app)));
}

}  // namespace q9launcher
