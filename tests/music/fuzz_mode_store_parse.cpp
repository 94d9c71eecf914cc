// The per-song modes' reader on arbitrary text, and the text it writes read
// again.
#include <cstdint>
#include <string_view>

#include "music/modes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    q9music::ModeStore store;
    store.parse(std::string_view(reinterpret_cast<const char*>(data), size));
    q9music::ModeStore again;
    again.parse(store.text());
    for (const auto& folder : store.folders)
        for (const auto& song : folder.songs) (void)again.get(folder.folder, song.key);
    return 0;
}
