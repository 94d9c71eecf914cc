// The reasons the libraries below the pages pass up (a disc, a car file, a
// save, a memory card, an import, an HD texture source) are English texts the
// pages translate where they show them: each must have its translation in
// every language, alone, as a sentence of its own and inside a page's
// sentence. Most are provoked here from the libraries with small made-up
// inputs; the rest, which need a full drive, a held lock or a broken disc to
// happen, are listed as the libraries write them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "app/xbox_job.h"
#include "asset/car.h"
#include "asset/car_convert.h"
#include "asset/host_file.h"
#include "asset/raster.h"
#include "core/game_check.h"
#include "core/paths.h"
#include "hd/xbox_disc.h"
#include "imports/beta_files.h"
#include "imports/beta_import.h"
#include "imports/beta_tables.h"
#include "imports/dj_bank.h"
#include "save/any_save.h"
#include "save/card_image.h"
#include "save/psu_max.h"
#include "save/sav.h"
#include "settings/translate.h"
#include "tests/common/temp_dir.h"
#include "tests/save/save_fixtures.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;
namespace save = q9native::save;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// A car file's first bytes: its version and its first LOD block's offset.
std::vector<uint8_t> car_head(size_t size, uint32_t version, uint32_t first_lod) {
    std::vector<uint8_t> b(size, 0);
    put32(b, 0x00, version);
    put32(b, 0x4C, first_lod);
    return b;
}

// What the libraries answer for inputs a player may give them by mistake.
std::vector<std::string> provoked_reasons(const fs::path& dir) {
    std::vector<std::string> out;
    const auto take = [&out](const std::string& why) {
        EXPECT_FALSE(why.empty()) << "a provoked failure gave no reason (after \""
                                  << (out.empty() ? std::string() : out.back()) << "\")";
        if (!why.empty()) out.push_back(why);
    };
    const std::vector<uint8_t> junk(64, 0x5A);
    const std::string junk_file = utf8_of(dir / "junk.bin");
    { std::ofstream(dir / "junk.bin", std::ios::binary).write(reinterpret_cast<const char*>(junk.data()), 64); }

    // Car files: a custom car's, a prototype's and a prototype's donor.
    take(q9asset::car_file_error(q9asset::Bytes(junk.data(), 10)));
    take(q9asset::car_file_error(car_head(200, 0x12, 0x16F0)));
    take(q9asset::car_file_error(car_head(200, 0x17, 0x16E0)));
    std::vector<uint8_t> converted;
    const std::vector<uint8_t> donor = car_head(0x2000, 0x17, 0x16F0);
    take(q9asset::convert_prototype_car(q9asset::Bytes(junk.data(), 10), donor, converted));
    take(q9asset::convert_prototype_car(car_head(6000, 0x10, 0x16E0), donor, converted));
    take(q9asset::convert_prototype_car(car_head(6000, 0x14, 0x1000), donor, converted));
    const std::vector<uint8_t> proto = car_head(6000, 0x14, 0x16E0);
    take(q9asset::convert_prototype_car(proto, q9asset::Bytes(junk.data(), 10), converted));
    take(q9asset::convert_prototype_car(proto, car_head(0x2000, 0x15, 0x16F0), converted));
    take(q9asset::convert_prototype_car(proto, donor, converted));
    std::string why;
    std::vector<q9asset::TxdEntry> entries;
    EXPECT_FALSE(q9asset::read_txd(junk, entries, &why));
    take(why);

    // Saves: the five kinds of file a save import reads, a save folder, the
    // game's save in a card of the wrong size.
    why.clear();
    EXPECT_FALSE(save::read_sav(junk, &why));
    take(why);
    why.clear();
    EXPECT_FALSE(save::read_psu(junk.data(), 10, &why));
    take(why);
    why.clear();
    EXPECT_FALSE(save::read_max(junk.data(), junk.size(), &why));
    take(why);
    why.clear();
    EXPECT_FALSE(save::read_card_image(junk.data(), junk.size(), &why));
    take(why);
    why.clear();
    EXPECT_FALSE(save::load_save_folder(dir / "no such folder", &why));
    take(why);
    std::vector<uint8_t> game = q9test::make_game_save();
    game.resize(game.size() - 4);
    why.clear();
    EXPECT_FALSE(save::game_save_intact(q9test::game_directories(game), &why));
    take(why);

    // Imports: an Xbox disc, a training video and a DJ bank that are not.
    why.clear();
    q9asset::XdvdfsImage xbox;
    EXPECT_FALSE(xbox.open(dir / "junk.bin", &why));
    take(why);
    why.clear();
    EXPECT_FALSE(q9asset::language::check_training_video(junk_file, &why));
    take(why);
    why.clear();
    EXPECT_FALSE(q9asset::language::read_bank_header(junk_file, nullptr, &why));
    take(why);

    // The game data check of a CHD that does not open, and of a disc image
    // whose files end early.
    {
        std::ofstream chd(dir / "game.chd", std::ios::binary);
        chd << "MComprHD";
        chd.write(reinterpret_cast<const char*>(junk.data()), 64);
    }
    take(check_game_folder(dir / "game.chd").summary);
    take(incomplete_image_message("it ends inside SOUND.BIN"));

    // A prototype disc whose car list is larger than any, and a car file
    // larger than any, given to the prototype import.
    fs::create_directories(dir / "proto" / "VEHICLES");
    { std::ofstream(dir / "proto" / "VEHICLES" / "VLIST.BIN", std::ios::binary); }
    fs::resize_file(dir / "proto" / "VEHICLES" / "VLIST.BIN", q9asset::beta::kListCap + 1);
    why.clear();
    EXPECT_EQ(q9asset::beta::identify(utf8_of(dir / "proto"), &why), nullptr);
    take(why);
    const q9asset::beta::Result big = q9asset::beta::import_bytes(
        "big.bin", std::vector<uint8_t>(q9asset::beta::kCarFileCap + 1), "", dir / "cars", "");
    EXPECT_EQ(big.messages.size(), 1u);
    for (const std::string& message : big.messages) take(message);

    // A file's lock held by another taker, and a lock that is a folder.
    {
        const q9asset::FileLock held(dir / "settings.ini");
        EXPECT_TRUE(held.held()) << held.error();
        const q9asset::FileLock second(dir / "settings.ini", std::chrono::milliseconds(5));
        EXPECT_FALSE(second.held());
        take(second.error());
    }
    fs::create_directories(dir / "mods.txt.lock");
    take(q9asset::FileLock(dir / "mods.txt").error());
    return out;
}

// Reasons that need a full drive, a held lock, a damaged disc or a file
// being written to happen, as the libraries make them (the details are
// examples).
const char* const kListedReasons[] = {
    // Discs (CHD) and files.
    "an empty CHD",
    "the image is damaged or cut short (20000000 hunks are more than 16777216)",
    "the image is damaged or cut short (its hunk map at 4096 lies past the end of the file)",
    "the image is damaged or cut short (its hunk map of 8192 bytes is larger than the file)",
    "the image is damaged or cut short (hunk size 2097152 is larger than 1048576 bytes)",
    "the image is damaged or cut short (libchdr: decompression error)",
    "a kind of CHD this port does not read (libchdr: unsupported CHD version)",
    "it is a CHD that needs its parent CHD (make a CHD of the whole disc)",
    "its CD track list is damaged",
    "the file cannot be opened",
    "a CD image without a data track",
    "a part of its data cannot be read: the image is damaged or cut short",
    "larger than 67108864 bytes",
    "The disc image is incomplete (12 of 700 MB): an interrupted copy or dump. Make the image again.",
    // Car files.
    "car model too large (more than 1048576 vertices)",
    "car mesh is not a DMA RET packet",
    "car mesh outside the file",
    "car texture outside the file",
    "car texture: bad raster size",
    "no LOD block",
    "car list outside the file",
    "car list entry outside the file",
    "the mesh at 0x1800 is not a DMA RET packet",
    "a mesh packet at 0x1800 outside the file",
    "the texture's pixels at 0x2000 outside the file",
    "the donor's engine sound at 0x9000 is outside its data",
    "the donor's data at +0x60 lies in its engine sound's tail",
    "a LOD block at 0x100 inside the header",
    "the +0x16C0 table at 0x3000 outside the file",
    "too big for the game's car memory (470000 bytes, at most 466944)",
    "the converted file is not taken: no LOD block",
    // The bug report and starting a program.
    "no folder to write the report to",
    "the archive is too large for a ZIP without ZIP64",
    "cannot finish report.zip: the name is taken",
    "cannot finish report.zip: every name for it is taken",
    "cannot start /usr/bin/dadezo_zovi: Permission denied",
    // Saves and memory cards.
    "no Vantor 3 save (BASLUS-58291) in it",
    "no BASLUS-58291 file in the save",
    "the game's save has an unknown version (9)",
    "card image: a cluster chain leaves the card",
    "card image: a directory of 5000 entries",
    "card image shorter than its superblock's 16384 pages",
    "card full (file BASLUS-58291/BASLUS-58291)",
    "save directory name not storable: BASLUS-58291",
    "the save does not fit a card: card full (root directory)",
    "the save is damaged and the game would not load it (the game's save has an unknown version (9)): not imported",
    "cannot keep the old save as profile-1.sav.bak: No space left on device",
    "file 3 is empty: nothing to set aside",
    "cannot rename the folder BASLUS-58291: every set-aside name of this second is taken",
    "cannot copy profile-2.sav: Permission denied",
    "the save folder /media/usb/saves is not there (a drive or network folder not connected?)",
    "no profile-4.sav to back up",
    "every backup name of this second is taken",
    "no free name for a copy in /home/player/saves",
    "its memory card: not a .sav file",
    "the launcher, moving your data folder (since 2024-05-01 10:20:30)",
    "another game on this computer (file 3, since 2024-05-01 10:20:30)",
    // Imports.
    "the earlier copy cannot be moved aside: Permission denied",
    "a demo with the car list of the June 21, 2004 PS2 demo but none of its cut cars (an earlier demo: its few cars "
    "are the game's own): nothing to import",
    "a Vantor 3 build whose car list is not one of the known prototypes' (the June 8 prototype, the June 21 demo); "
    "its cars are the game's own or are not supported",
    "a disc in the game's own layout (the final game, or a July 2004 prototype, whose cars are the game's own): "
    "nothing to import",
    "a disc with car files but no VLIST.BIN: not one of the known prototypes",
    "not a Vantor 3 prototype disc (no VEHICLES/VLIST.BIN)",
    "the folder cannot be made",
    "disc image of the June 8, 2004 PS2 prototype (Pre-Alpha)",
    "could not create /home/player/.local/share/q9launcher/languages",
    "the language files could not be copied to /home/player/.local/share/q9launcher/languages",
    "not a language with a voice of its own",
    "no DJ banks",
    "DATA/DJ/DJGE.RWS: its codec differs from the English bank's",
    "DATA/DJ/DJGE.RWS: not a DJ bank (its layers, block sizes or name differ)",
    "a \"..\" component (leads out of the folder)",
    "the copied files do not read back: DATA/DJ/DJFR.RWS: a segment runs past the stream data",
    "the import stopped: an unknown error",
    // HD textures from the Xbox disc.
    "the disc's folders nest too deep (a damaged image?)",
    "too many files on the disc (a damaged image?)",
    "could not read the disc or write the textures (is the drive full?)",
    "out of memory while reading the disc image (a damaged image?)",
    "this Xbox disc image is not Vantor 3: Ruckmar",
    "the game's files were not found (choose the game's folder first)",
    "not enough free space (about 900 MB needed)",
    "no Xbox texture matched the game's (a different version of the game?)",
    "could not replace the earlier import (a file in it is open?)",
    "could not move the textures into place",
    "could not delete /home/player/hd/xbox (a file in it is open?)",
    "cannot open the disc image",
    // Reasons with two details.
    "not enough free space: 364 MB needed, 100 MB free",
    "not enough free space where the data goes (1200 MB needed, 800 MB free)",
    "the card's filesystem does not read back (card image: a cluster chain leaves the card): profile-1.sav not "
    "written",
    "the LOD block at 0x1800 has a list before it (0x100)",
    "the texture at 0x2000: cType is not 4 (texture)",
    "the texture at 0x2000: raster header outside the file",
    "cannot lock /home/player/.config/q9launcher/settings.ini (/home/player/.config/q9launcher/settings.ini.lock: "
    "Permission denied)",
};

// A reason shown as it is, as a sentence of its own and inside a page's
// sentence: each is translated in every language, with nothing left English.
TEST(LayerReasons, EveryReasonIsTranslatedInEveryLanguage) {
    q9test::TempDir tmp;
    std::vector<std::string> reasons = provoked_reasons(tmp.path());
    reasons.insert(reasons.end(), std::begin(kListedReasons), std::end(kListedReasons));
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        for (const std::string& reason : reasons) {
            // A file's name and its reason ("DATA/DJ/DJGE.RWS: ...") stand
            // only inside a page's sentence.
            const bool lower = reason[0] >= 'a' && reason[0] <= 'z';
            const bool named = reason.find(": ") < reason.find(' ');
            std::vector<std::string> shown;
            if (!named) shown.push_back(reason);
            if (lower || named) {
                shown.push_back("Why: " + reason + ".");
                shown.push_back("The import failed. " + as_sentence(reason));
            }
            // The reason's words after its first (which a translation may
            // keep, a sentence writes in capitals), the file's name aside:
            // they must not be drawn in English, even where no miss is
            // reported (a pattern's part taken for a name: "Datei 3 is
            // empty: ...").
            const std::string body = named ? reason.substr(reason.find(": ") + 2) : reason;
            const std::string words = body.substr(std::min(body.size(), body.find(' ') + 1));
            for (const std::string& text : shown) {
                std::vector<std::string> missing;
                const std::string translated = q9settings::lookup_translation(*form, text, &missing);
                EXPECT_TRUE(missing.empty()) << table.code << ": \"" << text << "\" leaves \""
                                             << (missing.empty() ? "" : missing.front()) << "\" English";
                EXPECT_EQ(translated.find(words), std::string::npos)
                    << table.code << ": \"" << text << "\" is shown as \"" << translated << "\"";
            }
        }
    }
}

}  // namespace
}  // namespace q9launcher
