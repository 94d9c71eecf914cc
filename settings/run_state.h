// run_state.ini: the game's record of runs that did not end cleanly, the start
// decision with automatic safe mode, and the game's memory-guard checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "asset/host_file.h"

namespace q9settings {

struct RunState {
    bool running = false;  // a run started and has not ended cleanly yet
    int32_t unclean = 0;   // unclean runs in a row, 0..999
    bool operator==(const RunState&) const = default;
};

struct StartDecision {
    RunState next;       // the state to store for the run that starts now
    bool safe = false;   // this run uses safe mode
    bool asked = false;  // safe mode was asked for
};

// From the second unclean run in a row the game starts in safe mode.
inline constexpr int32_t kSafeModeAfter = 2;
inline constexpr int32_t kMaxUnclean = 999;

// The comment line, "running = 1|0" and "unclean = N", each ending in LF.
std::string run_state_to_ini(const RunState& state);
// Lines it does not accept are ignored; nothing is reported.
RunState run_state_from_ini(std::string_view text);
// {false, 0} when the file is missing, unreadable or too large to be one
// (over 64 KiB), with the reader's reason in `err`; `found` tells a missing
// file from one that is there but cannot be read (see q9asset::Found).
RunState load_run_state(const std::string& path, std::string* err = nullptr, q9asset::Found* found = nullptr);
// Writes the state durably; false with the reason when the write failed or
// what is there cannot be read ("<reason>, so it is not replaced").
bool save_run_state(const std::string& path, const RunState& state, std::string* err = nullptr);

// What a start does after `last`: a run that never ended counts one more
// unclean run, and from two in a row the run is safe. Kept inline because the
// launcher core describes the next start with it too.
inline StartDecision start_run(const RunState& last, bool asked) {
    int32_t n = 0;
    if (last.running) {
        n = last.unclean + 1;
        if (n < 1) n = 1;
        if (n > kMaxUnclean) n = kMaxUnclean;
    }
    return StartDecision{RunState{true, n}, asked || n >= kSafeModeAfter, asked};
}

// Why the game's guest memory guards are off in this run; empty when they stay on.
std::string safe_mode_guards_off(const StartDecision& decision, bool last_log_overrun);
// Whether a run log reports a guest memory overrun (or a run whose guards
// were off because of one); false when it cannot be opened.
bool log_shows_guard_overrun(const std::string& path);

}  // namespace q9settings
