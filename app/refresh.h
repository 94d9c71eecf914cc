// Keeping the App's derived state in step with what is on disk, and writing
// its choices back. Main thread only.
//
//   refresh                 re-reads everything the pages show
//   load_pc_settings        start-up read of pc_settings.ini (Steam Deck first start)
//   read_controls_at_start  start-up read of controls.ini
//   save_settings           pc_settings.ini: merged with the game's changes, or whole
//   save_launcher_ini       launcher.ini
//   set_page                switches pages and refreshes what the page needs
//   refresh_behind          refresh with the mods read on a job
//   start_folder_checks     the HD pack and music folder checks on a job
//   check_chosen_folder     the check of a chosen folder on a job, with its note
//   note_read, kept_unread  the files that are there but cannot be read, never written over
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "asset/host_file.h"

namespace q9launcher {

struct App;

// The game check, save slots and profiles, the run state and every folder
// check, then the mods.
void refresh(App& app);
// The same, with the mods read on a job (poll_refresh_jobs takes them): for
// entering a page, the window coming back to the front and start-up
// (`at_start`: the window shows that it is preparing until they are read).
// The pages show the mods last read meanwhile. A read asked while one runs
// follows when it ends. In a self-check run, which draws its pages at once,
// it is refresh.
void refresh_behind(App& app, bool at_start);
// Reads pc_settings.ini into settings and saved_settings; on a first start on
// a Steam Deck (no file, SteamDeck=1...) starts from MEDIUM with VSync on and
// saves that.
void load_pc_settings(App& app);
// Reads controls.ini into controls (the defaults when it cannot be read),
// with its first warning in controls_note.
void read_controls_at_start(App& app);
// Writes settings to pc_settings.ini: only what changed since saved_settings,
// over the file's present values (whole = false), or the whole record.
// settings_note gets "Saved to <file>" or "Cannot save: <reason>"; nothing
// is written while the file is kept unread (kept_unread).
void save_settings(App& app, bool whole);
// Writes config to launcher.ini. On failure prints the reason on standard
// error and, when `note` is given, sets it to "Not saved: <reason>".
bool save_launcher_ini(App& app, std::string* note);
// Shows page (n + 12) mod 12 with the focus on its first widget, refreshes
// (refresh_behind: the mods are read on a job), then refreshes what that page
// needs (the music folder is counted, the replays folder read on a job).
void set_page(App& app, int n);

// What a reading of one of the data folder's files found: a file that is
// there but cannot be read joins unread_files with the reader's reason, any
// other outcome takes it out.
void note_read(App& app, const std::filesystem::path& file, q9asset::Found found, const std::string& why);
// True when the file is in unread_files (launcher.ini: when config.unread is
// set): it is not to be written over, and `err` gets
// "<reason>, so it is not replaced".
bool kept_unread(const App& app, const std::filesystem::path& file, std::string* err);
// Every file kept that way, with its reason, launcher.ini first.
std::vector<std::pair<std::filesystem::path, std::string>> unread_files(const App& app);

// The data folder's controls.ini.
std::filesystem::path controls_ini_path(const std::filesystem::path& data_folder);
// Releases the save-folder locks this process holds: the one noted in the
// portable block, the saves folder in use and, for an earlier data folder,
// its "saves" and "native/saves".
void release_save_locks(App& app, const std::optional<std::filesystem::path>& earlier);
// The window icon's five candidate files, in the order they are tried.
std::vector<std::filesystem::path> load_app_icon(const App& app);

// Re-checks the HD pack folder when its setting changed (or when forced).
void refresh_hd_folder(App& app, bool force);
// Re-checks the music folder when its setting changed (or when forced).
void refresh_music_folder(App& app, bool force);

// The checks of the HD pack folder and of the music folder (as their
// settings stand now) on a job, for start-up (`at_start`: the window shows
// that it is preparing until they end) and for entering the Music page; what
// the pages show meanwhile is the last check. hd_checked and music_checked
// take the settings at once, so that a refresh does not check them again. A
// check asked while a job runs follows when it ends.
void start_folder_checks(App& app, bool hd, bool music, bool at_start);
// After the player chose the HD pack folder (`hd`) or the music folder: its
// check on a job (start_folder_checks), with the page's note of the choice
// (hd_chosen_note, music_chosen_note) once it comes; the note is empty
// meanwhile. A self-check run checks it at once.
void check_chosen_folder(App& app, bool hd);
// Whether the folder's setting (HD pack or music) is set and its check in
// hand is not for it: the page says that it counts the folder.
bool folder_counting(const App& app, bool hd);
// Once an iteration: takes the checks of a folder job that ended (a check
// whose setting changed meanwhile is dropped: the refresh that saw the change
// checked it again), the mods a read job read (dropped when the mod set
// was changed meanwhile) and the replays (poll_replays_read), and joins
// their threads; true when it took any.
bool poll_refresh_jobs(App& app);
// Whether start-up's checks or its read of the mods still run.
bool start_up_checks_running(const App& app);
// Shut-down: stops the jobs (the folder checks early) and joins their
// threads; what they found is dropped.
void stop_refresh_jobs(App& app);
// Re-lists the imported text languages, then rebuilds the language rows
// (app/language_import.cpp).
void refresh_languages(App& app);
// Re-reads the Xbox import's status.
void refresh_xbox_status(App& app);
// Re-lists the imported prototype cars.
void refresh_beta_cars(App& app);

}  // namespace q9launcher
