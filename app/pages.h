// The twelve pages, in the order of the side bar. Each draws at (x, y) with
// the content width w (x is 304, y is 100 minus the page's scroll offset, w
// the window's logical width minus 340), registers its widgets in the Ui and
// stores the y below its last element in App::page_height.
#pragma once

namespace q9launcher {

struct App;
struct Ui;

void page_play(App& app, Ui& ui, float x, float y, float w);
void page_game(App& app, Ui& ui, float x, float y, float w);
void page_saves(App& app, Ui& ui, float x, float y, float w);
void page_settings(App& app, Ui& ui, float x, float y, float w);
void page_pads(App& app, Ui& ui, float x, float y, float w);
void page_hd(App& app, Ui& ui, float x, float y, float w);
void page_music(App& app, Ui& ui, float x, float y, float w);
void page_mods(App& app, Ui& ui, float x, float y, float w);
void page_stats(App& app, Ui& ui, float x, float y, float w);
void page_showroom(App& app, Ui& ui, float x, float y, float w);
void page_replays(App& app, Ui& ui, float x, float y, float w);
void page_credits(App& app, Ui& ui, float x, float y, float w);

}  // namespace q9launcher
