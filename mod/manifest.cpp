/*
 * Reads a mod's manifest text into a Manifest and holds the rules for ids, relative paths and
 * versions that go with it. parse_manifest cuts the text into lines, split_ini_line sorts each
 * into header, key or neither, and a Reader passes keys to the handler of the current section.
 * Faults do not stop the reading: they gather as problems or notes with their line number. Checks
 * that need the whole text, such as those comparing sections or filling in defaults, wait for
 * Reader::finish, which must run once after the last line.
 */
#include "mod/manifest.h"

#include <set>
#include <utility>

#include "asset/ascii.h"
#include "mod/text.h"

namespace q9mod {

namespace {

// [SECTION] Small text rules

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_space_or_tab(std::string_view s) { return s.find_first_of(" \t") != std::string_view::npos; }

std::string in_quotes(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return out;
}

// A whole number: an optional sign and 1 or more digits whose magnitude is at
// most 1000000000 (leading zeros do no harm).
constexpr int64_t kWholeNumberMax = 1000000000;
bool whole_number(std::string_view text, int64_t& out) {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    int64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
        // Tested after each digit, so the value never passes 10000000009 before the refusal,
        // however long the text is. The limit also lets callers narrow the result to int32_t
        // without loss.
        if (value > kWholeNumberMax) return false;
    }
    out = negative ? -value : value;
    return true;
}

// "yes", "1", "true", "on" / "no", "0", "false", "off" in any case; false
// when the text is neither.
bool yes_no(std::string_view text, bool& out) {
    const std::string word = q9asset::ascii_lower(text);
    if (word == "yes" || word == "1" || word == "true" || word == "on") {
        out = true;
        return true;
    }
    if (word == "no" || word == "0" || word == "false" || word == "off") {
        out = false;
        return true;
    }
    // `out` keeps what it held, so a setting given a faulty word stays at its earlier value while
    // the caller reports the problem.
    return false;
}

// One piece of an address list: "0x" and hex digits (longer than 2), else
// decimal digits; at most 0xFFFFFFFF.
bool address(std::string_view piece, uint32_t& out) {
    int base = 10;
    // A bare "0x" is too short to count as hexadecimal, so it is read as decimal and fails at the
    // 'x'. "0x1F" gives 1, then 1 * 16 + 15 = 31.
    if (piece.size() > 2 && piece[0] == '0' && (piece[1] == 'x' || piece[1] == 'X')) {
        base = 16;
        piece.remove_prefix(2);
    }
    uint64_t value = 0;
    for (char c : piece) {
        int digit = -1;
        if (is_digit(c))
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        if (digit < 0) return false;
        value = value * uint64_t(base) + uint64_t(digit);
        if (value > 0xFFFFFFFFu) return false;
    }
    out = uint32_t(value);
    return true;
}

// Appends the addresses of a list cut at commas, spaces and tabs; false at
// the first bad piece, with the addresses before it kept.
bool read_calls(std::string_view text, std::vector<uint32_t>& calls) {
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find_first_of(", \t", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view piece = text.substr(pos, end - pos);
        // Separators in a row leave empty pieces between them: "16, 0x20" is cut into "16", "" and
        // "0x20". They must be skipped here, since address would read an empty piece as 0.
        if (!piece.empty()) {
            uint32_t value = 0;
            if (!address(piece, value)) return false;
            calls.push_back(value);
        }
        pos = end + 1;
    }
    return true;
}

// A version part that counts as a number: 1 to 18 digits.
bool numeric_part(std::string_view part) {
    if (part.empty() || part.size() > 18) return false;
    for (char c : part)
        if (!is_digit(c)) return false;
    return true;
}

// Needs a part that numeric_part accepted: it checks neither the characters nor the length, and 18
// digits are sure to fit 64 bits.
uint64_t part_value(std::string_view part) {
    uint64_t v = 0;
    for (char c : part) v = v * 10 + uint64_t(c - '0');
    return v;
}

// Takes the part before the first '.' from the text, leaving what follows.
std::string_view next_part(std::string_view& text) {
    size_t dot = text.find('.');
    std::string_view part = text.substr(0, dot);
    text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
    // An empty part counts as "0", which pads the shorter version: "1.2" equals "1.2.0", and
    // "1..2" equals "1.0.2".
    return part.empty() ? std::string_view("0") : part;
}

}  // namespace

// [SECTION] Shared rules

bool valid_id(std::string_view text) {
    // An id becomes a folder name in the mods folder, where an install's own work names
    // (".install-<id>", ".remove-<id>", ".lock-<id>") start with '.'. Refusing a leading '.' keeps
    // ids apart from those names, and refuses "." and ".." too.
    if (text.empty() || text.size() > 64 || text.front() == '.') return false;
    for (char c : text) {
        bool ok = (c >= 'a' && c <= 'z') || is_digit(c) || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Judges the text alone and looks up nothing on disk. Both '/' and '\' separate parts, and a ':'
// anywhere is refused, which rules out drive letters such as "C:". "data/levels" passes;
// "data/../x", "./data" and "/data" do not.
bool safe_relative(std::string_view text) {
    text = trim_blanks(text);
    if (text.empty() || text.front() == '/' || text.front() == '\\') return false;
    if (text.find(':') != std::string_view::npos) return false;
    size_t parts = 0;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find_first_of("/\\", pos);
        std::string_view part = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        const bool last = end == std::string_view::npos;
        if (part == "." || part == "..") return false;
        // Only the last part may be empty, so a folder may be written with a closing slash:
        // "data/" passes, "data//x" does not.
        if (part.empty() && !last) return false;
        if (!part.empty()) ++parts;
        if (last) break;
        pos = end + 1;
    }
    return parts > 0;
}

// Goes part by part until both texts are used up. Two numeric parts compare by value, so "1.10" is
// above "1.9" and "1.02" equals "1.2". The result is -1, 0 or 1 for a below, equal to or above b.
int compare_versions(std::string_view a, std::string_view b) {
    a = trim_blanks(a);
    b = trim_blanks(b);
    while (!a.empty() || !b.empty()) {
        std::string_view pa = next_part(a);
        std::string_view pb = next_part(b);
        const bool na = numeric_part(pa);
        const bool nb = numeric_part(pb);
        if (na && nb) {
            uint64_t va = part_value(pa);
            uint64_t vb = part_value(pb);
            if (va != vb) return va < vb ? -1 : 1;
        } else if (na != nb) {
            // A number ranks above a word, and a missing part is the number 0, so "1.beta" is
            // below both "1.0" and plain "1".
            return na ? 1 : -1;
        } else {
            // Two words, or digit runs too long for numeric_part, compare byte by byte. When one
            // begins the other, the shorter is lower: "rc" comes before "rc2".
            size_t n = std::min(pa.size(), pb.size());
            for (size_t i = 0; i < n; ++i) {
                auto ca = static_cast<unsigned char>(pa[i]);
                auto cb = static_cast<unsigned char>(pb[i]);
                if (ca != cb) return ca < cb ? -1 : 1;
            }
            if (pa.size() != pb.size()) return pa.size() < pb.size() ? -1 : 1;
        }
    }
    return 0;
}

// '#' and ';' start a comment only at the front of a line; after a value they are part of it.
// Section names and keys are lowered, so handlers compare against lower-case words only, while
// values keep their case. Text after a header's ']' is dropped.
IniLine split_ini_line(std::string_view line) {
    IniLine out;
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') return out;
    if (line.front() == '[') {
        size_t close = line.find(']', 1);
        if (close == std::string_view::npos) {
            out.kind = IniLine::Kind::bad;
            return out;
        }
        out.kind = IniLine::Kind::section;
        out.section = q9asset::ascii_lower(trim_blanks(line.substr(1, close - 1)));
        return out;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
        out.kind = IniLine::Kind::bad;
        return out;
    }
    out.kind = IniLine::Kind::key_value;
    out.key = q9asset::ascii_lower(trim_blanks(line.substr(0, eq)));
    std::string_view value = trim_blanks(line.substr(eq + 1));
    // Quotes come off after the trimming, so blanks inside them survive: `" a "` keeps both. Only
    // one pair is removed, and the size test keeps a lone '"' from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    out.value = std::string(value);
    return out;
}

// An empty result means either a system name not listed here or a mod that names no library for
// that system.
std::string CodeSpec::path_for(std::string_view system) const {
    if (system == "windows") return windows;
    if (system == "linux") return linux;
    if (system == "macos") return macos;
    return {};
}

std::string_view host_system() { return "linux"; }

// [SECTION] The manifest reader

namespace {

// Limits of the [script] keys, with the limit itself still allowed. The problem texts are built
// from these constants and follow a change by themselves.
constexpr uint64_t kBudgetMin = 10000;
constexpr uint64_t kBudgetMax = 50000000;
constexpr int64_t kMemoryMax = 512;
constexpr size_t kCallsMax = 64;

// The state of one parse. The `_given` flags tell a key that was left out from one written with an
// empty or faulty value, which the Manifest's fields alone cannot show; finish relies on the
// difference.
struct Reader {
    Manifest m;
    std::string section;
    // Needed beside `section`, because a header "[]" has an empty name and would otherwise look
    // like no header at all.
    bool in_section = false;
    bool saw_mod = false;
    bool name_given = false;
    bool version_given = false;
    bool api_given = false;
    bool pack_given = false;
    std::set<std::pair<std::string, std::string>> seen;
    std::string line_prefix;  // "line <n>: "

    void problem(std::string text) { keep(m.problems, m.more_problems, std::move(text)); }
    void note(std::string text) { keep(m.notes, m.more_notes, std::move(text)); }
    // Caps the stored texts at kManifestTexts and only counts the rest, so a long faulty text
    // cannot grow the lists without limit.
    void keep(std::vector<std::string>& texts, uint64_t& more, std::string text) {
        if (texts.size() < kManifestTexts)
            texts.push_back(line_prefix + text);
        else
            ++more;
    }

    // A section counts as present from its header alone, even with no keys under it, so finish can
    // report an empty [code] or [script]. A name this reader does not use gives only a note, and
    // its keys are then skipped.
    void header(const std::string& name) {
        section = name;
        in_section = true;
        if (name == "mod")
            saw_mod = true;
        else if (name == "code")
            m.code.present = true;
        else if (name == "script")
            m.script.present = true;
        else if (name != "files" && name != "requires" && name != "textures" && name != "tuning")
            note("section [" + name + "] is not used by this port (api " + std::to_string(kApiLevel) + ")");
    }

    // The pair is recorded before the value is judged, so a faulty first value still blocks a
    // later good one: "priority = x" then "priority = 5" gives a problem and a note, and 5 is not
    // used. A section opened twice shares its keys.
    void key_value(const std::string& key, const std::string& value) {
        // No section name holds a line feed, so "\n" stands for "before any header".
        if (!seen.emplace(in_section ? section : std::string("\n"), key).second) {
            note(key + " given again: the first one counts");
            return;
        }
        if (!in_section) {
            note(key + " before any [section]: ignored");
            return;
        }
        if (section == "mod")
            mod_key(key, value);
        else if (section == "requires")
            requires_key(key, value);
        else if (section == "files")
            files_key(key, value);
        else if (section == "textures")
            textures_key(key, value);
        else if (section == "tuning")
            tuning_key(key, value);
        else if (section == "code")
            code_key(key, value);
        else if (section == "script")
            script_key(key, value);
        // keys under a section this port does not use are skipped quietly
    }

    void unknown(const std::string& key) { note("[" + section + "] " + key + " is not known: ignored"); }

    void mod_key(const std::string& key, const std::string& value) {
        if (key == "id") {
            m.id = value;
        } else if (key == "name") {
            m.name = value;
            name_given = true;
        } else if (key == "version") {
            m.version = value;
            version_given = true;
        } else if (key == "author") {
            m.author = value;
        } else if (key == "description") {
            m.description = value;
        } else if (key == "api") {
            // Set even when the value is faulty, so finish does not add its note about a missing
            // api. The faulty value leaves api at 0, which also fails the minimum that [code] and
            // [script] ask for.
            api_given = true;
            int64_t n = 0;
            if (whole_number(value, n))
                m.api = int32_t(n);
            else
                m.api = 0;
            if (!whole_number(value, n) || n <= 0)
                problem("api " + in_quotes(value) + " is not a version number (1, 2, ...)");
        } else if (key == "priority") {
            int64_t n = 0;
            if (whole_number(value, n))
                m.priority = int32_t(n);
            else
                problem("priority " + in_quotes(value) + " is not a whole number");
        } else {
            unknown(key);
        }
    }

    void requires_key(const std::string& key, const std::string& value) {
        if (!valid_id(key)) {
            problem("[requires] " + in_quotes(key) + " is not a mod id");
            return;
        }
        // "*" is stored as an empty version, the same as no value after the '='.
        std::string version = value == "*" ? std::string() : value;
        if (has_space_or_tab(version)) {
            problem("[requires] " + key + ": version " + in_quotes(value) + " has spaces");
            return;
        }
        m.requirements.push_back({key, version});
    }

    // Paths are only stored here. finish checks them, so a default root or patches folder passes
    // through the same test as a written one.
    void files_key(const std::string& key, const std::string& value) {
        if (key == "root")
            m.root = value;
        else if (key == "patches")
            m.patches = value;
        else
            unknown(key);
    }

    void textures_key(const std::string& key, const std::string& value) {
        if (key == "pack") {
            m.pack = value;
            pack_given = true;
        } else {
            unknown(key);
        }
    }

    void tuning_key(const std::string& key, const std::string& value) {
        if (key == "preset")
            m.preset = value;
        else
            unknown(key);
    }

    void code_key(const std::string& key, const std::string& value) {
        if (key == "windows" || key == "linux" || key == "macos") {
            // Checked at once so that the problem carries its line number. A refused path is not
            // stored, so if no other library is named, finish also reports that [code] names none.
            if (!safe_relative(value)) {
                problem("[code] " + key + " " + in_quotes(value) +
                        " is not a file inside the mod (no '..', no absolute path)");
                return;
            }
            (key == "windows" ? m.code.windows : key == "linux" ? m.code.linux : m.code.macos) = value;
        } else if (key == "gameplay" || key == "platform") {
            bool flag = false;
            // An empty value is read as no, since `flag` starts false; the yes or no keys of
            // [script] report an empty value as a problem instead.
            if (value.empty() || yes_no(value, flag))
                (key == "gameplay" ? m.code.gameplay : m.code.platform) = flag;
            else
                problem("[code] " + key + " = " + in_quotes(value) + ": yes or no");
        } else {
            unknown(key);
        }
    }

    void script_key(const std::string& key, const std::string& value) {
        ScriptSpec& s = m.script;
        if (key == "main") {
            // The tests run from general to narrow and only the first failure is reported.
            // "main.lua" fails for having no folder, "scripts/main.txt" for its ending, and
            // "scripts/main.lua" is stored.
            const std::string q = "[script] main " + in_quotes(value);
            if (!safe_relative(value))
                problem(q + " is not a file inside the mod (no '..', no absolute path)");
            else if (value.find('\\') != std::string::npos)
                problem(q + ": use '/' between folders");
            else if (value.find('/') == std::string::npos)
                problem(q + ": put the script in a folder of the mod (scripts/main.lua)");
            else if (value.size() < 5 || q9asset::ascii_lower(value.substr(value.size() - 4)) != ".lua")
                problem(q + " is not a .lua file");
            else
                s.main = value;
        } else if (key == "gameplay") {
            s.gameplay_given = true;
            if (!yes_no(value, s.gameplay)) problem("[script] gameplay = " + in_quotes(value) + ": yes or no");
        } else if (key == "unsafe") {
            if (!yes_no(value, s.unsafe)) problem("[script] unsafe = " + in_quotes(value) + ": yes or no");
        } else if (key == "budget") {
            int64_t n = 0;
            // The range is tested while the number is still signed; a negative one cast to
            // uint64_t first would turn into a huge budget.
            if (whole_number(value, n) && n >= int64_t(kBudgetMin) && n <= int64_t(kBudgetMax))
                s.budget = uint64_t(n);
            else
                problem("[script] budget " + in_quotes(value) + ": Lua instructions per VBlank, " +
                        std::to_string(kBudgetMin) + " to " + std::to_string(kBudgetMax));
        } else if (key == "memory") {
            int64_t n = 0;
            if (whole_number(value, n) && n >= 1 && n <= kMemoryMax)
                s.memory = int32_t(n);
            else
                problem("[script] memory " + in_quotes(value) + ": megabytes, 1 to " + std::to_string(kMemoryMax));
        } else if (key == "calls") {
            if (!read_calls(value, s.calls))
                problem("[script] calls " + in_quotes(value) +
                        ": the game functions' addresses (0x00151780, ...), separated by commas");
            else if (s.calls.size() > kCallsMax)
                problem("[script] calls: more than " + std::to_string(kCallsMax) + " functions");
        } else {
            unknown(key);
        }
    }

    // The checks after the last line, in their fixed order.
    void finish() {
        // What follows concerns the whole text, so these messages carry no line number.
        line_prefix.clear();
        // Has to wait until now because [requires] may stand above the [mod] section that gives
        // the id.
        for (const Requirement& r : m.requirements)
            if (r.id == m.id) problem("[requires] names the mod itself");
        if (!saw_mod) problem("no [mod] section");
        if (!m.id.empty() && !valid_id(m.id))
            problem("id " + in_quotes(m.id) + ": only a-z, 0-9, '.', '_' and '-' (up to 64, not starting with '.')");
        if (m.id.empty()) problem("no id (the [mod] section's id = ...)");
        if (api_given && m.api > kApiLevel) {
            problem("made for mod api " + std::to_string(m.api) + "; this port has api " + std::to_string(kApiLevel) +
                    ": a newer port is needed");
        } else if (!api_given) {
            // Settled before the section checks below: a mod with [code] and no api line counts as
            // api 1 and is refused there.
            m.api = 1;
            note("no api version: read as api 1 (add api = " + std::to_string(kApiLevel) + ")");
        }
        if (version_given && !m.version.empty()) {
            if (has_space_or_tab(m.version)) problem("version " + in_quotes(m.version) + " has spaces");
        } else {
            m.version.assign(1, '0');
            note("no version: read as 0");
        }
        const std::string api = std::to_string(m.api);
        if (m.code.present) {
            if (m.api <= 1) problem("[code] needs api = 2 (the code-mod API; this mod says api " + api + ")");
            if (m.code.windows.empty() && m.code.linux.empty() && m.code.macos.empty())
                problem("[code] names no library (windows = ..., linux = ..., macos = ...)");
        }
        if (m.script.present) {
            const ScriptSpec& s = m.script;
            if (m.api <= 2) problem("[script] needs api = 3 (the script API; this mod says api " + api + ")");
            // Reported only when nothing else is wrong, because a refused main also leaves the
            // field empty and has its own problem already.
            if (s.main.empty() && m.problems.empty()) problem("[script] names no script (main = scripts/main.lua)");
            if (m.code.present)
                problem("[code] and [script] in one mod: a mod is a library or a script (make two mods)");
            if (s.unsafe && !s.gameplay)
                problem(
                    "[script] unsafe = yes with gameplay = no: an unsafe script writes the game (say gameplay = yes, "
                    "or drop unsafe)");
            if (!s.calls.empty() && !s.unsafe)
                note("[script] calls without unsafe = yes: q9.call is refused all the same (add unsafe = yes)");
            if (!s.gameplay_given)
                note(
                    "[script] says nothing about gameplay: read as gameplay = yes (it may change the game; say "
                    "gameplay = no for a script that only reads and draws)");
        }
        // The id stands in for a name that is missing or empty, so the name is empty only when the
        // id is.
        if (!name_given || m.name.empty()) m.name = m.id;
        if (!safe_relative(m.root))
            problem("[files] root " + in_quotes(m.root) +
                    " is not a folder inside the mod (no '..', no absolute path)");
        if (!safe_relative(m.patches))
            problem("[files] patches " + in_quotes(m.patches) +
                    " is not a folder inside the mod (no '..', no absolute path)");
        // The pack is checked only when its key was given, so a mod without one passes, but "pack
        // =" with nothing after it is a problem. An empty preset, by contrast, is accepted as
        // none.
        if (pack_given && !safe_relative(m.pack))
            problem("[textures] pack " + in_quotes(m.pack) +
                    " is not a folder inside the mod (no '..', no absolute path)");
        if (!m.preset.empty() && !safe_relative(m.preset))
            problem("[tuning] preset " + in_quotes(m.preset) +
                    " is not a file inside the mod (no '..', no absolute path)");
    }
};

}  // namespace

Manifest parse_manifest(std::string_view text) {
    // Skips a UTF-8 byte order mark; left in place, it would keep a "[mod]" on the first line from
    // being seen as a header.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Reader r;
    size_t number = 0;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        r.line_prefix = "line " + std::to_string(++number) + ": ";
        IniLine l = split_ini_line(line);
        switch (l.kind) {
            case IniLine::Kind::blank: break;
            case IniLine::Kind::bad: r.note("not \"key = value\" or [section]: ignored"); break;
            case IniLine::Kind::section: r.header(l.section); break;
            case IniLine::Kind::key_value: r.key_value(l.key, l.value); break;
        }
        // Tested after the line is handled, so a last line without a line feed still counts. Empty
        // text is one blank line, and finish then reports the missing section and id.
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    r.finish();
    // A member of a local is not moved on return by itself, so without std::move the whole
    // Manifest would be copied.
    return std::move(r.m);
}

}  // namespace q9mod
