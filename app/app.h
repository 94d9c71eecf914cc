// The App: the launcher's one application object. `main` builds it after SDL
// has started, start-up fills it, the main loop runs over it, and shut-down
// stops its background jobs before it goes. Every page, dialog opener, event
// handler and per-frame step takes it by reference, on the main thread only.
// Background threads never touch it: each job shares a job record (below)
// with its worker through a std::shared_ptr and is read under the record's
// mutex or through its atomic flags.
//
// The members keep one order, grouped by concern, each starting from the
// value written here. A block that belongs to a part of the launcher not
// built yet is marked by a "(later: ...)" line at its place in the order;
// that part adds its members there.
#pragma once

#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_video.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/hints.h"
#include "app/modal.h"
#include "app/ui.h"
#include "core/config.h"
#include "core/folder_checks.h"
#include "core/game_check.h"
#include "core/page_helpers.h"
#include "core/process.h"
#include "core/run_summary.h"
#include "gfx/car_list.h"
#include "gfx/custom_cars.h"
#include "gfx/showroom_view.h"
#include "gfx/turntable.h"
#include "hd/xbox_import.h"
#include "hd/xbox_import_folder.h"
#include "imports/beta_files.h"
#include "imports/car_pack.h"
#include "imports/dj_import.h"
#include "imports/language.h"
#include "input/bindings.h"
#include "input/defaults.h"
#include "input/ds2_report.h"
#include "input/gamepad.h"
#include "input/pad_reader.h"
#include "input/rebind_dialog.h"
#include "input/rebind_flow.h"
#include "mod/install.h"
#include "mod/mod_set.h"
#include "mod/overlay.h"
#include "mod/trust.h"
#include "music/now_playing_poller.h"
#include "portable_steam/portable_move.h"
#include "portable_steam/portable_record.h"
#include "portable_steam/steam_folders.h"
#include "save/profile_stats.h"
#include "save/replay.h"
#include "settings/run_state.h"
#include "settings/settings.h"
#include "ui/file_browser.h"
#include "ui/folder_list.h"
#include "ui/game_art.h"
#include "ui/path_choice.h"
#include "update/https.h"

namespace q9launcher {

struct ModsRead;  // app/mod_set.h

class Text;

// One profile found in the save files, as the Stats page lists it.
struct ProfileRow {
    int32_t slot = 0;     // the save slot, 1 to 5
    bool active = false;  // the slot the game starts with
    int32_t profile = 0;  // the profile's own number in the save
    q9native::save::ProfileStats stats;
};

// A held direction or key with its next repeat time (seconds).
struct Repeat {
    bool held = false;
    double next = 0;
};

struct App {
    // ---- Job records, shared with their worker threads ----

    // The update check.
    struct UpdateJob {
        std::mutex mutex;
        bool done = false;        // the thread has stored its result
        update::Response result;  // the feed's answer, or why there is none
    };
    // The one-click install.
    struct InstallJob {
        std::mutex mutex;
        int step = 0;  // 0 asking for the release, 1 to 4 downloading and checking, 5 installing
        bool done = false;
        bool ok = false;
        std::atomic<bool> cancel{false};
        std::string error;
        std::string version;
        std::string image;  // a downloaded disk image; stays empty here, where updates install in place
    };
    // The Xbox texture import. The thread writes the progress and, once,
    // the result under the mutex; cancel is the main thread's.
    struct XboxJob {
        std::mutex mutex;
        q9asset::xboximport::Progress progress;  // the run's last report
        bool finished = false;                   // the run has returned and result is filled
        q9asset::xboximport::Result result;
        std::atomic<bool> cancel{false};  // set by Cancel and at shut-down; read by the run
    };
    // The prototype-car import.
    struct BetaJob {
        std::mutex mutex;
        std::string progress;  // the latest "i/n <car or file>" of the running import
        bool done = false;
        q9asset::beta::Result result;  // valid once done
    };
    // The answers given to "Which car is it?": each answered file with its
    // donor, and the answered files (UTF-8) waiting for their import.
    struct BetaAnswers {
        std::vector<q9asset::beta::FileDonor> donors;
        std::vector<std::string> files;
    };
    // The move of the data folder (portable mode). The thread writes done
    // and result once, under the mutex; progress is atomic both ways (its
    // cancel flag is the UI's).
    struct PortableJob {
        std::mutex mutex;
        bool done = false;
        portable::Result result;
        portable::Progress progress;
    };
    // The DJ voice or training-video import. The thread writes the progress
    // and, once, the result under the mutex; cancel is the main thread's.
    struct DjJob {
        std::mutex mutex;
        uint64_t done_bytes = 0;
        uint64_t total_bytes = 0;  // the pack's size
        bool done = false;         // the thread has finished
        bool ok = false;
        std::string message;  // why it failed; "cancelled" after a cancel
        std::atomic<bool> cancel{false};
    };

    // The install of a mod from the Mods page. What it installs is set
    // before the thread starts and only read after; the thread writes the
    // result and done once under the mutex, the progress as it goes; cancel
    // is the main thread's.
    struct ModInstallJob {
        std::filesystem::path source;  // the archive or folder
        bool replace = false;
        std::string files_name;
        std::mutex mutex;
        bool done = false;
        q9mod::InstallResult result;  // valid once done
        std::atomic<uint64_t> written{0};
        std::atomic<uint64_t> total{0};
        std::atomic<bool> cancel{false};  // set by Cancel and at shut-down
    };

    // The build of the enabled mods' overlay, which may apply patches through
    // the mods folder's cache. What it builds from is copied in before the
    // thread starts; the thread writes the overlay, hands the patch outcomes
    // back and sets done once, under the mutex.
    struct OverlayJob {
        std::vector<q9mod::Mod> mods;  // copies of the selection's mods, in load order
        bool patches = false;          // patches are applied (the game data passed its check)
        std::filesystem::path game_dir;
        std::filesystem::path cache;  // the patch cache
        int generation = 0;           // the request it answers (App::mod_set_generation)
        double started = 0;           // ui_seconds when the App asked for it
        std::function<void()> gate;   // App::job_gate, run first
        std::mutex mutex;
        bool done = false;
        q9mod::Overlay overlay;     // valid once done
        q9mod::PatchChecks checks;  // the App's, lent to the build and taken back with its result
    };

    // A long removal on a thread of its own: the start-up clean-up of what an
    // update install or a data move cut short left behind, or "Remove the
    // old copy". The thread writes its outcome and done once, under the
    // mutex; the progress is atomic both ways (its cancel flag is the main
    // thread's).
    struct RemovalJob {
        std::mutex mutex;
        bool done = false;
        bool ok = false;
        std::string error;      // why not all of it went
        unsigned partials = 0;  // the start-up clean-up: .partial folders removed whole
        // The start-up clean-up: installed mods that a killed install had set aside, put back.
        unsigned mods_restored = 0;
        // "Remove the old copy": the copies that were there and are gone now, in the record's order.
        std::vector<std::filesystem::path> removed;
        q9mod::RemoveProgress progress;
    };

    // Portable mode: the move job and what start-up learns about the folders.
    // Its fields are PortableState's own (below); they stand apart so that
    // replacing the block can be the memberwise move once the move's thread
    // was stopped.
    struct PortableFields {
        std::shared_ptr<PortableJob> job;
        std::thread thread;
        portable::Plan plan;  // the plan of the move started last
        std::filesystem::path launcher_dir;
        std::filesystem::path home_data_dir;  // this computer's per-user data folder
        bool not_offered = true;              // set at start: false unless an AppImage or a Flatpak
        int32_t data_source = 0;              // 0 chosen by the launcher, 1 --pref, 2 Q9PORT_USER_DIR
        bool install_writable = false;        // the launcher's folder passed the write test
        std::string stamp;                    // fixed date stamp for dated names; empty: now
        // The move record read from the data folder.
        std::optional<portable::Record> record;
        std::string last_change;
        int32_t last_result = 0;  // 0 nothing yet, 1 done, 2 failed or not done
        bool asked_at_start = false;
        bool data_writable = true;           // the data folder passed the write test
        int32_t row_index = -1;              // the PORTABLE MODE row's widget in the last frame
        std::filesystem::path locked_saves;  // the saves folder whose lock the launcher holds
        // A request to switch at start waits for the start-up clean-up: the
        // move would write where that clean-up removes.
        bool request_waits = false;
        std::optional<bool> request_asked;  // --portable on|off, for the request that waits
    };
    // Replacing or destroying the block while its move runs first cancels
    // the move, waits for its thread and releases the save-folder locks the
    // move holds (app/portable_job.cpp): a joinable thread is never dropped.
    struct PortableState : PortableFields {
        PortableState() = default;
        PortableState(PortableState&& other) noexcept = default;
        PortableState& operator=(PortableState&& other) noexcept;
        ~PortableState();
        // Cancels a running move, joins its thread and releases the locks of
        // the moved saves folder; nothing when no thread runs.
        void stop_move() noexcept;
    };

    // ---- Platform objects and view size ----
    SDL_Window* window = nullptr;
    bool check_run = false;  // started with --screenshot DIR
    SDL_Renderer* renderer = nullptr;
    Text* text = nullptr;  // not owning: main owns the Text
    float ui_scale = 1.0f;
    float ui_width = 1280;
    float ui_height = 720;
    // The main loop draws its next iteration's frame even when nothing on
    // screen moves: at the start, and after work it did behind the frame.
    bool redraw = true;
    // When the picture on screen changes next by itself (seconds on the
    // App's clock; infinity: never), as the last frame's drawing asked
    // through want_frame_at and want_blink_at (app/main_loop.h): the whole
    // frame, and the open text field's caret alone.
    double frame_wanted_at = std::numeric_limits<double>::infinity();
    double blink_wanted_at = std::numeric_limits<double>::infinity();

    // ---- Folders ----
    std::filesystem::path launcher_dir;   // holds the launcher's program
    std::filesystem::path data_dir;       // the per-user folder, or --pref
    std::filesystem::path start_dir;      // the working folder at start
    SDL_Texture* icon_texture = nullptr;  // the PNG icon, when one loaded

    // ---- Choices and settings ----
    Config config;                        // launcher.ini
    q9settings::Settings settings;        // as the pages change them
    q9settings::Settings saved_settings;  // as last read or written: the merge base
    std::string settings_note;            // the Settings page's status line
    // The files of the data folder whose record here stands in for a file
    // that is there but could not be read at its last reading, each with the
    // reader's reason: none is written over (launcher.ini's is config.unread).
    std::map<std::filesystem::path, std::string> unread_files;

    // ---- Game data and the folder checks ----
    ProgramTest program_test = default_program_test();  // what the game-data check accepts
    std::filesystem::path game_dir;                     // the game data in use: a folder or a disc image
    GameCheck game_check;
    std::string game_note;
    HdFolderCheck hd_check;
    std::string hd_checked;  // the hd_pack_dir text hd_check was made for, or is being made for on a job
    std::string hd_check_of;  // the hd_pack_dir text hd_check was made for
    int hd_generation = 0;   // raised whenever the HD texture inputs change (folder re-check, XBOX TEXTURES, imports)
    std::string hd_note;
    // The HD Textures page's last measure of the HD disk cache, taken again
    // after 5 s or after Clear cache, and the cache's last-change line.
    uint64_t hd_cache_bytes = 0;
    bool hd_cache_present = false;  // the measure found cache files
    uint64_t hd_cache_ticks = 0;    // SDL_GetTicks of the measure; 0: never measured
    // The measure on a thread of its own outside a self-check run: a cache
    // of 100,000 files takes longer than a frame to walk. The thread writes
    // the sums, then done; the page's next frame takes them (unless the cache
    // was cleared meanwhile) and joins the thread.
    struct CacheMeasureJob {
        uint64_t bytes = 0;
        uint64_t files = 0;
        uint64_t ticks = 0;    // SDL_GetTicks when it began
        bool dropped = false;  // main thread only: Clear cache was pressed meanwhile
        std::function<void()> gate;  // App::job_gate, run before done
        std::atomic<bool> done{false};
    };
    std::shared_ptr<CacheMeasureJob> hd_cache_job;
    std::jthread hd_cache_thread;  // joined by the page's frame, at the latest by the App's end
    // Clear cache on a thread of its own outside a self-check run: 100,000
    // files take seconds to delete. The thread writes the outcome, then
    // done; the page's next frame takes it and joins the thread. The App's
    // end asks the thread to stop (what it had not deleted stays).
    struct CacheClearJob {
        bool ok = true;
        std::string error;           // when not ok: the reason
        std::function<void()> gate;  // App::job_gate, run before done
        std::atomic<bool> done{false};
    };
    std::shared_ptr<CacheClearJob> hd_clear_job;
    std::jthread hd_clear_thread;  // joined by the page's frame, or stopped and joined by the App's end
    std::string hd_cache_note;
    MusicFolderCheck music_check;
    std::string music_checked;  // the music_folder text music_check was made for, or is being made for on a job
    std::string music_check_of;  // the music_folder text music_check was made for
    // A folder chosen on its page: its note is made from its check, which
    // comes from a job.
    bool hd_note_after_check = false;
    bool music_note_after_check = false;
    std::string music_note;
    // The HD pack and music folder checks of start-up, of entering the
    // Music page and of choosing a folder, on a thread of their own: a pack of 100,000 textures takes
    // longer than a frame to count. The thread writes the checks, then done;
    // the main thread reads them after done, takes them when their setting
    // is still the one checked, and joins the thread.
    struct FolderCheckJob {
        bool hd = false;     // hd_setting is checked
        bool music = false;  // music_setting is checked
        bool at_start = false;  // start-up's: the window shows that it is preparing meanwhile
        std::string hd_setting;
        std::string music_setting;
        HdFolderCheck hd_check;
        MusicFolderCheck music_check;
        std::atomic<bool> done{false};
        std::atomic<bool> stop{false};  // shut-down: end early, the result is dropped
    };
    std::shared_ptr<FolderCheckJob> folder_job;
    std::jthread folder_thread;  // joined by stop_refresh_jobs, or at the latest by the App's end
    bool hd_check_again = false;     // asked while a job ran: checked when it ends
    bool music_check_again = false;  // the same for the music folder
    // The mods read again on a thread of their own when a page is entered or
    // the window comes back to the front: 500 mods take longer than a frame
    // to read. The thread writes `read`, then done; the main thread takes it
    // when the mod set was not changed meanwhile, and joins the thread.
    struct ModsReadJob {
        std::unique_ptr<ModsRead> read;
        int generation = 0;     // mod_set_generation when it began
        bool at_start = false;  // start-up's: the window shows that it is preparing meanwhile
        std::atomic<bool> done{false};
    };
    std::shared_ptr<ModsReadJob> mods_read_job;
    std::jthread mods_read_thread;  // joined by stop_refresh_jobs, or at the latest by the App's end
    bool mods_read_again = false;  // asked while a job ran: read again when it ends
    std::vector<std::pair<std::string, std::string>> languages;  // imported: {code, name}
    std::string language_note;
    // The DJ voice and training-video import: what the chosen European disc
    // offers (until the next disc or the end of the run), the running
    // import, and the Settings page's language rows.
    std::vector<q9asset::language::DiscLanguagePack> offered_dj;
    std::vector<q9asset::language::DiscLanguagePack> offered_videos;
    std::string language_disc;  // the chosen European disc
    std::shared_ptr<DjJob> dj_job;
    std::string dj_status;  // shown with the DJ VOICE and TRAINING VIDEOS rows
    q9asset::language::Pack dj_kind = q9asset::language::Pack::dj_voice;
    std::thread dj_thread;  // joined by the poll before dj_job empties
    std::chrono::steady_clock::time_point dj_started;
    std::string dj_code;  // the current or last import's language
    std::vector<q9settings::Env::DjVoice> language_rows;
    // The free space of a folder, asked before an import starts and by the
    // import itself; tests put their own answer here.
    q9asset::language::SpaceQuery dj_space = q9asset::language::filesystem_space;
    int settings_lang_row = -1;
    bool skip_english_check = false;  // set by the self-check run: its made-up discs are not the player's

    // ---- Music player link and mods ----
    // What another music app plays: made by the Music page the first time it
    // shows with OTHER MUSIC APPS on; the main loop enables it only there.
    std::unique_ptr<q9nowplaying::Poller> now_playing;
    std::vector<q9mod::Mod> mods;  // the mods found in the mods folder; only refresh_mods replaces it
    q9mod::Order mod_order;        // mods.ini merged with the mods found
    std::string mod_note;          // the Mods page's last change
    bool mod_note_failed = false;
    std::string mod_source_folder;  // the folder the last mod file or folder came from, with a trailing "/"
    // The custom cars (cars/custom) as last scanned, the car pack open for
    // import (none when empty) and the custom-car panel's last change.
    std::vector<q9native::ExtraCar> custom_cars;
    std::vector<q9native::CarProblem> custom_car_problems;
    std::unique_ptr<carpack::Pack> car_pack;
    std::string car_note;
    bool car_note_failed = false;
    q9mod::Selection mod_selection;  // points into `mods`: rebuilt whenever `mods` is
    q9mod::Overlay overlay;          // the selection's files over the disc, built without hashing
    std::vector<q9mod::FileConflict> mod_conflicts;
    std::vector<q9mod::ModState> mod_states;                             // mods-state.ini
    std::map<std::string, std::vector<q9mod::SettingRow>> mod_settings;  // code mods' rows with their saved values
    q9mod::TrustCache trust_cache;    // digests of the mods' code, taken again only when a file changes
    q9mod::PatchChecks patch_checks;  // patch outcomes, taken again only when a patch, the disc or a result changes
    std::shared_ptr<ModInstallJob> mod_install_job;  // the install under way; one at a time
    std::thread mod_install_thread;                  // joined by the poll before mod_install_job empties
    // The overlay is built on a thread while the window runs (the program
    // sets this outside a check run); otherwise update_mod_set builds it at
    // once. While a build runs, overlay and mod_conflicts are the last whole
    // ones.
    bool mod_set_in_background = false;
    std::shared_ptr<OverlayJob> overlay_job;  // one build at a time; a newer request starts when it ends
    std::thread overlay_thread;               // joined by the poll before overlay_job empties
    int mod_set_generation = 0;               // raised by every rebuild of the mod set
    // Renewed (touch_mod_view) whenever what the Mods page's cards say may
    // change without a look at the files: the mods, their order and
    // selection, an overlay taken (its conflicts and notes), a consent
    // recorded. The page keeps the cards it does not show laid out while it
    // stays. 0: not given yet.
    uint64_t mod_view_revision = 0;
    // Renewed with it when the mods are read again or a consent is recorded:
    // what the cards off the view last found in their files (a library
    // there, code allowed to run) holds until then.
    uint64_t mod_files_revision = 0;
    // A START GAME that waits for the overlay's build: safe mode, and the
    // extra arguments.
    std::optional<std::pair<bool, std::vector<std::string>>> start_after_overlay;

    // ---- Saves, stats, replays and the last run ----
    std::vector<SaveSlot> save_slots;
    std::string saves_note;
    bool saves_note_failed = false;
    // Where to look for PCSX2 memory cards instead of the usual folders; only
    // the self-check run sets it.
    std::optional<MemcardPlaces> memcard_places;
    std::vector<ProfileRow> profiles;
    std::vector<std::string> save_problems;
    size_t stats_row = 0;
    std::vector<q9native::save::ReplayEntry> replays;  // the replays folder, newest first
    size_t replay_row = 0;                             // the Replays page's chosen entry
    std::string replay_note;                           // the Replays page's status line
    bool replay_note_failed = false;
    bool replay_focus_row = false;  // the next frame focuses the chosen entry's row (after a deletion)
    // The replays folder read on a thread of its own when the Replays page is
    // entered: 1,000 replay headers take longer than a frame to read. The
    // thread writes `replays`, then done; the main thread takes them when no
    // read of its own came meanwhile (replays_generation), and joins the
    // thread. The page shows that it is reading until then.
    struct ReplaysReadJob {
        std::vector<q9native::save::ReplayEntry> replays;
        int generation = 0;            // replays_generation when it began
        std::function<void()> gate;    // App::job_gate, run before done
        std::atomic<bool> done{false};
    };
    std::shared_ptr<ReplaysReadJob> replays_read_job;
    std::jthread replays_read_thread;  // joined by the poll or stop_refresh_jobs, at the latest by the App's end
    int replays_generation = 0;        // raised by every read of the replays folder on the main thread
    q9settings::RunState run_state;
    bool run_state_present = false;

    // ---- Navigation and dialogs ----
    int page = 0;  // 0 to 11
    bool page_focus = false;
    int focus = 0;
    std::array<float, 12> page_scroll{};
    std::array<float, 12> page_content{};  // each page's content height as last drawn; 0 before its first frame
    bool keep_focus_visible = true;
    bool pointer_mode = false;
    size_t settings_tab = 0;
    size_t pads_tab = 0;
    int swallow_key = 0;
    std::vector<Widget> widgets;    // the page's widgets of the last drawn frame
    std::vector<Widget> page_rows;  // the side bar's page rows of the last drawn frame
    Modal modal;
    bool modal_open = false;
    BrowserState browser;  // the launcher's own file list, shown while browser_open
    bool browser_open = false;
    float pointer_x = 0;
    float pointer_y = 0;
    bool pad_mode = false;
    bool touch_pointer = false;
    float page_height = 0;

    // ---- Input devices and controls ----
    std::vector<SDL_Gamepad*> gamepads;     // in the order they were opened
    q9native::input::PadReader pad_reader;  // reads them while the loop waits
    // What frames showed of the controllers, to tell a change that shows
    // from one that does not (a resting stick's jitter, a still DualSense's
    // sensor noise): each axis as the byte of the game's report (-1: none
    // yet), and the live view's gyro reading (gyro_shown, app/live_view.h).
    std::map<SDL_JoystickID, std::array<int, SDL_GAMEPAD_AXIS_COUNT>> pad_axes_shown;
    std::string gyro_shown;
    size_t active_pad = 0;
    bool button_test = false;
    double button_test_exit_since = -1;
    // The keyboard-to-controller emulator: its key list is player 1's keys.
    q9native::input::KeyPad key_pad{q9native::input::default_key_map(), {0.12f, 0.06f}};
    bool key_pad_moving = false;  // its last step changed its report (a ramp runs)
    std::string pads_note;
    q9native::input::Controls controls = q9native::input::default_controls();
    std::string controls_note;  // the Controllers page's status line
    // The Controllers page's state kept between frames.
    uint64_t controls_whose = 0;         // whose controls the editor shows: 0 player 1, 1 player 2, 2 the shortcuts
    uint64_t controls_device = 0;        // the editor's device: 0 keyboard, 1 controller
    uint64_t controls_context = 0;       // the editor's key context: 0 driving, 1 menus
    q9native::input::RebindFlow rebind;  // the rebinding in progress
    // Seconds (ui_seconds) of the flow's last tick: whoever begins a flow
    // sets it to the time of the beginning, then shows it with flow_modal.
    double rebind_tick = 0;
    // The analog inputs of each controller seen during a rebinding, by its
    // joystick id; an input must rest before it can be bound.
    std::map<SDL_JoystickID, q9native::input::AnalogArming> rebind_arming;
    int controls_first_row = -1;  // the widget index of the editor's first binding row in the last frame
    // The gyro pick-up: the motion state of the one controller whose gyro
    // the Controllers page follows (pad 0: none).
    struct GyroPickup {
        q9native::pad::GyroSteer steer = q9native::pad::gyro_pickup_reset();
        SDL_JoystickID pad = 0;
        bool recentre_held = false;  // the recentre input was down at the last reading
    };
    GyroPickup gyro;
    // The Controllers page's test of a controller's trigger effects.
    struct TriggerTest {
        SDL_JoystickID pad = 0;  // 0: none
        double ends_at = 0;      // seconds
        std::string status;
    };
    TriggerTest trigger_test;
    std::array<Repeat, 4> pad_repeat{};  // up, down, left, right
    Repeat osk_delete_repeat;
    std::array<bool, 2> trigger_latch{};       // left, right
    std::mutex dialog_lock;                    // guards dialog_results
    std::vector<DialogResult> dialog_results;  // system dialogs' answers, queued by their callback
    int pending_dialogs = 0;
    std::string last_dialog_start;

    // ---- The started game and the direct start ----
    std::optional<Child> child;  // engaged while the game is watched
    double started_at = 0;
    double auto_start_at = 0;  // > 0: a direct start is pending
    bool auto_started = false;
    SkipBlock open_reason = SkipBlock::LauncherAtStart;
    bool start_suppressed = false;
    int auto_starts = 0;
    std::filesystem::path run_log;
    bool report_with_save = false;
    std::filesystem::path report_dir;
    bool report_open_folder = true;
    bool quit = false;  // the loop ends after the frame that sets it

    // ---- Background jobs, updates and other imports ----
    std::shared_ptr<UpdateJob> update_job;
    std::thread update_thread;
    std::string update_answer_file;  // Q9LAUNCHER_UPDATE_FILE
    bool update_fetch = true;        // false in a check run
    std::shared_ptr<InstallJob> install_job;
    std::thread install_thread;
    bool update_installed = false;
    std::string install_note;
    std::filesystem::path own_program;
    std::shared_ptr<XboxJob> xbox_job;
    std::thread xbox_thread;
    q9asset::xboximport::Status xbox_status;   // the import folder's import.ini, read at every refresh
    std::string xbox_note;                     // the Xbox section's last change; empty: none
    int xbox_note_kind = 0;                    // its tone: 0 neutral, 1 good, 2 bad
    std::shared_ptr<RemovalJob> cleanup_job;   // the start-up clean-up; an update install or a move waits for it
    std::thread cleanup_thread;                // joined by the poll before cleanup_job empties
    std::shared_ptr<RemovalJob> old_copy_job;  // "Remove the old copy"
    std::thread old_copy_thread;
    // Run by a removal's or an overlay build's thread before its work (a
    // replays read's or an HD cache measure's: before it hands its result
    // over); tests hold the thread there to watch the window go on. Empty:
    // none.
    std::function<void()> job_gate;
    std::shared_ptr<BetaJob> beta_job;
    std::thread beta_thread;
    std::vector<q9asset::beta::ImportedCar> beta_cars;  // cars/beta as last listed
    std::vector<std::filesystem::path> beta_pending;    // files whose car must be asked, the front one first
    BetaAnswers beta_answers;
    std::string beta_note;
    int beta_note_kind = 0;
    PortableState portable;
    bool steam_requested = false;
    // The Add to Steam state: the Settings page's Steam line, its kind (0
    // neutral, 1 good, 2 warning, 3 failed) and the Add to Steam button's
    // widget in the last frame that drew it.
    std::string steam_message;
    int32_t steam_message_kind = 0;
    int32_t steam_button = -1;
    // A made-up Steam folder for Add to Steam, and an answer to whether Steam
    // runs; only the self-check run sets them.
    std::optional<steam::Places> steam_places;
    std::optional<bool> steam_running_override;

    // ---- The game's look and the showroom ----
    bool game_look = false;
    // The game look data: owned by the look (app/game_look.h), which
    // destroys the textures before the renderer goes.
    std::string look_key;                                      // the key of the last load attempt
    // Start-up leaves the look to the main loop, which reads it in the step
    // after the window's first frame is on screen.
    bool look_after_first_frame = false;
    bool first_frame_shown = false;
    // Asks for the pages of the software renderer's window surface (see
    // start_up); joined once the first frame is shown, or at the end.
    std::jthread surface_prefault;
    GameArt game_art;                                          // the fonts and pictures of the look in force
    std::map<std::string, SDL_Texture*> art_textures;          // the game's pictures by name
    std::array<SDL_Texture*, kGameFontCount> font_textures{};  // each font's picture, four times as large
    GlyphCache glyphs;                                         // controller glyph textures
    // The visible part of "titlescreen_logo" (left, top, right, bottom as
    // fractions of the picture) and its width / height.
    std::array<float, 4> logo_box{0.03515625f, 0.171875f, 0.96484375f, 0.828125f};
    float logo_aspect = 2.8333333f;
    // The key of the game data state the Showroom's car list was built for;
    // emptied whenever the cars change, so that the list is built again.
    std::string showroom_key;
    // The Showroom's cars: the list, its series and the chosen ones (built
    // by data_fingerprint, app/showroom.h), the list's notice and the car
    // files it does not show, and why the chosen car could not be shown.
    std::vector<showroom::CarEntry> showroom_cars;
    std::vector<showroom::SeriesGroup> showroom_series;
    size_t series_index = 0;
    std::string cars_error;
    std::string view_error;
    std::vector<std::string> car_warnings;
    size_t car_index = 0;
    int64_t loaded_car = -1;              // the car the view holds; -1: none
    int paint = 0;                        // the paint chosen, 0-based
    int loaded_paint = -1;                // the paint the view holds
    q9settings::Settings spare_settings;  // the self-check run's copy of the settings
    // The Showroom's camera, its 3D view (made on the first frame with cars)
    // and the picture: the RGBA pixels the view drew, the streaming texture
    // with its size in pixels, and where the page drew it (logical pixels).
    showroom::Turntable turntable;
    std::unique_ptr<showroom::View> view;
    std::vector<uint8_t> view_pixels;
    SDL_Texture* view_texture = nullptr;  // destroyed by destroy_showroom_view at shut-down
    int view_texture_w = 0;
    int view_texture_h = 0;
    SDL_FRect view_rect{};
    // Outside a check run the view's thread loads and draws while the page
    // goes on: the serial of the last load ordered, of the last one whose
    // outcome the page took and of the load the texture's picture shows,
    // and the HD folders, their generation and the custom switch that load
    // was ordered with.
    uint64_t view_serial = 0;
    uint64_t view_serial_taken = 0;
    uint64_t view_picture_serial = 0;
    std::string view_order_key;
    bool view_dragging = false;     // a mouse button went down on the picture and is still down
    double showroom_last_time = 0;  // seconds of the previous Showroom frame; 0 before the first

    // The clock of whatever the frame draws that moves with time (the
    // starting bar, the caret's blink, the button test's exit ring, the
    // turntable): seconds as ui_seconds() counts them. Null: that clock.
    // Tests set their own, so a picture never depends on the machine's load.
    double (*clock)() = nullptr;
};

// The process-wide App, for callbacks that SDL may run on another thread
// (the system file dialog). main sets it right after building the App and
// clears it, under the App's dialog_lock, before the App goes.
void set_app_instance(App* app);
void clear_app_instance(App& app);
// Runs `use` with the App while holding its dialog_lock; false (and `use`
// not run) when no App is set. The App cannot go while `use` runs.
bool with_app_dialog_lock(const std::function<void(App&)>& use);

}  // namespace q9launcher
