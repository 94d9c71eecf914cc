// Reads arbitrary bytes as a mod.ini, as a mods.ini, as an id list and as two
// version texts, and checks what the readers promise: mods.ini written from
// any order read gives that order back, and version comparison is
// antisymmetric.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mod/manifest.h"
#include "mod/order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    q9mod::Manifest m = q9mod::parse_manifest(text);
    if (m.name.empty() && !m.id.empty()) __builtin_trap();
    if (m.version.empty() || m.api < -1000000000 || m.script.memory < 1) __builtin_trap();

    q9mod::Order order = q9mod::order_from_ini(text);
    std::string written = q9mod::order_to_ini(order);
    if (written.find('\r') != std::string::npos) __builtin_trap();
    q9mod::Order back = q9mod::order_from_ini(written);
    if (back.entries.size() != order.entries.size()) __builtin_trap();
    for (size_t i = 0; i < order.entries.size(); ++i) {
        if (!q9mod::valid_id(order.entries[i].id)) __builtin_trap();
        if (back.entries[i].id != order.entries[i].id || back.entries[i].on != order.entries[i].on) __builtin_trap();
    }

    for (const std::string& id : q9mod::split_ids(text))
        if (id.empty() || id.find(',') != std::string::npos) __builtin_trap();

    size_t cut = text.find('\0');
    std::string_view a = text.substr(0, cut);
    std::string_view b = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
    int ab = q9mod::compare_versions(a, b);
    if (ab != -q9mod::compare_versions(b, a) || ab < -1 || ab > 1) __builtin_trap();
    if (q9mod::compare_versions(a, a) != 0) __builtin_trap();
    return 0;
}
