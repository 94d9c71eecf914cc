// pc_settings.ini as any bytes: reading never fails, the record written back
// is exactly 185 lines and reads back to the same record without a warning.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> warnings;
    int version = 0;
    q9settings::Settings first = q9settings::from_ini(text, &warnings, &version);
    std::string written = q9settings::to_ini(first);
    size_t lines = 0;
    for (char c : written) lines += c == '\n';
    if (lines != 185 || written.back() != '\n') std::abort();
    warnings.clear();
    q9settings::Settings second = q9settings::from_ini(written, &warnings, &version);
    if (!warnings.empty() || version != 4 || !(second == first)) std::abort();
    return 0;
}
