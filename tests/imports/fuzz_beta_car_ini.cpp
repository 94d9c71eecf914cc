// The installed prototype cars' car.ini: any text read, and any values
// written and read back. The input's first byte splits it: before the split
// the text to read, after it the values (separated by NUL bytes) to write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imports/beta_installed.h"

namespace {

std::string one_line(std::string_view v) {
    std::string out;
    for (char c : v) {
        if (c != '\n' && c != '\r') out += c;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string_view all(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t split = std::min<size_t>(all.size(), size_t(data[0]) * 8);
    const q9asset::beta::ImportedCar read = q9asset::beta::read_car_ini(all.substr(0, split));
    for (const std::string* v : {&read.name, &read.key, &read.source, &read.from, &read.pack}) {
        if (v->find('\n') != std::string::npos || v->find('\r') != std::string::npos) __builtin_trap();
    }
    std::vector<std::string> values;
    std::string_view rest = all.substr(split);
    while (values.size() < 8) {
        const size_t nul = rest.find('\0');
        values.emplace_back(rest.substr(0, nul));
        if (nul == std::string_view::npos) break;
        rest.remove_prefix(nul + 1);
    }
    values.resize(8);
    q9asset::beta::Spec spec{values[0], values[1], values[2], values[3], 6, values[4], values[5], values[6], values[7]};
    const std::string text = q9asset::beta::car_ini(spec, size, size * 31);
    // Every value comes back as written, less its line breaks, and no value
    // adds a line: exactly one line per key.
    const q9asset::beta::ImportedCar back = q9asset::beta::read_car_ini(text);
    if (back.name != one_line(spec.name) || back.key != one_line(spec.key) || back.source != one_line(spec.source) ||
        back.from != one_line(spec.from) || !back.pack.empty()) {
        __builtin_trap();
    }
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    if (lines != (spec.replaced_by.empty() ? 11u : 12u)) __builtin_trap();
    return 0;
}
