// The update check's state between runs: its block of launcher.ini.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "update/https.h"
#include "update/release.h"

namespace q9launcher::update {

struct Cache {
    bool on = true;          // the check is switched on
    int64_t last_check = 0;  // seconds since the epoch of the last answer; <= 0 never
    std::string error;       // why the last check failed, at most 160 bytes
    bool none = false;       // the feed has no release yet
    Release release;         // the last good answer (assets not stored)
};

// The state of the check, as the Play page and Settings > Launcher show it.
enum class State {
    Off = 0,        // switched off
    NotYet = 1,     // nothing known yet
    Checking = 2,   // a check is running
    Available = 3,  // the cached release is newer than the running launcher
    UpToDate = 4,   // the cached release is not newer
    NoRelease = 5,  // the feed has no release yet
    Failed = 6,     // the last check failed
};

// Whether a check is due: on, and never checked, 300 s or more since the last
// one, or the clock went back behind it.
bool due(const Cache& cache, int64_t now);

// Folds one answer of the feed into the cache at `now` (seconds since the
// epoch): a 200 release replaces the cached one, a 404 says there is none
// yet; any other answer or a failure only sets the error and keeps the
// release. The caller saves launcher.ini afterwards.
void apply(Cache& cache, const Response& response, int64_t now);

// The check's state for the running version text; `busy` when a check job
// exists. A cached newer release shows as Available even while checking.
State state(const Cache& cache, std::string_view running, bool busy);

// The status line of a state ("Update available: v1.5.0 — Spring (pre-release)").
std::string status_text(const Cache& cache, State state);

// Appends the cache's lines of launcher.ini: a comment, then update_check,
// update_checked_at, update_error, update_none, update_tag, update_name,
// update_url, update_published, update_prerelease, update_notes. Texts escape
// a line feed as "\n" and a backslash as "\\"; carriage returns are dropped so
// that no value can break its line.
void write_ini(std::ostream& out, const Cache& cache);

// Reads one launcher.ini key (key and value trimmed by the caller) into the
// cache when it is an update key; false for any other key, which changes
// nothing.
bool read_ini_key(Cache& cache, std::string_view key, std::string_view value);

// The escape of the cache's texts: a line feed as "\n", a backslash as "\\",
// carriage returns dropped. launcher.ini's other values use it too.
std::string ini_escape(std::string_view text);
// Its reverse: a backslash takes the next byte as it is ("\n" a line feed);
// a backslash at the end stays.
std::string ini_unescape(std::string_view text);

// The date part (YYYY-MM-DD) of a release's publishing time, else empty.
std::string published_date(std::string_view text);

}  // namespace q9launcher::update
