// Track regions and track models on folder trees of built routes, and the
// same trees inside an ISO 9660 image made by xorriso.
#include "gfx/track_region.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "asset/gs_memory.h"
#include "asset/model.h"
#include "asset/track.h"
#include "tests/common/car_builder.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"
#include "tests/common/track_builder.h"

namespace {

namespace fs = std::filesystem;
using q9test::TrackVertex;

// A triangle lying flat at height y with its corners at (x, z), (x+1, z+1), (x+2, z).
std::vector<TrackVertex> floor_triangle(float x, float y, float z) {
    std::vector<TrackVertex> v(3);
    v[0].x = x, v[0].z = z;
    v[1].x = x + 1, v[1].z = z + 1;
    v[2].x = x + 2, v[2].z = z;
    for (auto& p : v) p.y = y;
    return v;
}

// A route of `units` units; unit u draws the given triangles (one mesh).
q9test::BuiltTrack route(size_t units, const std::map<size_t, std::vector<TrackVertex>>& meshes) {
    q9test::TrackSpec spec;
    spec.textures.push_back(q9test::track_texture("road"));
    q9test::TrackMaterial m;
    m.frames = {0};
    spec.materials.push_back(m);
    // A unit without an entry in `meshes` is pushed all the same, only empty, so that a key of the
    // map stays the unit's index: with {5, 6, 8} and 9 units the draws are named after units 5, 6
    // and 8.
    for (size_t u = 0; u < units; ++u) {
        q9test::TrackUnit unit;
        const auto it = meshes.find(u);
        if (it != meshes.end()) {
            unit.meshes.push_back({q9test::track_chain({{it->second}}), {}});
            unit.slot_count = 1;
            unit.slots = {0};
            unit.slot_materials = {0};
        }
        spec.units.push_back(unit);
    }
    return q9test::build_track(spec);
}

void write_route(const fs::path& dir, const q9test::BuiltTrack& t) {
    // Relies on write_bytes to make the route's folder, since the callers pass folders that do not
    // exist yet.
    q9test::write_bytes(dir / "STATIC.DAT", t.static_dat);
    q9test::write_bytes(dir / "STREAMED.DAT", t.streamed);
}

// An area TRACKS/US of routes A1, C3_V1 and C3_V2 (an older version), a
// folder without route and a file; A1 and C3_V1 share their floor.
struct Area {
    q9test::TempDir dir;
    std::string area, iso_area;
    Area() {
        const fs::path root = dir / "disc";
        const fs::path us = root / "TRACKS" / "US";
        const auto floor = floor_triangle(0, 0, 0);
        write_route(us / "A1", route(1, {{0, floor}}));
        write_route(us / "C3_V1", route(1, {{0, floor}}));
        write_route(us / "C3_V2", route(1, {{0, floor}}));
        fs::create_directories(us / "EMPTY");
        q9test::write_bytes(us / "NOTES.TXT", std::string("not a route"));
        area = (us).string();
        // Without an image iso_area stays empty, which RoutesOfAnArea asserts against. The path
        // runs on through the image file as if it were a folder.
        if (q9test::make_iso(root, dir / "disc.iso")) iso_area = (dir / "disc.iso").string() + "/TRACKS/US";
    }
};

// Built by the first test that asks and shared by the ones after it, so no test may change these
// trees; a test that needs to damage or remove a route builds its own.
const Area& area() {
    static const Area* a = new Area();  // the disc layer keeps the image open for the process
    return *a;
}

std::string last(const std::string& path) { return fs::path(path).filename().string(); }

TEST(TrackRegion, RoutesOfAnArea) {
    ASSERT_FALSE(area().iso_area.empty()) << "xorriso failed";
    for (const std::string& a : {area().area, area().iso_area}) {
        const auto routes = q9view::region_routes(a, "");
        // Five entries lie in the area and two are routes to show: C3_V2 gives way to C3_V1, and
        // EMPTY and NOTES.TXT hold no route.
        ASSERT_EQ(routes.size(), 2u) << a;
        EXPECT_EQ(last(routes[0]), "A1");
        EXPECT_EQ(last(routes[1]), "C3_V1");
        EXPECT_EQ(routes[0], a + "/A1");
        // A preferred name only moves its route to the front; the others follow and none is lost.
        const auto preferred = q9view::region_routes(a, "C3_V1");
        ASSERT_EQ(preferred.size(), 2u);
        EXPECT_EQ(last(preferred[0]), "C3_V1");
        EXPECT_EQ(last(preferred[1]), "A1");
        // A route folder, and what is no folder, have no routes.
        EXPECT_TRUE(q9view::region_routes(a + "/A1", "").empty());
        EXPECT_TRUE(q9view::region_routes(a + "/A1/STATIC.DAT", "").empty());
    }
}

TEST(TrackRegion, RouteDir) {
    const std::string& a = area().area;
    EXPECT_EQ(q9view::route_dir(a + "/C3_V1/STATIC.DAT"), a + "/C3_V1");
    EXPECT_EQ(q9view::route_dir(a + "/C3_V1/streamed.dat"), a + "/C3_V1");
    EXPECT_EQ(q9view::route_dir(a + "/C3_V1"), a + "/C3_V1");
    // An area stands for its first route in the order of region_routes, here A1.
    EXPECT_EQ(q9view::route_dir(a), a + "/A1");
    EXPECT_EQ(q9view::route_dir("PVEH/SPORT/CAR1.VGV"), "");
    EXPECT_EQ(q9view::route_dir("car2.vtv"), "");
    // A bare file name has no folder part to give back, so the name itself is returned, unlike the
    // car files above, which give an empty string.
    EXPECT_EQ(q9view::route_dir("STATIC.DAT"), "STATIC.DAT");
    // Only a dot in the last part of the path counts: the one in the folder b.c must not yield
    // "C/ROUTE.DAT".
    EXPECT_EQ(q9view::extension_upper("a/b.c/route.dat"), "DAT");
    EXPECT_EQ(q9view::extension_upper("route"), "");
}

TEST(TrackRegion, LoadsOneRouteOrACar) {
    const std::string& a = area().area;
    q9asset::Model m;
    std::string kind, err;
    ASSERT_TRUE(q9view::load_model(a + "/A1/STATIC.DAT", {}, m, kind, &err)) << err;
    EXPECT_EQ(kind, "track");
    EXPECT_EQ(m.draws.size(), 1u);
    EXPECT_EQ(m.textures.size(), 1u);
    // 3.984375 is 255/64, which a float holds exactly, so plain equality is enough.
    EXPECT_EQ(m.colour_scale, 3.984375f);

    q9test::TempDir dir;
    q9test::CarSpec car;
    car.lods.push_back(
        {0, {{0, -1, 127, {{q9test::dma_ret_packet(q9test::car_vif({q9test::car_strip(4, 1)})), {}, 0, 0x80}}}}});
    q9test::write_bytes(dir / "CAR1.VGV", q9test::build_car(car).bytes);
    ASSERT_TRUE(q9view::load_model(dir.file("CAR1.VGV"), {}, m, kind, &err)) << err;
    EXPECT_EQ(kind, "car");
    // The same Model was just filled with a track of one triangle. Four vertices, and not seven,
    // show that a load replaces what the model held.
    EXPECT_EQ(m.vertices.size(), 4u);
    // The name alone marks it as a car, so the error is about reading the file and not about an
    // unsupported kind.
    EXPECT_FALSE(q9view::load_model(dir.file("CAR2.VGV"), {}, m, kind, &err));
    EXPECT_EQ(err, "cannot read " + dir.file("CAR2.VGV"));

    // This folder holds only a car file, so it is neither a route nor an area of routes.
    EXPECT_FALSE(q9view::load_model(dir.str(), {}, m, kind, &err));
    EXPECT_EQ(err, "unsupported file " + dir.str() + " (q9view reads PVEH/*/CARn.VGV|VTV and TRACKS/<area>/<route>)");
}

TEST(TrackRegion, SharedTrianglesOnce) {
    for (const std::string& a : {area().area, area().iso_area}) {
        q9asset::Model m;
        std::string kind, err;
        testing::internal::CaptureStdout();
        const bool ok = q9view::load_model(a, {}, m, kind, &err);
        // The capture ends before the ASSERT below, which may leave the test; otherwise the output
        // of later tests would be swallowed.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(kind, "track");
        // A1 comes first in the area and keeps the shared floor; C3_V1 draws the same triangle and
        // adds nothing.
        EXPECT_NE(out.find("region: " + a + "/A1: 1 triangles kept, 0 already present\n"), std::string::npos) << out;
        EXPECT_NE(out.find("region: " + a + "/C3_V1: 0 triangles kept, 1 already present\n"), std::string::npos) << out;
        EXPECT_NE(out.find("region (all routes, shared triangles once): 2 routes, 1 triangles, 1 duplicates dropped, "
                           "1 draws, 1 textures, 3 vertices\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(m.indices.size(), 3u);
        // Two records remain although only one triangle is drawn, so a route whose triangles were
        // all dropped still leaves its record.
        EXPECT_EQ(m.track_records.size(), 2u);
        EXPECT_EQ(m.facts.at("units"), 2);  // summed over the routes
    }
}

// One version of each place: unit 5's floor claims its place; unit 6 of the
// same route may draw there, unit 8 may not, nor another route.
TEST(TrackRegion, OneVersionOfEachPlace) {
    q9test::TempDir dir;
    const fs::path us = dir / "US";
    // The three floors cover the same ground at heights 0, 1 and 2. As no two triangles are equal,
    // dropping shared ones cannot explain a missing floor; only the rule of places can.
    std::vector<TrackVertex> five = floor_triangle(0, 0, 0), six = floor_triangle(0, 1, 0),
                             eight = floor_triangle(0, 2, 0);
    write_route(us / "A1", route(9, {{5, five}, {6, six}, {8, eight}}));
    // The first floor spans x 0.5 to 2.5 and so overlaps the place A1 claimed at 0 to 2. It has
    // the same unit number, 5, but comes from another route, so it is dropped; the one at 40, 40
    // is on free ground.
    write_route(us / "B2", route(6, {{5, floor_triangle(0.5f, 3, 0)}, {2, floor_triangle(40, 0, 40)}}));
    q9view::LoadOptions o;
    o.one_version = true;
    q9asset::Model m;
    std::string kind, err;
    testing::internal::CaptureStdout();
    const bool ok = q9view::load_model(us.string(), o, m, kind, &err);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << err;
    // A triangle refused for its place is counted as "already present" too. A1 loses unit 8 and B2
    // its unit 5, which gives the 3 kept and 2 dropped of the summary line.
    EXPECT_NE(out.find("A1: 2 triangles kept, 1 already present"), std::string::npos) << out;
    EXPECT_NE(out.find("B2: 1 triangles kept, 1 already present"), std::string::npos) << out;
    EXPECT_NE(out.find("region (one version of each place): 2 routes, 3 triangles, 2 duplicates dropped"),
              std::string::npos)
        << out;
    std::vector<std::string> names;
    for (const auto& d : m.draws) names.push_back(d.name);
    // Draws follow the order of the routes first, so unit 2 of B2 comes after units 5 and 6 of A1.
    EXPECT_EQ(names, (std::vector<std::string>{"unit 5", "unit 6", "unit 2"}));
    // Without the mode every version stays.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(q9view::load_model(us.string(), {}, m, kind, &err)) << err;
    testing::internal::GetCapturedStdout();
    // Three floors of A1 and two of B2: none equals another, so nothing is shared.
    EXPECT_EQ(m.draws.size(), 5u);
}

TEST(TrackRegion, FailingRoutesAreSkipped) {
    q9test::TempDir dir;
    const fs::path us = dir / "US";
    q9test::BuiltTrack bad = route(1, {{0, floor_triangle(0, 0, 0)}});
    // Changes the version in the first byte of STATIC.DAT and leaves the rest as built, so that
    // the version check is the one that refuses the route.
    bad.static_dat[0] = 0x26;
    write_route(us / "A1", bad);
    write_route(us / "B1", route(1, {{0, floor_triangle(8, 0, 8)}}));
    q9asset::Model m;
    std::string kind, err;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(q9view::load_model(us.string(), {}, m, kind, &err)) << err;
    testing::internal::GetCapturedStdout();
    // The skipped route is reported on stderr while the region's own lines go to stdout, hence the
    // two captures. The load as a whole still succeeds with B1's single draw.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "region: " + (us / "A1").string() + " skipped: not a version 0x27 STATIC.DAT\n");
    EXPECT_EQ(m.draws.size(), 1u);

    // Only failing routes: nothing decoded.
    fs::remove_all(us / "B1");
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(q9view::load_model(us.string(), {}, m, kind, &err));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // With no route left the load fails, and the error names the area and not the route that
    // failed.
    EXPECT_EQ(err, "region " + us.string() + ": no route decoded");
}

TEST(TrackRegion, RouteFilesAreReadWithACap) {
    q9test::TempDir dir;
    const fs::path r = dir / "R1";
    write_route(r, route(1, {{0, floor_triangle(0, 0, 0)}}));
    // One byte over the cap. The route's own bytes stay in front and zeros follow.
    fs::resize_file(r / "STATIC.DAT", q9asset::kTrackMaxFileBytes + 1);  // sparse: nothing is written
    q9asset::Model m;
    std::string kind, err;
    EXPECT_FALSE(q9view::load_model(r.string(), {}, m, kind, &err));
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message.
    EXPECT_EQ(err.rfind("unsupported file ", 0), 0u) << err;
}

}  // namespace
