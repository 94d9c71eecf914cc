// Prototype disc identification on folders and images the tests build
// (xorriso ISOs, raw BINs, chdman CHDs).
#include <gtest/gtest.h>

#include <fstream>

#include "imports/beta_import.h"
#include "tests/asset/disc_support.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/imports/prototype_support.h"

namespace {

namespace beta = q9asset::beta;
namespace fs = std::filesystem;
using q9test::write_bytes;

// The June 21 fixture as folder, ISO, raw BIN and CHD; made once (the disc
// layer keeps images open for the process's life).
struct Images {
    q9test::TempDir dir;
    // cut_chd is the first half of chd, and empty_iso is a volume without files.
    std::string folder, iso, bin, chd, cut_chd, empty_iso;
    // True only when the ISO and the CHD were both made. bin and cut_chd are written only then, so
    // a test must check this before using them.
    bool ok = false;
};

const Images& images() {
    // Built on the first call and never deleted: TempDir's destructor does not run, and the images
    // stay in place while the disc layer has them open.
    static Images* s = [] {
        auto* s = new Images;
        s->folder = s->dir.str("jun21");
        q9test::make_prototype_disc(s->folder, "jun21");
        s->iso = s->dir.str("jun21.iso");
        s->bin = s->dir.str("jun21.bin");
        s->chd = s->dir.str("jun21.chd");
        s->cut_chd = s->dir.str("cut.chd");
        s->empty_iso = s->dir.str("empty.iso");
        // xorriso writes no image of nothing: a volume whose root holds only
        // its dot entries, as the ISO part of an Xbox disc looks.
        disc_test::IsoBuilder empty(40);
        // The least an ISO 9660 reader needs: the primary volume descriptor in sector 16, pointing
        // to a root directory of one sector in sector 20, and the closing descriptor, type 255, in
        // sector 17. The root is its own parent, hence 20 for both dot entries.
        empty.descriptor(16, 1, 20, 2048);
        empty.descriptor(17, 255);
        empty.dots(20, 20, 20);
        write_bytes(s->empty_iso, empty.bytes);
        s->ok = q9test::make_iso(s->folder, s->iso) &&
                disc_test::chdman("createraw -f -hs 4096 -us 2048 -i '" + s->iso + "' -o '" + s->chd + "'");
        if (s->ok) {
            write_bytes(s->bin, disc_test::raw_cd_image(q9test::read_bytes(s->iso), 1));
            std::vector<uint8_t> chd = q9test::read_bytes(s->chd);
            // Half the file still has its beginning, so the image is taken for a CHD and fails
            // only when it is read.
            chd.resize(chd.size() / 2);
            write_bytes(s->cut_chd, chd);
        }
        return s;
    }();
    return *s;
}

TEST(BetaIdentify, EveryFormOfTheDiscIsTheJune21Demo) {
    q9test::FixtureTables tables;
    const Images& im = images();
    ASSERT_TRUE(im.ok);
    for (const std::string& path : {im.folder, im.iso, im.bin, im.chd}) {
        // A value that would be lost if identify wrote to the string; on success it must leave it
        // alone.
        std::string err = "untouched";
        const beta::Disc* d = beta::identify(path, &err);
        ASSERT_NE(d, nullptr) << path << ": " << err;
        EXPECT_EQ(d->key, "jun21") << path;
        EXPECT_EQ(err, "untouched");
    }
}

TEST(BetaIdentify, Refusals) {
    q9test::FixtureTables tables;
    const Images& im = images();
    ASSERT_TRUE(im.ok);
    q9test::TempDir dir;
    // Makes an empty disc folder and gives its path. The folders below it, such as PVEH, are not
    // made here and are left to write_bytes.
    const auto folder = [&](const std::string& name) {
        fs::create_directories(dir / name);
        return dir.str(name);
    };
    write_bytes(dir / "notes.txt", std::string("just text\n"));
    const std::string game = folder("game");
    write_bytes(dir / "game" / "PVEH" / "VLIST.BIN", q9test::pattern(100, 1));
    const std::string no_list = folder("nolist");
    write_bytes(dir / "nolist" / "VEHICLES" / "HEVY" / "CAR4.VGV", q9test::fixture_car("jun21-hevy-car4"));
    const std::string other = folder("other");
    write_bytes(dir / "other" / "SYSTEM.CNF", std::string("BOOT2\n"));
    const std::string empty_list = folder("emptylist");
    write_bytes(dir / "emptylist" / "VEHICLES" / "VLIST.BIN", std::string());
    const std::string big = folder("big");
    // One byte over the limit of 65,536, while max below is exactly at it. max has to get as far
    // as the comparison of its list, and so is refused for another reason than big.
    write_bytes(dir / "big" / "VEHICLES" / "VLIST.BIN", q9test::pattern(65537, 1));
    const std::string max = folder("max");
    write_bytes(dir / "max" / "VEHICLES" / "VLIST.BIN", q9test::pattern(65536, 1));
    // The list is the known June 8 one, under a name in small letters, but no car file stands
    // beside it.
    const std::string bare = folder("bare");
    write_bytes(dir / "bare" / "vehicles" / "vlist.bin", q9test::vlist_bytes("jun08"));

    const std::string build =
        "a Vantor 3 build whose car list is not one of the known prototypes' (the June 8 prototype, the June 21 "
        "demo); its cars are the game's own or are not supported";
    const struct {
        std::string path;
        std::string reason;  // a prefix where the rest names a path
    } cases[] = {
        {dir.str("notes.txt"), "not a disc image (an .iso, a .bin or a .chd) or a disc folder"},
        {dir.str("missing"), "not a disc image (an .iso, a .bin or a .chd) or a disc folder"},
        {im.cut_chd, "The CHD image " + im.cut_chd + " cannot be read: "},
        {im.empty_iso,
         "no files can be read from it (not a PS2 disc image: an Xbox disc's cars are Xbox models, which the PS2 "
         "game cannot use)"},
        {game,
         "a disc in the game's own layout (the final game, or a July 2004 prototype, whose cars are the game's "
         "own): nothing to import"},
        {no_list, "a disc with car files but no VLIST.BIN: not one of the known prototypes"},
        {empty_list, "a disc with car files but no VLIST.BIN: not one of the known prototypes"},
        {other, "not a Vantor 3 prototype disc (no VEHICLES/VLIST.BIN)"},
        {max, build},
        {big,
         "its VEHICLES/VLIST.BIN is 65,537 bytes, larger than such a file can be (at most 65,536): not one of the "
         "known prototypes"},
        {bare,
         "a demo with the car list of the June 8, 2004 PS2 prototype (Pre-Alpha) but none of its cut cars (an "
         "earlier demo: its few cars are the game's own): nothing to import"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(beta::identify(c.path, &err), nullptr) << c.path;
        EXPECT_EQ(err.substr(0, c.reason.size()), c.reason) << c.path;
        if (c.path != im.cut_chd) {
            // An equal length together with the equal prefix makes the whole text equal. The cut
            // CHD is left out because its message goes on with the reading error.
            EXPECT_EQ(err.size(), c.reason.size()) << err;
        }
    }
    // One of the disc's cars is enough.
    write_bytes(dir / "bare" / "vehicles" / "mscl" / "car2.vgv", std::string("x"));
    // The car file holds one byte, so only its presence counts here, not what is in it.
    EXPECT_NE(beta::identify(bare), nullptr);
    // The list of 65,536 bytes is read and hashed: a table that knows it
    // accepts the disc once one of its cars is there.
    std::vector<uint8_t> list = q9test::pattern(65536, 1);
    // This overwrites the hash of the June 8 list, so from here on the list in bare is no longer
    // known; its check has to come first.
    tables.discs[0].list_hash = beta::fnv1a64(list.data(), list.size());
    write_bytes(dir / "max" / "VEHICLES" / "COMP" / "CAR9.VGV", std::string("x"));
    const beta::Disc* d = beta::identify(max);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->key, "jun08");
}

// The cars are read through the image layer alike from every form.
TEST(BetaIdentify, EveryFormImports) {
    q9test::FixtureTables tables;
    const Images& im = images();
    ASSERT_TRUE(im.ok);
    q9test::TempDir dir;
    q9test::make_donor_game(dir / "game", q9test::fixture_donors());
    for (const std::string& path : {im.iso, im.bin, im.chd}) {
        // A cars folder for each form, named after the image, so that the two cars found in it
        // came from this image and not the one before.
        const fs::path cars = dir / fs::path(path).filename();
        const beta::Result r = beta::import_cars(path, dir.str("game"), cars);
        EXPECT_EQ(r.added.size(), 2u) << path << ": " << r.error;
        EXPECT_EQ(beta::imported(cars).size(), 2u) << path;
    }
}

}  // namespace
