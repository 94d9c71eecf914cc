// The verbatim check of step 91: names that come from the player or from
// files (a mod's name and description, a song's title, a replay's file name,
// a folder's name) reach the screen as they are under an Italian UI,
// although the translation tables hold Italian entries for them.
//
// The fixtures never take a name of the player's: when one is taken (the
// scratch folder, the test mod, the test replay, or a HEADIT.BIN without its
// GLOBALIT.BIN) the check is SKIPPED. Everything it made goes again,
// languages/DATA included when it made that folder.
#include <cstdio>
#include <system_error>

#include "app/app.h"
#include "app/file_browser_dialog.h"
#include "app/mod_set.h"
#include "app/refresh.h"
#include "app/replays.h"
#include "core/paths.h"
#include "imports/language.h"
#include "mod/discover.h"
#include "save/replay.h"
#include "selfcheck/checks.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/fixture_files.h"
#include "settings/translate.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

constexpr const char* kReplayName = "Paint Pack.q9replay";

// The texts drawn in one frame of the page, with the own file list open in
// `browse` when that is not empty.
std::vector<std::string> page_texts(App& app, int page, const fs::path& browse) {
    close_dialog(app);
    set_page(app, page);
    app.page_focus = true;
    if (!browse.empty()) file_browser(app, DialogKind::HdPack, utf8_of(browse), "");
    std::vector<std::string> texts = frame_texts(app);
    if (app.browser_open) close_file_browser(app);
    return texts;
}

bool any_is(const std::vector<std::string>& texts, std::string_view want) {
    for (const std::string& t : texts) {
        if (t == want) return true;
    }
    return false;
}

bool any_holds(const std::vector<std::string>& texts, std::string_view part) {
    for (const std::string& t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

int verbatim_check(App& app) {
    const fs::path scratch = app.data_dir / "verbatim-check";
    const fs::path language_data = q9asset::language::languages_folder(app.data_dir) / "DATA";
    const fs::path global_it = language_data / "GLOBALIT.BIN";
    const fs::path head_it = language_data / "HEADIT.BIN";
    const fs::path mods = q9mod::mods_folder(app.data_dir);
    const fs::path mod = mods / "verbatim-check";
    const fs::path replays = q9native::save::replays_folder(app.data_dir);
    const fs::path replay = replays / kReplayName;
    const fs::path music = scratch / "music";

    // A name of the player's is never used.
    // A test mod that a killed run left carries the marker: the check's own.
    remove_scratch_folder(mod);
    std::string taken;
    if (path_exists(mod)) {
        taken = utf8_of(mod);
    } else if (path_exists(replay)) {
        taken = utf8_of(replay);
    } else if (path_exists(head_it) && !path_exists(global_it)) {
        taken = utf8_of(head_it) + " (without GLOBALIT.BIN)";
    }
    std::string err;
    if (!taken.empty() || !make_scratch_folder(scratch, &err)) {
        print_skipped("verbatim", taken.empty() ? err : taken + " is the player's: it is left alone");
        close_dialog(app);
        set_page(app, 5);
        app.page_focus = true;
        return 0;
    }
    const bool had_global = path_exists(global_it);
    const bool had_data = path_exists(language_data);
    const bool had_mods = path_exists(mods);
    const bool had_replays = path_exists(replays);
    const q9settings::Settings settings_before = app.settings;

    std::error_code ec;
    fs::create_directories(language_data, ec);
    if (!had_global) {
        write_file_with_folders(global_it, std::string_view());
        write_file_with_folders(head_it, std::string_view());
    }
    make_scratch_folder(mod);
    write_file_with_folders(mod / "mod.ini", verbatim_mod_ini());
    write_file_with_folders(replay, verbatim_replay_text());
    fs::create_directories(music, ec);
    fs::create_directories(scratch / "Paint Pack", ec);
    write_file_with_folders(music / "gold.wav", silent_wav());

    refresh_languages(app);
    app.settings.language = "IT";
    app.settings.music_folder = utf8_of(music);
    refresh_mods(app);
    refresh_music_folder(app, true);
    refresh_replays(app);

    int failed = 0;
    const auto part = [&failed](bool ok, const char* text) {
        std::printf("q9launcher: verbatim check %s: %s\n", ok ? "PASS" : "FAIL", text);
        std::fflush(stdout);
        if (!ok) ++failed;
    };
    part(q9settings::translate_text("gold", "IT") == "oro" &&
             q9settings::translate_text("Version 2", "IT") == "Versione 2" &&
             q9settings::translate_text("Paint Pack", "IT") == "Vernice Pack",
         "the table would change the three names (the trap is real)");
    std::vector<std::string> texts = page_texts(app, 7, {});
    part(
        any_is(texts, "gold") && any_is(texts, "Version 2") && !any_is(texts, "oro") && !any_holds(texts, "Versione 2"),
        "the Mods page: the mod's name and description as written");
    texts = page_texts(app, 6, {});
    part(any_is(texts, "gold") && !any_is(texts, "oro"), "the Music page: the song's title as its file names it");
    texts = page_texts(app, 10, {});
    part(any_holds(texts, kReplayName) && !any_holds(texts, "Vernice"), "the Replays page: the file's name as it is");
    texts = page_texts(app, 5, scratch);
    part(any_is(texts, "Paint Pack") && !any_is(texts, "Vernice Pack"), "the folder list: a folder's name as it is");

    // Everything back.
    app.settings = settings_before;
    remove_scratch_folder(mod);
    fs::remove(replay, ec);
    remove_scratch_folder(scratch);
    if (!had_mods) fs::remove_all(mods, ec);
    if (!had_replays) fs::remove_all(replays, ec);
    if (!had_global) {
        fs::remove(global_it, ec);
        fs::remove(head_it, ec);
    }
    if (!had_data) fs::remove(language_data, ec);  // only when empty
    refresh_languages(app);
    refresh_mods(app);
    refresh_music_folder(app, true);
    refresh_replays(app);
    std::printf("q9launcher: verbatim check %s\n", failed ? "FAIL" : "PASS");
    std::fflush(stdout);
    return failed;
}

}  // namespace q9launcher::selfcheck
