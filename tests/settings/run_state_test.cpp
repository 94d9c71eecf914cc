/*
 * Checks the small state file that counts runs which did not end properly, and the decisions taken
 * from it. The text form is written and read back, start_run turns the last state and the player's
 * request into the next state and a safe mode choice, and safe_mode_guards_off combines that
 * choice with what the last log shows. The file tests work in a folder of their own and remove it
 * at the end.
 */
#include "settings/run_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace q9settings {
namespace {

namespace fs = std::filesystem;

// The folder name holds the running test's name, so tests do not share files. It must be called
// inside a test, because there is no current test info elsewhere. Anything left from an earlier
// run is removed first.
fs::path temp_dir() {
    fs::path dir = fs::temp_directory_path() /
                   ("q9_run_state_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Binary mode keeps "\n" as one byte on Windows too. The temporary stream closes at the end of the
// statement, so the file is complete before a test reads it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(RunState, TextIsExact) {
    EXPECT_EQ(run_state_to_ini({true, 3}),
              "# Vantor 3 native: the last run's state (safe mode after 2 unclean runs in a row)\n"
              "running = 1\nunclean = 3\n");
    EXPECT_EQ(run_state_from_ini(run_state_to_ini({true, 3})), (RunState{true, 3}));
    EXPECT_EQ(run_state_from_ini(run_state_to_ini({false, 0})), (RunState{}));
}

TEST(RunState, ReaderIgnoresWhatItDoesNotAccept) {
    struct Case {
        const char* text;
        RunState want;
    };
    // A line that is not accepted leaves its field alone: 2 is no switch value, 1000 is above the
    // limit of 999, and "5x" is refused whole. Blanks round keys and values are dropped, and the
    // last valid line for a key wins.
    const Case cases[] = {
        {"running = 1\nunclean = 1\n", {true, 1}},
        {"running = 2\nunclean = 1000\n", {false, 0}},
        {"unclean = -1", {false, 0}},
        {"unclean =  5 \r\n", {false, 5}},
        {"unclean = 5x", {false, 0}},
        {"unclean = 999", {false, 999}},
        {"\t running\t= 1", {true, 0}},
        {"# running = 1\nrunning\nfoo = 1\n=1\n", {false, 0}},
        {"running = 1\nrunning = 0", {false, 0}},
        {"", {false, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(run_state_from_ini(c.text), c.want) << c.text;
}

TEST(RunState, StartDecision) {
    struct Case {
        RunState last;
        bool asked;
        RunState next;
        bool safe;
    };
    // A last state still marked running means the run did not end properly, so the count goes up
    // by one; otherwise it restarts at 0, even from 7. Safe mode starts at 2 or on request. The
    // next state is marked running in each case.
    const Case cases[] = {
        {{true, 1}, false, {true, 2}, true},
        {{true, 0}, false, {true, 1}, false},
        {{false, 7}, false, {true, 0}, false},
        {{false, 0}, true, {true, 0}, true},
        // The count stays within what the reader accepts.
        {{true, 999}, false, {true, 999}, true},
    };
    for (const Case& c : cases) {
        StartDecision d = start_run(c.last, c.asked);
        EXPECT_EQ(d.next, c.next) << c.last.unclean;
        EXPECT_EQ(d.safe, c.safe) << c.last.unclean;
        EXPECT_EQ(d.asked, c.asked);
    }
}

TEST(RunState, LoadMissingOrOversizedIsClean) {
    fs::path dir = temp_dir();
    EXPECT_EQ(load_run_state((dir / "none.ini").string()), RunState{});
    EXPECT_EQ(load_run_state(dir.string()), RunState{});  // a folder in the way
    write(dir / "run_state.ini", "running = 1\nunclean = 4\n");
    EXPECT_EQ(load_run_state((dir / "run_state.ini").string()), (RunState{true, 4}));
    // The file begins with a valid line, so a reader that merely stopped at its size limit would
    // return running as true. The whole file has to be refused.
    write(dir / "big.ini", "running = 1\n" + std::string(70000, '#'));
    EXPECT_EQ(load_run_state((dir / "big.ini").string()), RunState{});
    fs::remove_all(dir);
}

// Safe mode on request turns the guards off whatever the log says. Safe mode that came from the
// count does so only after an overrun, and without safe mode the reason stays empty.
TEST(RunState, GuardsOff) {
    EXPECT_EQ(safe_mode_guards_off({{true, 0}, true, true}, false), "safe mode");
    EXPECT_EQ(safe_mode_guards_off({{true, 0}, true, true}, true), "safe mode");
    EXPECT_EQ(safe_mode_guards_off({{true, 2}, true, false}, true), "safe mode after a guest memory overrun");
    EXPECT_EQ(safe_mode_guards_off({{true, 2}, true, false}, false), "");
    EXPECT_EQ(safe_mode_guards_off({{true, 1}, false, false}, true), "");
}

TEST(RunState, LogShowsGuardOverrun) {
    fs::path dir = temp_dir();
    struct Case {
        std::string text;
        bool want;
    };
    const std::string pad(200000, 'x');  // puts the match across a read boundary
    // The second text is the guards line itself: a run that already had them off for an overrun
    // counts as showing one, while plain safe mode does not. A phrase broken by a newline is no
    // match. The fifth text starts the phrase 10 bytes before 65536, so searching each block of
    // that size alone would miss it.
    const Case cases[] = {
        {"start\n[mem] guest memory overrun: host address 0x1234\n", true},
        {"guest RAM guards: off (safe mode after a guest memory overrun)\n", true},
        {"guest RAM guards: off (safe mode)\n", false},
        {"guest memory overrun: host\naddress\n", false},
        {pad.substr(0, 65536 - 10) + "guest memory overrun: host address", true},
        {pad, false},
        {"", false},
    };
    int i = 0;
    for (const Case& c : cases) {
        fs::path p = dir / ("log" + std::to_string(i++) + ".txt");
        write(p, c.text);
        // Only the first 80 characters go into the message, since some texts are very long.
        EXPECT_EQ(log_shows_guard_overrun(p.string()), c.want) << c.text.substr(0, 80);
    }
    EXPECT_FALSE(log_shows_guard_overrun((dir / "missing.txt").string()));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace q9settings
