// A launcher started in-process for the timed tools as a player starts it
// with --launcher (the window shown, no direct start of the game), on SDL's
// software renderer presenting as the self-check's does, with synthetic game
// data (a stand-in program and the disc's folders) and a data folder of its
// own. A caller may fill the data folder first (mods, replays, the settings
// that name an HD pack and a music folder). Needs a display (Xvfb).
#pragma once

#include <SDL3/SDL.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/command_line.h"
#include "app/frame.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "core/fnv1a.h"
#include "save/user_data.h"
#include "ui/text.h"

namespace q9bench {

inline void write_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Processor time of the calling thread, in milliseconds.
inline double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Processor time of the whole process, in milliseconds.
inline double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The folders of a launcher's run: a fresh one under TMPDIR (else /tmp)
// holding the synthetic game data and the data folder; removed at its end.
struct BenchFolder {
    std::filesystem::path root;

    std::filesystem::path data() const { return root / "data"; }

    // Makes the folders and lets `fill` add to the data folder and to
    // pc_settings.ini's lines; false when no folder can be made.
    bool make(const std::function<void(const std::filesystem::path& data, std::string& settings)>& fill) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/q9launcherbench-XXXXXX";
        if (!mkdtemp(tmpl.data())) return false;
        root = tmpl;
        const std::filesystem::path game = root / "game";
        write_file(game / "SLUS_582.91", kProgram);
        write_file(game / "SYSTEM.CNF", "BOOT2 = cdrom0:\\SLUS_582.91;1\n");
        for (const char* d : {"DATA", "TRACKS", "PVEH", "SOUND"}) write_file(game / d / "FILE.BIN", "x");
        write_file(data() / "launcher.ini", "game_dir = " + game.string() + "\nupdate_check = false\n");
        std::string settings;
        if (fill) fill(data(), settings);
        if (!settings.empty()) write_file(data() / "pc_settings.ini", settings);
        ::setenv("HOME", root.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        ::setenv("Q9LAUNCHER_UPDATE_FILE", (root / "no-update-answer.json").c_str(), 1);
        return true;
    }
    ~BenchFolder() {
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }

    static constexpr char kProgram[] = "a stand-in for the game program of the launcher's benchmarks";
};

// One run of the launcher over a BenchFolder, shut down (SDL too) at its end.
struct BenchLauncher {
    explicit BenchLauncher(const BenchFolder& folder) : folder(folder) {}
    BenchLauncher(const BenchLauncher&) = delete;
    BenchLauncher& operator=(const BenchLauncher&) = delete;

    const BenchFolder& folder;
    q9launcher::App app;
    std::unique_ptr<q9launcher::Text> text;
    bool started = false;

    // SDL as the launcher starts it; false when it does not start.
    bool start_sdl() {
        if (!q9launcher::start_sdl()) return false;
        started = true;
        q9launcher::set_app_instance(&app);
        const uint64_t digest = q9launcher::fnv1a64(BenchFolder::kProgram, sizeof BenchFolder::kProgram - 1);
        app.program_test = {sizeof BenchFolder::kProgram - 1, digest, digest};
        return true;
    }
    // start_up as a player's start with --launcher; true when it goes on.
    bool start_up() {
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
        q9launcher::prefer_native_window_pixels();
        const q9native::save::SandboxData sandbox = q9native::save::use_host_data_in_sandbox();
        const q9launcher::ParsedCommandLine parsed = q9launcher::parse_command_line(
            {"--pref", folder.data().string(), "--size", "1280x720", "--launcher"}, false);
        return q9launcher::start_up(app, parsed.options, sandbox, text) == q9launcher::kGoOn;
    }
    ~BenchLauncher() {
        if (started) q9launcher::shut_down(app, text);
    }
};

}  // namespace q9bench
