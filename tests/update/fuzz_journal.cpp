// Plan and log parsing on any bytes: never crashes; a plan it accepts has
// only known kinds and safe paths, and writes back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "asset/zip_reader.h"
#include "update/installer.h"

using namespace q9launcher::installer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<SwapStep> steps;
    if (parse_plan(text, steps)) {
        for (const SwapStep& s : steps) {
            if (std::string_view("CNDR").find(s.kind) == std::string_view::npos) std::abort();
            if (!q9asset::unsafe_entry_name(s.first).empty()) std::abort();
        }
        std::string back = plan_text(steps);
        // A plan without a final '\n' is read the same as with one.
        if (back != text && back != std::string(text) + "\n") std::abort();
    }
    UndoState state = parse_log(text);
    if (state.done > size) std::abort();
    return 0;
}
