/*
 * Ends the program in two stages: first the worker threads, then the SDL objects. The order
 * matters because workers may still be using the App while its resources exist. A thread that
 * cannot be waited for is detached, and that fact is passed up through stop_install_job, stop_jobs
 * and shut_down to the caller.
 */
#include "app/shutdown.h"

#include <SDL3/SDL.h>

#include <optional>
#include <thread>

#include "app/app.h"
#include "app/cleanup_jobs.h"
#include "app/events.h"
#include "app/game_look.h"
#include "app/mod_set.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/showroom.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

constexpr int kInstallingStep = 5;
constexpr std::chrono::milliseconds kInstallPoll{20};

}  // namespace

bool stop_install_job(App& app, std::chrono::milliseconds limit) {
    if (!app.install_thread.joinable()) return false;
    // This copy keeps the record and its mutex alive for the whole wait, whatever becomes of
    // app.install_job.
    const std::shared_ptr<App::InstallJob> job = app.install_job;
    if (!job) {
        // A thread without its record cannot be asked how far it is.
        app.install_thread.detach();
        return true;
    }
    {
        std::lock_guard<std::mutex> hold(job->mutex);
        job->cancel.store(true);
    }
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        bool done = false;
        int step = 0;
        {
            // The lock covers only the two reads. Joining while holding it could block forever on
            // a worker that needs the mutex to finish.
            std::lock_guard<std::mutex> hold(job->mutex);
            done = job->done;
            step = job->step;
        }
        // Installing is never cut off: a half-written install is worse than a wait.
        if (done || step >= kInstallingStep) {
            app.install_thread.join();
            return false;
        }
        // Tested after the state, so even a limit of 0 looks at the job once and joins one that is
        // already done.
        if (std::chrono::steady_clock::now() - since >= limit) {
            app.install_thread.detach();
            return true;
        }
        std::this_thread::sleep_for(kInstallPoll);
    }
}

bool stop_jobs(App& app) {
    bool detached = false;
    gyro_pickup(app, true);

    if (app.update_thread.joinable()) {
        bool done = false;
        // Without a job record done stays false, and the thread is detached rather than waited
        // for.
        if (app.update_job) {
            std::lock_guard<std::mutex> hold(app.update_job->mutex);
            done = app.update_job->done;
        }
        if (done) {
            app.update_thread.join();
        } else {
            app.update_thread.detach();
            detached = true;
        }
    }
    // The flag has to be set before the join, or the join would last as long as the whole import.
    // The record is dropped only after the thread has ended.
    if (app.dj_job) app.dj_job->cancel.store(true);
    if (app.dj_thread.joinable()) app.dj_thread.join();
    app.dj_job.reset();
    if (app.xbox_thread.joinable()) {
        if (app.xbox_job) app.xbox_job->cancel.store(true);
        app.xbox_thread.join();
    }
    // These two get no cancel request here, so shut-down waits until they end by themselves.
    if (app.beta_thread.joinable()) app.beta_thread.join();
    if (app.surface_prefault.joinable()) app.surface_prefault.join();
    stop_mod_install(app);
    stop_mod_overlay(app);
    stop_cleanup_jobs(app);
    stop_refresh_jobs(app);
    stop_portable_job(app);
    if (stop_install_job(app, kInstallWait)) detached = true;
    return detached;
}

// Runs from dependents to owners: textures go before the renderer that made them, the renderer
// before its window, and SDL_Quit comes last. app.text is only a plain pointer to the Text freed
// here, so it is cleared with it.
void release_platform(App& app, std::unique_ptr<Text>& text) {
    for (SDL_Gamepad* pad : app.gamepads) SDL_CloseGamepad(pad);
    app.gamepads.clear();
    destroy_showroom_view(app);
    text.reset();
    app.text = nullptr;
    destroy_game_look(app);
    if (app.icon_texture) SDL_DestroyTexture(app.icon_texture);
    app.icon_texture = nullptr;
    if (app.renderer) SDL_DestroyRenderer(app.renderer);
    app.renderer = nullptr;
    if (app.window) SDL_DestroyWindow(app.window);
    app.window = nullptr;
    SDL_Quit();
}

bool shut_down(App& app, std::unique_ptr<Text>& text) {
    const bool detached = stop_jobs(app);
    release_platform(app, text);
    clear_app_instance(app);
    return detached;
}

}  // namespace q9launcher
