// The Music page with the App in-process: songs made and tagged by ffmpeg,
// frames drawn by SDL's software renderer and read back, texts through the
// capture, a stand-in now-playing reader (the now-playing file) in place of
// the session bus, and a stand-in xdg-open on PATH for "Open".
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/now_playing.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "music/folder_panel.h"
#include "music/now_playing.h"
#include "music/now_playing_poller.h"
#include "settings/translate.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "ui/draw.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

constexpr int kMusicPage = 6;

std::string read_text(const fs::path& path) {
    const std::vector<uint8_t> bytes = q9test::read_bytes(path);
    return std::string(bytes.begin(), bytes.end());
}
void write_text(const fs::path& path, const std::string& text) { q9test::write_bytes(path, std::string_view(text)); }

uint32_t rgb_of(SDL_FColor c) {
    const auto b = [](float v) { return uint32_t(std::lround(v * 255)); };
    return b(c.r) << 16 | b(c.g) << 8 | b(c.b);
}

// One tagged MP3 made by ffmpeg, shared by the tests (copies give the counts).
class Songs {
public:
    static const fs::path& tagged(int n) {
        static Songs songs;
        return songs.files_.at(size_t(n));
    }

private:
    Songs() {
        for (int n = 0; n < 3; ++n) {
            const fs::path out = dir_.path() / ("song" + std::to_string(n) + ".mp3");
            const std::string k = std::to_string(n);
            const std::vector<std::string> argv = {"ffmpeg",
                                                   "-hide_banner",
                                                   "-loglevel",
                                                   "error",
                                                   "-y",
                                                   "-f",
                                                   "lavfi",
                                                   "-i",
                                                   "sine=frequency=440:duration=0.2",
                                                   "-metadata",
                                                   "title=Title " + k,
                                                   "-metadata",
                                                   "artist=Artist " + k,
                                                   "-metadata",
                                                   "album=Album " + k,
                                                   out.string()};
            if (!q9test::run_tool(argv)) ADD_FAILURE() << "ffmpeg could not make " << out;
            files_.push_back(out);
        }
    }
    q9test::TempDir dir_;
    std::vector<fs::path> files_;
};

class MusicPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win.open(1280, 720, &why)) << why;
        fs::create_directories(app().data_dir);
        app().check_run = true;
        app().page = kMusicPage;
    }
    App& app() { return win.app; }
    // A folder of n songs: copies of the three tagged ones, named in order.
    fs::path folder(int n) {
        const fs::path dir = tmp.path() / ("music" + std::to_string(n));
        fs::create_directories(dir);
        for (int i = 0; i < n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%03d.mp3", i);
            fs::copy_file(Songs::tagged(i % 3), dir / name, fs::copy_options::overwrite_existing);
        }
        return dir;
    }
    void use(const fs::path& dir, int playlist = 1) {
        app().settings.music_folder = dir.empty() ? "" : dir.string();
        app().settings.playlist_mode = playlist;
        refresh_music_folder(app(), true);
    }
    void frame() {
        seen = &win.capture();
        draw_frame(app());
        win.read_back();
    }
    bool drew_start(const std::string& start) const {
        return std::any_of(seen->begin(), seen->end(), [&](const std::string& t) { return t.rfind(start, 0) == 0; });
    }
    // Every drawn line joined with spaces: wrapped sentences read whole.
    std::string all_text() const {
        std::string out;
        for (const std::string& t : *seen) out += t + " ";
        return out;
    }
    bool shows(const std::string& text) const { return all_text().find(text) != std::string::npos; }
    const Widget* button(const std::string& description) const {
        for (const Widget& w : win.app.widgets) {
            if (w.description == description) return &w;
        }
        return nullptr;
    }
    const Widget* choose() const {
        return button(
            "A folder of your music: MP3, FLAC, Ogg Vorbis or WAV files (subfolders too). In the game: MUSIC FOLDER. "
            "With a controller: the launcher's own folder list.");
    }
    const Widget* open_button() const { return button("Opens the folder in the file manager."); }
    const Widget* remove_button() const {
        return button("Stop using the chosen folder (the files stay). In the game: REMOVE MUSIC FOLDER.");
    }

    q9test::TempDir tmp;
    q9test::AppWindow win;
    const std::vector<std::string>* seen = nullptr;
};

TEST_F(MusicPage, SongCountsAndTheSongsCard) {
    struct Case {
        int songs;
        const char* line;  // the songs line
        bool note_200;
        bool first_songs;  // fewer listed than found
        const char* more;  // the card's last line
    };
    const std::vector<Case> cases = {
        {1, "1 song found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).", false, false, nullptr},
        {12, "12 songs found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).", false, true, "... and 6 more."},
        {201, "201 songs found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).", true, true, "... and 195 more."},
    };
    for (const Case& c : cases) {
        use(folder(c.songs));
        frame();
        EXPECT_TRUE(shows(c.line)) << c.songs << ": " << all_text();
        EXPECT_EQ(shows("The game's VU VOZU page lists the first 200."), c.note_200) << c.songs;
        EXPECT_TRUE(shows("Custom only: the songs of your music folder.")) << c.songs;
        EXPECT_EQ(win.drew("THE FIRST SONGS"), c.first_songs) << c.songs;
        EXPECT_EQ(win.drew("SONGS"), !c.first_songs) << c.songs;
        EXPECT_TRUE(win.drew("TITLE") && win.drew("ARTIST") && win.drew("ALBUM")) << c.songs;
        EXPECT_TRUE(win.drew("Title 0") && win.drew("Artist 0") && win.drew("Album 0")) << c.songs;
        if (c.more) {
            EXPECT_TRUE(win.drew(c.more)) << c.songs;
        }
        EXPECT_TRUE(open_button() && open_button()->on_press) << c.songs;
        EXPECT_TRUE(remove_button() && remove_button()->on_press) << c.songs;
    }
    EXPECT_TRUE(win.drew("Title 2") && win.drew("Artist 1"));
    win.save_png("music_page_201.png");
    app().keep_focus_visible = false;
    app().page_scroll[kMusicPage] = 1e6;  // the frame clamps it to the page's end
    frame();
    frame();
    win.save_png("music_page_201_end.png");
}

TEST_F(MusicPage, EmptyFolderWithMixedWarns) {
    use(folder(0), 2);
    frame();
    EXPECT_TRUE(shows("No MP3, FLAC, Ogg Vorbis or WAV files in it or its subfolders.")) << all_text();
    EXPECT_TRUE(shows("Mixed, but there are no songs of yours to play: the game's VU VOZU songs play.")) << all_text();
    EXPECT_FALSE(win.drew("TITLE"));
    // The Radio row's dot is yellow: the second row of the panel. The rows
    // start below the heading and one folder line: 100 + 20 + 22.5 + 31.76.
    const float radio_y = 100 + 20 + 22.5f + 31.76f + 31.12f;
    EXPECT_TRUE(win.near(304 + 24 + 6, int(radio_y + 11), rgb_of(palette::warning), 10))
        << std::hex << win.rgb(304 + 24 + 6, int(radio_y + 11));
    win.save_png("music_page_empty_mixed.png");
    // The side bar says what the Songs row says: worth a look (yellow) for a
    // folder without songs, a problem (red) for a folder that is gone.
    const std::optional<SDL_FColor> empty = page_dot(app(), kMusicPage);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(rgb_of(*empty), rgb_of(palette::warning));
    use(tmp.path() / "gone", 2);
    const std::optional<SDL_FColor> gone = page_dot(app(), kMusicPage);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(rgb_of(*gone), rgb_of(palette::danger));
}

// No folder: "None chosen.", "Open" and "Remove" disabled, no songs card,
// and the panel is 146.5 px high (177.62 with a last change): what the
// first button's place (22 px below the panel) shows.
TEST_F(MusicPage, NoFolderAndThePanelsHeight) {
    use({}, 0);
    frame();
    EXPECT_TRUE(win.drew("None chosen."));
    EXPECT_TRUE(shows("Choose a folder of MP3, FLAC, Ogg Vorbis or WAV files (subfolders too)."));
    EXPECT_TRUE(shows("VU Vozu only: the game's own songs (your music is off)."));
    ASSERT_NE(open_button(), nullptr);
    EXPECT_FALSE(open_button()->on_press);
    EXPECT_FALSE(remove_button()->on_press);
    EXPECT_FALSE(win.drew("TITLE"));
    ASSERT_NE(choose(), nullptr);
    EXPECT_NEAR(choose()->rect.y - 22 - 100, 146.5, 0.01);
    win.save_png("music_page_none.png");

    app().music_note = "Something changed.";
    frame();
    EXPECT_TRUE(win.drew("Something changed."));
    EXPECT_NEAR(choose()->rect.y - 22 - 100, 177.62, 0.01);
}

TEST_F(MusicPage, RemoveAndOpen) {
    const fs::path dir = folder(2);
    use(dir);
    frame();
    ASSERT_NE(remove_button(), nullptr);
    remove_button()->on_press();
    EXPECT_TRUE(app().settings.music_folder.empty());
    EXPECT_EQ(app().music_note, "No music folder: the game's VU VOZU songs.");
    EXPECT_FALSE(app().music_check.is_folder);
    const std::string ini = read_text(settings_file(app().data_dir));
    EXPECT_EQ(ini.find(dir.string()), std::string::npos) << ini;
    frame();
    EXPECT_TRUE(win.drew("No music folder: the game's VU VOZU songs."));

    // "Open" asks the desktop through xdg-open with the folder's file URL.
    const fs::path bin = tmp.path() / "bin";
    const fs::path log = tmp.path() / "opened.txt";
    fs::create_directories(bin);
    write_text(bin / "xdg-open", "#!/bin/sh\necho \"$1\" > '" + log.string() + ".part'\nmv '" + log.string() +
                                     ".part' '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
    use(dir);
    frame();
    ASSERT_TRUE(open_button() && open_button()->on_press);
    open_button()->on_press();
    for (int i = 0; i < 100 && !fs::exists(log); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(read_text(log), "file://" + dir.string() + "\n");
    EXPECT_EQ(app().music_note, "No music folder: the game's VU VOZU songs.") << "a success leaves the note";
}

// OTHER MUSIC APPS with a stand-in reader: the Detected row follows the
// poller's snapshot; the main loop enables the poller only on this page.
TEST_F(MusicPage, DetectedRowFollowsTheReader) {
    const fs::path file = tmp.path() / "now-playing.txt";
    write_text(file, "title=Song\nartist=Band\nalbum=Album\napp=Stand-in Player\nstate=playing\n");
    app().now_playing = std::make_unique<q9nowplaying::Poller>(
        [file](std::string*) { return q9nowplaying::file_provider(file.string()); }, std::chrono::milliseconds(10),
        false);
    q9nowplaying::Poller& poller = *app().now_playing;

    app().settings.other_music_apps = 0;
    frame();
    EXPECT_FALSE(poller.enabled());
    EXPECT_TRUE(win.drew("OTHER MUSIC APPS"));
    EXPECT_TRUE(win.drew("Detected"));
    EXPECT_TRUE(drew_start("Off: nothing is read.")) << all_text();

    app().settings.other_music_apps = 1;
    frame();
    EXPECT_TRUE(poller.enabled());
    EXPECT_TRUE(shows("Looking for a music app...")) << all_text();
    poller.poll_once();
    frame();
    EXPECT_TRUE(shows("Now: Stand-in Player: Band - Song (Album), playing.")) << all_text();

    write_text(file, "fail=1\n");
    poller.poll_once();
    frame();
    EXPECT_TRUE(shows("Cannot read what other music apps play.")) << all_text();
    EXPECT_FALSE(shows("the file says")) << "the reader's own words stay on the console: " << all_text();

    app().page = 0;
    step_now_playing(app());
    EXPECT_FALSE(poller.enabled());
    app().page = kMusicPage;
    step_now_playing(app());
    EXPECT_TRUE(poller.enabled());
    app().settings.other_music_apps = 0;
    step_now_playing(app());
    EXPECT_FALSE(poller.enabled());
}

// With the setting on and no poller the page makes the system's reader: on
// this build the session bus, here one that is not there.
TEST_F(MusicPage, MakesTheSystemReaderOnce) {
    const std::string missing = "unix:path=" + (tmp.path() / "no-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", missing.c_str(), 1);
    app().settings.other_music_apps = 1;
    frame();
    ASSERT_NE(app().now_playing, nullptr);
    q9nowplaying::Poller* first = app().now_playing.get();
    bool failed = false;
    for (int i = 0; i < 600 && !failed; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        frame();
        failed = drew_start("Cannot see other music apps: ");
    }
    EXPECT_TRUE(failed) << all_text();
    EXPECT_EQ(app().now_playing.get(), first);
    app().now_playing.reset();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// The session bus's faults reach the card in the player's words (the
// D-Bus detail goes to the console), and the card keeps its height whatever
// it says, so the OTHER MUSIC APPS row stays under the pointer that switches
// it.
TEST_F(MusicPage, ReaderFaultsInPlainWordsAndTheRowStaysPut) {
    const fs::path runtime = tmp.path() / "runtime";
    fs::create_directories(runtime);
    const std::string missing = "unix:path=" + (tmp.path() / "no-bus").string();
    struct Case {
        const char* what;
        const char* address;  // DBUS_SESSION_BUS_ADDRESS, or unset
        const char* shown;
    };
    const Case cases[] = {
        {"no bus at all", nullptr, "Cannot see other music apps: no desktop session bus."},
        {"a bus that is not there", missing.c_str(),
         "Cannot see other music apps: the desktop session bus does not answer."},
    };
    const char* old_runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept_runtime = old_runtime ? old_runtime : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto row_top = [this]() {
        for (const Widget& w : app().widgets)
            if (w.description.rfind("Show now playing: ", 0) == 0) return w.rect.y;
        return -1.0f;
    };
    app().settings.other_music_apps = 0;
    frame();
    const float off_top = row_top();
    ASSERT_GE(off_top, 0);
    for (const Case& c : cases) {
        if (c.address) {
            setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        app().now_playing.reset();
        app().settings.other_music_apps = 1;
        testing::internal::CaptureStderr();
        bool shown = false;
        for (int i = 0; i < 60 && !shown; ++i) {
            frame();
            shown = shows(c.shown);
            if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        app().now_playing.reset();  // its thread has written its line
        const std::string console = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(shown) << c.what << ": " << all_text();
        EXPECT_FALSE(shows("DBUS")) << c.what << ": " << all_text();
        EXPECT_NE(console.find("q9launcher: now playing: "), std::string::npos) << c.what << ": " << console;
        EXPECT_FLOAT_EQ(row_top(), off_top) << c.what;
    }
    if (old_runtime) {
        setenv("XDG_RUNTIME_DIR", kept_runtime.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // A long song, nothing playing, a song: the same place; the row's help
    // names the song only while one plays.
    const fs::path file = tmp.path() / "now-playing.txt";
    app().now_playing = std::make_unique<q9nowplaying::Poller>(
        [file](std::string*) { return q9nowplaying::file_provider(file.string()); }, std::chrono::milliseconds(10),
        false);
    const auto help = [this]() {
        for (const Widget& w : app().widgets)
            if (w.description.rfind("Show now playing: ", 0) == 0) return w.description;
        return std::string();
    };
    struct Song {
        std::string file;
        std::string help_tail;
    };
    const Song songs[] = {
        {"title=" + std::string(600, 'x') + "\nartist=Band\nstate=playing\n", ""},
        {"state=stopped\n", "Off: nothing is shown."},
        {"title=Song\nartist=Band\napp=Player\nstate=playing\n",
         "Off: nothing is shown. Now: Player: Band - Song, playing."},
    };
    for (const Song& song : songs) {
        write_text(file, song.file);
        frame();
        app().now_playing->poll_once();
        frame();
        EXPECT_FLOAT_EQ(row_top(), off_top) << song.file.substr(0, 40);
        const std::string h = help();
        if (!song.help_tail.empty()) {
            ASSERT_GE(h.size(), song.help_tail.size());
            EXPECT_EQ(h.substr(h.size() - song.help_tail.size()), song.help_tail) << h;
        }
    }
    app().now_playing.reset();
}

// Every fixed text of the page and of the path-entry dialog has its row in
// all six languages (the texts with a value through their "{}" rows).
TEST(MusicPageTexts, AreTranslated) {
    const std::vector<std::string> texts = {
        "Other music apps",
        "Detected",
        "The first songs",
        "TITLE",
        "ARTIST",
        "ALBUM",
        "Looking for a music app...",
        "No music app is playing (start a song in Spotify, a browser or any player).",
        "Off: nothing is read. Choose Show now playing below to see the song another app plays.",
        "Cannot see other music apps: no desktop session bus.",
        "Cannot see other music apps: the desktop session bus does not answer.",
        "Cannot read what other music apps play.",
        "Type or paste (Ctrl+V) the full path.",
        "Type",
        "Shift / symbols",
        "Cursor",
        "Click the keys, or type.   Enter: OK   Esc: cancel   Ctrl+V: paste"};
    const std::vector<std::string> formats = {"Now: {}.", "Cannot read the system's media controls: {}.",
                                              "... and {} more."};
    q9test::expect_all_translated(texts, formats);
}

}  // namespace
}  // namespace q9launcher
