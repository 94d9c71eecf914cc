// Imports any name and bytes as a single prototype car file into a
// temporary cars folder, with the donors of a small synthetic game. Byte 0
// is the name's length, then the name, then a donor selector (bit 7: the
// bytes are XORed onto a prototype file that converts, so that the install
// and its swap run too; bits 0-2: no donor, one of the game's, or a bad
// one), then the bytes. Nothing may be written outside the cars folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "imports/beta_files.h"
#include "tests/common/car_builder.h"
#include "tests/common/raster_builder.h"

namespace fs = std::filesystem;

namespace {

q9test::CarMeshEntry mesh(size_t n, uint32_t seed) {
    q9test::CarMeshEntry e;
    e.packet = q9test::dma_ret_packet(q9test::car_vif({q9test::car_strip(n, seed)}));
    return e;
}

void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct World {
    fs::path root, game, cars;
    std::vector<uint8_t> prototype;
    size_t game_entries = 0;
};

size_t count_entries(const fs::path& dir) {
    size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        ++n;
    }
    return n;
}

const World& world() {
    static World* w = [] {
        auto* w = new World;
        std::string pattern = (fs::temp_directory_path() / "q9fuzz-beta-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        w->root = pattern;
        w->game = w->root / "game";
        w->cars = w->root / "cars" / "beta";
        q9test::CarSpec donor;
        donor.lods.push_back({0, {{0, -1, 127, {mesh(3, 9)}}}});
        donor.engine_sound = true;
        for (const char* d : {"HEVY/CAR4", "COMP/CAR1"}) {
            write(w->game / "PVEH" / (std::string(d) + ".VGV"), q9test::build_car(donor).bytes);
        }
        q9test::CarSpec proto;
        proto.version = 0x15;
        proto.data_start = 0x16E0;
        proto.lods.push_back({0, {{0, -1, 127, {mesh(5, 1), mesh(4, 2)}}}});
        proto.raster = q9test::build_raster(q9test::texture(q9asset::kPsmCt32, 2, 2, {1, 2, 3, 4})).bytes;
        w->prototype = q9test::build_car(proto).bytes;
        w->game_entries = count_entries(w->game);
        // The temporary world goes with the process (a replay of the corpus
        // runs once per test run and must leave nothing behind).
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(world().root, ec);
        });
        return w;
    }();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const World& w = world();
    if (size < 2) return 0;
    const size_t name_length = std::min<size_t>(data[0], size - 2);
    const std::string_view name(reinterpret_cast<const char*>(data + 1), name_length);
    const uint8_t selector = data[1 + name_length];
    const uint8_t* body = data + 2 + name_length;
    const size_t body_size = size - 2 - name_length;
    std::vector<uint8_t> bytes;
    if (selector & 0x80) {
        bytes = w.prototype;
        for (size_t i = 0; i < body_size && i < bytes.size(); ++i) bytes[i] ^= body[i];
    } else {
        bytes.assign(body, body + body_size);
    }
    static const char* const kDonors[] = {"", "HEVY/CAR4", "COMP/CAR1", "COMP/CAR99", "../../x/CAR1", "HEVY/"};
    const std::string donor = kDonors[(selector & 7) % 6];
    const q9asset::beta::Result r = q9asset::beta::import_bytes(name, bytes, w.game.string(), w.cars, donor);
    if (r.added.size() + r.messages.size() != 1 || r.disc) __builtin_trap();
    // Only the cars folder changed: the root holds game and cars, the game
    // is as it was.
    std::error_code ec;
    size_t top = 0;
    for (const auto& e : fs::directory_iterator(w.root, ec)) {
        const std::string n = e.path().filename().string();
        if (n != "game" && n != "cars") __builtin_trap();
        ++top;
    }
    if (top > 2 || count_entries(w.game) != w.game_entries) __builtin_trap();
    for (const auto& e : fs::directory_iterator(w.cars.parent_path(), ec)) {
        if (e.path().filename() != "beta") __builtin_trap();
    }
    fs::remove_all(w.cars, ec);
    return 0;
}
