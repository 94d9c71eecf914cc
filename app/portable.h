// Portable mode and Add to Steam, as the App runs them.
//
// Portable mode (app/portable.cpp): whether it is offered, the request the
// game leaves for the next start, the PORTABLE MODE row's questions and
// refusals, and the question whether to remove the copy a move set aside.
// The move job (app/portable_job.cpp): the move of the data folder on a
// thread of its own, its progress dialog, taking its result over and
// stopping it at shut-down. Add to Steam (app/steam_action.cpp): the action
// of the Settings page's Steam group and the pictures the player chooses.
//
// Everything here runs on the main thread; the move's thread shares only
// App::PortableJob.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "portable_steam/portable_move.h"
#include "portable_steam/steam_add.h"
#include "ui/path_choice.h"

namespace q9launcher {

struct App;

// ---- Portable mode ----

// Whether this run can switch portable mode: not from an AppImage or a
// Flatpak (APPIMAGE or FLATPAK_ID set).
bool portable_offered();
// At start, where portable mode is offered: the launcher folder's write
// test and the move record of the data folder. (The clean-up of a move cut
// short runs after the window opens: app/cleanup_jobs.h.)
void portable_start_up(App& app);
// At start: takes a portable-mode request (the game's portable-request.txt,
// or `command_line` from --portable on|off, which wins and is honoured also
// for a data folder given with --pref so that the refusal is told), or asks
// about an old copy. Sets asked_at_start when it opened a dialog.
void take_portable_request(App& app, std::optional<bool> command_line = std::nullopt);

// The Settings page's PORTABLE MODE row: turns portable mode on or off
// (asks first, then starts the move), or tells why not.
void portable_toggle(App& app, bool on);
// "Remove the old copy...": asks whether to remove the copy a move left.
void confirm_portable_remove(App& app);

// Why no move may start now because another job writes into the data folder
// (the one-click install, the Xbox, DJ voice or prototype-car import, a mod
// install), the old copy is being removed, or the start-up clean-up still
// runs; empty when none of them does.
std::string data_folder_busy(const App& app);

// Whole MiB, rounded up: what the dialogs show as "MB".
uint64_t mb_up(uint64_t bytes);

// "An older copy, left by an earlier move, is in <folder>.", translated: a
// copy that an earlier move left, which the record still names.
std::string earlier_copy_text(const App& app, const std::filesystem::path& copy);

// ---- The move job ----

// From the confirmation dialogs: takes the saves folder's lock (slot -1)
// and starts the move's thread; a refused lock or a busy data folder gives
// a notice instead.
void start_portable_job(App& app, const portable::Plan& plan, portable::Keep keep);
// Once a frame: the move's progress dialog, or, once it ended, takes its
// result over. True in the frame that took a finished move over.
bool poll_portable(App& app);
// After a successful move: launcher.ini, pc_settings.ini and controls.ini
// of the (new) data folder, what the pages show and the move record.
void reload_after_move(App& app);
// Shut-down: when the move's thread runs, cancels the move, joins it and
// releases the save-folder locks of its data (the old copy, the Plan's
// target and the saves folder in use).
void stop_portable_job(App& app);

// ---- Add to Steam ----

// After a present while steam_requested is set: adds the game to Steam,
// clears the flag and leaves the outcome in steam_message and its kind and
// in one console line.
void add_to_steam(App& app);
// The five grid pictures in writing order: the player's own cover, hero and
// logo where chosen, else painted ones; the icon file, else the built-in
// icon. False with the status sentence at the first that cannot be had.
bool steam_art_files(App& app, std::vector<steam::ArtFile>& art, std::string* error);
// A picture chosen with "Cover image...", "Background image..." or "Logo
// image..." (kind SteamCover, SteamBackground or SteamLogo): a PNG or JPEG of
// at most 32 MiB becomes that picture and launcher.ini is saved; anything
// else leaves the stored choice as it was.
void choose_steam_picture(App& app, DialogKind kind, const std::filesystem::path& file);

// The largest picture file taken for Steam.
inline constexpr uint64_t kSteamPictureCap = uint64_t{32} << 20;

// The text as one argument for a POSIX shell: in single quotes, each single
// quote written as '\''.
std::string shell_quote(std::string_view text);

}  // namespace q9launcher
