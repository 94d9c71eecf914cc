// The launcher's side of rebinding a control: the App's RebindFlow (`rebind`,
// started by the Controllers page) shown as the one dialog, its buttons,
// writing controls.ini and the Controllers page's status line. Inputs reach
// the flow through the event handler and the per-frame time-out
// (app/events.h). Main thread only.
//
//   flow_modal        shows, refreshes or closes the dialog for the flow's state
//   flow_after_input  after an input: stores a finished binding, then flow_modal
//   store_controls    the emulator's keys, controls.ini and the status line
//   draw_shortcuts    the finished binding in words
//   player_label      "Player 1" / "Player 2", translated
//   cancel_rebinding  Escape and friends: cancels, closes, notes it
//
// Every text these make is translated when it is made (it is assembled from
// translated pieces) and marked verbatim, so drawing shows it as it is.
#pragma once

#include <string>

#include "input/bindings.h"

namespace q9launcher {

struct App;

// Waiting for an input: the dialog "Press a key for ..." / "Press a
// controller input for ..." with its countdown and one "Cancel". Asking about
// a conflict: "<input> is in use" with Swap, Clear, Keep both (each applies
// its choice, stores and reports) and Cancel, Swap focused. Any other state:
// the dialog, when one is open, is closed.
void flow_modal(App& app);
// When the flow finished with a binding, store_controls(app, draw_shortcuts(app));
// then flow_modal.
void flow_after_input(App& app);
// The emulator takes player 1's keys; controls.ini is written durably in the
// data folder; controls_note becomes "<what>: saved (the game reads it at its
// next start)." or "Cannot save the controls: <reason>". The bindings stay
// changed in memory either way.
void store_controls(App& app, const std::string& what);
// "<Player n> <Action>: <inputs>" or "Shortcuts <Action>: <inputs>", with the
// flow's device and the pad style of the controller in use.
std::string draw_shortcuts(App& app);
std::string player_label(App& app, int player);
// The rebinding is cancelled (when it still runs), its dialog (when open)
// closed and controls_note reads "Rebinding cancelled." or, after the time
// ran out, "Rebinding cancelled (no input in 6 s)."
void cancel_rebinding(App& app, bool timed_out = false);

// How controller inputs are named: generic without a controller, else by the
// controller at min(active_pad, count - 1) (its type, then its south label).
q9native::input::PadStyle pad_style(const App& app);

}  // namespace q9launcher
