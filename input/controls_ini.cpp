// controls.ini (input/controls_ini.h): text helpers and the names of
// contexts and gyro settings, the writer of the lines that differ from the
// defaults, the reader with its warnings and migrations, and the public
// entry points.
//
// [SECTION] Text helpers and names
// [SECTION] Writing
// [SECTION] Reading
// [SECTION] Entry points
#include "input/controls_ini.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>

#include "asset/ascii.h"
#include "asset/host_file.h"
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "input/defaults.h"
#include "input/port_actions.h"
#include "input/rebind.h"

namespace q9native::input {

namespace {

// ---------------------------------------------------------------- [SECTION] Text helpers and names

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

using q9asset::ascii_lower;

// Items of a comma list, trimmed, empty ones dropped.
std::vector<std::string_view> split_items(std::string_view value) {
    // The items are views into value's storage, not copies. "a, ,b" gives two items, and an empty
    // or blank value gives none.
    std::vector<std::string_view> out;
    while (true) {
        const size_t comma = value.find(',');
        const std::string_view item = trim(value.substr(0, comma));
        if (!item.empty()) out.push_back(item);
        if (comma == std::string_view::npos) break;
        value = value.substr(comma + 1);
    }
    return out;
}

// KeyCtx::both has no suffix, which matches parse_key_context reading a name without "@" as both.
const char* ctx_suffix(KeyCtx ctx) {
    switch (ctx) {
        case KeyCtx::menus: return "@menus";
        case KeyCtx::driving: return "@driving";
        default: return "";
    }
}

const char* gyro_mode_name(GyroMode m) {
    switch (m) {
        case GyroMode::mix: return "mix";
        case GyroMode::replace: return "replace";
        default: return "off";
    }
}

const char* gyro_axis_name(GyroAxis a) { return a == GyroAxis::yaw ? "yaw" : "roll"; }

// ---------------------------------------------------------------- [SECTION] Writing

constexpr const char* kHeader =
    "# Vantor 3 controls (docs/pc-settings.md 7.9): one line per action that differs from its default.\n"
    "# Keys: names, @menus / @driving for one context only. Gamepad: layout = auto / xbox / playstation /\n"
    "# nintendo / custom; the custom layout's inputs: south east west north, left_x- ..., left_trigger right_trigger\n"
    "# (@menus / @driving too). none: unbound.\n"
    "version = 3\n";

// A section without lines is left out with its heading, so settings equal to the defaults produce
// the header alone.
void emit_section(std::string& out, const char* name, const std::string& lines) {
    if (lines.empty()) return;
    out += "\n[";
    out += name;
    out += "]\n";
    out += lines;
}

void emit_line(std::string& lines, std::string_view key, std::string_view value) {
    lines.append(key);
    lines += " = ";
    lines.append(value);
    lines += '\n';
}

std::string key_list_text(const std::vector<ActionKey>& list) {
    // An empty list has to be written as a word: a missing line would mean that the default
    // applies, not that the action is unbound.
    if (list.empty()) return "none";
    std::string out;
    for (const ActionKey& k : list) {
        if (!out.empty()) out += ", ";
        // A list of A for both contexts and Return for menus becomes "A, Return@menus".
        out += key_name(k.key) + ctx_suffix(k.ctx);
    }
    return out;
}

std::string pad_list_text(const std::vector<PadBind>& list) {
    if (list.empty()) return "none";
    std::string out;
    for (const PadBind& b : list) {
        if (!out.empty()) out += ", ";
        out += pad_input_key(b.input) + ctx_suffix(b.ctx);
    }
    return out;
}

// n is the player number as the file shows it, 1 or 2. p holds the settings to save and d the
// defaults they are compared with; only differences become lines, gathered per section so that
// emit_section can drop an empty one.
void write_player(std::string& out, int n, const PlayerControls& p, const PlayerControls& d) {
    char name[32];
    std::string lines;
    for (Ds2 a : action_order())
        if (p.keys[idx(a)] != d.keys[idx(a)]) emit_line(lines, action_key(a), key_list_text(p.keys[idx(a)]));
    std::snprintf(name, sizeof name, "player%d.keyboard", n);
    emit_section(out, name, lines);

    lines.clear();
    // The layout is also written when it is automatic but the pad lists differ. Without the line,
    // Reader::finish would see changed lists and turn the layout into custom on the next load.
    if (p.layout != PadLayout::automatic || p.pad != d.pad) emit_line(lines, "layout", pad_layout_key(p.layout));
    for (Ds2 a : action_order())
        if (p.pad[idx(a)] != d.pad[idx(a)]) emit_line(lines, action_key(a), pad_list_text(p.pad[idx(a)]));
    std::snprintf(name, sizeof name, "player%d.gamepad", n);
    emit_section(out, name, lines);

    lines.clear();
    if (p.gyro.mode != d.gyro.mode) emit_line(lines, "mode", gyro_mode_name(p.gyro.mode));
    if (p.gyro.axis != d.gyro.axis) emit_line(lines, "axis", gyro_axis_name(p.gyro.axis));
    if (p.gyro.sensitivity != d.gyro.sensitivity) emit_line(lines, "sensitivity", std::to_string(p.gyro.sensitivity));
    if (p.gyro.dead_zone != d.gyro.dead_zone) emit_line(lines, "dead_zone", std::to_string(p.gyro.dead_zone));
    // An unset recentre input is written as "none", the row 0 name, which read_gyro accepts as a
    // special case.
    if (p.gyro.recentre != d.gyro.recentre) emit_line(lines, "recentre", pad_input_key(p.gyro.recentre));
    std::snprintf(name, sizeof name, "player%d.gyro", n);
    emit_section(out, name, lines);
}

// ---------------------------------------------------------------- [SECTION] Reading

enum class Section { none, unknown, port_keyboard, port_gamepad, player_keyboard, player_gamepad, player_gyro };

// Reads one text, line by line, over a full set of defaults, so whatever the text does not mention
// or gets wrong keeps its value. Section headings set the state that decides how later entries are
// read; finish then settles what depends on the whole text. An object serves one read, because its
// state is not reset and the result is moved out.
class Reader {
public:
    explicit Reader(std::vector<std::string>* warnings) : warnings_(warnings) {}

    Controls read(std::string_view text) {
        result_ = default_controls();
        size_t pos = 0;
        // The bound includes text.size(), so empty text and the empty rest after a final newline
        // are read as one blank line, where the missing newline ends the loop.
        while (pos <= text.size()) {
            const size_t nl = text.find('\n', pos);
            const size_t end = nl == std::string_view::npos ? text.size() : nl;
            // Counted before the line is read, so warnings number lines from 1.
            ++line_;
            read_line(text.substr(pos, end - pos));
            if (nl == std::string_view::npos) break;
            pos = nl + 1;
        }
        // Has to follow the last line, since a version or layout line may stand anywhere in the
        // text.
        finish();
        return std::move(result_);
    }

private:
    void warn(const std::string& message) {
        if (!warnings_) return;
        warnings_->push_back("controls.ini line " + std::to_string(line_) + ": " + message);
    }

    void read_line(std::string_view raw) {
        // "#" and ";" start a comment at any position, so neither can be part of a name or value.
        const size_t cut = raw.find_first_of("#;");
        const std::string_view line = trim(raw.substr(0, cut));
        if (line.empty()) return;
        if (line[0] == '[') {
            // A heading without "]" is accepted, with the rest of the line as its name. Text after
            // the "]" is ignored.
            const size_t close = line.find(']');
            read_section(ascii_lower(
                trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1))));
            return;
        }
        // The first "=" divides the line; later ones belong to the value.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            warn("not key = value");
            return;
        }
        const std::string key = ascii_lower(trim(line.substr(0, eq)));
        const std::string_view value = trim(line.substr(eq + 1));
        // Handled before the section is looked at, so a version line counts even ahead of the
        // first heading or inside an unknown section.
        if (key == "version") {
            read_version(value);
            return;
        }
        switch (section_) {
            // The heading has already been warned about, so its entries are dropped without one
            // warning each.
            case Section::unknown: return;
            case Section::port_keyboard:
            case Section::port_gamepad: read_port(key, value); return;
            case Section::none: warn("'" + key + "' outside a [playerN.keyboard] / [playerN.gamepad] section"); return;
            case Section::player_gamepad:
                // "layout" is an entry of the gamepad section only; under keyboard it reaches
                // read_action and is reported as an unknown action.
                if (key == "layout") {
                    read_layout(value);
                    return;
                }
                read_action(key, value);
                return;
            case Section::player_keyboard: read_action(key, value); return;
            case Section::player_gyro: read_gyro(key, value); return;
        }
    }

    void read_section(const std::string& name) {
        if (name == "port.keyboard") {
            section_ = Section::port_keyboard;
            return;
        }
        if (name == "port.gamepad") {
            section_ = Section::port_gamepad;
            return;
        }
        // The length test guarantees the characters indexed here and at least one more after the
        // dot.
        if (name.size() > 8 && name.compare(0, 6, "player") == 0 && (name[6] == '1' || name[6] == '2') &&
            name[7] == '.') {
            const std::string device = name.substr(8);
            const int player = name[6] - '1';
            // player_ and section_ change only for a known device. A heading such as
            // [player1.mouse] falls through to the unknown section, so its entries cannot land in
            // the section before it.
            if (device == "keyboard" || device == "gamepad" || device == "gyro") {
                player_ = player;
                section_ = device == "keyboard"  ? Section::player_keyboard
                           : device == "gamepad" ? Section::player_gamepad
                                                 : Section::player_gyro;
                return;
            }
        }
        warn("unknown section [" + name + "] (skipped)");
        section_ = Section::unknown;
    }

    void read_version(std::string_view value) {
        // Set even for a bad number, which has its own warning; finish then does not also report a
        // missing version line.
        version_seen_ = true;
        // The upper clamp lets the value fit the cast to int below.
        const int64_t n = std::min<int64_t>(q9asset::ascii_leading_int(value), INT_MAX);
        if (n < 1) {
            warn("bad version");
            return;
        }
        // A newer version is read by the same rules as version 3; only version 1 leads to a
        // migration.
        if (n > 3) warn("version " + std::to_string(n) + " is newer than this game's 3: unknown entries are skipped");
        version_ = static_cast<int>(n);
    }

    void read_port(const std::string& key, std::string_view value) {
        const auto action = parse_port_action(key);
        if (!action) {
            warn("unknown port action '" + key + "'");
            return;
        }
        const size_t a = idx(*action);
        // An empty value and "none" both unbind the action, unlike a value in which nothing can be
        // read, which leaves the binding as it was.
        const bool none = value.empty() || ascii_lower(value) == "none";
        if (section_ == Section::port_keyboard) {
            if (none) {
                result_.port.keys[a].clear();
                return;
            }
            // Collected apart and stored only when something was read, so a line of nothing but
            // bad names does not wipe the existing keys.
            std::vector<uint16_t> keys;
            for (std::string_view item : split_items(value)) {
                const auto k = parse_key(item);
                if (!k) {
                    warn("unknown key '" + std::string(item) + "'");
                    continue;
                }
                // The keys are alternatives, so a repeated one adds nothing and is dropped without
                // a warning.
                bool seen = false;
                for (uint16_t have : keys) seen = seen || have == *k;
                if (!seen) keys.push_back(*k);
            }
            if (keys.empty()) {
                warn(key + ": no valid input, the default kept");
                return;
            }
            result_.port.keys[a] = std::move(keys);
            return;
        }
        if (none) {
            result_.port.chords[a].clear();
            return;
        }
        std::vector<std::string> unknown;
        // The inputs form one chord held together. With "back+foo" the bad token is warned about
        // and the chord shrinks to back alone.
        std::vector<PadInput> chord = parse_pad_chord(value, &unknown);
        for (const std::string& token : unknown) warn("unknown gamepad input '" + token + "'");
        if (chord.empty()) {
            warn(key + ": no valid input, the default kept");
            return;
        }
        result_.port.chords[a] = std::move(chord);
    }

    void read_layout(std::string_view value) {
        const auto layout = parse_pad_layout(value);
        if (!layout) {
            warn("layout: '" + std::string(value) + "' (auto, xbox, playstation, custom)");
            return;
        }
        result_.players[size_t(player_)].layout = *layout;
        // Tells finish not to derive the layout. After an unreadable value the flag stays unset,
        // and the layout is derived from the pad lists.
        layout_set_[size_t(player_)] = true;
    }

    void read_gyro(const std::string& key, std::string_view value) {
        GyroControls& g = result_.players[size_t(player_)].gyro;
        const std::string v = ascii_lower(value);
        // Kept for the warnings, which quote the value in the user's own capitals.
        const std::string as_written(value);
        if (key == "mode") {
            if (v == "off")
                g.mode = GyroMode::off;
            else if (v == "mix")
                g.mode = GyroMode::mix;
            else if (v == "replace")
                g.mode = GyroMode::replace;
            else
                warn("mode: '" + as_written + "' (off, mix, replace)");
        } else if (key == "axis") {
            if (v == "roll")
                g.axis = GyroAxis::roll;
            else if (v == "yaw")
                g.axis = GyroAxis::yaw;
            else
                warn("axis: '" + as_written + "' (roll, yaw)");
        } else if (key == "sensitivity") {
            // The step counts from the lower bound: 125 passes because 125 - 25 is a multiple of
            // 25, while 110 leaves 10 and is refused.
            read_number(key, value, 25, 300, 25, g.sensitivity);
        } else if (key == "dead_zone") {
            read_number(key, value, 0, 10, 1, g.dead_zone);
        } else if (key == "recentre") {
            // Tested first because parse_pad_input does not return PadInput::none.
            if (v == "none") {
                g.recentre = PadInput::none;
                return;
            }
            const auto p = parse_pad_input(v);
            // Only these seven inputs may recentre the gyro; another valid input, such as south,
            // is refused with the same warning as an unknown name.
            const bool allowed = p && (*p == PadInput::touchpad || *p == PadInput::back || *p == PadInput::left_stick ||
                                       *p == PadInput::right_stick || *p == PadInput::misc1 ||
                                       *p == PadInput::left_paddle1 || *p == PadInput::right_paddle1);
            if (allowed)
                g.recentre = *p;
            else
                warn("recentre: '" + as_written +
                     "' (none, touchpad, back, left_stick, right_stick, misc1, left_paddle1, right_paddle1)");
        } else {
            warn("unknown gyro entry '" + key + "'");
        }
    }

    // A whole, optionally signed decimal number within lo..hi on the step.
    void read_number(const std::string& key, std::string_view value, int lo, int hi, int step, int32_t& out) {
        const std::string v = ascii_lower(value);
        size_t i = 0;
        bool negative = false;
        if (i < v.size() && (v[i] == '+' || v[i] == '-')) negative = v[i++] == '-';
        // A value that is empty or only a sign has no digits left and fails here.
        bool ok = i < v.size();
        long long n = 0;
        for (; ok && i < v.size(); ++i) {
            if (v[i] < '0' || v[i] > '9')
                ok = false;
            else if (n < 1000000)
                n = n * 10 + (v[i] - '0');
        }
        if (negative) n = -n;
        // The range is tested before the remainder, so n - lo is not negative there. out is
        // written only on success.
        if (ok && n >= lo && n <= hi && (n - lo) % step == 0) {
            out = static_cast<int32_t>(n);
            return;
        }
        std::string message =
            key + ": '" + std::string(value) + "' is not " + std::to_string(lo) + ".." + std::to_string(hi);
        if (step != 1) message += " in steps of " + std::to_string(step);
        warn(message + " (the default kept)");
    }

    void read_action(const std::string& key, std::string_view value) {
        const auto action = parse_action(key);
        if (!action) {
            warn("unknown action '" + key + "'");
            return;
        }
        const bool keyboard = section_ == Section::player_keyboard;
        PlayerControls& p = result_.players[size_t(player_)];
        const auto items = split_items(value);
        // "none" unbinds only when it stands alone. In "none, A" it is reported as an unknown key
        // and A is still bound. An empty value unbinds too.
        if (items.empty() || (items.size() == 1 && ascii_lower(items[0]) == "none")) {
            if (keyboard) {
                p.keys[idx(*action)].clear();
            } else {
                p.pad[idx(*action)].clear();
                // Clearing counts as setting: migrate_click must leave a list alone that the text
                // has unbound on purpose.
                pad_set_[size_t(player_)][idx(*action)] = true;
            }
            return;
        }
        std::vector<ActionKey> keys;
        std::vector<PadBind> pads;
        for (std::string_view item : items) {
            std::string name, message;
            KeyCtx ctx = KeyCtx::both;
            // A bad context drops this item only; the others in the list are still read.
            if (!parse_key_context(item, name, ctx, &message)) {
                warn(message);
                continue;
            }
            if (keyboard) {
                const auto k = parse_key(name);
                if (k)
                    keys.push_back({*k, ctx});
                else
                    warn("unknown key '" + name + "'");
            } else {
                const auto in = parse_pad_input(name);
                if (in)
                    pads.push_back({*in, ctx});
                else
                    warn("unknown gamepad input '" + name + "'");
            }
        }
        if (keyboard) {
            // The list is replaced only when at least one item was valid, so a line of errors
            // cannot unbind the action.
            if (keys.empty()) {
                warn(key + ": no valid key, the default kept");
                return;
            }
            // The list is merged before it is stored, as the same input may stand in it more than
            // once with different contexts.
            merge_key_list(keys);
            p.keys[idx(*action)] = std::move(keys);
            return;
        }
        if (pads.empty()) {
            warn(key + ": no valid input, the default kept");
            return;
        }
        merge_pad_list(pads);
        p.pad[idx(*action)] = std::move(pads);
        // Recorded only for a list that was really stored. A line with no valid input leaves the
        // trigger open to the version 1 migration.
        pad_set_[size_t(player_)][idx(*action)] = true;
    }

    void finish() {
        for (size_t pl = 0; pl < 2; ++pl) {
            PlayerControls& p = result_.players[pl];
            // Migration comes before the layout is derived, because it can change the pad lists
            // that the next step compares with the defaults.
            if (version_ == 1) {
                // Version 1 files had the stick clicks on l2 / r2 by default;
                // a click moved elsewhere must not stay on l2 / r2 as well.
                migrate_click(pl, Ds2::l2, PadInput::left_stick);
                migrate_click(pl, Ds2::r2, PadInput::right_stick);
            }
            // Without a layout line the lists decide: any difference from the player's default
            // lists means custom, so that the changed bindings take effect.
            if (!layout_set_[pl])
                p.layout = p.pad == default_player(int(pl)).pad ? PadLayout::automatic : PadLayout::custom;
        }
        // Text that ends up equal to the defaults, such as an empty file, gets no warning. This
        // one concerns no single line and so bypasses warn and its line number.
        if (warnings_ && !version_seen_ && !(result_ == default_controls()))
            warnings_->push_back("controls.ini: no version line (read as version 1)");
    }

    void migrate_click(size_t pl, Ds2 trigger, PadInput click) {
        // A trigger list given in the text is kept as written, even if it holds the click.
        if (pad_set_[pl][idx(trigger)]) return;
        PadLists& lists = result_.players[pl].pad;
        bool elsewhere = false;
        for (size_t a = 0; a < kDs2Count; ++a) {
            // The trigger's own list does not count, or the click would always be found where it
            // is about to be removed.
            if (a == idx(trigger)) continue;
            for (const PadBind& b : lists[a]) elsewhere = elsewhere || b.input == click;
        }
        // The click goes only when another action has it. With no other use it stays on the
        // trigger, so the input is not left without an action.
        if (elsewhere) remove_pad_in_context(lists[idx(trigger)], click, KeyCtx::both);
    }

    std::vector<std::string>* warnings_;
    Controls result_;
    Section section_ = Section::none;
    // Index from 0 of the player whose section is being read; it has a meaning only while section_
    // is one of the player sections.
    int player_ = 0;
    // Text without a valid version line counts as version 1 and is migrated.
    int version_ = 1;
    bool version_seen_ = false;
    std::array<bool, 2> layout_set_{};
    // Per player and action, whether the text stored or cleared the gamepad list; only
    // migrate_click reads it.
    std::array<std::array<bool, kDs2Count>, 2> pad_set_{};
    size_t line_ = 0;
};

}  // namespace

// ---------------------------------------------------------------- [SECTION] Entry points

bool parse_key_context(std::string_view item, std::string& name, KeyCtx& ctx, std::string* message) {
    // The last "@" separates the context. One at the very start is taken as part of the name, so
    // "@menus" has context both and fails later as an unknown name.
    const size_t at = item.rfind('@');
    if (at == std::string_view::npos || at == 0) {
        name = std::string(item);
        ctx = KeyCtx::both;
        return true;
    }
    // Blanks around the "@" are allowed: "Return @ Menu" gives the name "Return" and the context
    // menus.
    name = std::string(trim(item.substr(0, at)));
    const std::string word = ascii_lower(trim(item.substr(at + 1)));
    if (word == "menus" || word == "menu")
        ctx = KeyCtx::menus;
    else if (word == "driving" || word == "drive")
        ctx = KeyCtx::driving;
    else if (word == "both" || word == "any")
        ctx = KeyCtx::both;
    else {
        // On failure ctx keeps the caller's value, but name has already been changed.
        if (message) *message = "unknown context '@" + word + "' (menus, driving)";
        return false;
    }
    return true;
}

std::string to_ini(const Controls& controls) {
    // The header carries the current version line, so text written here is not migrated when it is
    // read back.
    std::string out = kHeader;
    for (int n = 0; n < 2; ++n) write_player(out, n + 1, controls.players[size_t(n)], default_player(n));

    const PortControls& d = default_port();
    std::string lines;
    for (size_t i = 0; i < kPortActionCount; ++i) {
        // Compared as ordered lists, so the same keys in another order count as a change and are
        // saved.
        if (controls.port.keys[i] == d.keys[i]) continue;
        std::string value;
        for (uint16_t k : controls.port.keys[i]) {
            if (!value.empty()) value += ", ";
            value += key_name(k);
        }
        // A list that was emptied while its default is not empty gets "none", which read_port
        // turns back into an empty list.
        emit_line(lines, port_key(static_cast<PortAction>(i)), value.empty() ? "none" : value);
    }
    emit_section(out, "port.keyboard", lines);

    lines.clear();
    for (size_t i = 0; i < kPortActionCount; ++i) {
        if (controls.port.chords[i] == d.chords[i]) continue;
        std::string value;
        for (PadInput p : controls.port.chords[i]) {
            // "+" joins the inputs of a chord, where the comma above separates alternatives. An
            // input whose name ends in "+" survives: "left_x++south" is read back as two inputs.
            if (!value.empty()) value += "+";
            value += pad_input_key(p);
        }
        emit_line(lines, port_key(static_cast<PortAction>(i)), value.empty() ? "none" : value);
    }
    emit_section(out, "port.gamepad", lines);
    return out;
}

Controls controls_from_ini(std::string_view text, std::vector<std::string>* warnings) {
    // A fresh Reader for each text, as its section, version and flags must start from their
    // initial values.
    return Reader(warnings).read(text);
}

bool load_controls(std::string_view path, Controls& controls, std::vector<std::string>* warnings, std::string* err,
                   q9asset::Found* found) {
    std::string bytes;
    const q9asset::Found got =
        q9asset::read_host_file_found(q9asset::utf8_clean_path(path), bytes, kMaxControlsFileBytes, err);
    // Passed on before the result is judged, so a caller can learn why the defaults were used.
    if (found) *found = got;
    if (got != q9asset::Found::file) {
        // controls is filled in on failure as well: false means that the defaults are in place,
        // not that the old contents were kept.
        controls = default_controls();
        return false;
    }
    // Bad entries give warnings, not a failed load. The whole record is replaced, page_family
    // included, so a caller that needs the controller families has to set them again.
    controls = controls_from_ini(bytes, warnings);
    return true;
}

bool save_controls(std::string_view path, const Controls& controls, std::string* err, bool durable) {
    const std::filesystem::path file = q9asset::utf8_clean_path(path);
    // Tested before anything is written, with the same size limit as loading; on refusal the file
    // is not touched and err is left to this check.
    if (!q9asset::host_file_replaceable(file, kMaxControlsFileBytes, err)) return false;
    return q9launcher::write_file_atomic(file, to_ini(controls), err, durable);
}

}  // namespace q9native::input
