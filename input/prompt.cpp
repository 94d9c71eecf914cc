/*
 * Turns a device, a pad button and the current bindings into the name a prompt shows. prompt_keys
 * and prompt_pad_glyphs condense key bindings or button roles into a PromptKeys, which
 * prompt_label reads together with the device to pick a key-cap name or an entry of the label
 * table. The tables are indexed by enum value, so their order has to match PromptDevice and
 * PadButton. PromptDeviceTracker keeps the current device between calls: a button press switches
 * it at once, while stick motion must first last long enough as a candidate.
 */
#include "input/prompt.h"

#include "asset/ascii.h"
#include "input/scancodes.h"

namespace q9replay {

namespace {

using q9native::input::Ds2;
using q9native::input::KeyCtx;
namespace sc = q9native::input::sc;

// Read both ways, value to name and name to value, so renaming an entry also changes what
// prompt_device_parse accepts.
constexpr const char* kDeviceNames[] = {"keyboard", "PlayStation", "Xbox", "Nintendo", "generic", "PS5"};

constexpr const char* kButtonNames[kPadButtonCount] = {"cross", "circle", "square", "triangle", "l1",    "r1",
                                                       "l2",    "r2",     "l3",     "r3",       "start", "select"};

constexpr Ds2 kButtonDs2[kPadButtonCount] = {Ds2::cross, Ds2::circle, Ds2::square, Ds2::triangle,
                                             Ds2::l1,    Ds2::r1,     Ds2::l2,     Ds2::r2,
                                             Ds2::l3,    Ds2::r3,     Ds2::start,  Ds2::select};

// Labels by button; columns PlayStation, Xbox, Nintendo, generic, PS5 (device 1..5).
constexpr const char* kLabels[kPadButtonCount][5] = {
    {"CROSS", "A", "B", "SOUTH", "CROSS"},
    {"CIRCLE", "B", "A", "EAST", "CIRCLE"},
    {"SQUARE", "X", "Y", "WEST", "SQUARE"},
    {"TRIANGLE", "Y", "X", "NORTH", "TRIANGLE"},
    {"L1", "LB", "L", "L1", "L1"},
    {"R1", "RB", "R", "R1", "R1"},
    {"L2", "LT", "ZL", "L2", "L2"},
    {"R2", "RT", "ZR", "R2", "R2"},
    {"L3", "LS", "LS", "L3", "L3"},
    {"R3", "RS", "RS", "R3", "R3"},
    {"START", "MENU", "+", "START", "OPTIONS"},
    {"SELECT", "VIEW", "-", "SELECT", "CREATE"},
};

// A prefix followed by a decimal number ("F13", "NUM 1", "sc200"); appended
// rather than concatenated, which g++ 12 misreports under -Wrestrict.
std::string numbered(const char* prefix, int n) {
    std::string out = prefix;
    out += std::to_string(n);
    return out;
}

// Keys players recognise first; any other key ranks behind all of these.
int key_preference(uint16_t key) {
    // Steps of 100 leave room for a binding's list position (0 to 99) to break ties without
    // reaching the next key: Space is entry 9 and scores 900 to 999.
    static constexpr uint16_t kOrder[] = {
        sc::kReturn, sc::kKpEnter, sc::kEscape, sc::kBackspace, sc::kTab,   sc::kW,      sc::kS,      sc::kA, sc::kD,
        sc::kSpace,  sc::kQ,       sc::kE,      sc::kR,         sc::kC,     sc::kX,      sc::kZ,      sc::kH, sc::k1,
        sc::k3,      sc::kUp,      sc::kDown,   sc::kLeft,      sc::kRight, sc::kLShift, sc::kRShift,
    };
    for (size_t i = 0; i < sizeof kOrder / sizeof kOrder[0]; ++i)
        if (kOrder[i] == key) return int(i) * 100;
    return 100000;
}

// Lower is better. While driving, a driving binding beats a shared one; otherwise shared and
// non-driving bindings tie at 1 and driving ones come last.
int context_rank(KeyCtx ctx, bool driving) {
    if (driving) return ctx == KeyCtx::driving ? 0 : ctx == KeyCtx::both ? 1 : 2;
    return ctx == KeyCtx::driving ? 2 : 1;
}

}  // namespace

std::string prompt_device_name(PromptDevice d) {
    const auto v = static_cast<size_t>(d);
    return v <= 5 ? kDeviceNames[v] : "?";
}

bool prompt_device_parse(std::string_view text, PromptDevice& out) {
    for (size_t i = 0; i <= 5; ++i) {
        if (q9asset::ascii_equal_nocase(text, kDeviceNames[i])) {
            out = static_cast<PromptDevice>(i);
            return true;
        }
    }
    // The PS4 names share the PS5 prompts, just as pad type 5 does in prompt_device_for_pad.
    if (q9asset::ascii_equal_nocase(text, "playstation5") || q9asset::ascii_equal_nocase(text, "playstation4") ||
        q9asset::ascii_equal_nocase(text, "ps4")) {
        out = PromptDevice::ps5;
        return true;
    }
    if (q9asset::ascii_equal_nocase(text, "ps2") || q9asset::ascii_equal_nocase(text, "ps3")) {
        out = PromptDevice::playstation;
        return true;
    }
    return false;
}

PromptDevice prompt_device_for_pad(int type, int south_label) {
    // SDL_GamepadType: 4 PS3, 5 PS4, 6 PS5. SDL_GamepadButtonLabel: 1 A, 2 B, 5 CROSS.
    if (type == 5 || type == 6) return PromptDevice::ps5;
    if (type == 4) return PromptDevice::playstation;
    switch (south_label) {
        case 1: return PromptDevice::xbox;
        case 2: return PromptDevice::nintendo;
        case 5: return PromptDevice::playstation;
        default: return PromptDevice::generic;
    }
}

// Choice numbers are not PromptDevice values: 5 means keyboard, whose enum value is 0, and 6 means
// ps5, whose value is 5, so a plain cast would pick the wrong device.
PromptDevice prompt_resolve(int choice, PromptDevice detected) {
    if (choice < 0) choice = 0;
    if (choice > 6) choice = 6;
    switch (choice) {
        case 1: return PromptDevice::playstation;
        case 2: return PromptDevice::xbox;
        case 3: return PromptDevice::nintendo;
        case 4: return PromptDevice::generic;
        case 5: return PromptDevice::keyboard;
        case 6: return PromptDevice::ps5;
        default: return detected;
    }
}

std::string pad_button_name(PadButton b) { return idx(b) < kPadButtonCount ? kButtonNames[idx(b)] : "?"; }

Ds2 pad_button_ds2(PadButton b) { return idx(b) < kPadButtonCount ? kButtonDs2[idx(b)] : Ds2(255); }

// The lowest score wins for each button; one without a binding keeps key 0. While driving, Space
// in a driving binding at position 3 scores 0 + 900 + 3 = 903 and beats Return in a shared binding
// at position 0, which scores 100000. A key outside the preference list costs as much as one
// context step.
PromptKeys prompt_keys(const std::vector<q9native::input::KeyBinding>& bindings, bool driving) {
    PromptKeys out;
    for (size_t b = 0; b < kPadButtonCount; ++b) {
        long best = -1;
        for (size_t i = 0; i < bindings.size(); ++i) {
            const auto& k = bindings[i];
            if (k.action != kButtonDs2[b]) continue;
            const long score =
                long(context_rank(k.ctx, driving)) * 100000 + key_preference(k.key) + long(i < 99 ? i : 99);
            if (best < 0 || score < best) {
                best = score;
                out.keys[b] = k.key;
            }
        }
    }
    return out;
}

PromptKeys prompt_pad_glyphs(const std::array<Ds2, 16>& roles) {
    PromptKeys out;
    for (size_t i = 0; i < kPadButtonCount; ++i) {
        // A button that keeps its own role, or takes one outside the twelve, leaves pad[i] at 0.
        // If the entry for cross holds circle, pad[0] becomes 2, and cross is shown as button 1,
        // circle.
        const Ds2 a = roles[q9native::input::idx(kButtonDs2[i])];
        for (size_t j = 0; j < kPadButtonCount; ++j)
            if (j != i && kButtonDs2[j] == a) out.pad[i] = uint8_t(j + 1);
    }
    return out;
}

bool prompts_substituted(PromptDevice d, const PromptKeys& keys) {
    if (d != PromptDevice::playstation) return true;
    for (uint8_t r : keys.pad)
        if (r != 0) return true;
    return false;
}

// Scancodes follow the USB HID order, where 0 comes after 9 and so needs its own case. Zero gives
// an empty string, an unnamed key "?"; left and right modifiers share one name.
std::string key_cap_name(uint16_t s) {
    if (s == 0) return "";
    if (s >= 4 && s <= 29) return std::string(1, char('A' + (s - 4)));
    if (s >= 30 && s <= 38) return std::string(1, char('1' + (s - 30)));
    if (s >= 58 && s <= 69) return numbered("F", s - 57);
    if (s >= 89 && s <= 97) return numbered("NUM", s - 88);
    switch (s) {
        case 39: return "0";
        case 40:
        case 88: return "ENTER";
        case 41: return "ESC";
        case 42: return "BKSP";
        case 43: return "TAB";
        case 44: return "SPACE";
        case 45: return "-";
        case 46: return "=";
        case 54: return ",";
        case 55: return ".";
        case 56: return "/";
        case 57: return "CAPS";
        case 73: return "INS";
        case 74: return "HOME";
        case 75: return "PGUP";
        case 76: return "DEL";
        case 77: return "END";
        case 78: return "PGDN";
        case 79: return "RIGHT";
        case 80: return "LEFT";
        case 81: return "DOWN";
        case 82: return "UP";
        case 98: return "NUM0";
        case 224:
        case 228: return "CTRL";
        case 225:
        case 229: return "SHIFT";
        case 226:
        case 230: return "ALT";
        default: return "?";
    }
}

std::string prompt_label(PromptDevice d, PadButton b, const PromptKeys& keys) {
    if (idx(b) >= kPadButtonCount) return "?";
    if (d == PromptDevice::keyboard) {
        const uint16_t k = keys.keys[idx(b)];
        return k != 0 ? key_cap_name(k) : "?";
    }
    const auto v = static_cast<size_t>(d);
    if (v > 5) return "?";
    size_t shown = idx(b);
    // The remap is followed one step, not chained. On Xbox, pad[0] = 2 makes cross read row 1,
    // column 1, which is "B".
    if (keys.pad[shown] >= 1 && keys.pad[shown] <= kPadButtonCount) shown = keys.pad[shown] - 1u;
    return kLabels[shown][v - 1];
}

void PromptDeviceTracker::set(PromptDevice d, double now) {
    // Repeated input from the current device leaves changed_at alone, so it does not prolong the
    // 0.5 s hold that axis checks.
    if (!chosen || d != device) changed_at = now;
    device = d;
    chosen = true;
    candidate_active = false;
}

void PromptDeviceTracker::press(PromptDevice d, double now) { set(d, now); }

void PromptDeviceTracker::axis(PromptDevice d, bool moved, double now) {
    if (chosen && d == device) {
        if (candidate_active && candidate == d) candidate_active = false;
        return;
    }
    if (!moved) {
        if (candidate_active && candidate == d) candidate_active = false;
        return;
    }
    // The first motion from a new device just starts its clock; a different device moving in
    // between restarts it.
    if (!candidate_active || candidate != d) {
        candidate = d;
        candidate_active = true;
        candidate_since = now;
        return;
    }
    // If the hold since the last change has not run out, the candidate stays active and a later
    // motion report can still succeed. Motion from 10.00 passes at 10.20 if the last change was at
    // 9.60.
    if (now - candidate_since >= 0.15 && now - changed_at >= 0.5) {
        changed_at = now;
        device = d;
        chosen = true;
        candidate_active = false;
    }
}

void PromptDeviceTracker::pads_gone(bool fall_back_to_keyboard, double now) {
    candidate_active = false;
    if (!chosen || device == PromptDevice::keyboard) return;
    if (fall_back_to_keyboard) {
        device = PromptDevice::keyboard;
        changed_at = now;
    } else {
        // The old device value stays readable, but the next press counts as a change even if it
        // comes from the same device.
        chosen = false;
    }
}

}  // namespace q9replay
