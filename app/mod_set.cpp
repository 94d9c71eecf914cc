#include "app/mod_set.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/events.h"
#include "app/game_look.h"
#include "app/modal.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/start_game.h"
#include "asset/disc.h"
#include "core/paths.h"
#include "mod/discover.h"
#include "mod/install.h"
#include "mod/mod_set.h"
#include "mod/order.h"
#include "mod/overlay.h"
#include "mod/patch.h"
#include "mod/state.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// The disc's files for patches, from the checked game data: a key is looked
// up without regard to case, inside a folder or a disc image alike. Safe on
// any thread: it shares nothing with the App but `checks`.
q9mod::PatchEnv patch_env(const fs::path& game_dir, const fs::path& cache, q9mod::PatchChecks* checks) {
    q9mod::PatchEnv env;
    const std::string game = utf8_of(game_dir);
    env.read = [game](std::string_view key, std::vector<uint8_t>& out) {
        const std::string path = q9asset::disc::resolve_ci(game, std::string(key));
        return !path.empty() && q9asset::disc::read_file(path, out, q9mod::kPatchTargetCap);
    };
    env.cache = cache;
    // What stands for a disc file's content: a disc image as a whole, or the
    // file itself in a folder. While it keeps its size and times, the patch
    // outcomes of the last rebuild hold.
    const fs::path game_path = game_dir;
    env.disc_file = [game, game_path](std::string_view key) -> fs::path {
        std::error_code ec;
        if (fs::is_regular_file(game_path, ec)) return game_path;
        const std::string path = q9asset::disc::resolve_ci(game, std::string(key));
        return path.empty() ? fs::path() : path_from_utf8(path);
    };
    env.checks = checks;
    return env;
}

// Patches are applied only to game data that passed its check, the same
// data a start of the game would use; otherwise the overlay lists them
// unapplied. The launcher never hashes the mods' files.
q9mod::Overlay build_overlay(const std::vector<const q9mod::Mod*>& mods, bool patches, const fs::path& game_dir,
                             const fs::path& cache, q9mod::PatchChecks* checks) {
    if (!patches) return q9mod::Overlay::build(mods, false, nullptr);
    const q9mod::PatchEnv env = patch_env(game_dir, cache, checks);
    return q9mod::Overlay::build(mods, false, &env);
}

// The overlay becomes the App's, with its notes among the selection's
// left-out texts and its conflicts.
void take_overlay(App& app, q9mod::Overlay overlay) {
    app.overlay = std::move(overlay);
    for (const std::string& note : app.overlay.notes) app.mod_selection.left_out.push_back(note);
    app.mod_conflicts = q9mod::conflicts(app.overlay);
    touch_mod_view(app, false);
}

void run_overlay(const std::shared_ptr<App::OverlayJob>& job) {
    if (job->gate) job->gate();
    std::vector<const q9mod::Mod*> mods;
    for (const q9mod::Mod& m : job->mods) mods.push_back(&m);
    q9mod::PatchChecks checks = std::move(job->checks);
    q9mod::Overlay overlay = build_overlay(mods, job->patches, job->game_dir, job->cache, &checks);
    std::lock_guard<std::mutex> hold(job->mutex);
    job->overlay = std::move(overlay);
    job->checks = std::move(checks);
    job->done = true;
}

// Builds the current selection's overlay on a thread; the App's patch
// outcomes go with it.
void start_overlay_job(App& app) {
    auto job = std::make_shared<App::OverlayJob>();
    for (const q9mod::Mod* m : app.mod_selection.mods) job->mods.push_back(*m);
    job->patches = app.game_check.ok;
    job->game_dir = app.game_dir;
    job->cache = q9mod::patch_cache(q9mod::mods_folder(app.data_dir));
    job->generation = app.mod_set_generation;
    job->started = ui_seconds(app);
    job->gate = app.job_gate;
    job->checks = std::move(app.patch_checks);
    app.patch_checks = {};
    app.overlay_job = job;
    if (app.overlay_thread.joinable()) app.overlay_thread.join();
    app.overlay_thread = std::thread([job] { run_overlay(job); });
}

// Waits for the build under way and takes its patch outcomes back; its
// overlay is dropped.
void drop_overlay_job(App& app) {
    if (app.overlay_thread.joinable()) app.overlay_thread.join();
    if (!app.overlay_job) return;
    app.patch_checks = std::move(app.overlay_job->checks);
    app.overlay_job.reset();
}

constexpr const char* kWaitTitle = "Preparing the mods";

// Shown again each frame while a START GAME waits, never over another dialog.
void show_start_wait(App& app) {
    if (app.modal_open && app.modal.title != kWaitTitle) return;
    Modal m;
    m.title = kWaitTitle;
    m.body = "The game starts as soon as the mods' patches are applied.";
    m.buttons.push_back({"Cancel", [&app] { app.start_after_overlay.reset(); }});
    open_modal(app, std::move(m));
}

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

// The limits of an install from the Mods page: 2 GiB a file, 16 GiB in all,
// 100,000 entries.
q9mod::InstallOptions install_options(bool replace, const std::string& files_name) {
    q9mod::InstallOptions options;
    options.replace = replace;
    options.max_file_bytes = uint64_t(2) << 30;
    options.max_total_bytes = uint64_t(16) << 30;
    options.max_entries = 100000;
    options.files_name = files_name;
    return options;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Sentences translated one by one, joined by single spaces: the name in the
// one with "{}" stays as it is.
std::string sentences(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += " ";
        out += part;
    }
    return out;
}

void ask_files_mod(App& app, const fs::path& source, bool folder) {
    const std::string lang = language_of(app);
    const std::string name = pack_name(source, folder);
    Modal dialog;
    dialog.title = "Install as a file-replacement mod?";
    dialog.body = verbatim(sentences(
        {q9settings::translate_text("This pack has no mod.ini.", lang),
         q9settings::translate_format("Install it as a file-replacement mod named {}?", name, lang),
         q9settings::translate_text(
             "Its files replace the game's files of the same names; it has no code, so nothing in it runs.", lang),
         q9settings::translate_text("A mod.ini is written for it, and it starts off.", lang)}));
    dialog.buttons.push_back(ModalButton{"Install", [&app, source, name] { add_mod(app, source, false, name); }, true});
    dialog.buttons.push_back(ModalButton{"Cancel", {}, false});
    open_modal(app, std::move(dialog));
}

void ask_replace(App& app, const fs::path& source, const q9mod::InstallResult& r, const std::string& files_name) {
    const std::string lang = language_of(app);
    const std::string from = utf8_of(source.filename());
    Modal dialog;
    dialog.title = "Replace " + r.id + "?";
    // The installer's reason names the installed version and folder; it is
    // shown as the installer wrote it.
    const std::string first = r.problems.empty() ? std::string() : r.problems.front() + ".";
    dialog.body = verbatim(sentences(
        {first,
         q9settings::translate_format("Replace it with version {}?",
                                      r.version + " " + q9settings::translate_text("from", lang) + " " + from, lang),
         q9settings::translate_text("Its folder is replaced; its place in the list and its on / off switch stay.",
                                    lang)}));
    dialog.buttons.push_back(
        ModalButton{"Replace", [&app, source, files_name] { add_mod(app, source, true, files_name); }, true});
    dialog.buttons.push_back(ModalButton{"Cancel", {}, false});
    open_modal(app, std::move(dialog));
}

void report_failure(App& app, const fs::path& source, const q9mod::InstallResult& r) {
    const std::string lang = language_of(app);
    const std::string name = utf8_of(source.filename());
    const std::string first = r.problems.empty() ? std::string("not installed") : r.problems.front();
    app.mod_note = "Not added (" + name + "): " + first;
    app.mod_note_failed = true;
    if (first.find("no mod.ini") != std::string::npos) {
        show_notice(app, "Not a mod",
                    verbatim(sentences(
                        {q9settings::translate_format("{} was not installed; nothing was written.", name, lang),
                         q9settings::translate_text("It has no mod.ini, and no folders of the game's own (DATA, PVEH, "
                                                    "TRACKS, SOUND, OVID) to install as replacement files.",
                                                    lang),
                         q9settings::translate_text("A mod.ini is the small text file at the top of a mod that names "
                                                    "it: its id, name and version.",
                                                    lang),
                         q9settings::translate_text("How to make one: docs/modding in the port's source.", lang)})));
        return;
    }
    show_notice(app, "Mod not added",
                verbatim(q9settings::translate_format("{} was not installed; nothing was written.", name, lang) + "\n" +
                         problem_list_text(r.problems, lang)));
}

// A new mod starts off. Its id may still stand in mods.ini as on, from a mod
// of that id removed by hand since: the merged order keeps that switch, so
// the entry is turned off and the file saved, or the player would be told
// "It is off" of a mod the game then uses.
bool keep_new_mod_off(App& app, const std::string& id, std::string* err) {
    for (q9mod::OrderEntry& e : app.mod_order.entries) {
        if (e.id != id || !e.on) continue;
        e.on = false;
        const fs::path file = q9mod::order_file(app.data_dir);
        const bool saved = !kept_unread(app, file, err) && q9mod::save_order(file, app.mod_order, err);
        update_mod_set(app);
        return saved;
    }
    return true;
}

constexpr const char* kInstallTitle = "Installing a mod";

// The install's thread: the installer with the job's progress and cancel
// flag, its result stored once at the end.
void run_install(std::shared_ptr<App::ModInstallJob> job, fs::path mods, bool folder) {
    q9mod::InstallOptions options = install_options(job->replace, job->files_name);
    options.cancel = &job->cancel;
    options.progress = [&job](uint64_t done, uint64_t total) {
        job->written.store(done);
        job->total.store(total);
    };
    q9mod::InstallResult r =
        folder ? q9mod::install_folder(job->source, mods, options) : q9mod::install_archive(job->source, mods, options);
    std::lock_guard<std::mutex> hold(job->mutex);
    job->result = std::move(r);
    job->done = true;
}

// Rebuilt every frame while the install runs: it follows the progress, and
// Back or Cancel only hide it until the next frame. Another part's dialog
// stays until it is read.
void show_install_progress(App& app, const std::shared_ptr<App::ModInstallJob>& job) {
    if (app.modal_open && app.modal.title != kInstallTitle) return;
    const std::string lang = language_of(app);
    const uint64_t done = job->written.load();
    const uint64_t total = job->total.load();
    std::string body = q9settings::translate_format(
        "Writing the mod's files: {} MB.", std::to_string(mb_up(done)) + " / " + std::to_string(mb_up(total)), lang);
    if (job->cancel.load()) body += " " + q9settings::translate_text("Cancelling...", lang);
    Modal m;
    m.title = kInstallTitle;
    m.body = verbatim(body);
    m.progress = total != 0 ? float(double(done) / double(total)) : 0.0f;
    const std::weak_ptr<App::ModInstallJob> weak = job;
    m.buttons.push_back({"Cancel", [weak] {
                             if (const auto j = weak.lock()) j->cancel.store(true);
                         }});
    open_modal(app, std::move(m));
}

// What add_mod tells once its install ended.
void take_install(App& app, const fs::path& source, bool replace, const std::string& files_name,
                  const q9mod::InstallResult& r) {
    const bool folder = is_folder(source);
    if (r.cancelled) {
        app.mod_note = "Install cancelled: nothing was installed.";
        app.mod_note_failed = false;
        return;
    }
    if (!r.ok && r.game_files && files_name.empty()) return ask_files_mod(app, source, folder);
    if (!r.ok && r.exists && !replace) return ask_replace(app, source, r, files_name);
    refresh_mods(app);
    if (!r.ok) return report_failure(app, source, r);
    app.mod_note = added_text(r, language_of(app));
    app.mod_note_failed = false;
    std::string err;
    if (!r.replaced && !keep_new_mod_off(app, r.id, &err)) {
        app.mod_note = "Cannot save the mods' order: " + err;
        app.mod_note_failed = true;
    }
    load_game_look(app);
}

}  // namespace

std::string added_text(const q9mod::InstallResult& r, std::string_view language) {
    // Two numbers and a name: the count is its own row (", 3 files)"), the
    // rest one sentence around what it describes.
    const std::string what = r.name + " (" + r.id + " " + r.version +
                             q9settings::translate_count(", {} file)", ", {} files)", r.files, language);
    const std::string text = q9settings::translate_format(
        r.replaced ? "Replaced {}." : "Added {}. It is off: turn it on to use it.", what, language);
    return language.empty() ? text : verbatim(text);
}

std::string problem_list_text(const std::vector<std::string>& problems, std::string_view language) {
    std::string text;
    for (size_t i = 0; i < problems.size() && i < 6; ++i) {
        if (i > 0) text += "\n";
        text += q9settings::translate_text(problems[i], language);
    }
    if (problems.size() > 6) text += "\n... and " + std::to_string(problems.size() - 6) + " more";
    return text;
}

std::string pack_name(const fs::path& source, bool folder) {
    // A folder chosen with a trailing separator has an empty last element.
    const fs::path p = source.has_filename() ? source : source.parent_path();
    return utf8_of(folder ? p.filename() : p.stem());
}

void refresh_mods(App& app) { take_mods(app, read_mods_on_disk(app.data_dir)); }

ModsRead read_mods_on_disk(const fs::path& data_folder) {
    ModsRead read;
    read.disk = q9mod::read_mods(data_folder);
    read.states = q9mod::load_state(data_folder, &read.states_why, &read.states_found);
    read.settings = q9mod::code_mod_settings(data_folder, read.states, &read.settings_unread);
    return read;
}

void take_mods(App& app, ModsRead read) {
    note_read(app, q9mod::order_file(app.data_dir),
              read.disk.order_unread.empty() ? q9asset::Found::file : q9asset::Found::unreadable,
              read.disk.order_unread);
    // The selection points into `mods`: drop it before `mods` is replaced, so
    // nothing can reach the old list even for a moment.
    app.mod_selection = {};
    app.mods = std::move(read.disk.mods);
    app.mod_order = std::move(read.disk.order);
    update_mod_set(app);
    app.mod_states = std::move(read.states);
    note_read(app, q9mod::state_file(app.data_dir), read.states_found, read.states_why);
    app.mod_settings = std::move(read.settings);
    // The settings files of the mods of this reading only.
    const fs::path settings = q9mod::settings_folder(app.data_dir);
    std::erase_if(app.unread_files, [&](const auto& entry) { return entry.first.parent_path() == settings; });
    app.unread_files.insert(read.settings_unread.begin(), read.settings_unread.end());
    touch_mod_view(app, true);
}

void update_mod_set(App& app) {
    app.mod_selection = q9mod::selection_of(app.mods, app.mod_order);
    ++app.mod_set_generation;
    touch_mod_view(app, false);
    if (app.mod_set_in_background) {
        // A build under way is out of date now: its end starts this one.
        if (!app.overlay_job) start_overlay_job(app);
        return;
    }
    drop_overlay_job(app);
    take_overlay(app, build_overlay(app.mod_selection.mods, app.game_check.ok, app.game_dir,
                                    q9mod::patch_cache(q9mod::mods_folder(app.data_dir)), &app.patch_checks));
}

bool poll_mod_overlay(App& app) {
    const std::shared_ptr<App::OverlayJob> job = app.overlay_job;
    if (!job) return false;
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        if (!job->done) {
            if (app.start_after_overlay) show_start_wait(app);
            return false;
        }
    }
    if (app.overlay_thread.joinable()) app.overlay_thread.join();
    app.overlay_job.reset();
    app.patch_checks = std::move(job->checks);
    if (job->generation != app.mod_set_generation) {
        start_overlay_job(app);
        return false;
    }
    take_overlay(app, std::move(job->overlay));
    load_game_look(app);
    app.redraw = true;
    if (app.modal_open && app.modal.title == kWaitTitle) close_modal(app);
    if (app.start_after_overlay) {
        const auto [safe, extra] = *app.start_after_overlay;
        app.start_after_overlay.reset();
        start_game(app, safe, extra);
    }
    return true;
}

bool start_waits_for_overlay(App& app, bool safe, const std::vector<std::string>& extra) {
    if (!app.overlay_job) return false;
    app.start_after_overlay = std::make_pair(safe, extra);
    show_start_wait(app);
    return true;
}

void touch_mod_view(App& app, bool files) {
    // One count for every App of the process: a revision never stands for
    // another App's mods.
    static std::atomic<uint64_t> revisions{0};
    app.mod_view_revision = ++revisions;
    if (files || app.mod_files_revision == 0) app.mod_files_revision = app.mod_view_revision;
}

bool overlay_build_shows(const App& app) {
    // A build without patches ends within a frame or two: the line would
    // only flash at every visit of the page.
    return app.overlay_job && ui_seconds(app) - app.overlay_job->started >= kBuildLineDelay;
}

void wait_mod_overlay(App& app) {
    while (app.overlay_job) {
        if (app.overlay_thread.joinable()) app.overlay_thread.join();
        poll_mod_overlay(app);
    }
}

void stop_mod_overlay(App& app) {
    // The build has no stop: its patches are bounded by their own budgets.
    app.start_after_overlay.reset();
    drop_overlay_job(app);
}

void add_mod(App& app, const fs::path& source, bool replace, const std::string& files_name) {
    if (app.mod_install_job) return;
    auto job = std::make_shared<App::ModInstallJob>();
    job->source = source;
    job->replace = replace;
    job->files_name = files_name;
    app.mod_install_job = job;
    // A finished thread whose job was taken over is joined in the poll; this
    // only keeps an assignment from ever meeting a joinable thread.
    if (app.mod_install_thread.joinable()) app.mod_install_thread.join();
    app.mod_install_thread = std::thread(run_install, job, q9mod::mods_folder(app.data_dir), is_folder(source));
    show_install_progress(app, job);
}

bool poll_mod_install(App& app) {
    const std::shared_ptr<App::ModInstallJob> job = app.mod_install_job;
    if (!job) return false;
    bool done = false;
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        done = job->done;
    }
    if (!done) {
        show_install_progress(app, job);
        return false;
    }
    if (app.mod_install_thread.joinable()) app.mod_install_thread.join();
    app.mod_install_job.reset();
    if (app.modal_open && app.modal.title == kInstallTitle) close_modal(app);
    take_install(app, job->source, job->replace, job->files_name, job->result);
    return true;
}

void stop_mod_install(App& app) {
    if (app.mod_install_job) app.mod_install_job->cancel.store(true);
    if (app.mod_install_thread.joinable()) app.mod_install_thread.join();
}

void store_mod_order(App& app, const std::string& done) {
    app.mod_note_failed = false;
    std::string err;
    const fs::path file = q9mod::order_file(app.data_dir);
    if (!kept_unread(app, file, &err) && q9mod::save_order(file, app.mod_order, &err)) {
        app.mod_note = done + " Used from the next start.";
    } else {
        app.mod_note = "Cannot save the mods' order: " + err;
        app.mod_note_failed = true;
        std::fprintf(stderr, "q9launcher: %s\n", app.mod_note.c_str());
    }
    update_mod_set(app);
    load_game_look(app);
}

}  // namespace q9launcher
