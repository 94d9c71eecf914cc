/*
 * Builds the fixtures for the language import tests and reads folders back in a form that can be
 * compared. `european_disc` writes a source tree, makes an ISO from a lower-case copy of it, and
 * derives the raw BIN and the CHD from that ISO, so the four forms hold the same files. It does
 * this once, on the first call, and later callers share the result, so they must not change it.
 * External tools do part of the work, and a test has to check `ok` before using the disc.
 * `tree_files` and `listing` sort their output because directory order is not fixed.
 */
#include "language_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "disc_support.h"
#include "tests/common/files.h"
#include "tests/common/game_disc.h"

namespace fs = std::filesystem;

namespace language_test {

// Writes the low byte first, so 0x01020304 is stored as 04 03 02 01. A value that would pass the
// end is dropped whole, and the buffer does not grow.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    if (at + 4 > b.size()) return;
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

bool run(const std::string& command) { return disc_test::run(command); }

const std::vector<uint8_t>& mpeg2_video() {
    static const std::vector<uint8_t> video = [] {
        TempDir dir;
        const std::string out = dir.file("v.m2v");
        // One second at ten frames, written as a bare MPEG-2 stream with no container around it.
        // If ffmpeg fails, the empty result is kept and `european_disc` reports it through `ok`.
        if (!run("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=duration=1:size=160x120:rate=10 "
                 "-c:v mpeg2video -f mpeg2video '" +
                 out + "'"))
            return std::vector<uint8_t>{};
        return q9test::read_bytes(out);
    }();
    return video;
}

bool make_bin_and_chd(const std::string& iso, const std::string& bin, const std::string& chd) {
    q9test::write_bytes(bin, disc_test::raw_cd_image(q9test::read_bytes(iso), 1));
    const std::string cue = bin + ".cue";
    // The cue names the BIN without its folder, so the two must lie side by side. The track type
    // says 2352 bytes a sector, to match the raw image and not the 2048 of the ISO.
    q9test::write_bytes(cue, "FILE \"" + fs::path(bin).filename().string() +
                                 "\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n");
    return disc_test::chdman("createcd -f -i '" + cue + "' -o '" + chd + "'");
}

namespace {

std::string lower(std::string s) {
    // The cast is needed because `tolower` is undefined for negative values, which a plain `char`
    // can hold.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// DATA: GLOBALUS, GLOBALFR + HEADFR, GLOBALGE alone, GLOBALJA + HEADJA.
// TRACKS: F_DJ1.RWS (a French bank), F_DJ.RWS (too short a name),
// F_DJRACE.RWS (a race bank at the top: not one), A/F_DJRACE.RWS (one level
// down: not looked at), A/B/F_DJRACE.RWS (a race bank), G_DJ1.RWS and
// A/B/G_DJRACE.RWS (German). OVID: TRC_FRA and TRD_FRA (French videos),
// TRC_GER alone. The game folder has E_DJ1.RWS and A/B/E_DJRACE.RWS.
const EuropeanDisc& european_disc() {
    static EuropeanDisc* disc = [] {
        auto* d = new EuropeanDisc;  // kept: the disc layer holds the images open
        const fs::path src = d->dir / "eu";
        const auto put = [&](const std::string& rel, const std::vector<uint8_t>& bytes) {
            q9test::write_bytes(src / rel, bytes);
        };
        put("SYSTEM.CNF", q9test::pattern(40, 1));
        put("DATA/GLOBALUS.BIN", q9test::pattern(5000, 2));
        put("DATA/GLOBALFR.BIN", q9test::pattern(6000, 3));
        put("DATA/HEADFR.BIN", q9test::pattern(300, 4));
        put("DATA/GLOBALGE.BIN", q9test::pattern(6100, 5));
        put("DATA/GLOBALJA.BIN", q9test::pattern(6200, 6));
        put("DATA/HEADJA.BIN", q9test::pattern(310, 7));
        // The block count sets the decoys apart: banks the finder must pass over have 2 blocks,
        // the right ones 3 to 5, so a wrong pick also shows in its size and bytes.
        const auto bank = [](uint32_t blocks, const char* name, uint8_t id) {
            BankSpec s;
            s.blocks = blocks;
            s.block_size = 4096;
            s.name = name;
            s.first_id = id;
            return fake_dj_bank(s);
        };
        put("TRACKS/F_DJ1.RWS", bank(5, "DJGEN", 1));
        put("TRACKS/F_DJ.RWS", bank(2, "DJGEN", 1));
        put("TRACKS/F_DJRACE.RWS", bank(2, "EU_C1", 1));
        put("TRACKS/A/F_DJRACE.RWS", bank(2, "EU_C1", 1));
        put("TRACKS/A/B/F_DJRACE.RWS", bank(3, "EU_C1", 1));
        put("TRACKS/G_DJ1.RWS", bank(5, "DJGEN", 1));
        put("TRACKS/A/B/G_DJRACE.RWS", bank(4, "EU_C1", 1));
        put("OVID/TRC_FRA.M2V", mpeg2_video());
        std::vector<uint8_t> second = mpeg2_video();
        second.insert(second.end(), 777, 0);  // a different size, still a video
        put("OVID/TRD_FRA.M2V", second);
        put("OVID/TRC_GER.M2V", mpeg2_video());
        d->folder = src.string();

        const fs::path game = d->dir / "game";
        // The English banks have the same block counts as the French ones, 5 and 3, while the
        // German race bank has 4.
        q9test::write_bytes(game / "TRACKS/E_DJ1.RWS", bank(5, "DJGEN", 1));
        q9test::write_bytes(game / "TRACKS/A/B/E_DJRACE.RWS", bank(3, "EU_C1", 1));
        d->game = game.string();

        // The ISO from a lower-case copy: its names are matched without case.
        const fs::path low = d->dir / "low";
        for (const auto& e : fs::recursive_directory_iterator(src)) {
            if (!e.is_regular_file()) continue;
            // Only the part below `src` is lowered. The temporary folder's own path keeps its
            // case.
            const std::string rel = lower(fs::relative(e.path(), src).string());
            q9test::write_bytes(low / rel, q9test::read_bytes(e.path()));
        }
        d->iso = d->dir.file("eu.iso");
        d->bin = d->dir.file("eu.bin");
        d->chd = d->dir.file("eu.chd");
        // The order matters: an empty video would still go onto an ISO, so it is ruled out first,
        // and the BIN and CHD are made from the ISO, so that must exist before them.
        d->ok = !mpeg2_video().empty() && q9test::make_iso(low, d->iso) && make_bin_and_chd(d->iso, d->bin, d->chd);
        return d;
    }();
    return *disc;
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> tree_files(const fs::path& root) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    std::error_code ec;
    // The error code keeps a missing or unreadable folder from throwing. A root that does not
    // exist gives an empty list, and an error midway ends the walk with what was found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string rel = fs::relative(it->path(), root).string();
        for (char& c : rel) c = char(std::toupper(static_cast<unsigned char>(c)));
        out.emplace_back(rel, q9test::read_bytes(it->path()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Unlike `tree_files`, this keeps the case of names and includes folders and links, but not
// contents: it shows entries that came or went, not changed bytes.
std::vector<std::string> listing(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The link test comes first because `is_directory` follows links, and a link to a folder
        // would otherwise be listed as a folder.
        const char* kind = it->is_symlink() ? "link " : it->is_directory() ? "dir " : "file ";
        out.push_back(kind + fs::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace language_test
