/*
 * Turns values the caller passes in into the words, rows and sizes the launcher shows. Action
 * names come from one table indexed by Ds2, and key_rows merges them into a single row per key.
 * The layout functions work from numbers alone: tab widths and the room for them, or a display's
 * size.
 */
#include "core/page_helpers.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace q9launcher {

using q9native::input::Ds2;
using q9native::input::KeyCtx;

namespace {

// An empty name means there is nothing to show in that context; add_item drops it.
struct ActionNames {
    const char* menu;
    const char* drive;
};

// Indexed by Ds2: the 16 buttons, then the left stick's four half-axes.
constexpr ActionNames kNames[] = {
    {"Select", "Select"},
    {"L3", ""},
    {"R3", ""},
    {"Start", "Pause"},
    {"Up", "Aftertouch"},
    {"Right", "Steer right"},
    {"Down", "Aftertouch"},
    {"Left", "Steer left"},
    {"L2", "Next music track"},
    {"R2", "Zezavazuradi"},
    {"L1", "Look back"},
    {"R1", "Boost"},
    {"Triangle", "Camera"},
    {"Circle", "Horn"},
    {"Cross", "Accelerate"},
    {"Square", "Brake / reverse"},
    {"", "Steer left"},
    {"", "Steer right"},
    {"", "Aftertouch"},
    {"", "Aftertouch"},
};
constexpr size_t kNamed = sizeof kNames / sizeof kNames[0];

// Appends a name unless it is empty or already one of the ", " items.
void add_item(std::string& text, const std::string& name) {
    if (name.empty()) return;
    size_t pos = 0;
    // Whole items are compared, so "L" is not taken for part of "L3". A key bound to both Up and
    // Down while driving shows "Aftertouch" once.
    while (pos <= text.size()) {
        size_t end = text.find(", ", pos);
        if (end == std::string::npos) end = text.size();
        if (text.compare(pos, end - pos, name) == 0 && end - pos == name.size()) return;
        pos = end + 2;
    }
    if (!text.empty()) text += ", ";
    text += name;
}

}  // namespace

// The first state that applies decides, so an unsupported system is reported even when the feature
// is off, and error is used only once the reader is ready. kind_out may be null.
std::string now_playing_status(bool on, bool supported, bool ready, bool reader_ok, std::string_view error,
                               std::string_view playing, int* kind_out) {
    int kind;
    std::string text;
    if (!supported) {
        kind = 2;
        text = "Not available on this system: macOS has no public way for a game to read what another app is playing.";
    } else if (!on) {
        kind = 0;
        text = "Off: nothing is read. Choose Show now playing below to see the song another app plays.";
    } else if (!ready) {
        kind = 0;
        text = "Looking for a music app...";
    } else if (!reader_ok) {
        kind = 2;
        text = "Cannot read the system's media controls: " + std::string(error) + ".";
    } else if (playing == "nothing playing") {
        kind = 1;
        text = "No music app is playing (start a song in Spotify, a browser or any player).";
    } else {
        kind = 1;
        text = "Now: " + std::string(playing) + ".";
    }
    if (kind_out) *kind_out = kind;
    return text;
}

std::string format_bytes(uint64_t n) {
    char buf[64];
    if (n <= 1023) {
        std::snprintf(buf, sizeof buf, "%llu bytes", static_cast<unsigned long long>(n));
    } else if (n >= 1048576) {
        std::snprintf(buf, sizeof buf, "%.1f MB", double(n) / 1048576.0);
    } else {
        // Adding 512 rounds to the nearest KiB: 1536 gives 2 KB, and 1048575, the last value
        // before MB, gives 1024 KB.
        std::snprintf(buf, sizeof buf, "%llu KB", static_cast<unsigned long long>((n + 512) / 1024));
    }
    return buf;
}

std::string format_time(int64_t t) {
    time_t tt = time_t(t);
    struct tm lt {};
    // A time that cannot be put into calendar fields gives an empty string.
    if (!localtime_r(&tt, &lt)) return {};
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &lt);
    return buf;
}

// The table's stick entries have no menu name, and the bound also keeps larger indices from
// reading past the table.
std::string menu_name(Ds2 action) {
    size_t i = q9native::input::idx(action);
    return i < 16 ? kNames[i].menu : "";
}

std::string drive_name(Ds2 action) {
    size_t i = q9native::input::idx(action);
    return i < kNamed ? kNames[i].drive : "";
}

std::vector<KeyRow> key_rows(const std::vector<q9native::input::KeyBinding>& bindings) {
    std::vector<KeyRow> rows;
    for (const auto& b : bindings) {
        auto it = std::find_if(rows.begin(), rows.end(), [&](const KeyRow& r) { return r.key == b.key; });
        if (it == rows.end()) {
            rows.push_back(KeyRow{b.key, {}, {}});
            // push_back may move the rows, so the iterator is taken anew.
            it = rows.end() - 1;
        }
        // The tests exclude the other context, so a binding that belongs to neither one alone
        // fills both columns.
        if (b.ctx != KeyCtx::driving) add_item(it->menus, menu_name(b.action));
        if (b.ctx != KeyCtx::menus) add_item(it->driving, drive_name(b.action));
    }
    return rows;
}

StripLayout strip_layout(const std::vector<float>& widths, float available, size_t selected) {
    StripLayout out;
    if (widths.empty()) return out;
    float sum = 0;
    for (float w : widths) sum += w;
    // Spare room is shared out as gaps of 16 to 40. Three tabs of 100 in 600 could have 100 each
    // but get 40, so total is 420. Five in 400 would need -20 and get 16, so total is 580 and the
    // strip overflows.
    float gap = std::clamp((available - sum) / float(widths.size()), 16.0f, 40.0f);
    std::vector<float> tab(widths.size());
    for (size_t i = 0; i < widths.size(); ++i) {
        tab[i] = widths[i] + gap;
        out.total += tab[i];
    }
    // The half unit absorbs float rounding when the gaps fill the room exactly.
    out.overflow = out.total > available + 0.5f;
    if (out.overflow) {
        size_t sel = std::min(selected, widths.size() - 1);
        float before = 0;
        for (size_t i = 0; i < sel; ++i) before += tab[i];
        // Centres the selected tab, within limits. With five tabs of 116 in 400, tab 2 gives 232 +
        // 58 - 200 = 90; tab 4 gives 322, held to 580 - 400 + 30 = 210.
        float centre = before + tab[sel] / 2 - available / 2;
        out.scroll = centre < 0 ? 0 : std::min(centre, out.total - available + 30);
    }
    float x = -out.scroll;
    for (float w : tab) {
        out.tabs.push_back({x, w});
        x += w;
    }
    return out;
}

std::pair<int, int> default_window_size(int w, int h) {
    int tw = 1280, th = 720;
    if (w >= 1440 && h >= 900) {
        tw = 1440;
        th = 810;
    }
    if (w < 1 || h < 1 || (w >= tw && h >= th)) return {tw, th};
    // The smaller ratio keeps the 16:9 shape inside the display: 1000 x 700 gives min(0.972,
    // 0.781), so 1000 x 562.
    double scale = std::min(double(h) / th, double(w) / tw);
    return {std::max(1, int(tw * scale)), std::max(1, int(th * scale))};
}

}  // namespace q9launcher
