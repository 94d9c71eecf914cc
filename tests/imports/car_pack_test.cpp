// Car packs: the shape print against python3's, the names and paths a pack
// is made of, zip and folder packs collected (archives by zip and python3's
// zipfile), the scan's groups, kinds and reasons over a synthetic game, the
// writing of the chosen cars, and the import of car mod folders.
#include "imports/car_pack.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/paths.h"
#include "gfx/car_checks.h"
#include "gfx/custom_cars.h"
#include "imports/beta_files.h"
#include "imports/beta_installed.h"
#include "imports/car_pack_write.h"
#include "imports/custom_import.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/car_pack_support.h"
#include "tests/imports/prototype_support.h"

namespace q9launcher::carpack {
namespace {

namespace fs = std::filesystem;
namespace beta = q9asset::beta;
using q9test::CarVertex;

std::string text_of(const fs::path& p) {
    const std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// The output of a shell command line; empty when it fails.
std::string shell(const std::string& command) {
    // The output is kept only when the command ends with status 0. A script that prints something
    // and then fails therefore gives an empty string, the same as one that could not be started.
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    return ::pclose(pipe) == 0 ? out : std::string();
}

// ---- The shape print ----

// python3's print of the positions, each rounded through a 32-bit float:
// near points times 50, half away from zero, sorted, distinct, FNV-1a 64
// over struct.pack('<iii').
uint64_t python_print(const std::vector<CarVertex>& vertices) {
    // Nine significant digits are enough to write a 32-bit float and read the same value back, so
    // the script starts from exactly the coordinates that went into the car file. The comma after
    // the last point is allowed in a Python list.
    std::ostringstream points;
    points.precision(9);
    for (const CarVertex& v : vertices) points << "(" << v.x << "," << v.y << "," << v.z << "),";
    // A second, separate implementation of the print, so that model_print is not compared with
    // itself. One coordinate that is not below 50 drops its whole point. Rounding works on the
    // absolute value and puts the sign back, so that -12.5 becomes -13 and not -12. With no point
    // left the script prints 0, not the hash's starting value.
    const std::string script =
        "import math, struct\n"
        "pts = [" +
        points.str() +
        "]\n"
        "f32 = lambda v: struct.unpack('<f', struct.pack('<f', v))[0]\n"
        "def q(v):\n"
        "    v = f32(v)\n"
        "    if not abs(v) < 50: return None\n"
        "    r = math.floor(abs(v) * 50 + 0.5)\n"
        "    return int(r if v >= 0 else -r)\n"
        "t = sorted(set(tuple(q(c) for c in p) for p in pts if all(q(c) is not None for c in p)))\n"
        "h = 0xcbf29ce484222325\n"
        "for p in t:\n"
        "    for b in struct.pack('<iii', *p):\n"
        "        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF\n"
        "print(h if t else 0)\n";
    // The process id in the name keeps test processes that run at the same time from writing over
    // each other's script.
    const fs::path file = fs::temp_directory_path() / ("q9print-" + std::to_string(::getpid()) + ".py");
    q9test::write_bytes(file, script);
    const std::string out = shell("python3 '" + file.string() + "'");
    fs::remove(file);
    // All bits set stands for "python3 gave nothing". It differs from the 0 that means "no print",
    // and it keeps std::stoull from throwing on an empty string.
    return out.empty() ? ~uint64_t(0) : std::stoull(out);
}

// Only the position is filled in here; shaped_car writes the texture coordinates itself from the
// paint seed.
std::vector<CarVertex> at(const std::vector<std::array<float, 3>>& positions) {
    std::vector<CarVertex> out;
    for (const auto& p : positions) out.push_back(CarVertex{p[0], p[1], p[2]});
    return out;
}

// The third case needs the multiplication done in double. 0.01 as a 32-bit float is slightly less
// than 0.01, so times 50 it stays just under 0.5 and rounds to 0; a product rounded to 32 bits
// could reach 0.5 and give 1.
TEST(ModelPrint, AgreesWithPython) {
    const struct {
        std::vector<std::array<float, 3>> points;
        size_t count;
    } cases[] = {
        {{{0.25f, -0.25f, 0.125f}, {1, 2, 3}, {-1, -2, -3}}, 3},    // 13, -13, 6
        {{{49.99f, 0, 0}, {50, 0, 0}, {-50, 1, 1}, {0, 0, 0}}, 2},  // only 49.99 and 0 are near
        {{{-49.99f, 10, -3.3f}, {0.01f, 0.02f, 0.03f}, {7.77f, -7.77f, 0.5f}}, 3},
    };
    for (const auto& c : cases) {
        const std::vector<CarVertex> v = at(c.points);
        // Starts at a number that is no case's answer, so a count that model_print never wrote
        // would show. The count is of distinct near points: in the second case 50 and -50 lie on
        // the limit, which is already outside, and two of the four points remain.
        size_t count = 99;
        const uint64_t print = model_print(q9test::shaped_car(v), &count);
        EXPECT_NE(print, 0u);
        EXPECT_EQ(print, python_print(v));
        EXPECT_EQ(count, c.count);
    }
    // 0.25 -> 13, -0.25 -> -13, 0.125 -> 6: the same triple as (13, -13, 6) / 50.
    EXPECT_EQ(model_print(q9test::shaped_car(at({{0.25f, -0.25f, 0.125f}}))),
              model_print(q9test::shaped_car(at({{0.26f, -0.26f, 0.12f}}))));
}

TEST(ModelPrint, PaintOrderAndRepeatsDoNotCount) {
    const std::vector<CarVertex> v = at({{1, 2, 3}, {4, 5, 6}, {-7, 8, -9}, {0.5f, 0.5f, 0.5f}});
    const std::vector<uint8_t> plain = q9test::shaped_car(v, 1);
    const std::vector<uint8_t> painted = q9test::shaped_car(v, 9);
    // Guards the comparisons below: if the paint seed did not change the file, equal prints would
    // prove nothing.
    ASSERT_NE(plain, painted);
    // All four points in another order, with v[1] and v[3] given twice. Sorting and dropping
    // repeats must bring this back to the same list.
    std::vector<CarVertex> shuffled = {v[3], v[1], v[0], v[2], v[1], v[3]};
    const uint64_t print = model_print(plain);
    EXPECT_NE(print, 0u);
    EXPECT_EQ(model_print(painted), print);
    EXPECT_EQ(model_print(q9test::shaped_car(shuffled, 4)), print);
    // The smallest step that counts is 1/50: 0.5 becomes 25 and 0.52 becomes 26, so moving one
    // coordinate of one point by 0.02 gives another print.
    EXPECT_NE(model_print(q9test::shaped_car(at({{1, 2, 3}, {4, 5, 6}, {-7, 8, -9}, {0.5f, 0.5f, 0.52f}}))), print);
}

TEST(ModelPrint, NothingNearOrNoCarGivesNone) {
    size_t count = 5;
    // Each point has one coordinate at 50 or beyond, so none is left. The count must then be
    // written as 0 over the 5 it held, not left as it was.
    EXPECT_EQ(model_print(q9test::shaped_car(at({{50, 0, 0}, {0, -60, 0}, {1, 1, 1e9f}})), &count), 0u);
    EXPECT_EQ(count, 0u);
    std::vector<uint8_t> refused = q9test::mod_car(3);
    refused[0] = 0x30;  // a version read_car refuses
    EXPECT_EQ(model_print(refused), 0u);
    // Empty and meaningless bytes give the same 0 as a car with no near point, so a caller cannot
    // tell these cases apart by the print alone.
    EXPECT_EQ(model_print({}), 0u);
    EXPECT_EQ(model_print(q9test::pattern(9000, 3)), 0u);
}

// ---- The tables ----

TEST(CarPackTables, KnownPackAndPrints) {
    ASSERT_EQ(known_packs().size(), 1u);
    const KnownPack& pack = known_packs()[0];
    EXPECT_TRUE(pack.id.empty());
    EXPECT_TRUE(pack.name.empty());
    ASSERT_EQ(pack.cars.size(), 59u);
    // Groups run from 1 to 4 and index this array directly, so element 0 stays unused. The two
    // ASSERT lines in the loop come before the increment because a group outside the range would
    // write past the array.
    int groups[5] = {};
    std::set<uint64_t> hashes;
    for (size_t i = 0; i < pack.cars.size(); ++i) {
        const KnownCar& car = pack.cars[i];
        ASSERT_GE(car.group, 1);
        ASSERT_LE(car.group, 4);
        ++groups[car.group];
        if (i) {
            // Strictly ascending, so no slot appears twice. The order is that of text, not of
            // numbers: "COMP/CAR10" comes before "COMP/CAR2", which is why it is found at index 1
            // below.
            EXPECT_LT(pack.cars[i - 1].slot, car.slot);
        }
        EXPECT_FALSE(car.name.empty());
        hashes.insert(car.hash);
    }
    // The four counts add up to the 59 rows: 9 + 3 + 28 + 19.
    EXPECT_EQ(groups[1], 9);
    EXPECT_EQ(groups[2], 3);
    EXPECT_EQ(groups[3], 28);
    EXPECT_EQ(groups[4], 19);
    EXPECT_EQ(pack.cars[1].slot, "COMP/CAR10");
    EXPECT_EQ(pack.cars[1].name, "Dominator Compact");
    // This build knows none of the pack's files: the placeholder matches nothing.
    EXPECT_EQ(hashes, std::set<uint64_t>{0});

    // The prints must stand in the same order as the prototype table, one for each row with the
    // row's key. Adding or moving a row in one table means doing the same in the other.
    const std::vector<beta::Car>& table = beta::cars();
    ASSERT_EQ(beta_prints().size(), 11u);
    ASSERT_EQ(table.size(), 11u);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(beta_prints()[i].key, table[i].key());
        EXPECT_EQ(beta_prints()[i].print, 0u);
    }
}

// ---- Names and paths ----

TEST(CarPackNames, FilesPathsAndPackNames) {
    // The name is judged by its ending and in any case, so "myvlist.bin" passes although it is not
    // VLIST.BIN itself. A name that only contains such an ending, like "car7.vgv.bak", or that has
    // no dot, like "vgv", is left.
    for (const char* taken : {"a/car7.vgv", "X.VTV", "b.hwd", "c.Lwd", "PVEH/VLIST.BIN", "myvlist.bin", "x/vdb.xml"}) {
        EXPECT_TRUE(is_pack_file_name(taken)) << taken;
    }
    for (const char* left : {"readme.txt", "car7.vgv.bak", "VLIST.BIN.txt", "vgv", ""}) {
        EXPECT_FALSE(is_pack_file_name(left)) << left;
    }

    // The defaults let a refused path be written as the path and false alone. Accepted paths show
    // that folders above the class do not matter, that a backslash separates like a slash, and
    // that the three parts come back in upper case. The refused ones show that the number has no
    // leading zero and stops at 99.
    const struct {
        const char* path;
        bool ok;
        const char* cls = "";
        const char* stem = "";
        const char* ext = "";
    } paths[] = {
        {"COMP/CAR7.VGV", true, "COMP", "CAR7", "VGV"},
        {"mods\\comp\\car7.vgv", true, "COMP", "CAR7", "VGV"},
        {"x/y/hevy/car36.hwd", true, "HEVY", "CAR36", "HWD"},
        {"TSPC/CAR99.LWD", true, "TSPC", "CAR99", "LWD"},
        {"SPRT/CAR1.vtv", true, "SPRT", "CAR1", "VTV"},
        {"CAR7.VGV", false},
        {"COMP/CAR07.VGV", false},
        {"COMP/CAR100.VGV", false},
        {"FOO/CAR7.VGV", false},
        {"COMP/CAR7.BIN", false},
        {"COMP/CAR7", false},
        {"COMP/CARX.VGV", false},
    };
    for (const auto& p : paths) {
        std::string c, s, e;
        ASSERT_EQ(parse_pack_car_path(p.path, c, s, e), p.ok) << p.path;
        // The parts are compared only for an accepted path; what a refused one leaves in the three
        // strings is not tested.
        if (!p.ok) continue;
        EXPECT_EQ(c, p.cls);
        EXPECT_EQ(s, p.stem);
        EXPECT_EQ(e, p.ext);
    }

    // Longer than the 48 characters a pack name may have, so the result must be cut.
    const std::string sixty(60, 'a');
    const struct {
        std::string raw;
        std::string clean;
    } names[] = {
        {"  ...My:Pack?. ", "MyPack"},
        {". . .", "Car pack"},
        {"", "Car pack"},
        {sixty, std::string(48, 'a')},
        {"a\x01<b>|c\x7f/d", "abcd"},
        {"Best.Cars", "Best.Cars"},
        {"Caf\xc3\xa9 cars", "Caf\xc3\xa9 cars"},
        // Names no folder may have.
        {"CON", "Car pack"},
        {"lpt1.x", "Car pack"},
        {"a\xff", "Car pack"},
        // A race class's name would be read as a class folder.
        {"COMP", "COMP pack"},
        {" hevy.", "hevy pack"},
        {"Supr", "Supr pack"},
        {"TSPC", "TSPC"},
        {"COMP2", "COMP2"},
    };
    // The name becomes a folder below the custom cars. Spaces and dots go from both ends, while a
    // dot in the middle stays, as in "Best.Cars". Characters a file name may not hold are dropped,
    // not replaced. When nothing usable is left the name is "Car pack". A class name gets " pack"
    // after it with its own case kept, so "hevy" gives "hevy pack".
    for (const auto& n : names) EXPECT_EQ(clean_pack_name(n.raw), n.clean) << n.raw;
}

TEST(CarPackNames, GameCarNamesAndInstalledKeys) {
    const std::vector<std::string> names = q9test::fixture_car_names();
    EXPECT_EQ(game_car_name(names, "COMP/CAR1"), "Compact Type 1");
    // The names form one running list over the classes, so the third MSCL car is the 13th name and
    // not the third. A slot without a place in the list gives an empty name, even between slots
    // that have one: HEVY/CAR36 is named and HEVY/CAR11 is not.
    EXPECT_EQ(game_car_name(names, "MSCL/CAR3"), "Car 13");
    EXPECT_EQ(game_car_name(names, "HEVY/CAR36"), "Car 55");
    EXPECT_EQ(game_car_name(names, "HEVY/CAR11"), "");
    EXPECT_EQ(game_car_name(names, "COMP/X"), "");
    // The place worked out for this slot lies beyond a list of one name, and the answer must be
    // empty, not a read past the end.
    EXPECT_EQ(game_car_name({"short"}, "MSCL/CAR3"), "");

    // Nothing below names this object: it works by being alive, so it has to stand before the
    // calls and last until the end of the test.
    q9test::FixtureTables tables;
    EXPECT_TRUE(beta_key_imported({"jun21-hevy-car4"}, "jun21-hevy-car4"));
    EXPECT_FALSE(beta_key_imported({"jun21-hevy-car4"}, "jun21-mscl-car2"));
    // The June 8 Muscle 2 is superseded by the June 21 one.
    EXPECT_TRUE(beta_key_imported({"jun21-mscl-car2"}, "jun08-mscl-car2"));
    // Superseding goes one way. Having the later car counts as having the earlier one, but the
    // earlier one does not stand in for the later.
    EXPECT_FALSE(beta_key_imported({"jun08-mscl-car2"}, "jun21-mscl-car2"));
}

// ---- Collecting a pack ----

std::vector<std::string> names_of(const std::vector<File>& files) {
    std::vector<std::string> out;
    for (const File& f : files) out.push_back(f.name);
    return out;
}

// Each file of the tree tests one rule of the collecting: the name, the size limit, the depth, an
// empty file or a link. The folder test and the archive test then read the same tree, so the
// differences between their expected lists are the differences between the two collectors.
class CarPackCollect : public ::testing::Test {
protected:
    // The same tree as a folder and as archives.
    void SetUp() override {
        put("COMP/CAR7.VGV", q9test::mod_car(1));
        put("COMP/CAR7.HWD", q9test::sound_bank(1));
        put("readme.txt", std::vector<uint8_t>(10, 'r'));
        // One byte over the limit and, on the next line, exactly at it: the limit itself is still
        // allowed, so CAR2 is taken and CAR1 is not.
        put("BIG/COMP/CAR1.VGV", std::vector<uint8_t>(kPackFileCap + 1, 1));
        put("BIG/COMP/CAR2.VGV", std::vector<uint8_t>(kPackFileCap, 2));
        put("a/b/c/d/e/COMP/CAR3.VGV", q9test::mod_car(3));    // six folders deep: taken
        put("a/b/c/d/e/f/COMP/CAR4.VGV", q9test::mod_car(4));  // seven: left out
        put("empty/COMP/CAR5.VGV", {});
        put("PVEH/VLIST.BIN", q9test::pattern(100, 1));
        // The link's own name ends in .VGV and its target is a file that is taken, so it is left
        // out only for being a link. It comes after the files because the tree's folder has to
        // exist first.
        fs::create_symlink(tree() / "COMP" / "CAR7.VGV", tree() / "LINK.VGV");
    }
    fs::path tree() { return tmp_.path() / "MyPack"; }
    void put(const std::string& rel, const std::vector<uint8_t>& bytes) { q9test::write_bytes(tree() / rel, bytes); }
    q9test::TempDir tmp_;
};

TEST_F(CarPackCollect, AFolderPack) {
    std::vector<File> files;
    collect_folder_pack(tree(), files);
    std::vector<std::string> names = names_of(files);
    // A folder is read in no fixed order, so the names are sorted before comparing. Sorting by
    // byte value puts upper case before lower case, hence "a/b/..." at the end of the expected
    // list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"BIG/COMP/CAR2.VGV", "COMP/CAR7.HWD", "COMP/CAR7.VGV", "PVEH/VLIST.BIN",
                                               "a/b/c/d/e/COMP/CAR3.VGV"}));
    // The name list alone would pass with the wrong contents, so one file's bytes are compared as
    // well.
    for (const File& f : files) {
        if (f.name == "COMP/CAR7.VGV") {
            EXPECT_EQ(f.bytes, q9test::mod_car(1));
        }
    }
    // A folder that is not there gives nothing.
    files.clear();
    collect_folder_pack(tmp_.path() / "none", files);
    EXPECT_TRUE(files.empty());
}

TEST_F(CarPackCollect, AnArchiveByZip) {
    const fs::path zip = tmp_.path() / "MyPack.zip";
    // zip runs inside the tree so that the stored names start at the pack's own folders. The -y
    // option stores the link as a link; without it zip would store the target's bytes under the
    // link's name, and LINK.VGV would be an ordinary entry.
    ASSERT_TRUE(
        q9test::run_tool({"sh", "-c", "cd '" + tree().string() + "' && zip -q -r -y '" + zip.string() + "' ."}));
    std::vector<File> files;
    std::string err;
    ASSERT_TRUE(collect_zip_pack(zip, files, &err)) << err;
    std::vector<std::string> names = names_of(files);
    std::sort(names.begin(), names.end());
    // zip stores "./"-less names; the link entry and the big entry are left out;
    // an archive has no depth limit and keeps the empty file.
    EXPECT_EQ(names, (std::vector<std::string>{"BIG/COMP/CAR2.VGV", "COMP/CAR7.HWD", "COMP/CAR7.VGV", "PVEH/VLIST.BIN",
                                               "a/b/c/d/e/COMP/CAR3.VGV", "a/b/c/d/e/f/COMP/CAR4.VGV",
                                               "empty/COMP/CAR5.VGV"}));
}

TEST_F(CarPackCollect, NamesZipWillNotWrite) {
    const fs::path zip = tmp_.path() / "odd.zip";
    // Five of the six names must be skipped: one climbs out with "..", one is absolute, one holds
    // a control character, one ends in a slash like a folder, and one has a drive letter. The
    // doubled backslash lets Python, not C++, turn \x01 into the character.
    const std::string script =
        "import zipfile\n"
        "z = zipfile.ZipFile('" +
        zip.string() +
        "', 'w', zipfile.ZIP_DEFLATED)\n"
        "for n in ['../x/COMP/CAR1.VGV', '/abs/COMP/CAR2.VGV', 'a\\x01b/COMP/CAR3.VGV',\n"
        "          'COMP/CAR4.VGV/', 'c:/COMP/CAR5.VGV', 'ok/COMP/CAR6.VGV']:\n"
        "    z.writestr(n, b'x' * 200)\n"
        "z.close()\n";
    q9test::write_bytes(tmp_.path() / "odd.py", script);
    ASSERT_TRUE(q9test::run_tool({"python3", (tmp_.path() / "odd.py").string()}));
    std::vector<File> files;
    // Odd names are passed over one by one and do not fail the archive. The data is 200 letters
    // and no vehicle file, yet CAR6 is taken: collecting goes by name and size, and the contents
    // are judged later by the scan.
    ASSERT_TRUE(collect_zip_pack(zip, files));
    EXPECT_EQ(names_of(files), std::vector<std::string>{"ok/COMP/CAR6.VGV"});
}

TEST_F(CarPackCollect, TheTotalEndsTheTaking) {
    const fs::path small = tmp_.path() / "small";
    for (int i = 1; i <= 4; ++i)
        q9test::write_bytes(small / ("COMP/CAR" + std::to_string(i) + ".VGV"), q9test::pattern(100, i));
    std::vector<File> files;
    // Files of 100 bytes against a total of 250: two make 200, and a third would make 300, so two
    // are taken. Which two is not checked, since the folder's order is not fixed.
    collect_folder_pack(small, files, 250);
    EXPECT_EQ(files.size(), 2u);
    const fs::path zip = tmp_.path() / "small.zip";
    ASSERT_TRUE(q9test::run_tool({"sh", "-c", "cd '" + small.string() + "' && zip -q -r '" + zip.string() + "' COMP"}));
    files.clear();
    // Here the total is 300 and three files fill it exactly, so reaching the total is allowed and
    // only going over it ends the taking. The null shows that the caller may do without the error
    // text.
    ASSERT_TRUE(collect_zip_pack(zip, files, nullptr, 300));
    EXPECT_EQ(files.size(), 3u);
}

// ---- The scan ----

class CarPackScan : public ::testing::Test {
protected:
    // Each test starts with a fresh game tree, while the folders of the custom and BETA cars do
    // not exist until a test or an import makes them. The scan has to cope with that.
    void SetUp() override { q9test::make_named_game(game_); }
    // Runs the scan with this fixture's folders. The tables can be replaced by a test's own,
    // because the prints and hashes needed to match synthetic cars can only be worked out at run
    // time. Without game data both callbacks stay empty functions, not functions that fail.
    Pack scan(std::vector<File> files, const std::vector<Print>& prints = beta_prints(),
              const std::vector<KnownPack>& known = known_packs(), bool with_game = true) {
        const std::string game = game_.string();
        ReadGameFile read;
        GameCarName name;
        if (with_game) {
            // The path is captured by value, so the callback does not depend on this function's
            // locals. An empty file counts as one the game does not have.
            read = [game](const std::string& rel, std::vector<uint8_t>& bytes) {
                bytes = q9test::read_bytes(fs::path(game) / rel);
                return !bytes.empty();
            };
            name = [](const std::string& key) { return game_car_name(q9test::fixture_car_names(), key); };
        }
        // The raw name goes in unclean and comes out as "MyPack", which is why the expected car
        // names end in "(MyPack)".
        return scan_car_pack(std::move(files), "  My:Pack ", read, name, custom(), betas(), prints, known);
    }
    fs::path custom() { return tmp_.path() / "data" / "cars" / "custom"; }
    fs::path betas() { return tmp_.path() / "data" / "cars" / "beta"; }

    q9test::FixtureTables tables_;
    q9test::TempDir tmp_;
    // Built from tmp_, so it must stay declared after it: members are set up in the order they are
    // declared.
    fs::path game_ = tmp_.path() / "game";
};

// One expected item. hwd and lwd are places in the pack's file list, with -1 for no companion. In
// the lists below, kind 0 goes with a reason not to import, 1 is a custom car, 2 a BETA car known
// by its shape and 3 a prototype file. Group 0 holds the BETA and prototype cars, 1 to 4 come from
// a known pack's table, and 5 is the rest.
struct Expected {
    std::string file;
    std::string key;
    std::string name;
    int32_t group;
    int32_t kind;
    std::string reason;
    bool chosen;
    int64_t hwd = -1;
    int64_t lwd = -1;
    std::string beta_key = {};
};

// Items are compared by position, so their order is part of what is tested: they follow the order
// of the files. An ASSERT that fails here leaves only this helper, and the calling test goes on.
void expect_items(const Pack& pack, const std::vector<Expected>& expected) {
    ASSERT_EQ(pack.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const Item& item = pack.items[i];
        const Expected& e = expected[i];
        EXPECT_EQ(item.file, e.file) << i;
        EXPECT_EQ(item.key, e.key) << e.file;
        EXPECT_EQ(item.name, e.name) << e.file;
        EXPECT_EQ(item.group, e.group) << e.file;
        EXPECT_EQ(item.kind, e.kind) << e.file;
        EXPECT_EQ(item.reason, e.reason) << e.file;
        EXPECT_EQ(item.chosen, e.chosen) << e.file;
        EXPECT_EQ(item.hwd, e.hwd) << e.file;
        EXPECT_EQ(item.lwd, e.lwd) << e.file;
        EXPECT_EQ(item.beta_key, e.beta_key) << e.file;
        // The cast on the next line would turn a negative index into a huge one, so it is ruled
        // out first.
        ASSERT_GE(item.model, 0);
        EXPECT_EQ(pack.files[size_t(item.model)].name, item.file);
        const auto& b = pack.files[size_t(item.model)].bytes;
        // Works the hash out again from the file the item points to, so an item with the right
        // name but another file's hash fails.
        EXPECT_EQ(item.hash, beta::fnv1a64(b.data(), b.size()));
    }
}

TEST_F(CarPackScan, EveryKindOfFile) {
    const std::vector<CarVertex> van = at({{1, 1, 1}, {2, 0, 1}, {0, 2, 1}, {-3, 1, 0.5f}});
    // The first print matches no car here, so hevy/car4.vgv has to be recognised by other means
    // than its shape. The second is taken from the van's own points and lets two paints of that
    // shape match.
    const std::vector<Print> prints{{"jun21-hevy-car4", 12345},
                                    {"jun21-hevy-car5", model_print(q9test::shaped_car(van))}};
    // The numbers in the comments are the places that hwd and lwd refer to. MSCL/CAR3 thus expects
    // 9 and 10, the second found although it lies under another folder. Of the 20 files, 11 become
    // items, four are sound banks, two become notes, and the last three give nothing because their
    // class folder or car name is not usable.
    std::vector<File> files{
        {"COMP/CAR7.VGV", q9test::game_car7()},                     // 0: the game's own
        {"twice/COMP/CAR7.VGV", q9test::game_car7()},               // 1: the same again
        {"MSCL/CAR3.VGV", q9test::mod_car(21)},                     // 2: a car of its own
        {"SPRT/CAR2.VGV", q9test::mod_car(21)},                     // 3: the same bytes again
        {"hevy/car4.vgv", q9test::fixture_car("jun21-hevy-car4")},  // 4: a prototype-layout table car
        {"MSCL/CAR2.VGV", q9test::prototype_car(0x15, 77)},         // 5: a prototype file the table lacks
        {"COMP/CAR2.VGV", q9test::pattern(100, 5)},                 // 6: no vehicle file
        {"HEVY/CAR5.VGV", q9test::shaped_car(van, 1)},              // 7: a cut car by its shape
        {"x/HEVY/CAR5.VGV", q9test::shaped_car(van, 2)},            // 8: the same shape, other paint
        {"MSCL/CAR3.HWD", q9test::sound_bank(33)},                  // 9: a companion
        {"elsewhere/MSCL/CAR3.LWD", q9test::sound_bank(34)},        // 10: a companion in another folder
        {"COMP/CAR7.HWD", q9test::sound_bank(7)},                   // 11: the game's own bank
        {"PVEH/VLIST.BIN", q9test::pattern(50, 1)},                 // 12: a note
        {"stuff/cars-VDB.XML", q9test::pattern(50, 2)},             // 13: a note
        {"TSPC/CAR1.VGV", q9test::mod_car(5)},                      // 14: no item
        {"CAR9.VGV", q9test::mod_car(6)},                           // 15: no class folder
        {"COMP/CAR07.VGV", q9test::mod_car(8)},                     // 16: no car name
        {"SUPR/CAR4.VTV", q9test::pattern(6000, 9)},                // 17: a traffic file refused
        {"COMP/CAR8.VGV", q9test::mod_car(23)},                     // 18: with the game's bank refused
        {"COMP/CAR8.HWD", q9test::sound_bank(7)},                   // 19
    };
    // The game's own bank for COMP/CAR8 too.
    q9test::write_bytes(game_ / "PVEH" / "COMP" / "CAR8.HWD", q9test::sound_bank(7));
    // COMP/CAR8 is a new car whose bank equals the one the game has, so the item must come out
    // with hwd -1 while still being importable. Two other files are refused for what came before
    // them in the same pack: SPRT/CAR2 has the bytes of MSCL/CAR3, and the second van has the
    // shape of the first.
    const Pack pack = scan(std::move(files), prints);
    EXPECT_EQ(pack.name, "MyPack");
    EXPECT_EQ(pack.known, "");
    // Files that give no item stay in the list. Dropping them would shift the places that model,
    // hwd and lwd hold.
    EXPECT_EQ(pack.files.size(), 20u);
    // The full reason is asked from the checker itself, so that the test follows its wording; only
    // the first 18 characters, "not a vehicle file", are fixed here.
    const std::string traffic_reason = q9native::check_vehicle_file(q9test::pattern(6000, 9));
    EXPECT_EQ(traffic_reason.substr(0, 18), "not a vehicle file");
    expect_items(pack, {
                           {"COMP/CAR7.VGV", "COMP/CAR7", "", 5, 0, "already in the game", true},
                           {"twice/COMP/CAR7.VGV", "COMP/CAR7", "", 5, 0, "already in the game", true},
                           {"MSCL/CAR3.VGV", "MSCL/CAR3", "Car 13 (MyPack)", 5, 1, "", true, 9, 10},
                           {"SPRT/CAR2.VGV", "SPRT/CAR2", "", 5, 0, "already imported", true},
                           {"hevy/car4.vgv", "HEVY/CAR4", "HEVY/CAR4 (prototype)", 0, 3, "", true},
                           {"MSCL/CAR2.VGV", "MSCL/CAR2", "MSCL/CAR2 (prototype)", 0, 3, "", true},
                           {"COMP/CAR2.VGV", "COMP/CAR2", "", 5, 0, "too short for a vehicle file", true},
                           {"HEVY/CAR5.VGV", "HEVY/CAR5", "Van", 0, 2, "", true, -1, -1, "jun21-hevy-car5"},
                           {"x/HEVY/CAR5.VGV", "HEVY/CAR5", "Van", 0, 0, "already a BETA car (Van)", true, -1, -1,
                            "jun21-hevy-car5"},
                           {"SUPR/CAR4.VTV", "SUPR/CAR4", "", 5, 0, traffic_reason, true},
                           {"COMP/CAR8.VGV", "COMP/CAR8", "Car 8 (MyPack)", 5, 1, "", true},
                       });
    // Notes keep the file's path as the pack spells it and are recognised by the ending of the
    // name: cars-VDB.XML counts as well as VLIST.BIN.
    ASSERT_EQ(pack.notes.size(), 2u);
    EXPECT_EQ(pack.notes[0].file, "PVEH/VLIST.BIN");
    EXPECT_EQ(pack.notes[0].text, "the pack's vehicle list: not used (the game's own is kept)");
    EXPECT_EQ(pack.notes[1].file, "stuff/cars-VDB.XML");
    EXPECT_EQ(pack.notes[1].text, "the pack's handling and camera values: not applied (the game's own are kept)");
}

TEST_F(CarPackScan, InstalledCarsAndNoGameData) {
    // A custom car installed before, and the June 21 SUV as a BETA car.
    q9test::write_bytes(custom() / "Old" / "COMP-CAR3" / "car.vgv", q9test::mod_car(31));
    // The installed car sits two folders down, pack then slot, and its car.vgv has the bytes of
    // the pack's COMP/CAR3.VGV. The match is on the bytes: neither the file name nor the pack name
    // is the same.
    q9test::write_bytes(custom() / "Old" / "COMP-CAR3" / "car.ini",
                        std::string("donor = COMP/CAR3\nmodel = car.vgv\n"));
    // Installed through the real importer, so that the BETA folder looks as it does after use. It
    // reads the game tree, which is why the game is needed here although the scan below runs
    // without it.
    const beta::Result r =
        beta::import_bytes("HEVY/CAR4.VGV", q9test::fixture_car("jun21-hevy-car4"), game_.string(), betas());
    ASSERT_EQ(r.added.size(), 1u) << (r.messages.empty() ? r.error : r.messages[0]);
    std::vector<File> files{
        {"COMP/CAR3.VGV", q9test::mod_car(31)},
        {"HEVY/CAR4.VGV", q9test::fixture_car("jun21-hevy-car4")},
        {"COMP/CAR7.VGV", q9test::game_car7()},
        {"MSCL/CAR9.VGV", q9test::mod_car(32)},
    };
    const Pack pack = scan(std::move(files), beta_prints(), known_packs(), false);
    // The SUV now carries its table name and key, where the same file, not yet installed, was
    // called "HEVY/CAR4 (prototype)" in the test above. MSCL/CAR9 shows the fallback for names:
    // with no name callback the slot itself is used.
    expect_items(pack, {
                           {"COMP/CAR3.VGV", "COMP/CAR3", "", 5, 0, "already imported", true},
                           {"HEVY/CAR4.VGV", "HEVY/CAR4", "SUV", 0, 0, "already a BETA car (SUV)", true, -1, -1,
                            "jun21-hevy-car4"},
                           // Without game data nothing is the game's own, and cars are named by their slot.
                           {"COMP/CAR7.VGV", "COMP/CAR7", "COMP/CAR7 (MyPack)", 5, 1, "", true},
                           {"MSCL/CAR9.VGV", "MSCL/CAR9", "MSCL/CAR9 (MyPack)", 5, 1, "", true},
                       });
}

// A known pack is recognised by how many of its hashes occur among the files. "one" matches one
// file, while "two" and "three" match two each.
TEST_F(CarPackScan, KnownPacksNameAndGroupTheirCars) {
    const std::vector<uint8_t> paint = q9test::mod_car(11), early = q9test::mod_car(12), model = q9test::mod_car(13);
    const auto h = [](const std::vector<uint8_t>& b) { return beta::fnv1a64(b.data(), b.size()); };
    const std::vector<KnownPack> known{
        {"one", "First", {{h(paint), "COMP/CAR10", "Dominator Compact", 4}}},
        {"two",
         "Second",
         {{h(early), "COMP/CAR1", "Compact Type 1 Beta", 3}, {h(model), "CUPE/CAR6", "Custom Coupe Mod", 2}}},
        {"three", "", {{h(paint), "X", "Y", 4}, {h(early), "X", "Y", 4}}},
    };
    std::vector<File> files{
        {"COMP/CAR10.VGV", paint},
        {"COMP/CAR1.VGV", early},
        {"CUPE/CAR6.VGV", model},
        {"SPRT/CAR9.VGV", q9test::mod_car(14)},
    };
    // The files are passed as a copy, because the same list is scanned again below with other
    // tables.
    Pack pack = scan(files, beta_prints(), known);
    // "two" matches two files, as "three" does later: the earlier wins.
    EXPECT_EQ(pack.known, "Second");
    // Only the chosen pack's rows count. CAR10 is listed in "one" and "three", but "two" won, so
    // it is treated as an unknown car and named from the game. A known car in group 2 starts
    // chosen and one in group 3 does not, and both take the table's name without the pack's name
    // after it.
    expect_items(pack, {
                           {"COMP/CAR10.VGV", "COMP/CAR10", "Car 10 (MyPack)", 5, 1, "", true},
                           {"COMP/CAR1.VGV", "COMP/CAR1", "Compact Type 1 Beta", 3, 1, "", false},
                           {"CUPE/CAR6.VGV", "CUPE/CAR6", "Custom Coupe Mod", 2, 1, "", true},
                           {"SPRT/CAR9.VGV", "SPRT/CAR9", "Car 39 (MyPack)", 5, 1, "", true},
                       });
    // With "one" as the sole table its single match is enough. A group 4 car does get the pack's
    // name added, and it starts unchosen like group 3.
    pack = scan(files, beta_prints(), {known[0]});
    EXPECT_EQ(pack.known, "First");
    EXPECT_EQ(pack.items[0].name, "Dominator Compact (MyPack)");
    EXPECT_EQ(pack.items[0].group, 4);
    EXPECT_FALSE(pack.items[0].chosen);
    // The built-in table has an empty name; nothing here matches it.
    EXPECT_EQ(scan(files).known, "");
}

// ---- Writing the chosen cars ----

class CarPackWrite : public CarPackScan {};

// Takes one pack through the whole path: scan, write, look at the folders, scan again, write
// again. It holds a custom car with both sound banks, a known repaint, a cut car found by its
// shape, a prototype file and a car the game already has.
TEST_F(CarPackWrite, CarsOfTheirOwnBetaCarsAndPrototypeFiles) {
    const std::vector<CarVertex> van = at({{1, 1, 1}, {2, 0, 1}, {0, 2, 1}, {-3, 1, 0.5f}});
    const std::vector<Print> prints{{"jun21-hevy-car5", model_print(q9test::shaped_car(van))}};
    const std::vector<uint8_t> dominator = q9test::mod_car(11);
    const std::vector<KnownPack> known{
        {"", "", {{beta::fnv1a64(dominator.data(), dominator.size()), "COMP/CAR10", "Dominator Compact", 4}}}};
    std::vector<File> files{
        {"MSCL/CAR3.VGV", q9test::mod_car(21)},        {"MSCL/CAR3.HWD", q9test::sound_bank(33)},
        {"MSCL/CAR3.LWD", q9test::sound_bank(34)},     {"COMP/CAR10.VGV", dominator},
        {"HEVY/CAR5.VGV", q9test::shaped_car(van, 3)}, {"HEVY/CAR4.VGV", q9test::fixture_car("jun21-hevy-car4")},
        {"COMP/CAR7.VGV", q9test::game_car7()},
    };
    Pack pack = scan(files, prints, known);
    ASSERT_EQ(pack.items.size(), 5u);
    pack.items[1].chosen = true;  // the new paint starts unchosen
    const std::string game = game_.string();
    // The writer handles custom cars and shape matches itself and passes prototype files to this
    // callback, which needs the game's folder as well. An empty string from it means imported;
    // other text is the reason for skipping.
    const WriteResult r = write_pack_cars(
        pack, custom(), betas(),
        [&](const Item& item, const std::vector<uint8_t>& b) { return import_pack_prototype(item, b, game, betas()); });
    EXPECT_EQ(r.imported, (std::vector<std::string>{"MSCL/CAR3.VGV -> CUSTOM CAR 13 (MYPACK)",
                                                    "COMP/CAR10.VGV -> CUSTOM DOMINATOR COMPACT (MYPACK)",
                                                    "HEVY/CAR5.VGV -> BETA Van", "HEVY/CAR4.VGV (BETA)"}));
    // An item with a reason is reported as skipped with that reason even though it is marked as
    // chosen.
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0], (std::pair<std::string, std::string>{"COMP/CAR7.VGV", "already in the game"}));

    const fs::path six = custom() / "MyPack" / "MSCL-CAR3";
    // The name is written in upper case, and the donor is the slot the pack's file stood in. The
    // hwd and lwd lines are there because this car has both companions; CAR10 below has neither
    // line.
    EXPECT_EQ(text_of(six / "car.ini"),
              "# A car of MyPack (Vantor 3 PC port: Import car pack). The game reads it from this folder.\n"
              "name = CAR 13 (MYPACK)\ndonor = MSCL/CAR3\nmodel = car.vgv\nhwd = car.hwd\nlwd = car.lwd\n");
    EXPECT_EQ(q9test::read_bytes(six / "car.vgv"), q9test::mod_car(21));
    EXPECT_EQ(q9test::read_bytes(six / "car.hwd"), q9test::sound_bank(33));
    EXPECT_EQ(q9test::read_bytes(six / "car.lwd"), q9test::sound_bank(34));
    const fs::path four = custom() / "MyPack" / "COMP-CAR10";
    EXPECT_EQ(text_of(four / "car.ini"),
              "# A car of MyPack (Vantor 3 PC port: Import car pack). The game reads it from this folder.\n"
              "name = DOMINATOR COMPACT (MYPACK)\ndonor = COMP/CAR10\nmodel = car.vgv\n");
    // Two entries are car.vgv and car.ini, so no partial file was left behind. The next line
    // checks the same for the pack's folder, which holds the two cars and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(four), fs::directory_iterator()), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(custom() / "MyPack"), fs::directory_iterator()), 2);

    // A shape match is written to the folder of its row in the prototype table, not under the
    // pack's name. The vehicle file is the pack's own paint, so size and hash in car.ini are
    // worked out from those bytes, and a last line names the pack it came from.
    const beta::Car* van_row = beta::car_by_key("jun21-hevy-car5");
    ASSERT_NE(van_row, nullptr);
    const fs::path van_folder = betas() / van_row->folder();
    const std::vector<uint8_t> van_bytes = q9test::shaped_car(van, 3);
    EXPECT_EQ(q9test::read_bytes(van_folder / "car.vgv"), van_bytes);
    EXPECT_EQ(text_of(van_folder / "car.ini"), beta::car_ini(beta::spec_of(*van_row), van_bytes.size(),
                                                             beta::fnv1a64(van_bytes.data(), van_bytes.size())) +
                                                   "pack = MyPack\n");
    // Both ways into the BETA folder must be visible to its own listing: the van written here and
    // the SUV written by the callback.
    std::set<std::string> keys;
    for (const beta::ImportedCar& car : beta::imported(betas())) keys.insert(car.key);
    EXPECT_EQ(keys, (std::set<std::string>{"jun21-hevy-car4", "jun21-hevy-car5"}));
    // The game's scan lists the custom cars as they were written.
    const q9native::ExtraCarScan listed = q9native::scan_custom_cars(custom(), q9native::kCustomCarKind);
    // The count is two because the BETA cars live in another folder. An empty problem list means
    // the game's scan accepts each car.ini that was written.
    EXPECT_EQ(listed.cars.size(), 2u);
    EXPECT_TRUE(listed.problems.empty());

    // Read again: everything is there; written again: nothing is written.
    Pack again = scan(files, prints, known);
    for (Item& item : again.items) item.chosen = true;
    std::vector<std::string> reasons;
    for (const Item& item : again.items) reasons.push_back(item.reason);
    // The shape-matched car's file is the BETA car's own, and installed.
    EXPECT_EQ(reasons, (std::vector<std::string>{"already imported", "already imported", "already imported",
                                                 "already a BETA car (SUV)", "already in the game"}));
    // A pack scanned before the first import finds the folders at the latest.
    const WriteResult second = write_pack_cars(pack, custom(), betas(), nullptr);
    // This uses the old scan result, in which the cars are still marked as new. The writer must
    // look at the folders again at the moment of writing and not rely on the kind the scan gave.
    EXPECT_TRUE(second.imported.empty());
    std::vector<std::string> skipped;
    for (const auto& s : second.skipped) skipped.push_back(s.second);
    // The prototype file gets kNoImporter although the SUV is installed: with no callback the
    // writer has nobody to ask. The van's reason names the BETA car here, because the stale item
    // is matched by its key, while the fresh scan above recognised the installed bytes.
    EXPECT_EQ(skipped, (std::vector<std::string>{"already imported", "already imported", "already a BETA car (Van)",
                                                 kNoImporter, "already in the game"}));
}

// A pack named like a class folder, or like a car folder of the custom cars:
// what the import says it wrote is listed, and removable from the panel.
TEST_F(CarPackWrite, EveryCarWrittenIsListedAndRemovable) {
    // "COMP" and "hevy" would be read as class folders and become "COMP pack" and "hevy pack".
    // "Mine" is a usable name, but a folder with a car.ini already stands there, so a pack folder
    // of that name would mix with the player's car.
    const struct {
        const char* raw;     // the pack file's stem
        std::string source;  // the car's listing; empty: not written
    } cases[] = {
        {"COMP", "COMP pack/MSCL-CAR3/car.ini"},
        {"hevy", "hevy pack/MSCL-CAR3/car.ini"},
        {"Mine", ""},  // the folder of a car of the player's own
    };
    const std::string mine_ini = "name = Mine\ndonor = COMP/CAR7\nmodel = car.vgv\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // Each case starts from the player's one car alone, so the listing afterwards holds that
        // car and at most one more.
        fs::remove_all(custom());
        q9test::write_bytes(custom() / "Mine" / "car.ini", mine_ini);
        q9test::write_bytes(custom() / "Mine" / "car.vgv", q9test::mod_car(40));
        Pack pack = scan_car_pack({{"MSCL/CAR3.VGV", q9test::mod_car(21)}}, c.raw, nullptr, nullptr, custom(), betas(),
                                  beta_prints(), known_packs());
        ASSERT_EQ(pack.items.size(), 1u);
        // The writing is only worth testing for an item that is to be imported; the reason is
        // printed if the scan refused it.
        ASSERT_EQ(pack.items[0].kind, Kind::custom) << pack.items[0].reason;
        const WriteResult r = write_pack_cars(pack, custom(), betas(), nullptr);

        q9native::ExtraCarScan listed = q9native::scan_custom_cars(custom(), q9native::kCustomCarKind);
        EXPECT_TRUE(listed.problems.empty());
        std::vector<std::string> sources;
        for (const q9native::ExtraCar& car : listed.cars) sources.push_back(car.source);
        if (c.source.empty()) {
            EXPECT_TRUE(r.imported.empty());
            // The refusal is decided when writing, since the scan above still called the car
            // importable.
            EXPECT_EQ(r.skipped,
                      (std::vector<std::pair<std::string, std::string>>{{"MSCL/CAR3.VGV", kPackFolderIsACar}}));
            EXPECT_EQ(sources, std::vector<std::string>{"Mine/car.ini"});
            EXPECT_EQ(text_of(custom() / "Mine" / "car.ini"), mine_ini);
            // Still only car.ini and car.vgv: the refused pack must not have put a car folder
            // inside the player's car.
            EXPECT_EQ(std::distance(fs::directory_iterator(custom() / "Mine"), fs::directory_iterator()), 2);
            continue;
        }
        EXPECT_EQ(r.imported.size(), 1u);
        // The pack's car comes before "Mine" in both cases. For "hevy pack" that is not plain byte
        // order, in which a capital M would come before a small h.
        EXPECT_EQ(sources, (std::vector<std::string>{c.source, "Mine/car.ini"}));
        // The source text of the listing is what removal takes, so the two must agree on its form.
        // Afterwards the player's car has to be the one left.
        EXPECT_TRUE(remove_custom_car(custom(), c.source));
        listed = q9native::scan_custom_cars(custom(), q9native::kCustomCarKind);
        ASSERT_EQ(listed.cars.size(), 1u);
        EXPECT_EQ(listed.cars[0].source, "Mine/car.ini");
    }
}

// Builds the pack by hand instead of scanning, to reach states a scan would not give, such as a
// key that is in no table. All items share file 0, and the items differ only in what decides their
// outcome.
TEST_F(CarPackWrite, ReasonsOfTheWriting) {
    Pack pack;
    pack.name = "P";
    pack.files = {{"COMP/CAR1.VGV", q9test::mod_car(1)}};
    Item base;
    base.file = "COMP/CAR1.VGV";
    base.key = "COMP/CAR1";
    base.name = "One";
    base.model = 0;
    base.kind = Kind::custom;
    Item unchosen = base;
    unchosen.chosen = false;
    Item no_row = base;
    no_row.kind = beta_shape;
    // No row of the table has this key, so the writer finds no folder to write to and must report
    // it, not stop.
    no_row.beta_key = "jun99-none";
    Item prototype = base;
    prototype.kind = beta_file;
    // The three equal prototype items are told apart by the callback's count: the first call gives
    // a reason, the second an empty string, the third a reason again. One refusal therefore does
    // not end the run, and the custom car at the end is still written.
    pack.items = {unchosen, no_row, prototype, prototype, prototype, base};
    int calls = 0;
    const WriteResult r = write_pack_cars(pack, custom(), betas(), [&](const Item&, const std::vector<uint8_t>&) {
        return ++calls == 2 ? std::string() : std::string("its own reason");
    });
    EXPECT_EQ(r.imported, (std::vector<std::string>{"COMP/CAR1.VGV (BETA)", "COMP/CAR1.VGV -> CUSTOM ONE"}));
    std::vector<std::string> reasons;
    for (const auto& s : r.skipped) reasons.push_back(s.second);
    EXPECT_EQ(reasons, (std::vector<std::string>{"not chosen", "not a BETA car", "its own reason", "its own reason"}));

    // A custom cars folder that cannot be made; no prototype importer.
    q9test::write_bytes(tmp_.path() / "file", std::string("a file"));
    // The path given below goes through a regular file, so no folder can be made there. The
    // prototype item after it must still get its own reason.
    pack.items = {base, prototype};
    const WriteResult blocked = write_pack_cars(pack, tmp_.path() / "file" / "custom", betas(), nullptr);
    EXPECT_TRUE(blocked.imported.empty());
    reasons.clear();
    for (const auto& s : blocked.skipped) reasons.push_back(s.second);
    EXPECT_EQ(reasons, (std::vector<std::string>{"could not be written", kNoImporter}));
}

// A car is first written into a hidden folder beside the target, ".car.partial" for "car", and
// takes its real name once all files are in it. The game's scan can then never meet half a car
// under the final name. The contents are passed by pointer, so both vectors must outlive the
// calls.
TEST_F(CarPackWrite, AFolderIsWrittenWholeOrNotAtAll) {
    const std::vector<uint8_t> a(100, 'a'), b(5000, 'b');
    const fs::path parent = tmp_.path() / "w";
    fs::create_directories(parent / ".car.partial" / "junk");  // left by an interrupted run
    // The leftover folder from the line above must not block the write, and its junk must not end
    // up in the finished car.
    EXPECT_EQ(write_car_folder(parent / "car", {{"car.vgv", &a}, {"car.ini", &b}}), FolderWrite::written);
    EXPECT_EQ(q9test::read_bytes(parent / "car" / "car.vgv"), a);
    EXPECT_EQ(q9test::read_bytes(parent / "car" / "car.ini"), b);
    EXPECT_FALSE(fs::exists(parent / ".car.partial"));
    // A folder that appeared meanwhile is left as it is.
    fs::create_directories(parent / "other");
    q9test::write_bytes(parent / "other" / "mine", std::string("keep"));
    // "exists" is its own result, apart from "failed", so that a caller can say the car is already
    // there.
    EXPECT_EQ(write_car_folder(parent / "other", {{"car.vgv", &a}}), FolderWrite::exists);
    EXPECT_EQ(text_of(parent / "other" / "mine"), "keep");
    EXPECT_FALSE(fs::exists(parent / "other" / "car.vgv"));
    EXPECT_FALSE(fs::exists(parent / ".other.partial"));
    // A parent that cannot hold a folder.
    q9test::write_bytes(tmp_.path() / "file", std::string("x"));
    // A regular file stands where the parent folder should be.
    EXPECT_EQ(write_car_folder(tmp_.path() / "file" / "car", {{"car.vgv", &a}}), FolderWrite::failed);
    // A file name that cannot be made: nothing of the car stays.
    EXPECT_EQ(write_car_folder(parent / "third", {{"car.vgv", &a}, {"sub/car.ini", &b}}), FolderWrite::failed);
    // "sub" is not made for the second file, so the write fails after car.vgv has already been
    // stored. Both the target and the partial folder must be gone, or the next try would meet
    // them.
    EXPECT_FALSE(fs::exists(parent / "third"));
    EXPECT_FALSE(fs::exists(parent / ".third.partial"));
}

// ---- Car mod folders ----

class CustomFolder : public ::testing::Test {
public:
    // These members are public because the cases below are lambdas that receive a CustomFolder&.
    // The test's own class derives from the fixture and could not reach protected members through
    // a reference to the base.
    fs::path in(const std::string& rel = "") { return rel.empty() ? tmp_.path() / "in" : tmp_.path() / "in" / rel; }
    fs::path custom() { return tmp_.path() / "custom"; }
    void put(const std::string& rel, const std::vector<uint8_t>& bytes) { q9test::write_bytes(in(rel), bytes); }
    void put(const std::string& rel, const std::string& text) { q9test::write_bytes(in(rel), text); }
    q9test::TempDir tmp_;
};

using Failures = std::vector<std::pair<std::string, std::string>>;

// Each case makes its files, names the folder the player chooses (empty for the whole input
// folder), and lists what must be reported and which files must exist afterwards. Checking the
// written files as well catches a refused car that left something behind.
TEST_F(CustomFolder, EveryCase) {
    const std::string ini = "name = Mine\ndonor = COMP/CAR7\nmodel = car.vgv\n";
    struct Case {
        std::string what;
        std::function<void(CustomFolder&)> make;
        std::string chosen;
        std::vector<std::string> imported;
        Failures failures;
        std::vector<std::string> written;  // below the custom cars folder
    };
    const std::vector<Case> cases = {
        {"a car folder chosen itself",
         [&](CustomFolder& t) {
             t.put("MyCar/car.ini", ini);
             t.put("MyCar/car.vgv", q9test::mod_car(1));
             t.put("MyCar/COMP/CAR3.VGV", q9test::mod_car(2));  // not looked at
         },
         "MyCar",
         {"MyCar/"},
         {},
         {"MyCar/car.ini", "MyCar/car.vgv"}},
        {"class-slot files with a companion in any case",
         [&](CustomFolder& t) {
             // Class and file name in lower case are accepted and written in upper case. The
             // bank's name differs from the car's in case only, so finding it on a case-sensitive
             // file system takes a comparison without case.
             t.put("mods/comp/car7.vgv", q9test::mod_car(3));
             t.put("mods/comp/Car7.hwd", q9test::sound_bank(3));
             // "Stuff" is no class, so this file is reported with its path below the chosen folder
             // and does not stop the other car.
             t.put("mods/Stuff/CAR7.VGV", q9test::mod_car(4));
         },
         "",
         {"COMP/CAR7.VGV"},
         {{"mods/Stuff/CAR7.VGV", kNotASlot}},
         {"COMP/CAR7.HWD", "COMP/CAR7.VGV"}},
        {"a companion the game cannot read fails the whole car",
         [&](CustomFolder& t) {
             t.put("COMP/CAR7.VGV", q9test::mod_car(3));
             // The vehicle file itself is good. It is still not copied, because a car imported
             // without its broken bank would sound wrong with nothing said about it.
             t.put("COMP/CAR7.LWD", q9test::pattern(80, 1));
         },
         "",
         {},
         {{"COMP/CAR7.VGV", "its sound bank is not one the game reads"}},
         {}},
        {"no car files",
         [&](CustomFolder& t) { t.put("readme.txt", std::string("x")); },
         "",
         {},
         {{"in", "no car files in it (.VGV)"}},
         {}},
        {"a car folder five folders deep is not found",
         [&](CustomFolder& t) {
             // a, b, c, d and MyCar make five folders, one more than the search reaches. The
             // folder is not reported as a failure either: it is simply never seen.
             t.put("a/b/c/d/MyCar/car.ini", ini);
             t.put("a/b/c/d/MyCar/car.vgv", q9test::mod_car(1));
             t.put("a/b/SUPR/CAR2.VGV", q9test::mod_car(5));  // three folders deep: found
         },
         "",
         {"SUPR/CAR2.VGV"},
         {},
         {"SUPR/CAR2.VGV"}},
        {"a car.ini naming a file outside",
         [&](CustomFolder& t) {
             t.put("Out/car.ini", "donor = COMP/CAR7\nmodel = ../outside.vgv\n");
             // The file that car.ini points to exists and is a good vehicle, so the refusal can
             // only come from the path leaving the car's folder.
             t.put("outside.vgv", q9test::mod_car(1));
         },
         "Out",
         {},
         {{"Out/car.ini", "car.ini's \"../outside.vgv\" is not a file name in the car's own folder"}},
         {}},
        {"a linked car file",
         [&](CustomFolder& t) {
             t.put("Linked/car.ini", ini);
             t.put("elsewhere.bin", q9test::mod_car(1));
             // The link leads to a good vehicle file elsewhere. Following it would copy data from
             // outside the chosen folder, so the car fails at the copying and is reported as the
             // folder "Linked/".
             fs::create_symlink(t.in("elsewhere.bin"), t.in("Linked/car.vgv"));
         },
         "",
         {},
         {{"Linked/", kNotCopied}},
         {}},
        {"a bad vehicle file",
         [&](CustomFolder& t) { t.put("HEVY/CAR2.VGV", q9test::pattern(40, 1)); },
         "",
         {},
         {{"HEVY/CAR2.VGV", "too short for a vehicle file"}},
         {}},
        {"a folder with a car.ini but no car",
         [&](CustomFolder& t) { t.put("Empty/car.ini", std::string("# nothing\n")); },
         "",
         {},
         {{"Empty/car.ini", "car.ini names no donor (donor = COMP/CAR7: the car it was made to replace)"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both folders are cleared for each case, and the input folder is made again since a case
        // may add nothing above the file it needs. The custom cars folder is left for the import
        // to make.
        fs::remove_all(in());
        fs::remove_all(custom());
        fs::create_directories(in());
        c.make(*this);
        const CustomImport r = import_custom_folder(c.chosen.empty() ? in() : in(c.chosen), custom());
        EXPECT_EQ(r.imported, c.imported);
        EXPECT_EQ(r.failures, c.failures);
        std::vector<std::string> written;
        std::error_code ec;
        // When nothing was imported the custom cars folder does not exist. Opening it then sets ec
        // instead of throwing, the loop does not run, and the list stays empty, as such a case
        // expects.
        for (fs::recursive_directory_iterator it(custom(), ec), end; !ec && it != end; it.increment(ec)) {
            if (it->is_regular_file()) written.push_back(utf8_of(it->path().lexically_relative(custom())));
        }
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written);
    }
    // A typed path that ends in "/".
    fs::remove_all(custom());
    put("Typed/car.ini", ini);
    put("Typed/car.vgv", q9test::mod_car(1));
    // Joining with an empty part puts a slash at the end, and the last part of such a path is
    // empty. The car's folder name must then be taken from the part before it, or the car would
    // have no name.
    EXPECT_EQ(import_custom_folder(in("Typed") / "", custom()).imported, std::vector<std::string>{"Typed/"});
    // A folder that is not there is reported by its full path, unlike an existing folder without
    // cars, which is reported by its last name ("in" above).
    EXPECT_EQ(import_custom_folder(tmp_.path() / "none", custom()).failures,
              (Failures{{utf8_of(tmp_.path() / "none"), "not a folder"}}));
}

TEST_F(CustomFolder, NothingIsWrittenOverAndAFailedCopyLeavesNothing) {
    // This car.ini has neither a name nor a model line, so the donor alone is enough beside a
    // car.vgv. The check below shows that it is copied as it stands, with nothing filled in.
    put("MyCar/car.ini", std::string("donor = COMP/CAR7\n"));
    put("MyCar/car.vgv", q9test::mod_car(1));
    put("COMP/CAR7.VGV", q9test::mod_car(2));
    put("COMP/CAR7.HWD", q9test::sound_bank(2));
    CustomImport r = import_custom_folder(in(), custom());
    // Car folders come before single slot files in the report, and the failures of the second
    // import keep the same order.
    EXPECT_EQ(r.imported, (std::vector<std::string>{"MyCar/", "COMP/CAR7.VGV"}));
    EXPECT_EQ(text_of(custom() / "MyCar" / "car.ini"), "donor = COMP/CAR7\n");
    r = import_custom_folder(in(), custom());
    EXPECT_TRUE(r.imported.empty());
    EXPECT_EQ(r.failures, (Failures{{"MyCar/", kAlreadyCustom}, {"COMP/CAR7.VGV", kAlreadyCustom}}));

    // The companion's place is taken: the car file copied before it goes again,
    // so a later try is not refused as "already in the custom cars folder".
    fs::remove_all(custom());
    // A folder with the bank's name makes the second copy fail after the vehicle file has been
    // copied.
    fs::create_directories(custom() / "COMP" / "CAR7.HWD");
    // Here the class folder itself is chosen, so the class has to come from the name of the chosen
    // folder and not from a folder below it.
    r = import_custom_folder(in("COMP"), custom());
    EXPECT_EQ(r.failures, (Failures{{"COMP/CAR7.VGV", kNotCopied}}));
    EXPECT_FALSE(fs::exists(custom() / "COMP" / "CAR7.VGV"));
    // Neither the finished file nor its temporary may stay. With the obstacle removed, the same
    // import then succeeds, which it could not if CAR7.VGV were still there.
    EXPECT_FALSE(fs::exists(custom() / "COMP" / "CAR7.VGV.tmp"));
    fs::remove(custom() / "COMP" / "CAR7.HWD");
    EXPECT_EQ(import_custom_folder(in("COMP"), custom()).imported, std::vector<std::string>{"COMP/CAR7.VGV"});
}

TEST_F(CustomFolder, CopyViaTmp) {
    put("a.bin", q9test::pattern(200000, 1));
    // Neither "x" nor "y" exists, nor the custom cars folder above them: the copy makes the
    // folders it needs.
    EXPECT_TRUE(copy_via_tmp(in("a.bin"), custom() / "x" / "y" / "a.bin"));
    EXPECT_EQ(q9test::read_bytes(custom() / "x" / "y" / "a.bin"), q9test::pattern(200000, 1));
    // A stale temporary is replaced; the target is never replaced.
    q9test::write_bytes(custom() / "b.bin.tmp", std::string("stale"));
    EXPECT_TRUE(copy_via_tmp(in("a.bin"), custom() / "b.bin"));
    EXPECT_FALSE(fs::exists(custom() / "b.bin.tmp"));
    put("c.bin", std::string("other"));
    // Refused because b.bin exists. The source holds other bytes, so the comparison that follows
    // would show a replaced target, and the temporary must be gone after a refusal too.
    EXPECT_FALSE(copy_via_tmp(in("c.bin"), custom() / "b.bin"));
    EXPECT_EQ(q9test::read_bytes(custom() / "b.bin"), q9test::pattern(200000, 1));
    EXPECT_FALSE(fs::exists(custom() / "b.bin.tmp"));
    EXPECT_FALSE(copy_via_tmp(in("missing"), custom() / "d.bin"));
    // A source that cannot be read leaves no empty temporary at the target.
    EXPECT_FALSE(fs::exists(custom() / "d.bin.tmp"));
    // The dot belongs to the result, and a dot-less name gives an empty string.
    EXPECT_EQ(upper_extension("a/b/car7.vgv"), ".VGV");
    EXPECT_EQ(upper_extension("noext"), "");
}

TEST_F(CustomFolder, RemovingACar) {
    q9test::write_bytes(custom() / "COMP" / "CAR7.VGV", q9test::mod_car(1));
    q9test::write_bytes(custom() / "COMP" / "car7.hwd", q9test::sound_bank(1));
    q9test::write_bytes(custom() / "COMP" / "CAR8.VGV", q9test::mod_car(2));
    q9test::write_bytes(custom() / "Pack" / "A" / "car.ini", std::string("x"));
    // Removing a slot car takes its sound bank along in whatever case its name is written, here
    // car7.hwd, and leaves the next car in the same class folder alone.
    EXPECT_TRUE(remove_custom_car(custom(), "COMP/CAR7.VGV"));
    EXPECT_FALSE(fs::exists(custom() / "COMP" / "CAR7.VGV"));
    EXPECT_FALSE(fs::exists(custom() / "COMP" / "car7.hwd"));
    EXPECT_TRUE(fs::exists(custom() / "COMP" / "CAR8.VGV"));
    // A second removal of the same car finds nothing and says so.
    EXPECT_FALSE(remove_custom_car(custom(), "COMP/CAR7.VGV"));
    // For a source that ends in car.ini the car is the whole folder, so the folder goes and not
    // only the file.
    EXPECT_TRUE(remove_custom_car(custom(), "Pack/A/car.ini"));
    EXPECT_FALSE(fs::exists(custom() / "Pack" / "A"));
    EXPECT_FALSE(remove_custom_car(custom(), "Pack/A/car.ini"));
    // A vehicle file that stays (here a folder of that name) is not "removed",
    // even when its sound bank went.
    fs::create_directories(custom() / "HEVY" / "CAR2.VGV" / "inside");
    // CAR2.VGV is a folder with something in it, which a plain file removal cannot delete. The
    // answer follows the vehicle file alone, so the player is not told that a car still on the
    // disk is gone.
    q9test::write_bytes(custom() / "HEVY" / "CAR2.HWD", q9test::sound_bank(2));
    EXPECT_FALSE(remove_custom_car(custom(), "HEVY/CAR2.VGV"));
}

}  // namespace
}  // namespace q9launcher::carpack
