// Shut-down, after the main loop or the check run: the background jobs stop
// in a fixed order, then the controllers, textures, text, renderer and window
// go and SDL quits. Main thread only.
#pragma once

#include <chrono>
#include <memory>

namespace q9launcher {

struct App;
class Text;

// How long a cancelled install that is still downloading is waited for
// before its thread is let go.
inline constexpr std::chrono::milliseconds kInstallWait{3000};

// Stops the job threads in order: the update check (joined when done, else
// detached), the DJ / language import and the Xbox import (cancelled and
// joined), the prototype-car import (joined), the mod install (cancelled and
// joined), the overlay build (joined), the clean-ups (cancelled and joined), the data move (cancelled,
// joined, save locks released) and the one-click install. True when any
// thread was detached: then the process must end without running static
// destructors beside it.
bool stop_jobs(App& app);
// The install's part: cancel under its mutex, then join as soon as it is done
// or installing (step 5, always joined, however long), or detach once
// `limit` has passed without either. True when detached.
bool stop_install_job(App& app, std::chrono::milliseconds limit);
// Closes the controllers, destroys the showroom view, the Text, the look's
// textures, the icon texture, the renderer and the window, and quits SDL.
void release_platform(App& app, std::unique_ptr<Text>& text);
// stop_jobs, release_platform, then clears the process-wide App pointer.
// True when a job thread was detached.
bool shut_down(App& app, std::unique_ptr<Text>& text);

}  // namespace q9launcher
