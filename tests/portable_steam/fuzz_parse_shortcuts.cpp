// Reads arbitrary bytes as Steam's shortcut list and checks the reader's
// promises: a read list has its end marker where it says, entries lie inside
// the bytes, and an added entry keeps every byte before and after it.
#include <cstddef>
#include <cstdint>

#include "portable_steam/steam_shortcuts.h"

using namespace q9launcher::steam;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const ByteList bytes(data, data + size);
    const ShortcutsFile f = parse_shortcuts(bytes);
    if (!f.ok) {
        if (f.error.empty() || !f.entries.empty()) __builtin_trap();
        return 0;
    }
    if (f.list_end >= f.bytes.size() || f.bytes[f.list_end] != 0x08) __builtin_trap();
    for (const Shortcut& s : f.entries)
        if (s.start >= s.end || s.end > f.list_end) __builtin_trap();

    NewShortcut ours;
    ours.app_name = "Vantor 3: Ruckmar";
    ours.exe = "/opt/vantor/q9launcher";
    ours.start_dir = "/opt/vantor";
    const ByteList grown = with_entry(f, ours);
    const ByteList entry = encode_entry(next_key(f), ours);
    if (grown.size() != f.bytes.size() + entry.size()) __builtin_trap();
    for (size_t i = 0; i < f.list_end; ++i)
        if (grown[i] != f.bytes[i]) __builtin_trap();
    for (size_t i = f.list_end; i < f.bytes.size(); ++i)
        if (grown[i + entry.size()] != f.bytes[i]) __builtin_trap();
    const ShortcutsFile again = parse_shortcuts(grown);
    if (!again.ok || again.entries.size() != f.entries.size() + 1) __builtin_trap();
    if (!find_by_exe(again, vdf_quoted(ours.exe), false)) __builtin_trap();
    return 0;
}
