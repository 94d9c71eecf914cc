/*
 * Moves mod settings between three forms: a SettingRow in memory, an escaped one-line record, and
 * the "key = value" text of a settings file. Records are written by escaping each field before
 * joining and read by splitting before unescaping, an order both directions must keep. A parsed
 * row has to pass check_row and the tests row_from_line adds, so rows_from_text hands out only
 * consistent rows. Settings files hold value texts rather than plain indexes: value_text makes
 * them and value_from_text maps them back.
 */
#include "mod/code_settings.h"

#include <cstdint>
#include <limits>

#include "asset/ascii.h"
#include "core/paths.h"
#include "mod/files.h"
#include "mod/manifest.h"
#include "mod/text.h"

namespace q9mod {

namespace {

// 1 to 18 decimal digits, nothing else.
bool decimal(std::string_view text, uint64_t& out) {
    // 18 digits at most give 999999999999999999, which fits in 64 bits, so the loop below cannot
    // overflow. `out` is written only on success.
    if (text.empty() || text.size() > 18) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    out = v;
    return true;
}

}  // namespace

// Leaves out '=', '#', ';' and '[', so a key written to a settings file is never read back as a
// comment, a section or a shorter key.
bool valid_setting_key(std::string_view key) {
    if (key.empty() || key.size() > 32) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

// The key is tested first because the later reasons begin with it. Each kind's count is settled
// before the default is compared with it.
std::string check_row(const SettingRow& row) {
    const std::string& key = row.key;
    if (!valid_setting_key(key)) return "key \"" + key + "\": a-z, 0-9, '_', '-', '.' (1 to 32)";
    if (row.label.empty() || row.label.size() > 40) return key + ": a label of 1 to 40 characters";
    if (row.description.size() > 400) return key + ": a description of up to 400 characters";
    switch (row.kind) {
        case kToggle:
            if (row.count != 2 || row.value_names.size() != 2) return key + ": a toggle has two values";
            break;
        case kChoice:
            if (row.count < 2 || row.count > 16 || row.count != row.value_names.size())
                return key + ": a choice has 2 to 16 named values";
            for (const std::string& name : row.value_names)
                if (name.empty() || name.size() > 24) return key + ": a choice's value names have 1 to 24 characters";
            break;
        case kSlider:
            // Names given to a slider are not refused here; value_text and value_from_text ignore
            // them and work with the number.
            if (row.count < 2 || row.count > 101) return key + ": a slider has 2 to 101 levels";
            break;
        default: return key + ": not a toggle, a choice or a slider";
    }
    if (row.default_index >= row.count)
        return key + ": the default " + std::to_string(row.default_index) + " is not one of its " +
               std::to_string(row.count) + " values";
    return {};
}

std::string value_text(const SettingRow& row, int32_t index) {
    if (index < 0 || uint32_t(index) >= row.count) return {};
    if (row.kind != kSlider && size_t(index) < row.value_names.size()) return row.value_names[size_t(index)];
    return std::to_string(index);
}

// Names are tried before numbers: for a choice named "2", "1", "0", the text "2" gives index 0,
// not index 2.
int32_t value_from_text(const SettingRow& row, std::string_view text) {
    text = trim_blanks(text);
    if (row.kind != kSlider) {
        for (size_t i = 0; i < row.value_names.size(); ++i)
            if (q9asset::ascii_equal_nocase(row.value_names[i], text)) return int32_t(i);
    }
    uint64_t n = 0;
    if (decimal(text, n) && n < row.count) return int32_t(n);
    return -1;
}

std::string escape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '|': out += "\\p"; break;
            case ';': out += "\\s"; break;
            case '\n': out += "\\n"; break;
            // Dropped rather than escaped, so a text with CR LF comes back from unescape_field
            // with LF alone.
            case '\r': break;
            default: out += c;
        }
    }
    return out;
}

std::string unescape_field(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        // Taking both characters at once keeps an escaped backslash followed by 'n' as a backslash
        // and an 'n', instead of reading a line feed out of them.
        char next = text[++i];
        out += next == 'n' ? '\n' : next == 's' ? ';' : next == 'p' ? '|' : next;
    }
    return out;
}

std::vector<std::string> split_escaped(std::string_view text, char separator) {
    // Starts with one empty piece, so an empty text gives one piece, not none.
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < text.size(); ++i) {
        // The pair is copied whole, so a separator right after a backslash does not split. The
        // backslash stays for unescape_field to undo later.
        if (text[i] == '\\' && i + 1 < text.size()) {
            pieces.back() += text[i];
            pieces.back() += text[++i];
        } else if (text[i] == separator) {
            pieces.emplace_back();
        } else {
            pieces.back() += text[i];
        }
    }
    return pieces;
}

std::string row_to_line(const SettingRow& row) {
    std::string names;
    for (size_t i = 0; i < row.value_names.size(); ++i) {
        if (i > 0) names += ';';
        names += escape_field(row.value_names[i]);
    }
    // to_string takes the 8-bit kind as an integer, so it is written as a digit and not as a
    // character. A negative value would be written with its '-', which row_from_line refuses.
    return escape_field(row.mod_id) + "|" + escape_field(row.key) + "|" + std::to_string(row.kind) + "|" +
           std::to_string(row.count) + "|" + std::to_string(row.default_index) + "|" + std::to_string(row.value) + "|" +
           escape_field(row.label) + "|" + escape_field(row.description) + "|" + names;
}

bool row_from_line(std::string_view line, SettingRow& row) {
    std::vector<std::string> f = split_escaped(trim_blanks(line), '|');
    if (f.size() != 9) return false;
    uint64_t kind = 0, count = 0, default_index = 0, value = 0;
    if (!decimal(trim_blanks(f[2]), kind) || !decimal(trim_blanks(f[3]), count) ||
        !decimal(trim_blanks(f[4]), default_index) || !decimal(trim_blanks(f[5]), value))
        return false;
    // Numbers that do not fit their fields refuse the line rather than being
    // cut down to some other value.
    if (kind > 2 || count > std::numeric_limits<uint32_t>::max() ||
        default_index > std::numeric_limits<uint32_t>::max() || value > uint64_t(std::numeric_limits<int32_t>::max()))
        return false;
    // Cleared only once the numbers have passed, so nothing of an earlier row remains. From here
    // on `row` is overwritten even if the last test refuses the line.
    row = SettingRow{};
    row.mod_id = unescape_field(f[0]);
    row.key = unescape_field(f[1]);
    row.kind = uint8_t(kind);
    row.count = uint32_t(count);
    row.default_index = uint32_t(default_index);
    row.value = int32_t(value);
    row.label = unescape_field(f[6]);
    row.description = unescape_field(f[7]);
    // Splitting an empty field would give one empty name; the test leaves a slider with no names
    // at all.
    if (!f[8].empty())
        for (const std::string& name : split_escaped(f[8], ';')) row.value_names.push_back(unescape_field(name));
    // check_row looks at neither the mod id nor the value, so both are tested here: with count 5,
    // value 4 passes and value 5 is refused.
    return valid_id(row.mod_id) && check_row(row).empty() && row.value >= 0 && uint32_t(row.value) < row.count;
}

std::string rows_to_text(const std::vector<SettingRow>& rows) {
    std::string out;
    for (const SettingRow& r : rows) out += row_to_line(r) + "\n";
    return out;
}

std::vector<SettingRow> rows_from_text(std::string_view text) {
    std::vector<SettingRow> rows;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        // A new row for each line, since a refused line can leave it partly filled.
        SettingRow row;
        if (!trim_blanks(line).empty() && row_from_line(line, row)) rows.push_back(std::move(row));
        // Tested after the line is handled, so a last line without a line feed still counts.
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return rows;
}

std::filesystem::path settings_folder(const std::filesystem::path& data_folder) { return data_folder / "mod-settings"; }

std::filesystem::path settings_file(const std::filesystem::path& data_folder, std::string_view mod_id) {
    return settings_folder(data_folder) / q9launcher::path_from_utf8(std::string(mod_id) + ".ini");
}

std::map<std::string, std::string> load_values(const std::filesystem::path& file, std::string* err,
                                               q9asset::Found* found) {
    std::string text;
    const q9asset::Found got = q9asset::read_host_file_found(file, text, kSmallFileCap, err);
    // Set before the early return, so the caller can tell why the map is empty.
    if (found) *found = got;
    if (got != q9asset::Found::file) return {};
    return values_from_ini(text);
}

std::map<std::string, std::string> values_from_ini(std::string_view text) {
    std::map<std::string, std::string> values;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        std::string_view line =
            trim_blanks(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // Splits at the first '=', so a value may hold more of them: "a = b=c" gives "b=c".
        // Section lines are skipped, and keys of all sections share one map.
        size_t eq = line.find('=');
        if (!line.empty() && line.front() != '#' && line.front() != ';' && line.front() != '[' &&
            eq != std::string_view::npos) {
            // Lowered before the key is checked, so "Speed" is taken as "speed" although capitals
            // are not valid in a key.
            std::string key = q9asset::ascii_lower(trim_blanks(line.substr(0, eq)));
            std::string_view value = trim_blanks(line.substr(eq + 1));
            // The size test keeps a lone quote as it is. Blanks inside the quotes survive, because
            // trimming came first.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (valid_setting_key(key)) values.emplace(std::move(key), std::string(value));  // the first line wins
        }
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    return values;
}

bool save_values(const std::filesystem::path& file, std::string_view mod_id, const std::vector<SettingRow>& rows,
                 std::string* err) {
    if (!valid_id(mod_id)) {
        if (err) *err = "not a mod id";
        return false;
    }
    std::string text = "# Vantor 3 port: the settings of the code mod " + std::string(mod_id) +
                       " (PC SETTINGS > MODS in the game, or the launcher's Mods page, write this file).\n[settings]\n";
    for (const SettingRow& r : rows) {
        // Lets a caller pass the rows of all mods at once.
        if (r.mod_id != mod_id) continue;
        // An index outside the row's values gives an empty text, so its key is written with
        // nothing after the '='.
        text += one_line(r.key) + " = " + one_line(value_text(r, r.value)) + "\n";
    }
    return replace_kept_file(file, text, kSmallFileCap, err);
}

}  // namespace q9mod
