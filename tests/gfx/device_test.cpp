// The device: its records and the base's defaults (no GPU), then a real
// windowless device on lavapipe: creation and its failure texts, buffers and
// textures read back from the GPU, refusals and their logs, aliases, upload
// batching, offscreen frames and read-back tickets, render targets and the
// memory probe. The window's side is device_window_test.cpp.
#include <SDL3/SDL_timer.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/perf.h"
#include "gfx/sdl_device.h"
#include "gpu_support.h"
#include "tests/common/scoped_env.h"

namespace {

using namespace q9gfx;
using q9test::LogCapture;
using q9test::ScopedEnv;

// -- records -------------------------------------------------------------------

TEST(DeviceRecords, DefaultsAreTheTable) {
    const DrawItem d;
    // Resource ids start at 0, so -1 is what marks a draw that names no buffer or texture.
    EXPECT_EQ(d.vertex_buffer, -1);
    EXPECT_EQ(d.index_buffer, -1);
    EXPECT_EQ(d.first_index, 0u);
    EXPECT_EQ(d.index_count, 0u);
    EXPECT_EQ(d.texture, -1);
    EXPECT_EQ(d.blend, 0);
    EXPECT_EQ(d.tint, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(d.model, kIdentity);
    EXPECT_FLOAT_EQ(d.alpha_ref, 0.5f);
    EXPECT_EQ(d.inst, (std::array<float, 4>{0, 0, 0, -1}));
    EXPECT_EQ(d.textured, 1);
    EXPECT_FLOAT_EQ(d.alpha, -1);
    EXPECT_EQ(d.gs_alpha, 0x44);
    EXPECT_EQ(d.overlay_blend, 1);
    EXPECT_FLOAT_EQ(d.alpha_edge, 0.5f);
    // The lowest corner lies above the highest, a box no geometry can have, so a draw whose bounds
    // were never filled in can be told from one with a real box.
    EXPECT_EQ(d.bounds_min, (std::array<float, 3>{1, 1, 1}));
    EXPECT_EQ(d.bounds_max, (std::array<float, 3>{0, 0, 0}));
    // The car record is shared and made only on demand, so a plain draw carries none and code has
    // to test for null before reading it.
    EXPECT_EQ(d.car, nullptr);

    const CarParams c;
    EXPECT_EQ(c.light, kIdentity);
    EXPECT_FLOAT_EQ(c.door, 1);
    EXPECT_FLOAT_EQ(c.alpha_level, 128);
    EXPECT_EQ(c.env_texture, -1);
    EXPECT_FLOAT_EQ(c.paint_scale, 1);
    EXPECT_EQ(c.paint_texture, -1);

    const FrameParams f;
    EXPECT_EQ(f.clear_colour, (std::array<float, 4>{0.1f, 0.11f, 0.13f, 1}));
    EXPECT_EQ(f.light_dir, (std::array<float, 3>{0.4f, 0.8f, 0.3f}));
    // All 18 values are compared as one array: a value inserted in the middle shifts the rest and
    // fails here.
    EXPECT_EQ(f.car_look, (std::array<float, 18>{0.5f, 4, 0.1f, 1.6f, 0, 1, 1.5f, 0.9f, 0.8f, 0.05f, 0, 0.3f, 0.65f,
                                                 1.8f, 0.45f, 0.2f, 1, 0.55f}));
    EXPECT_FLOAT_EQ(f.colour_scale, 1);
    EXPECT_EQ(f.fixture_style, 1);
    // All zeros, unlike the identity that a draw's model starts with. Such a matrix sends every
    // vertex to the same point, so a frame with draws has to set it.
    EXPECT_EQ(f.view_proj, Mat4{});
    EXPECT_EQ(f.right, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(f.sun, (std::array<float, 3>{0, 1, 0}));
    EXPECT_FLOAT_EQ(f.line_fade, 10000);
    EXPECT_EQ(f.sun_occlusion, 1);
    EXPECT_EQ(f.flare_texture, -1);
    EXPECT_EQ(f.zoom_mask, -1);
    EXPECT_FLOAT_EQ(f.bloom_persist_power, 1);
    EXPECT_FLOAT_EQ(f.dof_focus_scale, 1);
    EXPECT_FLOAT_EQ(f.shutter, 0.12f);
    EXPECT_EQ(f.blur_frames, 16);
    EXPECT_EQ(f.blur_rot_open, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_FLOAT_EQ(f.night_scale, 0.5f);
    EXPECT_FLOAT_EQ(f.moon_size, 0.03f);
    EXPECT_EQ(f.car_night, (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(f.beam_tint, (std::array<float, 3>{1, 0.94f, 0.82f}));
    EXPECT_EQ(f.beam_cone, (std::array<float, 4>{0.978f, 0.883f, 16, 2.2f}));
    EXPECT_EQ(f.beam_core, (std::array<float, 3>{0.9986f, 0.9877f, 5}));
    EXPECT_EQ(f.beam_range, (std::array<float, 2>{45, 75}));
    // A high index is checked here, as with the lamps and glows below, because a default given
    // only to the first entry would otherwise go unnoticed.
    EXPECT_EQ(f.beam_lights[7].direction, (std::array<float, 3>{0, 0, 1}));
    EXPECT_FLOAT_EQ(f.night_ambient_scale, 0.8f);
    EXPECT_EQ(f.ambient_range, (std::array<float, 2>{60, 140}));
    EXPECT_EQ(f.fixture_edges, (std::array<float, 2>{0.6f, 0.8f}));
    EXPECT_EQ(f.night_fixtures, 1);
    EXPECT_EQ(f.fixture_tint, (std::array<float, 4>{1, 0.9f, 0.76f, 0}));
    EXPECT_EQ(f.lamps[31].colour, (std::array<float, 3>{1, 1, 1}));
    EXPECT_FLOAT_EQ(f.lamps[31].scale, 1);
    EXPECT_EQ(f.lamp_shape, (std::array<float, 6>{0.707f, 0.309f, 7, 2.2f, 14, 24}));
    EXPECT_FLOAT_EQ(f.glows[15].size, 4);
    EXPECT_EQ(f.glow_shape, (std::array<float, 3>{0.9925f, 0.956f, 7}));
    EXPECT_FLOAT_EQ(f.sun_extent, 80);
    EXPECT_FLOAT_EQ(f.shadow_floor, 0.75f);
    EXPECT_EQ(f.shadow_texels, 2048);
    EXPECT_FLOAT_EQ(f.relief_distance, 60);
    EXPECT_FLOAT_EQ(f.relief_up, 0.35f);
    EXPECT_FLOAT_EQ(f.fresnel, 2);
    EXPECT_FLOAT_EQ(f.ao_radius, 1.2f);
}

TEST(DeviceRecords, UniqueCarMakesOrCopiesTheSharedRecord) {
    // The record is copied on write: unique_car makes one when there is none, copies it when
    // another draw holds it too, and otherwise returns the one in place. Writing through the
    // shared pointer without it would change the other draw.
    DrawItem a, b;
    unique_car(a).door = 0.5f;  // none yet: made
    b.car = a.car;              // shared by two draws
    unique_car(b).door = 0.25f;
    EXPECT_FLOAT_EQ(a.car->door, 0.5f);
    EXPECT_FLOAT_EQ(b.car->door, 0.25f);
    // By now b is the sole owner of its copy, so a further call must not allocate again; the
    // address is compared to prove that.
    CarParams* own = b.car.get();
    unique_car(b);
    EXPECT_EQ(b.car.get(), own);  // not shared: written in place
}

// -- the base's defaults ---------------------------------------------------------

// A reduced device: the core only, each frame a solid picture.
class TestDevice : public Device {
public:
    // The count doubles as the byte value of the picture, so a test can tell from the pixels which
    // draw made them.
    int frames = 0;
    const char* driver_name() const override { return "test"; }
    int msaa_samples() const override { return 1; }
    const char* present_mode_name() const override { return "none"; }
    int frames_in_flight() const override { return 0; }
    void wait_for_frame() override {}
    int create_vertex_buffer(const q9asset::Vertex*, size_t) override { return -1; }
    int create_index_buffer(const uint32_t*, size_t) override { return -1; }
    // Ids count up from 0 and a chain without levels gives -1, so code that depends on the ids can
    // run without a GPU.
    int create_texture(const std::vector<TextureLevel>& levels) override { return levels.empty() ? -1 : next_++; }
    void update_texture(int&, int, int, const uint8_t*) override {}
    void release_all() override {}
    void update_vertex_buffer(int&, const q9asset::Vertex*, size_t) override {}
    void update_index_buffer(int&, const uint32_t*, size_t) override {}
    bool draw_frame(const FrameParams&, const std::vector<DrawItem>&, int*, int*) override { return false; }
    bool draw_to_pixels(int w, int h, const FrameParams&, const std::vector<DrawItem>&,
                        std::vector<uint8_t>& rgba) override {
        // Counted before the size check, so a refused draw uses up a number as well.
        ++frames;
        if (w <= 0 || h <= 0) return false;
        // Every byte, alpha included, takes the count's low 8 bits: the second frame is all 2.
        rgba.assign(size_t(w) * size_t(h) * 4, uint8_t(frames));
        return true;
    }
    bool draw_split_frame(const std::vector<SplitView>&, const FrameParams&, const std::vector<DrawItem>&, int*,
                          int*) override {
        return false;
    }
    bool draw_split_to_pixels(int, int, const std::vector<SplitView>&, const FrameParams&, const std::vector<DrawItem>&,
                              std::vector<uint8_t>&) override {
        return false;
    }

private:
    int next_ = 0;
};

TEST(DeviceBase, DefaultsOfAReducedDevice) {
    TestDevice d;
    EXPECT_TRUE(d.show_originals());
    // -1 stands for no measurement, which keeps it apart from a true time of 0.
    EXPECT_EQ(d.take_gpu_time_ms(), -1.0);
    EXPECT_FALSE(d.set_vsync(true));
    EXPECT_FALSE(d.set_frames_in_flight(2));
    EXPECT_FALSE(d.supports_bc());
    EXPECT_EQ(d.resource_generation(), 0u);
    EXPECT_EQ(d.local_memory_mb(), 0);
    EXPECT_EQ(d.gpu_type(), 0);
    EXPECT_EQ(d.gpu_device(), nullptr);
    EXPECT_EQ(d.take_wait_ns(), 0u);
    EXPECT_TRUE(d.used_pipeline_keys().empty());
    const UploadStats u = d.take_upload_stats();
    EXPECT_EQ(u.uploads, 0u);
    EXPECT_EQ(d.replacement_stats().textures, 0u);

    // Tickets: the pixels of draw_final_to_pixels, kept; 1, 2, ... also
    // after a cancel; a ticket taken twice is unknown.
    const FrameParams p;
    // With no GPU work to wait for, the base draws here and keeps the pixels until they are polled
    // or cancelled. This is frame 1, the next one frame 2.
    const int first = d.begin_read_back(2, 1, p, {});
    EXPECT_EQ(first, 1);
    d.cancel_read_back(first);
    const int second = d.begin_read_back(2, 1, p, {});
    EXPECT_EQ(second, 2);
    std::vector<uint8_t> px;
    // A cancelled ticket answers like one that never existed.
    EXPECT_EQ(d.poll_read_back(first, px, false), -1);
    EXPECT_EQ(d.poll_read_back(second, px, false), 1);
    // 2 x 1 pixels of 4 bytes, each holding 2: the picture of the second frame, not that of the
    // cancelled first.
    EXPECT_EQ(px, std::vector<uint8_t>(8, 2));
    EXPECT_EQ(d.poll_read_back(second, px, true), -1);
    // The reduced device refuses a width of 0, and a failed draw gives 0, which is never a valid
    // ticket.
    EXPECT_EQ(d.begin_read_back(0, 1, p, {}), 0);
    EXPECT_TRUE(d.draw_offscreen(1, 1, p, {}));
}

// create_texture_with_hd and upload_texture on the reduced device: which ids
// they hand out and the byte counts they give the alias.
TEST(DeviceBase, TextureBytesCountTheChainTheDeviceBuilds) {
    const uint8_t px[16 * 16 * 4] = {};
    // A lone RGBA8 level is charged a third more for the chain built from it: 4 x 4 x 4 is 64, and
    // 64 / 3 is 21 in whole numbers. The true levels of 16 and 4 bytes would add 20, so this is an
    // estimate.
    EXPECT_EQ(texture_gpu_bytes({{4, 4, px, kRgba8, 0}}), 64u + 21u);
    // With a second level given, no chain is built and the sizes are just added: 64 + 16.
    EXPECT_EQ(texture_gpu_bytes({{4, 4, px, kRgba8, 0}, {2, 2, px, kRgba8, 0}}), 80u);
    // A lone BC level gets no chain, so its one block of 8 bytes is the whole count.
    EXPECT_EQ(texture_gpu_bytes({{4, 4, px, kBc1, 8}}), 8u);
    EXPECT_EQ(texture_gpu_bytes({{8, 8, px, kBc3, 64}, {4, 4, px, kBc3, 16}}), 80u);
}

// -- a windowless device on lavapipe -----------------------------------------------

std::unique_ptr<Device> make_device(const Options& options = {}, std::string* err = nullptr,
                                    bool start_pipelines = false) {
    // Most tests need none of the pipelines made at start.
    q9test::ScopedEnv warm("Q9_PIPELINE_WARM", start_pipelines ? nullptr : "0");
    // The variable is held until this function returns, so it covers the creation of the device
    // and nothing the test does after it.
    std::string why;
    if (!q9test::use_video("offscreen", &why)) {
        if (err) *err = why;
        return nullptr;
    }
    // The creation always gets a place for its error text, even when the caller asked for none.
    return Device::create(nullptr, options, err ? err : &why);
}

// The cast is unchecked. It holds for devices from Device::create and create_headless; a
// TestDevice must never be passed in. Tests use it to look at the tables and target sets inside.
SdlDevice& sdl(Device& d) { return static_cast<SdlDevice&>(d); }

std::vector<uint8_t> solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
    // Rows follow each other without padding, the layout that both the uploads and the pictures
    // read back in these tests use.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    return px;
}

// Every pixel within `tolerance` of (r, g, b, a).
::testing::AssertionResult every_pixel(const std::vector<uint8_t>& px, int r, int g, int b, int a, int tolerance = 1) {
    // The bytes run r, g, b, a, so i % 4 picks the wanted channel and i / 4 is the pixel to name.
    // The check stops at the first byte that is off.
    const int want[4] = {r, g, b, a};
    for (size_t i = 0; i < px.size(); ++i)
        if (std::abs(int(px[i]) - want[i % 4]) > tolerance)
            return ::testing::AssertionFailure()
                   << "pixel " << i / 4 << " channel " << i % 4 << " is " << int(px[i]) << ", not " << want[i % 4];
    return ::testing::AssertionSuccess();
}

// The largest device-local heap (MiB) and the device type vulkaninfo shows.
bool vulkaninfo(double* mb, std::string* type) {
    // Without a display: vulkaninfo prints nothing at all when the display it
    // is given refuses it (a busy test display), and the heaps need none.
    FILE* f = popen("env -u DISPLAY -u WAYLAND_DISPLAY vulkaninfo 2>/dev/null", "r");
    // This fails only when no shell can be started; a missing vulkaninfo just gives no lines,
    // which the -1 below turns into false.
    if (!f) return false;
    std::vector<std::string> lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, f)) lines.push_back(buf);
    pclose(f);
    // Stays negative until a device-local heap is found, and that is what the return value tests.
    double largest = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        unsigned long long size = 0;
        // The blank at the start of the format matches any indentation. Lines that do not start
        // with a size leave the result at 0 or EOF and are passed over.
        if (std::sscanf(lines[i].c_str(), " size = %llu", &size) == 1) {
            // The flags of a heap are printed a few lines below its size, so the next five lines
            // are searched for the device-local one. The division then drops any part of a MiB.
            for (size_t j = i + 1; j < lines.size() && j < i + 6; ++j)
                if (lines[j].find("MEMORY_HEAP_DEVICE_LOCAL_BIT") != std::string::npos)
                    largest = std::max(largest, double(size / 1048576));
        }
        // Only the first deviceType is kept, so with several devices listed the type is that of
        // the first.
        const size_t at = lines[i].find("deviceType");
        if (at != std::string::npos && type->empty()) {
            // The value starts two characters after the equals sign. With L as the last character
            // before the line end, its length is L - (eq + 2) + 1, which is the L - eq - 1 used
            // below.
            const size_t eq = lines[i].find("= ");
            *type = lines[i].substr(eq + 2, lines[i].find_last_not_of("\r\n") - eq - 1);
        }
    }
    *mb = largest;
    return largest >= 0;
}

TEST(DeviceCreate, AWindowlessDeviceOnLavapipe) {
    LogCapture log;
    std::string err, how;
    SDL_Window* window = nullptr;
    ASSERT_TRUE(q9test::use_video("offscreen", &err)) << err;
    Options options;
    // More samples than lavapipe offers: asking for too many must not make the creation fail.
    options.msaa = 8;
    options.anisotropy = 16;
    options.upload_batching = true;
    options.scene_depth = -1;
    auto device = create_headless(options, &err, &window, &how);
    ASSERT_TRUE(device) << err;
    // The text names the step that worked. This step needs no window, so the caller is handed a
    // null one.
    EXPECT_EQ(how, "offscreen video driver");
    EXPECT_EQ(window, nullptr);
    EXPECT_STREQ(device->driver_name(), "vulkan");
    EXPECT_NE(device->gpu_device(), nullptr);
    EXPECT_STREQ(device->present_mode_name(), "none");
    // The frames in flight belong to a window's swapchain, so without one the count is 0 and
    // neither it nor vsync can be set.
    EXPECT_EQ(device->frames_in_flight(), 0);
    EXPECT_FALSE(device->set_vsync(true));
    EXPECT_FALSE(device->set_frames_in_flight(2));
    EXPECT_FALSE(device->draw_frame(FrameParams{}, {}, nullptr, nullptr));
    // The opposite of the base's default, which is true.
    EXPECT_FALSE(device->show_originals());
    EXPECT_TRUE(device->supports_bc());
    EXPECT_EQ(log.starting("q9gfx: BC (DXT) textures: ").at(0),
              "q9gfx: BC (DXT) textures: yes (HD packs stay compressed on the GPU)");
    // No split frame without a window; offscreen, one without views is black.
    EXPECT_FALSE(device->draw_split_frame({}, FrameParams{}, {}, nullptr, nullptr));
    std::vector<uint8_t> px;
    EXPECT_TRUE(device->draw_split_to_pixels(8, 8, {}, FrameParams{}, {}, px));
    // 8 x 8 pixels of 4 bytes.
    ASSERT_EQ(px.size(), 256u);
    EXPECT_EQ(px[0] + px[1] + px[2], 0);
    // Reading the statistics also clears them, so the next check counts only what is uploaded
    // after this line.
    EXPECT_EQ(device->take_upload_stats().draws, 0u);

    // The white texture has no id: the first texture is 0.
    const auto red = solid(1, 1, 255, 0, 0);
    EXPECT_EQ(device->create_texture({{1, 1, red.data(), kRgba8, 0}}), 0);
    EXPECT_EQ(device->take_upload_stats().uploads, 1u);  // the white one is not counted

    // The memory probe: lavapipe is a CPU device; its heap as vulkaninfo says.
    EXPECT_EQ(device->gpu_type(), 4);
    double mb = 0;
    std::string type;
    ASSERT_TRUE(vulkaninfo(&mb, &type)) << "vulkaninfo (vulkan-tools) gave no heap";
    EXPECT_EQ(type, "PHYSICAL_DEVICE_TYPE_CPU");
    // An exact comparison of two doubles works here because both sides are whole numbers of MiB.
    EXPECT_EQ(device->local_memory_mb(), mb);
}

TEST(DeviceCreate, MsaaTakesTheLargestCountEveryTargetTakes) {
    // lavapipe takes 1 and 4 samples.
    const int cases[][2] = {{8, 4}, {4, 4}, {3, 1}, {2, 1}, {1, 1}, {0, 1}, {-5, 1}};
    // A count that is not offered falls to the next lower one that is, never up: 8 becomes 4, but
    // 3 and 2 become 1. Zero and negative requests also give 1.
    for (const auto& c : cases) {
        Options o;
        o.msaa = c[0];
        std::string err;
        auto device = make_device(o, &err);
        ASSERT_TRUE(device) << err;
        EXPECT_EQ(device->msaa_samples(), c[1]) << "msaa " << c[0];
    }
}

TEST(DeviceCreate, SceneDepthModeFromTheSwitchOrTheOptions) {
    struct Case {
        const char* env;  // Q9_SCENE_DEPTH
        int option;
        bool night_at_start;
        int mode;
        const char* log;
    };
    const std::string on = "q9gfx: scene depth on (the scene pass keeps its depth)";
    // Just the exact texts "0" and "1" in the variable override the option; "yes" and "01" are
    // ignored and the option decides. An option of 0 means off, while -1 and 7 both give mode 2. A
    // night start changes the log text but not the mode. A null log stands for the text of the off
    // state.
    const Case cases[] = {
        {nullptr, -1, false, 2,
         ", for night's frames (by day the pre-pass; its pipelines at the first night race's load)"},
        {nullptr, 7, true, 2, ", for night's frames (by day the pre-pass; its pipelines at start: NIGHT on)"},
        {nullptr, 0, false, 0, nullptr},
        {"1", 0, false, 1, ""},
        {"0", 1, false, 0, nullptr},
        {"yes", 0, false, 0, nullptr},
        {"01", -1, false, 2,
         ", for night's frames (by day the pre-pass; its pipelines at the first night race's load)"},
    };
    for (const Case& c : cases) {
        // Set anew on each turn and put back at its end, so no case sees the value of the one
        // before.
        ScopedEnv env("Q9_SCENE_DEPTH", c.env);
        LogCapture log;
        Options o;
        o.scene_depth = c.option;
        o.night_at_start = c.night_at_start;
        std::string err;
        auto device = make_device(o, &err);
        ASSERT_TRUE(device) << err;
        const std::string what = std::string(c.env ? c.env : "unset") + " / " + std::to_string(c.option);
        EXPECT_EQ(sdl(*device).scene_depth_mode_, c.mode) << what;
        const auto lines = log.starting("q9gfx: scene depth ");
        // Exactly one line is wanted for every case, off included, so the log always tells which
        // mode a device runs in.
        ASSERT_EQ(lines.size(), 1u) << what;
        EXPECT_EQ(lines[0], c.log ? on + c.log : "q9gfx: scene depth off (the depth pre-pass)") << what;
        // R32F blends on a Vulkan device whose name SDL 3.2 does not tell.
        EXPECT_EQ(sdl(*device).r32f_blends_, c.mode != 0) << what;
    }
}

TEST(DeviceCreate, HdRgbaKeepsBcTexturesOff) {
    ScopedEnv env("Q9_HD_RGBA", "1");
    LogCapture log;
    std::string err;
    auto device = make_device({}, &err);
    ASSERT_TRUE(device) << err;
    EXPECT_FALSE(device->supports_bc());
    EXPECT_EQ(log.starting("q9gfx: BC (DXT) textures: ").at(0),
              "q9gfx: BC (DXT) textures: no (Q9_HD_RGBA: HD packs go up as RGBA8)");
    // A BC1 chain is refused with reason 0 and logged once; RGBA8 still goes.
    const uint8_t block[8] = {};
    EXPECT_EQ(device->create_texture({{4, 4, block, kBc1, 8}}), -1);
    EXPECT_EQ(device->create_texture({{4, 4, block, kBc1, 8}}), -1);
    const auto lines = log.starting("q9gfx: a 4x4 BC1 texture refused: ");
    // The second refusal adds no line, yet the counter below reaches 2: the log is limited, the
    // count is not.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "q9gfx: a 4x4 BC1 texture refused: this GPU / driver does not take BC (DXT) textures (or Q9_HD_RGBA is "
              "set); it falls back to its original (1 refused so far; logged once per reason and format)");
    EXPECT_EQ(sdl(*device).refused_, 2u);
}

TEST(DeviceCreate, TheTestAidFailsAWholeDevice) {
    // The name is compared with the driver asked for in the options, so the aid hits only a device
    // that asks for vulkan by name.
    ScopedEnv env("Q9GFX_FAIL_DRIVER", "vulkan");
    LogCapture log;
    Options o;
    o.driver = "vulkan";
    std::string err;
    // The start pipelines are left on here because their log line is the proof that the device was
    // complete when it was given up.
    EXPECT_FALSE(make_device(o, &err, true));
    EXPECT_EQ(err.rfind("vulkan: Q9GFX_FAIL_DRIVER (test aid): ", 0), 0u) << err;
    // The device was made whole first: its start pipelines were logged.
    EXPECT_EQ(log.starting("q9gfx: pipelines made at start: ").size(), 1u);
    // An empty driver name never matches.
    o.driver.clear();
    EXPECT_TRUE(make_device(o, &err)) << err;
}

TEST(DeviceCreate, NoVulkanDriverSaysWhyAtEveryStep) {
    std::string err;
    ASSERT_TRUE(q9test::use_video("offscreen", &err)) << err;
    // The Vulkan loader takes its list of drivers from this variable, so a file that does not
    // exist leaves it with none, whatever the machine has installed.
    ScopedEnv icd("VK_ICD_FILENAMES", "/nonexistent/q9-no-icd.json");
    EXPECT_FALSE(Device::create(nullptr, Options{}, &err));
    // With no driver named in the options, the error text calls it "default".
    EXPECT_EQ(err.rfind("default: SDL_CreateGPUDevice: ", 0), 0u) << err;

    // Starting at step 3 leaves the first two untried, and the text has to say so, or a reader
    // would take them for failures.
    ScopedEnv step("Q9GFX_HEADLESS_STEP", "3");
    SDL_Window* window = nullptr;
    std::string how = "unchanged";
    EXPECT_FALSE(create_headless(Options{}, &err, &window, &how));
    EXPECT_EQ(err.rfind("step 1 skipped; step 2 skipped; ", 0), 0u) << err;
    EXPECT_EQ(window, nullptr);
    // A failed creation leaves both outputs as they were; the start value "unchanged" makes a
    // stray write visible.
    EXPECT_EQ(how, "unchanged");
}

// -- buffers and textures --------------------------------------------------------

class DeviceGpu : public ::testing::Test {
protected:
    // Every test gets a device of its own, so ids, statistics and refusal counts start from zero
    // each time.
    void SetUp() override {
        std::string err;
        device_ = make_device(options(), &err);
        ASSERT_TRUE(device_) << err;
    }
    // Called from SetUp and not from the constructor, where a derived fixture's version would not
    // be reached yet.
    virtual Options options() { return {}; }
    Device& d() { return *device_; }
    SdlDevice& s() { return sdl(*device_); }
    std::unique_ptr<Device> device_;
};

TEST_F(DeviceGpu, ASingleLevelGetsItsWholeChainBuiltOnTheGpu) {
    // 256 x 128, the left half red, the right half blue: 9 levels, the last
    // 1 x 1 one their mean.
    std::vector<uint8_t> px(256 * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            uint8_t* p = &px[size_t(y * 256 + x) * 4];
            p[0] = x < 128 ? 255 : 0;
            p[2] = x < 128 ? 0 : 255;
            p[3] = 255;
        }
    const int id = d().create_texture({{256, 128, px.data(), kRgba8, 0}});
    ASSERT_GE(id, 0);
    // The id is the index into the device's table, which is how the tests get at the GPU texture
    // itself.
    SDL_GPUTexture* t = s().textures_[size_t(id)];
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), t, 0, 256, 128), px);
    // Level 4 is 256 / 16 by 128 / 16, so 16 x 8. The border between the colours falls between two
    // texels at this size, and the outer texels stay pure.
    const auto level4 = q9test::download_texture(d().gpu_device(), t, 4, 16, 8);
    ASSERT_EQ(level4.size(), 16u * 8 * 4);
    EXPECT_EQ(level4[0], 255);           // still red on the left
    EXPECT_EQ(level4[15 * 4 + 2], 255);  // blue on the right
    // Halving 256 eight times gives 1; the height reached 1 a level earlier and stays there.
    const auto last = q9test::download_texture(d().gpu_device(), t, 8, 1, 1);
    ASSERT_EQ(last.size(), 4u);
    // The mean of 255 and 0 is 127.5, which may round either way, hence the tolerance of 1.
    EXPECT_NEAR(last[0], 128, 1);
    EXPECT_EQ(last[1], 0);
    EXPECT_NEAR(last[2], 128, 1);
    EXPECT_EQ(last[3], 255);
    const UploadStats u = d().take_upload_stats();
    EXPECT_EQ(u.uploads, 1u);
    EXPECT_EQ(u.upload_bytes, 256u * 128 * 4);  // the built levels take no upload
}

TEST_F(DeviceGpu, GivenLevelsAndBcBlocksGoUpAsTheyAre) {
    const auto big = solid(4, 2, 10, 20, 30, 40), small = solid(2, 1, 50, 60, 70, 80);
    const int id = d().create_texture({{4, 2, big.data(), kRgba8, 0}, {2, 1, small.data(), kRgba8, 0}});
    ASSERT_GE(id, 0);
    // The second level holds its own colour, not a smaller copy of the first. Reading it back
    // unchanged shows that no chain was built over it.
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), s().textures_[size_t(id)], 1, 2, 1), small);
    // A 5 x 5 BC3 level needs 4 blocks; 64 bytes are enough.
    const std::vector<uint8_t> blocks(64, 0);
    EXPECT_GE(d().create_texture({{5, 5, blocks.data(), kBc3, 64}}), 0);
    // From decoded pictures: a BC1 picture keeps its blocks.
    q9asset::Image bc;
    bc.width = bc.height = 4;
    bc.format = q9asset::kImageBc1;
    // One 4 x 4 block of BC1 is 8 bytes, so this is the smallest complete picture.
    bc.blocks = std::make_shared<const q9asset::BlockBytes>(8, 0);
    EXPECT_GE(upload_texture(d(), {bc}, {}), 0);
    // A replacement kept without the game's levels stands alone.
    const int alone = upload_texture(d(), {}, {bc});
    EXPECT_GE(alone, 0);
    // Nothing stands behind the replacement, so it takes an ordinary id and is not counted as
    // replacing a texture.
    EXPECT_EQ(d().replacement_stats().textures, 0u);
    EXPECT_EQ(upload_texture(d(), {}, {}), -1);
}

TEST_F(DeviceGpu, RefusalsAreLoggedOncePerReasonAndFormat) {
    LogCapture log;
    const std::vector<uint8_t> blocks(64, 0);
    const auto rgba = solid(4, 4, 1, 2, 3);
    struct Case {
        std::vector<TextureLevel> levels;
        const char* log;  // null: refused without a log
    };
    // The order matters: each text carries the running count. The second case repeats the first
    // and is counted but silent, so the third says 3. Reason and format together make the key, so
    // too short data is logged once for BC3 and once for BC2. 63 bytes is one less than the four
    // blocks of 16 that 5 x 5 needs.
    const std::vector<Case> cases = {
        {{{5, 5, blocks.data(), kBc3, 63}},
         "q9gfx: a 5x5 BC3 texture refused: a level's data is shorter than its size needs; it falls back to its "
         "original (1 refused so far; logged once per reason and format)"},
        {{{5, 5, blocks.data(), kBc3, 63}}, nullptr},
        {{{16385, 1, rgba.data(), kRgba8, 0}},
         "q9gfx: a 16385x1 RGBA8 texture refused: larger than the GPU takes; it falls back to its original (3 refused "
         "so far; logged once per reason and format)"},
        {{{4, 4, blocks.data(), kBc1, 8}, {2, 2, rgba.data(), kRgba8, 0}},
         "q9gfx: a 4x4 BC1 texture refused: its mip chain mixes formats or a level has no data; it falls back to its "
         "original (4 refused so far; logged once per reason and format)"},
        {{{4, 4, nullptr, kRgba8, 0}},
         "q9gfx: a 4x4 RGBA8 texture refused: its mip chain mixes formats or a level has no data; it falls back to "
         "its original (5 refused so far; logged once per reason and format)"},
        {{{4, 4, blocks.data(), kBc2, 8}},  // BC2 needs 16 bytes a block
         "q9gfx: a 4x4 BC2 texture refused: a level's data is shorter than its size needs; it falls back to its "
         "original (6 refused so far; logged once per reason and format)"},
    };
    for (const Case& c : cases) {
        // Only the lines added after this point belong to the case, so a repeated refusal is seen
        // as adding nothing.
        const size_t before = log.lines.size();
        EXPECT_EQ(d().create_texture(c.levels), -1);
        const std::vector<std::string> added(log.lines.begin() + long(before), log.lines.end());
        if (c.log)
            EXPECT_EQ(added, std::vector<std::string>{c.log});
        else
            EXPECT_TRUE(added.empty()) << added[0];
    }
    // Nothing to make: -1 without a log or a count.
    EXPECT_EQ(d().create_texture({}), -1);
    EXPECT_EQ(d().create_texture({{0, 4, rgba.data(), kRgba8, 0}}), -1);
    // Six cases were refused; the two requests with nothing to make are not among them.
    EXPECT_EQ(s().refused_, 6u);
    // A refusal takes no slot in the table, so the next texture that succeeds still gets the first
    // free id.
    EXPECT_TRUE(s().textures_.empty());
}

TEST_F(DeviceGpu, TexturesSdlRefusesAreLoggedFourTimes) {
    LogCapture log;
    const auto rgba = solid(3, 2, 1, 2, 3);
    test_aids::set_refuse_textures(true);
    // Six failures here and one from the update below make seven, of which the first four are
    // logged.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(d().create_texture({{3, 2, rgba.data(), kRgba8, 0}}), -1);
    int id = -1;
    d().update_texture(id, 3, 2, rgba.data());
    // The aid is not part of this device, so it has to be switched off again before the test makes
    // real textures.
    test_aids::set_refuse_textures(false);
    // A failed update must not hand out an id: the caller would take it for a texture.
    EXPECT_EQ(id, -1);
    const auto lines = log.starting("q9gfx: no texture (3x2): ");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "q9gfx: no texture (3x2): refused (test aid)");
    EXPECT_EQ(lines[3], "q9gfx: no texture (3x2): refused (test aid) (further failures not logged)");
    EXPECT_TRUE(s().textures_.empty());
    EXPECT_GE(d().create_texture({{3, 2, rgba.data(), kRgba8, 0}}), 0);  // the device goes on
}

TEST_F(DeviceGpu, UpdateTextureRefillsInPlaceOrRemakesTheSlot) {
    int id = -1;
    const auto a = solid(3, 3, 9, 8, 7), b = solid(3, 3, 1, 2, 3), c = solid(5, 1, 4, 5, 6);
    d().update_texture(id, 3, 3, a.data());
    ASSERT_EQ(id, 0);
    // Kept so that the next update can be shown to refill this same GPU texture.
    SDL_GPUTexture* first = s().textures_[0];
    d().update_texture(id, 3, 3, b.data());
    EXPECT_EQ(s().textures_[0], first);
    // The version counts contents: 1 for the first fill and 2 for this one, though the texture is
    // the same.
    EXPECT_EQ(s().versions_[0], 2);
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), first, 0, 3, 3), b);
    d().update_texture(id, 5, 1, c.data());
    // Another size needs a new GPU texture, but it takes the old slot, so an id held elsewhere
    // stays good.
    EXPECT_EQ(id, 0);
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), s().textures_[0], 0, 5, 1), c);
    d().update_texture(id, 0, 4, c.data());  // nothing
    // The remake made it 3; an update with a width of 0 changes neither the texture nor the
    // version.
    EXPECT_EQ(s().versions_[0], 3);
}

TEST_F(DeviceGpu, RefillableBuffersGrowToTwiceWhatTheyHold) {
    std::vector<q9asset::Vertex> v(250);
    int id = -1;
    const uint32_t regrowths[] = {1, 0, 1};
    // A vertex is 40 bytes, and a buffer that must grow gets twice what it has to hold: 100
    // vertices need 4000 and get 8000, 150 need 6000 and still fit, 250 need 10000 and get 20000.
    const uint32_t capacity[] = {8000, 8000, 20000};
    const size_t counts[] = {100, 150, 250};
    // No id is ever -2, so the comparison cannot pass before the first turn has stored the real
    // one.
    int first = -2;
    for (int i = 0; i < 3; ++i) {
        d().update_vertex_buffer(id, v.data(), counts[i]);
        if (i == 0) first = id;
        // Growing replaces the buffer behind the id, never the id.
        EXPECT_EQ(id, first);
        EXPECT_EQ(d().take_upload_stats().buffer_regrowths, regrowths[i]) << counts[i];
        EXPECT_EQ(s().capacities_[id], capacity[i]) << counts[i];
    }
    EXPECT_EQ(d().take_upload_stats().uploads, 0u);  // taken: zero
    d().update_vertex_buffer(id, v.data(), 0);       // nothing
    EXPECT_EQ(d().take_upload_stats().uploads, 0u);
    int indices = -1;
    const uint32_t one = 0;
    d().update_index_buffer(indices, &one, 1);
    // One index needs 4 bytes and doubling gives 8, so this is the smallest size a refillable
    // buffer gets.
    EXPECT_EQ(s().capacities_[indices], 4096u);
    EXPECT_NE(indices, id);

    EXPECT_EQ(d().create_vertex_buffer(v.data(), 0), -1);
    const int made = d().create_vertex_buffer(v.data(), 3);
    // Vertex and index buffers share one table of ids, so this one follows the index buffer.
    EXPECT_EQ(made, indices + 1);
    const UploadStats u = d().take_upload_stats();
    EXPECT_EQ(u.uploads, 2u);
    // One index of 4 bytes and three vertices of 40. The statistics count the bytes sent, not the
    // capacity reserved.
    EXPECT_EQ(u.upload_bytes, 4u + 120u);
}

TEST_F(DeviceGpu, AnAliasCountsOnceAndDiesWithItsOriginal) {
    const auto game = solid(4, 4, 255, 0, 0), hd = solid(8, 8, 0, 255, 0);
    // Two textures are made, the game's as id 0 and the HD one as id 1, and the first is pointed
    // at the second. Only id 0 goes back to the caller.
    const int id = create_texture_with_hd(d(), {{4, 4, game.data(), kRgba8, 0}}, {{8, 8, hd.data(), kRgba8, 0}});
    ASSERT_EQ(id, 0);
    ASSERT_EQ(s().aliases_.at(0), 1);
    ReplacementStats r = d().replacement_stats();
    EXPECT_EQ(r.textures, 1u);
    // 8 x 8 x 4 bytes and a third more for the chain the device builds; the game's texture below
    // is counted the same way.
    EXPECT_EQ(r.alias_bytes, 256u + 85u);
    EXPECT_EQ(r.base_bytes, 64u + 21u);
    d().set_texture_alias(0, 1, 1000, 1000);  // a second alias of one id: not counted
    d().set_texture_alias(0, 9, 1, 1);        // not a texture id: ignored
    r = d().replacement_stats();
    EXPECT_EQ(r.textures, 1u);
    EXPECT_EQ(r.alias_bytes, 341u);
    // Callers know only the original's id, so releasing it has to free the HD texture too; nobody
    // else could.
    d().release_texture(0);
    EXPECT_EQ(s().textures_[0], nullptr);
    EXPECT_EQ(s().textures_[1], nullptr);
    EXPECT_EQ(s().aliases_[0], -1);
    d().release_texture(99);  // past the table: nothing

    // A game texture that cannot be made: the HD texture alone, no alias.
    const int alone = create_texture_with_hd(d(), {{4, 4, nullptr, kRgba8, 0}}, {{8, 8, hd.data(), kRgba8, 0}});
    // Released slots are not used again: 0 and 1 are empty, and the new texture still gets 2.
    EXPECT_EQ(alone, 2);
    // Still 1 from the first pair: neither its release nor the lone HD texture changes the figure.
    EXPECT_EQ(d().replacement_stats().textures, 1u);
    // An HD texture that cannot be made: the game's alone.
    EXPECT_EQ(create_texture_with_hd(d(), {{4, 4, game.data(), kRgba8, 0}}, {{8, 8, nullptr, kRgba8, 0}}), 3);
    EXPECT_EQ(create_texture_with_hd(d(), {{4, 4, nullptr, kRgba8, 0}}, {}), -1);
}

TEST_F(DeviceGpu, ReleaseAllStartsANewGeneration) {
    const auto px = solid(2, 2, 1, 1, 1);
    std::vector<q9asset::Vertex> v(3);
    for (int round = 0; round < 2; ++round) {
        // In the second round the ids start at 0 again. An old id may therefore name a new
        // resource, and the generation is what tells the two apart.
        EXPECT_EQ(d().create_texture({{2, 2, px.data(), kRgba8, 0}}), 0);
        EXPECT_EQ(d().create_texture({{2, 2, px.data(), kRgba8, 0}}), 1);
        EXPECT_EQ(d().create_vertex_buffer(v.data(), 3), 0);
        d().set_texture_alias(0, 1, 4, 4);
        d().release_all();
        // Goes up by one with each release: 1 after the first round and 2 after the second.
        EXPECT_EQ(d().resource_generation(), uint32_t(round + 1));
        EXPECT_EQ(d().replacement_stats().textures, 0u);
        d().release_texture(1);  // stale ids past the new tables: ignored
        d().release_buffer(0);
    }
    // The white texture survived and still draws.
    std::vector<uint8_t> out;
    EXPECT_TRUE(d().draw_to_pixels(2, 2, FrameParams{}, {}, out));
}

// -- upload batching ---------------------------------------------------------------

TEST_F(DeviceGpu, BatchingStaysOffOnThisSdl) {
    // The variable asks for batching, but the version check comes first and the gate that lifts it
    // is not set here.
    ScopedEnv env("Q9_UPLOAD_BATCH", "offscreen");
    d().set_upload_batching(true);
    EXPECT_FALSE(s().batching_);  // SDL 3.2.10 is not 3.4.2
}

class DeviceBatch : public DeviceGpu {
protected:
    void SetUp() override {
        // The gate is opened before the device is made, so it is in force for everything the
        // device does.
        test_aids::set_batch_gate(true);
        DeviceGpu::SetUp();
    }
    void TearDown() override {
        test_aids::set_batch_gate(false);
        // Reset here too, so that a test that stops early does not leave later batches failing.
        test_aids::set_fail_batch_submit(false);
    }
    // As a member it is set before SetUp runs and stays set for the whole test.
    ScopedEnv env_{"Q9_UPLOAD_BATCH", "offscreen"};
};

TEST_F(DeviceBatch, UploadsShareOneStagingBufferAt256ByteSteps) {
    LogCapture log;
    d().set_upload_batching(true);
    ASSERT_TRUE(s().batching_);
    const auto a = solid(3, 3, 200, 100, 50), b = solid(16, 16, 10, 20, 30);
    std::vector<q9asset::Vertex> v(5);
    const int ta = d().create_texture({{3, 3, a.data(), kRgba8, 0}});
    const int vb = d().create_vertex_buffer(v.data(), 5);
    const int tb = d().create_texture({{16, 16, b.data(), kRgba8, 0}});
    // Nothing has been submitted yet: the ids are handed out at once while the data waits in the
    // staging buffer.
    ASSERT_EQ(s().batch_pending_.size(), 3u);
    EXPECT_EQ(s().batch_pending_[0].offset, 0u);
    // The first texture takes 3 x 3 x 4 = 36 bytes, so the next free step is 256. The vertices
    // take 200 bytes from there to 456, which puts the third upload at 512.
    EXPECT_EQ(s().batch_pending_[1].offset, 256u);
    EXPECT_EQ(s().batch_pending_[2].offset, 512u);
    // The chain cannot be built before the first level has arrived, so the wish for it is kept
    // with the pending copy.
    EXPECT_TRUE(s().batch_pending_[2].build_chain);
    // A texture that no longer fits rolls the batch over.
    const std::vector<uint8_t> huge(size_t(4096) * 4096 * 4, 7);
    EXPECT_GE(d().create_texture({{4096, 4096, huge.data(), kRgba8, 0}}), 0);
    EXPECT_EQ(s().batch_submits_, 1u);
    ASSERT_EQ(s().batch_pending_.size(), 1u);
    EXPECT_EQ(s().batch_pending_[0].offset, 0u);
    // Switching off submits, releases the staging buffer and logs.
    d().set_upload_batching(false);
    EXPECT_EQ(s().batch_buffer_, nullptr);
    // Three uploads in the first submit and one in the second.
    EXPECT_EQ(log.starting("q9gfx: route uploads batched: 4 uploads in 2 submits, ").size(), 1u);
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), s().textures_[size_t(ta)], 0, 3, 3), a);
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), s().textures_[size_t(tb)], 0, 16, 16), b);
    // Level 4 of a 16 x 16 texture is its 1 x 1 end, and one colour averages to itself. It shows
    // that the chain was built after the batch went out.
    const auto mip = q9test::download_texture(d().gpu_device(), s().textures_[size_t(tb)], 4, 1, 1);
    EXPECT_EQ(mip, std::vector<uint8_t>({10, 20, 30, 255}));
    // Buffers are numbered apart from textures, so the first one is 0 even though a texture came
    // before it.
    EXPECT_EQ(vb, 0);
}

TEST_F(DeviceBatch, AFailedSubmitReplaysEachUploadAndEndsBatching) {
    LogCapture log;
    d().set_upload_batching(true);
    const auto a = solid(8, 8, 90, 80, 70);
    const int ta = d().create_texture({{8, 8, a.data(), kRgba8, 0}});
    std::vector<q9asset::Vertex> v(2);
    d().create_vertex_buffer(v.data(), 2);
    // Switched on only now, so that both uploads are already waiting and it is the closing submit
    // that fails.
    test_aids::set_fail_batch_submit(true);
    d().set_upload_batching(false);
    test_aids::set_fail_batch_submit(false);
    EXPECT_EQ(log.starting("q9gfx: route upload batch not submitted (submit refused (test aid)): 2 uploads again one "
                           "by one, batching off")
                  .size(),
              1u);
    EXPECT_TRUE(s().batching_broken_);
    // The ids were handed out before the submit failed, so the data has to reach these same
    // textures or the caller would draw empty ones.
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), s().textures_[size_t(ta)], 0, 8, 8), a);
    // Level 3 is the 1 x 1 end of an 8 x 8 texture: the replay builds the chain as well.
    EXPECT_EQ(q9test::download_texture(d().gpu_device(), s().textures_[size_t(ta)], 3, 1, 1),
              std::vector<uint8_t>({90, 80, 70, 255}));
    d().set_upload_batching(true);  // off for good
    EXPECT_FALSE(s().batching_);
}

// -- offscreen frames --------------------------------------------------------------

TEST_F(DeviceGpu, AFrameIsTheClearColourThroughThePresentPass) {
    FrameParams p;
    p.clear_colour = {0.5f, 0.25f, 0, 1};
    // 0.5 gives 128 and 0.25 gives 64 at both scales, so the colour scale must not show in the
    // clear colour.
    for (float scale : {1.0f, 255.0f / 128.0f}) {
        p.colour_scale = scale;
        std::vector<uint8_t> px;
        ASSERT_TRUE(d().draw_to_pixels(64, 64, p, {}, px));
        ASSERT_EQ(px.size(), 64u * 64 * 4);
        EXPECT_TRUE(every_pixel(px, 128, 64, 0, 255)) << "colour scale " << scale;
    }
    // An odd size, then through the final set.
    std::vector<uint8_t> px;
    // With 7 pixels a row is 28 bytes, a width at which padding left over from the GPU copy would
    // show in the size or the pixels.
    ASSERT_TRUE(d().draw_to_pixels(7, 3, p, {}, px));
    EXPECT_EQ(px.size(), 7u * 3 * 4);
    EXPECT_TRUE(every_pixel(px, 128, 64, 0, 255));
    ASSERT_TRUE(d().draw_final_to_pixels(5, 9, p, {}, px));
    EXPECT_EQ(px.size(), 5u * 9 * 4);
    EXPECT_TRUE(d().draw_offscreen(5, 9, p, {}));
    // A width of 0 is refused before anything is drawn.
    EXPECT_FALSE(d().draw_to_pixels(0, 9, p, {}, px));
}

TEST_F(DeviceGpu, DitherMovesMidGreyByAtMostOneLevel) {
    FrameParams p;
    p.clear_colour = {0.5f, 0.5f, 0.5f, 1};
    std::vector<uint8_t> exact, dithered;
    ASSERT_TRUE(d().draw_to_pixels(8, 8, p, {}, exact));
    d().set_present_dither(1);
    ASSERT_TRUE(d().draw_to_pixels(8, 8, p, {}, dithered));
    // The tolerance is 0 without dither, so any movement seen afterwards comes from the dither
    // alone.
    EXPECT_TRUE(every_pixel(exact, 128, 128, 128, 255, 0));
    EXPECT_TRUE(every_pixel(dithered, 128, 128, 128, 255, 1));
}

TEST_F(DeviceGpu, TicketsReadBackLater) {
    FrameParams p;
    p.clear_colour = {0, 1, 0, 1};
    // Each side may be 1 to 4096. One above the limit is tried on either side, and the full 4096 x
    // 4096 has to work further down.
    for (auto size : {std::array<int, 2>{0, 10}, {4097, 10}, {10, 4097}, {-1, 5}})
        EXPECT_EQ(d().begin_read_back(size[0], size[1], p, {}), 0) << size[0] << "x" << size[1];
    EXPECT_TRUE(s().tickets_.empty());
    const int first = d().begin_read_back(3, 5, p, {});
    // The refused requests above used up no number.
    EXPECT_EQ(first, 1);
    d().cancel_read_back(first);
    // Taken without an error, so a caller may cancel a ticket it has already collected.
    d().cancel_read_back(77);  // unknown: ignored
    const int second = d().begin_read_back(4096, 4096, p, {});
    ASSERT_EQ(second, 2);
    std::vector<uint8_t> px;
    // The poll answers 0 while the copy still runs, 1 with the pixels, and -1 for a ticket it does
    // not know. Such a large picture makes the waiting state likely.
    int state = 0;
    while ((state = d().poll_read_back(second, px, false)) == 0) SDL_Delay(1);
    EXPECT_EQ(state, 1);
    ASSERT_EQ(px.size(), size_t(4096) * 4096 * 4);
    EXPECT_TRUE(every_pixel(px, 0, 255, 0, 255, 0));
    EXPECT_EQ(d().poll_read_back(second, px, true), -1);
    const int third = d().begin_read_back(1, 1, p, {});
    EXPECT_EQ(third, 3);
    // With the last argument true the poll waits for the copy, so there is no loop and 0 is not
    // expected.
    EXPECT_EQ(d().poll_read_back(third, px, true), 1);
    EXPECT_EQ(px, std::vector<uint8_t>({0, 255, 0, 255}));
    EXPECT_EQ(d().begin_read_back(2, 2, p, {}), 4);  // left to the destructor
}

TEST_F(DeviceGpu, TargetSetsAreRemadeOnlyForAnotherSize) {
    std::vector<uint8_t> px;
    const FrameParams p;
    ASSERT_TRUE(d().draw_to_pixels(16, 8, p, {}, px));
    // A reference, so the checks below see the set as each later draw leaves it.
    TargetSet& set = s().offscreen_set_;
    SDL_GPUTexture* colour = set.colour;
    EXPECT_EQ(set.resolve, nullptr);  // MSAA 1: the colour itself is sampled
    EXPECT_TRUE(set.finished_frame);
    ASSERT_TRUE(d().draw_to_pixels(16, 8, p, {}, px));
    // The same size keeps the same textures; making them anew for every frame would be wasted
    // work.
    EXPECT_EQ(set.colour, colour);
    // Both sizes have the same number of pixels, so this shows that width and height are compared,
    // not the area.
    ASSERT_TRUE(d().draw_to_pixels(8, 16, p, {}, px));
    EXPECT_EQ(set.width, 8);
    EXPECT_EQ(set.height, 16);

    d().reset_targets();
    // A reset only marks the set and declares its contents void. The textures stay until
    // free_targets, which also clears the mark.
    EXPECT_TRUE(s().offscreen_reset_);
    EXPECT_FALSE(set.contents_valid);
    d().free_targets();
    EXPECT_FALSE(s().offscreen_reset_);
    EXPECT_EQ(set.colour, nullptr);
    EXPECT_EQ(set.width, 0);
    ASSERT_TRUE(d().draw_to_pixels(8, 16, p, {}, px));  // made again
}

TEST_F(DeviceGpu, RenderScaleIsClampedAndOneFreesTheScaledSets) {
    // The scale is held to 0.25 up to 2. NaN passes through ordinary comparisons as false, so it
    // needs a case of its own and becomes 1.
    const float cases[][2] = {{0.1f, 0.25f}, {3, 2}, {1.5f, 1.5f}, {NAN, 1}};
    for (const auto& c : cases) {
        d().set_render_scale(c[0]);
        EXPECT_FLOAT_EQ(s().render_scale_, c[1]) << c[0];
    }
    d().set_render_scale(1.5f);
    // Makes a scaled set by hand, so that there is something to free without drawing a scaled
    // frame.
    ASSERT_TRUE(s().ensure_targets(s().offscreen_scaled_, kSceneFormat, 24, 12, false));
    // Close enough to 1 to count as unscaled, so the extra set is freed, yet the value is stored
    // as given and not rounded to 1.
    d().set_render_scale(1.0005f);
    EXPECT_EQ(s().offscreen_scaled_.depth, nullptr);
    EXPECT_FLOAT_EQ(s().render_scale_, 1.0005f);
}

class DeviceMsaa : public DeviceGpu {
protected:
    Options options() override {
        Options o;
        o.msaa = 4;
        return o;
    }
};

TEST_F(DeviceMsaa, TheSceneResolvesBeforeThePresentPass) {
    ASSERT_EQ(d().msaa_samples(), 4);
    FrameParams p;
    p.clear_colour = {0.5f, 0.25f, 0, 1};
    p.colour_scale = 255.0f / 128.0f;
    std::vector<uint8_t> px;
    ASSERT_TRUE(d().draw_to_pixels(33, 17, p, {}, px));
    // Multisampled textures cannot be sampled like plain ones, so this set has a second texture
    // for the resolved picture; with one sample it is null.
    EXPECT_NE(s().offscreen_set_.resolve, nullptr);
    // The odd size and the other colour scale must give the same bytes as the frame without MSAA.
    EXPECT_TRUE(every_pixel(px, 128, 64, 0, 255));
}

// Read-backs cancelled while their copies still run: each fence is released
// only once it has signalled (lavapipe crashed on the next submits).
TEST_F(DeviceMsaa, ACancelledReadBackKeepsItsFenceUntilItSignals) {
    // The count is shared by all devices, so it is compared with its value at the start and not
    // with 0.
    const uint64_t before = q9test::pending_fence_releases();
    FrameParams p;
    p.clear_colour = {0, 1, 0, 1};
    for (int i = 0; i < 2; ++i) {
        // Large enough that the copy is probably still running when the next line cancels it.
        const int ticket = d().begin_read_back(1024, 1024, p, {});
        ASSERT_GT(ticket, 0);
        d().cancel_read_back(ticket);
    }
    std::vector<uint8_t> px;
    // A new submit after the cancelled ones is where a fence released too early would do its harm.
    ASSERT_TRUE(d().draw_to_pixels(16, 16, p, {}, px));
    EXPECT_TRUE(every_pixel(px, 0, 255, 0, 255));
    // The device has to wait for and release whatever fences are left when it goes, so the count
    // is back where it began.
    device_.reset();
    EXPECT_EQ(q9test::pending_fence_releases(), before);
}

// -- the profiler's feed -------------------------------------------------------------

TEST_F(DeviceGpu, UploadsAndSubmitsFeedTheProfiler) {
    // The profiler follows one thread, so it has to be started on the one that uploads and draws.
    q9perf::start_on_this_thread();
    q9perf::g_on_flag = true;
    const auto px = solid(4, 4, 1, 2, 3);
    d().create_texture({{4, 4, px.data(), kRgba8, 0}});
    std::vector<uint8_t> out;
    d().draw_to_pixels(4, 4, FrameParams{}, {}, out);
    // Switched off before the values are read, so that nothing else adds to them.
    q9perf::g_on_flag = false;
    const q9perf::State& st = q9perf::st();
    // One upload, and 4 x 4 x 4 = 64 bytes of it in the next counter: the built levels add none.
    EXPECT_EQ(st.counters[3], 1u);
    EXPECT_EQ(st.counters[4], 64u);
    EXPECT_EQ(st.counters[2], 2u);  // the upload's submit and the frame's
    EXPECT_GT(st.zone_ns[8], 0u);
    EXPECT_GT(st.zone_ns[9], 0u);  // the upload's submit, inside zone 8
    EXPECT_GT(st.zone_ns[16], 0u);
    EXPECT_EQ(q9perf::perf_slot(), -1);
}

}  // namespace
