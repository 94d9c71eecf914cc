/*
 * Pins down the exact texts, key table rows and sizes that the launcher's page helpers return for
 * given inputs. The helpers are called directly, with no window or page set up. The tests share no
 * data, but the first one sets the time zone for the whole process.
 */
#include "core/page_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace q9launcher;
using q9native::input::Ds2;
using q9native::input::KeyBinding;
using q9native::input::KeyCtx;

namespace {

// KB values are rounded to the nearest whole number: 1535 / 1024 is just under 1.5 and gives 1,
// while 1536 gives 2. The unit is chosen before rounding, so 1048575 stays "1024 KB" and does not
// become "1.0 MB".
TEST(PageHelpers, FormatBytesAndTime) {
    struct Case {
        uint64_t n;
        const char* text;
    } cases[] = {{0, "0 bytes"}, {1023, "1023 bytes"}, {1024, "1 KB"},      {1535, "1 KB"},
                 {1536, "2 KB"}, {1048575, "1024 KB"}, {1048576, "1.0 MB"}, {5u << 20, "5.0 MB"}};
    for (const Case& c : cases) EXPECT_EQ(format_bytes(c.n), c.text) << c.n;
    // The expected time is in UTC, so the zone is fixed here, and tzset makes the C library take
    // up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    // 1735732800 is exactly 12:00:00 UTC; the 59 extra seconds are cut off, not rounded up to
    // 12:01.
    EXPECT_EQ(format_time(1735732800 + 59), "2025-01-01 12:00");
}

// The first four calls each turn off one flag, which ties each message to its flag. With all four
// on, the song text decides.
TEST(PageHelpers, NowPlayingStatus) {
    int kind = -1;
    EXPECT_EQ(now_playing_status(true, false, true, true, "", "x", &kind).substr(0, 25), "Not available on this sys");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(now_playing_status(false, true, true, true, "", "x", &kind),
              "Off: nothing is read. Choose Show now playing below to see the song another app plays.");
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(now_playing_status(true, true, false, true, "", "x", &kind), "Looking for a music app...");
    EXPECT_EQ(now_playing_status(true, true, true, false, "no bus", "x", &kind),
              "Cannot read the system's media controls: no bus.");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(now_playing_status(true, true, true, true, "", "nothing playing", &kind),
              "No music app is playing (start a song in Spotify, a browser or any player).");
    // A caller that does not want the kind may pass null.
    EXPECT_EQ(now_playing_status(true, true, true, true, "", "Band - Song", nullptr), "Now: Band - Song.");
}

TEST(PageHelpers, PadNamesAndKeyRows) {
    EXPECT_EQ(menu_name(Ds2::cross), "Cross");
    EXPECT_EQ(drive_name(Ds2::r2), "Zezavazuradi");
    EXPECT_EQ(drive_name(Ds2::l3), "");
    EXPECT_EQ(menu_name(Ds2::steer_left), "");
    EXPECT_EQ(drive_name(Ds2::stick_down), "Aftertouch");
    EXPECT_EQ(drive_name(Ds2::rstick_left), "");

    // Bindings of one key merge into one row, and rows keep the order in which keys first appear:
    // 44, 82, 81.
    std::vector<KeyRow> rows = key_rows({{44, Ds2::cross, KeyCtx::both},
                                         {44, Ds2::square, KeyCtx::menus},
                                         {82, Ds2::up, KeyCtx::both},
                                         {81, Ds2::down, KeyCtx::driving},
                                         {82, Ds2::stick_up, KeyCtx::driving}});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].menus, "Cross, Square");
    EXPECT_EQ(rows[0].driving, "Accelerate");
    EXPECT_EQ(rows[1].key, 82);
    EXPECT_EQ(rows[1].menus, "Up");
    EXPECT_EQ(rows[1].driving, "Aftertouch");  // not twice
    EXPECT_EQ(rows[2].menus, "");
}

TEST(PageHelpers, StripLayoutAndWindowSize) {
    StripLayout fit = strip_layout({100, 100, 100}, 600, 0);
    EXPECT_FALSE(fit.overflow);
    EXPECT_FLOAT_EQ(fit.tabs[1].x, 140);
    EXPECT_FLOAT_EQ(fit.total, 420);
    // Three tabs of 300 take 948 in all, more than the 600 given. Scrolling by 378 puts the
    // strip's start at -378 and its end at 948 - 378 = 570, inside the width.
    StripLayout wide = strip_layout({300, 300, 300}, 600, 2);
    EXPECT_TRUE(wide.overflow);
    EXPECT_FLOAT_EQ(wide.total, 948);
    EXPECT_FLOAT_EQ(wide.scroll, 378);
    EXPECT_FLOAT_EQ(wide.tabs[0].x, -378);
    EXPECT_FLOAT_EQ(strip_layout({300, 300, 300}, 600, 0).scroll, 0);
    EXPECT_TRUE(strip_layout({}, 600, 0).tabs.empty());

    using P = std::pair<int, int>;
    EXPECT_EQ(default_window_size(1920, 1080), P(1440, 810));
    // Three quarters of 1440 by 899 would be about 1080 by 674, so the 1280 by 720 minimum
    // applies. On the 1024 by 600 screen below even that is too wide, and the width of 1024 gives
    // 576 at 16:9.
    EXPECT_EQ(default_window_size(1440, 899), P(1280, 720));
    EXPECT_EQ(default_window_size(1024, 600), P(1024, 576));
    EXPECT_EQ(default_window_size(0, 0), P(1280, 720));
}

}  // namespace
