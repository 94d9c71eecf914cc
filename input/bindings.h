// The vocabulary of the input model shared by the launcher and the game
// program: the 24 bindable DualShock 2 actions, binding contexts, gamepad
// inputs, the per-player and whole-controls records, and every name, label
// and parser that turns these values into text and back.
//
// Index
//   [Values]    Ds2, KeyCtx, PadInput, PadStyle, PadLayout, Device, Resolve
//   [Records]   PadBind, ActionKey, KeyBinding, GyroControls, PlayerControls,
//               PortControls, Controls, PhysInput, Use
//   [Names]     action, pad input and key names, labels and parsers
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q9native::input {

// [Values] -------------------------------------------------------------------

// One bindable PS2 action. 0..15 are the pad's buttons in report bit order
// (value v is bit v % 8 of report byte v / 8); 16..23 the stick half-axes.
enum class Ds2 : uint8_t {
    select = 0,
    l3,
    r3,
    start,
    up,
    right,
    down,
    left,
    l2,
    r2,
    l1,
    r1,
    triangle,
    circle,
    cross,
    square,
    steer_left,
    steer_right,
    stick_up,
    stick_down,
    rstick_left,
    rstick_right,
    rstick_up,
    rstick_down,
};
inline constexpr int kDs2Count = 24;
constexpr size_t idx(Ds2 a) { return static_cast<size_t>(a); }

// Where a binding acts. Two contexts overlap when equal or either is both.
enum class KeyCtx : uint8_t { both = 0, menus = 1, driving = 2 };
constexpr bool ctx_overlap(KeyCtx a, KeyCtx b) { return a == b || a == KeyCtx::both || b == KeyCtx::both; }

// A gamepad input: 1..21 are SDL's gamepad buttons (SDL number + 1), 22..29
// the stick half-axes (negative half first; SDL's Y grows downwards), 30 and
// 31 the triggers.
enum class PadInput : uint8_t {
    none = 0,
    south,
    east,
    west,
    north,
    back,
    guide,
    start,
    left_stick,
    right_stick,
    left_shoulder,
    right_shoulder,
    dpad_up,
    dpad_down,
    dpad_left,
    dpad_right,
    misc1,
    right_paddle1,
    left_paddle1,
    right_paddle2,
    left_paddle2,
    touchpad,
    left_x_minus,
    left_x_plus,
    left_y_minus,
    left_y_plus,
    right_x_minus,
    right_x_plus,
    right_y_minus,
    right_y_plus,
    left_trigger,
    right_trigger,
};
inline constexpr int kPadInputCount = 32;

// The label family of a controller.
enum class PadStyle : uint8_t { generic = 0, playstation = 1, xbox = 2, nintendo = 3 };
inline constexpr int kPadStyleCount = 4;

// A player's gamepad layout.
enum class PadLayout : uint8_t { automatic = 0, xbox = 1, playstation = 2, nintendo = 3, custom = 4 };

enum class Device : uint8_t { keyboard = 0, gamepad = 1 };

// How a conflicting binding is settled while rebinding.
enum class Resolve : uint8_t { swap = 0, clear = 1, keep_both = 2 };

enum class GyroMode : uint8_t { off = 0, mix = 1, replace = 2 };
enum class GyroAxis : uint8_t { roll = 0, yaw = 1 };

// The 53 launcher and port actions (names and table in port_actions.h).
enum class PortAction : uint8_t;
inline constexpr int kPortActionCount = 53;

// [Records] ------------------------------------------------------------------

struct PadBind {
    PadInput input = PadInput::none;
    KeyCtx ctx = KeyCtx::both;
    bool operator==(const PadBind&) const = default;
};

struct ActionKey {
    uint16_t key = 0;  // SDL scancode
    KeyCtx ctx = KeyCtx::both;
    bool operator==(const ActionKey&) const = default;
};

// One entry of the key map the keyboard-to-pad emulator takes.
struct KeyBinding {
    uint16_t key = 0;
    Ds2 action = Ds2::select;
    KeyCtx ctx = KeyCtx::both;
    bool operator==(const KeyBinding&) const = default;
};

struct GyroControls {
    GyroMode mode = GyroMode::off;
    GyroAxis axis = GyroAxis::roll;
    int32_t sensitivity = 100;  // percent, 25..300 in steps of 25
    int32_t dead_zone = 2;      // degrees, 0..10
    PadInput recentre = PadInput::touchpad;
    bool operator==(const GyroControls&) const = default;
};

using KeyLists = std::array<std::vector<ActionKey>, kDs2Count>;
using PadLists = std::array<std::vector<PadBind>, kDs2Count>;

struct PlayerControls {
    KeyLists keys;  // alternatives per action, any one triggers it
    PadLists pad;   // the player's own gamepad lists, used while the layout is custom
    PadLayout layout = PadLayout::automatic;
    GyroControls gyro;
    bool operator==(const PlayerControls&) const = default;
};

// True when any keyboard list of the player is not empty.
bool has_keys(const PlayerControls& player);

struct PortControls {
    std::array<std::vector<uint16_t>, kPortActionCount> keys;    // alternatives
    std::array<std::vector<PadInput>, kPortActionCount> chords;  // all held together
    bool operator==(const PortControls&) const = default;
};

// What controls.ini stores, plus each player's controller family as the host
// last learned it (the page family: not stored, not compared).
struct Controls {
    std::array<PlayerControls, 2> players;
    PortControls port;
    std::array<PadStyle, 2> page_family{PadStyle::generic, PadStyle::generic};
    bool operator==(const Controls& o) const { return players == o.players && port == o.port; }
};

void set_page_family(Controls& controls, int player, PadStyle style);
PadStyle page_family(const Controls& controls, int player);

// One physical input as rebinding sees it.
struct PhysInput {
    Device device = Device::keyboard;
    uint16_t key = 0;               // 0 for a gamepad input
    PadInput pad = PadInput::none;  // none for a key
    bool operator==(const PhysInput&) const = default;
};
inline PhysInput key_input(uint16_t key) { return {Device::keyboard, key, PadInput::none}; }
inline PhysInput pad_input(PadInput pad) { return {Device::gamepad, 0, pad}; }

// One existing binding a physical input already drives. A port use has player
// 0, action cross and the flag set.
struct Use {
    int32_t player = 0;
    Ds2 action = Ds2::cross;
    bool port = false;
    PortAction port_action{};
    bool operator==(const Use&) const = default;
};

// [Names] --------------------------------------------------------------------

std::string ds2_name(Ds2 a);                             // internal name; "?" above 23
std::string action_key(Ds2 a);                           // controls.ini key; "?" above 23
std::string action_label(Ds2 a);                         // display label; "?" above 23
std::string action_use(Ds2 a, bool driving);             // what it does; empty outside start..stick_down
const std::array<Ds2, kDs2Count>& action_order();        // display and file order
std::optional<Ds2> parse_action(std::string_view text);  // by controls.ini key

bool pad_input_analog(PadInput p);                               // the half-axes and triggers
std::string pad_input_key(PadInput p);                           // ini name; "?" above 31
std::optional<PadInput> parse_pad_input(std::string_view text);  // 1..31 only
// The inputs named in a chord text (separators space, tab, "+", ","), in
// first-seen order without duplicates; tokens it cannot read are appended to
// `unknown` as written, trimmed.
std::vector<PadInput> parse_pad_chord(std::string_view text, std::vector<std::string>* unknown = nullptr);
std::string pad_input_label(PadInput p, PadStyle style);  // "?" above 31
std::string input_label(const PhysInput& in, PadStyle style);

std::string key_name(uint16_t scancode);   // what controls.ini stores
std::string key_label(uint16_t scancode);  // what the screens show
std::optional<uint16_t> parse_key(std::string_view text);
bool key_reserved(uint16_t scancode);  // Escape, 0 and anything above 511

std::string resolve_label(Resolve r);  // "SWAP", "CLEAR", "KEEP BOTH"

// Shared text handling of the parsers: trimmed of white space, ASCII lower-cased.
std::string fold_name(std::string_view text);

}  // namespace q9native::input
