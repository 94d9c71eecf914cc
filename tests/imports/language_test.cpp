// Disc languages and language packs: codes and names, the finders on a
// European disc as a folder, an ISO, a raw BIN and a CHD, imported packs and
// their removal, the copy of text languages, and the Settings rows' ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "asset/disc.h"
#include "imports/language.h"
#include "language_support.h"
#include "settings/content.h"
#include "tests/common/files.h"

namespace fs = std::filesystem;
namespace lang = q9asset::language;
using language_test::european_disc;
using language_test::TempDir;

namespace {

std::vector<std::string> rels(const lang::DiscLanguagePack& p) {
    std::vector<std::string> out;
    for (const lang::PackFile& f : p.files) out.push_back(f.rel);
    return out;
}

// The four forms of the European disc, by name.
std::vector<std::pair<std::string, std::string>> disc_forms() {
    const auto& d = european_disc();
    return {{"folder", d.folder}, {"iso", d.iso}, {"bin", d.bin}, {"chd", d.chd}};
}

// Copies the disc's French pack into data's DJ folder as an import would.
void place_pack(const fs::path& data, const lang::DiscLanguagePack& pack, lang::Pack kind) {
    for (const lang::PackFile& f : pack.files) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(q9asset::disc::read_file(f.source, bytes)) << f.source;
        q9test::write_bytes(lang::pack_folder(data, pack.code, kind) / f.rel, bytes);
    }
}

}  // namespace

TEST(LanguageCodes, NamesLettersAndVideoCodes) {
    struct Case {
        const char* code;
        const char* normal;
        const char* name;
        char letter;
        const char* code3;
    };
    const Case cases[] = {
        {"FR", "FR", "Français (French)", 'F', "FRA"},
        {"ge", "GE", "ge", 'G', "GER"},
        {"IT", "IT", "Italiano (Italian)", 'I', "ITA"},
        {"SP", "SP", "Español (Spanish)", 'S', "SPA"},
        {"JA", "JA", "Japanese", 0, ""},
        {"XX", "XX", "XX", 0, ""},
        {"F1", "", "F1", 0, ""},
        {"FRA", "", "FRA", 0, ""},
        {"", "", "", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lang::normalise_language_code(c.code), c.normal) << c.code;
        EXPECT_EQ(lang::language_name(c.code), c.name) << c.code;
        EXPECT_EQ(lang::language_letter(c.code), c.letter) << c.code;
        EXPECT_EQ(lang::language_code3(c.code), c.code3) << c.code;
    }
    EXPECT_EQ(lang::dj_codes(), (std::vector<std::string>{"FR", "GE", "IT", "SP"}));
    EXPECT_EQ(&lang::dj_codes(), &lang::dj_codes());
}

// The row ids of the Settings content follow dj_codes: a language's DJ VOICE
// row is 385 plus its place, its TRAINING VIDEOS row 420 plus its place.
TEST(LanguageCodes, SettingsRowIdsFollowTheCodeOrder) {
    q9settings::Env env;
    env.language_imports = true;
    for (const bool training : {false, true})
        for (const std::string& code : lang::dj_codes()) {
            q9settings::Env::DjVoice v;
            v.code = code;
            v.name = lang::language_name(code);
            v.offered_bytes = 1 << 20;
            v.training = training;
            env.dj_voices.push_back(v);
        }
    const q9settings::Content content = q9settings::build_content(q9settings::Settings{}, env);
    std::vector<std::pair<std::string, int32_t>> seen;
    for (const auto& tab : content.tabs)
        for (const auto& row : tab.rows)
            if (row.label.rfind("DJ VOICE: ", 0) == 0 || row.label.rfind("TRAINING VIDEOS: ", 0) == 0)
                seen.emplace_back(row.label, row.id);
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < 4; ++i) {
        const std::string name = lang::language_name(lang::dj_codes()[i]);
        EXPECT_EQ(seen[i], std::make_pair("DJ VOICE: " + name, int32_t(385 + i)));
        EXPECT_EQ(seen[4 + i], std::make_pair("TRAINING VIDEOS: " + name, int32_t(420 + i)));
    }
}

TEST(LanguageFinders, EveryFormOfTheDiscListsTheSame) {
    ASSERT_TRUE(european_disc().ok);
    for (const auto& [form, root] : disc_forms()) {
        SCOPED_TRACE(form);
        const auto text = lang::disc_languages(root);
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(text[0].code, "FR");
        EXPECT_EQ(text[0].name, "Français (French)");
        EXPECT_TRUE(text[0].selectable);
        EXPECT_EQ(text[1].code, "JA");
        EXPECT_EQ(text[1].name, "Japanese");
        EXPECT_FALSE(text[1].selectable);
        EXPECT_FALSE(lang::language_file(root, "fr", true).empty());
        EXPECT_TRUE(lang::language_file(root, "GE", true).empty());
        EXPECT_TRUE(lang::language_file(root, "F", false).empty());

        const auto dj = lang::dj_packs_on_disc(root);
        ASSERT_EQ(dj.size(), 2u);
        EXPECT_EQ(dj[0].code, "FR");
        EXPECT_EQ(dj[0].letter, 'F');
        EXPECT_EQ(rels(dj[0]), (std::vector<std::string>{"TRACKS/A/B/F_DJRACE.RWS", "TRACKS/F_DJ1.RWS"}));
        EXPECT_EQ(dj[1].code, "GE");
        EXPECT_EQ(rels(dj[1]), (std::vector<std::string>{"TRACKS/A/B/G_DJRACE.RWS", "TRACKS/G_DJ1.RWS"}));
        for (const auto& p : dj) {
            uint64_t sum = 0;
            for (const auto& f : p.files) {
                EXPECT_EQ(int64_t(f.size), q9asset::disc::file_size(f.source)) << f.source;
                sum += f.size;
            }
            EXPECT_EQ(p.bytes, sum);
        }

        const auto videos = lang::video_packs_on_disc(root);
        ASSERT_EQ(videos.size(), 1u) << "German has its TRC_ video alone";
        EXPECT_EQ(videos[0].code, "FR");
        EXPECT_EQ(rels(videos[0]), (std::vector<std::string>{"OVID/TRC_FRA.M2V", "OVID/TRD_FRA.M2V"}));
        EXPECT_EQ(videos[0].bytes, 2 * language_test::mpeg2_video().size() + 777);
    }
}

TEST(LanguageFinders, NothingFromWhatIsNoDisc) {
    TempDir dir;
    q9test::write_bytes(dir / "file.bin", q9test::pattern(100, 1));
    for (const std::string& root : {std::string(), dir.str("missing"), dir.str("file.bin"), dir.str()}) {
        EXPECT_TRUE(lang::disc_languages(root).empty()) << root;
        EXPECT_TRUE(lang::dj_packs_on_disc(root).empty()) << root;
        EXPECT_TRUE(lang::video_packs_on_disc(root).empty()) << root;
    }
}

TEST(LanguagePacks, ImportedSizeAndRemoval) {
    ASSERT_TRUE(european_disc().ok);
    TempDir data;
    const auto dj = lang::dj_packs_on_disc(european_disc().iso);
    const auto videos = lang::video_packs_on_disc(european_disc().iso);
    ASSERT_FALSE(dj.empty());
    ASSERT_FALSE(videos.empty());
    EXPECT_EQ(lang::imported_dj_bytes(data.path(), "FR"), 0u);
    // Never imported: nothing is left at the three paths.
    EXPECT_TRUE(lang::remove_language_pack(data.path(), "IT", lang::Pack::dj_voice, nullptr, lang::remove_all_tree));
    EXPECT_FALSE(lang::remove_language_pack({}, "IT", lang::Pack::dj_voice, nullptr, lang::remove_all_tree));
    EXPECT_FALSE(lang::remove_language_pack(data.path(), "F", lang::Pack::dj_voice, nullptr, lang::remove_all_tree));

    place_pack(data.path(), dj[0], lang::Pack::dj_voice);
    place_pack(data.path(), videos[0], lang::Pack::training_videos);
    EXPECT_EQ(lang::imported_dj_bytes(data.path(), "fr"), dj[0].bytes);
    EXPECT_EQ(lang::imported_pack_bytes(data.path(), "FR", lang::Pack::training_videos), videos[0].bytes);
    EXPECT_EQ(lang::imported_pack_bytes(data.path(), "GE", lang::Pack::dj_voice), 0u);

    // Files deleted by hand: the pack counts as 0 once it no longer reads as one.
    fs::remove(lang::pack_folder(data.path(), "FR", lang::Pack::training_videos) / "OVID/TRD_FRA.M2V");
    EXPECT_EQ(lang::imported_pack_bytes(data.path(), "FR", lang::Pack::training_videos), 0u);

    // A remover that leaves the ".part" folder stops there and names it.
    const fs::path folder = lang::dj_language_folder(data.path(), "FR");
    std::vector<fs::path> asked;
    std::string err;
    EXPECT_FALSE(lang::remove_language_pack(data.path(), "FR", lang::Pack::dj_voice, &err, [&](const fs::path& p) {
        asked.push_back(p);
        return asked.size() < 2 && lang::remove_all_tree(p);
    }));
    EXPECT_EQ(err, "cannot remove " + folder.string() + ".part");
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(lang::imported_dj_bytes(data.path(), "FR"), 0u);
}

// ---------------------------------------------------------------- text languages

namespace {

// A disc folder with DATA/GLOBAL<code>.BIN and HEAD<code>.BIN for each code.
std::string text_disc(const TempDir& dir, const std::string& name, const std::vector<std::string>& codes) {
    const fs::path root = dir / name;
    q9test::write_bytes(root / "DATA/GLOBALUS.BIN", q9test::pattern(100, 1));
    q9test::write_bytes(root / "DATA/HEADUS.BIN", q9test::pattern(10, 2));
    uint32_t seed = 10;
    for (const std::string& c : codes) {
        q9test::write_bytes(root / ("DATA/GLOBAL" + c + ".BIN"), q9test::pattern(2000, ++seed));
        q9test::write_bytes(root / ("DATA/HEAD" + c + ".BIN"), q9test::pattern(200, ++seed));
    }
    return root.string();
}

std::vector<std::string> codes_of(const std::vector<lang::DiscLanguage>& list) {
    std::vector<std::string> out;
    for (const auto& l : list) out.push_back(l.code);
    return out;
}

}  // namespace

TEST(TextLanguages, FrenchAndGermanCopyFourFiles) {
    TempDir dir;
    const std::string disc = text_disc(dir, "eu", {"GE", "FR"});
    const fs::path data = dir / "data";
    for (int round = 0; round < 2; ++round) {  // a second import replaces the files
        std::string err;
        const auto got = lang::import_disc_languages(disc, data, &err);
        EXPECT_EQ(codes_of(got), (std::vector<std::string>{"FR", "GE"})) << err;
        const fs::path target = lang::languages_folder(data) / "DATA";
        EXPECT_EQ(language_test::listing(target), (std::vector<std::string>{"file GLOBALFR.BIN", "file GLOBALGE.BIN",
                                                                            "file HEADFR.BIN", "file HEADGE.BIN"}));
        for (const char* f : {"GLOBALFR.BIN", "HEADFR.BIN", "GLOBALGE.BIN", "HEADGE.BIN"})
            EXPECT_EQ(q9test::read_bytes(target / f), q9test::read_bytes(fs::path(disc) / "DATA" / f)) << f;
        // The copied folder reads back like a disc.
        EXPECT_EQ(codes_of(lang::disc_languages(lang::languages_folder(data).string())),
                  (std::vector<std::string>{"FR", "GE"}));
    }
}

TEST(TextLanguages, FailuresSayWhy) {
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path target = lang::languages_folder(data) / "DATA";
    std::string err;

    EXPECT_TRUE(lang::import_disc_languages(text_disc(dir, "us", {}), data, &err).empty());
    EXPECT_EQ(err, "no language files (DATA/GLOBAL??.BIN with HEAD??.BIN) on that disc");

    EXPECT_TRUE(lang::import_disc_languages(text_disc(dir, "ja", {"JA"}), data, &err).empty());
    EXPECT_EQ(err, "the language files could not be copied to " + target.string());
    EXPECT_TRUE(language_test::listing(target).empty());

    // An empty GLOBAL file fails its language and writes none of its files;
    // the other language still comes in.
    const std::string empty = text_disc(dir, "empty", {"FR", "IT"});
    q9test::write_bytes(fs::path(empty) / "DATA/GLOBALFR.BIN", std::vector<uint8_t>{});
    err.clear();
    EXPECT_EQ(codes_of(lang::import_disc_languages(empty, data, &err)), (std::vector<std::string>{"IT"}));
    EXPECT_EQ(language_test::listing(target), (std::vector<std::string>{"file GLOBALIT.BIN", "file HEADIT.BIN"}));

    // A data folder that cannot hold the target folder (below a regular file).
    q9test::write_bytes(dir / "plain", std::string("x"));
    EXPECT_TRUE(lang::import_disc_languages(text_disc(dir, "fr", {"FR"}), dir / "plain", &err).empty());
    EXPECT_EQ(err, "could not create " + (lang::languages_folder(dir / "plain") / "DATA").string());
}

// Both files are staged before either replaces its target: a HEAD file that
// cannot be placed leaves the earlier pair as it was, never a new GLOBAL
// with an old HEAD.
TEST(TextLanguages, AFailedHeadKeepsTheEarlierPair) {
    TempDir dir;
    const fs::path data = dir / "data";
    const std::string first = text_disc(dir, "first", {"FR"});
    ASSERT_EQ(lang::import_disc_languages(first, data).size(), 1u);
    const fs::path target = lang::languages_folder(data) / "DATA";
    const auto before = language_test::tree_files(target);

    // The second disc's HEAD cannot be staged: a folder stands at its ".part" name.
    const std::string second = text_disc(dir, "second", {"FR"});
    fs::create_directories(target / "HEADFR.BIN.part" / "x");
    std::string err;
    EXPECT_TRUE(lang::import_disc_languages(second, data, &err).empty());
    fs::remove_all(target / "HEADFR.BIN.part");
    EXPECT_EQ(language_test::tree_files(target), before);
}
