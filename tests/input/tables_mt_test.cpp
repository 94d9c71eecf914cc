// The shared read-only tables are built once on first use, also when several
// threads ask at the same moment (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "input/controls_ini.h"
#include "input/defaults.h"
#include "input/stroke_font.h"

namespace in = q9native::input;

TEST(SharedTables, FirstUseFromManyThreads) {
    constexpr int kThreads = 8;
    // Each thread writes only its own elements, slots t * 4 to t * 4 + 3 (thread 3 has 12 to 15),
    // so the results need no lock and a race report can only come from the tables.
    std::vector<const void*> tables(kThreads * 4);
    std::vector<std::string> texts(kThreads);
    std::vector<float> widths(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            tables[size_t(t) * 4 + 0] = &in::default_port();
            tables[size_t(t) * 4 + 1] = &in::default_player(t % 2);
            tables[size_t(t) * 4 + 2] = &in::layout_bindings(in::PadLayout::nintendo);
            tables[size_t(t) * 4 + 3] = &in::default_key_map();
            texts[size_t(t)] = in::to_ini(in::controls_from_ini("[player2.keyboard]\ncross = scrolllock\n"));
            widths[size_t(t)] = q9replay::glyph::text_width("SELECT", 10, 2);
        });
    for (auto& th : threads) th.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(tables[size_t(t) * 4], tables[0]);
        // There are two player tables, so a thread is compared with the one that asked for the
        // same player: thread 5 with thread 1, slot 21 with slot 5.
        EXPECT_EQ(tables[size_t(t) * 4 + 1], tables[size_t(t % 2) * 4 + 1]);
        EXPECT_EQ(tables[size_t(t) * 4 + 2], tables[2]);
        EXPECT_EQ(tables[size_t(t) * 4 + 3], tables[3]);
        EXPECT_EQ(texts[size_t(t)], texts[0]);
        EXPECT_EQ(widths[size_t(t)], widths[0]);
    }
    // Equal texts could all be equally wrong; the changed spelling shows the key name was really
    // parsed and written.
    EXPECT_NE(texts[0].find("cross = ScrollLock\n"), std::string::npos);
}
