// parse_set_spec and set_from_line on any bytes: a parsed set survives
// set_line and back (with a CR or LF of the value read back as a blank).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "mod/live_settings.h"

namespace {

void round_trip(const q9mod::SettingSet& set) {
    q9mod::SettingSet back;
    if (!q9mod::set_from_line(q9mod::set_line(set), back)) std::abort();
    q9mod::SettingSet want = set;
    std::replace_if(
        want.value.begin(), want.value.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    // set_from_line trims the line's end, which a blank from a CR or LF may now be.
    while (!want.value.empty() && (want.value.back() == ' ' || want.value.back() == '\t')) want.value.pop_back();
    if (back.vblank != want.vblank || back.mod_id != want.mod_id || back.key != want.key) std::abort();
    if (back.value != want.value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<q9mod::SettingSet> sets;
    std::string err;
    q9mod::parse_set_spec(text, sets, &err);
    for (const q9mod::SettingSet& s : sets) round_trip(s);

    q9mod::SettingSet line;
    if (q9mod::set_from_line(text, line)) round_trip(line);
    return 0;
}
