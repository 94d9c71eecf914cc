// The portable mode check of steps 20 to 29: portable mode turned on and off
// for real, through the functions the Settings page and the start-up use,
// on made-up launcher and user folders under DIR/portable-check. Stage 0
// switches the App to them, stage 8 switches it back.
//
// The player's data folder is read, never written: stage 0 copies its
// top-level files and its imported text languages (small, and the UI
// language needs them) into the made-up user folder (the other imports,
// caches and mods can be gigabytes and would outlast the move's wait), and the copy's
// launcher.ini names no save folder of the player's elsewhere, so that the
// moves lock and copy only made-up saves. Replacing the portable block
// first cancels and joins a move still running (App::PortableState).
#include <SDL3/SDL.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/cleanup_jobs.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "core/config.h"
#include "core/folder_writable.h"
#include "core/paths.h"
#include "imports/language.h"
#include "portable_steam/portable_plan.h"
#include "portable_steam/portable_record.h"
#include "save/user_data.h"
#include "selfcheck/checks.h"
#include "selfcheck/self_check.h"
#include "settings/run_state.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

constexpr const char* kStampOn = "20261120-120000";
constexpr const char* kStampOff = "20261120-130000";
constexpr uint64_t kMarkerBytes = 4096;
constexpr int kMovePolls = 3000;  // 10 ms apart: 30 s
constexpr const char* kReadOnlyNotice =
    "Your data folder cannot be written (a write-protected drive?): settings and saves will not be kept.";

struct Places {
    fs::path root, install, home_data, marker, portable_data, moved_home, moved_appdata;
};

Places places_of(const fs::path& dir) {
    Places p;
    p.root = dir / "portable-check";
    p.install = p.root / "install";
    p.home_data = p.root / "home" / "q9port" / "native";
    p.marker = p.home_data / "saves" / "profile-3.sav";
    p.portable_data = q9native::save::portable_data_dir(p.install);
    p.moved_home = p.root / "home" / "q9port" / (std::string("native.moved-") + kStampOn);
    p.moved_appdata = p.install / (std::string("appdata.moved-") + kStampOff);
    return p;
}

// The language the UI is drawn in, as the frame decides it.
std::string ui_language_of(const App& app) {
    q9settings::Env env;
    env.languages = app.languages;
    return q9settings::ui_language(app.settings, env);
}

class Stage {
public:
    Stage(Run& run) : run_(run), app_(run.app), p_(places_of(run.dir)) {}

    int failed() const { return failed_; }

    void check(bool ok, const char* label) {
        std::printf("q9launcher: portable mode check %s: %s\n", ok ? "PASS" : "FAILED", label);
        std::fflush(stdout);
        if (!ok) ++failed_;
    }

    portable::Status row_status() const {
        const App::PortableState& s = app_.portable;
        if (s.not_offered) return portable::Status{};
        return portable::status(s.launcher_dir, false, false, false, s.data_source, s.install_writable,
                                app_.child.has_value());
    }

    void show_row() {
        set_page(app_, 3);
        app_.settings_tab = settings_page_content(app_).tabs.size();  // the launcher's own section
        app_.page_focus = true;
        draw_frame(app_);
        app_.focus = app_.portable.row_index >= 0 ? app_.portable.row_index : 0;
        app_.keep_focus_visible = true;
    }

    // Polls the move until the App took its result over (at most 30 s).
    void wait_for_move() {
        for (int i = 0; i < kMovePolls && app_.portable.job; ++i) {
            if (poll_portable(app_)) return;
            SDL_Delay(10);
        }
    }

    bool modal_titled(const char* title) const { return app_.modal_open && app_.modal.title == title; }

    // The stage cannot run here: one SKIPPED line, nothing done.
    bool moves_skipped() const {
        if (run_.portable.moves_skipped.empty()) return false;
        print_skipped("portable mode", run_.portable.moves_skipped);
        return true;
    }

    void stage0();
    void stage1();
    void stage2();
    void stage3();
    void stage4();
    void stage5();
    void stage6();
    void stage7();
    void stage8();
    void stage9();

private:
    Run& run_;
    App& app_;
    Places p_;
    int failed_ = 0;
};

// The imported text languages' files (DATA/GLOBAL<CC>.BIN and HEAD<CC>.BIN
// under the languages folder), copied by the names the finder reads them at:
// without them the copy's LANGUAGE setting names no language and the
// pictures of a German or French run would be English.
void copy_text_languages(const fs::path& from, const fs::path& to) {
    namespace lang = q9asset::language;
    const fs::path source = lang::languages_folder(from);
    const fs::path target = lang::languages_folder(to);
    for (const lang::DiscLanguage& l : lang::disc_languages(utf8_of(source))) {
        for (const bool head : {false, true}) {
            const fs::path file = path_from_utf8(lang::language_file(utf8_of(source), l.code, head));
            std::error_code ec;
            const fs::path rel = file.lexically_relative(source);
            if (file.empty() || rel.empty() || *rel.begin() == "..") continue;
            fs::create_directories((target / rel).parent_path(), ec);
            fs::copy_file(file, target / rel, fs::copy_options::overwrite_existing, ec);
        }
    }
}

// The made-up user folder: the data folder's top-level regular files but its
// move record and request, its text languages, and the copy's launcher.ini
// without a save folder chosen elsewhere.
bool copy_top_level(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    if (ec) return false;
    if (!is_folder(from)) return true;
    for (fs::directory_iterator it(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code sec;
        if (!fs::is_regular_file(it->symlink_status(sec)) || sec) continue;
        // The player's own move record and request would be another move's.
        const fs::path name = it->path().filename();
        if (name == fs::path(portable::kRecordFile) || name == fs::path(kPortableRequestFile)) continue;
        fs::copy_file(it->path(), to / it->path().filename(), fs::copy_options::overwrite_existing, sec);
    }
    if (!ec) copy_text_languages(from, to);
    const fs::path ini = config_file(to);
    Config copied;
    if (path_exists(ini) && load_config(ini, copied) && !copied.saves_dir.empty()) {
        copied.saves_dir.clear();
        save_config(ini, copied, nullptr);
    }
    return !ec;
}

void Stage::stage0() {
    close_dialog(app_);
    PortableKept& kept = run_.portable;
    if (!kept.kept) {
        kept.kept = true;
        kept.data_dir = app_.data_dir;
        kept.launcher_dir = app_.portable.launcher_dir;
        kept.home_data_dir = app_.portable.home_data_dir;
        kept.not_offered = app_.portable.not_offered;
        kept.data_source = app_.portable.data_source;
        kept.install_writable = app_.portable.install_writable;
    }
    std::error_code ec;
    fs::remove_all(p_.root, ec);
    fs::create_directories(p_.install, ec);
    write_file_with_folders(p_.install / "q9launcher", std::string_view("the launcher"));
    copy_top_level(kept.data_dir, p_.home_data);
    fs::create_directories(p_.marker.parent_path(), ec);
    check(!ec, "the scratch data folder");
    write_file_with_folders(p_.marker, std::string(kMarkerBytes, 'Z'));

    const std::string language = ui_language_of(app_);
    app_.portable = App::PortableState{};
    App::PortableState& s = app_.portable;
    s.launcher_dir = p_.install;
    s.home_data_dir = p_.home_data;
    s.not_offered = false;
    s.install_writable = true;
    s.stamp = kStampOn;
    app_.data_dir = p_.home_data;
    reload_after_move(app_);
    app_.config.update = update::Cache{};  // a check run starts from a fresh update state
    s.data_writable = true;
    // The check's pictures are in the player's language.
    check(ui_language_of(app_) == language, "the UI language kept");

    const portable::Status st = row_status();
    check(!st.on && st.can_switch, "the row: off, usable");

    // The moves need the data's size and a margin free in DIR.
    std::string reason;
    const std::optional<portable::Plan> plan = portable::plan(true, p_.install, p_.home_data, &reason, 0);
    if (!plan) {
        kept.moves_skipped = "no move can be planned: " + reason;
    } else if (!plan->fits) {
        kept.moves_skipped = "the move does not fit the shot folder's free space: " +
                             std::to_string(mb_up(plan->bytes + portable::kFreeMargin)) + " MB needed, " +
                             std::to_string(mb_up(plan->free)) + " MB free";
    } else {
        kept.moves_skipped.clear();
    }
    show_row();
}

void Stage::stage1() {
    std::string err;
    check(write_portable_request(app_.data_dir, true, &err), "the game's request written");
    app_.run_state_present = false;
    take_portable_request(app_);
    if (!moves_skipped()) {
        check(modal_titled("Turn portable mode on?") && app_.modal.buttons.size() == 2 && app_.modal.focused == 1,
              "the request asks first (Cancel focused)");
    }
    check(!read_portable_request(app_.data_dir).present, "the request taken");
}

void Stage::stage2() {
    close_dialog(app_);
    auto job = std::make_shared<App::PortableJob>();
    job->progress.done.store(uint64_t{70} << 20);
    job->progress.total.store(uint64_t{400} << 20);
    app_.portable.job = job;
    poll_portable(app_);
    check(
        app_.modal_open && app_.modal.progress > 0.15f && app_.modal.progress < 0.2f && app_.modal.buttons.size() == 1,
        "the progress modal");
    app_.portable.job.reset();
}

void Stage::stage3() {
    if (moves_skipped()) return;
    close_dialog(app_);
    portable_toggle(app_, true);
    check(press_button(app_, "Move my data"), "Move my data pressed");
    wait_for_move();
    check(!app_.portable.job && app_.data_dir == p_.portable_data && row_status().on,
          "portable: the data folder in use is install/appdata/native");
    std::error_code ec;
    const fs::path copied = p_.portable_data / "saves" / "profile-3.sav";
    check(fs::is_regular_file(copied, ec) && fs::file_size(copied, ec) == kMarkerBytes && !ec, "the data copied");
    check(is_folder(p_.moved_home) && !path_exists(p_.home_data), "the old folder kept, dated");
    check(app_.portable.record && !app_.portable.record->started, "the old copy recorded");
    check(modal_titled("Portable mode is on"), "the result");
    q9native::save::UserDataInputs in;
    in.launcher_dir = utf8_of(p_.install);
    in.portable = is_folder(q9native::save::portable_root(p_.install));
    in.platform_dir = utf8_of(p_.home_data);
    check(q9native::save::locate_user_data(in).path == p_.portable_data, "the game's rule finds the same folder");
}

void Stage::stage9() {
    close_dialog(app_);
    app_.portable.data_writable = false;
    set_page(app_, 0);
    app_.page_focus = true;
    app_.focus = 0;
    // The notice must be drawn, in the UI language.
    const std::vector<std::string> texts = frame_texts(app_);
    const std::string want =
        q9settings::translate_text(kReadOnlyNotice, app_.text ? app_.text->language : std::string());
    bool drawn = false;
    for (const std::string& t : texts) drawn = drawn || t == want;
    check(drawn, "the read-only notice drawn");
}

void Stage::stage4() {
    if (moves_skipped()) return;
    close_dialog(app_);
    app_.portable.data_writable = true;
    if (app_.portable.record && !app_.portable.record->started) {
        app_.portable.record->started = true;
        portable::write_record(app_.data_dir, *app_.portable.record);
    }
    q9settings::save_run_state(utf8_of(run_state_file(app_.data_dir)), q9settings::RunState{});
    refresh(app_);
    take_portable_request(app_);
    check(modal_titled("Remove the old copy?") && app_.modal.focused == 1, "the removal asked (Keep it focused)");
}

void Stage::stage5() {
    if (moves_skipped()) return;
    check(press_button(app_, "Remove the old copy"), "Remove pressed");
    // The removal runs on a thread of its own; the poll that finds it done
    // takes its outcome, as the main loop's would.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app_.old_copy_job && !poll_old_copy_removal(app_) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    check(!path_exists(p_.moved_home) && !app_.portable.record, "the old copy removed");
    app_.portable.stamp = kStampOff;
    portable_toggle(app_, false);
    check(app_.modal_open && app_.modal.buttons.size() == 2, "off asks first");
    check(press_button(app_, "Move it back"), "Move it back pressed");
    wait_for_move();
    std::error_code ec;
    check(app_.data_dir == p_.home_data && !row_status().on && fs::is_regular_file(p_.marker, ec),
          "off: this computer's folder in use");
    check(is_folder(p_.moved_appdata) && !path_exists(q9native::save::portable_root(p_.install)),
          "the appdata folder kept, dated");
    check(modal_titled("Portable mode is off"), "the result");
    show_row();
}

void Stage::stage6() {
    if (moves_skipped()) return;
    close_dialog(app_);
    std::error_code ec;
    fs::create_directories(p_.portable_data / "saves", ec);
    write_file_with_folders(p_.portable_data / "pc_settings.ini", std::string_view("vsync = 1\n"));
    app_.portable.install_writable = true;
    portable_toggle(app_, false);
    check(app_.modal_open && app_.modal.buttons.size() == 3 && app_.modal.focused == 2,
          "the question: keep which (Cancel focused)");
}

void Stage::stage7() {
    close_dialog(app_);
    app_.portable.install_writable = false;
    const portable::Status st = row_status();
    check(st.shown && !st.can_switch && !st.why.empty(), "not writable: disabled");
    show_row();
}

void Stage::stage8() {
    close_dialog(app_);
    const PortableKept& kept = run_.portable;
    // Without stage 0 in this run nothing was switched: the App's own
    // folders stay as they are.
    if (kept.kept) {
        app_.data_dir = kept.data_dir;
        app_.portable = App::PortableState{};
        App::PortableState& s = app_.portable;
        s.launcher_dir = kept.launcher_dir;
        s.home_data_dir = kept.home_data_dir;
        s.not_offered = kept.not_offered;
        s.data_source = kept.data_source;
        s.install_writable = kept.install_writable;
        reload_after_move(app_);
        app_.config.update = update::Cache{};
        s.data_writable = folder_writable(app_.data_dir);
    }
    std::error_code ec;
    fs::remove_all(p_.root, ec);
    check(!path_exists(p_.root), "the scratch folders removed");
    show_row();
}

}  // namespace

int portable_check(Run& run, int stage) {
    Stage s(run);
    switch (stage) {
        case 0: s.stage0(); break;
        case 1: s.stage1(); break;
        case 2: s.stage2(); break;
        case 3: s.stage3(); break;
        case 4: s.stage4(); break;
        case 5: s.stage5(); break;
        case 6: s.stage6(); break;
        case 7: s.stage7(); break;
        case 9: s.stage9(); break;
        default: s.stage8(); break;
    }
    return s.failed();
}

}  // namespace q9launcher::selfcheck
