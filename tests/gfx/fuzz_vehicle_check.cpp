// Checks arbitrary bytes as a player's vehicle file, whole and by a header
// cut short.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gfx/car_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string whole = q9native::check_vehicle_file(q9asset::Bytes(data, size));
    if (size < q9native::kVehicleMinBytes && whole != "too short for a vehicle file") __builtin_trap();
    const size_t head = size < 256 ? size : 256;
    if (q9native::check_vehicle_file(data, head, size) != whole) __builtin_trap();
    return 0;
}
