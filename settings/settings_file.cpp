/*
 * Turns a Settings record into ini text and back, merges two changed records against their common
 * base, and packs the text into a binary block. The key table drives reading, writing and merging
 * alike, so a new table row is carried by all three, while filter, the two folders and language
 * are handled by hand in each. Reading goes line by line over the defaults, and only after the
 * last line come the checks and migrations, because the version line may stand anywhere. The block
 * functions reuse the same text behind a 16-byte header.
 */
#include "settings/settings_file.h"

#include <cstring>

#include "asset/bytes.h"
#include "settings/ini_text.h"

namespace q9settings {
namespace {

constexpr const char* kHeaderLine =
    "# Vantor 3 port: PC settings (settings1, docs/pc-settings.md). Drawn-only and host-only values.";

void add_warning(std::vector<std::string>* warnings, std::string text) {
    if (warnings) warnings->push_back(std::move(text));
}

// Matching is exact and case-sensitive, so "True" or "yes" gives no value; that lets callers tell
// a bad word from a real false and keep what they had.
std::optional<bool> parse_switch(std::string_view value) {
    if (value == "1" || value == "on" || value == "true") return true;
    if (value == "0" || value == "off" || value == "false") return false;
    return std::nullopt;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// State of one from_ini pass beyond the record itself.
struct ReadState {
    int version = 0;
    bool fps_view_seen = false;
};

// A value that is no switch word, no number or outside the row's min to max changes nothing: the
// default, or the value of an earlier line with the same key, stays and a warning is added.
void read_table_value(const Key& row, std::string_view key, std::string_view value, Settings& out,
                      std::vector<std::string>* warnings) {
    if (row.is_switch()) {
        if (auto flag = parse_switch(value)) {
            out.*row.flag = *flag;
            return;
        }
    } else {
        std::string_view number = value;
        // Older files wrote these two as switches.
        if (key == "sparks" || key == "popcorn") {
            if (value == "true" || value == "on")
                number = "3";
            else if (value == "false" || value == "off")
                number = "0";
        }
        auto parsed = ini::parse_int(number);
        if (parsed && *parsed >= row.min && *parsed <= row.max) {
            out.*row.number = *parsed;
            return;
        }
    }
    add_warning(warnings, std::string(key) + ": " + std::string(value));
}

void read_line(std::string_view key, std::string_view value, Settings& out, ReadState& state,
               std::vector<std::string>* warnings) {
    if (key == "filter") {
        int index = filter_index(value);
        if (index >= 0)
            out.filter = static_cast<uint8_t>(index);
        else
            add_warning(warnings, "filter: " + std::string(value));
    } else if (key == "version") {
        state.version = ini::leading_number(value);
    } else if (key == "language") {
        // An empty value clears the language without a warning; two ASCII letters are stored in
        // capitals, "de" as "DE", since lower-case letters lie 32 above the capitals.
        if (value.empty()) {
            out.language.clear();
        } else if (value.size() == 2 && is_letter(value[0]) && is_letter(value[1])) {
            out.language.clear();
            for (char c : value) out.language += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        } else {
            add_warning(warnings, "language: " + std::string(value));
        }
    } else if (key == "hd_pack_dir" || key == "music_folder") {
        if (value.find_first_of("\r\n") != std::string_view::npos) {
            add_warning(warnings, std::string(key) + ": not one line");
        } else {
            (key == "hd_pack_dir" ? out.hd_pack_dir : out.music_folder) = std::string(value);
        }
    } else if (key == "fps_counter") {
        // A readable fps_view line wins over this key in either order: one read earlier sets
        // fps_view_seen, and one read later overwrites the number stored here.
        auto flag = parse_switch(value);
        if (!flag)
            add_warning(warnings, "fps_counter: " + std::string(value));
        else if (!state.fps_view_seen)
            out.fps_view = *flag ? 2 : 0;
    } else if (const Key* row = find_key(key)) {
        if (key == "fps_view") state.fps_view_seen = true;
        read_table_value(*row, key, value, out, warnings);
    } else {
        add_warning(warnings, "unknown key " + std::string(key));
    }
}

// Repairs that the table's ranges cannot express, and the migrations of
// older file versions.
void final_checks(Settings& out, int version, std::vector<std::string>* warnings) {
    if (out.msaa != 1 && out.msaa != 2 && out.msaa != 4 && out.msaa != 8) {
        add_warning(warnings, "msaa: not 1, 2, 4 or 8");
        out.msaa = 4;
    }
    // 0 is accepted beside 60 to 120, a gap that one min and max cannot describe; 59 falls back to
    // 0.
    if (out.fov != 0 && (out.fov < 60 || out.fov > 120)) {
        add_warning(warnings, "fov: out of range");
        out.fov = 0;
    }
    if (out.camera_distance % 10 != 0) {
        add_warning(warnings, "camera_distance: 90..150 in steps of 10");
        out.camera_distance = 100;
    }
    if (out.camera_height % 25 != 0) {
        add_warning(warnings, "camera_height: 0..100 in steps of 25");
        out.camera_height = 0;
    }
    if (out.frames_in_flight == 0) {
        add_warning(warnings, "frames_in_flight: 1..3 or -1");
        out.frames_in_flight = -1;
    }
    // A file without a version line has version 0 and gets none of the version-bound migrations,
    // so its numbers stay as written.
    if (version == 1 && out.series_shoulders == 0) out.series_shoulders = 1;
    if ((version == 1 || version == 2) && out.frame_cap == 0) out.frame_cap = -1;
    // Before version 4 the car series were plain switches; let the game decide.
    if (version >= 1 && version <= 3) {
        out.extra_custom_cars = -1;
        out.extra_beta_cars = -1;
    }
    if (out.tunnel_lights == 3) out.tunnel_lights = 2;
}

}  // namespace

std::string to_ini(const Settings& settings) {
    std::string out;
    out.reserve(6144);
    out += kHeaderLine;
    out += "\nversion = ";
    out += ini::int_text(kSettingsVersion);
    out += '\n';
    for (const Key& row : key_table()) {
        out += row.key;
        out += " = ";
        if (row.is_switch())
            out += settings.*row.flag ? "true" : "false";
        else
            out += ini::int_text(settings.*row.number);
        out += '\n';
        // The filter is no table row, so its line is hooked onto the msaa row; a stored index of
        // kFilterCount or more is written as the name at index 6.
        if (row.number == &Settings::msaa) {
            out += "filter = ";
            out += filter_names()[settings.filter < kFilterCount ? settings.filter : 6];
            out += '\n';
        }
    }
    out += "hd_pack_dir = " + ini::one_line(settings.hd_pack_dir) + "\n";
    out += "music_folder = " + ini::one_line(settings.music_folder) + "\n";
    out += "language = " + ini::one_line(settings.language) + "\n";
    return out;
}

Settings from_ini(std::string_view text, std::vector<std::string>* warnings, int* version) {
    Settings out;
    ReadState state;
    // The format has no byte order mark, but an editor may add one.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    ini::for_each_line(text, [&](std::string_view raw) {
        std::string_view line = ini::trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') return true;
        // Splits at the first '=', so a folder name may contain more of them: "music_folder =
        // /a=b" gives "/a=b".
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            add_warning(warnings, "no '=': " + std::string(line));
            return true;
        }
        read_line(ini::trim(line.substr(0, eq)), ini::trim(line.substr(eq + 1)), out, state, warnings);
        return true;
    });
    final_checks(out, state.version, warnings);
    if (version) *version = state.version;
    return out;
}

// Starts from `mine` and overwrites only what equals `base`, so where both sides changed a value,
// `mine` wins. With base 60, mine 60 and theirs 90 the result is 90; with mine 75 it is 75.
Settings merge_changes(const Settings& base, const Settings& mine, const Settings& theirs) {
    Settings out = mine;
    for (const Key& row : key_table())
        if (row.same(mine, base)) row.set(out, row.get(theirs));
    if (mine.filter == base.filter) out.filter = theirs.filter;
    if (mine.hd_pack_dir == base.hd_pack_dir) out.hd_pack_dir = theirs.hd_pack_dir;
    if (mine.music_folder == base.music_folder) out.music_folder = theirs.music_folder;
    if (mine.language == base.language) out.language = theirs.language;
    return out;
}

std::vector<uint8_t> hset_encode(const Settings& settings, uint32_t serial) {
    std::string text = to_ini(settings);
    size_t n = text.size();
    // Rounds the text up to a multiple of 16: 100 bytes take 112, making a block of 128. The
    // longest text that fits is 4080 bytes.
    size_t size = kHsetHeader + (n + 15) / 16 * 16;
    if (size > kHsetMaxBlock) return {};
    std::vector<uint8_t> block(size, 0);
    std::memcpy(block.data(), "HSET", 4);
    q9asset::set_le32(block.data() + 4, serial);
    q9asset::set_le32(block.data() + 8, static_cast<uint32_t>(n));
    std::memcpy(block.data() + kHsetHeader, text.data(), n);
    return block;
}

// On failure `length` is left as it was. The limit is the format's, not that of the buffer, which
// this function cannot measure, so a caller needs `length` bytes behind the header before it reads
// the text.
std::optional<uint32_t> hset_serial(const uint8_t* block, uint32_t* length) {
    if (!block || std::memcmp(block, "HSET", 4) != 0) return std::nullopt;
    uint32_t n = q9asset::le32(block + 8);
    if (n > kHsetMaxBlock - kHsetHeader) return std::nullopt;
    if (length) *length = n;
    return q9asset::le32(block + 4);
}

}  // namespace q9settings
