// Reads arbitrary bytes as a car.ini: a donor is either set to a race car or
// the text has an error; the file names it keeps stay in the car's folder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gfx/custom_cars.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const q9native::CarIni ini = q9native::read_car_ini(std::string_view(reinterpret_cast<const char*>(data), size));
    if (ini.error.empty()) {
        if (!q9native::is_race_class(ini.donor_class) || !q9native::is_race_car_stem(ini.donor_car)) __builtin_trap();
        for (const std::string* file : {&ini.model, &ini.hwd, &ini.lwd}) {
            if (file->find('/') != std::string::npos || *file == "..") __builtin_trap();
        }
    }
    if (q9native::car_display_name(ini.name).size() > 32) __builtin_trap();
    return 0;
}
