/*
 * Runs the launcher's update check from start to finish against canned answer files and judges the
 * outcome in memory, on the drawn pages and in launcher.ini. A typical case resets the cached
 * result, writes an answer file, starts the check and polls until the app takes the answer, then
 * compares the state and the widgets with what that answer should give. The cases share the app's
 * update cache and answer file path, which are kept at the start and put back at the end. Their
 * order matters, because the last case reuses the file written by the first. Verdicts and
 * screenshots return 0 or 1, and the sum is the number of failures.
 */
#include "selfcheck/update_checks.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <system_error>

#include "app/app.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "app/update_jobs.h"
#include "core/config.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "core/version.h"
#include "selfcheck/data_guard.h"
#include "selfcheck/self_check.h"
#include "update/cache.h"
#include "update/release.h"

namespace fs = std::filesystem;

namespace q9launcher::selfcheck {

namespace {

// 500 polls with a 5 ms pause give a check about 2.5 seconds of waiting before it counts as
// unfinished.
constexpr int kPolls = 500;
constexpr int kPollMs = 5;

// Replaces the whole cache, settings included, so neither a result nor an on/off choice from one
// case can decide the next.
void fresh_cache(App& app) { app.config.update = update::Cache{}; }

// Waits for the started check: true when poll_update took its answer.
bool finish_check(App& app) {
    bool finished = false;
    for (int i = 0; i < kPolls; ++i) {
        finished = poll_update(app);
        if (finished) break;
        SDL_Delay(kPollMs);
    }
    return finished;
}

// Removes any file of that name first, so with write false the check really meets a missing file,
// even when an earlier run left one in the folder.
bool run_case(App& app, const fs::path& dir, const std::string& text, bool write, const std::string& name) {
    fresh_cache(app);
    const fs::path file = dir / name;
    app.update_answer_file = utf8_of(file);
    // With an error code, remove does not throw, and a file that was never there is no error.
    std::error_code ec;
    fs::remove(file, ec);
    if (write) write_file_atomic(file, text, nullptr, false);
    start_update_check(app);
    return finish_check(app);
}

// Whether some widget of the page, drawn once, says the text.
bool page_shows(App& app, int page, const std::string& text) {
    // The page has to be drawn before the search, which reads app.widgets as that draw left it. An
    // empty text counts as found.
    set_page(app, page);
    app.page_focus = true;
    draw_frame(app);
    if (text.empty()) return true;
    for (const Widget& w : app.widgets) {
        if (w.description.find(text) != std::string::npos) return true;
    }
    return false;
}

// The last argument says whether a job is still held, so the answer depends on whether poll_update
// has finished with it.
update::State state_now(const App& app) {
    return update::state(app.config.update, q9port::version(), app.update_job != nullptr);
}

std::string status_now(const App& app) { return update::status_text(app.config.update, state_now(app)); }

// Returns 0 or 1 so callers can add it straight to their failure count. The flush gets the line
// out before the next case runs.
int verdict(const char* name, bool pass, const std::string& details) {
    std::printf("q9launcher: update check \"%s\" %s (%s)\n", name, pass ? "PASS" : "FAIL", details.c_str());
    std::fflush(stdout);
    return pass ? 0 : 1;
}

// Focus and scroll are reset first, so the picture does not depend on earlier cases. The action
// runs after one draw, when the page's widgets exist, and may move the focus again. Waiting events
// are then handled, and fresh frames are drawn so the capture includes those changes.
int shot(App& app, const fs::path& dir, int page, const char* name, const std::function<void()>& action = {}) {
    set_page(app, page);
    app.page_focus = true;
    app.focus = 0;
    app.page_scroll[static_cast<size_t>(app.page)] = 0;
    draw_frame(app);
    if (action) action();
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle_event(app, e);
    for (int i = 0; i < 3; ++i) draw_frame(app);
    const fs::path file = dir / (std::string(name) + ".png");
    if (capture_png(app, file)) {
        std::printf("q9launcher: %s\n", utf8_of(file).c_str());
        return 0;
    }
    std::printf("q9launcher: update check FAIL (cannot write %s)\n", utf8_of(file).c_str());
    return 1;
}

}  // namespace

// Pre-release parts follow a dash and are joined by dots: 1.2.3 with the parts rc and 1 gives
// v1.2.3-rc.1.
std::string version_tag(const update::Version& v) {
    std::string t(1, 'v');
    t += std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    for (size_t i = 0; i < v.pre.size(); ++i) {
        t += i == 0 ? '-' : '.';
        t += v.pre[i];
    }
    return t;
}

// Text that does not parse gives a default Version instead of an error.
update::Version running_version(std::string_view text) {
    const std::optional<update::Version> v = update::parse_version(text);
    return v ? update::as_running(*v) : update::Version{};
}

// Raising the minor number outranks any patch: 1.4.2 gives 1.5.0, with no pre-release parts copied
// over.
update::Version newer_version(const update::Version& running) {
    update::Version v;
    v.major = running.major;
    v.minor = running.minor + 1;
    v.patch = 0;
    return v;
}

std::string release_page_of(const std::string& tag) {
    return std::string(update::site_host()) + "/kelvor/vantor3-native/releases/tag/" + tag;
}

// Tag and name are pasted in unescaped, so they must not contain quotes or backslashes. The body
// has three non-blank lines, a heading and two bullets, and the first case expects three notes.
std::string fake_release_json(const std::string& tag, const std::string& name) {
    return "{\"html_url\": \"https://" + release_page_of(tag) + "\", \"tag_name\": \"" + tag + "\", \"name\": \"" +
           name +
           "\", \"draft\": false, \"prerelease\": false, \"published_at\": \"2026-12-01T18:00:00Z\", \"assets\": [], "
           "\"body\": \"## What's new\\r\\n\\r\\n- **Split screen** for two players\\r\\n- Faster loading\\r\\n\"}";
}

int update_checks(App& app, const fs::path& dir) {
    const update::Cache kept_cache = app.config.update;
    const std::string kept_file = app.update_answer_file;
    // launcher.ini as it is now: the checks save it, and it goes back as it was.
    const KeptFile kept_ini = keep_file(config_file(app.data_dir));
    const update::Version running = running_version(q9port::version());
    const std::string running_tag = version_tag(running);
    const std::string newer_tag = version_tag(newer_version(running));
    // An empty tag leaves the address ending at its last slash, a prefix of every address
    // release_page_of builds, so finding it on a page reveals a link to any release.
    const std::string no_tag = release_page_of("");
    int failed = 0;

    {
        const bool finished =
            run_case(app, dir, fake_release_json(newer_tag, "Ruckmar at 60"), true, "update_newer.json");
        // Read back from disk, to prove that the check saved its result and did not only change
        // app.config.
        Config file;
        load_config(config_file(app.data_dir), file);
        const update::State st = state_now(app);
        const std::string line = status_now(app);
        const bool banner = page_shows(app, 0, release_page_of(newer_tag));
        const bool button = page_shows(app, 11, release_page_of(newer_tag));
        const bool saved =
            file.update.release.tag == newer_tag && file.update.last_check >= 1 && file.update.error.empty();
        const bool pass = finished && banner && button && st == update::State::Available && saved &&
                          app.config.update.release.notes.size() == 3;
        failed += verdict("newer release", pass,
                          "running " + q9port::version() + ", latest " + newer_tag + ": " + line + "; Play banner " +
                              (banner ? "shown" : "MISSING") + ", Credits Download " + (button ? "shown" : "MISSING") +
                              ", launcher.ini " + (saved ? "saved" : "NOT saved"));
        failed += shot(app, dir, 0, "update_available");
        failed += shot(app, dir, 11, "update_available_credits");
    }
    {
        // The offered tag is the running version itself, the boundary case: equal must not count
        // as newer.
        const bool finished =
            run_case(app, dir, fake_release_json(running_tag, "First release"), true, "update_current.json");
        const update::State st = state_now(app);
        const std::string line = status_now(app);
        const bool banner = page_shows(app, 0, no_tag);
        failed += verdict("no newer release", finished && !banner && st == update::State::UpToDate,
                          "latest " + running_tag + ": " + line + "; Play banner " + (banner ? "SHOWN" : "none"));
        failed += shot(app, dir, 11, "update_current_credits");
    }
    {
        // This answer starts with an HTTP status line. A 404 is expected to mean that no release
        // exists, a state separate from Failed.
        const bool finished =
            run_case(app, dir, "HTTP/1.1 404 Not Found\n\n{\"message\": \"Not Found\"}", true, "update_404.txt");
        const update::State st = state_now(app);
        const std::string line = status_now(app);
        const bool pass = finished && st == update::State::NoRelease && !page_shows(app, 0, no_tag);
        failed += verdict("no release yet", pass, line);
    }
    {
        // Nothing is written, so the check has no file to read. It must still finish, with the
        // failure taken as its answer.
        const bool finished = run_case(app, dir, "", false, "update_missing.json");
        const update::State st = state_now(app);
        const std::string line = status_now(app);
        const bool banner = page_shows(app, 0, no_tag);
        failed += verdict("error", st == update::State::Failed && !banner && finished,
                          line + "; Play banner " + (banner ? "SHOWN" : "none"));
        failed += shot(app, dir, 11, "update_error_credits");
    }
    failed += shot(app, dir, 3, "update_settings", [&app] {
        app.settings_tab = 1000;  // past the game's tabs: the launcher's own
        // Draws again so that app.widgets holds the rows of the new tab before they are searched.
        draw_frame(app);
        // Counts down from the last widget and does nothing on an empty list. The rfind from
        // position 0 is a prefix test, so a match further inside a description does not count.
        for (size_t i = app.widgets.size(); i-- > 0;) {
            if (app.widgets[i].description.rfind("Asks GitHub", 0) == 0) {
                app.focus = static_cast<int>(i);
                break;
            }
        }
        app.keep_focus_visible = true;
    });
    {
        fresh_cache(app);
        // Takes the canned answer away. The case passes only if the check finishes with an error
        // that mentions "no requests".
        app.update_answer_file.clear();
        start_update_check(app);
        const bool finished = finish_check(app);
        const bool pass = finished && app.config.update.error.find("no requests") != std::string::npos;
        failed += verdict("no request in a check run", pass, status_now(app));
    }
    {
        fresh_cache(app);
        // Written by the first case and still in the folder, so a check that wrongly started here
        // would have a newer release to find.
        app.update_answer_file = utf8_of(dir / "update_newer.json");
        set_page(app, 3);
        app.settings_tab = 1000;
        app.page_focus = true;
        draw_frame(app);
        bool found = false;
        for (const Widget& w : app.widgets) {
            if (w.description.rfind("Each time the launcher starts", 0) == 0 && w.on_press) {
                found = true;
                w.on_press();
                // Stops after one press, so the loop does not go on through app.widgets once the
                // handler has run.
                break;
            }
        }
        // Loaded before the check is started, so an off setting found here was saved by the press
        // itself.
        Config file;
        load_config(config_file(app.data_dir), file);
        start_update_check(app);
        const update::State st = state_now(app);
        // Looked at before any poll, while a job that did start would still be held.
        const bool started = app.update_job != nullptr;
        bool pass = !(app.config.update.on || file.update.on || started || st != update::State::Off) && found;
        // Being off must also keep a check from falling due, even with the freshly reset cache.
        if (pass) pass = !update::due(app.config.update, static_cast<int64_t>(std::time(nullptr)));
        failed += verdict("off", pass,
                          std::string("the row ") + (found ? "turned it off" : "NOT found") +
                              ", launcher.ini update_check = " + (file.update.on ? "1" : "0") + ", a check " +
                              (started ? "STARTED" : "not started") + ": " + status_now(app));
        // A check that did start is taken before the cache goes back.
        if (started) finish_check(app);
    }

    app.config.update = kept_cache;
    app.update_answer_file = kept_file;
    std::string err;
    // Comes after the last case, since the checks write launcher.ini themselves. A failed restore
    // counts as one more failure.
    if (!put_back(kept_ini, &err)) {
        std::printf("q9launcher: update check FAIL (launcher.ini not put back: %s)\n", err.c_str());
        ++failed;
    }
    std::printf("q9launcher: update checks %s (%d failed)\n", failed == 0 ? "PASS" : "FAIL", failed);
    std::fflush(stdout);
    return failed;
}

// Closes any open modal and stops text input so that neither disturbs the pages being checked.
// However many cases fail, the run's count rises by one.
void update_step(Run& run) {
    App& app = run.app;
    if (app.modal_open) close_modal(app);
    if (app.window) SDL_StopTextInput(app.window);
    if (update_checks(app, run.dir) != 0) ++run.check_failures;
    set_page(app, 0);
}

}  // namespace q9launcher::selfcheck
