// The controls editor of the Controllers page's BINDINGS tab: whose controls
// (player 1, player 2, the shortcuts), which device and context, one row per
// bindable action, the controller layout and gyro rows, and the two reset
// buttons. Every edit goes into the App's controls and is saved to
// controls.ini at once. Immediate-mode: registered and drawn each frame; the
// callbacks act on the next frame's input. Main thread only.
//
//   controls_editor  the whole editor; returns its height
//   ctl_choice       a choice row writing an index the caller holds
//   layout_choice    a wide choice row handing the new index to a callback
//   gyro_choice      a narrow choice row handing the new index to a callback
//   choice_step / choice_click   the rows' wrap-around arithmetic
#pragma once

#include <SDL3/SDL_rect.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace q9launcher {

struct App;
struct Ui;

float controls_editor(App& app, Ui& ui, float x, float y, float w);

void ctl_choice(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                uint64_t& value, const std::string& help);
void layout_choice(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                   uint64_t value, const std::string& help, std::function<void(uint64_t)> on_change);
void gyro_choice(App& app, Ui& ui, SDL_FRect r, const std::string& label, const std::vector<std::string>& options,
                 uint64_t value, const std::string& help, std::function<void(uint64_t)> on_change);

// ---- Pure parts ----

// Left (-1) or Right (+1) from value among n options, wrapping.
uint64_t choice_step(uint64_t value, uint64_t n, int d);
// A press at px on a row whose value box starts at left and is bw wide: its
// left half goes back one, anywhere else on the row forward one.
uint64_t choice_click(uint64_t value, uint64_t n, float px, float left, float bw);

}  // namespace q9launcher
