// The custom cars and car packs as the App runs them: reading a chosen car
// pack into the App, importing its chosen cars, importing a car mod's folder,
// and the Game Data page's last panel, which lists the custom cars by pack,
// removes a pack or a car, and shows the open pack with a choice per group.
// Main thread only; every step runs inside the frame that asks for it.
//
//   custom_cars_folder     <data folder>/cars/custom
//   read_car_pack          a zip file or folder into App::car_pack
//   import_car_pack        the open pack's chosen cars, then the pack closes
//   import_custom_cars     a car mod's folder (the chosen-path kind 18)
//   page_game_custom       the panel; returns the bottom of its content
//   car_pack_panel         the open pack's part of it
//   confirm_custom_remove  the dialog that removes one car
//   confirm_pack_remove    the dialog that removes one pack's folder
//   rescan_custom_cars     (app/imports.h)
#pragma once

#include <filesystem>
#include <string>

#include "gfx/custom_cars.h"

namespace q9launcher {

struct App;
struct Ui;

std::filesystem::path custom_cars_folder(const App& app);

void read_car_pack(App& app, const std::filesystem::path& path);
void import_car_pack(App& app);
void import_custom_cars(App& app, const std::filesystem::path& folder);

float page_game_custom(App& app, Ui& ui, float x, float y, float w);
float car_pack_panel(App& app, Ui& ui, float x, float y, float w);
void confirm_custom_remove(App& app, const q9native::ExtraCar& car);
void confirm_pack_remove(App& app, const std::string& pack);

}  // namespace q9launcher
