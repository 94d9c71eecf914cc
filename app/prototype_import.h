// The prototype-car import as the App runs it: the three ways an import
// starts (a disc image, a folder, chosen files), its job on a thread of its
// own with the per-frame poll that shows its progress and turns its result
// into the Game Data page's line, the "Which car is it?" questions for files
// whose name does not say their car, and the Game Data page's prototype-car
// panel with its removal. One import runs at a time; main thread only (the
// job's thread touches only the job).
//
//   beta_cars_folder     <data folder>/cars/beta
//   start_beta_import    a prototype disc image or folder
//   start_beta_folder    every car file of a folder tree
//   start_beta_files     single car files, with the answers given so far
//   start_beta_job       runs an import task as the job (none while one runs)
//   ask_beta_donor       the class question for the first pending file
//   ask_beta_slot        the game-car question for a class
//   beta_note_of         the result's line, its kind and its console line
//   poll_beta_import     once a frame (imports.h)
//   page_game_beta       the panel; returns the y below its buttons
//   confirm_beta_remove  the removal's dialog
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "imports/beta_files.h"

namespace q9launcher {

struct App;
struct Ui;

// An import's task: runs on the job's thread, reporting through the callback.
using BetaTask = std::function<q9asset::beta::Result(q9asset::beta::Progress, void*)>;

std::filesystem::path beta_cars_folder(const App& app);

void start_beta_job(App& app, BetaTask task);
void start_beta_import(App& app, const std::filesystem::path& disc);
void start_beta_folder(App& app, const std::filesystem::path& folder);

void ask_beta_donor(App& app);
void ask_beta_slot(App& app, const std::string& car_class);

// What a finished import says on the Game Data page.
struct BetaNote {
    std::string text;
    int kind = 0;         // 0 neutral, 1 done, 2 failed
    std::string console;  // "q9launcher: prototype cars: ...\n"
};
BetaNote beta_note_of(const q9asset::beta::Result& result);

float page_game_beta(App& app, Ui& ui, float x, float y, float w);
void confirm_beta_remove(App& app);

}  // namespace q9launcher
