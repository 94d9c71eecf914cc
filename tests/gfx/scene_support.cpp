/*
 * Stands in for a GPU and for game files in the scene tests. The recording device answers each
 * request with a small integer id and logs the sizes asked for, so a test can check both the ids
 * and the amounts. The builders below fill spec structures, hand them to the shared test builders
 * and return finished file bytes; write_scene_game puts two of those results where a game folder
 * keeps them.
 */
#include "scene_support.h"

#include <cstring>

#include "tests/common/car_builder.h"
#include "tests/common/enviro_builder.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"

namespace q9test {

// Vertex and index buffers take ids from one counter, so a first vertex buffer is 0 and the index
// buffer made after it is 1. A refused or empty request returns -1 and uses up no id.
int RecordingDevice::create_vertex_buffer(const q9asset::Vertex*, size_t count) {
    if (refuse_buffers || count == 0) return -1;
    vertex_counts.push_back(count);
    return buffers_++;
}

int RecordingDevice::create_index_buffer(const uint32_t*, size_t count) {
    if (refuse_buffers || count == 0) return -1;
    index_counts.push_back(count);
    return buffers_++;
}

// The id is the new entry's index in texture_sizes, so ids keep rising when the upload count is
// reset.
int RecordingDevice::create_texture(const std::vector<q9gfx::TextureLevel>& levels) {
    if (refuse_textures || levels.empty()) return -1;
    ++stats.uploads;
    texture_sizes.push_back({levels[0].width, levels[0].height});
    return int(texture_sizes.size()) - 1;
}

q9gfx::UploadStats RecordingDevice::take_upload_stats() {
    const q9gfx::UploadStats s = stats;
    stats = {};
    return s;
}

namespace {

// A quad as a strip of four: (x0, y0), (x1, y0), (x0, y1), (x1, y1).
std::vector<CarVertex> face_strip(const CarFace& f) {
    std::vector<CarVertex> v(4);
    const float xs[4] = {f.x0, f.x1, f.x0, f.x1}, ys[4] = {f.y0, f.y0, f.y1, f.y1};
    for (int i = 0; i < 4; ++i) {
        v[size_t(i)].x = xs[i];
        v[size_t(i)].y = ys[i];
        v[size_t(i)].z = 0;
        v[size_t(i)].nx = 128, v[size_t(i)].ny = 128, v[size_t(i)].nz = 255;
        v[size_t(i)].u = 2048, v[size_t(i)].v = 2048;
    }
    return v;
}

}  // namespace

std::vector<uint8_t> build_fixture_car(const FixtureCar& car) {
    CarSpec spec;
    spec.part_matrix_count = car.part_count;
    spec.instance_matrix_count = car.wheel_count;
    spec.part_matrices = car.part_frames;
    spec.instance_matrices = car.wheel_frames;
    std::vector<CarList> lists;
    for (const CarFace& f : car.faces) {
        // Faces with the same list number share one CarList, each as its own entry. The pointer is
        // looked up afresh for each face because push_back may move the lists.
        CarList* list = nullptr;
        for (CarList& l : lists)
            if (l.index == f.list) list = &l;
        if (!list) {
            lists.push_back({});
            list = &lists.back();
            list->index = f.list;
        }
        CarMeshEntry e;
        e.packet = dma_ret_packet(car_vif({face_strip(f)}));
        e.flags = f.flags;
        list->entries.push_back(e);
    }
    for (int slot = 0; slot < 5; ++slot)
        if (car.lods[size_t(slot)]) spec.lods.push_back({slot, lists});
    if (car.texture) spec.raster = plain_raster(4, 4, kCarTexel, "car");
    std::vector<uint8_t> bytes = build_car(spec).bytes;
    // The float's bits are copied unchanged into an integer for set_u32, and patched in once the
    // file bytes exist.
    uint32_t bits;
    std::memcpy(&bits, &car.wheel_size, 4);
    set_u32(bytes, 24, bits);
    return bytes;
}

std::vector<uint8_t> car_globals_txd(const std::vector<std::string>& leave_out) {
    std::vector<TxdItem> items;
    const char* names[4] = {"VehicleUnderside", "UnbrokenGlass", "CrackedGlass", "SmashedGlass"};
    // An item keeps its number when others are left out: without "UnbrokenGlass" the items are 0,
    // 2 and 3.
    for (uint32_t i = 0; i < 4; ++i) {
        bool skip = false;
        for (const std::string& n : leave_out) skip = skip || n == names[i];
        if (skip) continue;
        items.push_back({i, plain_raster(2, 2, i == 1 ? kGlassTexel : 0x80808080u, names[i])});
    }
    return build_txd(items);
}

std::vector<uint8_t> fixture_enviro(uint32_t gradient, bool clouds) {
    EnviroSpec s;
    s.light_dir[1] = -1;
    s.colour_b[0] = s.colour_b[1] = s.colour_b[2] = 0.5f;
    s.set_a[4] = 10;
    s.rasters[0] = plain_raster(64, 4, gradient, "gradient");
    if (clouds) s.rasters[1] = plain_raster(8, 8, 0x40FFFFFF, "clouds");
    return build_enviro(s);
}

void write_scene_game(const std::filesystem::path& root, uint32_t gradient) {
    write_bytes(root / "DATA" / "GLOBAL.TXD", car_globals_txd());
    write_bytes(root / "TRACKS" / "US" / "C3_V1" / "ENVIRO.DAT", fixture_enviro(gradient, true));
}

}  // namespace q9test
