// Stand-in desktop programs for the tests that make SDL run one (zenity for
// the file dialogs, xdg-open for opening folders): shell scripts in a folder
// put first on PATH, in the process's environment and in SDL's copy of it,
// which is the one SDL starts programs with.
#pragma once

#include <SDL3/SDL_stdinc.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/common/files.h"

namespace q9test {

// Answers --version, writes its arguments one a line into $FAKE_ZENITY_LOG,
// then prints $FAKE_ZENITY_PRINT (when set) and exits with $FAKE_ZENITY_EXIT.
inline constexpr const char* kFakeZenity =
    "#!/bin/sh\n"
    "if [ \"$1\" = --version ]; then echo 3.44.0; exit 0; fi\n"
    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$FAKE_ZENITY_LOG\"\n"
    "if [ -n \"$FAKE_ZENITY_PRINT\" ]; then printf '%s\\n' \"$FAKE_ZENITY_PRINT\"; fi\n"
    "exit \"$FAKE_ZENITY_EXIT\"\n";

// Writes its arguments one a line into $FAKE_OPEN_LOG (whole, by a rename).
inline constexpr const char* kFakeXdgOpen =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$@\" > \"$FAKE_OPEN_LOG.part\"\n"
    "mv \"$FAKE_OPEN_LOG.part\" \"$FAKE_OPEN_LOG\"\n";

// Sets (or, with no value, removes) a variable in both environments.
inline void set_env(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value, true);
    } else {
        unsetenv(name);
        SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
    }
}

// The folder `bin` first on PATH while the object lives; the PATH before it
// comes back at its end.
class StandIns {
public:
    explicit StandIns(std::filesystem::path bin) : bin_(std::move(bin)) {
        const char* path = std::getenv("PATH");
        old_path_ = path ? path : "";
        std::filesystem::create_directories(bin_);
        set_env("PATH", (bin_.string() + ":" + old_path_).c_str());
    }
    ~StandIns() { set_env("PATH", old_path_.c_str()); }
    StandIns(const StandIns&) = delete;
    StandIns& operator=(const StandIns&) = delete;

    // An executable script of that name in the folder.
    void add(const std::string& name, std::string_view script) const {
        write_bytes(bin_ / name, script);
        chmod((bin_ / name).c_str(), 0755);
    }
    // PATH names only a folder that is not there: no program is found at all.
    void none() const { set_env("PATH", (bin_ / "none").c_str()); }
    // The stand-ins first again, after none().
    void first() const { set_env("PATH", (bin_.string() + ":" + old_path_).c_str()); }

private:
    std::filesystem::path bin_;
    std::string old_path_;
};

}  // namespace q9test
