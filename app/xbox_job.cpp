#include "app/xbox_job.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/hd_folders_in_use.h"
#include "app/modal.h"
#include "app/refresh.h"
#include "core/paths.h"
#include "hd/xbox_import.h"
#include "hd/xbox_import_folder.h"
#include "mod/install.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace fs = std::filesystem;
namespace xi = q9asset::xboximport;

namespace q9launcher {

namespace {

constexpr const char* kProgressTitle = "Importing Xbox textures";
constexpr const char* kImported =
    " textures imported. Used from the next start. It is a small improvement: some building fronts, signs and car "
    "paint are somewhat sharper.";

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

// The import's thread: the run with the App's options, its reports copied
// into the job, and its result stored once at the end.
void run_import(std::shared_ptr<App::XboxJob> job, fs::path image, std::string game, fs::path output) {
    xi::Options options = xi::app_options();
    options.remove = [](const fs::path& folder) { return q9mod::remove_tree(folder); };
    const xi::ProgressFn progress = [job](const xi::Progress& p) {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->progress = p;
    };
    xi::Result result = xi::run(image, game, output, progress, &job->cancel, options);
    std::lock_guard<std::mutex> hold(job->mutex);
    job->result = std::move(result);
    job->finished = true;
}

// The progress dialog is put back only over no dialog or itself: a notice
// that another part of the launcher opened meanwhile stays until it is read.
bool progress_dialog_or_none(const App& app) { return !app.modal_open || app.modal.title == kProgressTitle; }

void show_progress(App& app, const xi::Progress& p) {
    const std::string lang = language_of(app);
    const char* stage = p.stage == 0 ? "Reading the game's files: {}." : "Building the textures: {}.";
    std::string body =
        q9settings::translate_format(stage, std::to_string(p.done) + " / " + std::to_string(p.total), lang);
    body += " " + q9settings::translate_format("Textures written: {}.", std::to_string(p.written), lang);
    if (app.xbox_job->cancel.load()) body += " " + q9settings::translate_text("Cancelling...", lang);
    Modal m;
    m.title = kProgressTitle;
    m.body = verbatim(body);
    m.progress = p.total != 0 ? 0.5f * float(p.stage) + 0.5f * float(p.done) / float(p.total) : 0.0f;
    const std::shared_ptr<App::XboxJob> job = app.xbox_job;
    m.buttons.push_back({"Cancel", [job] { job->cancel.store(true); }});
    open_modal(app, std::move(m));
}

void take_result(App& app, const xi::Result& r) {
    if (r.ok) {
        app.settings.xbox_textures = true;
        save_settings(app, false);
        app.xbox_note_kind = 1;
        app.xbox_note = std::to_string(r.written) + kImported;
        std::printf("q9launcher: Xbox textures imported: %zu written (%zu car paints), %.1f MB, %.1f s\n",
                    size_t(r.written), size_t(r.cars), double(r.bytes) / 1048576.0, r.seconds);
        std::fflush(stdout);
    } else if (r.cancelled) {
        app.xbox_note_kind = 0;
        app.xbox_note = "Import cancelled: nothing was changed.";
    } else {
        app.xbox_note_kind = 2;
        app.xbox_note = "The import failed. " + as_sentence(r.error);
    }
}

void remove_import(App& app) {
    std::string error;
    const bool ok = xi::remove(xbox_textures_folder(app), &error,
                               [](const fs::path& folder) { return q9mod::remove_tree(folder); });
    // Off and saved whatever the deletion did: a half-deleted import is not
    // one the game should read.
    app.settings.xbox_textures = false;
    save_settings(app, false);
    refresh_xbox_status(app);
    ++app.hd_generation;
    app.xbox_note_kind = ok ? 0 : 2;
    app.xbox_note = ok ? "The Xbox textures were removed." : error;
}

}  // namespace

std::string as_sentence(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out + ".";
}

void start_xbox_import(App& app, const fs::path& image) {
    if (app.xbox_job) return;
    app.xbox_note_kind = 2;
    const uint64_t free = xi::free_bytes(app.data_dir);
    if (free != 0 && free < kXboxImportBytes) {
        app.xbox_note = "The import failed. " + as_sentence("not enough free space (about " +
                                                            std::to_string(kXboxImportBytes / 1048576) + " MB needed)");
        return;
    }
    auto job = std::make_shared<App::XboxJob>();
    app.xbox_job = job;
    app.xbox_note.clear();
    app.xbox_thread = std::thread(run_import, job, image, utf8_of(app.game_dir), xbox_textures_folder(app));
}

bool poll_xbox(App& app) {
    if (!app.xbox_job) return false;
    xi::Progress progress;
    bool finished = false;
    {
        std::lock_guard<std::mutex> hold(app.xbox_job->mutex);
        progress = app.xbox_job->progress;
        finished = app.xbox_job->finished;
    }
    if (!finished) {
        // Rebuilt every frame: it follows the progress, and Back or Cancel
        // only hide it until the next frame.
        if (progress_dialog_or_none(app)) show_progress(app, progress);
        return false;
    }
    if (app.xbox_thread.joinable()) app.xbox_thread.join();
    const xi::Result result = app.xbox_job->result;
    app.xbox_job.reset();
    // Only the import's own dialog closes; another one stays to be read.
    if (app.modal_open && app.modal.title == kProgressTitle) close_modal(app);
    refresh_xbox_status(app);
    ++app.hd_generation;
    take_result(app, result);
    return true;
}

void confirm_xbox_remove(App& app) {
    Modal m;
    m.title = "Remove the Xbox textures?";
    m.body = "The imported textures are deleted. You can import them again from your disc at any time.";
    m.buttons.push_back({"Remove", [&app] { remove_import(app); }, true});
    m.buttons.push_back({"Cancel", {}});
    m.focused = 1;
    open_modal(app, std::move(m));
}

}  // namespace q9launcher
