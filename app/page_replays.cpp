// The Replays page, page 10: where replays are kept, the recording switch,
// the replays newest first with what marks them unplayable here (or that
// they are being read), and playing or deleting the chosen one.
//
// [SECTION] The header and the recording switch
// [SECTION] The rows
// [SECTION] The chosen replay
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/events.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/pages.h"
#include "app/refresh.h"
#include "app/replays.h"
#include "app/save_pages.h"
#include "app/ui.h"
#include "core/paths.h"
#include "save/replay.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

namespace save = q9native::save;

constexpr float kX = kContentX;

// ---------------------------------------------------------------- [SECTION] The header and the recording switch

void open_replays_folder(App& app) {
    // Only a failure sets the flag, which makes page_replays draw replay_note in the danger
    // colour.
    if (!open_folder(save::replays_folder(app.data_dir), app.replay_note)) app.replay_note_failed = true;
}

// Lays out one line from both ends, with the path elided to what is left between. At a width of
// 900, with a 190 px button and the path starting at 160, that is 900 - 190 - 10 - 160 = 540 px.
// app.text must exist, which page_replays checks first.
void header(App& app, Ui& ui, float y, float w) {
    Text& text = *app.text;
    const float lw = text.draw("Replays folder", kX, y, 16, palette::text, true);
    const float bw = std::min(std::max(text_width(app, "Open folder", 16, true) + 36, 190.0f), 0.4f * w);
    const float px = kX + std::max(lw + 14, 160.0f);
    const std::string folder = verbatim(utf8_of(save::replays_folder(app.data_dir)));
    text.draw(text.elide(folder, 16, kX + w - bw - 10 - px, false), px, y, 16, palette::text_dim, false);
    ui_button(ui, {kX + w - bw, y - 10, bw, 42}, "Open folder", kNormalButton, true,
              "Opens the folder in the file manager. A replay file is small: copy it to keep it (a renamed one is "
              "never removed) or to send it; it plays on any PC with this release of the port and the same disc.",
              [&app] { open_replays_folder(app); });
}

float recording_switch(App& app, Ui& ui, float y, float w) {
    const bool on = app.settings.record_replays != 0;
    const char* label = on ? "Recording: On" : "Recording: Off";
    const float sw = std::min(std::max(text_width(app, label, 16, true) + 36, 300.0f), w);
    ui_button(ui, {kX, y, sw, 46}, label, on ? kNormalButton : kQuietButton, true,
              "RECORD REPLAYS (also in the game's SETTINGS > GAME > MODES). On: each session, from the start of the "
              "game to its end, is kept here. The newest 20 are kept. Applies at the next start.",
              [&app] {
                  // Any value but 0 counts as on, so a press turns it to 0, and 0 to 1.
                  app.settings.record_replays = app.settings.record_replays == 0 ? 1 : 0;
                  save_settings(app, false);
              });
    draw_paragraph(app,
                   on ? "Each session of the game is recorded from its start to its end and kept here (the newest 20)."
                      : "Turn recording on to keep your sessions here; they play back exactly as you played them.",
                   false, kX + 316, y + 4, w - 316, 13.5f, palette::text_dim);
    return y + 64;
}

// ---------------------------------------------------------------- [SECTION] The rows

std::string row_title(const save::ReplayEntry& e) {
    // An entry without info has no time or length to show, so its file name stands in as the
    // title.
    if (!e.info) return verbatim(utf8_of(e.path.filename()));
    return verbatim(format_time(e.info->recorded) + "   " + save::replay_length_text(e.info->frames));
}

std::string row_detail(App& app, const save::ReplayEntry& e) {
    std::string line = utf8_of(e.path.filename()) + "   |   " + format_bytes(e.size);
    if (e.info) {
        // Left out where the info has no such key. The word is translated on its own here, so the
        // finished line is marked verbatim.
        if (auto driving = save::key_value(e.info->info, "driving")) {
            line += "   |   " + tr_text(*app.text, "driving") + ": " + *driving;
        }
        line += "   |   " + e.info->build;
    }
    return verbatim(line);
}

// The row of replay i at y, built as `show` says (ui.h); a row that the next
// frame is to focus (after a deletion) takes the focus whatever it shows.
void replay_row(App& app, Ui& ui, size_t i, float y, float w, const save::ReplayTarget& target, RowShow show) {
    const save::ReplayEntry& e = app.replays[i];
    const SDL_FRect r{kX, y, w, 58};
    const bool selected = i == app.replay_row;
    std::string problem;
    int index = 0;
    // A stub also returns an index, so a waiting focus can go to it below. The check for problems
    // is skipped for it: `problem` stays empty, and the function returns before the drawing that
    // would read it.
    if (show == RowShow::stub) {
        index = ui_stub(ui, r);
    } else {
        problem = save::replay_problem(e, target);
        Widget widget;
        widget.rect = r;
        widget.description =
            problem.empty() ? "Press to choose this replay, then Play below (or press again to play it)." : problem;
        widget.on_press = [&app, i] {
            // A press on another row just chooses it: with row 3 chosen, pressing 5 chooses 5, and
            // pressing 5 again plays it. The bounds, the game data and the problem are tested
            // anew, as the list or the data may have changed between the drawing and the press.
            if (app.replay_row == i && i < app.replays.size() && app.game_check.ok &&
                save::replay_problem(app.replays[i], replay_target(app)).empty()) {
                play_replay(app, app.replays[i].path);
            }
            app.replay_row = i;
        };
        index = ui_add(ui, std::move(widget));
    }
    // A one-shot request, cleared as soon as it is met. It comes after the widget or stub is
    // added, since it needs the index, and before the return below, so that a row out of view can
    // take the focus too.
    if (selected && app.replay_focus_row) {
        app.focus = index;
        app.replay_focus_row = false;
    }
    // A row that is neither a stub nor drawn has its widget by now and ends here without painting.
    if (show != RowShow::drawn) return;
    const bool focused = shows_focus(app, index);

    draw::round_rect(r, 10, focused ? palette::control_hot : shows_hover(app, r) ? palette::control : palette::panel);
    if (selected) draw::round_rect_outline(r, 10, 1.5f, draw::alpha(palette::accent, 0.8f));
    if (focused) draw::rect({kX, y + 10, 3, 38}, palette::accent);
    draw::ring(kX + 28, y + 29, 10, 2, selected ? palette::accent : palette::text_faint);
    if (selected) draw::disc(kX + 28, y + 29, 5, palette::accent);

    Text& text = *app.text;
    text.draw(row_title(e), kX + 52, y + 8, 18, problem.empty() ? palette::text : palette::text_faint, true);
    // The detail starts 52 px in and stops 150 px before the right edge, where the badge goes.
    text.draw(text.elide(row_detail(app, e), 13.5f, w - 202, false), kX + 52, y + 32, 13.5f, palette::text_dim, false);
    if (!problem.empty()) {
        const float bw = text_width(app, "CANNOT PLAY", 13.5f, true) + 20;
        const SDL_FRect badge{kX + w - bw - 16, y + 17, bw, 24};
        draw::round_rect(badge, 12, draw::alpha(palette::danger, 0.8f));
        const std::string word = verbatim(tr_text(text, "CANNOT PLAY"));
        text.draw(word, badge.x + (bw - text_width(app, word, 13.5f, true)) / 2, y + 17 + 3.09f, 13.5f,
                  palette::on_accent, true);
    }
}

// ---------------------------------------------------------------- [SECTION] The chosen replay

float chosen_replay(App& app, Ui& ui, float y, float w, const save::ReplayTarget& target) {
    // Needs a list that is not empty and a replay_row within it; page_replays sees to both before
    // the call.
    const save::ReplayEntry& e = app.replays[app.replay_row];
    save::ReplayVerdict verdict;
    const std::string problem = save::replay_problem(e, target, &verdict);
    const bool can_play = app.game_check.ok && problem.empty();
    y += 14;
    const float pw = std::max(text_width(app, "Play", 16, true) + 36, 230.0f);
    // When Play is off, the replay's own problem is told first; with none, the game data is the
    // one reason left.
    ui_button(ui, {kX, y, pw, 50}, "Play", kPrimaryButton, can_play,
              can_play ? "Plays the chosen replay in the game's window: the recorded controls from the start, a "
                         "throwaway copy of the save it started from (your own saves are not touched). Start pauses "
                         "it; closing the window ends it."
              : !problem.empty() ? problem
                                 : "Choose your game data on the Game Data page first.",
              [&app] {
                  // The row is looked up at the press and not at the drawing, so its bound is
                  // tested again.
                  if (app.replay_row < app.replays.size()) play_replay(app, app.replays[app.replay_row].path);
              });
    const float dw = std::max(text_width(app, "Delete...", 16, true) + 36, 180.0f);
    ui_button(ui, {kX + pw + 16, y + 2, dw, 46}, "Delete...", kDangerButton, true,
              "Deletes the chosen replay file. Asks first.", [&app] { confirm_delete_replay(app, app.replay_row); });
    y += 64;
    if (e.info) {
        const save::ReplayInfo& info = *e.info;
        // Made of translated pieces around the values, shown as made.
        std::string about = fill(app, "Recorded {}", format_time(info.recorded)) + " " + fill(app, "by {}", info.build);
        // Host and end are optional keys. With both, the text runs: recorded at a time by a build
        // on a host; it ended with a value. The full stop is added after them, whichever are
        // there.
        if (auto host = save::key_value(info.info, "host")) about += " " + fill(app, "on {}", *host);
        if (auto end = save::key_value(info.info, "end")) about += fill(app, "; it ended with {}", *end);
        about += ". ";
        about += info.has_card
                     ? fill(app, "It starts from the save of file {} as it was then.", std::to_string(info.card_file))
                     : tr_text(*app.text, "It started without a memory card.");
        // A verdict of level 1 adds its text to this paragraph; other levels add nothing here.
        if (verdict.level == 1) about += " " + tr_text(*app.text, verdict.text);
        about = verbatim(about);
        y += draw_paragraph(app, about, false, kX + 4, y, w - 8, 13.5f, palette::text_faint) + 6;
    }
    return y;
}

}  // namespace

// Draws downward, passing y from part to part, and leaves the last y as the page height. Without a
// text renderer it draws nothing and the page height stays as it was.
void page_replays(App& app, Ui& ui, float, float y, float w) {
    if (!app.text) return;
    header(app, ui, y, w);
    y = recording_switch(app, ui, y + 46, w);
    // Returns early with a page height of its own. The chosen row and a waiting focus request are
    // left alone, so they apply once the list is in.
    if (replays_reading(app)) {
        // The list comes with the poll; the frame after it shows it.
        want_frame_at(app, ui_seconds(app) + 1.0 / 60);
        app.page_height =
            y + empty_state_box(app, kX, y, w, "Reading...",
                                "The replays in the folder are being read: the list shows here in a moment.", {});
        return;
    }
    // No return here: a replay_note may still have to be shown below the box.
    if (app.replays.empty()) {
        y += empty_state_box(app, kX, y, w, "No replays yet.",
                             "A replay is a recording of the game's inputs from its start, with the save it started "
                             "from, so it plays the session again exactly: every race, crash and menu as it was. "
                             "Turn Recording on, play, quit the game, and the session shows here.",
                             {}) +
             14;
    }
    // The list can be shorter than at the last drawing; the first row is chosen then.
    // chosen_replay relies on this index.
    if (app.replay_row >= app.replays.size()) app.replay_row = 0;
    // Made once, so that the rows and the chosen replay are judged against the same target.
    const save::ReplayTarget target = replay_target(app);
    const PageView view = page_view(app);
    for (size_t i = 0; i < app.replays.size(); ++i) {
        const bool to_focus = i == app.replay_row && app.replay_focus_row;
        // The size of the widget list is the index this row is about to get, so it has to be read
        // before replay_row adds to the list. The row that is waiting for the focus counts as near
        // wherever it lies.
        const bool focus_near = to_focus || near_focus(app, static_cast<int>(ui.widgets->size()), 1);
        replay_row(app, ui, i, y, w, target, row_show(view, y, y + 58, focus_near));
        // 58 px of row and an 8 px gap: 20 rows take 1320 px.
        y += 66;
    }
    // Dropped even if no row took it, as with an empty list, so that it does not move the focus at
    // some later time.
    app.replay_focus_row = false;
    if (!app.replays.empty()) y = chosen_replay(app, ui, y, w, target);
    if (!app.replay_note.empty()) {
        y += draw_paragraph(app, app.replay_note, false, kX + 4, y, w - 8, 16,
                            app.replay_note_failed ? palette::danger : palette::good) +
             6;
    }
    app.page_height = y;
}

}  // namespace q9launcher
