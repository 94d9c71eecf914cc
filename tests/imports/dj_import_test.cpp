// The DJ voice and training-video copy: from a folder, an ISO, a raw BIN
// and a CHD, compared with xorriso's extraction; the swap over an earlier
// import; cancel, a disc cut short, free space, refusals, and names from a
// disc that would lead out of the pack folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "asset/remove_tree.h"
#include "disc_support.h"
#include "imports/dj_bank.h"
#include "imports/dj_import.h"
#include "language_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"

namespace fs = std::filesystem;
namespace lang = q9asset::language;
using language_test::european_disc;
using language_test::TempDir;

namespace {

// The pointer aims into `packs`, so it is good only while that vector lives. The first pack with
// the code wins, and null means there is none.
const lang::DiscLanguagePack* find_pack(const std::vector<lang::DiscLanguagePack>& packs, const std::string& code) {
    for (const auto& p : packs)
        if (p.code == code) return &p;
    return nullptr;
}

// The pack is returned by value because the list it was found in dies with this function. A code
// that is not on the disc gives a default pack with no files, so a test can tell a failed lookup
// by checking `files` before it imports.
lang::DiscLanguagePack pack_on(const std::string& root, const std::string& code, lang::Pack kind) {
    const auto packs = kind == lang::Pack::dj_voice ? lang::dj_packs_on_disc(root) : lang::video_packs_on_disc(root);
    const auto* p = find_pack(packs, code);
    return p ? *p : lang::DiscLanguagePack{};
}

// Calls the worker with its arguments in an order that suits the tests. Left out, the optional
// ones mean no English game folder, no progress or cancel, and the real free-space query. Removal
// goes through the real `remove_tree`, so swaps and clean-up act on actual folders.
bool import(const lang::DiscLanguagePack& pack, const fs::path& data, lang::Pack kind, std::string* err,
            const std::string& english = "", const lang::CopyProgress& progress = {},
            const lang::SpaceQuery& space = lang::filesystem_space) {
    return lang::dj_import_worker(pack, data, english, progress, kind, err, q9asset::remove_tree, space);
}

// The ISO extracted by xorriso, once per program: upper-cased path -> bytes.
const std::map<std::string, std::vector<uint8_t>>& extracted() {
    static const std::map<std::string, std::vector<uint8_t>> files = [] {
        std::map<std::string, std::vector<uint8_t>> out;
        const TempDir dir;
        const std::string to = dir.str("x");
        // A failed extraction leaves the map empty for the rest of the program, since the static
        // is filled once and not retried. The test that uses the map asserts that it is not empty
        // first.
        if (!language_test::run("xorriso -osirrox on -indev '" + european_disc().iso + "' -extract / '" + to + "'"))
            return out;
        // `tree_files` gives upper-case keys, which is needed here because the ISO is built from a
        // lower-case copy while the imported files are looked up by upper-case names.
        for (auto& [rel, bytes] : language_test::tree_files(to)) out[rel] = std::move(bytes);
        return out;
    }();
    return files;
}

// Both names are siblings of the pack folder, for example FR.part and FR.old beside FR. The first
// is where a copy is gathered and the second is where the earlier pack waits during the swap, so a
// finished or failed import should leave neither.
bool leftovers(const fs::path& data, const std::string& code, lang::Pack kind) {
    const fs::path folder = lang::pack_folder(data, code, kind);
    return fs::exists(folder.string() + ".part") || fs::exists(folder.string() + ".old");
}

// A French DJ pack of one 3 MiB bank on an ISO written to `iso`.
lang::DiscLanguagePack one_bank_pack(const TempDir& dir, const std::string& iso) {
    language_test::BankSpec spec;
    spec.blocks = 3;
    spec.block_size = 1 << 20;
    q9test::write_bytes(dir / "src/TRACKS/F_DJ1.RWS", language_test::fake_dj_bank(spec));
    // An ISO that cannot be made gives an empty pack, which callers catch by asserting that there
    // is exactly one file.
    if (!q9test::make_iso(dir / "src", iso)) return {};
    return pack_on(iso, "FR", lang::Pack::dj_voice);
}

}  // namespace

TEST(DjImport, EveryFormCopiesWhatXorrisoExtracts) {
    ASSERT_TRUE(european_disc().ok);
    ASSERT_FALSE(extracted().empty());
    const auto& d = european_disc();
    for (const auto& [form, root] : std::vector<std::pair<std::string, std::string>>{
             {"folder", d.folder}, {"iso", d.iso}, {"bin", d.bin}, {"chd", d.chd}}) {
        SCOPED_TRACE(form);
        TempDir data;
        for (const lang::Pack kind : {lang::Pack::dj_voice, lang::Pack::training_videos}) {
            const lang::DiscLanguagePack pack = pack_on(root, "FR", kind);
            ASSERT_FALSE(pack.files.empty());
            std::vector<std::pair<uint64_t, uint64_t>> steps;
            lang::CopyProgress progress;
            // Each report is kept so that the last one can be checked: it must say that all of
            // `pack.bytes` is done, out of the same total.
            progress.progress = [&](uint64_t done, uint64_t total) { steps.emplace_back(done, total); };
            std::string err;
            // The game folder passed here holds the English banks, so this test runs the import
            // with an English side present. The other tests pass an empty string.
            ASSERT_TRUE(import(pack, data.path(), kind, &err, d.game, progress)) << err;
            ASSERT_FALSE(steps.empty());
            EXPECT_EQ(steps.back(), std::make_pair(pack.bytes, pack.bytes));

            const fs::path folder = lang::pack_folder(data.path(), "FR", kind);
            const auto copied = language_test::tree_files(folder);
            // The equal count and the lookup of each copied file work together: the count catches
            // a file that was left out, and the lookup catches one that has the wrong name or the
            // wrong bytes.
            ASSERT_EQ(copied.size(), pack.files.size());
            for (const auto& [rel, bytes] : copied) {
                const auto it = extracted().find(rel);
                ASSERT_NE(it, extracted().end()) << rel;
                // The vectors are compared inside EXPECT_TRUE so that a mismatch names the file
                // instead of printing its bytes.
                EXPECT_TRUE(it->second == bytes) << rel << " differs from xorriso's extraction";
            }
            EXPECT_EQ(lang::imported_pack_bytes(data.path(), "FR", kind), pack.bytes);
            EXPECT_FALSE(leftovers(data.path(), "FR", kind));
        }
    }
}

TEST(DjImport, ASecondImportReplacesThePackThroughTheSwap) {
    ASSERT_TRUE(european_disc().ok);
    TempDir data;
    const lang::DiscLanguagePack pack = pack_on(european_disc().iso, "GE", lang::Pack::dj_voice);
    std::string err;
    ASSERT_TRUE(import(pack, data.path(), lang::Pack::dj_voice, &err)) << err;
    // Emptied by hand, and a ".part" left by an interrupted import.
    const fs::path folder = lang::dj_language_folder(data.path(), "GE");
    // Only TRACKS goes, and the language folder itself stays. The next import therefore still
    // finds a folder in its way and has to swap, not just rename into a free place.
    fs::remove_all(folder / "TRACKS");
    q9test::write_bytes(folder.string() + ".part/TRACKS/STALE.RWS", std::string("stale"));
    // The size is taken from what is on disk in the pack folder, so an emptied pack counts as zero
    // and the stale ".part" beside it adds nothing.
    EXPECT_EQ(lang::imported_dj_bytes(data.path(), "GE"), 0u);
    ASSERT_TRUE(import(pack, data.path(), lang::Pack::dj_voice, &err)) << err;
    EXPECT_EQ(lang::imported_dj_bytes(data.path(), "GE"), pack.bytes);
    EXPECT_FALSE(leftovers(data.path(), "GE", lang::Pack::dj_voice));
}

TEST(DjImport, CancelKeepsNothingAndLeavesTheEarlierImport) {
    ASSERT_TRUE(european_disc().ok);
    TempDir dir;
    const fs::path data = dir / "data";
    std::string err;
    ASSERT_TRUE(import(pack_on(european_disc().folder, "FR", lang::Pack::dj_voice), data, lang::Pack::dj_voice, &err))
        << err;
    const fs::path folder = lang::dj_language_folder(data, "FR");
    // Taken before the cancelled import, with names and bytes, so the comparison at the end shows
    // a changed file as well as a missing one.
    const auto before = language_test::tree_files(folder);

    language_test::BankSpec big;
    big.blocks = 64;
    // The bank must be too large for one copy step. If the whole file went through before the
    // first progress report, there would be nothing left to cancel.
    big.block_size = 1 << 20;  // a 64 MiB bank
    q9test::write_bytes(dir / "big/TRACKS/F_DJ1.RWS", language_test::fake_dj_bank(big));
    const lang::DiscLanguagePack pack = pack_on((dir / "big").string(), "FR", lang::Pack::dj_voice);
    ASSERT_EQ(pack.files.size(), 1u);

    std::atomic<bool> cancel{false};
    int calls = 0;
    lang::CopyProgress progress;
    progress.cancel = &cancel;
    // The flag is raised from inside the first report, so the cancel falls at a fixed point in the
    // copy and does not depend on timing. A second call would mean that another block was copied
    // after the flag was set.
    progress.progress = [&](uint64_t, uint64_t) {
        ++calls;
        cancel.store(true);
    };
    EXPECT_FALSE(import(pack, data, lang::Pack::dj_voice, &err, "", progress));
    EXPECT_EQ(err, "cancelled");
    EXPECT_EQ(calls, 1) << "the copy stops before its next block";
    EXPECT_FALSE(leftovers(data, "FR", lang::Pack::dj_voice));
    EXPECT_EQ(language_test::tree_files(folder), before);
}

TEST(DjImport, ADiscCutShortFailsTheCopy) {
    TempDir dir;
    const std::string iso = dir.file("cut.iso");
    // The pack is listed while the image is still whole, so it carries the full file size. Listing
    // after the cut would test the finder and not the copy.
    const lang::DiscLanguagePack pack = one_bank_pack(dir, iso);
    ASSERT_EQ(pack.files.size(), 1u);
    // The image loses its second half after it was listed (a damaged or removed disc).
    ASSERT_EQ(::truncate(iso.c_str(), off_t(fs::file_size(iso) / 2)), 0);
    std::string err;
    EXPECT_FALSE(import(pack, dir / "data", lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "TRACKS/F_DJ1.RWS: the copy failed (the disc, or a full drive)");
    EXPECT_FALSE(leftovers(dir / "data", "FR", lang::Pack::dj_voice));
    // The pack folder must not exist at all: a partial copy may not reach its final name.
    EXPECT_FALSE(fs::exists(lang::dj_language_folder(dir / "data", "FR")));
}

TEST(DjImport, AnEarlierPackLeftAsideByACutSwapIsMovedBackFirst) {
    TempDir dir;
    const std::string iso = dir.file("cut.iso");
    const lang::DiscLanguagePack pack = one_bank_pack(dir, iso);
    ASSERT_EQ(pack.files.size(), 1u);
    const fs::path data = dir / "data";
    std::string err;
    ASSERT_TRUE(import(pack, data, lang::Pack::dj_voice, &err)) << err;
    const fs::path folder = lang::dj_language_folder(data, "FR");
    const auto before = language_test::tree_files(folder);
    // The earlier import sits only in ".old", as a swap stopped between its renames leaves it.
    fs::rename(folder, folder.string() + ".old");
    // With the disc cut, the new copy cannot succeed. The folder can then match `before` only if
    // the import moved ".old" back, and did so even though it failed afterwards.
    ASSERT_EQ(::truncate(iso.c_str(), off_t(fs::file_size(iso) / 2)), 0);
    EXPECT_FALSE(import(pack, data, lang::Pack::dj_voice, &err));
    EXPECT_EQ(language_test::tree_files(folder), before);
    EXPECT_FALSE(leftovers(data, "FR", lang::Pack::dj_voice));
}

TEST(DjImport, RefusalsBeforeAnyCopy) {
    ASSERT_TRUE(european_disc().ok);
    TempDir dir;
    const fs::path data = dir / "data";
    lang::DiscLanguagePack pack = pack_on(european_disc().folder, "FR", lang::Pack::dj_voice);
    std::string err;

    // 100 MiB free for a 300 MiB pack: the pack and 64 MiB more, a part MiB counting whole.
    lang::DiscLanguagePack large = pack;
    // Only the total is raised, and the files stay small. The refusal therefore rests on
    // `pack.bytes`, and no large fixture is needed.
    large.bytes = uint64_t(300) << 20;
    const auto hundred = [](const fs::path&, uint64_t* free) {
        *free = uint64_t(100) << 20;
        return true;
    };
    EXPECT_FALSE(import(large, data, lang::Pack::dj_voice, &err, "", {}, hundred));
    EXPECT_EQ(err, "not enough free space: 364 MB needed, 100 MB free");
    // One byte over 300 MiB makes the need 364 MiB and one byte, which is reported as 365.
    large.bytes += 1;
    EXPECT_FALSE(import(large, data, lang::Pack::dj_voice, &err, "", {}, hundred));
    EXPECT_EQ(err, "not enough free space: 365 MB needed, 100 MB free");
    // A space query that cannot answer lets the import go on.
    EXPECT_TRUE(import(pack, data, lang::Pack::dj_voice, &err, "", {}, [](const fs::path&, uint64_t*) {
        // False means no answer, and the free figure is left unwritten, so the import must not
        // judge by it.
        return false;
    })) << err;

    // JA has text files on this disc but no voice, XX is no language here, and F is the pack's
    // file letter and not its code. The files remain a valid French pack, so only the code can
    // cause the refusal.
    for (const char* code : {"JA", "XX", "F"}) {
        lang::DiscLanguagePack other = pack;
        other.code = code;
        EXPECT_FALSE(import(other, data, lang::Pack::dj_voice, &err)) << code;
        EXPECT_EQ(err, "not a language with a voice of its own") << code;
    }
    // An empty data path is turned down with the same message as a bad code.
    EXPECT_FALSE(import(pack, {}, lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "not a language with a voice of its own");

    // The check's reason, unchanged; a source that changed size since it was listed.
    lang::DiscLanguagePack videos = pack_on(european_disc().folder, "FR", lang::Pack::training_videos);
    // The second video keeps its name and listed size but now reads from a DJ bank, so the refusal
    // has to come from the content.
    videos.files[1].source = pack.files[0].source;
    EXPECT_FALSE(import(videos, data, lang::Pack::training_videos, &err));
    EXPECT_EQ(err, "OVID/TRD_FRA.M2V: not an MPEG-2 video (no sequence header)");
    q9test::write_bytes(dir / "copy/TRACKS/F_DJ1.RWS", q9test::read_bytes(pack.files[1].source));
    lang::DiscLanguagePack moved = pack_on((dir / "copy").string(), "FR", lang::Pack::dj_voice);
    ASSERT_EQ(moved.files.size(), 1u);
    // Shows that the untouched pack passes, so the failures below come from the changed size and
    // the blocked folder.
    ASSERT_TRUE(lang::check_dj_bank(moved, "", lang::Pack::dj_voice, &err)) << err;
    // Grows after the check reads its header: the copy sees another size.
    lang::DiscLanguagePack grown = moved;
    // The listing drops by one byte while the file stays as it is, so the file looks one byte too
    // long. `bytes` drops with it, to remain the sum of the file sizes.
    grown.files[0].size -= 1;
    grown.bytes -= 1;
    EXPECT_FALSE(import(grown, data, lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "TRACKS/F_DJ1.RWS: not a DJ bank");
    // A data folder below a regular file.
    q9test::write_bytes(dir / "plain", std::string("x"));
    EXPECT_FALSE(import(moved, dir / "plain", lang::Pack::dj_voice, &err));
    EXPECT_EQ(err, "cannot create " + (dir / "plain/languages/DJ").string());
}

// Folder names from a disc image or a host folder that would lead out of the
// pack folder ("..\.." and a drive-letter form "a:b") are passed over by the
// finder, and refused by the copy when a pack names them anyway.
TEST(DjImport, NamesThatLeadOutsideWriteNothingThere) {
    TempDir root;
    const std::vector<uint8_t> bank = [] {
        language_test::BankSpec s;
        s.blocks = 2;
        s.block_size = 16;
        return language_test::fake_dj_bank(s);
    }();

    // A hand-made ISO: TRACKS/F_DJ1.RWS, TRACKS/..\../B/F_DJRACE.RWS, TRACKS/A:B/B/F_DJRACE.RWS.
    disc_test::IsoBuilder b(50);
    // Sector 16 holds the primary descriptor, which points at the root directory in sector 20, and
    // sector 17 ends the descriptor list. TRACKS is in sector 21, and a flag of 2 marks a record
    // as a directory.
    b.descriptor(16, 1, 20, 2048);
    b.descriptor(17, 255);
    b.dots(20, 20, 20);
    b.record(20, "TRACKS", 21, 2048, 2);
    b.dots(21, 21, 20);
    b.record(21, "F_DJ1.RWS;1", 30, uint32_t(bank.size()), 0);
    b.record(21, "..\\..", 22, 2048, 2);
    b.record(21, "A:B", 23, 2048, 2);
    // Gives each hostile folder a B below it, two sectors on: 22 leads to 24 and 23 to 25. That is
    // the A/B depth at which a race bank is looked for, so only the folder name can rule these
    // files out.
    for (const uint32_t up : {22u, 23u}) {
        b.dots(up, up, 21);
        b.record(up, "B", up + 2, 2048, 2);
        b.dots(up + 2, up + 2, up);
        b.record(up + 2, "F_DJRACE.RWS;1", 30, uint32_t(bank.size()), 0);
    }
    // The three file records all point at sector 30, so the bank is stored once.
    std::copy(bank.begin(), bank.end(), b.sector(30));
    q9test::write_bytes(root / "hand.iso", b.bytes);

    // The same names in a host folder.
    const fs::path host = root / "host";
    q9test::write_bytes(host / "TRACKS/F_DJ1.RWS", bank);
    // A backslash is an ordinary character in a POSIX file name, so this makes one folder with a
    // strange name directly under TRACKS and does not climb. The last path below has B as a real
    // second level.
    q9test::write_bytes(host / "TRACKS/..\\..\\B/F_DJRACE.RWS", bank);
    q9test::write_bytes(host / "TRACKS/a:b/B/F_DJRACE.RWS", bank);
    q9test::write_bytes(host / "TRACKS/..\\../B/F_DJRACE.RWS", bank);

    // Taken once both fixtures exist, so a difference at the end can only come from the imports.
    const std::vector<std::string> outside = language_test::listing(root.path());
    for (const std::string& disc : {root.str("hand.iso"), host.string()}) {
        SCOPED_TRACE(disc);
        const auto packs = lang::dj_packs_on_disc(disc);
        ASSERT_EQ(packs.size(), 1u);
        ASSERT_EQ(packs[0].files.size(), 1u);
        EXPECT_EQ(packs[0].files[0].rel, "TRACKS/F_DJ1.RWS");
        const TempDir data;
        std::string err;
        EXPECT_TRUE(import(packs[0], data.path(), lang::Pack::dj_voice, &err)) << err;
        // Folders are listed along with files, so even an empty stray folder would fail the
        // comparison.
        EXPECT_EQ(language_test::listing(data.path()),
                  (std::vector<std::string>{"dir languages", "dir languages/DJ", "dir languages/DJ/FR",
                                            "dir languages/DJ/FR/TRACKS", "file languages/DJ/FR/TRACKS/F_DJ1.RWS"}));
    }

    // A pack that names them anyway is refused before anything is written.
    const TempDir data;
    for (const auto& [rel, reason] : std::vector<std::pair<std::string, std::string>>{
             {"TRACKS/../../../ESCAPE.RWS", "a \"..\" component (leads out of the folder)"},
             {"TRACKS/..\\..\\B/F_DJRACE.RWS", "a \"..\" component (leads out of the folder)"},
             {"TRACKS/a:b/B/F_DJRACE.RWS", "a drive letter or ':' in the name"},
             {"/TRACKS/F_DJ1.RWS", ""}}) {
        // Source and size describe a real bank in each case, so `rel` alone decides the outcome.
        lang::DiscLanguagePack pack{
            "FR", "Français (French)", 'F', {{rel, (host / "TRACKS/F_DJ1.RWS").string(), bank.size()}}, bank.size()};
        std::string err;
        const bool ok = import(pack, data.path(), lang::Pack::dj_voice, &err);
        // An empty reason marks the case that must succeed. It matters because joining an absolute
        // path with `fs::path` discards the left side, which would send the file to the root of
        // the drive.
        if (reason.empty()) {
            // A leading "/" is only a separator: the file lands inside the pack folder.
            EXPECT_TRUE(ok) << err;
            continue;
        }
        EXPECT_FALSE(ok) << rel;
        EXPECT_EQ(err, rel + ": " + reason);
        EXPECT_FALSE(leftovers(data.path(), "FR", lang::Pack::dj_voice));
    }
    EXPECT_EQ(language_test::listing(root.path()), outside);
}
