// The self-check and screenshot mode (--screenshot DIR): the launcher drives
// its own window, on the main thread and without presenting frames, through a
// fixed script of named steps, writes one PNG of each into DIR, runs the
// checks that some steps carry, prints their PASS / FAIL / SKIPPED lines and
// returns 1 when a shot could not be written or a check failed. The player's
// data folder is left as it was (selfcheck/data_guard.h), also by a run that
// is killed: its journal is put back by the next start (app/check_journal.h).
// A run narrowed to some steps still runs the closing step of a check whose
// opening step it ran (step_pairs). SIGHUP ends a run as SIGTERM does.
//
// The environment chooses what runs:
//   Q9LAUNCHER_SHOT_ONLY     comma-separated step names: only those run
//   Q9LAUNCHER_SHOT_TOUR     beginning with "1": a tour of every page after the steps
//   Q9LAUNCHER_SHOWROOM_CARS "class/number,...": one shot of each showroom car,
//                            a failure for a name that matches no car
//   Q9LAUNCHER_SHOT_CARPACK  a car pack (zip or folder) that the Game data page
//                            opens and imports; its cars go at the run's end
//   Q9LAUNCHER_SHOT_START    beginning with "1": the skip and start steps really start the game
#pragma once

#include <SDL3/SDL_joystick.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher {

struct App;

namespace selfcheck {

// One named step: its name is the shot's file stem and the key of
// Q9LAUNCHER_SHOT_ONLY; its action sets up the App's state and may run checks.
struct ScreenshotStep {
    const char* name;
    std::function<void()> action;
};

// The made-up Steam of the Steam steps: made by "settings_steam_added",
// read by the steps after it.
struct SteamFixture {
    std::filesystem::path root;        // DIR/steam_check
    std::filesystem::path steam;       // the made-up Steam folder
    std::vector<uint8_t> list_before;  // account 1001's list before any Add to Steam
    bool kept = false;                 // the player's own pictures below are kept
    std::string cover, hero, logo;     // as launcher.ini named them before the steps
};

// The DJ voice steps' record: their scratch folder, their own failure
// count, and why they cannot run on this data folder (empty: they run).
struct DjCheck {
    std::filesystem::path scratch;
    int failures = 0;
    std::string skipped;
    std::string language_note;       // the Settings page's language line before the disc's offer
};

// What the portable check keeps of the App for its last stage.
struct PortableKept {
    bool kept = false;
    std::filesystem::path data_dir;
    std::filesystem::path launcher_dir;
    std::filesystem::path home_data_dir;
    bool not_offered = true;
    int32_t data_source = 0;
    bool install_writable = false;
    std::string moves_skipped;  // why the real moves cannot run here; empty: they run
};

// What the Xbox textures check carries from stage to stage.
struct XboxCheck {
    bool players = false;  // an import of the player's was there at stage 0
    bool settings_kept = false;
    bool hd_textures = false;  // the settings as stage 3 found them
    bool xbox_textures = false;
    bool looked = false;  // `players` was found out (by the first stage that ran)
};

// The car pack of Q9LAUNCHER_SHOT_CARPACK: the car folders there were before
// its import, so that the run's end removes only the ones it added, and the
// scratch folders it made for the import to write in.
struct CarPackCheck {
    bool imported = false;
    std::set<std::filesystem::path> before;
    std::vector<std::filesystem::path> marked;
};

// What the steps share with the driver for the whole run.
struct Run {
    App& app;
    std::filesystem::path dir;  // the shot folder
    int check_failures = 0;
    int shot_failures = 0;
    SDL_JoystickID virtual_pad = 0;  // 0: none attached yet
    SteamFixture steam{};
    bool beta_fixture = false;  // made-up prototype cars are installed
    DjCheck dj{};
    PortableKept portable{};
    XboxCheck xbox{};
    CarPackCheck carpack{};
};

// The whole mode; its exit status.
int screenshots(App& app, const std::filesystem::path& dir);

// The script, in order (selfcheck/steps.cpp).
std::vector<ScreenshotStep> build_steps(Run& run);

// A check that one step begins and a later one ends: the closing step puts
// back what the opening one changed and removes its scratch content.
struct StepPair {
    const char* opens;
    const char* closes;
};
const std::vector<StepPair>& step_pairs();
// The closing steps that a run of the steps `ran` (by name) still owes:
// those whose opening step ran and which did not run, in the order of
// step_pairs().
std::vector<std::string> owed_closings(const std::vector<std::string>& ran);
// Whether the step `name`, left out of a narrowed run, is one of those: the
// run then takes it in its place, without a shot, so that the steps after it
// find the App as the check left it (not on its scratch folders).
bool closing_owed(const std::vector<std::string>& ran, std::string_view name);

// SIGHUP from now on raises SIGTERM, which SDL turns into a quit event.
void treat_hang_up_as_terminate();

// Writes the frame now in the App's renderer as a PNG; false when it cannot
// be read back, converted or written (SDL's error text then says why).
bool capture_png(App& app, const std::filesystem::path& file);

// Hands every pending SDL event to the App, then takes the file dialogs'
// answers once.
void take_events(App& app);

// ---- Pure parts ----

// Copies `height` rows of `width` RGBA pixels from rows `pitch` bytes apart
// into one packed buffer, every alpha byte set to 255.
std::vector<uint8_t> packed_opaque_rows(const uint8_t* pixels, int pitch, int width, int height);
// Whether Q9LAUNCHER_SHOT_ONLY's value selects the step: an empty value
// selects every step, else the value is a list of exact names.
bool step_selected(std::string_view only, std::string_view name);
// Whether Q9LAUNCHER_SHOT_TOUR's value asks for the tour: it begins with "1".
bool tour_wanted(const char* value);
// The tour's file stem of a page name or a settings section: blanks and "/"
// become "-", everything else lower case.
std::string stem_of(std::string_view name);
// One entry of Q9LAUNCHER_SHOWROOM_CARS.
struct ShowroomShot {
    std::string car_class;  // upper case, 1 to 7 ASCII letters
    int number = 0;
    bool operator==(const ShowroomShot&) const = default;
};
// The entries of the value, split at every ","; an entry that is not 1 to 7
// ASCII letters, "/" and a decimal number that fits an int (a sign allowed)
// is skipped. Nothing is trimmed.
std::vector<ShowroomShot> parse_showroom_cars(std::string_view value);

}  // namespace selfcheck
}  // namespace q9launcher
