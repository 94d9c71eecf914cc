// Start-up, in this order:
//   [SDL]          the background-events hint, metadata, SDL_Init
//   [folders]      the launcher's folder and program, the data folder, an
//                  interrupted self-check's journal put back
//   [notices]      which sandbox notices are due
//   [files]        launcher.ini, pc_settings.ini, controls.ini, the game data;
//                  the files there that cannot be read named
//   [state]        refresh, the write test, the update check, the first page
//   [window]       window, display fit, icon, renderer, text, look, controllers
//   [clean-up]     what an update or a data move cut short left, removed
//                  behind the open window; a portable request waits for it
#include "app/startup.h"

#include <SDL3/SDL.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/check_journal.h"
#include "app/cleanup_jobs.h"
#include "app/direct_start.h"
#include "app/frame.h"
#include "app/game_look.h"
#include "app/modal.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/update_jobs.h"
#include "asset/bytes.h"
#include "asset/png.h"
#include "core/app_icon.h"
#include "core/durable_write.h"
#include "core/folder_writable.h"
#include "core/paths.h"
#include "core/read_file.h"
#include "core/version.h"
#include "mod/discover.h"
#include "portable_steam/steam_flatpak.h"
#include "settings/content.h"
#include "settings/translate.h"
#include "ui/text.h"
#include "update/cache.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr const char* kTwoFoldersMarker = ".two-data-folders-told";
constexpr const char* kSettingsLeftMarker = ".sandbox-settings-left-told";

bool something_at(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

std::string text_of(const fs::path& p) { return utf8_of(p); }

// [folders] ---------------------------------------------------------------

void choose_folders(App& app, const Options& options, const q9native::save::SandboxData& sandbox) {
    if (const char* base = SDL_GetBasePath()) app.launcher_dir = path_from_utf8(base);
    // The folder that really holds the program, links resolved.
    const fs::path own_folder = launcher_folder();
    if (!own_folder.empty()) app.launcher_dir = own_folder;
    app.own_program = self_exe_path();

    std::error_code ec;
    app.start_dir = fs::current_path(ec);

    if (!options.pref.empty()) {
        const fs::path given = path_from_utf8(options.pref);
        const fs::path absolute = fs::absolute(given, ec);
        app.data_dir = ec ? given : absolute;
        // The game program started later uses the same folder.
        setenv("Q9PORT_USER_DIR", utf8_of(app.data_dir).c_str(), 1);
        app.portable.data_source = 1;
    } else {
        // The report names the host's folder when a sandbox should use it.
        app.data_dir = sandbox.data_dir;
        app.portable.data_source = q9native::save::locate_user_data().source == 0 ? 2 : 0;
    }
    // The downloads folder is the one start_install gives the install job; a
    // check run leaves the data folder as it found it. The install folder's
    // staging area and trash may hold thousands of files: they go after the
    // window opens (startup_cleanup).
    clean_update_leftovers(fs::path(), options.screenshot.empty() ? app.data_dir / "updates" : fs::path());
}

// [notices] ---------------------------------------------------------------

struct DueNotices {
    bool own_sandbox = false;    // the sandbox keeps a folder of its own
    bool two_folders = false;    // both folders hold data; the sandbox's is used
    bool settings_left = false;  // the host's folder is used; the sandbox's settings stay
};

DueNotices due_notices(const App& app, const Options& options, const q9native::save::SandboxData& sandbox) {
    DueNotices due;
    const bool pref = !options.pref.empty();
    due.own_sandbox = sandbox.sandboxed && !sandbox.host_data && !sandbox.two_folders && !pref &&
                      !something_at(config_file(app.data_dir));
    if (sandbox.two_folders) {
        std::fprintf(
            stderr,
            "q9launcher: Flatpak sandbox: data in two folders: %s is used (it holds saves), %s holds data too\n",
            text_of(app.data_dir).c_str(), text_of(sandbox.other_dir).c_str());
        due.two_folders = !pref && !something_at(app.data_dir / kTwoFoldersMarker);
    }
    if (!sandbox.left_dir.empty()) {
        std::fprintf(stderr,
                     "q9launcher: Flatpak sandbox: the host's data folder %s is used; the settings in the sandbox's "
                     "own %s (no save) are left there\n",
                     text_of(app.data_dir).c_str(), text_of(sandbox.left_dir).c_str());
        due.settings_left = !pref && !something_at(app.data_dir / kSettingsLeftMarker);
    }
    return due;
}

// A failed marker write only means the notice comes again next time.
void write_marker(const fs::path& file) { write_file_atomic(file, std::string_view("told\n"), nullptr); }

// Each replaces the one before: when several are due, the player sees the last.
void show_due_notices(App& app, const DueNotices& due, const q9native::save::SandboxData& sandbox) {
    q9settings::Env env;
    env.languages = app.languages;
    const std::string language = q9settings::ui_language(app.settings, env);
    if (due.own_sandbox) {
        show_notice(app, "Started from Steam's Flatpak", own_sandbox_body(app.data_dir, language));
    }
    if (due.two_folders) {
        show_notice(app, "Two data folders", two_folders_body(app.data_dir, language));
        write_marker(app.data_dir / kTwoFoldersMarker);
    }
    if (due.settings_left) {
        show_notice(app, "Sandbox settings left behind", settings_left_body(app.data_dir, sandbox.left_dir, language));
        write_marker(app.data_dir / kSettingsLeftMarker);
    }
}

// What a killed self-check's journal could not put back, once: the journal
// is gone by now, so the player hears of it this one time.
void show_journal_notice(App& app, const JournalPutBack& journal) {
    if (journal.problems.empty()) return;
    q9settings::Env env;
    env.languages = app.languages;
    show_notice(app, "Self-check not undone",
                journal_problems_body(journal.problems, q9settings::ui_language(app.settings, env)));
}

// [files] -----------------------------------------------------------------

void choose_game_data(App& app) {
    const fs::path remembered = path_from_utf8(app.config.game_dir);
    if (!app.config.game_dir.empty() && check_game_folder(remembered, app.program_test).ok) {
        app.game_dir = remembered;
        return;
    }
    app.game_dir = find_game_folder("", app.launcher_dir, app.start_dir, app.program_test);
    // Shown as it is, so that the Game data page says what is wrong with it.
    if (app.game_dir.empty() && !app.config.game_dir.empty()) app.game_dir = remembered;
}

// [state] -----------------------------------------------------------------

void test_data_folder(App& app) {
    app.portable.launcher_dir = app.launcher_dir;
    app.portable.home_data_dir = q9native::save::app_support_dir();
    app.portable.not_offered = !portable_offered();
    app.portable.data_writable = folder_writable(app.data_dir);
    if (!app.portable.data_writable) {
        std::printf("q9launcher: the data folder %s cannot be written: settings and saves are not kept\n",
                    text_of(app.data_dir).c_str());
    }
    portable_start_up(app);
}

void prepare_update_check(App& app, const Options& options) {
    const char* answer = std::getenv("Q9LAUNCHER_UPDATE_FILE");
    if (answer && *answer) app.update_answer_file = answer;
    app.check_run = !options.screenshot.empty();
    if (app.check_run) {
        app.update_fetch = false;
    } else if (update::due(app.config.update, static_cast<int64_t>(std::time(nullptr)))) {
        start_update_check(app);
    }
}

// [window] ----------------------------------------------------------------

int open_window(App& app, const Options& options) {
    const std::string title = "Vantor 3 Launcher - " + q9port::version() + " - by kelvor";
    // Made at a size the primary display takes: a window of tens of thousands
    // of pixels a side brings the renderer down before it could be resized.
    SDL_Rect primary{};
    const bool primary_counts =
        SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &primary) && primary.w > 0 && primary.h > 0;
    const WindowLayout first =
        window_layout(options.size, true, primary_counts ? primary.w : 0, primary_counts ? primary.h : 0);
    app.window = SDL_CreateWindow(title.c_str(), first.width, first.height,
                                  SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (!app.window) {
        std::fprintf(stderr, "q9launcher: window: %s\n", SDL_GetError());
        return 1;
    }
    const SDL_DisplayID display = SDL_GetDisplayForWindow(app.window);
    SDL_Rect usable{};
    const bool counts = display && SDL_GetDisplayUsableBounds(display, &usable) && usable.w > 0 && usable.h > 0;
    const WindowLayout layout =
        window_layout(options.size, app.check_run, counts ? usable.w : 0, counts ? usable.h : 0);
    if (layout.given_cut) {
        std::fprintf(stderr, "q9launcher: --size %dx%d is larger than the display takes: the window is %dx%d\n",
                     options.size->first, options.size->second, layout.width, layout.height);
    }
    if (layout.fit_to_display) {
        SDL_SetWindowSize(app.window, layout.width, layout.height);
        SDL_SetWindowPosition(app.window, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_SetWindowMinimumSize(app.window, layout.min_width, layout.min_height);
    return kGoOn;
}

// The icon goes on the window; a PNG icon also becomes icon_texture once the
// renderer exists. The surface borrows the pixels, which outlive it here.
int make_icon_and_renderer(App& app) {
    const std::optional<IconPicture> png = first_icon(load_app_icon(app));
    SDL_Surface* icon =
        png ? SDL_CreateSurfaceFrom(png->width, png->height, SDL_PIXELFORMAT_ABGR8888,
                                    const_cast<uint8_t*>(png->rgba.data()), png->width * 4)
            : SDL_CreateSurfaceFrom(q9port::kAppIconSide, q9port::kAppIconSide, SDL_PIXELFORMAT_ABGR8888,
                                    const_cast<uint8_t*>(q9port::kAppIconRgba.data()), q9port::kAppIconSide * 4);
    if (icon) SDL_SetWindowIcon(app.window, icon);

    if (app.check_run) prefer_native_window_pixels();
    app.renderer = SDL_CreateRenderer(app.window, app.check_run ? "software" : nullptr);
    if (!app.renderer) {
        prefer_native_window_pixels();
        app.renderer = SDL_CreateRenderer(app.window, "software");
    }
    if (!app.renderer) {
        std::fprintf(stderr, "q9launcher: renderer: %s\n", SDL_GetError());
        SDL_DestroySurface(icon);
        return 1;
    }
    if (png && icon) {
        app.icon_texture = SDL_CreateTextureFromSurface(app.renderer, icon);
        if (app.icon_texture) SDL_SetTextureScaleMode(app.icon_texture, SDL_SCALEMODE_LINEAR);
    }
    SDL_DestroySurface(icon);
    // Shown only once the renderer exists: making an accelerated renderer may
    // replace the system window, and a window shown before that flashes and
    // changes its id under whoever looked at it.
    if (!app.check_run) SDL_ShowWindow(app.window);
    return kGoOn;
}

// SDL's software renderer draws into the window's shared-memory surface,
// whose pages the kernel hands over on their first touch: about a
// millisecond per megabyte, which the window's first frame would spend on the
// main thread (4 ms at 1280 x 720, more on a busy machine). A thread asks
// for them while start-up goes on; it writes nothing, so the renderer may
// draw meanwhile. Another renderer draws elsewhere and asks for no surface.
void prefault_window_surface(App& app) {
    const char* name = app.renderer ? SDL_GetRendererName(app.renderer) : nullptr;
    if (!name || std::strcmp(name, SDL_SOFTWARE_RENDERER) != 0 || !SDL_WindowHasSurface(app.window)) return;
    const SDL_Surface* surface = SDL_GetWindowSurface(app.window);
    if (!surface || !surface->pixels || surface->h <= 0 || surface->pitch <= 0) return;
    const long page_size = sysconf(_SC_PAGESIZE);
    if (page_size <= 0) return;
    const auto page = static_cast<uintptr_t>(page_size);
    const auto begin = reinterpret_cast<uintptr_t>(surface->pixels);
    const uintptr_t first = begin & ~(page - 1);
    const uintptr_t end = begin + static_cast<uintptr_t>(surface->pitch) * static_cast<uintptr_t>(surface->h);
    if (app.surface_prefault.joinable()) app.surface_prefault.join();
    app.surface_prefault = std::jthread([first, length = end - first] {
        // Kernels before 5.14 do not know the advice and leave the pages to
        // the first frame, as before.
        madvise(reinterpret_cast<void*>(first), length, MADV_POPULATE_WRITE);
    });
}

// [clean-up] ----------------------------------------------------------------

StartupCleanup startup_cleanup(const App& app) {
    StartupCleanup cleanup;
    cleanup.install_folder = app.launcher_dir;
    // Only a data folder the launcher chose can have been moved by it.
    if (!app.portable.not_offered && app.portable.data_source == portable::kByLauncher) {
        cleanup.launcher_dir = app.portable.launcher_dir;
        cleanup.home_data_dir = app.portable.home_data_dir;
    }
    // A check run leaves the data folder as it found it.
    if (!app.check_run) cleanup.mods_folder = q9mod::mods_folder(app.data_dir);
    return cleanup;
}

void open_gamepads(App& app) {
    int count = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&count);
    for (int i = 0; ids && i < count; ++i) {
        if (SDL_Gamepad* pad = SDL_OpenGamepad(ids[i])) app.gamepads.push_back(pad);
    }
    SDL_free(ids);
}

}  // namespace

bool start_sdl() {
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The main loop reads the controllers once an iteration. Left to SDL,
    // an open controller turns every wait for an event into a poll each
    // millisecond, which keeps an untouched launcher at several percent of
    // a core.
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    SDL_SetAppMetadata("Vantor 3 Launcher", q9port::version().c_str(), "q9port.launcher");
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "q9launcher: SDL_Init: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

int start_up(App& app, const Options& options, const q9native::save::SandboxData& sandbox,
             std::unique_ptr<Text>& text) {
    // Without a data folder every file the launcher and the game keep would
    // land in whatever folder the program was started from: nothing starts.
    if (options.pref.empty() && sandbox.data_dir.empty()) {
        std::fputs(kNoDataFolderLine, stderr);
        return 1;
    }
    choose_folders(app, options, sandbox);
    // A self-check that was killed left the player's files changed: back
    // first, before anything reads them.
    const JournalPutBack journal = put_back_check_journal(app.data_dir);
    const DueNotices due = due_notices(app, options, sandbox);

    std::error_code ec;
    fs::create_directories(app.data_dir, ec);
    load_config(config_file(app.data_dir), app.config);
    load_pc_settings(app);
    read_controls_at_start(app);
    choose_game_data(app);

    // Counting a large HD pack or music folder, or reading hundreds of mods,
    // takes longer than a frame: behind the open window, which shows that it
    // is preparing. The self-check draws its pages at once and reads them
    // here.
    if (!options.screenshot.empty()) {
        refresh_hd_folder(app, true);
        refresh_music_folder(app, true);
        refresh(app);
    } else {
        start_folder_checks(app, true, true, true);
        refresh_behind(app, true);
    }
    test_data_folder(app);
    prepare_update_check(app, options);
    app.page = app.game_check.ok ? 0 : 1;
    app.page_focus = true;
    // Before the notices that are shown once: one of those replaces this
    // one, which comes again at the next start.
    tell_unread_files(app, {});
    show_due_notices(app, due, sandbox);
    show_journal_notice(app, journal);

    if (const int status = open_window(app, options); status != kGoOn) return status;
    if (const int status = make_icon_and_renderer(app); status != kGoOn) return status;
    SDL_SetRenderVSync(app.renderer, 1);
    prefault_window_surface(app);
    text = std::make_unique<Text>(app.renderer);
    load_fonts(*text);
    app.text = text.get();
    // The glyphs of the sizes the pages draw are made behind the open window
    // (the first frame would take many frames' time); the self-check draws
    // its pages at once and makes them on first use. The main loop draws the
    // window's first frame (the preparing screen, in the window's own
    // colour) as its first step and only then reads the game's look, which
    // takes a while with a real disc: a window shown without a frame stays
    // black until it has one, and each is a step of its own, with the
    // window's events taken between them.
    if (app.check_run) {
        load_game_look(app);
    } else {
        bake_text_ahead(app);
        app.look_after_first_frame = true;
    }
    open_gamepads(app);
    start_startup_cleanup(app, startup_cleanup(app));
    // The self-check draws its pages at once, without the main loop's polls:
    // it waits for the clean-up here, as start-up did before the window.
    if (app.check_run && app.cleanup_job) {
        if (app.cleanup_thread.joinable()) app.cleanup_thread.join();
        poll_startup_cleanup(app);
    }

    if (!app.check_run) {
        std::optional<bool> asked;
        if (options.portable == "on" || options.portable == "off") asked = options.portable == "on";
        if (app.cleanup_job) {
            // Taken by the frame that sees the clean-up end (poll_startup_cleanup).
            app.portable.request_waits = true;
            app.portable.request_asked = asked;
        } else {
            take_portable_request(app, asked);
        }
        decide_direct_start(app, options.launcher);
    }
    return kGoOn;
}

WindowLayout window_layout(const std::optional<std::pair<int, int>>& given, bool check_run, int usable_w,
                           int usable_h) {
    WindowLayout layout;
    const bool counts = usable_w > 0 && usable_h > 0;
    if (given) {
        layout.width = std::min(given->first, counts ? usable_w : kMaxWindowSide);
        layout.height = std::min(given->second, counts ? usable_h : kMaxWindowSide);
        layout.width = std::min(layout.width, kMaxWindowSide);
        layout.height = std::min(layout.height, kMaxWindowSide);
        layout.given_cut = layout.width != given->first || layout.height != given->second;
        layout.fit_to_display = layout.given_cut;
    } else if (!check_run && counts) {
        const auto [w, h] = default_window_size(usable_w, usable_h);
        layout.width = w;
        layout.height = h;
        layout.fit_to_display = true;
    }
    if (counts) {
        layout.min_width = std::min(usable_w, 1024);
        layout.min_height = std::min(usable_h, 576);
    }
    // A size the player asked for is never enlarged by the minimum.
    if (given) {
        layout.min_width = std::min(layout.min_width, layout.width);
        layout.min_height = std::min(layout.min_height, layout.height);
    }
    return layout;
}

bool read_icon_png(const fs::path& file, IconPicture& out, std::string* err) {
    const auto fail = [&](const std::string& why) {
        if (err) *err = why;
        return false;
    };
    std::string bytes;
    if (!read_file_bytes(file, bytes, kIconFileCap)) {
        return fail("cannot read " + text_of(file) + " (missing, not a file, or larger than 4 MiB)");
    }
    // The header's size is checked before anything is inflated: a small file
    // can announce a picture of gigabytes.
    static const char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
    if (bytes.size() < 24 || std::memcmp(bytes.data(), kSignature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return fail(text_of(file) + ": not a PNG file");
    }
    const auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint32_t w = q9asset::be32(header + 16);
    const uint32_t h = q9asset::be32(header + 20);
    if (w < 1 || h < 1 || w > uint32_t(kIconMaxSide) || h > uint32_t(kIconMaxSide)) {
        return fail(text_of(file) + ": icon of " + std::to_string(w) + " x " + std::to_string(h) +
                    " pixels (1 to 1024 a side are read)");
    }
    IconPicture picture;
    std::string why;
    if (!q9asset::decode_png(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), picture.width,
                             picture.height, picture.rgba, &why)) {
        return fail(text_of(file) + ": " + why);
    }
    out = std::move(picture);
    return true;
}

std::optional<IconPicture> first_icon(const std::vector<fs::path>& candidates) {
    for (const fs::path& candidate : candidates) {
        if (!something_at(candidate)) continue;
        IconPicture picture;
        if (read_icon_png(candidate, picture)) return picture;
    }
    return std::nullopt;
}

void tell_unread_files(App& app, const std::map<std::filesystem::path, std::string>& told) {
    const auto files = unread_files(app);
    bool any_new = false;
    for (const auto& [file, why] : files) {
        if (told.count(file)) continue;
        any_new = true;
        std::fprintf(stderr,
                     "q9launcher: %s cannot be read (%s): defaults are used in its place and it is kept as it is\n",
                     unread_file_name(file, app.data_dir).c_str(), why.c_str());
    }
    if (!any_new) return;
    // Files read later than the others (the mods' files, read on a job) join
    // the notice while it is open, and never replace another dialog.
    const bool ours = app.modal_open && (app.modal.title == "A file cannot be read" ||
                                         app.modal.title == "Files that cannot be read");
    if (app.modal_open && !ours) return;
    q9settings::Env env;
    env.languages = app.languages;
    show_notice(app, files.size() == 1 ? "A file cannot be read" : "Files that cannot be read",
                unread_files_body(files, app.data_dir, q9settings::ui_language(app.settings, env)));
}

std::string unread_file_name(const fs::path& file, const fs::path& data_dir) {
    const fs::path inside = file.lexically_relative(data_dir);
    const bool is_inside = !inside.empty() && *inside.begin() != "..";
    return text_of(is_inside ? inside : file);
}

std::string unread_files_body(const std::vector<std::pair<fs::path, std::string>>& files, const fs::path& data_dir,
                              const std::string& language) {
    std::string body = files.size() == 1
                           ? q9settings::translate_format(
                                 "{} is there but cannot be read: the launcher uses defaults in its place "
                                 "and does not save over it until its next start.",
                                 unread_file_name(files.front().first, data_dir), language)
                           : q9settings::translate_text(
                                 "These files are there but cannot be read: the launcher uses defaults in "
                                 "their place and does not save over them until its next start.",
                                 language);
    body += "\n";
    for (const auto& [file, why] : files) body += "\n" + why;
    body += "\n\n" + q9settings::translate_text(
                         "Put right or remove what cannot be read, then start the launcher "
                         "again.",
                         language);
    return verbatim(body);
}

std::string own_sandbox_body(const fs::path& data_dir, const std::string& language) {
    return verbatim(
        q9settings::translate_format("Steam's Flatpak runs the game in its own sandbox, so the launcher and the game "
                                     "keep their settings, saves and mods in a folder of their own: {}.",
                                     text_of(data_dir), language) +
        " " +
        q9settings::translate_format("To use the same data as outside Steam, run this once in a terminal, then start "
                                     "the game from Steam again: flatpak override --user "
                                     "--filesystem=~/.local/share/q9port {}",
                                     steam::kFlatpakId, language));
}

std::string two_folders_body(const fs::path& data_dir, const std::string& language) {
    return verbatim(
        q9settings::translate_format("Steam's Flatpak can reach the data folder you use outside Steam, but the "
                                     "sandbox's own folder holds saves too, so it stays in use: {}.",
                                     text_of(data_dir), language) +
        " " +
        q9settings::translate_text("To use the other one from Steam, copy what you want to keep from the sandbox's "
                                   "folder into ~/.local/share/q9port/native, then delete the sandbox's folder.",
                                   language));
}

std::string settings_left_body(const fs::path& data_dir, const fs::path& left_dir, const std::string& language) {
    return verbatim(
        q9settings::translate_format("Steam's Flatpak can now reach the data folder you use outside Steam, so the "
                                     "launcher and the game use it: {}.",
                                     text_of(data_dir), language) +
        " " +
        q9settings::translate_format("The settings written earlier in the sandbox's own folder stay there, unused "
                                     "(the sandbox's folder holds no save): {}.",
                                     text_of(left_dir), language));
}

std::string journal_problems_body(const std::vector<std::string>& problems, const std::string& language) {
    std::string list;
    for (const std::string& p : problems) list += (list.empty() ? "" : "; ") + p;
    return verbatim(
        q9settings::translate_format("A self-check of the launcher was stopped before its end, and part "
                                     "of what it changed in the data folder could not be put back: {}.",
                                     list, language) +
        " " +
        q9settings::translate_text("The launcher does not try again: look at those files before you play.", language));
}

}  // namespace q9launcher
