// Scans any pack: names and bytes of any kind, shape prints included. The
// input is a run of files, each a length byte (bit 7: the bytes are XORed
// onto a game-layout car, so that the car reader and the print run deep; the
// rest is the name's length), the name, a 16-bit little-endian size and the
// bytes. The game reads the first file as its own file of any path, the
// known pack names the second file's hash, and the prints table holds the
// third file's print. Nothing is written.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "imports/beta_tables.h"
#include "imports/car_pack.h"
#include "tests/common/car_builder.h"

namespace carpack = q9launcher::carpack;

namespace {

const std::vector<uint8_t>& base_car() {
    static const std::vector<uint8_t> car = [] {
        q9test::CarSpec s;
        q9test::CarMeshEntry e;
        e.packet = q9test::dma_ret_packet(q9test::car_vif({q9test::car_strip(6, 3)}));
        s.lods.push_back({0, {{0, -1, 127, {e}}}});
        s.pad_to = 8192;
        return q9test::build_car(s).bytes;
    }();
    return car;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<carpack::File> files;
    size_t at = 0;
    while (at < size && files.size() < 64) {
        const uint8_t head = data[at++];
        const size_t name_length = head & 0x7F;
        if (size - at < name_length + 2) break;
        carpack::File file;
        file.name.assign(reinterpret_cast<const char*>(data + at), name_length);
        at += name_length;
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at) length = size - at;
        if (head & 0x80) {
            file.bytes = base_car();
            for (size_t i = 0; i < length; ++i) file.bytes[i % file.bytes.size()] ^= data[at + i];
        } else {
            file.bytes.assign(data + at, data + at + length);
        }
        at += length;
        files.push_back(std::move(file));
    }
    std::vector<carpack::Print> prints = {{"jun21-hevy-car4", 1}};
    std::vector<carpack::KnownPack> known(1);
    if (files.size() > 1) {
        const auto& b = files[1].bytes;
        known[0].cars.push_back({q9asset::beta::fnv1a64(b.data(), b.size()), "COMP/CAR1", "One", 4});
    }
    if (files.size() > 2) prints.push_back({"jun21-hevy-car5", carpack::model_print(files[2].bytes)});
    const std::vector<uint8_t> own = files.empty() ? std::vector<uint8_t>() : files[0].bytes;
    const carpack::ReadGameFile read = [&own](const std::string&, std::vector<uint8_t>& bytes) {
        bytes = own;
        return !own.empty();
    };
    const carpack::GameCarName name = [](const std::string& key) { return key.size() % 2 ? key : std::string(); };
    const std::string raw = files.empty() ? std::string() : files.back().name;
    const carpack::Pack pack = carpack::scan_car_pack(std::move(files), raw, read, name, "/nonexistent/q9/custom",
                                                      "/nonexistent/q9/beta", prints, known);
    for (const carpack::Item& item : pack.items) {
        if (item.model < 0 || size_t(item.model) >= pack.files.size()) std::abort();
        if (item.hwd >= int64_t(pack.files.size()) || item.lwd >= int64_t(pack.files.size())) std::abort();
        if (item.kind == carpack::refused && item.reason.empty()) std::abort();
    }
    if (pack.name.empty() || pack.name.size() > 48) std::abort();
    return 0;
}
