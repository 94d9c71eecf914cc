/*
 * Decides whether a host folder or disc image holds the game, and where else it may lie.
 * check_game_folder first matches the names at the top; for an image it then tests the declared
 * length and the last byte of the files, and last of all it compares the program file's size and
 * digest. When required names are missing it looks further inside the chosen place and reports the
 * first hit in found_in. find_game_folder runs this check over an ordered list of candidates.
 * Paths are fs::path here but UTF-8 text for q9asset::disc, hence the conversions at each call.
 */
#include "core/game_check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/disc.h"
#include "asset/folder_list.h"
#include "asset/host_file.h"
#include "core/paths.h"
#include "core/read_file.h"

#ifndef Q9_GAME_PROGRAM_SIZE
// With the size left at 0 no program matches, since program_matches turns away sizes of 0 or less.
// A complete disc then still gets a program_problem.
#define Q9_GAME_PROGRAM_SIZE 0
#endif
#ifndef Q9_GAME_PROGRAM_DIGEST_A
#define Q9_GAME_PROGRAM_DIGEST_A 0
#endif
#ifndef Q9_GAME_PROGRAM_DIGEST_B
#define Q9_GAME_PROGRAM_DIGEST_B 0
#endif

namespace fs = std::filesystem;
namespace disc = q9asset::disc;

namespace q9launcher {

namespace {

// required_game_items and the message below spell out the same name; program_matches looks up this
// one, so they have to change together.
constexpr const char* kProgramName = "SLUS_582.91";
constexpr const char* kWrongProgram =
    "SLUS_582.91 is not the US Vantor 3: Ruckmar program (another version or region, or a damaged copy): the port "
    "runs only the NTSC-U disc (SLUS-58291).";

using q9asset::ascii_lower;

// Reads the found flags a caller has set before; items fresh from required_game_items all count as
// missing. An empty list passes.
bool all_required(const std::vector<GameItem>& items) {
    return std::all_of(items.begin(), items.end(), [](const GameItem& i) { return i.found || !i.required; });
}

// The path without separators at its end ("/" itself stays): "game.iso/"
// names the same image as "game.iso", which the host would refuse for a file.
fs::path without_trailing_slashes(const fs::path& p) {
    std::string text = p.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return fs::path(std::move(text));
}

// The sizes of a cut image in MB, or in KB for a volume under 1 MiB (which
// would read "0 of 0 MB"). A volume is never under 1 KiB here: its
// descriptor alone lies at 32 KiB.
std::string size_pair_text(uint64_t have, uint64_t needed) {
    // The unit follows needed alone, so both numbers share it: 104857600 of 734003200 bytes gives
    // "100 of 700 MB".
    const bool mb = needed >= 1048576;
    const double unit = mb ? 1048576.0 : 1024.0;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.0f of %.0f %s", double(have) / unit, double(needed) / unit, mb ? "MB" : "KB");
    return buf;
}

// Follows links, and gives false instead of throwing when the path is missing or cannot be
// reached.
bool is_regular_host_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// "GAME.ISO" gives ".iso"; a name without an extension gives an empty string, which matches none
// of the image types.
std::string lower_extension(const fs::path& p) { return q9asset::ascii_lower(utf8_of(p.extension())); }

// A name that says "disc image": what is missing is then an image, not a folder.
bool disc_image_name(const fs::path& p) {
    const std::string ext = lower_extension(p);
    return ext == ".iso" || ext == ".bin" || ext == ".chd" || ext == ".img" || ext == ".cue";
}

// A cue sheet is a text listing a disc's tracks; the image is the file its
// FILE line names, beside the sheet. Only a name that is there is offered.
std::string cue_sheet_hint(const fs::path& cue) {
    constexpr uint64_t kCueSheetCap = 64 * 1024;  // a sheet of 99 tracks is a few kilobytes
    std::string text;
    if (read_file_bytes(cue, text, kCueSheetCap)) {
        size_t pos = 0;
        while (pos < text.size()) {
            // A last line without a newline ends at the text's end; pos then passes the size and
            // the loop stops.
            const size_t end = std::min(text.find('\n', pos), text.size());
            std::string_view line(text.data() + pos, end - pos);
            pos = end + 1;
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            if (line.size() < 5 || !q9asset::ascii_equal_nocase(line.substr(0, 5), "FILE ")) continue;
            line.remove_prefix(5);
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            std::string_view name;
            if (!line.empty() && line.front() == '"') {
                // For "disc.bin" in quotes the closing quote is at 9, so 8 characters are taken
                // from 1. Without a closing quote the rest of the line is the name.
                const size_t close = line.find('"', 1);
                name = line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
            } else {
                // An unquoted name ends at the first space, before the file type; with no space
                // the whole rest is taken.
                name = line.substr(0, line.find(' '));
            }
            // The name alone: a sheet made elsewhere may carry a folder in it.
            const size_t slash = name.find_last_of("/\\");
            // Both separators count, so a sheet written on Windows with C:\dumps\disc.bin still
            // leads to disc.bin beside it.
            if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
            // The two dot names are folders, and a NUL would cut the path short once it is passed
            // to the system as a C string.
            if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos) continue;
            const fs::path image = cue.parent_path() / path_from_utf8(name);
            // A sheet may have a FILE line per track: the first one whose file is there is
            // offered, and later lines are not looked at.
            if (is_regular_host_file(image)) {
                return "A .cue file only lists the disc's tracks: choose the image it names: " + utf8_of(image);
            }
        }
    }
    // Reached when the sheet cannot be read or none of its files is there, so the path shown is
    // the sheet's own.
    return "A .cue file only lists the disc's tracks: choose the .bin disc image beside it: " + utf8_of(cue);
}

// Whether a host folder's names lack one the game needs, told from its
// listing alone: list_dir gives each file's size, a stat each, and the
// folders looked into for the game (a data folder's thousand replays) are
// mostly of other things. False where it cannot tell: no host folder, or an
// overlay laid over the disc that may add names.
bool host_folder_lacks_the_game(const fs::path& p) {
    if (disc::has_overlay()) return false;
    // O_DIRECTORY makes the open fail for an image file, which therefore counts as "cannot tell"
    // and goes on to the full check in holds_the_game.
    const int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::vector<GameItem> items = required_game_items();
    std::erase_if(items, [](const GameItem& item) { return !item.required; });
    q9asset::FolderListRoom room;
    // Only names are compared, not whether an entry is a file or a folder. A plain file called
    // DATA passes here, so this test can rule a folder out but never confirm it;
    // check_required_items does that.
    const int error = q9asset::list_folder(fd, room, [&](const char* name, unsigned) {
        for (GameItem& item : items) item.found = item.found || q9asset::ascii_equal_nocase(name, item.name);
        return true;
    });
    ::close(fd);
    // A listing that broke off may have missed names, so an error also means "cannot tell".
    return error == 0 && !all_required(items);
}

// The listing of names goes first because it spares the stats of the full check for folders that
// are plainly something else. The program's size and digest are not compared, so a place accepted
// here may hold another version.
bool holds_the_game(const fs::path& p) {
    if (host_folder_lacks_the_game(p)) return false;
    std::vector<GameItem> items = required_game_items();
    return check_required_items(p, items, nullptr) && all_required(items);
}

// A file of the wrong size is turned away before any of it is read. The byte count is compared
// again after the read, so that a short read is not hashed as the whole file. Either digest is
// accepted.
bool program_matches(const fs::path& root, const ProgramTest& test) {
    std::string program = disc::resolve_ci(utf8_of(root), kProgramName);
    if (program.empty()) return false;
    int64_t size = disc::file_size(program);
    if (size <= 0 || uint64_t(size) != test.size) return false;
    std::vector<uint8_t> bytes;
    if (!disc::read_file(program, bytes, test.size) || bytes.size() != test.size) return false;
    uint64_t digest = fnv1a64(bytes.data(), bytes.size());
    return digest == test.digest_a || digest == test.digest_b;
}

}  // namespace

ProgramTest default_program_test() {
    return {uint64_t(Q9_GAME_PROGRAM_SIZE), uint64_t(Q9_GAME_PROGRAM_DIGEST_A), uint64_t(Q9_GAME_PROGRAM_DIGEST_B)};
}

// The three flags are is_folder, required and found. OVID alone is optional: a disc without it
// passes, and it is not listed as missing. Missing names are shown in the order given here.
std::vector<GameItem> required_game_items() {
    return {
        {"SLUS_582.91", "the game program", false, true, false},
        {"SYSTEM.CNF", "the disc's start file", false, true, false},
        {"DATA", "the game's data", true, true, false},
        {"TRACKS", "the tracks", true, true, false},
        {"PVEH", "the cars", true, true, false},
        {"SOUND", "sound and music", true, true, false},
        {"OVID", "the videos", true, false, false},
    };
}

// An item counts only when both its name and its kind match, so a file called DATA is not the DATA
// folder. On false, items and subfolders are left as they came.
bool check_required_items(const fs::path& path, std::vector<GameItem>& items, std::vector<fs::path>* subfolders) {
    if (path.empty()) return false;
    std::string text = utf8_of(path);
    if (!disc::is_dir(text)) return false;
    std::vector<disc::Entry> entries = disc::list_dir(text);
    for (GameItem& item : items) {
        std::string want = ascii_lower(item.name);
        item.found = std::any_of(entries.begin(), entries.end(), [&](const disc::Entry& e) {
            return e.is_dir == item.is_folder && ascii_lower(e.name) == want;
        });
    }
    // Folders are added to what the vector already holds, in listing order; check_game_folder
    // sorts them.
    if (subfolders) {
        for (const disc::Entry& e : entries)
            if (e.is_dir) subfolders->push_back(path_from_utf8(e.path));
    }
    return true;
}

// An empty result means "not known to be short", not "complete": it also comes back for a CHD, a
// file that cannot be opened and one without a volume descriptor. The file is read directly, so
// this works even where the disc code cannot list the image.
std::string check_image_complete(const fs::path& given) {
    const fs::path image = without_trailing_slashes(given);
    std::string text = utf8_of(image);
    if (disc::is_chd(text)) return {};
    uint64_t size = 0;
    int fd = q9asset::open_host_file(image, &size);
    if (fd < 0) return {};
    // The primary volume descriptor (ECMA-119: sector 16) in the three layouts:
    // 2048-byte sectors, then raw 2352-byte sectors with a 16- or 24-byte header.
    struct Layout {
        // Where the descriptor starts: 16 x 2048 = 32768, 16 x 2352 + 16 = 37648 and 16 x 2352 +
        // 24 = 37656. The sector size is the one stored in the file, so it turns a count of
        // sectors into file bytes.
        off_t offset;
        uint64_t sector;
    } layouts[] = {{32768, 2048}, {37648, 2352}, {37656, 2352}};
    uint64_t needed = 0;
    for (const Layout& l : layouts) {
        uint8_t pvd[88] = {};
        // A file that ends before this offset cannot have this layout; the others are still tried.
        if (::pread(fd, pvd, sizeof pvd, l.offset) != ssize_t(sizeof pvd)) continue;
        if (pvd[0] != 1 || std::string_view(reinterpret_cast<const char*>(pvd + 1), 5) != "CD001") continue;
        // The field at 80 counts the volume's sectors: 350000 of them need 716800000 bytes at 2048
        // each, or 823200000 at 2352. The product is made in 64 bits, as it can pass 4 GiB.
        needed = l.sector * uint64_t(q9asset::Bytes(pvd, sizeof pvd).u32(80));
        break;
    }
    ::close(fd);
    // A file longer than its volume passes, so padding at the end does no harm.
    if (needed == 0 || size >= needed) return {};
    return size_pair_text(size, needed);
}

// Goes depth first and reads one byte per file, enough to notice a file that runs past the end of
// a cut image. Damage in the middle of a file goes unnoticed. Callers start at depth 0; folders 17
// levels down are skipped, which bounds the recursion.
std::string first_unreadable_file(const fs::path& folder, int depth) {
    if (depth >= 17) return {};
    for (const disc::Entry& e : disc::list_dir(utf8_of(folder))) {
        if (e.is_dir) {
            std::string inner = first_unreadable_file(path_from_utf8(e.path), depth + 1);
            if (!inner.empty()) return inner;
            continue;
        }
        // An empty file has no last byte, and size - 1 would not be an offset inside it.
        if (e.size == 0) continue;
        disc::File f;
        uint8_t byte = 0;
        if (!f.open(e.path) || f.read_at(e.size - 1, &byte, 1) != 1) return e.name;
    }
    return {};
}

std::string incomplete_image_message(std::string_view detail) {
    return "The disc image is incomplete (" + std::string(detail) +
           "): an interrupted copy or dump. Make the image again.";
}

std::string chd_problem(const fs::path& path) {
    if (disc::image_error(utf8_of(path)).empty()) return {};
    return "The CHD image cannot be read (damaged, cut short, or a CHD that needs its parent): " + utf8_of(path);
}

GameCheck check_game_folder(const fs::path& path) { return check_game_folder(path, default_program_test()); }

// There are three outcomes. With usable false the path cannot be listed and summary says why. With
// ok true the names are there, but program_problem may still say why the game will not run, so
// callers need both. With usable true and ok false, summary names what is missing and found_in may
// point deeper.
GameCheck check_game_folder(const fs::path& given, const ProgramTest& program) {
    const fs::path path = without_trailing_slashes(given);
    GameCheck r;
    r.items = required_game_items();
    // Only means "a regular file"; whether it is a disc image shows when it is listed.
    bool image = !path.empty() && is_regular_host_file(path);
    std::vector<fs::path> subfolders;
    if (!check_required_items(path, r.items, &subfolders)) {
        // The most exact reason wins: a cut image, then a bad CHD, then a path that is no file,
        // then a cue sheet.
        std::string detail = image ? check_image_complete(path) : std::string();
        std::string chd = image ? chd_problem(path) : std::string();
        if (path.empty()) {
            r.summary = "No game data folder chosen.";
        } else if (!detail.empty()) {
            r.summary = incomplete_image_message(detail);
        } else if (!chd.empty()) {
            r.summary = chd;
        } else if (!image) {
            std::error_code ec;
            // Only when not even a link stands at the path does its name choose the words: a
            // missing "game.iso" is reported as an image, a missing "game" as a folder.
            const bool nothing = fs::symlink_status(path, ec).type() == fs::file_type::not_found;
            r.summary =
                (nothing && disc_image_name(path) ? "The disc image is not there: " : "The folder is not there: ") +
                utf8_of(path);
        } else if (lower_extension(path) == ".cue") {
            r.summary = cue_sheet_hint(path);
        } else {
            r.summary = "Not a disc image (ISO 9660) or a folder: " + utf8_of(path);
        }
        return r;
    }
    r.usable = true;

    if (all_required(r.items)) {
        r.ok = true;
        r.summary = image ? "Every game file the port needs is in this disc image."
                          : "Every game file the port needs is there.";
        if (image) {
            // Both tests for a cut image come before program_matches, so that an unreadable
            // program in a short image is not reported as the wrong version. The length goes
            // first, as it needs no walk through the files.
            std::string detail = check_image_complete(path);
            if (!detail.empty()) {
                r.program_problem = incomplete_image_message(detail);
                return r;
            }
            std::string broken = first_unreadable_file(path, 0);
            if (!broken.empty()) {
                r.program_problem = incomplete_image_message("it ends inside " + broken);
                return r;
            }
        }
        if (!program_matches(path, program)) r.program_problem = kWrongProgram;
        return r;
    }

    // Sorted so that the answer does not depend on the listing order. Each folder is tried before
    // its own "game" folder, and the first hit ends the search.
    std::sort(subfolders.begin(), subfolders.end());
    for (const fs::path& s : subfolders) {
        if (holds_the_game(s)) {
            r.found_in = s;
        } else if (holds_the_game(s / "game")) {
            r.found_in = s / "game";
        }
        if (!r.found_in.empty()) break;
    }
    // Images are looked for only in a host folder, and only when no subfolder holds the game.
    if (r.found_in.empty() && !image) {
        std::vector<fs::path> images;
        std::error_code ec;
        fs::directory_iterator it(path, ec), end;
        // An error ends the listing, but the images gathered so far are still tried.
        // is_regular_host_file has its own error code, so one bad entry does not end the loop.
        for (; !ec && it != end; it.increment(ec)) {
            std::string ext = ascii_lower(it->path().extension().native());
            if ((ext == ".iso" || ext == ".bin" || ext == ".chd") && is_regular_host_file(it->path()))
                images.push_back(it->path());
        }
        std::sort(images.begin(), images.end());
        for (const fs::path& img : images) {
            if (holds_the_game(img)) {
                r.found_in = img;
                break;
            }
        }
    }
    std::string missing;
    for (const GameItem& item : r.items) {
        if (!item.required || item.found) continue;
        if (!missing.empty()) missing += ", ";
        missing += item.name;
    }
    r.summary = (image ? "Not the game's disc image: no " : "Not the game's folder: no ") + missing + ".";
    // The place is shown relative to the chosen path: /games/disc/game under /games reads
    // "disc/game".
    if (!r.found_in.empty())
        r.summary += " The game is in " + utf8_of(r.found_in.lexically_relative(path)) + " inside it.";
    return r;
}

// The order is the order of preference, with the user's choice first. Paths are normalised as
// text, so launcher /opt/q9 and start /opt both give /opt/data/game, which is listed once.
std::vector<fs::path> game_folder_candidates(std::string_view chosen, const fs::path& launcher, const fs::path& start) {
    std::vector<fs::path> out;
    auto add = [&](const fs::path& p) {
        fs::path n = p.lexically_normal();
        if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
    };
    if (!chosen.empty()) add(path_from_utf8(chosen));
    if (!launcher.empty()) {
        add(launcher / "game");
        add(launcher / "data" / "game");
        add(launcher / ".." / "data" / "game");
    }
    if (!start.empty()) add(start / "data" / "game");
    return out;
}

// A game found inside an early candidate wins over a later candidate that is itself complete. Only
// ok is looked at, so the folder returned may still have a program_problem. The path is empty when
// no candidate leads to the game.
fs::path find_game_folder(std::string_view chosen, const fs::path& launcher, const fs::path& start,
                          const ProgramTest& program) {
    for (const fs::path& c : game_folder_candidates(chosen, launcher, start)) {
        GameCheck check = check_game_folder(c, program);
        if (check.ok) return c;
        if (!check.found_in.empty()) return check.found_in;
    }
    return {};
}

fs::path find_game_folder(std::string_view chosen, const fs::path& launcher, const fs::path& start) {
    return find_game_folder(chosen, launcher, start, default_program_test());
}

}  // namespace q9launcher
