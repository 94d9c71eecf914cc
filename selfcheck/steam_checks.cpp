// The Steam checks of steps 6 to 11: Add to Steam run for real against a
// made-up Steam folder in DIR/steam_check, never the player's Steam. The
// player's own Steam pictures are kept aside by step 7 (the checks expect the
// painted ones, then choose pictures of their own) and put back by step 11.
#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/frame.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "core/config.h"
#include "core/paths.h"
#include "portable_steam/steam_add.h"
#include "portable_steam/steam_folders.h"
#include "portable_steam/steam_png.h"
#include "portable_steam/steam_shortcuts.h"
#include "selfcheck/checks.h"
#include "selfcheck/self_check.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// Both the entry's name in shortcuts.vdf and part of the appid's checksum, so it must match what
// add_to_steam writes to the letter.
constexpr const char* kAppName = "Vantor 3: Ruckmar";
// 1 MiB for a list; the picture limit below is 64 MiB.
constexpr uint64_t kListReadCap = uint64_t{1} << 20;
constexpr uint64_t kPictureReadCap = uint64_t{64} << 20;
constexpr float kToTheEnd = 1000000;

struct GridPicture {
    steam::Art kind;
    const char* name;
    int width;  // 0: square, at least 128 on a side
    int height;
};
constexpr GridPicture kGridPictures[] = {
    {steam::Art::cover, "cover", 600, 900}, {steam::Art::wide, "wide", 920, 430}, {steam::Art::hero, "hero", 1920, 620},
    {steam::Art::logo, "logo", 920, 459},   {steam::Art::icon, "icon", 0, 0},
};

// An unreadable file gives an empty list: the clear drops whatever a failed read may have left in
// the buffer.
steam::ByteList read_list(const fs::path& file) {
    steam::ByteList bytes;
    if (!steam::read_file(file, bytes, kListReadCap)) bytes.clear();
    return bytes;
}

// Steam keeps each account's shortcuts.vdf and its grid folder below this path.
fs::path account_config(const fs::path& steam_root, const std::string& account) {
    return steam_root / "userdata" / account / "config";
}

fs::path list_1001(const SteamFixture& f) { return account_config(f.steam, "1001") / "shortcuts.vdf"; }

// rfind with position 0 can match only at the start, so the rest of the text is not searched.
bool starts_with(const std::string& text, std::string_view head) { return text.rfind(head, 0) == 0; }

// One account's list entry and grid pictures; the first problem, or empty.
std::string pictures_check(App& app, const SteamFixture& fixture, const std::string& account, uint32_t& appid,
                           const fs::path& copy_dir) {
    const std::string prefix = "account " + account + ": ";
    // Searches the places the App was given, so the made-up folder is found the way a real one
    // would be; without them the search starts from empty places.
    const std::vector<fs::path> roots =
        steam::find_roots(app.steam_places ? *app.steam_places : steam::Places{}, steam::this_os());
    if (roots.empty()) return prefix + "no list";
    const fs::path config = account_config(roots.front(), account);
    steam::ByteList bytes;
    steam::read_file(config / "shortcuts.vdf", bytes, kListReadCap);
    const steam::ShortcutsFile list = steam::parse_shortcuts(bytes);
    if (!list.ok || list.entries.empty()) return prefix + "no list";
    // The launcher's entry is expected at the end of the list: after the other game for account
    // 1001, and as the sole entry for 1002, which starts without a list.
    const steam::Shortcut& last = list.entries.back();
    const std::string exe = utf8_of(app.own_program);
    const std::string folder = utf8_of(app.own_program.parent_path());
    if (last.app_name != kAppName || !steam::same_exe(last.exe, exe, steam::fold_paths()) ||
        !steam::same_exe(last.start_dir, folder, steam::fold_paths())) {
        return prefix + "the entry is not the launcher's";
    }
    if (account == "1001") {
        // Compares the first entry byte for byte at the same offsets in both files. The two length
        // tests come first, so that std::equal cannot read past either buffer. A third entry or a
        // moved first one fails as well.
        const steam::Shortcut& first = list.entries.front();
        const bool same = list.entries.size() == 2 && first.end <= list.bytes.size() &&
                          first.end <= fixture.list_before.size() &&
                          std::equal(list.bytes.begin() + static_cast<ptrdiff_t>(first.start),
                                     list.bytes.begin() + static_cast<ptrdiff_t>(first.end),
                                     fixture.list_before.begin() + static_cast<ptrdiff_t>(first.start));
        if (!same) return prefix + "the other game's entry changed";
    }
    // Set before the pictures are looked at, so the caller can print it even when one of them is
    // wrong. On the earlier returns the caller's value stays.
    appid = steam::entry_appid(last);
    for (const GridPicture& row : kGridPictures) {
        const std::string name = steam::grid_name(appid, row.kind, "png");
        steam::ByteList file;
        if (!steam::read_file(config / "grid" / name, file, kPictureReadCap)) return prefix + "no " + name;
        const std::optional<steam_art::Image> image = steam_art::decode_png(file.data(), file.size());
        // A row of width 0 takes a square of 128 or more: 256 x 256 passes, 256 x 128 and 64 x 64
        // do not. The other rows want their exact size, such as 600 x 900 for the cover.
        const bool right = image && (row.width == 0 ? image->width == image->height && image->width >= 128
                                                    : image->width == row.width && image->height == row.height);
        if (!right) return prefix + row.name + " is not the right picture";
        // The copies are for looking at and have no part in the verdict; an empty copy_dir makes
        // none.
        if (!copy_dir.empty()) {
            std::error_code ec;
            fs::create_directories(copy_dir, ec);
            steam::write_atomic(copy_dir / (std::string(row.name) + ".png"), file);
        }
    }
    // The list must name the very file checked above, as the same path text.
    if (last.icon != utf8_of(config / "grid" / steam::grid_name(appid, steam::Art::icon, "png"))) {
        return prefix + "the entry's icon is not its grid icon";
    }
    return {};
}

}  // namespace

// Used by the steps for their shots, after their check has run, so that the page shows the note
// the check left.
void show_steam_group(App& app) {
    close_dialog(app);
    set_page(app, 3);
    // Tabs count from 0, so with five content tabs, 0 to 4, the launcher's section is 5.
    app.settings_tab = settings_page_content(app).tabs.size();  // the launcher's own section
    app.page_focus = true;
    // A frame is drawn before steam_button is read, as the button's index belongs to the page as
    // drawn; a negative index means no such button, and focus goes to the first widget.
    draw_frame(app);
    app.focus = app.steam_button >= 0 ? app.steam_button : 0;
    // Off, so that bringing the focused widget into view does not undo the scroll to the end.
    app.keep_focus_visible = false;
    app.page_scroll[3] = kToTheEnd;
}

// Returns true when the check failed, as the two checks below do. It builds the fixture they use:
// two accounts, of which 1001 has a list with another game and 1002 has none, so adding to a list
// and creating one are both tried.
bool steam_add_check(Run& run) {
    App& app = run.app;
    SteamFixture& f = run.steam;
    f.root = run.dir / "steam_check";
    std::error_code ec;
    // Clears what an earlier run left; with an error code, a folder that is not there throws
    // nothing.
    fs::remove_all(f.root, ec);
    steam::Places places;
    places.home = utf8_of(f.root / "home");
    places.steam_dirs = {f.root / "home" / "Steam"};
    // The folder is made at the first place the search for this system would look, so add_to_steam
    // can find it without special handling.
    f.steam = steam::candidate_roots(places, steam::this_os()).front();
    fs::create_directories(account_config(f.steam, "1001"), ec);
    fs::create_directories(account_config(f.steam, "1002"), ec);

    steam::NewShortcut other;
    other.app_name = "Some Other Game";
    other.exe = utf8_of(f.root / "other" / "other-game");
    other.start_dir = utf8_of(f.root / "other");
    // Parsing no bytes gives the empty list the other game is added to. The result is kept as the
    // reference for both the unchanged entry and the backup.
    f.list_before = steam::with_entry(steam::parse_shortcuts({}), other);
    steam::write_atomic(list_1001(f), f.list_before);

    // Both overrides must be set before add_to_steam: the places keep it off the player's own
    // Steam, and the false keeps a Steam running on this machine from stopping the check.
    app.steam_places = places;
    app.steam_running_override = false;
    // The checks expect the painted pictures: the player's own choices wait
    // aside until step 11.
    if (!f.kept) {
        // Kept once: a second run before the reset would otherwise store the cleared paths over
        // the player's choices.
        f.kept = true;
        f.cover = app.config.steam_cover;
        f.hero = app.config.steam_hero;
        f.logo = app.config.steam_logo;
    }
    app.config.steam_cover.clear();
    app.config.steam_hero.clear();
    app.config.steam_logo.clear();
    add_to_steam(app);

    uint32_t appid = 0;
    uint32_t unused = 0;
    // From here the first problem stops the later tests, and it alone is printed. Only account
    // 1001's pictures are copied out.
    std::string problem = pictures_check(app, f, "1001", appid, run.dir / "steam_art");
    if (problem.empty()) problem = pictures_check(app, f, "1002", unused, {});
    if (problem.empty()) {
        steam::ByteList backup;
        if (!steam::read_file(steam::backup_path(list_1001(f)), backup, kListReadCap) || backup != f.list_before) {
            problem = "account 1001: no backup of the list as it was";
        }
    }
    // A successful add leaves kind 1; the refusals checked further down leave kind 3.
    if (problem.empty() && app.steam_message_kind != 1) problem = "the note: " + app.steam_message;
    // Works the appid out anew from the quoted program path and the name. With the top bit set, a
    // right one is at least 2147483648.
    if (problem.empty() && appid != steam::shortcut_appid(steam::vdf_quoted(utf8_of(app.own_program)), kAppName)) {
        problem = "the appid is not crc32(exe + name) | 0x80000000";
    }
    std::printf("q9launcher: steam add check %s (%s; appid %u; the pictures in %s)\n",
                problem.empty() ? "PASS" : "FAIL", problem.empty() ? app.steam_message.c_str() : problem.c_str(), appid,
                utf8_of(run.dir / "steam_art").c_str());
    std::fflush(stdout);
    return !problem.empty();
}

// Needs the fixture of steam_add_check with the launcher already added. It adds twice more, first
// unchanged and then with the player's pictures, and the list must keep its bytes both times.
bool steam_again_check(Run& run) {
    App& app = run.app;
    const SteamFixture& f = run.steam;
    std::string problem;
    // Keeps the first failure only; the later actions still run, since they also prepare the page
    // for the shot.
    const auto test = [&problem](bool ok, std::string text) {
        if (problem.empty() && !ok) problem = std::move(text);
    };
    const steam::ByteList before = read_list(list_1001(f));
    add_to_steam(app);
    test(read_list(list_1001(f)) == before, "a second Add to Steam changed the list");
    test(starts_with(app.steam_message, "Already in Steam (2 accounts)"), "the note: " + app.steam_message);

    const fs::path mine = f.root / "mine";
    std::error_code ec;
    fs::create_directories(mine, ec);
    steam_art::Image cover;
    cover.width = 60;
    cover.height = 90;
    // 60 x 90 pixels of four bytes each, 21600 bytes of one opaque colour.
    for (int i = 0; i < cover.width * cover.height; ++i) cover.pixels.insert(cover.pixels.end(), {255, 120, 20, 255});
    const steam::ByteList cover_png = steam_art::encode_png(cover, false);
    const steam::ByteList hero_jpg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46,
                                      0x49, 0x46, 0x00, 0x01, 0x02, 0x03, 0xFF, 0xD9};
    steam::write_atomic(mine / "my cover.png", cover_png);
    steam::write_atomic(mine / "hero.jpg", hero_jpg);
    steam::write_atomic(mine / "notes.txt", steam::ByteList{'h', 'i'});

    const std::string logo_before = app.config.steam_logo;
    // A refused file must leave the setting as it was and show a note of kind 3.
    choose_steam_picture(app, DialogKind::SteamLogo, mine / "notes.txt");
    test(app.config.steam_logo == logo_before && app.steam_message_kind == 3, "a text file was taken as a picture");
    choose_steam_picture(app, DialogKind::SteamCover, mine / "my cover.png");
    choose_steam_picture(app, DialogKind::SteamBackground, mine / "hero.jpg");
    Config saved;
    // Read into a fresh Config from disk, so the test is about what was saved, not what app.config
    // holds.
    load_config(config_file(app.data_dir), saved);
    test(saved.steam_cover == utf8_of(mine / "my cover.png") && saved.steam_hero == utf8_of(mine / "hero.jpg"),
         "the chosen pictures are not in launcher.ini");

    add_to_steam(app);
    const steam::ByteList after = read_list(list_1001(f));
    const steam::ShortcutsFile list = steam::parse_shortcuts(after);
    uint32_t appid = 0;
    // The appid is part of the grid file names, so it is looked up by name before the pictures
    // are.
    for (const steam::Shortcut& e : list.entries) {
        if (e.app_name == kAppName) appid = steam::entry_appid(e);
    }
    const fs::path grid = account_config(f.steam, "1001") / "grid";
    test(after == before, "Add to Steam with the player's pictures changed the list");
    steam::ByteList got;
    // The bytes must be equal: the player's file is expected as it is, not scaled or encoded
    // again.
    test(steam::read_file(grid / steam::grid_name(appid, steam::Art::cover, "png"), got, kPictureReadCap) &&
             got == cover_png,
         "the player's cover is not in grid/");
    test(steam::read_file(grid / steam::grid_name(appid, steam::Art::hero, "jpg"), got, kPictureReadCap) &&
             got == hero_jpg,
         "the player's background is not in grid/");
    // The painted background was a png and the chosen one is a jpg, so writing the new file does
    // not replace the old one; it has to be removed.
    test(!path_exists(grid / steam::grid_name(appid, steam::Art::hero, "png")),
         "the port's background is still beside the player's");
    std::printf("q9launcher: steam again check %s (%s)\n", problem.empty() ? "PASS" : "FAIL",
                problem.empty() ? app.steam_message.c_str() : problem.c_str());
    std::fflush(stdout);
    return !problem.empty();
}

// Both cases must refuse with a note of kind 3 and leave account 1001's list alone. The running
// case still needs the places of steam_add_check, so it comes before the other, which replaces
// them.
bool steam_running_check(Run& run, bool running) {
    App& app = run.app;
    const SteamFixture& f = run.steam;
    std::string problem;
    const steam::ByteList before = read_list(list_1001(f));
    if (running) {
        app.steam_running_override = true;
        add_to_steam(app);
        if (!starts_with(app.steam_message, "Steam is running.") || app.steam_message_kind != 3) {
            problem = "the note: " + app.steam_message;
        }
    } else {
        app.steam_running_override = false;
        steam::Places nobody;
        // This home is not created by the fixture, so the search has no Steam folder to find
        // there.
        nobody.home = utf8_of(f.root / "nobody");
        app.steam_places = nobody;
        add_to_steam(app);
        if (!starts_with(app.steam_message, "Steam was not found") || app.steam_message_kind != 3) {
            problem = "the note: " + app.steam_message;
        }
    }
    if (problem.empty() && read_list(list_1001(f)) != before) problem = "the list was written";
    std::printf("q9launcher: steam %s check %s (%s)\n", running ? "running" : "not found",
                problem.empty() ? "PASS" : "FAIL", problem.empty() ? app.steam_message.c_str() : problem.c_str());
    std::fflush(stdout);
    return !problem.empty();
}

void steam_reset(Run& run) {
    App& app = run.app;
    SteamFixture& f = run.steam;
    // The player's pictures as they were before step 7; when it did not run,
    // the choices are the player's own and stay.
    if (f.kept) {
        app.config.steam_cover = f.cover;
        app.config.steam_hero = f.hero;
        app.config.steam_logo = f.logo;
        f.kept = false;
    }
    // Saved whether or not pictures were kept, because steam_again_check has put its own choices
    // into launcher.ini.
    save_config(config_file(app.data_dir), app.config, nullptr);
    // Ends the made-up places and the forced running state, which would otherwise reach the steps
    // that follow.
    app.steam_places.reset();
    app.steam_running_override.reset();
    app.steam_message.clear();
    app.steam_message_kind = 0;
}

}  // namespace q9launcher::selfcheck
