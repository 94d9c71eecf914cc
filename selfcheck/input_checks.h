// The self-check's input checks: synthetic keys, mouse-wheel notches and
// navigation actions fed into the real event handler and page code, and what
// changed compared with what a player would expect. Each prints one
// "q9launcher: <name> check PASS / FAIL / SKIPPED (...)" line and returns
// whether it failed (a failure counts once). Main thread only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace q9launcher {

struct App;
struct Widget;

namespace selfcheck {

// The shortcuts list of the controls editor must not offer TIME OF DAY PER
// RACE (step "controls_shortcuts_race_time"); leaves its last row focused.
bool race_time_hidden_check(App& app);
// Down, Return, Down, Down, Right on the Settings page switch FULLSCREEN and
// step FRAME CAP, and the page saves both to pc_settings.ini at once (step
// "keys"). The two values go back into the App's settings, and
// pc_settings.ini back byte for byte with its time.
bool keys_check(App& app);
// Three wheel notches scroll the Settings page's second tab even while its
// first row has the focus (step "wheel").
bool wheel_check(App& app);
// Down, Right on the Showroom page changes the paint and not the car; Up,
// Right changes the car (step "showroom_pad"). SKIPPED without a car.
bool showroom_pad_check(App& app);

// ---- Pure parts ----

// How many widgets from `first_row` to the end carry exactly that
// description; 0 when first_row is negative.
int rows_described(const std::vector<Widget>& widgets, int first_row, const std::string& description);
// PASS when the editor's list was drawn (first_row >= 0) and no row is the
// hidden action.
bool race_time_passes(int first_row, int rows);
// The keys check's verdict: the file's FULLSCREEN is the opposite of the
// noted one, its FRAME CAP differs from the noted one, and the file holds
// every value of the App's settings.
bool keys_pass(bool fullscreen_before, int frame_cap_before, const q9settings::Settings& file,
               const q9settings::Settings& app_now);
// The wheel check's verdict: `scrolled` reaches the smaller of the page's
// greatest scroll and three notches (144 px), less 1.
bool wheel_passes(float greatest, float scrolled);
// The showroom pad check's verdict: "SKIPPED" with no car; "FAIL" when the
// paint did not move to the second (with two paints or more), or Down,
// Right changed the car, or Up, Right did not; else "PASS".
const char* showroom_pad_verdict(size_t cars, int paints, int paint_after, size_t car_before, size_t car_after_paint,
                                 size_t car_after_up);

}  // namespace selfcheck
}  // namespace q9launcher
