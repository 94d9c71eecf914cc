/*
 * Answers which inputs drive an action, and changes those bindings inside a Controls record.
 * Player bindings are lists of an input with a context (menus, driving or both), and small
 * templates give keys and pad inputs the same rules; port actions hold plain key lists and pad
 * chords without a context. A rebind first collects the displaced input and the conflicting uses
 * and only then edits, because the edits would change those answers. Pad edits to a player's lists
 * run on a copy of the effective lists and end in write_back, while rebinding a key edits the
 * record directly.
 */
#include "input/rebind.h"

#include <algorithm>

#include "input/defaults.h"

namespace q9native::input {

namespace {

// Keeps only the low bit, so a player number out of range still lands on one of the two players: 2
// gives 0 and 3 gives 1.
size_t pidx(int player) { return static_cast<size_t>(player & 1); }

// Expects menus or driving. The caller deals with both beforehand, since both has no opposite.
KeyCtx other_ctx(KeyCtx ctx) { return ctx == KeyCtx::menus ? KeyCtx::driving : KeyCtx::menus; }

uint16_t item(const ActionKey& k) { return k.key; }
PadInput item(const PadBind& b) { return b.input; }

// Rebuilds the list in its old order, so each entry can be dropped, narrowed or kept. Taking X out
// of menus drops {X, menus}, turns {X, both} into {X, driving} and leaves {X, driving} alone;
// taking it out of both drops all three.
template <class T, class I>
void remove_in_context(std::vector<T>& list, I input, KeyCtx ctx) {
    std::vector<T> out;
    out.reserve(list.size());
    for (T e : list) {
        if (item(e) != input) {
            out.push_back(e);
        } else if (ctx == KeyCtx::both || e.ctx == ctx) {
            continue;
        } else if (e.ctx == KeyCtx::both) {
            e.ctx = other_ctx(ctx);
            out.push_back(e);
        } else {
            out.push_back(e);
        }
    }
    list = std::move(out);
}

// Folds repeated inputs onto their first entry, which keeps its place: {A, menus}, {B, both}, {A,
// driving} becomes {A, both}, {B, both}. The place matters, because remove_last takes from the end
// and displaced_of looks from the front.
template <class T>
void merge(std::vector<T>& list) {
    std::vector<T> out;
    out.reserve(list.size());
    for (const T& e : list) {
        auto it = std::find_if(out.begin(), out.end(), [&](const T& k) { return item(k) == item(e); });
        if (it == out.end()) {
            out.push_back(e);
        } else if (it->ctx != e.ctx) {
            it->ctx = KeyCtx::both;
        }
    }
    list = std::move(out);
}

// Matches two exact contexts, where holds_overlapping asks for an overlap. Callers pass both and
// one context to learn whether the input already works throughout that context; if that context is
// itself both, an entry for menus alone does not count.
template <class T, class I>
bool holds_in(const std::vector<T>& list, I input, KeyCtx a, KeyCtx b) {
    for (const T& e : list)
        if (item(e) == input && (e.ctx == a || e.ctx == b)) return true;
    return false;
}

template <class T, class I>
bool holds_overlapping(const std::vector<T>& list, I input, KeyCtx ctx) {
    for (const T& e : list)
        if (item(e) == input && ctx_overlap(e.ctx, ctx)) return true;
    return false;
}

// Ignores the context, for checks against port actions, whose bindings carry none.
template <class T, class I>
bool holds_any(const std::vector<T>& list, I input) {
    for (const T& e : list)
        if (item(e) == input) return true;
    return false;
}

template <class I>
bool contains(const std::vector<I>& list, I v) {
    return std::find(list.begin(), list.end(), v) != list.end();
}

template <class I>
void erase_all(std::vector<I>& list, I v) {
    list.erase(std::remove(list.begin(), list.end(), v), list.end());
}

const PadLists& effective(const Controls& c, int player) {
    return pad_bindings(c.players[pidx(player)], page_family(c, player));
}

// The copy becomes the player's own lists (layout custom) only when it changed.
void write_back(Controls& c, int player, const PadLists& copy) {
    PlayerControls& p = c.players[pidx(player)];
    // An unchanged copy leaves the layout as it is, so an edit that ends where it began does not
    // turn the player's layout into custom.
    if (copy == effective(c, player)) return;
    p.pad = copy;
    p.layout = PadLayout::custom;
}

bool is_player_page_action(PortAction a) { return port_photo(a) || port_page(a) || port_replay(a); }

// Finds the port actions that hold the input. Without bound_action the input is meant for a
// player's action, and page, photo and replay actions are left out. With it, the action itself is
// skipped, and so are pairs that cannot meet.
std::vector<Use> port_uses_of(const Controls& c, Device device, const PhysInput& input,
                              std::optional<PortAction> bound_action) {
    std::vector<Use> out;
    for (size_t i = 0; i < kPortActionCount; ++i) {
        const auto a = static_cast<PortAction>(i);
        if (bound_action) {
            if (a == *bound_action) continue;
            const PortAction b = *bound_action;
            // Page actions and photo controls act on different screens.
            if ((port_page(a) && (port_photo(b) || b == PortAction::photo_mode)) ||
                (port_page(b) && (port_photo(a) || a == PortAction::photo_mode)))
                continue;
        } else if (is_player_page_action(a)) {
            continue;
        }
        // A pad input clashes only when it is the whole chord: [A] is a use of A, [A, B] is not.
        const bool hit = device == Device::keyboard ? contains(c.port.keys[i], input.key)
                                                    : c.port.chords[i].size() == 1 && c.port.chords[i][0] == input.pad;
        // The player and the Ds2 action are mere fillers in a port use, so readers must test port
        // first.
        if (hit) out.push_back({0, Ds2::cross, true, a});
    }
    return out;
}

// The first old binding that differs from the new input, which is what a swap hands over. Old
// bindings A, B with B pressed give A; B alone gives nothing, and a swap then only takes the input
// away.
std::optional<PhysInput> displaced_of(const std::vector<PhysInput>& bound_now, const PhysInput& input) {
    for (const PhysInput& b : bound_now)
        if (!(b == input)) return b;
    return std::nullopt;
}

// Takes both lists by value, so that sorting them leaves the callers' order alone. Duplicates
// count, since the sorted lists are compared entry by entry.
template <class T>
bool same_entries(std::vector<T> a, std::vector<T> b) {
    auto less = [](const T& x, const T& y) {
        if (item(x) != item(y)) return item(x) < item(y);
        return x.ctx < y.ctx;
    };
    std::sort(a.begin(), a.end(), less);
    std::sort(b.begin(), b.end(), less);
    return a == b;
}

// One list back to its default in a context (reset_action's rule).
template <class T>
void reset_list(std::vector<T>& list, const std::vector<T>& def, KeyCtx ctx) {
    if (ctx == KeyCtx::both) {
        list = def;
        return;
    }
    // remove_in_context replaces the list, so the loop has to run over a copy. Afterwards only
    // entries for the other context are left.
    const std::vector<T> before = list;
    for (const T& e : before) remove_in_context(list, item(e), ctx);
    // Defaults that cover the context come back narrowed to it, and merge then joins the halves.
    // With the default {A, both}, resetting menus on {A, driving}, {B, menus} leaves {A, driving},
    // adds {A, menus} and merges them to {A, both}.
    for (const T& d : def)
        if (d.ctx == KeyCtx::both || d.ctx == ctx) list.push_back({item(d), ctx});
    merge(list);
    // The entries may equal the default in another order. Taking the default itself restores its
    // order, which moved compares too.
    if (same_entries(list, def)) list = def;
}

}  // namespace

void remove_key_in_context(std::vector<ActionKey>& list, uint16_t key, KeyCtx ctx) {
    remove_in_context(list, key, ctx);
}
void remove_pad_in_context(std::vector<PadBind>& list, PadInput input, KeyCtx ctx) {
    remove_in_context(list, input, ctx);
}
void merge_key_list(std::vector<ActionKey>& list) { merge(list); }
void merge_pad_list(std::vector<PadBind>& list) { merge(list); }

// An action past the table gives an empty list instead of an index beyond the array.
std::vector<PhysInput> bound(const Controls& c, int player, Device device, Ds2 action, KeyCtx ctx) {
    std::vector<PhysInput> out;
    if (idx(action) >= kDs2Count) return out;
    if (device == Device::keyboard) {
        for (const ActionKey& k : c.players[pidx(player)].keys[idx(action)])
            if (ctx_overlap(k.ctx, ctx)) out.push_back(key_input(k.key));
    } else {
        for (const PadBind& b : effective(c, player)[idx(action)])
            if (ctx_overlap(b.ctx, ctx)) out.push_back(pad_input(b.input));
    }
    return out;
}

std::string bound_text(const Controls& c, int player, Device device, Ds2 action, KeyCtx ctx, PadStyle style) {
    std::string out;
    for (const PhysInput& in : bound(c, player, device, action, ctx)) {
        if (!out.empty()) out += ", ";
        out += input_label(in, style);
    }
    return out.empty() ? "NOT SET" : out;
}

// Resets the action in a copy and compares what is bound, so the rule for defaults lives in
// reset_action alone. The same inputs in another order count as moved.
bool moved(const Controls& c, int player, Device device, Ds2 action, KeyCtx ctx) {
    Controls copy = c;
    reset_action(copy, player, device, action, ctx);
    return bound(copy, player, device, action, ctx) != bound(c, player, device, action, ctx);
}

// The action is skipped for its own player only: the other player's same action on a shared key is
// still a conflict. Player uses come first, in action_order, and the port uses follow.
std::vector<Use> uses(const Controls& c, int player, Device device, Ds2 action, const PhysInput& input, KeyCtx ctx) {
    std::vector<Use> out;
    const int self = player & 1;
    for (int p = 0; p < 2; ++p) {
        // A gamepad belongs to one player; keys are shared by both.
        if (device == Device::gamepad && p != self) continue;
        for (Ds2 a : action_order()) {
            if (p == self && a == action) continue;
            const bool hit = device == Device::keyboard
                                 ? holds_overlapping(c.players[pidx(p)].keys[idx(a)], input.key, ctx)
                                 : holds_overlapping(effective(c, p)[idx(a)], input.pad, ctx);
            if (hit) out.push_back({p, a, false, PortAction{}});
        }
    }
    const auto port = port_uses_of(c, device, input, std::nullopt);
    out.insert(out.end(), port.begin(), port.end());
    return out;
}

// Page, photo and replay actions are weighed against other port actions only. The rest clash with
// a player's binding in any context and on either player's pad, as a port action belongs to
// neither player.
std::vector<Use> uses_port(const Controls& c, PortAction action, Device device, const PhysInput& input) {
    std::vector<Use> out = port_uses_of(c, device, input, action);
    if (is_player_page_action(action)) return out;
    for (int p = 0; p < 2; ++p) {
        for (Ds2 a : action_order()) {
            const bool hit = device == Device::keyboard ? holds_any(c.players[pidx(p)].keys[idx(a)], input.key)
                                                        : holds_any(effective(c, p)[idx(a)], input.pad);
            if (hit) out.push_back({p, a, false, PortAction{}});
        }
    }
    return out;
}

// Binds the input, then settles the uses it found. With cross on A and circle on B, pressing B for
// cross puts cross on B; swap then gives circle A, clear only takes B from circle, and keep_both
// leaves B on both.
void rebind(Controls& c, int player, Device device, Ds2 action, const PhysInput& input, KeyCtx ctx, Resolve resolve,
            bool add) {
    if (idx(action) >= kDs2Count) return;
    // These three are read before the first edit. Later the old inputs would be gone, and neither
    // the displaced one nor the conflicts could be told from the lists.
    const auto before = bound(c, player, device, action, ctx);
    const auto displaced = displaced_of(before, input);
    const auto found = uses(c, player, device, action, input, ctx);
    // Adding displaces nothing, so swap then works like clear.
    const bool swap = resolve == Resolve::swap && !add;
    const bool settle = resolve != Resolve::keep_both;

    if (device == Device::keyboard) {
        auto& list = c.players[pidx(player)].keys[idx(action)];
        // Only the given context is cleared, so an old key set for both goes on working in the
        // other one.
        if (!add)
            for (const PhysInput& b : before) remove_in_context(list, b.key, ctx);
        // An entry that already covers the context needs no second one. A new entry may meet one
        // for the other context, and merge makes them one: X for driving and X for menus become X
        // for both.
        if (!holds_in(list, input.key, KeyCtx::both, ctx)) list.push_back({input.key, ctx});
        merge(list);
        if (!settle) return;
        for (const Use& u : found) {
            if (u.port) {
                auto& keys = c.port.keys[idx(u.port_action)];
                erase_all(keys, input.key);
                if (swap && displaced && !contains(keys, displaced->key)) keys.push_back(displaced->key);
                continue;
            }
            auto& other = c.players[pidx(u.player)].keys[idx(u.action)];
            remove_in_context(other, input.key, ctx);
            if (swap && displaced) {
                // The other action may hold the displaced key already, so the pushed entry has to
                // be merged.
                other.push_back({displaced->key, ctx});
                merge(other);
            }
        }
        return;
    }

    // Port chords are not part of the player's lists, so they are edited in the record itself.
    // uses reports only chords made of this one input, so the erase empties the chord and a swap
    // refills it.
    if (settle) {
        for (const Use& u : found) {
            if (!u.port) continue;
            auto& chord = c.port.chords[idx(u.port_action)];
            erase_all(chord, input.pad);
            if (swap && displaced && !contains(chord, displaced->pad)) chord.push_back(displaced->pad);
        }
    }
    // One copy serves all the remaining uses, since for a gamepad uses looks at this player alone.
    // The binding and its conflicts are edited together and written back once.
    PadLists copy = effective(c, player);
    auto& list = copy[idx(action)];
    if (!add)
        for (const PhysInput& b : before) remove_in_context(list, b.pad, ctx);
    if (!holds_in(list, input.pad, KeyCtx::both, ctx)) list.push_back({input.pad, ctx});
    merge(list);
    if (settle) {
        for (const Use& u : found) {
            if (u.port) continue;
            auto& other = copy[idx(u.action)];
            remove_in_context(other, input.pad, ctx);
            if (swap && displaced) {
                other.push_back({displaced->pad, ctx});
                merge(other);
            }
        }
    }
    write_back(c, player, copy);
}

// Without add the old keys or chord go entirely, as there is no context to spare. With add a pad
// input joins the chord: [A] and B become [A, B], which port_uses_of no longer counts as a use of
// A.
void rebind_port(Controls& c, PortAction action, Device device, const PhysInput& input, Resolve resolve, bool add) {
    if (idx(action) >= kPortActionCount) return;
    const auto displaced = displaced_of(bound_port(c, action, device), input);
    const auto found = uses_port(c, action, device, input);
    const bool swap = resolve == Resolve::swap && !add;

    if (device == Device::keyboard) {
        auto& keys = c.port.keys[idx(action)];
        if (!add) keys.clear();
        if (!contains(keys, input.key)) keys.push_back(input.key);
    } else {
        auto& chord = c.port.chords[idx(action)];
        if (!add) chord.clear();
        if (!contains(chord, input.pad)) chord.push_back(input.pad);
    }
    if (resolve == Resolve::keep_both) return;

    for (const Use& u : found) {
        if (u.port) {
            if (device == Device::keyboard) {
                auto& keys = c.port.keys[idx(u.port_action)];
                erase_all(keys, input.key);
                if (swap && displaced && !contains(keys, displaced->key)) keys.push_back(displaced->key);
            } else {
                auto& chord = c.port.chords[idx(u.port_action)];
                erase_all(chord, input.pad);
                if (swap && displaced && !contains(chord, displaced->pad)) chord.push_back(displaced->pad);
            }
        } else if (device == Device::keyboard) {
            auto& list = c.players[pidx(u.player)].keys[idx(u.action)];
            // With no context on the port side, the player's action loses the input in menus and
            // driving alike, and a swapped key comes back for both.
            remove_in_context(list, input.key, KeyCtx::both);
            if (swap && displaced) {
                list.push_back({displaced->key, KeyCtx::both});
                merge(list);
            }
        } else {
            // The uses can name either player, and the same one several times. Each round starts
            // from the lists the round before wrote back, so the edits add up.
            PadLists copy = effective(c, u.player);
            auto& list = copy[idx(u.action)];
            remove_in_context(list, input.pad, KeyCtx::both);
            if (swap && displaced && !holds_any(list, displaced->pad)) list.push_back({displaced->pad, KeyCtx::both});
            write_back(c, u.player, copy);
        }
    }
}

// Tries the removal on a copy, so a refusal leaves the record untouched. The test for menus runs
// whatever ctx is and looks at this device alone: a key on cross does not make up for a missing
// pad input.
RemoveResult remove_last(Controls& c, int player, Device device, Ds2 action, KeyCtx ctx) {
    if (idx(action) >= kDs2Count) return RemoveResult::nothing_bound;
    const auto before = bound(c, player, device, action, ctx);
    if (before.empty()) return RemoveResult::nothing_bound;
    Controls copy = c;
    if (device == Device::keyboard) {
        // before holds only the inputs of this context, so its last one need not be the last entry
        // of the whole list.
        remove_in_context(copy.players[pidx(player)].keys[idx(action)], before.back().key, ctx);
    } else {
        PadLists lists = effective(copy, player);
        remove_in_context(lists[idx(action)], before.back().pad, ctx);
        write_back(copy, player, lists);
    }
    // Cross and triangle must keep a binding that works in menus.
    if ((action == Ds2::cross || action == Ds2::triangle) && bound(copy, player, device, action, KeyCtx::menus).empty())
        return RemoveResult::refused;
    c.players = copy.players;
    c.port = copy.port;
    return RemoveResult::removed;
}

// Takes one input off the end and leaves the others bound. A chord [A, B] becomes [A], which from
// then on counts as a use of A.
void remove_last_port(Controls& c, PortAction action, Device device) {
    if (idx(action) >= kPortActionCount) return;
    if (device == Device::keyboard) {
        auto& keys = c.port.keys[idx(action)];
        if (!keys.empty()) keys.pop_back();
    } else {
        auto& chord = c.port.chords[idx(action)];
        if (!chord.empty()) chord.pop_back();
    }
}

// For a gamepad the layout goes back along with the lists, because it decides whether the player's
// own lists apply at all. The gyro settings go back too; a keyboard reset touches the keys alone.
void reset(Controls& c, int player, Device device) {
    PlayerControls& p = c.players[pidx(player)];
    const PlayerControls& d = default_player(player & 1);
    if (device == Device::keyboard) {
        p.keys = d.keys;
    } else {
        p.pad = d.pad;
        p.layout = d.layout;
        p.gyro = d.gyro;
    }
}

void reset_action(Controls& c, int player, Device device, Ds2 action, KeyCtx ctx) {
    if (idx(action) >= kDs2Count) return;
    PlayerControls& p = c.players[pidx(player)];
    if (device == Device::keyboard) {
        reset_list(p.keys[idx(action)], default_player(player & 1).keys[idx(action)], ctx);
        return;
    }
    // The default is taken for the same page family as the effective lists, so the two belong
    // together. If the reset changes nothing, write_back keeps the layout.
    const auto& def = pad_default(p, page_family(c, player))[idx(action)];
    PadLists copy = effective(c, player);
    reset_list(copy[idx(action)], def, ctx);
    write_back(c, player, copy);
}

void reset_port(Controls& c, PortAction action, Device device) {
    if (idx(action) >= kPortActionCount) return;
    if (device == Device::keyboard) {
        c.port.keys[idx(action)] = default_port().keys[idx(action)];
    } else {
        c.port.chords[idx(action)] = default_port().chords[idx(action)];
    }
}

std::string use_label(const Use& use) {
    if (use.port) return port_label(use.port_action);
    return (use.player == 1 ? "PLAYER 2 " : "PLAYER 1 ") + action_label(use.action);
}

// Looks for the input among the actions in menu, for both players, and counts only entries that
// work in menus. A replay action gets false at once.
bool page_reads_input(const Controls& c, const PhysInput& input, std::optional<PortAction> action) {
    const PortAction a = action.value_or(PortAction::race_time);
    if (port_replay(a)) return false;
    std::vector<Ds2> menu = {Ds2::cross, Ds2::triangle,   Ds2::up,          Ds2::down,     Ds2::left,
                             Ds2::right, Ds2::steer_left, Ds2::steer_right, Ds2::stick_up, Ds2::stick_down};
    // SELECT CAR uses square for the car colour.
    if (a == PortAction::paint_panel) menu.push_back(Ds2::square);
    for (const PlayerControls& p : c.players) {
        for (Ds2 m : menu) {
            if (input.device == Device::keyboard) {
                if (holds_in(p.keys[idx(m)], input.key, KeyCtx::both, KeyCtx::menus)) return true;
                continue;
            }
            // The lists can differ by pad style, so a hit in one of them is enough, whichever pad
            // is in use.
            for (int s = 0; s < kPadStyleCount; ++s)
                if (holds_in(pad_bindings(p, static_cast<PadStyle>(s))[idx(m)], input.pad, KeyCtx::both, KeyCtx::menus))
                    return true;
        }
    }
    return false;
}

// An action with nothing bound passes. In a chord, one input that the page reads is enough to
// fail.
bool port_page_safe(const Controls& c, PortAction action, Device device) {
    for (const PhysInput& in : bound_port(c, action, device))
        if (page_reads_input(c, in, action)) return false;
    return true;
}

}  // namespace q9native::input
