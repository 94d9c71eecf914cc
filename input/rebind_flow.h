// The rebinding state machine: it waits for one physical input on the chosen
// device, refuses inputs a menu page reads itself, finds the bindings the
// input would also drive, lets the player settle them (swap, clear, keep
// both) and applies the binding to a Controls record. It gives up after six
// seconds without an input. It knows nothing of windows or events: the host
// feeds it inputs and time and shows its state (message() is the whole prompt
// as one text, for a host that shows it that way).
//
// One thread drives a flow and the Controls it changes. A flow changes the
// Controls only in input() (no conflicts) and choose(); a cancelled flow
// leaves them untouched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/bindings.h"
#include "input/port_actions.h"

namespace q9native::input {

enum class FlowState : uint8_t { idle = 0, waiting = 1, conflict = 2, done = 3, cancelled = 4 };

inline constexpr float kRebindTimeout = 6.0f;  // seconds without an input

struct RebindFlow {
    FlowState state = FlowState::idle;
    int32_t player = 0;  // 0 or 1
    int32_t choice = 0;  // the Resolve marked in the conflict state
    Device device = Device::keyboard;
    Ds2 action = Ds2::cross;    // cross in a port flow, where it means nothing
    KeyCtx ctx = KeyCtx::both;  // both in a port flow
    bool add = false;           // add the input instead of replacing the context's
    bool port = false;          // the flow binds port_action
    PortAction port_action{};
    float elapsed = 0;                   // seconds spent waiting
    PhysInput received;                  // the input taken
    std::optional<PhysInput> displaced;  // what swap hands to the conflicting bindings
    std::optional<PhysInput> refused;    // the last input refused because a page reads it
    std::vector<Use> conflicts;

    // Starts binding a player's action (player taken modulo 2); any state.
    void begin(int player, Device device, Ds2 action, KeyCtx ctx, bool add);
    // Starts binding a port action; any state.
    void begin_port(PortAction action, Device device, bool add);
    // While waiting: elapsed grows by dt (negative counts as 0); at the
    // time-out the flow is cancelled. Returns the state.
    FlowState tick(float dt);
    // Offers one input while waiting; ignored inputs (the other device, a pad
    // input outside 1..31, a reserved key) leave the flow waiting with its
    // time running. Returns the state.
    FlowState input(Controls& controls, const PhysInput& in);
    // Moves the marked choice in the conflict state, wrapping around.
    void step(int direction);
    // In the conflict state: applies the marked choice; the flow is done.
    FlowState choose(Controls& controls);
    // Waiting or conflict: cancelled; any other state stays.
    void cancel();
    // The prompt for the current state, in capitals; empty when idle, done or
    // cancelled.
    std::string message(PadStyle style) const;

    // ceil(timeout - elapsed), at least 1: the seconds a prompt shows.
    int seconds_left() const;
    // Waiting for an input or asking about a conflict.
    bool active() const { return state == FlowState::waiting || state == FlowState::conflict; }
};

}  // namespace q9native::input
