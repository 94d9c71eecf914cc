// The Xbox import end to end: a PS2 game of raster-builder files (as a
// folder and as its xorriso ISO) and its Xbox twin as an XDVDFS image, each
// skip reason hit by one texture, the pack published and then taken by the
// replacer; and the run's failures, its cancel and its worker pool.
#include "hd/xbox_import.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "asset/raster.h"
#include "hd/hd_textures.h"
#include "hd/xbox_match.h"
#include "hd/xbox_texture.h"
#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/guarded.h"
#include "tests/common/raster_builder.h"
#include "tests/common/temp_dir.h"
#include "tests/hd/hd_support.h"
#include "tests/hd/xbox_support.h"

namespace {

using namespace q9asset;
namespace xi = q9asset::xboximport;
namespace fs = std::filesystem;
using q9test::RasterSpec;
using Files = std::map<std::string, std::vector<uint8_t>>;

// ---------------------------------------------------------------- the fixture

RasterSpec smooth(const std::string& name, int w, int h, uint32_t seed) {
    // The seed makes the picture, and so its key, differ from the others. The name is what pairs
    // the texture with its Xbox twin.
    RasterSpec s = q9test::texture(kPsmCt32, uint32_t(w), uint32_t(h), q9test::smooth_texels(w, h, seed));
    s.name = name;
    return s;
}

// Four flat quarters, for car paint.
std::vector<uint32_t> quarters(int w, int h) {
    // From the low byte up, the words hold red, green, blue and alpha, so 0x80D02020 is red 0x20,
    // green 0x20 and blue 0xD0.
    const uint32_t colours[4] = {0x80D02020, 0x8020D020, 0x802020D0, 0x80808080};
    std::vector<uint32_t> t(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t[size_t(y) * w + x] = colours[(y * 2 / h) * 2 + x * 2 / w];
    return t;
}

RasterSpec car_paint(const std::string& name, int w, int h) {
    RasterSpec s = q9test::texture(kPsmCt32, uint32_t(w), uint32_t(h), quarters(w, h));
    s.name = name;
    return s;
}

// An 8-bit texture with two palettes (the second at 4 blocks past the first).
RasterSpec two_palettes(const std::string& name) {
    // The index steps by 7, which shares no factor with 256, so all 256 palette entries are used.
    // The palettes weight the channels in opposite order, which makes the same texels decode to
    // two pictures with two keys.
    std::vector<uint32_t> index(64 * 64), pal0(256), pal1(256);
    for (size_t i = 0; i < index.size(); ++i) index[i] = uint32_t(i * 7 % 256);
    for (uint32_t e = 0; e < 256; ++e) pal0[e] = 0x80000000u | e * 0x010203u, pal1[e] = 0x80000000u | e * 0x030201u;
    RasterSpec s = q9test::texture(kPsmT8, 64, 64, index, true, kPsmCt32, pal0);
    // The second palette is uploaded at the test palette base plus 4, and palette_offsets[1] has
    // to name the same distance, or the decoder would look for it elsewhere.
    s.uploads.push_back(q9test::palette_upload(kPsmT8, kPsmCt32, q9test::kTestClutBase + 4, pal1, false));
    s.palette_count = 2;
    s.palette_offsets[1] = 4;
    s.name = name;
    return s;
}

// The RGBA picture of a raster spec as the PS2 shows it.
std::vector<uint8_t> rgba_of(const RasterSpec& s) {
    // Goes through the game's own raster decoder, so the twins made from the result start from the
    // colours the import will see. at(0) throws if the decoding gave no level.
    q9test::Decoded d;
    q9test::decode_spec(s, d);
    return d.raster.levels.at(0).rgba;
}

std::vector<uint8_t> dxt_twin(const RasterSpec& s, const std::string& name, int f, int format = xbox::kDxt1,
                              bool invert = false) {
    // The twin is the PS2 picture with each texel repeated f times both ways, so it passes the
    // colour check apart from what the compression loses. With invert set the colours are turned
    // round and alpha is kept, which makes that check fail. The name is passed separately, so a
    // twin can carry another one than its PS2 texture.
    std::vector<uint8_t> px = q9test::enlarged(rgba_of(s), int(s.width), int(s.height), f);
    if (invert)
        for (size_t i = 0; i < px.size(); ++i)
            if (i % 4 != 3) px[i] = uint8_t(255 - px[i]);
    q9test::XboxTextureSpec x;
    x.format = format;
    x.width = int(s.width) * f;
    x.height = int(s.height) * f;
    x.name = name;
    x.data = q9test::xbox_dxt(format, px, x.width, x.height);
    return q9test::xbox_texture(x);
}

// A P8 twin: each texel's index from `index_of(x, y)` at the Xbox size.
std::vector<uint8_t> p8_twin(const std::string& name, int w, int h, const std::function<uint8_t(int, int)>& index_of) {
    std::vector<uint8_t> rows(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rows[size_t(y) * w + x] = index_of(x, y);
    q9test::XboxTextureSpec x;
    x.format = xbox::kP8;
    x.width = w;
    x.height = h;
    x.name = name;
    // The rows are filled in plain order and then put into the swizzled order in which a P8
    // texture is stored.
    x.data = q9test::xbox_swizzled(rows, w, h);
    std::vector<uint32_t> entries(256);
    // The palette is a plain grey ramp with none of the PS2 colours in it. If the import took its
    // colours from here, the colours checked on the car body would come out grey.
    for (uint32_t e = 0; e < 256; ++e) entries[e] = 0xFF000000u | e * 0x00010101u;
    x.palettes.push_back(q9test::xbox_palette(entries));
    return q9test::xbox_texture(x);
}

// Loose rasters one after another, each at a 16-byte boundary, behind a
// 64-byte block of zeros (a track or car file's own data).
std::vector<uint8_t> loose(const std::vector<RasterSpec>& rasters, std::vector<uint8_t> head = {}) {
    // A given head takes the place of the 64 zeros. Its length may be anything, so the alignment
    // before each raster is needed for the first one too.
    q9test::ByteWriter w;
    w.put(head.empty() ? std::vector<uint8_t>(64, 0) : head);
    for (const RasterSpec& r : rasters) {
        w.align(16);
        w.put(q9test::build_raster(r).bytes);
    }
    return w.bytes;
}

std::vector<uint8_t> txd(const std::vector<RasterSpec>& rasters) {
    std::vector<q9test::TxdItem> items;
    // Keys count up from 1, so each dictionary has distinct ones in the order of the list.
    uint32_t key = 1;
    for (const RasterSpec& r : rasters) items.push_back({key++, q9test::build_raster(r).bytes});
    return q9test::build_txd(items);
}

// The name, without its extension, under which the pack stores this raster. It comes from the
// decoded raster, so the tests need no fixed file names.
std::string stem(const RasterSpec& s) {
    q9test::Decoded d;
    q9test::decode_spec(s, d);
    return q9test::key_stem(d);
}

// The game and its Xbox twin, made once for the whole program.
struct Game {
    q9test::TempDir dir;
    fs::path folder, iso, image;
    // Each texture is here for one outcome. road, sky, body, banner and logo are written; the
    // others end in one skip reason each, except pal, whose two keys end in two different ones.
    // night has no Xbox file, nameless no twin in its file, and icon is 32 texels wide.
    RasterSpec road = smooth("road", 64, 64, 1), water = smooth("water_a", 64, 64, 2), wall = smooth("wall", 64, 64, 3),
               sky = smooth("sky", 64, 64, 4), rock = smooth("rock", 64, 64, 5), night = smooth("road_n", 64, 64, 6),
               body = car_paint("body", 64, 64), wheel = car_paint("wheel", 32, 32), glass = smooth("glass", 64, 64, 7),
               icon = smooth("icon", 32, 32, 8), banner = smooth("banner", 64, 16, 9),
               logo = smooth("logo", 64, 64, 10), nameless = smooth("nameless", 64, 64, 11), pal = two_palettes("pal");
    Files xbox;

    Game() {
        folder = dir / "game";
        // The body raster sits inside the built car, while wheel and glass follow it as loose
        // rasters, so one file holds both ways a car can carry textures.
        const std::vector<uint8_t> car = [&] {
            q9test::CarSpec spec;
            spec.raster = q9test::build_raster(body).bytes;
            return loose({wheel, glass}, q9test::build_car(spec).bytes);
        }();
        // The paths differ in case from the Xbox ones below, as in ALPINE and Alpine, and so do
        // some texture names. Pairing must therefore ignore case.
        const Files ps2 = {
            {"TRACKS/ALPINE/DAY/STATIC.DAT", loose({road, water, wall, sky, rock})},
            {"TRACKS/ALPINE/NIGHT/static.dat", loose({night})},
            {"PVEH/CAR1/CAR1.VGV", car},
            {"DATA/GLOBAL.TXD", txd({icon, banner, logo, nameless, pal})},
            {"DATA/FRONTEND.TXD", txd({logo})},
        };
        for (const auto& [path, bytes] : ps2) q9test::write_bytes(folder / path, bytes);
        // The ISO is made from the folder just written, so both sources hold the same files and
        // their imports can be compared.
        q9test::make_iso(folder, iso = dir / "game.iso");

        // A 96 x 96 Xbox texture can only be a linear one, with a size word.
        q9test::XboxTextureSpec wide;
        wide.format = 0x05;
        wide.width = wide.height = 128;
        wide.name = "wall";
        // The size word holds each side less one, the second side from bit 12 up, so 95 stands for
        // 96.
        wide.size_word = 95 | 95 << 12;
        wide.data.assign(96 * 96 * 4, 0x40);
        // The inverted twins differ in purpose. rock has no other, so it fails the colour check
        // for good; sky has a correct one after it, so a failed twin must not end the search. The
        // body's indices follow the four paint quarters and map cleanly, while the wheel's run
        // through 251 values without regard to them. logo is twice as large in one dictionary and
        // four times in the other.
        xbox = {
            {"default.xbe", q9test::pattern(4096, 1)},
            {"TRACKS/Alpine/Day/Static.dat",
             q9test::xbox_file({dxt_twin(road, "Road", 2), dxt_twin(water, "water_a", 2), q9test::xbox_texture(wide),
                                dxt_twin(sky, "sky", 4, xbox::kDxt1, true), dxt_twin(sky, "sky", 4),
                                dxt_twin(rock, "rock", 2, xbox::kDxt1, true)},
                               false)},
            {"PVEH/CAR1/CAR1.VGV",
             q9test::xbox_file({p8_twin("body", 128, 128, [](int x, int y) { return uint8_t((y / 64) * 2 + x / 64); }),
                                p8_twin("wheel", 64, 64, [](int x, int y) { return uint8_t((x * 37 + y * 91) % 251); }),
                                dxt_twin(glass, "glass", 2)},
                               false)},
            {"Data/Global.txd",
             q9test::xbox_file(
                 {dxt_twin(icon, "icon", 2), dxt_twin(banner, "banner", 2, xbox::kDxt5), dxt_twin(logo, "logo", 2)},
                 true)},
            {"Data/Frontend.txd", q9test::xbox_file({dxt_twin(logo, "logo", 4)}, true)},
        };
        q9test::write_xdvdfs(image = dir / "xbox.iso", xbox);
    }
};

// Built on the first call and shared by the tests that follow, hence const: a test that needs
// another disc copies the file map and changes the copy.
const Game& game() {
    static Game g;
    return g;
}

xi::Options options() {
    xi::Options o;
    o.threads = 3;
    return o;
}

// Serves the failure messages and also the comparison of the folder run with the ISO run. It
// leaves out the seconds, which would differ between any two runs.
std::string describe(const xi::Result& r) {
    std::string s = "ok " + std::to_string(r.ok) + " error '" + r.error + "' written " + std::to_string(r.written) +
                    " keys " + std::to_string(r.keys) + " skipped";
    for (uint64_t n : r.skipped) s += " " + std::to_string(n);
    return s;
}

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> out;
    // With an error code given, a folder that is missing yields an empty set and not an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.insert(e.path().filename().string());
    return out;
}

// Every file of a folder with its bytes.
std::map<std::string, std::vector<uint8_t>> snapshot(const fs::path& folder) {
    std::map<std::string, std::vector<uint8_t>> out;
    for (const std::string& name : listing(folder)) out[name] = q9test::read_bytes(folder / name);
    return out;
}

// The width is the four bytes at offset 16, so 20 bytes are needed to read it. A shorter file, or
// one that could not be read, gives 0 and fails the comparison.
uint32_t dds_width(const std::vector<uint8_t>& b) { return b.size() >= 20 ? Bytes(b.data(), b.size()).u32(16) : 0; }
uint32_t dds_height(const std::vector<uint8_t>& b) { return b.size() >= 20 ? Bytes(b.data(), b.size()).u32(12) : 0; }

// ---------------------------------------------------------------- end to end

TEST(XboxImport, BuildsThePackFromEachKindOfGameFile) {
    const Game& g = game();
    q9test::TempDir out;
    const fs::path output = out / "xbox-textures";
    std::vector<xi::Progress> reports;
    const xi::Result r = xi::run(
        g.image, g.folder.string(), output, [&](const xi::Progress& p) { reports.push_back(p); }, nullptr, options());
    ASSERT_TRUE(r.ok) << describe(r);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.files, 5u);
    // road, sky, body, banner, logo.
    EXPECT_EQ(r.written, 5u) << describe(r);
    EXPECT_EQ(r.cars, 1u);
    EXPECT_EQ(r.alpha_ps2, 0u);
    // In order of the reasons: night; nameless and one key of pal; wall, whose 96 x 96 is no whole
    // multiple of 64 x 64; icon; water; the other key of pal; rock; glass, a car texture whose
    // twin is DXT1; and wheel. These ten and the five written make up the 15 keys, so no key is
    // lost or counted twice.
    const uint64_t want[xi::kSkipReasons] = {1, 2, 1, 1, 1, 1, 1, 1, 1};
    for (int i = 0; i < xi::kSkipReasons; ++i) EXPECT_EQ(r.skipped[i], want[i]) << xi::reason_name(i);
    EXPECT_EQ(r.keys, 15u) << "the logo of both dictionaries is one key, the two palettes two";
    EXPECT_GT(r.seconds, 0);

    std::set<std::string> names;
    for (const RasterSpec* s : {&g.road, &g.sky, &g.body, &g.banner, &g.logo}) names.insert(stem(*s) + ".dds");
    std::set<std::string> files = names;
    files.insert("import.ini");
    // The listing must match exactly, so a leftover file or one for a skipped texture fails too.
    EXPECT_EQ(listing(output), files);
    EXPECT_FALSE(fs::exists(out / "xbox-textures.partial"));
    // The byte count covers the textures only; import.ini is left out of the sum.
    uint64_t bytes = 0;
    for (const std::string& n : names) bytes += fs::file_size(output / n);
    EXPECT_EQ(r.bytes, bytes);

    // The logo's best twin (4x) lies in the second dictionary; the banner's
    // 64 x 16 is kept; the sky is the later of its two 256 x 256 twins (the
    // first fails the colour check).
    const std::vector<uint8_t> logo = q9test::read_bytes(output / (stem(g.logo) + ".dds"));
    EXPECT_EQ(dds_width(logo), 256u);
    const std::vector<uint8_t> banner = q9test::read_bytes(output / (stem(g.banner) + ".dds"));
    EXPECT_EQ(dds_width(banner), 128u);
    EXPECT_EQ(dds_height(banner), 32u);
    EXPECT_EQ(std::string(banner.begin() + 84, banner.begin() + 88), "DXT1") << "opaque";
    EXPECT_EQ(dds_width(q9test::read_bytes(output / (stem(g.sky) + ".dds"))), 256u);
    // The car's paint: the Xbox drawing in the PS2 colours, read back by ImageMagick.
    const std::vector<uint8_t> body = q9test::magick_rgba(output / (stem(g.body) + ".dds"), 128, 128);
    ASSERT_EQ(body.size(), 128u * 128 * 4);
    // Texels at the top left and bottom right: the first and last quarter's
    // colours, within what DXT1's 5:6:5 end points keep.
    const size_t far = (size_t(127) * 128 + 127) * 4;
    // The words of quarters() read from the low byte: the first colour is mostly blue, the last
    // grey.
    const uint8_t want_body[2][3] = {{0x20, 0x20, 0xD0}, {0x80, 0x80, 0x80}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(body[size_t(c)], want_body[0][c], 4);
        EXPECT_NEAR(body[far + size_t(c)], want_body[1][c], 4);
    }

    // The status file's counts are the Result's.
    const xi::Status st = xi::read_status(output);
    ASSERT_TRUE(st.found);
    EXPECT_EQ(st.image, "xbox.iso");
    EXPECT_EQ(uint64_t(st.written), r.written);
    EXPECT_EQ(uint64_t(st.cars), r.cars);
    EXPECT_EQ(uint64_t(st.bytes), r.bytes);
    const std::vector<uint8_t> ini = q9test::read_bytes(output / "import.ini");
    const std::string text(ini.begin(), ini.end());
    EXPECT_NE(text.find("keys = 15\n"), std::string::npos);
    EXPECT_NE(text.find("; skipped, no Xbox texture of that name: 2\n"), std::string::npos) << text;

    // Progress: each stage opens with done 0, then counts every item.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().stage, 0);
    EXPECT_EQ(reports.front().done, 0);
    EXPECT_EQ(reports.front().total, 5);
    EXPECT_EQ(reports.front().name, "tracks");
    EXPECT_EQ(reports.back().stage, 1);
    EXPECT_EQ(reports.back().done, reports.back().total);
    EXPECT_EQ(reports.back().total, 4) << "the night track has no job";
    EXPECT_EQ(reports.back().written, 5u);
    // One opening report for each stage, then five game files and four jobs, 11 in all.
    EXPECT_EQ(reports.size(), 1u + 5 + 1 + 4);

    // The replacer takes the published pack for those PS2 rasters.
    HdTextures hd;
    std::string err;
    ASSERT_TRUE(hd.open(output.string(), &err)) << err;
    // These three have twins of twice the size, which the width check below counts on; the sky and
    // logo in the pack are four times as large.
    for (const RasterSpec* s : {&g.road, &g.banner, &g.body}) {
        q9test::Decoded d;
        q9test::decode_spec(*s, d);
        set_hd_textures(&hd);
        DecodedRaster hooked;
        const bool decoded = decode_raster(Bytes(d.bytes.data(), d.bytes.size()), 0, d.gs, hooked, 0);
        // The hook is cleared before the assertions. A failing ASSERT leaves the test at once and
        // destroys hd, and the decoder would then keep a pointer to a dead object in the tests
        // that follow.
        set_hd_textures(nullptr);
        ASSERT_TRUE(decoded);
        EXPECT_TRUE(hooked.hd_applied) << s->name;
        ASSERT_FALSE(hooked.levels.empty());
        EXPECT_EQ(hooked.levels[0].width, int(s->width) * 2) << s->name;
    }
}

TEST(XboxImport, ReadsTheGameFromItsIsoTheSame) {
    const Game& g = game();
    q9test::TempDir out;
    const xi::Result from_folder = xi::run(g.image, g.folder.string(), out / "a", {}, nullptr, options());
    const xi::Result from_iso = xi::run(g.image, g.iso.string(), out / "b", {}, nullptr, options());
    ASSERT_TRUE(from_iso.ok) << describe(from_iso);
    EXPECT_EQ(describe(from_iso), describe(from_folder));
    auto a = snapshot(out / "a"), b = snapshot(out / "b");
    // The status file carries the date of its import, which can differ between the two runs, so
    // only the textures are compared.
    a.erase("import.ini");
    b.erase("import.ini");
    EXPECT_EQ(a, b);
}

TEST(XboxImport, CarsOffCountsNoCarKey) {
    const Game& g = game();
    q9test::TempDir out;
    xi::Options o = options();
    o.cars = false;
    const xi::Result r = xi::run(g.image, g.folder.string(), out / "x", {}, nullptr, o);
    ASSERT_TRUE(r.ok) << describe(r);
    // The five of the full run less the car's body.
    EXPECT_EQ(r.written, 4u);
    EXPECT_EQ(r.cars, 0u);
    EXPECT_EQ(r.keys, 15u) << "car keys are still keys";
    // In this game the last two reasons come only from the car's glass and wheel, so with cars off
    // both stay at 0.
    EXPECT_EQ(r.skipped[7], 0u);
    EXPECT_EQ(r.skipped[8], 0u);
}

TEST(XboxImport, ListsTheGameFilesInOrder) {
    const Game& g = game();
    std::vector<std::string> got;
    for (const xi::GameFile& f : xi::list_game_files(g.folder.string()))
        got.push_back(f.xbox_path + " " + xi::kind_name(f.kind));
    // The order is by kind, tracks, then cars, then front end, and not by name: GLOBAL.TXD comes
    // before FRONTEND.TXD. Each path keeps the case it has in the game folder.
    EXPECT_EQ(got, (std::vector<std::string>{"TRACKS/ALPINE/DAY/STATIC.DAT tracks",
                                             "TRACKS/ALPINE/NIGHT/static.dat tracks", "PVEH/CAR1/CAR1.VGV cars",
                                             "DATA/GLOBAL.TXD front end", "DATA/FRONTEND.TXD front end"}));
}

// ---------------------------------------------------------------- failures

TEST(XboxImport, RefusesAnotherDiscOrAMissingGame) {
    const Game& g = game();
    q9test::TempDir dir;
    // The image is a complete twin but for default.xbe, so the refusal can only come from that
    // file.
    Files no_xbe = g.xbox;
    no_xbe.erase("default.xbe");
    q9test::write_xdvdfs(dir / "other.iso", no_xbe);
    struct Case {
        fs::path image;
        std::string game;
        std::string error;
    };
    fs::create_directories(dir / "empty");
    // XDVDFS keeps its volume descriptor at byte 65536. The file is long enough to hold one, so it
    // is refused for its content and not for its length.
    q9test::write_bytes(dir / "plain.iso", std::vector<uint8_t>(70000, 1));
    const Case cases[] = {
        // The game folder is not there: the disc is refused before it is looked at.
        {dir / "other.iso", (dir / "missing").string(), "this Xbox disc image is not Vantor 3: Ruckmar"},
        {g.image, (dir / "empty").string(), "the game's files were not found (choose the game's folder first)"},
        {dir / "nothing.iso", g.folder.string(), "cannot open the disc image"},
        {dir / "plain.iso", g.folder.string(), "not an Xbox disc image (no XDVDFS volume in it)"},
    };
    for (const Case& c : cases) {
        const xi::Result r = xi::run(c.image, c.game, dir / "out", {}, nullptr, options());
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.error, c.error);
        // A refused run must leave neither the published nor the partial folder behind.
        EXPECT_FALSE(fs::exists(dir / "out"));
        EXPECT_FALSE(fs::exists(dir / "out.partial"));
    }
}

TEST(XboxImport, NoMatchingTextureIsAFailure) {
    const Game& g = game();
    q9test::TempDir dir;
    // The logo's twin is there under another name, so the pictures would fit but the names do not.
    // The disc itself is accepted, and the run fails only after it has found no pair.
    Files renamed = {{"default.xbe", {1}},
                     {"Data/Global.txd", q9test::xbox_file({dxt_twin(g.logo, "other", 2)}, true)},
                     {"Data/Frontend.txd", {}}};
    q9test::write_xdvdfs(dir / "other.iso", renamed);
    const xi::Result r = xi::run(dir / "other.iso", g.folder.string(), dir / "out", {}, nullptr, options());
    EXPECT_EQ(r.error, "no Xbox texture matched the game's (a different version of the game?)");
    EXPECT_EQ(r.written, 0u);
    // Keys are counted from the PS2 game, whether or not a twin turns up.
    EXPECT_EQ(r.keys, 15u);
    EXPECT_FALSE(fs::exists(dir / "out.partial"));
}

TEST(XboxImport, CancelAtTheFirstReportLeavesTheEarlierImport) {
    const Game& g = game();
    q9test::TempDir dir;
    const fs::path output = dir / "xbox-textures";
    // A real import comes first, so there is something for the cancelled run to damage.
    ASSERT_TRUE(xi::run(g.image, g.folder.string(), output, {}, nullptr, options()).ok);
    const auto before = snapshot(output);
    std::atomic<bool> cancel{false};
    int calls = 0;
    const xi::Result r = xi::run(
        g.image, g.folder.string(), output,
        [&](const xi::Progress&) {
            ++calls;
            // The flag is set from inside the first report, which opens the first stage, so a run
            // that checked it only between stages would report again.
            cancel = true;
        },
        &cancel, options());
    // A cancelled run is neither a success nor an error: ok is false and the error text stays
    // empty.
    EXPECT_TRUE(r.cancelled);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(calls, 1) << "no item runs after the flag";
    EXPECT_FALSE(fs::exists(dir / "xbox-textures.partial"));
    // import.ini is compared as well, so even a rewritten date would show.
    EXPECT_EQ(snapshot(output), before);
}

// A flag set while the disc image is still being opened ends the run
// cancelled there: the open of a large image must not keep Cancel (or
// quitting, which waits for the job) waiting.
TEST(XboxImport, CancelDuringTheOpenEndsCancelled) {
    q9test::TempDir dir;
    q9test::write_xdvdfs(dir / "disc.iso", {{"default.xbe", {1}}});
    std::atomic<bool> cancel{true};
    // The folder given as the game holds no game files. A run that went past the open would end
    // with the message about missing files, so the empty error shows that the flag was seen before
    // that.
    const xi::Result r = xi::run(dir / "disc.iso", dir.str(), dir / "out", {}, &cancel, options());
    EXPECT_TRUE(r.cancelled) << r.error;
    EXPECT_EQ(r.error, "");
    EXPECT_FALSE(fs::exists(dir / "out.partial"));
}

using q9test::text_from_child;
using q9test::with_private_mounts;

TEST(XboxImport, FailedDdsWritesPublishNothing) {
    const Game& g = game();
    q9test::TempDir dir;
    const fs::path output = dir / "xbox-textures";
    // Files past 4 KiB cannot grow (the banner's 2 KiB DDS still fits).
    const std::string error = text_from_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is set in a child process, as it would otherwise hold for the rest of the
        // tests. With SIGXFSZ ignored, a write past the limit returns an error; by default the
        // signal would end the process.
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const xi::Result r = xi::run(g.image, g.folder.string(), output, {}, nullptr, options());
        return r.error + "|" + std::to_string(r.written);
    });
    // The number after the bar is the banner: 128 x 32 in DXT1 is 2048 bytes and a 128-byte
    // header. The road at 128 x 128 already needs 8192 bytes. One good file does not save the
    // pack, and nothing is published.
    EXPECT_EQ(error, "could not read the disc or write the textures (is the drive full?)|1");
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(dir / "xbox-textures.partial"));
}

TEST(XboxImport, RefusesWithTooLittleFreeSpace) {
    const Game& g = game();
    q9test::TempDir dir;
    const fs::path small = dir / "small";
    fs::create_directories(small);
    const std::string text = with_private_mounts([&]() -> std::string {
        // A small memory drive of 150 MB lies below the 200 MB asked for, whatever the real drive
        // has free. It is mounted in private mounts, so the rest of the system does not see it.
        if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=150m") != 0) return "skip: no tmpfs";
        // The output folder and its parent are not there yet, so the free space has to be measured
        // at the nearest folder that exists, which is the small drive.
        const xi::Result r = xi::run(g.image, g.folder.string(), small / "data" / "xbox-textures", {}, nullptr, [] {
            xi::Options o = xi::app_options();
            o.threads = 2;
            return o;
        }());
        return r.error;
    });
    // The child can only hand back text, so a missing right or file system comes as a "skip: "
    // prefix. With CI set it counts as a failure, so the test cannot drop out there unnoticed.
    if (text.rfind("skip: ", 0) == 0) {
        if (std::getenv("CI")) FAIL() << text;
        GTEST_SKIP() << text;
    }
    EXPECT_EQ(text, "not enough free space (about 200 MB needed)");
}

// ---------------------------------------------------------------- the worker pool

TEST(XboxImport, ParallelForJoinsEveryWorkerAndNamesTheFirstError) {
    std::mutex mutex;
    std::set<std::thread::id> ids;
    std::atomic<int> calls{0};
    auto record = [&](size_t) {
        ++calls;
        // Workers call this at the same time. The atomic counter needs no lock, but the set does.
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(std::this_thread::get_id());
    };
    // Eight workers are asked for and one item is given, so the number of workers has to be cut to
    // the number of items.
    EXPECT_EQ(xi::parallel_for(8, 1, record), "");
    EXPECT_EQ(ids.size(), 1u) << "a stage of one item has one worker";
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u) << "never the caller's thread";
    // With no items the call returns at once, and without an error.
    EXPECT_EQ(xi::parallel_for(4, 0, record), "");
    // The count starts again, so the 100 below belongs to the next call alone.
    calls = 0;
    EXPECT_EQ(xi::parallel_for(3, 100, record), "");
    EXPECT_EQ(calls, 100);

    struct Case {
        std::function<void()> raise;
        std::string text;
    };
    // An exception that leaves a thread's function ends the whole program, so each kind has to be
    // caught in the worker and turned into text. The int shows that this also holds for types that
    // are not a std::exception.
    const Case cases[] = {
        {[] { throw std::bad_alloc(); }, "out of memory while reading the disc image (a damaged image?)"},
        {[] { throw std::runtime_error("disk on fire"); }, "the import stopped: disk on fire"},
        {[] { throw 7; }, "the import stopped: an unknown error"},
    };
    for (const Case& c : cases) {
        std::atomic<int> after{0};
        const std::string text = xi::parallel_for(4, 1000, [&](size_t i) {
            if (i == 10) c.raise();
            // The pause keeps the other workers busy: 1000 items at 200 microseconds on four
            // workers take at least about 50 ms. Without it they could finish the list before the
            // error of item 10 is noticed.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++after;
        });
        EXPECT_EQ(text, c.text);
        // Item 10 throws before it counts, so 999 is what a pool that ignored the error would
        // reach. Anything less shows that it stopped early.
        EXPECT_LT(after.load(), 999) << "workers take no new item after an error";
    }
    // 0 leaves the choice to the function, which stays between 1 and 8. A number that is given is
    // taken as it is, even above 8.
    EXPECT_GE(xi::worker_count(0), 1);
    EXPECT_LE(xi::worker_count(0), 8);
    EXPECT_EQ(xi::worker_count(12), 12);
    EXPECT_STREQ(xi::kind_name(xi::kFrontEnd), "front end");
}

}  // namespace
