/*
 * Builds the built-in keyboard and gamepad bindings and decides which table is in force for a
 * player. The build helpers fill lists indexed by action; default_key_map, default_player and
 * layout_bindings keep the results in function-local statics and hand out references, while
 * default_controls returns a copy the caller may edit. build_player reads default_key_map and
 * layout_bindings reads default_player, so initialization runs one way and no static waits on
 * itself. For a gamepad, pad_family turns the controller type into a style, resolved_layout
 * settles what automatic means for that style, and pad_bindings returns the lists.
 */
#include "input/defaults.h"

#include "input/scancodes.h"

namespace q9native::input {

namespace {

using P = PadInput;
constexpr KeyCtx kBoth = KeyCtx::both;
constexpr KeyCtx kMenus = KeyCtx::menus;
constexpr KeyCtx kDriving = KeyCtx::driving;

// One row ties one key to one action, so a key with two effects has two rows: kLeft gives both
// left and steer_left. kUp means up in menus, but cross and stick_up while driving. Row order
// carries over into each action's list in build_player.
std::vector<KeyBinding> build_key_map() {
    using namespace sc;
    return {
        {kLeft, Ds2::left, kBoth},
        {kLeft, Ds2::steer_left, kBoth},
        {kA, Ds2::left, kBoth},
        {kA, Ds2::steer_left, kBoth},
        {kRight, Ds2::right, kBoth},
        {kRight, Ds2::steer_right, kBoth},
        {kD, Ds2::right, kBoth},
        {kD, Ds2::steer_right, kBoth},
        {kUp, Ds2::up, kMenus},
        {kW, Ds2::up, kMenus},
        {kDown, Ds2::down, kMenus},
        {kS, Ds2::down, kMenus},
        {kUp, Ds2::cross, kDriving},
        {kW, Ds2::cross, kDriving},
        {kUp, Ds2::stick_up, kDriving},
        {kW, Ds2::stick_up, kDriving},
        {kDown, Ds2::square, kDriving},
        {kS, Ds2::square, kDriving},
        {kDown, Ds2::stick_down, kDriving},
        {kS, Ds2::stick_down, kDriving},
        {kSpace, Ds2::r1, kDriving},
        {kSpace, Ds2::cross, kMenus},
        {kReturn, Ds2::cross, kBoth},
        {kKpEnter, Ds2::cross, kBoth},
        {kEscape, Ds2::start, kBoth},
        {kBackspace, Ds2::triangle, kBoth},
        {kTab, Ds2::select, kBoth},
        {kZ, Ds2::cross, kBoth},
        {kX, Ds2::circle, kBoth},
        {kH, Ds2::circle, kBoth},
        {kC, Ds2::triangle, kBoth},
        {kQ, Ds2::l1, kBoth},
        {kE, Ds2::r2, kBoth},
        {kLShift, Ds2::r1, kBoth},
        {kR, Ds2::r1, kBoth},
        {k1, Ds2::l2, kBoth},
        {k3, Ds2::r2, kBoth},
        {kV, Ds2::square, kMenus},
    };
}

// The lists shared by every built-in layout.
PadLists layout_base() {
    // The callers fill only actions left empty here. Assigning to one of these indexes again would
    // replace its list, not extend it.
    PadLists l;
    l[idx(Ds2::start)] = {{P::start, kBoth}};
    l[idx(Ds2::up)] = {{P::dpad_up, kBoth}};
    l[idx(Ds2::down)] = {{P::dpad_down, kBoth}};
    l[idx(Ds2::left)] = {{P::dpad_left, kBoth}};
    l[idx(Ds2::right)] = {{P::dpad_right, kBoth}};
    l[idx(Ds2::steer_left)] = {{P::left_x_minus, kBoth}};
    l[idx(Ds2::steer_right)] = {{P::left_x_plus, kBoth}};
    l[idx(Ds2::stick_up)] = {{P::left_y_minus, kBoth}};
    l[idx(Ds2::stick_down)] = {{P::left_y_plus, kBoth}};
    return l;
}

// The xbox table; the nintendo table is the same with the face buttons
// exchanged by position so the printed letters act as on an Xbox pad.
PadLists build_xbox_like(bool nintendo) {
    // Exchanges south with east and west with north; other inputs pass through unchanged. With
    // nintendo set, the menu binding of cross moves from south to east.
    auto face = [nintendo](P p) {
        if (!nintendo) return p;
        switch (p) {
            case P::south: return P::east;
            case P::east: return P::south;
            case P::west: return P::north;
            case P::north: return P::west;
            default: return p;
        }
    };
    PadLists l = layout_base();
    // Contexts let one control serve two actions: south is r1 while driving and cross in menus,
    // back is l2 while driving and select in menus. Widening such an entry to kBoth would make the
    // control trigger both actions at once.
    l[idx(Ds2::cross)] = {{P::right_trigger, kBoth}, {face(P::south), kMenus}};
    l[idx(Ds2::square)] = {{P::left_trigger, kBoth}, {face(P::west), kMenus}};
    l[idx(Ds2::triangle)] = {{face(P::north), kDriving}, {face(P::east), kMenus}};
    l[idx(Ds2::circle)] = {{P::left_stick, kDriving}, {face(P::north), kMenus}};
    l[idx(Ds2::l1)] = {{face(P::west), kDriving}, {P::left_shoulder, kBoth}};
    l[idx(Ds2::r1)] = {{face(P::south), kDriving}, {P::right_shoulder, kBoth}};
    l[idx(Ds2::l2)] = {{P::back, kDriving}};
    l[idx(Ds2::r2)] = {{face(P::east), kDriving}};
    l[idx(Ds2::select)] = {{P::back, kMenus}};
    return l;
}

// Every entry holds in both contexts, with the triggers doubling cross and square. This is the one
// built-in table that binds the right stick, which matters to right_stick_bound.
PadLists build_playstation() {
    PadLists l = layout_base();
    l[idx(Ds2::cross)] = {{P::south, kBoth}, {P::right_trigger, kBoth}};
    l[idx(Ds2::square)] = {{P::west, kBoth}, {P::left_trigger, kBoth}};
    l[idx(Ds2::triangle)] = {{P::north, kBoth}};
    l[idx(Ds2::circle)] = {{P::east, kBoth}};
    l[idx(Ds2::l1)] = {{P::left_shoulder, kBoth}};
    l[idx(Ds2::r1)] = {{P::right_shoulder, kBoth}};
    l[idx(Ds2::l2)] = {{P::left_stick, kBoth}};
    l[idx(Ds2::r2)] = {{P::right_stick, kBoth}};
    l[idx(Ds2::select)] = {{P::back, kBoth}};
    l[idx(Ds2::rstick_left)] = {{P::right_x_minus, kBoth}};
    l[idx(Ds2::rstick_right)] = {{P::right_x_plus, kBoth}};
    l[idx(Ds2::rstick_up)] = {{P::right_y_minus, kBoth}};
    l[idx(Ds2::rstick_down)] = {{P::right_y_plus, kBoth}};
    return l;
}

// The custom layout's starting lists, the same for both players.
PadLists build_custom_defaults() {
    // Same entries as build_playstation, except that the four right stick directions stay unbound.
    PadLists l = layout_base();
    l[idx(Ds2::cross)] = {{P::south, kBoth}, {P::right_trigger, kBoth}};
    l[idx(Ds2::square)] = {{P::west, kBoth}, {P::left_trigger, kBoth}};
    l[idx(Ds2::circle)] = {{P::east, kBoth}};
    l[idx(Ds2::triangle)] = {{P::north, kBoth}};
    l[idx(Ds2::l1)] = {{P::left_shoulder, kBoth}};
    l[idx(Ds2::r1)] = {{P::right_shoulder, kBoth}};
    l[idx(Ds2::l2)] = {{P::left_stick, kBoth}};
    l[idx(Ds2::r2)] = {{P::right_stick, kBoth}};
    l[idx(Ds2::select)] = {{P::back, kBoth}};
    return l;
}

// Without with_keys no key is added, so the default keyboard bindings drive player 1 alone. Both
// players get the custom lists, but pad_bindings uses them only while the layout is custom.
PlayerControls build_player(bool with_keys) {
    PlayerControls p;
    if (with_keys)
        for (const KeyBinding& b : default_key_map()) p.keys[idx(b.action)].push_back({b.key, b.ctx});
    p.pad = build_custom_defaults();
    return p;
}

bool is_right_stick(PadInput p) {
    return p == P::right_x_minus || p == P::right_x_plus || p == P::right_y_minus || p == P::right_y_plus;
}

}  // namespace

const std::vector<KeyBinding>& default_key_map() {
    static const std::vector<KeyBinding> kMap = build_key_map();
    return kMap;
}

const PlayerControls& default_player(int player) {
    static const PlayerControls kPlayer1 = build_player(true);
    static const PlayerControls kPlayer2 = build_player(false);
    return player == 1 ? kPlayer2 : kPlayer1;
}

Controls default_controls() {
    Controls c;
    c.players[0] = default_player(0);
    c.players[1] = default_player(1);
    c.port = default_port();
    return c;
}

void reset_all(Controls& controls) {
    // The next assignment replaces the whole struct, so page_family has to be taken out first and
    // put back afterwards.
    const auto family = controls.page_family;
    controls = default_controls();
    controls.page_family = family;
}

// Automatic has no table here and falls through to xbox, even for a PlayStation controller; go
// through resolved_layout first when the style matters.
const PadLists& layout_bindings(PadLayout layout) {
    static const PadLists kXbox = build_xbox_like(false);
    static const PadLists kPlaystation = build_playstation();
    static const PadLists kNintendo = build_xbox_like(true);
    switch (layout) {
        case PadLayout::playstation: return kPlaystation;
        case PadLayout::nintendo: return kNintendo;
        case PadLayout::custom: return default_player(0).pad;
        default: return kXbox;
    }
}

std::string pad_layout_key(PadLayout layout) {
    switch (layout) {
        case PadLayout::automatic: return "auto";
        case PadLayout::xbox: return "xbox";
        case PadLayout::playstation: return "playstation";
        case PadLayout::nintendo: return "nintendo";
        case PadLayout::custom: return "custom";
    }
    return "?";
}

// Accepts more spellings than pad_layout_key writes: "ps2" is read as playstation and "switch" as
// nintendo, and both are written back under the longer names. Unknown text gives nullopt, which
// leaves the fallback to the caller.
std::optional<PadLayout> parse_pad_layout(std::string_view text) {
    const std::string t = fold_name(text);
    if (t == "auto") return PadLayout::automatic;
    if (t == "xbox") return PadLayout::xbox;
    if (t == "ps" || t == "ps2" || t == "playstation") return PadLayout::playstation;
    if (t == "nintendo" || t == "switch") return PadLayout::nintendo;
    if (t == "custom") return PadLayout::custom;
    return std::nullopt;
}

PadStyle pad_family(int type) {
    // SDL_GamepadType: 2, 3 Xbox 360 / One; 4..6 PS3..PS5; 7..11 Switch family.
    if (type == 2 || type == 3) return PadStyle::xbox;
    if (type >= 4 && type <= 6) return PadStyle::playstation;
    if (type >= 7 && type <= 11) return PadStyle::nintendo;
    // Types below 2 or above 11 end here, and automatic then gives them the xbox table.
    return PadStyle::generic;
}

// A Nintendo controller on automatic gets the plain xbox table; the exchanged face buttons apply
// only when nintendo is chosen explicitly. auto_text describes the same choice in words, so the
// two have to change together.
PadLayout resolved_layout(PadLayout layout, PadStyle style) {
    if (layout != PadLayout::automatic) return layout;
    return style == PadStyle::playstation ? PadLayout::playstation : PadLayout::xbox;
}

// For custom the reference points into `player` itself, so it lives no longer than that object and
// shows later edits to its lists. For the other layouts it points to a static table, and
// player.pad is ignored but kept.
const PadLists& pad_bindings(const PlayerControls& player, PadStyle style) {
    if (player.layout == PadLayout::custom) return player.pad;
    return layout_bindings(resolved_layout(player.layout, style));
}

// A custom player resets to the table automatic would pick, not to build_custom_defaults: with a
// PlayStation controller that is the playstation table, right stick included.
const PadLists& pad_default(const PlayerControls& player, PadStyle style) {
    if (player.layout == PadLayout::custom || player.layout == PadLayout::automatic)
        return layout_bindings(resolved_layout(PadLayout::automatic, style));
    return layout_bindings(player.layout);
}

// The mask keeps the index at 0 or 1, so 2 addresses the first player. Only the choice changes;
// the custom lists stay in pad and take effect again when custom is chosen.
void set_layout(Controls& controls, int player, PadLayout layout) {
    controls.players[static_cast<size_t>(player & 1)].layout = layout;
}

std::string auto_text(PadStyle style, bool connected) {
    if (!connected) return "Auto: no controller, Xbox layout";
    switch (style) {
        case PadStyle::nintendo: return "Auto: Nintendo, Xbox layout";
        case PadStyle::xbox: return "Auto: Xbox controller";
        case PadStyle::playstation: return "Auto: PlayStation controller";
        default: return "Auto: controller, Xbox layout";
    }
}

// The style and the connection state matter only for automatic; a fixed layout reads the same with
// no controller attached.
std::string layout_text(const PlayerControls& player, PadStyle style, bool connected) {
    switch (player.layout) {
        case PadLayout::xbox: return "Xbox";
        case PadLayout::playstation: return "PlayStation";
        case PadLayout::nintendo: return "Nintendo";
        case PadLayout::custom: return "Custom";
        default: return auto_text(style, connected);
    }
}

// Flattens the per-action lists that build_player fills. Entries come out by action and then in
// list order, so even untouched defaults are in a different sequence from default_key_map.
std::vector<KeyBinding> key_map(const PlayerControls& player) {
    std::vector<KeyBinding> out;
    for (size_t a = 0; a < kDs2Count; ++a)
        for (const ActionKey& k : player.keys[a]) out.push_back({k.key, static_cast<Ds2>(a), k.ctx});
    return out;
}

// The context test applies to `lists` only: a port chord on the right stick counts whatever `ctx`
// is. Photo, page and replay actions are skipped, so a stick used by those alone does not count.
bool right_stick_bound(const PadLists& lists, KeyCtx ctx, const PortControls* port) {
    for (const auto& list : lists)
        for (const PadBind& b : list)
            if (is_right_stick(b.input) && ctx_overlap(b.ctx, ctx)) return true;
    if (!port) return false;
    for (size_t i = 0; i < kPortActionCount; ++i) {
        const auto a = static_cast<PortAction>(i);
        if (port_photo(a) || port_page(a) || port_replay(a)) continue;
        for (PadInput p : port->chords[i])
            if (is_right_stick(p)) return true;
    }
    return false;
}

}  // namespace q9native::input
