// Reads arbitrary bytes as mods-state.ini, as setting row lines, as a code
// mod's settings file and as the consent file, and checks that what is read,
// written and read again stays the same, and that nothing written holds a CR
// or a line break inside a line.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mod/code_settings.h"
#include "mod/manifest.h"
#include "mod/state.h"
#include "mod/trust.h"

namespace {

bool same_rows(const std::vector<q9mod::SettingRow>& a, const std::vector<q9mod::SettingRow>& b) {
    return q9mod::rows_to_text(a) == q9mod::rows_to_text(b);
}

bool same_states(const std::vector<q9mod::ModState>& a, const std::vector<q9mod::ModState>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].loaded != b[i].loaded || a[i].reason != b[i].reason ||
            a[i].library != b[i].library || !same_rows(a[i].rows, b[i].rows))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // Writing drops CR (and trims at reading), so the first pass may lose
    // bytes; from then on a pass changes nothing.
    std::vector<q9mod::ModState> states = q9mod::state_from_ini(text);
    for (const q9mod::ModState& s : states) {
        if (!q9mod::valid_id(s.id)) __builtin_trap();
        for (const q9mod::SettingRow& r : s.rows)
            if (r.mod_id != s.id || !q9mod::check_row(r).empty()) __builtin_trap();
    }
    const std::string written = q9mod::state_to_ini(states);
    if (written.find('\r') != std::string::npos) __builtin_trap();
    std::vector<q9mod::ModState> second = q9mod::state_from_ini(written);
    if (second.size() != states.size()) __builtin_trap();
    if (!same_states(second, q9mod::state_from_ini(q9mod::state_to_ini(second)))) __builtin_trap();

    std::vector<q9mod::SettingRow> rows = q9mod::rows_from_text(text);
    std::vector<q9mod::SettingRow> rows2 = q9mod::rows_from_text(q9mod::rows_to_text(rows));
    if (!same_rows(rows2, q9mod::rows_from_text(q9mod::rows_to_text(rows2)))) __builtin_trap();
    for (const q9mod::SettingRow& r : rows) {
        const std::string line = q9mod::row_to_line(r);
        if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) __builtin_trap();
    }

    for (const auto& [key, value] : q9mod::values_from_ini(text))
        if (!q9mod::valid_setting_key(key) || value.find('\n') != std::string::npos) __builtin_trap();

    // Consent lines as add_trust writes them come back; an id read up to a
    // space that follows a CR would lose that CR when written alone.
    std::set<std::pair<std::string, std::string>> consents;
    for (const auto& line : q9mod::consent_lines(text))
        if (line.second.find('\r') == std::string::npos) consents.insert(line);
    std::string again;
    for (const auto& [key, id] : consents) again += key + " = " + id + "\n";
    if (q9mod::consent_lines(again) != consents) __builtin_trap();
    return 0;
}
