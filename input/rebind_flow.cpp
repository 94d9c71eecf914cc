/*
 * Carries one rebinding from a begin call to its end. Both begin calls share one reset and enter
 * the waiting state; input() then either applies the binding at once and ends in done, or records
 * the conflicts and stops in the conflict state, where step() moves the mark and choose() applies
 * it. The host must keep calling tick() while waiting, since the time-out is checked there and
 * nowhere else. Calls that do not fit the current state change nothing.
 */
#include "input/rebind_flow.h"

#include <cmath>

#include "input/rebind.h"

namespace q9native::input {

namespace {

// Wraps the mark in step(), bounds it in choose() and sets how many choices message() prints, so
// it must match the Resolve values counted from 0.
constexpr int kChoices = 3;  // swap, clear, keep both

std::string where_text(const RebindFlow& f) {
    if (f.port) return {};
    switch (f.ctx) {
        case KeyCtx::driving: return " (WHILE DRIVING)";
        case KeyCtx::menus: return " (IN MENUS)";
        default: return {};
    }
}

// Ends in a space because the action's label follows directly; a port action belongs to no player
// and gets no prefix.
std::string who_text(const RebindFlow& f) {
    if (f.port) return {};
    return "PLAYER " + std::to_string(f.player + 1) + " ";
}

std::string flow_label(const RebindFlow& f) { return f.port ? port_label(f.port_action) : action_label(f.action); }

// Names the player only where the prompt has not already done so: for player 0's flow a conflict
// of player 1 reads "PLAYER 2 ...", while one of player 0 shows the bare action label.
std::string conflict_label(const RebindFlow& f, const Use& u) {
    if (u.port) return port_label(u.port_action);
    std::string out;
    if (f.port || u.player != f.player) out = "PLAYER " + std::to_string(u.player + 1) + " ";
    return out + action_label(u.action);
}

// Clears what an earlier run left behind, so a flow can be begun again from any state. The target
// (player, action, context or port action) is left to the caller.
void start(RebindFlow& f, Device device, bool add) {
    f.state = FlowState::waiting;
    f.device = device;
    f.add = add;
    f.elapsed = 0;
    f.choice = 0;
    f.received = PhysInput{};
    f.displaced.reset();
    f.refused.reset();
    f.conflicts.clear();
}

// Inputs a flow never takes: the other device, a pad input outside 1..31, or
// a key that cannot be bound (none, Escape, above 511).
bool ignored(const RebindFlow& f, const PhysInput& in) {
    if (in.device != f.device) return true;
    if (in.device == Device::gamepad) {
        const int p = static_cast<int>(in.pad);
        return p < 1 || p > 31;
    }
    return key_reserved(in.key);
}

}  // namespace

void RebindFlow::begin(int player_, Device device_, Ds2 action_, KeyCtx ctx_, bool add_) {
    start(*this, device_, add_);
    player = player_ & 1;
    action = action_;
    ctx = ctx_;
    port = false;
    port_action = PortAction{};
}

void RebindFlow::begin_port(PortAction action_, Device device_, bool add_) {
    start(*this, device_, add_);
    player = 0;
    action = Ds2::cross;
    ctx = KeyCtx::both;
    port = true;
    port_action = action_;
}

FlowState RebindFlow::tick(float dt) {
    if (state != FlowState::waiting) return state;
    if (dt > 0) elapsed += dt;  // NaN and negative steps do not count
    if (elapsed >= kRebindTimeout) state = FlowState::cancelled;
    return state;
}

FlowState RebindFlow::input(Controls& controls, const PhysInput& in) {
    if (state != FlowState::waiting || ignored(*this, in)) return state;
    // Only port flows refuse inputs. A refusal restarts the full time, as the player did respond,
    // whereas an ignored input lets the clock run on.
    if (port && port_page(port_action) && page_reads_input(controls, in, port_action)) {
        refused = in;
        elapsed = 0;
        return state;
    }
    received = in;
    // Conflicts and the displaced input are both read before anything is rebound, so they describe
    // the bindings as the player knows them.
    conflicts = port ? uses_port(controls, port_action, device, in) : uses(controls, player, device, action, in, ctx);
    displaced.reset();
    if (!add) {
        const auto now =
            port ? bound_port(controls, port_action, device) : bound(controls, player, device, action, ctx);
        // Takes the first present input that differs from the new one. With A and B bound and A
        // pressed again, B is displaced; with only A bound, nothing is.
        for (const PhysInput& b : now) {
            if (!(b == in)) {
                displaced = b;
                break;
            }
        }
    }
    if (!conflicts.empty()) {
        choice = 0;
        state = FlowState::conflict;
        return state;
    }
    // No conflict exists here, so keep_both leaves nothing to settle.
    if (port) {
        rebind_port(controls, port_action, device, in, Resolve::keep_both, add);
    } else {
        rebind(controls, player, device, action, in, ctx, Resolve::keep_both, add);
    }
    state = FlowState::done;
    return state;
}

void RebindFlow::step(int direction) {
    if (state != FlowState::conflict || direction == 0) return;
    // Going back adds 2 instead of subtracting 1, which keeps the remainder from turning negative:
    // from 0, (0 + 2) % 3 gives 2.
    choice = (choice + (direction > 0 ? 1 : kChoices - 1)) % kChoices;
}

FlowState RebindFlow::choose(Controls& controls) {
    if (state != FlowState::conflict) return state;
    // The field is public, so a value outside 0..2 falls back to 0, the first choice.
    const auto resolve = static_cast<Resolve>(choice >= 0 && choice < kChoices ? choice : 0);
    if (port) {
        rebind_port(controls, port_action, device, received, resolve, add);
    } else {
        rebind(controls, player, device, action, received, ctx, resolve, add);
    }
    state = FlowState::done;
    return state;
}

void RebindFlow::cancel() {
    if (active()) state = FlowState::cancelled;
}

int RebindFlow::seconds_left() const {
    // Rounds up, so 6 shows at the start and 1 through the last second: at 5.2 s elapsed, 0.8 is
    // left and shows as 1.
    const float left = std::ceil(kRebindTimeout - elapsed);
    return left >= 1 ? static_cast<int>(left) : 1;
}

std::string RebindFlow::message(PadStyle style) const {
    std::string out;
    if (state == FlowState::waiting) {
        if (refused) {
            out += input_label(*refused, style);
            // Testing port_action without port is enough, because refused is set in port flows
            // only.
            out += port_action == PortAction::paint_panel
                       ? " IS ONE SELECT CAR USES ITSELF (CONFIRM, BACK, COLOUR, THE D-PAD): CHOOSE ANOTHER.  "
                       : " IS ONE THE TRACK PAGES USE THEMSELVES (CONFIRM, BACK, THE D-PAD): CHOOSE ANOTHER.  ";
        }
        if (device == Device::keyboard) {
            out += add ? "PRESS ANOTHER KEY FOR " : "PRESS A KEY FOR ";
        } else {
            out += add ? "PRESS ANOTHER CONTROLLER INPUT FOR " : "PRESS A BUTTON, STICK OR TRIGGER FOR ";
        }
        out += who_text(*this) + flow_label(*this) + where_text(*this);
        out += ".  ESCAPE CANCELS (" + std::to_string(seconds_left()) + ")";
        return out;
    }
    if (state != FlowState::conflict) return out;

    const std::string name = input_label(received, style);
    out = name + " ALSO DRIVES ";
    for (size_t i = 0; i < conflicts.size(); ++i) {
        if (i) out += ", ";
        out += conflict_label(*this, conflicts[i]);
    }
    out += where_text(*this) + ".  ";
    // With nothing displaced (an added input, or no other input bound before) there is nothing to
    // hand over, so the swap text says the others lose the input.
    out += displaced ? "SWAP: THEY GET " + input_label(*displaced, style) : "SWAP: THEY LOSE " + name;
    out += ".  CLEAR: THEY LOSE " + name + ".  KEEP BOTH: " + name + " DRIVES ALL OF THEM.      ";
    for (int c = 0; c < kChoices; ++c) {
        if (c) out += "   ";
        const std::string label = resolve_label(static_cast<Resolve>(c));
        out += c == choice ? "> " + label + " <" : label;
    }
    out += "      (LEFT / RIGHT, CONFIRM; BACK CANCELS)";
    return out;
}

}  // namespace q9native::input
