// The sun flare: its table read from a real 32-bit ELF program made by the
// binutils, through the disc layer from a folder and from an xorriso ISO;
// the routes without a sun; one frame's box, fraction and quads.
#include "asset/sun_flare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/program_file.h"
#include "tests/common/temp_dir.h"

namespace {

using namespace q9asset;

constexpr uint32_t kSwitchOffset = kSunFlareSwitchAddress - kSunFlareRowsAddress;

// The rows at the table's address and the switch byte behind them.
std::vector<uint8_t> flare_blob(uint8_t enabled, bool with_switch = true) {
    std::vector<uint8_t> blob(with_switch ? kSwitchOffset + 16 : 288);
    for (int r = 0; r < 12; ++r) {
        const float row[5] = {1.0f - 0.2f * float(r), 0.5f + 0.1f * float(r), 1.0f, 0.5f, 0.25f};
        std::memcpy(&blob[24 * size_t(r)], row, 20);
        const int32_t flags = r % 4;
        std::memcpy(&blob[24 * size_t(r) + 20], &flags, 4);
    }
    if (with_switch) blob[kSwitchOffset] = enabled;
    return blob;
}

struct Programs {
    q9test::TempDir dir;
    std::string folder, iso;
    bool ok = false;
};

// Built once: a folder with the game's program (switch on), a copy with the
// switch off, one without the switch's address, a text file and a 64-bit
// ELF; and an ISO of that folder.
const Programs& programs() {
    static Programs* p = [] {
        auto* p = new Programs;
        const auto root = p->dir.path() / "disc";
        std::filesystem::create_directories(root);
        const auto work = p->dir.path() / "work";
        std::filesystem::create_directories(work);
        bool ok = q9test::link_program(work, flare_blob(1), kSunFlareRowsAddress, root / "SLUS_582.91") &&
                  q9test::link_program(work, flare_blob(0), kSunFlareRowsAddress, root / "OFF.ELF") &&
                  q9test::link_program(work, flare_blob(1, false), kSunFlareRowsAddress, root / "SHORT.ELF");
        q9test::write_bytes(root / "TEXT.TXT", std::string("not a program\n"));
        const auto bin = work / "blob.bin", obj = work / "blob64.o";
        ok = ok &&
             q9test::run_tool(
                 {"objcopy", "-I", "binary", "-O", "elf64-x86-64", "-B", "i386:x86-64", bin.string(), obj.string()}) &&
             q9test::run_tool({"ld", "-m", "elf_x86_64", "-N", "-e", "0", "--section-start=.data=0x4BB610", "-o",
                               (root / "WIDE.ELF").string(), obj.string()});
        p->folder = root.string();
        p->iso = (p->dir.path() / "disc.iso").string();
        p->ok = ok && q9test::make_iso(root, p->iso);
        return p;
    }();
    return *p;
}

TEST(SunFlareTable, ReadFromTheProgramInAFolderAndAnIso) {
    const Programs& p = programs();
    ASSERT_TRUE(p.ok);
    for (const std::string& base : {p.folder, p.iso}) {
        SunFlareTable t;
        std::string error;
        ASSERT_TRUE(read_sun_flare_table(base + "/SLUS_582.91", t, &error)) << base << ": " << error;
        EXPECT_EQ(t.loaded, 1);
        EXPECT_EQ(t.enabled, 1);
        EXPECT_EQ(t.rows[0].position, 1.0f);
        EXPECT_FLOAT_EQ(t.rows[11].size, 1.6f);
        EXPECT_EQ(t.rows[3].colour[2], 0.25f);
        EXPECT_EQ(t.rows[3].flags, 3);
        ASSERT_TRUE(read_sun_flare_table(base + "/OFF.ELF", t, &error)) << error;
        EXPECT_EQ(t.enabled, 0);
        EXPECT_EQ(t.loaded, 1);
    }
}

TEST(SunFlareTable, Refusals) {
    const Programs& p = programs();
    ASSERT_TRUE(p.ok);
    for (const char* name : {"SHORT.ELF", "TEXT.TXT", "WIDE.ELF"}) {
        const std::string path = p.folder + "/" + name;
        SunFlareTable t;
        t.loaded = 1;
        t.enabled = 0;
        t.rows[0].size = 9;
        std::string error;
        EXPECT_FALSE(read_sun_flare_table(path, t, &error)) << name;
        EXPECT_EQ(error, path + ": not the retail ELF (no D_004BB610 / D_004E1978)");
        // Reset: the glow only.
        EXPECT_EQ(t.loaded, 0);
        EXPECT_EQ(t.enabled, 1);
        EXPECT_EQ(t.rows[0].size, 0.0f);
    }
    SunFlareTable t;
    std::string error;
    const std::string missing = p.folder + "/NONE.ELF";
    EXPECT_FALSE(read_sun_flare_table(missing, t, &error));
    EXPECT_EQ(error, "cannot read " + missing);
}

TEST(SunFlare, RoutesWithoutASun) {
    struct Row {
        const char* route;
        bool sun;
    } rows[] = {
        {"TRACKS/US/P2_V1", false},
        {"/disc/tracks/us/p2_v1/", false},
        {"x\\EU\\M2_V2\\\\", false},
        {"TRACKS/EU/M2_V1", false},
        {"TRACKS/US/P2_V3", true},
        {"P2_V1", true},
        {"", true},
        {"TRACKS/US/P2_V1X", true},
        {"XUS/P2_V2", false},
    };
    for (const Row& row : rows) EXPECT_EQ(route_has_sun(row.route), row.sun) << row.route;
}

SunFlareInput input(float x, float y) {
    SunFlareInput in;
    in.x = x;
    in.y = y;
    in.width = 640;
    in.height = 448;
    in.half_width = 20;
    in.height_factor = 0.5f;
    in.colour[0] = 200;
    in.colour[1] = 100;
    in.colour[2] = 51;
    return in;
}

TEST(SunFlare, VisibilityAndTheGlow) {
    SunFlareTable off;  // never read: glow only
    SunFlareOutput o = sun_flare(input(320, 224), off, 64, 64);
    ASSERT_EQ(o.visible, 1);
    EXPECT_EQ(o.fraction, 1.0f);
    EXPECT_EQ(o.box[0], 313.0f);
    EXPECT_EQ(o.box[1], 217.0f);
    EXPECT_EQ(o.box[2], 327.0f);
    EXPECT_EQ(o.box[3], 231.0f);
    ASSERT_EQ(o.quads.size(), 1u);
    const SunFlareQuad& g = o.quads[0];
    EXPECT_EQ(g.left, 300.0f);
    EXPECT_EQ(g.right, 340.0f);
    EXPECT_EQ(g.top, 214.0f);
    EXPECT_EQ(g.bottom, 234.0f);
    EXPECT_EQ(g.u_left, 0.5f / 64);
    EXPECT_EQ(g.v_bottom, 31.5f / 64);  // the switch is on: the upper half
    EXPECT_EQ(g.colour[0], 200);
    EXPECT_EQ(g.colour[2], 51);
    // Box rounded outward at a fractional position.
    o = sun_flare(input(320.5f, 224.25f), off, 64, 64);
    EXPECT_EQ(o.box[0], 313.0f);
    EXPECT_EQ(o.box[2], 328.0f);

    EXPECT_EQ(sun_flare(input(-6.5f, 100), off, 64, 64).visible, 0);
    EXPECT_TRUE(sun_flare(input(-6.5f, 100), off, 64, 64).quads.empty());
    EXPECT_EQ(sun_flare(input(646.5f, 100), off, 64, 64).visible, 0);
    EXPECT_EQ(sun_flare(input(100, std::nanf("")), off, 64, 64).visible, 0);
    o = sun_flare(input(-6.4f, 100), off, 64, 64);
    EXPECT_EQ(o.visible, 1);
    EXPECT_EQ(o.fraction, 8.0f / 196.0f);  // 10 x 224 / 256 of the 14 x 14 box
    EXPECT_EQ(o.quads[0].colour[0], int32_t(200 * (8.0f / 196.0f)));

    off.enabled = 0;
    EXPECT_EQ(sun_flare(input(320, 224), off, 64, 64).quads[0].v_bottom, 63.5f / 64);
}

TEST(SunFlare, Ghosts) {
    const Programs& p = programs();
    ASSERT_TRUE(p.ok);
    SunFlareTable t;
    ASSERT_TRUE(read_sun_flare_table(p.folder + "/SLUS_582.91", t));
    const SunFlareOutput o = sun_flare(input(420, 124), t, 64, 32);
    ASSERT_EQ(o.quads.size(), 13u);
    // Row 0 at position 1 sits on the sun, size factor 0.5: half the glow.
    const SunFlareQuad& g0 = o.quads[1];
    EXPECT_EQ(g0.left, 410.0f);
    EXPECT_EQ(g0.right, 430.0f);
    EXPECT_EQ(g0.top, 119.0f);
    EXPECT_EQ(g0.bottom, 129.0f);
    // Row 0's cell (flags 0): the left half, upper quarter of the lower half.
    EXPECT_EQ(g0.u_left, 0.5f / 64);
    EXPECT_EQ(g0.u_right, 32.0f / 64);  // (A / 2 + U - 0.5) / A
    EXPECT_EQ(g0.v_top, 16.5f / 32);
    EXPECT_EQ(g0.v_bottom, 24.0f / 32);
    // Row 3 (flags 3): right half, lower quarter.
    EXPECT_EQ(o.quads[4].u_left, 32.5f / 64);
    EXPECT_EQ(o.quads[4].v_top, 24.5f / 32);
    // Row 5 at position 0 is centred on the screen.
    EXPECT_EQ((o.quads[6].left + o.quads[6].right) / 2, 320.0f);
    for (size_t i = 1; i < o.quads.size(); ++i) {
        // Flicker scales each colour by at most 1: g / 65280 <= 1.
        EXPECT_LE(o.quads[i].colour[0], 200);
        EXPECT_GE(o.quads[i].colour[0], int32_t(200 * 49152 / 65280) - 1);
        EXPECT_LE(o.quads[i].colour[2], 13);
    }
    // The same seed gives the same flicker; the switch off, or a table never read, no ghosts.
    EXPECT_EQ(sun_flare(input(420, 124), t, 64, 32).quads[5].colour[1], o.quads[5].colour[1]);
    t.enabled = 0;
    EXPECT_EQ(sun_flare(input(420, 124), t, 64, 32).quads.size(), 1u);
    t.enabled = 1;
    t.loaded = 0;
    EXPECT_EQ(sun_flare(input(420, 124), t, 64, 32).quads.size(), 1u);
}

}  // namespace
