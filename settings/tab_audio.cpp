// AUDIO: the port's own sound options and the player's own music.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"

namespace q9settings {
namespace {

// Adds the MUSIC heading and the rows for the player's own songs. How many rows there are depends
// on whether a folder is chosen, so the positions of the later ones are not fixed.
void custom_music_rows(std::vector<Row>& rows, const Settings& s, const Env& env) {
    rows.push_back(heading_row(heading_id(0x0C), "MUSIC"));
    // The help text grows in place: first the chosen folder's full path, since the row itself
    // shows only what folder_name makes of it, then the note from `env` if there is one.
    std::string help =
        "Your own music: a folder of MP3, FLAC, Ogg Vorbis or WAV files (subfolders too). The VU VOZU popup shows "
        "each song's title, artist and album. RADIO VOLUME and the DJ stay in Driver Details.";
    if (!s.music_folder.empty()) help += " Chosen: " + s.music_folder + ".";
    if (!env.music_folder_note.empty()) help += " " + env.music_folder_note;
    rows.push_back(pressable(
        action_row(106, "MUSIC FOLDER", s.music_folder.empty() ? "None" : folder_name(s.music_folder), help)));
    // Offered only when there is a folder to remove; without one the playlist row follows
    // directly.
    if (!s.music_folder.empty())
        rows.push_back(pressable(
            action_row(107, "REMOVE MUSIC FOLDER", "Remove", "Stop using the chosen folder (the files stay).")));
    // The order of the texts gives playlist_mode its meaning: 0 is VU Vozu only, 1 Custom only, 2
    // Mixed. Reordering them would change what saved settings mean. The clamp keeps the index on
    // one of the three.
    rows.push_back(choice_row(90, "PLAYLIST", {"VU Vozu only", "Custom only", "Mixed"},
                              std::clamp(s.playlist_mode, 0, 2),
                              "Which songs the radio plays: the game's VU VOZU songs, the songs of your music folder, "
                              "or both. Your songs are listed after the game's on its VU VOZU page (200 at most), "
                              "each set like the game's songs. Custom only skips the game's songs. The game's shuffle "
                              "setting applies to your songs too. From the next song."));
    // Steps of 10 percent: 0 to 200 becomes 0 to 20, hence the 21 steps below. The division drops
    // the rest and the label is built from the step, so 85 shows as 80%.
    const int32_t volume = std::clamp(s.custom_music_volume, 0, 200) / 10;
    rows.push_back(counted_row(92, "CUSTOM MUSIC VOLUME", 21, static_cast<uint64_t>(volume),
                               std::to_string(volume * 10) + "%",
                               "How loud your own songs play, on top of RADIO VOLUME. They follow RADIO VOLUME "
                               "(DRIVER DETAILS > SETTINGS > AUDIO) and the radio's fades like the game's songs. At "
                               "100% a song plays as loud as the game plays its own songs. A limiter keeps loud songs "
                               "from clipping. The game's songs and the DJ do not change. Live."));
    rows.push_back(choice_row(94, "CUSTOM MUSIC LOUDNESS", {"Off", "Even out"}, positive(s.custom_music_loudness),
                              "Even out: each of your songs is measured once (in the background; kept for the next "
                              "start) and played as loud as the game's own songs, so a quiet file and a loud one "
                              "sound alike. A quiet song with loud peaks is raised only a little. Off: each file "
                              "plays at its own level. Live."));
    // Linux players announce what they play over MPRIS, so the row can be changed here;
    // the player knows that as the desktop's media controls.
    std::string other_help =
        "Show now playing: the song that another music app plays (any player whose song shows in the desktop's "
        "media controls) is shown in the game. Off: nothing is shown.";
    if (!env.other_music_note.empty()) other_help += " " + env.other_music_note;
    rows.push_back(choice_row(91, "OTHER MUSIC APPS", {"Off", "Show now playing"}, positive(s.other_music_apps),
                              std::move(other_help)));
}

}  // namespace

// Appends to whatever `tab` already holds, and the order of the calls is the order of the rows.
// RAIN VOLUME and the music rows depend on the settings and on `env`, so the tab's length varies.
void music_section(Tab& tab, const Settings& s, const Env& env) {
    auto& rows = tab.rows;
    rows.push_back(action_row(83, "VOLUMES AND DJ", "Driver Details",
                              "The game's own sound: RADIO VOLUME, the effects, the speech and the DJ are in DRIVER "
                              "DETAILS > SETTINGS > AUDIO."));
    rows.push_back(heading_row(heading_id(0x0F), "OUTPUT"));
    rows.push_back(choice_row(93, "SOUND OUTPUT", {"Clean", "Original"}, positive(s.sound_output),
                              "Clean: the loudest moments (a crash over the engines and the music) are turned down "
                              "for an instant instead of clipping. Original: the PS2's own output, which crackles "
                              "when it clips. The game is unchanged."));
    rows.push_back(heading_row(heading_id(0x2C), "RACE SOUNDS"));
    rows.push_back(toggle_row(452, "RUCKMAR STREAK PITCH", s.ruckmar_pitch,
                              "On: outside World Tour, each ruckmar after your 10th since your last crash sounds "
                              "higher, as World Tour's ruckmar targets do. A crash starts the count again. Sound "
                              "only."));
    // The row is left out while extra_rain is off; the stored rain_volume is not touched by that.
    if (s.extra_rain) {
        const int32_t rain = std::clamp(s.rain_volume, 0, 200);
        // The step is rain / 10 but the label shows the clamped number itself, unlike the custom
        // music volume: 85 is step 8 and reads 85%.
        rows.push_back(counted_row(651, "RAIN VOLUME", 21, static_cast<uint64_t>(rain / 10), std::to_string(rain) + "%",
                                   "The rain's sound, on top of the game's own EFFECTS volume."));
    }
    // The launcher takes precedence: it gets a single row that stands for its Music page, even
    // when env.custom_music_rows is set. Both branches use the same heading id, but only one can
    // run, so the heading is not added twice here; with neither flag there is no music part.
    if (env.for_launcher) {
        rows.push_back(heading_row(heading_id(0x0C), "MUSIC"));
        rows.push_back(
            pressable(action_row(381, "MUSIC FOLDER", "Music",
                                 "The launcher's Music page: your own music folder, the playlist, its volume "
                                 "and other music apps.")));
    } else if (env.custom_music_rows) {
        custom_music_rows(rows, s, env);
    }
}

// Starts with a title and no rows; music_section supplies all of them.
Tab audio_tab(const Settings& s, const Env& env) {
    Tab tab{"AUDIO", {}};
    music_section(tab, s, env);
    return tab;
}

}  // namespace q9settings
