// GAME: interface, language and units with the language and voice imports,
// modes, accessibility, and how the game starts and loads.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"

namespace q9settings {
namespace {

// button_prompts is stored in one order and listed in another.
constexpr int64_t kPromptIndexOfStored[7] = {0, 1, 3, 4, 5, 6, 2};

// A limited index: negative counts as 0 (choice_row limits the top).
int64_t limited(int32_t v) { return v < 0 ? 0 : v; }

// Whole MiB, a half counting up.
std::string megabytes(uint64_t bytes) { return std::to_string((bytes + 524288) / 1048576); }

// Gives the place of a disc language code in the list, 0 to 3, or -1 for a code that is not there.
// The match is exact, so "fr" gives -1. The number is more than an index: voice_pack_row adds it
// to a base to make the row id.
int dj_language(const std::string& code) {
    // The order is part of the row ids: "IT" is 2, which gives row 387 for the DJ and 422 for the
    // training videos. Reordering the list would hand one language's rows the ids of another.
    static const char* const kCodes[4] = {"FR", "GE", "IT", "SP"};
    for (int i = 0; i < 4; ++i)
        if (code == kCodes[i]) return i;
    // The caller has to test for this before making a row.
    return -1;
}

// Lists English first, then the languages in env in their own order, and finds the stored one
// among them. English needs no entry in env: it is index 0, and also the answer when nothing is
// stored or the stored code is not found.
Row language_row(const Settings& s, const Env& env) {
    std::vector<std::string> names{"English"};
    int64_t index = 0;
    for (size_t i = 0; i < env.languages.size(); ++i) {
        names.push_back(env.languages[i].second);
        // One is added because English holds place 0: the language at i = 1 is the third name,
        // index 2. An empty setting never matches, so it stays on English even if an entry had an
        // empty code. There is no break, so of two entries with the same code the later one is
        // taken.
        if (!s.language.empty() && env.languages[i].first == s.language) index = static_cast<int64_t>(i) + 1;
    }
    std::string help =
        "The language of the game's own text and of these settings: menus, messages, hints and event names. ";
    help += env.language_imports
                ? "Other languages come from your own European copy of the game: IMPORT LANGUAGES copies them from "
                  "its disc image once."
                : "Other languages come from your own European copy of the game (the launcher's IMPORT LANGUAGES).";
    help += " Applies at the next start.";
    // Index 0 alone could simply mean that English is chosen. Only together with a stored code
    // does it mean that the code was not found, and then the help says why the row shows English.
    if (!s.language.empty() && index == 0)
        help += " The chosen language (" + s.language + ") is not imported: English is used.";
    return choice_row(270, "LANGUAGE", std::move(names), index, std::move(help));
}

// One row serves a pack through its whole life: its value is Import, Remove or Cancel depending on
// the state in env, and the id stays the same throughout. The same code makes the DJ and the
// training rows; pack.training picks the texts and the range of ids.
Row voice_pack_row(const Env::DjVoice& pack, int language, const std::string& note) {
    const bool training = pack.training;
    std::string value, help;
    // Tested first, so a pack that is being copied offers Cancel even if imported_bytes is already
    // above 0. Progress 0 counts as running and shows "Cancel (0 %)"; a negative value means that
    // no copy is under way.
    if (pack.progress >= 0) {
        // Only the top needs a limit, as the branch has ruled out negative values: 104 shows as
        // 100 %.
        value = "Cancel (" + std::to_string(std::min(pack.progress, 100)) + " %)";
        help = training ? "Copying the training videos from the disc. Cancel stops it and keeps nothing."
                        : "Copying the DJ's lines from the disc. Cancel stops it and keeps nothing.";
    } else if (pack.imported_bytes != 0) {
        // Sizes are rounded to whole MiB: 1572864 bytes, one and a half, shows as 2 MB, and
        // anything under 524288 bytes shows as 0 MB.
        value = "Remove (" + megabytes(pack.imported_bytes) + " MB)";
        help = training ? "Imported: the race training videos in this language are on this PC. Remove deletes them; "
                          "the training then shows the English pictures."
                        : "Imported: the DJ's lines in this language are on this PC. Remove deletes them; the DJ is "
                          "then English.";
    } else {
        // Kept in a variable so that the button and the free space named in the help show the same
        // figure.
        const std::string mb = megabytes(pack.offered_bytes);
        value = "Import (" + mb + " MB)";
        help = training ? "Copies the race training videos' pictures in this language (their on-screen text) from the "
                          "chosen disc to this PC, once. Without them the training shows the English pictures with the "
                          "narration in your language."
                        : "Copies the DJ's lines in this language from the chosen disc to this PC, once.";
        help += " Needs " + mb + " MB of free space.";
    }
    // The note is not tied to a pack: language_section passes the same one to each row, so it
    // shows under all of them.
    if (!note.empty()) help += " " + note;
    // DJ rows take ids 385 to 388 and training rows 420 to 423, so both kinds can be listed for
    // one language without a clash. The DJ range is full: a fifth language would get 389, which is
    // HD TEXTURE MEMORY on the GRAPHICS page.
    return pressable(action_row(training ? 420 + language : 385 + language,
                                (training ? "TRAINING VIDEOS: " : "DJ VOICE: ") + pack.name, value, help));
}

// Adds its heading and rows to the end of the list it is given, so its place on the page is
// decided by where game_tab calls it. The import rows depend on env, the others on the settings.
void language_section(std::vector<Row>& rows, const Settings& s, const Env& env) {
    rows.push_back(heading_row(heading_id(0x27), "LANGUAGE AND UNITS"));
    rows.push_back(language_row(s, env));
    if (env.language_imports) {
        std::string help =
            "Choose a European disc image (or its folder) of Vantor 3: Ruckmar: its languages are copied to this PC "
            "(two small files each); the disc is not needed afterwards. Its DJ voices (about 300 MB a language) and "
            "race training videos (about 130 MB a language) can then be imported in the rows below.";
        if (!env.language_import_note.empty()) help += " " + env.language_import_note;
        rows.push_back(pressable(action_row(271, "IMPORT LANGUAGES", "Choose disc", std::move(help))));
    }
    // A stored language is enough to show the row, even when no language is imported. Without
    // either there is only English and nothing to choose.
    if (!env.languages.empty() || !s.language.empty())
        rows.push_back(choice_row(384, "VOICES", {"Language", "English"}, positive(s.voices),
                                  "The Dravix FM DJ and the race training's narrator. Language: they speak the chosen "
                                  "LANGUAGE (French, German, Italian and Spanish have their own; UK English, Dutch and "
                                  "Swedish have the English voices, as on their discs). The training's narration is on "
                                  "your disc already; the DJ's lines need importing (the DJ VOICE rows of the "
                                  "launcher). English: the US voices, with the menus in your language. Applies at the "
                                  "next start."));
    if (env.language_imports)
        for (const Env::DjVoice& pack : env.dj_voices) {
            // A pack whose code is not one of the four is passed over. With -1 it would otherwise
            // get id 384, which belongs to VOICES, or 419 for training videos.
            const int language = dj_language(pack.code);
            if (language >= 0) rows.push_back(voice_pack_row(pack, language, env.voice_import_note));
        }
    rows.push_back(choice_row(220, "SPEED UNITS", {"MPH", "KM/H"}, positive(s.speed_units),
                              "Speeds and distances in miles or kilometres: the speedometer, the distance messages, "
                              "records and stats. MPH is the original US game's. The speedometer changes from the "
                              "next race."));
    rows.push_back(choice_row(85, "DATE FORMAT", {"Month/Day/Year", "Day/Month/Year"}, positive(s.date_format),
                              "How the game writes dates, such as a profile's DATE OF SAVE. Month/Day/Year is the "
                              "original US game's."));
}

}  // namespace

// Builds the page from top to bottom, partly through language_section, which pushes into the same
// list. The launcher and the game share this function; env.for_launcher leaves out the two rows
// that the launcher does not show.
Tab game_tab(const Settings& s, const Env& env) {
    Tab tab{"GAME", {}};
    auto& rows = tab.rows;

    rows.push_back(heading_row(heading_id(0x26), "INTERFACE"));
    // The list puts PS4 / PS5 next to PlayStation, while its stored number is 6, the last. So 6
    // gives index 2, and 2 to 5 each move down one place: 2 shows Xbox at index 3. The clamp keeps
    // the lookup inside the seven entries; a stored 9 reads as 6 and shows PS4 / PS5, and -1 shows
    // Auto.
    rows.push_back(choice_row(81, "BUTTON PROMPTS",
                              {"Auto", "PlayStation", "PS4 / PS5", "Xbox", "Nintendo", "Generic", "Keyboard"},
                              kPromptIndexOfStored[std::clamp(s.button_prompts, 0, 6)],
                              "The buttons the prompts show. Auto: the controller or keyboard you used last. PS4 / "
                              "PS5: OPTIONS for START."));
    rows.push_back(toggle_row(82, "VIDEO SKIP HINT", s.skip_hint,
                              "A corner hint with the button that skips the video playing. Every video plays unless "
                              "you skip it."));
    rows.push_back(toggle_row(240, "PHOTO MODE IN PAUSE MENU", s.photo_row,
                              "On: the race's pause menu has a PHOTO MODE row after SETTINGS, which opens photo mode "
                              "(the key P, or L3 + R3 on a controller, does too). Off: the pause menu is the game's "
                              "own. From the next pause."));
    // A flag shown as a choice with true in first place: settings_back_keeps true is index 0, Keep
    // changes. The usual 0 for false does not hold here, nor for SAVE SCREENS below.
    rows.push_back(choice_row(241, "SETTINGS BACK BUTTON", {"Keep changes", "Cancel"}, s.settings_back_keeps ? 0 : 1,
                              "Leaving a page of DRIVER DETAILS > SETTINGS (GAMEPLAY, AUDIO, VIDEO, CONTROLLERS) with "
                              "Back. Keep changes: what you changed there stays. Cancel: Back puts the old values "
                              "back, as on the PS2 (confirm keeps them)."));
    rows.push_back(choice_row(255, "FPS COUNTER", {"Off", "Minimal", "Standard", "Detailed"}, limited(s.fps_view),
                              "A frame-rate readout in a corner. Minimal: a small plate with the number. Standard: "
                              "also the 1% low. Detailed: a big plate with a frame-time graph, the average, the "
                              "latency and the render settings. F3 cycles the views."));
    // Listed even while the counter is Off, so a corner can be picked beforehand.
    rows.push_back(choice_row(256, "FPS COUNTER POSITION", {"Top left", "Top right", "Bottom left", "Bottom right"},
                              limited(s.fps_corner), "The corner the FPS counter sits in."));
    rows.push_back(choice_row(501, "DRIVER LABELS", {"Off", "Names", "Names + distance", "Distance"},
                              limited(s.driver_labels),
                              "Over the rival cars in a race: each driver's name, the distance to them, or both. "
                              "Drawn only."));

    // Has to be called here, between INTERFACE and MODES, since it can only add at the end of the
    // list.
    language_section(rows, s, env);

    rows.push_back(heading_row(heading_id(0x0E), "MODES"));
    rows.push_back(choice_row(130, "GHOST", {"Off", "Best lap"}, positive(s.ghost),
                              "Best lap: your laps in Time Attack are kept, and the best one on the track races with "
                              "you as a see-through car. Drawn only: the game never knows it is there."));
    rows.push_back(choice_row(140, "SPEEDRUN TIMER", {"Off", "Event", "Event + splits"}, limited(s.speedrun_timer),
                              "The event's time from the start signal to the finish, in game time (the game's own "
                              "timer: the result screen's numbers), with your best per event and car. Event + "
                              "splits: each lap too. Drawn only."));
    rows.push_back(toggle_row(160, "RECORD REPLAYS", s.record_replays != 0,
                              "On: each session, from the start of the game to its end, is kept as a replay file "
                              "that plays it again exactly (the launcher's Replays page). The newest 20 are kept. "
                              "Applies at the next start."));

    rows.push_back(heading_row(heading_id(0x0D), "ACCESSIBILITY"));
    rows.push_back(choice_row(120, "SCREEN FLASHES", {"Full", "Reduced"}, positive(s.screen_flashes),
                              "Reduced tones down full-screen white flashes and the flicker of camera changes. Drawn "
                              "only."));
    rows.push_back(choice_row(121, "HUD COLOUR FILTER", {"Off", "Deuteranopia", "Protanopia", "Tritanopia"},
                              limited(s.hud_colour_filter),
                              "Shifts the HUD's and menus' colours so that they stay apart for colour-blind players. "
                              "The race itself is not changed."));
    rows.push_back(choice_row(123, "HUD SIZE", {"100%", "115%", "130%", "150%"}, limited(s.hud_size),
                              "Draws the race HUD larger: position, lap, boost, speed, scores and the race's "
                              "messages, each grown from its corner. Menus keep their size. Drawn only."));
    // Only a pointer to another page: it reads no setting and its value is fixed text. It is also
    // the one action row here that is not wrapped in pressable.
    rows.push_back(action_row(124, "BOOST HOLD OR TOGGLE", "Controls",
                              "Boost by holding the button, or press once to boost and again to stop: CONTROLS > "
                              "DRIVING > BOOST."));

    rows.push_back(heading_row(heading_id(0x28), "STARTING AND LOADING"));
    rows.push_back(toggle_row(13, "FAST LOADING", s.fast_loading,
                              "Loading screens go as fast as this computer can. The game is the same, only the wait "
                              "is shorter; the loading screen's sound is muted meanwhile."));
    rows.push_back(toggle_row(12, "PAUSE WHEN UNFOCUSED", s.pause_unfocused,
                              "The game holds while its window is in the background (the native game only)."));
    // The launcher's page gets neither row. In the game the first is there each time, and the
    // portable row only when env says that it is available.
    if (!env.for_launcher) {
        rows.push_back(launcher_at_start_row(s));
        if (env.portable.available) rows.push_back(portable_row(env.portable, false));
    }
    // Stored 0 and 1 are the films and the title, and 2 to 4 are the profiles, so the profile
    // number is the stored value less one: 3 is "Main menu, profile 2". A name added before the
    // profiles would break that.
    rows.push_back(choice_row(
        470, "START AT",
        {"Intro films", "Title screen", "Main menu, profile 1", "Main menu, profile 2", "Main menu, profile 3"},
        limited(s.boot_to),
        "Where the game starts after it has loaded. Title screen: the intro films are not "
        "played. Main menu: also Start on the title and that profile loaded, as LOAD PROFILE "
        "does; a profile the save does not hold leaves the game's profile choice. Applies at "
        "the next start."));
    // The flag is the reverse of its index: hide_save_screens true gives 0, Hide, which stands
    // first.
    rows.push_back(choice_row(230, "SAVE SCREENS", {"Hide", "Show"}, s.hide_save_screens ? 0 : 1,
                              "Hide: the AUTOSAVE page after a race is skipped quickly and not shown, as the game's "
                              "card messages are. The save and the game are the same. Show: the page as on the "
                              "PS2."));
    return tab;
}

}  // namespace q9settings
