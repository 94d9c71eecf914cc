/*
 * Reads what the launcher's pages show from the data folder into the App, and writes the settings
 * and launcher.ini back. Quick reads run directly on the caller's thread; the mods and the folder
 * checks can run as jobs on their own threads, which poll_refresh_jobs joins before it takes their
 * results. A job carries the setting or generation it started from, so a result that has gone
 * stale is dropped, and a request made while its job runs is queued as a flag. Files that could
 * not be read are remembered in unread_files, which the saves here consult before they replace a
 * file.
 */
#include "app/refresh.h"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "app/hd_folders_in_use.h"
#include "app/imports.h"
#include "app/mod_set.h"
#include "app/prototype_import.h"
#include "app/replays.h"
#include "app/showroom.h"
#include "app/startup.h"
#include "core/background_thread.h"
#include "core/chosen_path.h"
#include "core/paths.h"
#include "gfx/custom_cars.h"
#include "input/controls_ini.h"
#include "save/folder_lock.h"
#include "save/profile.h"
#include "settings/presets.h"
#include "settings/settings_file.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr uint64_t kHdFolderLimit = 100000;
constexpr uint64_t kMusicSongsKept = 6;

// Whether anything (of any kind, a dangling link too) is at the path.
bool something_at(const fs::path& p) {
    // symlink_status does not follow the link, which is why a dangling one counts. An error while
    // asking counts as nothing there.
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A first start on a Steam Deck: SteamOS sets SteamDeck=1.
bool on_steam_deck() {
    const char* v = std::getenv("SteamDeck");
    return v && v[0] == '1';
}

// The profiles of one save slot, or the reason they cannot be read.
void read_slot_profiles(App& app, const fs::path& saves, const SaveSlot& slot) {
    const std::string where = "File " + std::to_string(slot.number) + ": ";
    std::string err;
    const auto loaded = q9native::save::load_profile(saves, slot.number, &err);
    if (!loaded) {
        app.save_problems.push_back(where + err);
        return;
    }
    // A slot that loads without directories adds neither a profile nor a problem.
    if (loaded->directories.empty()) return;
    std::string decode_err;
    const auto stats = q9native::save::decode_game_save(loaded->directories, &decode_err);
    if (!stats) {
        app.save_problems.push_back(where + decode_err);
        return;
    }
    for (const q9native::save::ProfileStats& p : *stats) {
        app.profiles.push_back(ProfileRow{slot.number, slot.active, p.profile, p});
    }
}

}  // namespace

namespace {

// Everything refresh does but the mods.
void refresh_but_mods(App& app) {
    app.game_check = check_game_folder(app.game_dir, app.program_test);

    const fs::path saves = saves_folder(app.data_dir, app.config.saves_dir);
    app.save_slots = list_save_slots(saves);
    app.profiles.clear();
    app.save_problems.clear();
    for (const SaveSlot& slot : app.save_slots) {
        if (slot.is_file || slot.is_folder) read_slot_profiles(app, saves, slot);
    }
    // The profiles were just rebuilt, so the chosen row may be past the end: row 3 of 3 profiles
    // goes back to 0. With no profiles it is 0 too, so readers still have to check for an empty
    // list.
    if (app.stats_row >= app.profiles.size()) app.stats_row = 0;

    const fs::path run_state = run_state_file(app.data_dir);
    app.run_state_present = something_at(run_state);
    std::string why;
    q9asset::Found found = q9asset::Found::nothing;
    app.run_state = q9settings::load_run_state(utf8_of(run_state), &why, &found);
    note_read(app, run_state, found, why);

    // Without force, these two do their check here only when the setting differs from the one last
    // claimed. start_folder_checks claims its setting at once, so a refresh during its job does
    // not count the same folder again on this thread.
    refresh_hd_folder(app, false);
    refresh_music_folder(app, false);
    refresh_languages(app);
    refresh_xbox_status(app);
    refresh_beta_cars(app);
}

// Starts the mods read on its thread, or, while one runs, asks for one more after it. Several
// requests during one read lead to a single further read.
void start_mods_read(App& app, bool at_start) {
    if (app.mods_read_job) {
        app.mods_read_again = true;
        return;
    }
    auto job = std::make_shared<App::ModsReadJob>();
    // Stamped before the thread starts: if the mod set moves from generation 4 to 5 during the
    // read, poll_mods_read drops the result.
    job->generation = app.mod_set_generation;
    job->at_start = at_start;
    app.mods_read_job = job;
    // The thread gets a shared hold on the job and its own copy of the folder path, so it does not
    // touch the App. done is set last, because the poll takes job->read once it sees it.
    app.mods_read_thread = std::jthread([job, folder = app.data_dir] {
        make_this_a_background_thread();
        job->read = std::make_unique<ModsRead>(read_mods_on_disk(folder));
        job->done = true;
    });
}

// Takes a finished mods read and returns true only when its result went into the App; a stale or
// empty one gives false.
bool poll_mods_read(App& app) {
    const std::shared_ptr<App::ModsReadJob> job = app.mods_read_job;
    if (!job || !job->done) return false;
    if (app.mods_read_thread.joinable()) app.mods_read_thread.join();
    app.mods_read_job.reset();
    // A change of the mod set meanwhile (an install, a toggle, a read of
    // its own) knows better than what was read before it.
    const bool take = job->generation == app.mod_set_generation && job->read;
    if (take) {
        // Noted before take_mods, so that tell_unread_files can be given the files that were
        // already known.
        const auto before = unread_files(app);
        const std::map<fs::path, std::string> told(before.begin(), before.end());
        take_mods(app, std::move(*job->read));
        // At start the other files were named before the window opened; the
        // mods' files are named once they are read.
        if (job->at_start) tell_unread_files(app, told);
    }
    // The finished job was reset above; otherwise start_mods_read would find it and merely set the
    // flag again.
    if (app.mods_read_again) {
        app.mods_read_again = false;
        start_mods_read(app, false);
    }
    return take;
}

}  // namespace

void refresh(App& app) {
    refresh_but_mods(app);
    refresh_mods(app);
}

// Like refresh, but the mods are read by a job, so on return the App may still hold the earlier
// ones until a poll takes the new read.
void refresh_behind(App& app, bool at_start) {
    // The self-check draws its pages at once, without the loop's polls.
    if (app.check_run) {
        refresh(app);
        return;
    }
    refresh_but_mods(app);
    start_mods_read(app, at_start);
}

// Starts from default settings and reads the file over them. The preset branch below is reached
// only on a Steam Deck with nothing at the settings path.
void load_pc_settings(App& app) {
    app.settings = q9settings::Settings{};
    const fs::path file = settings_file(app.data_dir);
    if (something_at(file) || !on_steam_deck()) {
        std::string notes;
        q9asset::Found found = q9asset::Found::nothing;
        if (q9settings::load_file(utf8_of(file), app.settings, &notes, &found) && !notes.empty()) {
            app.settings_note = "Read with notes: " + notes;
        }
        note_read(app, file, found, notes);
        // The settings as read become the baseline that save_settings later hands to save_merged.
        app.saved_settings = app.settings;
        // While either value is still -1, both car folders are scanned, and resolve_extra_cars
        // decides from whether each holds any car. The file is written only when it reports true.
        if (app.settings.extra_custom_cars == -1 || app.settings.extra_beta_cars == -1) {
            const fs::path cars = app.data_dir / "cars";
            const bool custom = !q9native::scan_custom_cars(cars / "custom", q9native::kCustomCarKind).cars.empty();
            const bool beta = !q9native::scan_custom_cars(cars / "beta", q9native::kPrototypeCarKind).cars.empty();
            if (q9settings::resolve_extra_cars(app.settings, custom, beta)) save_settings(app, false);
        }
        return;
    }
    app.settings = q9settings::with_preset(app.settings, q9settings::Preset::Medium);
    app.settings.vsync = true;
    save_settings(app, false);
    // Set after save_settings, which writes its own line into settings_note.
    app.settings_note = "Steam Deck: started from the MEDIUM preset with VSYNC on (change them in Settings).";
}

void read_controls_at_start(App& app) {
    app.controls_note.clear();
    std::vector<std::string> warnings;
    const fs::path file = controls_ini_path(app.data_dir);
    std::string why;
    q9asset::Found found = q9asset::Found::nothing;
    // A failed load leaves the default controls in place of whatever was read so far.
    if (!q9native::input::load_controls(utf8_of(file), app.controls, &warnings, &why, &found)) {
        app.controls = q9native::input::default_controls();
    }
    note_read(app, file, found, why);
    if (!warnings.empty()) {
        app.controls_note = "controls.ini read with notes: " + warnings.front();
        // Only the first warning is quoted; with three warnings the line shows one and "(and
        // more)".
        if (warnings.size() >= 2) app.controls_note += " (and more)";
    }
    // Taken last, so the emulator's keys match the controls in use, loaded or default.
    app.key_pad.map = q9native::input::key_map(app.controls.players[0]);
}

// With whole, all the settings are written; otherwise save_merged gets both the baseline and the
// current settings. A settings file marked as unread is not written in either case.
void save_settings(App& app, bool whole) {
    const std::string file = utf8_of(settings_file(app.data_dir));
    std::string err;
    const bool ok = !kept_unread(app, settings_file(app.data_dir), &err) &&
                    (whole ? q9settings::save_file(file, app.settings, &err)
                           : q9settings::save_merged(file, app.saved_settings, app.settings, &err));
    if (ok) {
        // The baseline moves only after a successful write, so a failed save leaves the old one
        // for the next try.
        app.saved_settings = app.settings;
        app.settings_note = "Saved to " + file;
    } else {
        app.settings_note = "Cannot save: " + err;
    }
}

// A failure goes to stderr in any case and to note when one is given; on success note stays as it
// was.
bool save_launcher_ini(App& app, std::string* note) {
    std::string err;
    if (save_config(config_file(app.data_dir), app.config, &err)) return true;
    std::fprintf(stderr, "q9launcher: launcher.ini not saved: %s\n", err.c_str());
    if (note) *note = "Not saved: " + err;
    return false;
}

// Keeps the map to files whose latest read failed as unreadable. Any other outcome, nothing found
// included, removes the entry and so lets the file be saved again.
void note_read(App& app, const fs::path& file, q9asset::Found found, const std::string& why) {
    if (found == q9asset::Found::unreadable)
        app.unread_files[file] = why;
    else
        app.unread_files.erase(file);
}

// True when the file must not be replaced, with the reason in err if given. launcher.ini has a
// second source, the reason kept in app.config.unread, used when the map has no entry for it.
bool kept_unread(const App& app, const fs::path& file, std::string* err) {
    const auto it = app.unread_files.find(file);
    const std::string* why = it != app.unread_files.end() ? &it->second : nullptr;
    if (!why && file == config_file(app.data_dir) && !app.config.unread.empty()) why = &app.config.unread;
    if (!why) return false;
    if (err) *err = q9asset::not_replaced_reason(*why);
    return true;
}

std::vector<std::pair<fs::path, std::string>> unread_files(const App& app) {
    std::vector<std::pair<fs::path, std::string>> out;
    if (!app.config.unread.empty()) out.emplace_back(config_file(app.data_dir), app.config.unread);
    for (const auto& [file, why] : app.unread_files) out.emplace_back(file, why);
    return out;
}

void set_page(App& app, int n) {
    // Wraps in both directions: 12 gives 0, and -1 gives 11, because % keeps the minus sign and
    // the added 12 removes it.
    app.page = ((n % 12) + 12) % 12;
    app.focus = 0;
    app.button_test = false;
    // The pages show what was read last until the job's mods and music
    // folder check come.
    refresh_behind(app, false);
    switch (app.page) {
        // Checks the music folder again even when its setting is unchanged, which the refresh
        // above would skip.
        case 6: start_folder_checks(app, false, true, false); break;
        case 1:
        case 9:
            rescan_custom_cars(app);
            forget_showroom_list(app);
            break;
        case 10: read_replays_behind(app); break;
        default: break;
    }
}

fs::path controls_ini_path(const fs::path& data_folder) { return data_folder / "controls.ini"; }

// Releases the locks on the saves folder recorded as locked, on the one the current config gives
// and, after a change of folder, on both places under the earlier one. For an earlier folder "old"
// these are old/saves and old/native/saves.
void release_save_locks(App& app, const std::optional<fs::path>& earlier) {
    std::vector<fs::path> folders = {app.portable.locked_saves, saves_folder(app.data_dir, app.config.saves_dir)};
    if (earlier && !earlier->empty()) {
        folders.push_back(*earlier / "saves");
        folders.push_back(*earlier / "native" / "saves");
    }
    for (const fs::path& folder : folders) {
        if (!folder.empty()) q9native::save::release_folder_lock(folder);
    }
    app.portable.locked_saves.clear();
}

// Candidate paths in order of preference; whether one exists is not checked here.
std::vector<fs::path> load_app_icon(const App& app) {
    return {
        app.launcher_dir / "q9-icon.png",
        app.launcher_dir / "assets" / "q9-icon.png",
        app.launcher_dir / ".." / "assets" / "q9-icon.png",
        app.launcher_dir / ".." / "Resources" / "q9-icon.png",
        app.start_dir / "assets" / "q9-icon.png",
    };
}

void refresh_hd_folder(App& app, bool force) {
    const std::string& setting = app.settings.hd_pack_dir;
    if (!force && setting == app.hd_checked) return;
    // hd_checked is the setting last claimed for a check, hd_check_of the one that hd_check
    // describes. Here they end up equal; while a job runs they can differ.
    app.hd_checked = setting;
    app.hd_check = setting.empty() ? HdFolderCheck{} : check_hd_folder(path_from_utf8(setting), kHdFolderLimit);
    app.hd_check_of = setting;
    app.hd_note_after_check = false;
    // Goes up whenever hd_check is replaced, here and in the job's path, so a change can be
    // noticed by comparing numbers.
    ++app.hd_generation;
}

void refresh_music_folder(App& app, bool force) {
    const std::string& setting = app.settings.music_folder;
    if (!force && setting == app.music_checked) return;
    app.music_checked = setting;
    app.music_check =
        setting.empty() ? MusicFolderCheck{} : check_music_folder(path_from_utf8(setting), kMusicSongsKept);
    app.music_check_of = setting;
    app.music_note_after_check = false;
}

void start_folder_checks(App& app, bool hd, bool music, bool at_start) {
    // Claimed before anything else, even when the check is only queued: poll_refresh_jobs compares
    // a job's setting with it to tell a stale result.
    if (hd) app.hd_checked = app.settings.hd_pack_dir;
    if (music) app.music_checked = app.settings.music_folder;
    if (app.folder_job) {
        // One job at a time: the next follows it. What it finds for a
        // setting that changed meanwhile is dropped.
        app.hd_check_again = app.hd_check_again || hd;
        app.music_check_again = app.music_check_again || music;
        return;
    }
    auto job = std::make_shared<App::FolderCheckJob>();
    // An empty setting needs no thread: its result is reset right here, and if nothing else is
    // asked for, no job starts.
    job->hd = hd && !app.settings.hd_pack_dir.empty();
    job->music = music && !app.settings.music_folder.empty();
    job->at_start = at_start;
    job->hd_setting = app.settings.hd_pack_dir;
    job->music_setting = app.settings.music_folder;
    if (hd && !job->hd) {
        app.hd_check = HdFolderCheck{};
        app.hd_check_of.clear();
        ++app.hd_generation;
    }
    if (music && !job->music) {
        app.music_check = MusicFolderCheck{};
        app.music_check_of.clear();
    }
    if (!job->hd && !job->music) return;
    app.folder_job = job;
    app.folder_thread = std::jthread([job] {
        make_this_a_background_thread();
        // Works from the setting copied into the job, since the App's may change meanwhile. The
        // stop flag is passed along so that stop_refresh_jobs can ask for an early end.
        if (job->hd) job->hd_check = check_hd_folder(path_from_utf8(job->hd_setting), kHdFolderLimit, &job->stop);
        if (job->music) {
            job->music_check = check_music_folder(path_from_utf8(job->music_setting), kMusicSongsKept, &job->stop);
        }
        job->done = true;
    });
}

void check_chosen_folder(App& app, bool hd) {
    // The self-check needs the result at once, so the check runs on this thread and the note
    // follows directly.
    if (app.check_run) {
        if (hd) {
            refresh_hd_folder(app, true);
            app.hd_note = hd_chosen_note(app.hd_check);
        } else {
            refresh_music_folder(app, true);
            app.music_note = music_chosen_note(app.music_check);
        }
        return;
    }
    // The note of the choice comes with its check.
    (hd ? app.hd_note : app.music_note).clear();
    (hd ? app.hd_note_after_check : app.music_note_after_check) = true;
    start_folder_checks(app, hd, !hd, false);
}

// True while the shown result belongs to another setting: with "B" chosen and hd_check_of still
// "A", it holds until the check of "B" is taken.
bool folder_counting(const App& app, bool hd) {
    const std::string& setting = hd ? app.settings.hd_pack_dir : app.settings.music_folder;
    return !setting.empty() && setting != (hd ? app.hd_check_of : app.music_check_of);
}

bool poll_refresh_jobs(App& app) {
    const bool mods = poll_mods_read(app);
    // The calls are placed so that neither poll is skipped by the || when the other one took
    // something.
    const bool read = poll_replays_read(app) || mods;
    const std::shared_ptr<App::FolderCheckJob> job = app.folder_job;
    if (!job || !job->done) {
        if (read) app.redraw = true;
        return read;
    }
    if (app.folder_thread.joinable()) app.folder_thread.join();
    app.folder_job.reset();
    bool took = false;
    // If "A" was being checked when "B" was chosen, hd_checked is already "B" and the result for
    // "A" is dropped; the queued check below then reads "B".
    if (job->hd && job->hd_setting == app.hd_checked) {
        app.hd_check = std::move(job->hd_check);
        app.hd_check_of = job->hd_setting;
        ++app.hd_generation;
        if (app.hd_note_after_check) app.hd_note = hd_chosen_note(app.hd_check);
        app.hd_note_after_check = false;
        took = true;
    }
    if (job->music && job->music_setting == app.music_checked) {
        app.music_check = std::move(job->music_check);
        app.music_check_of = job->music_setting;
        if (app.music_note_after_check) app.music_note = music_chosen_note(app.music_check);
        app.music_note_after_check = false;
        took = true;
    }
    if (app.hd_check_again || app.music_check_again) {
        const bool hd = app.hd_check_again;
        const bool music = app.music_check_again;
        // Copied and cleared before the start, so the new job does not leave its own request
        // queued. folder_job was reset above, so the call is not queued again.
        app.hd_check_again = app.music_check_again = false;
        start_folder_checks(app, hd, music, false);
    }
    if (took || read) app.redraw = true;
    return took || read;
}

// Queued follow-ups start with at_start false, so they do not prolong the start-up state.
bool start_up_checks_running(const App& app) {
    return (app.folder_job && app.folder_job->at_start) || (app.mods_read_job && app.mods_read_job->at_start);
}

// Ends the jobs without taking their results. The folder check is asked to stop, but the mods read
// has no such flag, so the join waits for it to finish. The queued requests are cleared as well.
void stop_refresh_jobs(App& app) {
    if (app.folder_job) app.folder_job->stop = true;
    if (app.folder_thread.joinable()) app.folder_thread.join();
    app.folder_job.reset();
    app.hd_check_again = app.music_check_again = false;
    if (app.mods_read_thread.joinable()) app.mods_read_thread.join();
    app.mods_read_job.reset();
    app.mods_read_again = false;
    stop_replays_read(app);
}

void refresh_xbox_status(App& app) { app.xbox_status = q9asset::xboximport::read_status(xbox_textures_folder(app)); }

// The tidy removes folders that a running import may be writing: it waits
// for a refresh without a job.
void refresh_beta_cars(App& app) {
    app.beta_cars.clear();
    const fs::path folder = beta_cars_folder(app);
    if (!app.beta_job) {
        for (const std::string& line : q9asset::beta::tidy_replaced(folder)) {
            std::printf("[q9launcher] BETA: %s\n", line.c_str());
        }
        std::fflush(stdout);
    }
    // Listed after the tidy, so the list shows the folder as the tidy left it.
    app.beta_cars = q9asset::beta::imported(folder);
}

}  // namespace q9launcher
