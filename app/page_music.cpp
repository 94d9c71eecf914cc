// The Music page: the music folder panel with its four buttons, the
// playlist, volume and loudness rows, what another music app plays, the
// first songs of the folder with their tags, and how the game uses them.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/now_playing.h"
#include "app/pages.h"
#include "app/refresh.h"
#include "app/path_field.h"
#include "app/row_action.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "music/folder_panel.h"
#include "music/now_playing.h"
#include "music/now_playing_poller.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

using q9music::PanelLine;
using q9music::Tone;

constexpr float kLine = 21.12f;       // a 16 px line
constexpr float kSongPitch = 27.12f;  // a song line and 6 px
constexpr float kRowHeight = 46;
// The 46 px of a row and a 22 px gap, the same gap the page leaves between its other blocks, so
// the two constants have to change together.
constexpr float kRowPitch = 68;
constexpr std::chrono::milliseconds kNowPlayingInterval{1000};

constexpr const char* kClosingText =
    "Your songs play through the game's radio: its RADIO VOLUME, its shuffle setting and the VU VOZU popup with each "
    "song's title, artist and album from its tags. The game reads the folder when its next song starts. In the game "
    "these are SETTINGS > AUDIO > MUSIC: a change in either place shows in the other. OTHER MUSIC APPS shows the song "
    "another app plays (Spotify, a browser, any player in the system's media controls) in the same popup; its sound "
    "stays in that app.";

SDL_FColor colour(Tone tone) {
    switch (tone) {
        case Tone::text: return palette::text;
        case Tone::dim: return palette::text_dim;
        case Tone::faint: return palette::text_faint;
        case Tone::good: return palette::good;
        case Tone::warning: return palette::warning;
        case Tone::danger: return palette::danger;
    }
    // Reached only by a value outside the enumerators. The switch has no default, and without this
    // line such a value would run off the end of a function that must return a colour.
    return palette::text;
}

// Both the line counting and the drawing of the folder panel go through this, so the text that is
// measured is the text that is drawn.
std::string shown(const PanelLine& line) { return line.verbatim ? verbatim(line.text) : line.text; }

// The distance from a card's heading down to its first row. Both cards use it for their height as
// well as for placing their content, so the two stay in step in either look.
float heading_offset(const App& app) { return app.game_look ? 24.48f : 22.5f; }

// [SECTION] The folder panel and its buttons

float draw_folder_panel(App& app, Ui& ui, float x, float y, float w) {
    Text& text = *app.text;
    const std::string& folder = app.settings.music_folder;
    const bool set = !folder.empty();
    // A folder just chosen is counted on a job: the check in hand is another folder's.
    const bool counting = folder_counting(app, false);
    // Stays false while counting, because music_check may still hold another folder's result. The
    // song count below then stays 0 too, and no old number reaches the panel.
    const bool found = set && !counting && app.music_check.is_folder;
    const uint64_t songs = found ? app.music_check.total : 0;
    const PanelLine songs_line = counting ? PanelLine{"Counting the songs...", q9music::Tone::faint}
                                          : q9music::songs_line(set, found, songs, set ? app.music_check.error : "");
    const PanelLine radio_line = q9music::radio_line(app.settings.playlist_mode, set && songs > 0);
    // The panel's layout needs to know how many lines each text wraps to, but not how text is
    // measured. This callback is its only link to the font.
    const q9music::LineCount lines = [&text](const PanelLine& t, float size, bool bold, float width) {
        return static_cast<int>(text.wrap(shown(t), size, width, bold).size());
    };
    // The layout is worked out in full before anything is drawn: the background goes down first
    // and its height comes from p.bottom.
    const q9music::FolderPanel p = q9music::folder_panel(y, x, w, app.game_look ? 14.0f : 12.5f, folder, songs_line,
                                                         radio_line, app.music_note, lines);

    draw::round_rect({x, y, w, p.bottom - y}, 12, palette::panel);
    section_heading(app, q9music::kMusicFolderTitle, p.x, p.heading_y, 0);
    draw_paragraph(app, shown(p.folder), true, p.x, p.folder_y, p.width, 18, colour(p.folder.tone));
    for (const q9music::PanelRow& row : p.rows) {
        bullet_row(app, row.label, shown(row.value), p.x, row.y, p.width, colour(row.value.tone), 0);
    }

    ButtonRow buttons{&ui, x, p.bottom + 22, w, 48, 16, x};
    // Paired by position with the buttons folder_buttons() returns, so a button added, removed or
    // moved there needs the same change here. The lambdas hold app by reference and read the
    // folder when they run, not when the row is drawn.
    const std::function<void()> actions[] = {
        [&app] { choose_path(app, DialogKind::MusicFolder, app.settings.music_folder); },
        [&app] { ask_path(app, DialogKind::MusicFolder, q9music::kMusicFolderTitle, app.settings.music_folder); },
        [&app] { open_folder(path_from_utf8(app.settings.music_folder), app.music_note); },
        [&app] { settings_row_action(app, kRemoveMusicFolderRow); },
    };
    size_t i = 0;
    for (const q9music::FolderButton& b : q9music::folder_buttons(set, found)) {
        button_row(buttons, b.label, b.style, b.enabled, b.description, actions[i++], b.min_width);
    }
    // Read back from the row rather than computed from p.bottom, so the result still holds if
    // button_row() has moved on to a further line.
    return buttons.y + buttons.height;
}

// [SECTION] Other music apps

struct NowPlayingView {
    std::string status;  // as drawn
    int kind = 0;        // 1 good, 2 warning, else neutral
    std::string note;    // the OTHER MUSIC APPS row's note
};

NowPlayingView now_playing_view(App& app) {
    const bool on = app.settings.other_music_apps != 0;
    const bool supported = q9nowplaying::system_interface() != 0;
    // The poller is made the first time the page is drawn with the setting on and a system
    // interface present. Switching the setting off later keeps the object and only disables it, so
    // this runs once.
    if (on && supported && !app.now_playing) {
        app.now_playing = std::make_unique<q9nowplaying::Poller>(
            [](std::string* error) { return q9nowplaying::system_provider(error); }, kNowPlayingInterval, true);
    }
    q9nowplaying::Snapshot snap;
    if (app.now_playing) {
        app.now_playing->set_enabled(on);
        snap = app.now_playing->snapshot();
    }
    // True once a read has finished, or when the poller reports a status other than "off". With 0
    // reads and an empty or "off" status there is nothing to show yet.
    const bool working = snap.reads > 0 || (!snap.status.empty() && snap.status != "off");
    const std::string playing = q9nowplaying::describe(snap.track);
    NowPlayingView v;
    v.status = now_playing_status(on, supported, working, snap.last_ok, snap.status, playing, &v.kind);
    // The texts that carry a song or a reason are put together translated.
    const std::string& lang = app.text->language;
    // The status is recognised by its English beginning, so these two prefixes must match the
    // wording of now_playing_status() exactly. If they drift apart, the status is drawn as that
    // function returned it.
    if (v.status.rfind("Now: ", 0) == 0) {
        v.status = verbatim(q9settings::translate_format("Now: {}.", playing, lang));
    } else if (v.status.rfind("Cannot read the system's media controls: ", 0) == 0) {
        // The reader's reason names D-Bus and its variables: the poller wrote
        // it to the console, the card says what is missing.
        v.status = q9nowplaying::reader_problem(snap.status);
    }
    // The row's help names the song only while one is there to name.
    if (on && snap.last_ok && snap.track.state != 0) v.note = "Now: " + playing + ".";
    return v;
}

// Lines that come back from verbatim text can begin with the \x01 marker. It has to go before
// lines are joined, or it would end up in the middle of the new text.
std::string without_marker(std::string line) {
    if (!line.empty() && line[0] == '\x01') line.erase(0, 1);
    return line;
}

// The status in at most two lines, the second cut at its end.
std::string in_two_lines(Text& text, const std::string& status, float width) {
    const std::vector<std::string> lines = text.wrap(status, 16, width, false);
    if (lines.size() <= 2) return status;
    std::string rest;
    // Everything after the first line becomes one string again, so that the cut falls at the end
    // of the second line. Lines A, B, C and D give "B C D" here, and the result is A, a line
    // break, then as much of "B C D" as fits.
    for (size_t i = 1; i < lines.size(); ++i) rest += (i > 1 ? " " : "") + without_marker(lines[i]);
    return verbatim(without_marker(lines[0]) + "\n" + without_marker(text.elide_end(verbatim(rest), 16, width, false)));
}

// The card with the heading and the "Detected" row; returns its bottom. It
// keeps one height whatever the status says (two lines), so that switching
// OTHER MUSIC APPS below it never moves that row from under the pointer.
float draw_now_playing_card(App& app, const NowPlayingView& v, float x, float top, float w) {
    const SDL_FColor dot = v.kind == 1 ? palette::good : v.kind == 2 ? palette::warning : palette::text_faint;
    const float column = std::max(app.text->width("Detected", 16, true) + 14, 150.0f);
    // What is left for the status after the card's two 24 px margins, the 22 px and the label
    // column. With w = 800 and the minimum column of 150 that is 580 px.
    const std::string status = in_two_lines(*app.text, v.status, w - 48 - 22 - column);
    // Always two text lines, even for a short status: 20 + 22.5 + 42.24 + 20 = 104.74 px, or
    // 106.72 px in the game look.
    const float h = 20 + heading_offset(app) + 2 * kLine + 20;
    draw::round_rect({x, top, w, h}, 12, palette::panel);
    section_heading(app, "Other music apps", x + 24, top + 20, 0);
    bullet_row(app, "Detected", status, x + 24, top + 20 + heading_offset(app), w - 48, dot, 0);
    return top + h;
}

// [SECTION] The songs card

std::string song_title(const MusicFolderSong& song) {
    // A song without a title tag goes by its file name without the extension, so "Track.mp3" shows
    // as "Track".
    if (!song.title.empty()) return song.title;
    return utf8_of(path_from_utf8(song.file).stem());
}

// Returns the card's bottom.
float draw_songs_card(App& app, float x, float y1, float w) {
    Text& text = *app.text;
    const MusicFolderCheck& check = app.music_check;
    // The check can list fewer songs than it counted. That changes the heading and adds a last row
    // with the number left over.
    const bool more = check.songs.size() < check.total;
    const float titles_y = y1 + 20 + heading_offset(app);
    const float first = titles_y + 21.82f;
    const float rows = static_cast<float>(check.songs.size() + (more ? 1 : 0));
    // The bottom of the last row: one pitch for each row but the last, then one line. With 10
    // songs listed of 25 there are 11 rows, so it lies 10 * 27.12 + 21.12 = 292.32 px below the
    // first. The max() keeps an empty list from giving a negative pitch.
    const float end = first + std::max(rows - 1, 0.0f) * kSongPitch + kLine;
    draw::round_rect({x, y1, w, end - y1 + 10}, 12, palette::panel);

    section_heading(app, more ? "The first songs" : "Songs", x + 24, y1 + 20, 0);
    const float tx = x + 64;
    // The columns share w - 88: 64 px on the left, which include the song numbers, and 24 px on
    // the right. For w = 888 the artist starts 352 px and the album 592 px after the title.
    const float ax = tx + 0.44f * (w - 88);
    const float bx = tx + 0.74f * (w - 88);
    text.draw("TITLE", tx, titles_y, 13.5f, palette::text_faint, true);
    text.draw("ARTIST", ax, titles_y, 13.5f, palette::text_faint, true);
    text.draw("ALBUM", bx, titles_y, 13.5f, palette::text_faint, true);

    float y = first;
    for (size_t i = 0; i < check.songs.size(); ++i) {
        const MusicFolderSong& song = check.songs[i];
        const std::string number = verbatim(std::to_string(i + 1));
        // Right-aligned, ending 14 px before the title, so that 9 and 10 line up on their last
        // digit.
        text.draw(number, tx - 14 - text.width(number, 16, false), y, 16, palette::text_faint, false);
        // Title and artist are cut 16 px before the next column and the album at the card's right
        // margin, so a long tag never runs into its neighbour.
        text.draw(text.elide(verbatim(song_title(song)), 16, ax - tx - 16, true), tx, y, 16, palette::text, true);
        text.draw(text.elide(verbatim(song.artist), 16, bx - ax - 16, false), ax, y, 16, palette::text_dim, false);
        text.draw(text.elide(verbatim(song.album), 16, x + w - 24 - bx, false), bx, y, 16, palette::text_faint, false);
        y += kSongPitch;
    }
    if (more) {
        const std::string rest = std::to_string(check.total - check.songs.size());
        // The number is filled in during translation, so the finished sentence is marked verbatim.
        // With 10 of 25 songs listed it says 15 more.
        text.draw(verbatim(q9settings::translate_format("... and {} more.", rest, text.language)), tx, y, 16,
                  palette::text_faint, false);
    }
    return end + 10;
}

}  // namespace

// Stacks the page from top to bottom. The panel and the cards return their bottom edge and the
// next block is placed from it, so a block that grows pushes down what follows.
void page_music(App& app, Ui& ui, float x, float y, float w) {
    // The drawing below dereferences app.text without a check. Without it nothing is drawn and
    // page_height keeps its value.
    if (!app.text) return;
    const float buttons_end = draw_folder_panel(app, ui, x, y, w);

    const q9settings::Settings& s = app.settings;
    const float playlist_y = buttons_end + 22;
    setting_row(app, ui, playlist_row(s), x, playlist_y, w, kRowHeight, {});
    setting_row(app, ui, custom_music_volume_row(s), x, playlist_y + kRowPitch, w, kRowHeight, {});
    const float loudness_y = playlist_y + 2 * kRowPitch;
    setting_row(app, ui, custom_music_loudness_row(s), x, loudness_y, w, kRowHeight, {});

    // Taken once and used for both the card and the row under it, so the two describe the same
    // snapshot.
    const NowPlayingView view = now_playing_view(app);
    const float card_end = draw_now_playing_card(app, view, x, loudness_y + kRowPitch, w);
    const float other_y = card_end + 22;
    setting_row(app, ui, other_music_apps_row(app.settings, view.note), x, other_y, w, kRowHeight, {});

    float y1 = other_y + kRowPitch;
    // The same conditions as in the folder panel: while a new folder is being counted, the songs
    // in music_check may belong to the previous one, and the card is left out.
    const bool songs_of_yours = !app.settings.music_folder.empty() && !folder_counting(app, false) &&
                                app.music_check.is_folder && app.music_check.total > 0 &&
                                !app.music_check.songs.empty();
    if (songs_of_yours) y1 = draw_songs_card(app, x, y1, w) + 22;
    const float end = y1 + draw_paragraph(app, kClosingText, false, x + 4, y1, w - 8, 13.5f, palette::text_faint);
    // Known only after drawing, since the panel, the songs card and the closing paragraph all vary
    // in height.
    app.page_height = end;
}

}  // namespace q9launcher
