// The Credits page with the App in-process under a real window: its table,
// the version line and the update state, the release's download button, the
// cards' focus and hover by pixels, the links opened through a stand-in
// xdg-open, and the licence notices the build puts beside the launcher.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/credits.h"
#include "app/frame.h"
#include "app/nav.h"
#include "app/pages.h"
#include "core/version.h"
#include "tests/common/files.h"
#include "tests/common/stand_ins.h"
#include "tests/common/temp_dir.h"
#include "ui/text.h"
#include "update/release.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
    const std::vector<uint8_t> b = q9test::read_bytes(path);
    return std::string(b.begin(), b.end());
}

bool starts_with(std::string_view s, std::string_view head) { return s.substr(0, head.size()) == head; }

// ---- The table and the notices ----

TEST(CreditsTable, TwentyOneEntriesSeventeenLinks) {
    const auto entries = credit_entries();
    ASSERT_EQ(entries.size(), 21u);
    size_t links = 0;
    for (const CreditEntry& e : entries) {
        EXPECT_FALSE(std::string(e.name).empty());
        EXPECT_FALSE(std::string(e.sentence).empty());
        const std::string address = e.address;
        if (address.empty()) continue;
        ++links;
        EXPECT_TRUE(starts_with(address, "https://")) << address;
        EXPECT_FALSE(std::string(e.licence).empty()) << e.name << ": a library the launcher ships has its notice";
    }
    EXPECT_EQ(links, 17u);
}

// THIRD-PARTY-NOTICES.txt and LICENSES, made by the build beside the
// launcher, hold a notice for every library of the table.
TEST(CreditsTable, NoticesBesideTheLauncher) {
    const fs::path dir = fs::path(Q9_LAUNCHER_BINARY).parent_path();
    const std::string notices = text_of(dir / "THIRD-PARTY-NOTICES.txt");
    ASSERT_FALSE(notices.empty());
    for (const CreditEntry& e : credit_entries()) {
        if (std::string(e.licence).empty()) continue;
        const std::string licence = text_of(dir / "LICENSES" / (std::string(e.licence) + ".txt"));
        ASSERT_GT(licence.size(), 100u) << e.licence;
        // The notice's first line is its title, and its text is in the whole.
        const std::string title = licence.substr(0, licence.find('\n'));
        EXPECT_NE(notices.find("\n" + title + "\n"), std::string::npos) << title;
        EXPECT_NE(notices.find(licence.substr(title.size() + 2, 200)), std::string::npos) << title;
    }
    // Texts of the packages' own copyright files, not summaries.
    EXPECT_NE(text_of(dir / "LICENSES" / "zlib.txt").find("Jean-loup Gailly"), std::string::npos);
    EXPECT_NE(text_of(dir / "LICENSES" / "SDL3.txt").find("Sam Lantinga"), std::string::npos);
}

// The Credits name what the launcher is built from: every library the
// program needs by name has its entry, and a part of a library that the
// Credits or the notices name (stb's) is built in, as one that is built in
// is named.
TEST(CreditsTable, NamesTheLibrariesTheBuildLinks) {
    const std::string program = Q9_LAUNCHER_BINARY;
    const std::string dynamic = q9test::command_output("readelf -d '" + program + "'");
    const std::string symbols = q9test::command_output("nm '" + program + "'");
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << "readelf gave: " << dynamic.substr(0, 200);
    ASSERT_NE(symbols.find(" main"), std::string::npos) << "nm gave no symbols";
    const std::string notices = text_of(fs::path(program).parent_path() / "THIRD-PARTY-NOTICES.txt");
    std::string sentences;
    std::vector<std::string> credited;
    for (const CreditEntry& e : credit_entries()) {
        sentences += std::string(e.name) + ": " + e.sentence + "\n";
        credited.push_back(e.licence);
    }

    // The library a shared object's name stands for, by its entry's notice.
    const std::vector<std::pair<std::string, std::string>> libraries = {
        {"libSDL3.so", "SDL3"},          {"libchdr.so", "libchdr"},    {"libzstd.so", "zstd"},   {"libz.so", "zlib"},
        {"libsndfile.so", "libsndfile"}, {"libvorbisfile.so", "Xiph"}, {"libvorbis.so", "Xiph"}, {"libogg.so", "Xiph"},
        {"libxxhash.so", "xxHash"},      {"libdbus-1.so", "D-Bus"},    {"libcurl", "curl"},
    };
    // The C and C++ runtimes and the sanitizers' are the compiler's, not thanked.
    const std::vector<std::string> runtimes = {"libc.so",    "libm.so",     "libstdc++.so", "libgcc_s.so", "ld-linux",
                                               "libasan.so", "libubsan.so", "libtsan.so",   "liblsan.so"};
    size_t at = 0;
    int needed = 0;
    while ((at = dynamic.find("Shared library: [", at)) != std::string::npos) {
        at += 17;
        const std::string name = dynamic.substr(at, dynamic.find(']', at) - at);
        ++needed;
        const auto starts = [&](const std::string& head) { return name.rfind(head, 0) == 0; };
        if (std::any_of(runtimes.begin(), runtimes.end(), starts)) continue;
        const auto it =
            std::find_if(libraries.begin(), libraries.end(), [&](const auto& l) { return starts(l.first); });
        ASSERT_NE(it, libraries.end()) << name << " is linked but has no Credits entry";
        EXPECT_NE(std::find(credited.begin(), credited.end(), it->second), credited.end()) << name;
    }
    EXPECT_GE(needed, 5);

    // Named parts: named in the Credits or the notices exactly when built in
    // (their functions are in the program) or linked.
    struct Part {
        const char* name;
        bool built;
    };
    const std::vector<Part> parts = {
        {"stb_truetype", symbols.find(" stbtt_") != std::string::npos},
        {"stb_vorbis", symbols.find(" stb_vorbis_") != std::string::npos},
        {"libvorbisfile", dynamic.find("[libvorbisfile.so") != std::string::npos},
        {"libchdr", symbols.find(" chd_open") != std::string::npos || dynamic.find("[libchdr.so") != std::string::npos},
    };
    for (const Part& p : parts) {
        EXPECT_EQ(sentences.find(p.name) != std::string::npos || notices.find(p.name) != std::string::npos, p.built)
            << p.name << (p.built ? " is built in but not named" : " is named but not built in");
    }
}

// ---- The page ----

class Credits : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        ASSERT_TRUE(win_.open(1280, 720, &why)) << why;
        app().page = 11;
        app().page_focus = true;
    }
    void TearDown() override {
        if (app().update_job) app().update_job.reset();
    }
    App& app() { return win_.app; }
    void frame() {
        draw_frame(app());
        win_.read_back();
    }
    // The index of the first widget whose description is `description`.
    int widget_with(const std::string& description) {
        for (size_t i = 0; i < app().widgets.size(); ++i) {
            if (app().widgets[i].description == description) return static_cast<int>(i);
        }
        return -1;
    }
    // A cached release newer than this launcher.
    void newer_release(const std::string& url) {
        update::Cache& c = app().config.update;
        c.last_check = 1700000000;
        c.release.tag = "v99.0.0";
        c.release.name = "v99.0.0";
        c.release.url = url;
    }

    q9test::AppWindow win_;
};

TEST_F(Credits, TheVersionLine) {
    const std::string head = "Version " + q9port::version() + " (built " + q9port::build_date() + "). ";
    EXPECT_EQ(credits_version_line(app()), verbatim(head + "Not checked for updates yet."));
    app().config.update.on = false;
    EXPECT_EQ(credits_version_line(app()), verbatim(head + "Update check off (Settings > Launcher)."));
    app().config.update.on = true;
    app().update_job = std::make_shared<App::UpdateJob>();
    EXPECT_EQ(credits_version_line(app()), verbatim(head + "Checking for updates...."));
    newer_release("https://github.com/kelvor/q9/releases/tag/v99.0.0");
    EXPECT_EQ(credits_version_line(app()), verbatim(head + "Update available: v99.0.0."));

    // Each part in the interface language; drawn as it is, not translated again.
    app().update_job.reset();
    app().config.update = update::Cache{};
    app().settings.language = "FR";
    app().languages = {{"FR",
                        "Fran\xC3\xA7"
                        "ais"}};
    app().text->language = "FR";
    const std::string french = "Version " + q9port::version() + " (compilé le " + q9port::build_date() +
                               "). Pas encore de recherche de mises à jour.";
    EXPECT_EQ(credits_version_line(app()), verbatim(french));
    win_.capture();
    frame();
    EXPECT_TRUE(win_.drew(french));
    EXPECT_TRUE(win_.drew("MERCI"));
    EXPECT_TRUE(win_.drew("CE PORTAGE"));
}

// No download button unless a newer release is known; with one, the button
// stands below the card and everything after it is 58 px lower.
TEST_F(Credits, DownloadButtonOnlyWithANewerRelease) {
    const auto first_card_y = [&] {
        frame();
        const int i = widget_with("Open https://www.libsdl.org/ in your browser.");
        return i < 0 ? -1.0f : app().widgets[static_cast<size_t>(i)].rect.y;
    };
    const std::vector<std::string>& seen = win_.capture();
    const float plain_y = first_card_y();
    ASSERT_GT(plain_y, 0);
    EXPECT_EQ(app().widgets.size(), 21u);
    for (const std::string& t : seen) EXPECT_FALSE(starts_with(t, "Download")) << t;
    for (const CreditEntry& e : credit_entries()) EXPECT_TRUE(win_.drew(e.name)) << e.name;
    EXPECT_TRUE(win_.drew("THIS PORT"));
    EXPECT_TRUE(win_.drew("THANK YOU"));
    EXPECT_TRUE(win_.drew(kCreditsTitle));

    // Running, failed, up to date: still none.
    app().update_job = std::make_shared<App::UpdateJob>();
    EXPECT_FLOAT_EQ(first_card_y(), plain_y);
    app().update_job.reset();
    app().config.update.last_check = 1700000000;
    app().config.update.error = "timed out";
    EXPECT_FLOAT_EQ(first_card_y(), plain_y);
    app().config.update.error.clear();
    app().config.update.release.tag = "v0.0.1";
    EXPECT_FLOAT_EQ(first_card_y(), plain_y);
    EXPECT_EQ(app().widgets.size(), 21u);

    const std::string url = "https://github.com/kelvor/q9/releases/tag/v99.0.0";
    newer_release(url);
    win_.capture();
    EXPECT_FLOAT_EQ(first_card_y(), plain_y + 58);
    ASSERT_EQ(app().widgets.size(), 22u);
    EXPECT_TRUE(win_.drew("Download v99.0.0"));
    EXPECT_EQ(app().widgets[0].description,
              "Opens the release's page (" + url + ") in your browser. The launcher installs nothing itself.");
    EXPECT_EQ(app().widgets[0].rect.w, 280);
    EXPECT_EQ(app().widgets[0].rect.h, 44);
}

// A focused card is filled control_hot and ringed in the accent; a hovered
// one is only filled.
TEST_F(Credits, FocusedAndHoveredCards) {
    frame();
    const int first = widget_with("Open https://www.libsdl.org/ in your browser.");
    ASSERT_GE(first, 0);
    app().focus = first;
    frame();
    win_.save_png("credits_focused.png");
    const SDL_FRect a = app().widgets[static_cast<size_t>(first)].rect;
    const SDL_FRect b = app().widgets[static_cast<size_t>(first + 1)].rect;
    const int right = static_cast<int>(a.x + a.w - 20);
    EXPECT_TRUE(win_.near(right, static_cast<int>(a.y + 8), 0x2B3240)) << "focused: control_hot";
    // The ring, two pixels wide around the card, anti-aliased: orange.
    const uint32_t ring = win_.rgb(static_cast<int>(a.x - 2), static_cast<int>(a.y + a.h / 2));
    EXPECT_TRUE((ring >> 16) >= 0x80 && (ring & 0xFF) <= 0x40) << "the ring: " << std::hex << ring;
    EXPECT_TRUE(win_.near(right, static_cast<int>(b.y + 8), 0x191D25)) << "the next card at rest: panel";

    // Pointer over the second card, the focus on the side bar: filled only.
    app().page_focus = false;
    app().pointer_mode = true;
    app().pointer_x = b.x;  // the left edge counts
    app().pointer_y = b.y + 10;
    frame();
    EXPECT_TRUE(win_.near(right, static_cast<int>(b.y + 8), 0x2B3240)) << "hovered: control_hot";
    EXPECT_TRUE(win_.near(static_cast<int>(b.x - 2), static_cast<int>(b.y + b.h / 2), 0x0D0F13)) << "no ring";
    EXPECT_TRUE(win_.near(right, static_cast<int>(a.y + 8), 0x191D25)) << "the first card at rest again";
}

// Select on an entry opens its address in the browser; an entry without one
// does nothing. The release page opens only when it is one the launcher
// accepts as a release page.
TEST_F(Credits, LinksOpenInTheBrowser) {
    q9test::TempDir dir;
    const q9test::StandIns bin(dir.path() / "bin");
    // Appends its arguments, one a line, so that any other opening shows too.
    bin.add("xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$FAKE_OPEN_LOG\"\n");
    const fs::path log = dir.path() / "opened.txt";
    q9test::set_env("FAKE_OPEN_LOG", log.c_str());
    const auto wait_for = [&](const std::string& want) {
        for (int i = 0; i < 200 && text_of(log) != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return text_of(log);
    };

    newer_release("https://evil.example/q9/releases/tag/v99.0.0");
    ASSERT_FALSE(update::page_url_ok(app().config.update.release.url));
    frame();
    app().focus = 0;  // the Download button
    nav(app(), NavAction::select);

    // The entry without an address: focused, nothing to press.
    frame();
    int plain = -1;
    for (size_t i = 0; i < app().widgets.size(); ++i) {
        if (app().widgets[i].description.empty()) plain = static_cast<int>(i);
    }
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(app().widgets[static_cast<size_t>(plain)].on_press);
    app().focus = plain;
    nav(app(), NavAction::select);

    // The first entry, by Select; then a click on the second.
    app().focus = widget_with("Open https://www.libsdl.org/ in your browser.");
    nav(app(), NavAction::select);
    EXPECT_EQ(wait_for("https://www.libsdl.org/\n"), "https://www.libsdl.org/\n");
    frame();
    const SDL_FRect second = app().widgets[static_cast<size_t>(app().focus + 1)].rect;
    mouse_click(app(), second.x + 20, second.y + 20);
    const std::string both = "https://www.libsdl.org/\nhttps://github.com/rtissera/libchdr\n";
    EXPECT_EQ(wait_for(both), both);

    // A release page on the project's site opens.
    const std::string good = "https://github.com/kelvor/q9/releases/tag/v99.0.0";
    newer_release(good);
    frame();
    app().focus = 0;
    nav(app(), NavAction::select);
    EXPECT_EQ(wait_for(both + good + "\n"), both + good + "\n") << "and the refused address never opened";

    // No opener on PATH: a notice says why, with the address, in the
    // player's language; the console keeps SDL's text.
    bin.none();
    app().focus = widget_with("Open https://www.libsdl.org/ in your browser.");
    testing::internal::CaptureStderr();
    nav(app(), NavAction::select);
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(console.rfind("q9launcher: open address https://www.libsdl.org/: ", 0), 0u) << console;
    ASSERT_TRUE(app().modal_open);
    EXPECT_EQ(app().modal.title, "The address did not open");
    EXPECT_EQ(app().modal.body,
              "Cannot open the address: no web browser is installed to open it. It is https://www.libsdl.org/");
    EXPECT_EQ(q9settings::translate_text(app().modal.body, "GE"),
              "Die Adresse lässt sich nicht öffnen: Es ist kein Webbrowser installiert, der sie öffnet. Sie lautet: "
              "https://www.libsdl.org/");
    bin.first();
    q9test::set_env("FAKE_OPEN_LOG", nullptr);
}

TEST_F(Credits, PageEndsBelowTheClosingParagraph) {
    const std::vector<std::string>& seen = win_.capture();
    frame();
    // Its first line, at least (it may wrap).
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                            [](const std::string& t) { return t.size() > 20 && starts_with(kCreditsClosing, t); }));
    const Widget& last = app().widgets.back();
    EXPECT_GT(app().page_height, last.rect.y + last.rect.h + 12);
}

}  // namespace
}  // namespace q9launcher
