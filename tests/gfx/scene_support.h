// Fixtures of the scene builders' tests: a device that records what it is
// asked to make without a GPU (and can refuse), a synthetic car with lists
// L0, A0..A5, B0 and C0, part and wheel frames and a texture, and a game
// folder with DATA/GLOBAL.TXD and TRACKS/US/C3_V1/ENVIRO.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gfx/device.h"

namespace q9test {

class RecordingDevice : public q9gfx::Device {
public:
    bool refuse_buffers = false;
    bool refuse_textures = false;
    std::vector<size_t> vertex_counts, index_counts;  // per buffer made
    std::vector<std::array<int, 2>> texture_sizes;    // first level of each texture made
    std::vector<std::array<int, 2>> aliases;          // (id, replacement)
    q9gfx::UploadStats stats;

    const char* driver_name() const override { return "recording"; }
    int msaa_samples() const override { return 1; }
    const char* present_mode_name() const override { return "none"; }
    int frames_in_flight() const override { return 0; }
    void wait_for_frame() override {}
    int create_vertex_buffer(const q9asset::Vertex* vertices, size_t count) override;
    int create_index_buffer(const uint32_t* indices, size_t count) override;
    int create_texture(const std::vector<q9gfx::TextureLevel>& levels) override;
    void update_texture(int&, int, int, const uint8_t*) override {}
    void release_all() override {}
    void update_vertex_buffer(int&, const q9asset::Vertex*, size_t) override {}
    void update_index_buffer(int&, const uint32_t*, size_t) override {}
    bool draw_frame(const q9gfx::FrameParams&, const std::vector<q9gfx::DrawItem>&, int*, int*) override {
        return false;
    }
    bool draw_to_pixels(int, int, const q9gfx::FrameParams&, const std::vector<q9gfx::DrawItem>&,
                        std::vector<uint8_t>&) override {
        return false;
    }
    bool draw_split_frame(const std::vector<q9gfx::SplitView>&, const q9gfx::FrameParams&,
                          const std::vector<q9gfx::DrawItem>&, int*, int*) override {
        return false;
    }
    bool draw_split_to_pixels(int, int, const std::vector<q9gfx::SplitView>&, const q9gfx::FrameParams&,
                              const std::vector<q9gfx::DrawItem>&, std::vector<uint8_t>&) override {
        return false;
    }
    q9gfx::UploadStats take_upload_stats() override;
    void set_texture_alias(int id, int replacement, uint64_t, uint64_t) override {
        aliases.push_back({id, replacement});
    }

private:
    int buffers_ = 0;
};

// Colours (GS CT32, 0xAABBGGRR) of the fixtures' textures.
inline constexpr uint32_t kCarTexel = 0x803060C0;    // RGBA8 (0xC0, 0x60, 0x30, 0xFF)
inline constexpr uint32_t kGlassTexel = 0x80408020;  // (0x20, 0x80, 0x40, 0xFF)

// One face of the fixture car: a quad of four vertices in the plane z = 0
// from (x0, y0) to (x1, y1), normal +z, in list `list` (0 L0, 1..6 A0..A5,
// 7 B0, 10 C0) with the entry's flags.
struct CarFace {
    int list = 0;
    float x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    uint32_t flags = 1;
};

struct FixtureCar {
    std::vector<CarFace> faces;
    std::array<int, 5> lods{0, 0, 0, 1, 0};              // which LOD blocks carry the lists
    uint8_t part_count = 0;                              // byte 12
    uint8_t wheel_count = 0;                             // byte 13
    std::array<std::array<float, 16>, 6> part_frames{};  // at 3328 + 64 i
    std::vector<std::array<float, 16>> wheel_frames;     // at 2944 + 64 i
    float wheel_size = 0;                                // at 24
    bool texture = true;
};
std::vector<uint8_t> build_fixture_car(const FixtureCar& car);

// GLOBAL.TXD with the four shared car textures (all but the names in
// `leave_out`), each 2 x 2 of one colour: the glass kGlassTexel, the others
// grey.
std::vector<uint8_t> car_globals_txd(const std::vector<std::string>& leave_out = {});

// ENVIRO.DAT with a 64 x 4 gradient of one GS colour (and a clouds raster
// when asked).
std::vector<uint8_t> fixture_enviro(uint32_t gradient, bool clouds);

// A game folder: DATA/GLOBAL.TXD and TRACKS/US/C3_V1/ENVIRO.DAT.
void write_scene_game(const std::filesystem::path& root, uint32_t gradient = 0x80FFFFFF);

}  // namespace q9test
