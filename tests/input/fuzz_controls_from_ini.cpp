// Any bytes read as controls.ini: the reader never fails, and what it reads
// is a Controls that the writer writes and the reader reads back equal.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "input/controls_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace in = q9native::input;
    std::vector<std::string> warnings;
    const in::Controls c =
        in::controls_from_ini(std::string_view(reinterpret_cast<const char*>(data), size), &warnings);
    std::vector<std::string> again;
    if (!(in::controls_from_ini(in::to_ini(c), &again) == c) || !again.empty()) std::abort();
    return 0;
}
