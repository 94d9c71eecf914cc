// Prototype-disc cars converted to the game's layout.
#include "asset/car_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "asset/car.h"
#include "asset/gs_memory.h"
#include "asset/model.h"
#include "tests/common/car_builder.h"
#include "tests/common/raster_builder.h"

namespace {

using q9asset::Bytes;
using q9asset::CarConvertInfo;
using q9test::CarList;
using q9test::CarMeshEntry;
using q9test::CarSpec;

// One mesh entry: a strip of n vertices wrapped in a packet that ends its DMA chain with a RET
// tag. The seed varies the strip, so a mesh taken from the wrong place shows up when vertices are
// compared.
CarMeshEntry mesh(size_t n, uint32_t seed) {
    CarMeshEntry e;
    e.packet = q9test::dma_ret_packet(q9test::car_vif({q9test::car_strip(n, seed)}));
    return e;
}

// The same meshes, lights and texture in the prototype layout (version 0x14
// or 0x15) or in the game's.
CarSpec meshes(uint32_t version) {
    CarSpec s;
    s.version = version;
    // The prototype's first LOD block starts at 0x16E0, which is 0x100 below the game's 0x17E0.
    // Most of the offsets checked in these tests differ by exactly that distance.
    if (version != 0x17) s.data_start = 0x16E0;
    // Version 0x14 stores list positions as file offsets; version 0x15 stores them relative to
    // their LOD block.
    s.absolute_lists = version == 0x14;
    // Two LOD blocks, three lists and four packets in all; the conversion test checks these
    // counts. LOD 1 is left out, so a block number with no data is covered too.
    s.lods.push_back({0, {{0, -1, 127, {mesh(5, 1), mesh(4, 2)}}, {10, -1, 1, {mesh(3, 3)}}}});
    s.lods.push_back({2, {{0, -1, 127, {mesh(6, 4)}}}});
    s.raster = q9test::build_raster(q9test::texture(q9asset::kPsmCt32, 2, 2, {1, 2, 3, 4})).bytes;
    return s;
}

// A car in the game's layout that carries engine sound, the part a prototype gets from its donor.
// Its single mesh uses a seed that meshes() does not, so donor geometry leaking into a result
// would not match.
std::vector<uint8_t> donor() {
    CarSpec s;
    s.lods.push_back({0, {{0, -1, 127, {mesh(3, 9)}}}});
    s.engine_sound = true;
    return q9test::build_car(s).bytes;
}

// Reads one LOD back with its texture decoded, using fresh GS memory so nothing carries over from
// an earlier read. A failed read is recorded but the model is still returned, so callers check
// sizes before they look inside it.
q9asset::Model read(const std::vector<uint8_t>& bytes, int lod) {
    q9asset::CarOptions o;
    o.lod = lod;
    o.decode_texture = 1;
    q9asset::GsMemory gs;
    q9asset::Model m;
    std::string err;
    EXPECT_TRUE(q9asset::read_car(Bytes(bytes), o, gs, m, &err)) << err;
    return m;
}

// Builds the same car in both prototype versions and in the game's layout, converts the
// prototypes, and requires the car reader to get identical vertices, indices and texels from both
// sides.
TEST(ConvertPrototypeCar, ReadsLikeTheSameCarInTheGameLayout) {
    const auto game = q9test::build_car(meshes(0x17)).bytes;
    const auto d = donor();
    for (uint32_t version : {0x15u, 0x14u}) {
        SCOPED_TRACE(version);
        const auto proto = q9test::build_car(meshes(version));
        EXPECT_TRUE(q9asset::car_is_prototype(Bytes(proto.bytes)));
        std::vector<uint8_t> out;
        CarConvertInfo info;
        // The converter returns its reason for refusing as text, and the empty string means
        // success. It is an ASSERT because the checks below read from out.
        ASSERT_EQ(q9asset::convert_prototype_car(Bytes(proto.bytes), Bytes(d), out, &info), "");
        EXPECT_FALSE(q9asset::car_is_prototype(Bytes(out)));
        EXPECT_EQ(Bytes(out).u32(0), 0x17u);
        // The word at 0x4C is the offset of LOD block 0: 0x16E0 + 0x100 = 0x17E0.
        EXPECT_EQ(Bytes(out).u32(0x4C), 0x17E0u);
        EXPECT_EQ(Bytes(out).u32(8), out.size());
        // The result is filled up to a multiple of 2048 bytes, and the size word at +8 counts that
        // filling.
        EXPECT_EQ(out.size() % 2048, 0u);
        EXPECT_EQ(info.version, version);
        EXPECT_EQ(info.lod_blocks, 2u);
        EXPECT_EQ(info.mesh_lists, 3u);
        EXPECT_EQ(info.mesh_packets, 4u);
        EXPECT_EQ(info.dropped_entries, 0);
        EXPECT_EQ(info.size, out.size());
        // Block and lists move up by the same 0x100, so the distance between them does not change.
        // Version 0x14 is left out because its absolute offsets have to be rewritten.
        if (version == 0x15) {  // relative list offsets stay as they were
            for (size_t i = 0; i < 18; ++i)
                EXPECT_EQ(Bytes(out).u32(0x17E0 + 4 * i), Bytes(proto.bytes).u32(0x16E0 + 4 * i)) << i;
        }
        for (int lod : {0, 2}) {
            const q9asset::Model a = read(out, lod), b = read(game, lod);
            // The sizes must agree before the memcmp, which takes its length from a alone and
            // would otherwise read past the end of b.
            ASSERT_EQ(a.vertices.size(), b.vertices.size());
            EXPECT_EQ(0, std::memcmp(a.vertices.data(), b.vertices.data(), a.vertices.size() * sizeof(a.vertices[0])));
            EXPECT_EQ(a.indices, b.indices);
            ASSERT_EQ(a.textures.size(), 1u);
            EXPECT_EQ(a.textures[0].levels[0].rgba, b.textures[0].levels[0].rgba);
        }
    }
}

// A file laid out by hand, so that the expected offsets are plain numbers and do not depend on the
// car builder.
TEST(ConvertPrototypeCar, AbsoluteListsBecomeRelative) {
    // Version 0x14: LOD block 0 at 0x16E0 (empty), LOD block 1 at 0x1800
    // whose list L0 lies at 0x2000.
    std::vector<uint8_t> p(0x2200, 0);
    q9test::set_u32(p, 0, 0x14);
    q9test::set_u32(p, 0x4C, 0x16E0);
    // LOD offsets are consecutive words from 0x4C, so 0x50 belongs to LOD 1.
    q9test::set_u32(p, 0x50, 0x1800);
    q9test::set_u32(p, 0x1800, 0x2000);
    // The list's first byte is its entry count, here a single entry.
    p[0x2000] = 1;
    p[0x2001] = 127;
    // Both 0x10 values are relative to the structure that holds them: the list at 0x2000 leads to
    // its entry at 0x2010, and the entry leads to its packet at 0x2020.
    q9test::set_u32(p, 0x2004, 0x10);
    q9test::set_u32(p, 0x2010, 0x10);
    const auto packet = mesh(4, 5).packet;
    std::copy(packet.begin(), packet.end(), p.begin() + 0x2020);
    std::vector<uint8_t> out;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(p), Bytes(donor()), out), "");
    EXPECT_EQ(Bytes(out).u32(0x50), 0x1900u);
    // 0x2000 - 0x1800 = 0x800. The shift by 0x100 cancels out, since block and list both move.
    EXPECT_EQ(Bytes(out).u32(0x1900), 0x800u);
    // Reading LOD 1 back follows the rewritten offsets all the way to the packet, whose strip has
    // 4 vertices.
    EXPECT_EQ(read(out, 1).vertices.size(), 4u);
}

// The sound tail is copied from the donor as one piece, and the two header words that point into
// it are moved along with it.
TEST(ConvertPrototypeCar, EngineSoundTail) {
    // A donor whose structures lie at 0x40000 and 0x3F000: the tail begins at
    // the smaller one.
    CarSpec s;
    s.lods.push_back({0, {{0, -1, 127, {mesh(3, 9)}}}});
    s.pad_to = 0x40100;
    std::vector<uint8_t> d = q9test::build_car(s).bytes;
    // A changing pattern makes a copy that is a few bytes off fail the comparison below.
    for (size_t i = 0x3F000; i < d.size(); ++i) d[i] = uint8_t(i * 7);
    // The word at +60 of a sound structure locates its entries. It is zeroed because the pattern
    // would otherwise be taken for an offset.
    for (size_t at : {0x3F000, 0x40000}) q9test::set_u32(d, at + 60, 0);
    // The larger offset goes in the first word, so taking the first word as the start of the tail
    // would give the wrong result. In the prototype layout 0x16E0 is already data, so this second
    // word exists just in the game's header.
    q9test::set_u32(d, 0x16DC, 0x40000);
    q9test::set_u32(d, 0x16E0, 0x3F000);
    const auto proto = q9test::build_car(meshes(0x15)).bytes;
    std::vector<uint8_t> out;
    CarConvertInfo info;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(proto), Bytes(d), out, &info), "");
    // From 0x3F000 to the end of the donor at 0x40100 is 0x1100 bytes.
    EXPECT_EQ(info.sound_size, 0x1100u);
    const size_t t = info.sound_offset;
    EXPECT_EQ(t % 16, 0u);
    // Each pointer keeps its distance from the start of the tail: the first lands 0x1000 past t,
    // the second on t itself.
    EXPECT_EQ(Bytes(out).u32(0x16DC), 0x40000 - 0x3F000 + t);
    EXPECT_EQ(Bytes(out).u32(0x16E0), t);
    EXPECT_TRUE(std::equal(d.begin() + 0x3F000, d.end(), out.begin() + long(t)));

    // 0x54 is the offset of LOD 2. A donor block inside the tail means the tail is not sound
    // alone, so the converter refuses and leaves out empty.
    q9test::set_u32(d, 0x54, 0x3F000);
    EXPECT_EQ(q9asset::convert_prototype_car(Bytes(proto), Bytes(d), out),
              "the donor's LOD block lies in its engine sound's tail");
    EXPECT_TRUE(out.empty());
}

// A bad packet in a header list shortens that list, while a bad packet in a LOD block makes the
// whole conversion fail (the "not RET" case in Failures).
TEST(ConvertPrototypeCar, HeaderListKeepsItsGoodEntries) {
    CarSpec s = meshes(0x15);
    CarList list{0, -1, 127, {}};
    for (uint32_t i = 0; i < 5; ++i) list.entries.push_back(mesh(3, 20 + i));
    // The DMA tag's id is in the top bits of byte 3 of the packet.
    list.entries[2].packet[3] = 0x10;  // a REF tag, not RET
    s.header_lists.push_back(list);
    s.header_lists.push_back({0, -1, 127, {mesh(3, 30)}});
    const auto proto = q9test::build_car(s);
    std::vector<uint8_t> out;
    CarConvertInfo info;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(proto.bytes), Bytes(donor()), out, &info), "");
    // The list is cut at its first bad entry: entries 2, 3 and 4 go, although 3 and 4 are sound,
    // and the count byte falls from 5 to 2.
    EXPECT_EQ(info.dropped_entries, 3);
    EXPECT_EQ(Bytes(out).u32(0x64), proto.header_list_at[0] + 0x100);
    EXPECT_EQ(out[proto.header_list_at[0] + 0x100], 2);
    EXPECT_EQ(out[proto.header_list_at[1] + 0x100], 1);
    // Three lists from the LOD blocks plus the two header lists; the shortened one still counts.
    EXPECT_EQ(info.mesh_lists, 5u);
    EXPECT_EQ(info.mesh_packets, 4u + 2u + 1u) << "the failing entry's packet is not counted";
}

// Absolute offsets outside the LOD blocks rise by 0x100 as well: the light groups, the two table
// words and the texture.
TEST(ConvertPrototypeCar, LightsAndTheTableMoveUp) {
    CarSpec s = meshes(0x15);
    s.lights = {{3, 2}, {17, 1}};
    s.table_entries = 3;
    const auto proto = q9test::build_car(s).bytes;
    std::vector<uint8_t> out;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(proto), Bytes(donor()), out), "");
    // Light group offsets are words from 0x1664, so group 3 is at +12 and group 17 at +68.
    for (size_t at : {size_t(0x1664 + 12), size_t(0x1664 + 68), size_t(0x16C0), size_t(0x16C4), size_t(0x60)})
        EXPECT_EQ(Bytes(out).u32(at), Bytes(proto).u32(at) + 0x100) << at;
    const size_t table = Bytes(proto).u32(0x16C0);
    // Table entries are 12 bytes long and hold a file offset at +8, which has to move as well as
    // the header words that lead to the table.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Bytes(out).u32(table + 0x100 + 12 * i + 8), table + 0x100);
    // Light counts are bytes from 0x16AC, one for each group. They are not offsets and stay as
    // they are.
    EXPECT_EQ(out[0x16AC + 3], 2);
}

TEST(ConvertPrototypeCar, TrailingZeros) {
    CarSpec s = meshes(0x15);
    s.trailing_zeros = 4096;
    const auto d = donor();
    std::vector<uint8_t> out;
    CarConvertInfo plain, with_table;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(q9test::build_car(meshes(0x15)).bytes), Bytes(d), out, &plain), "");
    const auto padded = q9test::build_car(s).bytes;
    CarConvertInfo dropped;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(padded), Bytes(d), out, &dropped), "");
    EXPECT_EQ(dropped.data_end, plain.data_end) << "zeros past the last structure are dropped";
    s.table_entries = 1;
    const auto tabled = q9test::build_car(s).bytes;
    ASSERT_EQ(q9asset::convert_prototype_car(Bytes(tabled), Bytes(d), out, &with_table), "");
    // The kept size is rounded up to a multiple of 16, so 100 bytes would become 112.
    EXPECT_EQ(with_table.data_end, (tabled.size() + 15) / 16 * 16) << "with the table set, the whole file is kept";
}

TEST(ConvertPrototypeCar, GameRoomForACar) {
    // Result length = prototype (table set, kept whole) + 256 + the donor's tail.
    auto convert = [](size_t proto_size, size_t tail, std::vector<uint8_t>& out) {
        CarSpec s = meshes(0x15);
        // Without the table the zeros added by pad_to would be dropped, and the result's length
        // could not be steered.
        s.table_entries = 1;
        s.pad_to = proto_size;
        CarSpec ds;
        ds.lods.push_back({0, {{0, -1, 127, {mesh(3, 9)}}}});
        ds.engine_sound = true;
        const auto built = q9test::build_car(ds);
        std::vector<uint8_t> d = built.bytes;
        // Sets the donor's tail to exactly the wanted length, counted from its sound structure,
        // and then brings the size word at +8 up to date.
        d.resize(built.sound + tail, 0);
        q9test::set_u32(d, 8, uint32_t(d.size()));
        return q9asset::convert_prototype_car(Bytes(q9test::build_car(s).bytes), Bytes(d), out);
    };
    std::vector<uint8_t> out;
    // 465552 + 256 + 192 = 466000, which rounds up to 228 * 2048 = 466944, exactly the limit.
    ASSERT_EQ(convert(466000 - 256 - 192, 192, out), "");
    EXPECT_EQ(out.size(), 466944u);
    EXPECT_EQ(Bytes(out).u32(8), 466944u);
    // One byte over: 466496 + 256 + 193 = 466945, given in the message after rounding up to a
    // multiple of 16, 466960.
    EXPECT_EQ(convert(466945 - 256 - 193, 193, out),
              "too big for the game's car memory (466960 bytes, at most 466944)");
    EXPECT_TRUE(out.empty());
}

// Each case spoils one thing in fresh copies of a good prototype and donor, and expects the exact
// reason back.
TEST(ConvertPrototypeCar, Failures) {
    const auto good = q9test::build_car(meshes(0x15));
    const std::vector<uint8_t> d = donor();
    const size_t sound = Bytes(d).u32(0x16DC);
    const size_t lod = good.lod[0];
    // Version 0x15 lists are relative, so the block's own offset is added to get the list's place
    // in the file.
    const size_t list = lod + Bytes(good.bytes).u32(lod);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>& proto, std::vector<uint8_t>& donor)> spoil;
        std::string reason;
    };
    using V = std::vector<uint8_t>;
    // An empty reason means the text contains an offset of this fixture and is looked up by case
    // name in derived.
    const std::vector<Case> cases = {
        {"short", [](V& p, V&) { p.resize(5927); }, "too short for a prototype vehicle file"},
        {"version", [](V& p, V&) { q9test::set_u32(p, 0, 0x16); },
         "not a prototype vehicle file (version 0x16; 0x14 / 0x15 are converted)"},
        {"layout", [](V& p, V&) { q9test::set_u32(p, 0x4C, 0x16F0); },
         "not the prototype layout (its first LOD block at 0x16F0, not 0x16E0)"},
        {"donor header", [](V&, V& dd) { dd.resize(50); }, "the donor: too short for a vehicle file header"},
        {"donor version", [](V&, V& dd) { q9test::set_u32(dd, 0, 0x16); },
         "the donor is not a game car file (version 0x16)"},
        {"no engine sound",
         [](V&, V& dd) {
             // Both words have to be cleared, since either one can point at a sound structure.
             q9test::set_u32(dd, 0x16DC, 0);
             q9test::set_u32(dd, 0x16E0, 0);
         },
         "the donor has no engine sound (+0x16DC / +0x16E0 are 0: a traffic vehicle's file?)"},
        {"sound past the end",
         [](V&, V& dd) {
             // Both offsets are past the end; the message names the smaller one, which is the
             // donor's size.
             q9test::set_u32(dd, 0x16DC, uint32_t(dd.size()));
             q9test::set_u32(dd, 0x16E0, uint32_t(dd.size() + 16));
         },
         ""},
        {"sound in the header", [](V&, V& dd) { q9test::set_u32(dd, 0x16E0, 0x100); },
         "the donor's engine sound at 0x100 is outside its data"},
        {"structure short", [&](V&, V& dd) { q9test::set_u32(dd, 0x16E0, uint32_t(dd.size() - 67)); },
         ""},  // checked below by prefix
        {"entries outside", [&](V&, V& dd) { q9test::set_u32(dd, sound + 60, 0x10000); },
         "the donor's engine sound entries are outside its data"},
        {"sub-entries before the tail", [&](V&, V& dd) { q9test::set_u32(dd, sound + 80 + 8, uint32_t(-0x200)); },
         "the donor's engine sound sub-entries are outside its data"},
        {"data past the end", [&](V&, V& dd) { q9test::set_u32(dd, sound + 96, 0x1000); },
         "the donor's engine sound data is outside it"},
        {"donor texture in the tail", [&](V&, V& dd) { q9test::set_u32(dd, 0x60, uint32_t(sound)); },
         "the donor's data at +0x60 lies in its engine sound's tail"},
        {"donor lights in the tail", [&](V&, V& dd) { q9test::set_u32(dd, 0x1664 + 8, uint32_t(sound + 4)); },
         "the donor's lights lie in its engine sound's tail"},
        {"LOD past the end", [](V& p, V&) { q9test::set_u32(p, 0x58, uint32_t(p.size() - 8)); }, ""},
        {"negative count", [&](V& p, V&) { p[list] = 0x80; }, ""},
        {"not RET", [&](V& p, V&) { p[good.packets[0] + 3] = 0x10; }, ""},
        {"texture in the header", [](V& p, V&) { q9test::set_u32(p, 0x60, 0x200); },
         "the texture at 0x200 inside the header"},
        {"bad texture", [&](V& p, V&) { p[good.raster + 0x10] ^= 0xFF; }, ""},
        {"header list in the header", [](V& p, V&) { q9test::set_u32(p, 0x68, 0x10); },
         "the mesh list at +0x68 inside the header"},
        {"light group in the header", [](V& p, V&) { q9test::set_u32(p, 0x1664, 0x10); },
         "a light group inside the header"},
        {"light group past the end",
         [](V& p, V&) {
             // The group starts at an allowed place, so what fails is its length: 255 lights run
             // past the end of the file.
             q9test::set_u32(p, 0x1664, 0x16E0);
             p[0x16AC] = 255;
         },
         ""},
        {"table in the header", [](V& p, V&) { q9test::set_u32(p, 0x16C4, 0x20); },
         "the +0x16C0 table inside the header"},
        {"negative table count",
         [](V& p, V&) {
             // The offset itself is past the header, so it is the count that is refused: 0xFF is
             // -1 as a signed byte.
             q9test::set_u32(p, 0x16C0, 0x16E0);
             p[0x16C8] = 0xFF;
         },
         "the +0x16C0 table inside the header"},
        {"table entry past the end",
         [&](V& p, V&) {
             // A table over the raster header's unread word at +8.
             q9test::set_u32(p, 0x16C0, uint32_t(good.raster));
             // One entry, whose offset word at +8 then equals the file size, the first position
             // outside the file.
             p[0x16C8] = 1;
             q9test::set_u32(p, good.raster + 8, uint32_t(p.size()));
         },
         "a +0x16C0 table entry outside the file"},
    };
    // The reasons built from offsets of this fixture.
    auto hex = [](size_t v) {
        // Room for "0x", 16 hex digits and the terminator.
        char t[24];
        std::snprintf(t, sizeof t, "0x%zX", v);
        return std::string(t);
    };
    const std::map<std::string, std::string> derived = {
        {"sound past the end", "the donor's engine sound at " + hex(d.size()) + " is outside its data"},
        {"structure short", "the donor's engine sound structure at " + hex(d.size() - 67) + " is outside its data"},
        {"LOD past the end", "a LOD block at " + hex(good.bytes.size() - 8) + " outside the file"},
        {"negative count", "the mesh list at " + hex(list) + " has a negative count"},
        {"not RET", "the mesh at " + hex(good.packets[0]) + " is not a DMA RET packet"},
        {"bad texture", "the texture at " + hex(good.raster) + ": "},
        {"light group past the end", "a light group at 0x16E0 outside the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // out starts with some bytes in it, so finding it empty afterwards proves that the
        // converter cleared it.
        std::vector<uint8_t> p = good.bytes, dd = d, out = {1, 2, 3};
        c.spoil(p, dd);
        const std::string reason = q9asset::convert_prototype_car(Bytes(p), Bytes(dd), out);
        const std::string want = c.reason.empty() ? derived.at(c.name) : c.reason;
        // The texture's own error text follows this prefix, so just the start of the reason is
        // compared.
        if (std::string(c.name) == "bad texture")
            EXPECT_EQ(reason.rfind(want, 0), 0u) << reason;
        else
            EXPECT_EQ(reason, want);
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
