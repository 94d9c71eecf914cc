// Reads arbitrary bytes as the Xbox import's status file; a status file
// written from what was read reads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "hd/xbox_import_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace xi = q9asset::xboximport;
    const xi::Status s = xi::parse_status(std::string_view(reinterpret_cast<const char*>(data), size));
    if (s.image.find('\n') != std::string::npos) __builtin_trap();
    xi::Result r;
    r.written = uint64_t(s.written);
    r.cars = uint64_t(s.cars);
    r.bytes = uint64_t(s.bytes);
    if (s.written < 0 || s.cars < 0 || s.bytes < 0 || s.image_size < 0) return 0;
    const xi::Status again =
        xi::parse_status(xi::status_text(s.image, uint64_t(s.image_size), s.image_time, s.date, r));
    if (again.written != s.written || again.cars != s.cars || again.bytes != s.bytes ||
        again.image_size != s.image_size || again.image_time != s.image_time || again.date != s.date)
        __builtin_trap();
    // The name is written without its line breaks and read back trimmed.
    return 0;
}
