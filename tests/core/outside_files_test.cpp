// Every reader of a file from outside, each given a named pipe, a link to
// /dev/zero, a file far over its cap and a folder in the place of its file:
// none may block, none may read without end, and each reads the thing as
// absent. Each call runs in a child process with a time limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "asset/disc.h"
#include "asset/file_read.h"
#include "core/config.h"
#include "core/game_check.h"
#include "core/read_file.h"
#include "input/controls_ini.h"
#include "music/song_file.h"
#include "music/tags.h"
#include "save/folder_lock.h"
#include "save/sav.h"
#include "save/save_card.h"
#include "save/user_data.h"
#include "settings/run_state.h"
#include "settings/settings_file.h"
#include "tests/common/guarded.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// A table of readers is crossed with four kinds of hostile path. For each pair the test builds the
// thing at a fresh path, runs the reader's own check on it through run_guarded, then judges both
// the outcome and the memory growth. Each table entry knows what "absent" looks like for its own
// reader, so the loop needs only a true or false from it. The path is built in the test process
// before the guarded call, so a failure to build it stops the test and is not counted against a
// reader.
enum class Hostile { fifo, zero_link, oversize, folder };

const char* hostile_name(Hostile h) {
    switch (h) {
        case Hostile::fifo: return "a named pipe";
        case Hostile::zero_link: return "a link to /dev/zero";
        case Hostile::oversize: return "an oversize file";
        case Hostile::folder: return "a folder";
    }
    return "?";
}

// Larger than every cap of a whole-file reader (the largest, a save's, is
// 256 MiB); sparse, so it costs no disk.
constexpr off_t kOversizeBytes = (off_t(1) << 30) + 1;

// The path must not exist yet: mkfifo, symlink and the O_EXCL open all fail on an existing name,
// and create_directory returns false for an existing folder. An error from create_directories
// needs no check of its own, as the step after it fails when the parent is missing.
bool make_hostile(const fs::path& path, Hostile h) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    switch (h) {
        case Hostile::fifo: return ::mkfifo(path.c_str(), 0600) == 0;
        // A reader that follows the link reaches a device that reports size 0 yet yields bytes
        // without end, so a check of the size alone does not bound the read.
        case Hostile::zero_link: return ::symlink("/dev/zero", path.c_str()) == 0;
        case Hostile::folder: return fs::create_directory(path, ec);
        case Hostile::oversize: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return false;
            // Extends the empty file to 1 GiB plus one byte without writing data. The result is
            // held in ok so that the descriptor is closed on failure too.
            const bool ok = ::ftruncate(fd, kOversizeBytes) == 0;
            ::close(fd);
            return ok;
        }
    }
    return false;
}

// Some readers take only the folder and look for a fixed name in it, so file must be exactly that
// name. With another name they would find nothing, and the case would pass without touching the
// hostile thing.
struct Reader {
    const char* name;
    const char* file;  // the file's name, in a folder of its own
    bool capped;       // a whole-file reader with a cap (the oversize case applies)
    // True when the reader reads the thing at `path` as absent or unreadable.
    std::function<bool(const fs::path& path)> refuses;
};

// Each lambda turns its reader's own sign of "nothing usable" into true: a false return, an empty
// result or a default value such as slot 1.
std::vector<Reader> readers() {
    using namespace q9native;
    return {
        {"read_file_bytes", "report.log", true,
         [](const fs::path& p) {
             // Starting with text in the output also catches a reader that reports failure after
             // clearing or partly filling it.
             std::string text = "kept";
             return !q9launcher::read_file_bytes(p, text, 64 << 20) && text == "kept";
         }},
        {"load_config", "launcher.ini", true,
         [](const fs::path& p) {
             q9launcher::Config c;
             return !q9launcher::load_config(p, c, p.parent_path());
         }},
        {"chosen_saves_root", "launcher.ini", true,
         [](const fs::path& p) { return save::chosen_saves_root(p.parent_path(), p.parent_path()).empty(); }},
        {"settings load_file", "pc_settings.ini", true,
         [](const fs::path& p) {
             q9settings::Settings s;
             std::string err;
             // Starts as file, so the check passes only when load_file itself sets unreadable.
             q9asset::Found found = q9asset::Found::file;
             return !q9settings::load_file(p.string(), s, &err, &found) && found == q9asset::Found::unreadable &&
                    err.find(p.string()) != std::string::npos;
         }},
        {"load_run_state", "run_state.ini", true,
         [](const fs::path& p) {
             // This reader has no failure result; a state that is not running and has no unclean
             // count stands for absence.
             const q9settings::RunState st = q9settings::load_run_state(p.string());
             return !st.running && st.unclean == 0;
         }},
        {"log_shows_guard_overrun", "q9port-20250101-000000.log", false,
         [](const fs::path& p) { return !q9settings::log_shows_guard_overrun(p.string()); }},
        {"load_controls", "controls.ini", true,
         [](const fs::path& p) {
             input::Controls c;
             return !input::load_controls(p.string(), c);
         }},
        {"save read_file_bytes", "profile-1.sav", true,
         [](const fs::path& p) {
             std::string err;
             return !save::read_file_bytes(p, &err) && !err.empty();
         }},
        {"read_sav_file", "profile-2.sav", true, [](const fs::path& p) { return !save::read_sav_file(p); }},
        {"read_folder_lock", "game.lock", true,
         [](const fs::path& p) { return !save::read_folder_lock(p.parent_path()); }},
        {"read_active_slot", "active-slot.txt", true,
         [](const fs::path& p) { return save::read_active_slot(p.parent_path()) == 1; }},
        {"music open_file", "song.mp3", false, [](const fs::path& p) { return !q9music::open_file(p.string()); }},
        {"read_tags", "song.flac", false,
         [](const fs::path& p) { return q9music::read_tags(p.string()).title == "song"; }},
        {"disc read_file", "GLOBALUS.BIN", true,
         [](const fs::path& p) {
             std::vector<uint8_t> bytes;
             return !q9asset::disc::read_file(p.string(), bytes, 16 << 20);
         }},
        {"asset read_file", "car.vgv", true,
         [](const fs::path& p) {
             std::vector<uint8_t> bytes;
             return !q9asset::read_file(p.string(), bytes, 1 << 20);
         }},
        {"disc File::open", "SCUS_971.02", false,
         [](const fs::path& p) {
             q9asset::disc::File f;
             // A folder is no file; the oversize case does not apply.
             return !f.open(p.string());
         }},
        {"disc is_image", "game.iso", false, [](const fs::path& p) { return !q9asset::disc::is_image(p.string()); }},
        {"disc is_chd", "game.chd", false, [](const fs::path& p) { return !q9asset::disc::is_chd(p.string()); }},
        {"check_image_complete", "game.bin", false,
         [](const fs::path& p) { return q9launcher::check_image_complete(p).empty(); }},
        {"check_game_folder", "disc.iso", false,
         [](const fs::path& p) { return !q9launcher::check_game_folder(p, q9launcher::ProgramTest{}).ok; }},
    };
}

// Twelve of the 20 readers are capped and get four cases; the other eight get three, which makes
// 72 cases.
TEST(OutsideFiles, NoReaderBlocksOrReadsWithoutEndAndEachReadsTheThingAsAbsent) {
    q9test::TempDir dir;
    int row = 0;
    for (const Reader& r : readers()) {
        for (Hostile h : {Hostile::fifo, Hostile::zero_link, Hostile::oversize, Hostile::folder}) {
            if (h == Hostile::oversize && !r.capped) continue;
            // A numbered folder for each case (0 to 71) keeps a reader that searches the parent
            // folder from meeting an earlier case's file.
            const fs::path path = dir / std::to_string(row++) / r.file;
            ASSERT_TRUE(make_hostile(path, h)) << path;
            const q9test::Guarded g = q9test::run_guarded([&] { return r.refuses(path); });
            const std::string what = std::string(r.name) + " over " + hostile_name(h);
            // A blocked reader fails this check and the returned_true check below; the separate
            // checks only make the message say what went wrong.
            EXPECT_NE(g.outcome, q9test::Guarded::timed_out) << what << ": blocked or read without end";
            EXPECT_NE(g.outcome, q9test::Guarded::crashed) << what;
            EXPECT_EQ(g.outcome, q9test::Guarded::returned_true) << what << ": not read as absent";
            // The limit is 64 MiB. A reader that stored the whole oversize file before refusing it
            // would grow by about 1,048,576 KiB, sixteen times as much.
            EXPECT_LT(g.grown_kib, 64 * 1024) << what << ": memory grew by " << g.grown_kib << " KiB";
        }
    }
}

}  // namespace
