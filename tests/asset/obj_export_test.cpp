/*
 * Exports small models with write_obj and compares the resulting text files byte for byte, then
 * decodes the written picture to check its pixels. The failure cases also look at which files
 * exist afterwards, which fixes the order of writing: pictures, then the material file, then the
 * model file. Each test works in its own folder from fresh and removes it at the end.
 */
#include "asset/obj_export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "asset/png.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps runs that overlap apart, and a folder left by an earlier run with the same
// id is emptied first, because one test counts the files in it.
fs::path fresh(const char* name) {
    fs::path dir = fs::temp_directory_path() / (std::string("q9_obj_") + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Three vertices, nine indices and two draw ranges, with one plain RGBA texture and one compressed
// texture. The second and third vertices keep their defaults, which the expected text shows as
// zeros.
q9asset::Model sample_model() {
    q9asset::Model m;
    q9asset::Vertex a;
    a.pos[0] = 1.5f, a.pos[1] = -2.0f, a.pos[2] = 0.123456f;
    a.normal[0] = 0, a.normal[1] = 1, a.normal[2] = -0.5f;
    a.u = 0.5f, a.v = 0.25f;
    a.colour[0] = 255, a.colour[1] = 0, a.colour[2] = 128, a.colour[3] = 7;
    q9asset::Vertex b;
    m.vertices = {a, b, b};
    m.indices = {0, 1, 2, 2, 1, 0, 1, 2, 0};
    q9asset::DrawRange r1;
    r1.name = "L0";
    r1.texture = 1;
    // Starts at index 0, so it covers indices 0 to 6. The seventh has no partners and is dropped,
    // although the next range starts at that same index.
    r1.count = 7;  // two whole triangles
    q9asset::DrawRange r2;
    r2.name = "L1#2";
    r2.first = 6;
    r2.count = 3;
    m.draws = {r1, r2};
    q9asset::Model::Texture pixels;
    pixels.levels.resize(1);
    pixels.levels[0].width = 2, pixels.levels[0].height = 1;
    pixels.levels[0].rgba = {1, 2, 3, 4, 5, 6, 7, 8};
    q9asset::Model::Texture blocks;
    blocks.levels.resize(1);
    blocks.levels[0].width = 4, blocks.levels[0].height = 4, blocks.levels[0].format = q9asset::kImageBc1;
    // A BC1 block covers 4 x 4 pixels in 8 bytes, so one block is the whole picture.
    blocks.levels[0].blocks = std::make_shared<q9asset::BlockBytes>(8, 0);
    m.textures = {pixels, blocks};
    return m;
}

TEST(ObjExport, WritesModelMaterialsAndPictures) {
    fs::path dir = fresh("full");
    ASSERT_TRUE(q9asset::write_obj(sample_model(), dir.string(), "car"));
    // OBJ indices count from 1. v is flipped, so 0.25 becomes 0.75 and the default 0 becomes 1.
    // Colours are divided by 255, which turns 128 into 0.502, and the alpha of 7 is not written.
    EXPECT_EQ(slurp(dir / "car.obj"),
              "mtllib car.mtl\n"
              "v 1.50000 -2.00000 0.12346 1.000 0.000 0.502\n"
              "v 0.00000 0.00000 0.00000 0.000 0.000 0.000\n"
              "v 0.00000 0.00000 0.00000 0.000 0.000 0.000\n"
              "vt 0.50000 0.75000\n"
              "vt 0.00000 1.00000\n"
              "vt 0.00000 1.00000\n"
              "vn 0.0000 1.0000 -0.5000\n"
              "vn 0.0000 0.0000 0.0000\n"
              "vn 0.0000 0.0000 0.0000\n"
              "g L0\nusemtl tex1\n"
              "f 1/1/1 2/2/2 3/3/3\n"
              "f 3/3/3 2/2/2 1/1/1\n"
              "g L1#2\nusemtl untextured\n"
              "f 2/2/2 3/3/3 1/1/1\n");
    // The material for the compressed texture still names car_tex1.png, even though no such
    // picture is written.
    EXPECT_EQ(slurp(dir / "car.mtl"),
              "newmtl untextured\nKd 1 1 1\n"
              "newmtl tex0\nKd 1 1 1\nmap_Kd car_tex0.png\n"
              "newmtl tex1\nKd 1 1 1\nmap_Kd car_tex1.png\n");
    // The RGBA texture is a PNG; the compressed one writes none.
    std::string png = slurp(dir / "car_tex0.png");
    int w, h;
    std::vector<uint8_t> px;
    ASSERT_TRUE(q9asset::decode_png(reinterpret_cast<const uint8_t*>(png.data()), png.size(), w, h, px));
    EXPECT_EQ(px, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(fs::exists(dir / "car_tex1.png"));
    fs::remove_all(dir);
}

TEST(ObjExport, FailuresAndEmptyModels) {
    fs::path dir = fresh("fail");
    // No textures: no PNG, only the untextured material.
    q9asset::Model plain;
    ASSERT_TRUE(q9asset::write_obj(plain, dir.string(), "m"));
    EXPECT_EQ(slurp(dir / "m.mtl"), "newmtl untextured\nKd 1 1 1\n");
    EXPECT_EQ(slurp(dir / "m.obj"), "mtllib m.mtl\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);

    // A texture without levels stops the export before any later file.
    q9asset::Model m = sample_model();
    // Placed second, so the picture of texture 0 is already on disk when the export stops.
    m.textures.insert(m.textures.begin() + 1, q9asset::Model::Texture());
    EXPECT_FALSE(q9asset::write_obj(m, dir.string(), "nolevel"));
    EXPECT_TRUE(fs::exists(dir / "nolevel_tex0.png"));
    EXPECT_FALSE(fs::exists(dir / "nolevel.mtl"));

    // Pixels short of the stated size are refused, never read past.
    m = sample_model();
    // The level says 2 x 1 pixels, which needs 8 bytes of RGBA.
    m.textures[0].levels[0].rgba.resize(5);
    EXPECT_FALSE(q9asset::write_obj(m, dir.string(), "short"));

    // A missing folder, or folders in the way of the material or model file.
    EXPECT_FALSE(q9asset::write_obj(plain, (dir / "missing").string(), "m"));
    fs::create_directory(dir / "x.mtl");
    EXPECT_FALSE(q9asset::write_obj(plain, dir.string(), "x"));
    fs::create_directory(dir / "y.obj");
    EXPECT_FALSE(q9asset::write_obj(plain, dir.string(), "y"));
    EXPECT_TRUE(fs::exists(dir / "y.mtl"));

    // A range reaching past the index list writes the triangles it has.
    m = sample_model();
    m.textures.clear();
    // Starting at index 6, the range asks for indices up to 14, but the list ends at 8, so one
    // triangle remains.
    m.draws[1].count = 9;
    ASSERT_TRUE(q9asset::write_obj(m, dir.string(), "past"));
    std::string obj = slurp(dir / "past.obj");
    EXPECT_EQ(obj.substr(obj.rfind("untextured")), "untextured\nf 2/2/2 3/3/3 1/1/1\n");
    fs::remove_all(dir);
}

}  // namespace
