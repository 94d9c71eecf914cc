// The Settings page, page 3: a strip of the game's settings tabs and the
// launcher's own tab, then the shown tab. Every change is a small action on
// the App; the page keeps nothing between frames.
//
// [SECTION] Content and the game's tabs
// [SECTION] Launcher: the update check and going back a version
// [SECTION] Data folder
// [SECTION] Steam
// [SECTION] Settings: resetting every setting
// [SECTION] The page

#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/modal.h"
#include "app/pages.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "app/settings_page.h"
#include "app/ui.h"
#include "app/update_jobs.h"
#include "app/widgets.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "core/version.h"
#include "portable_steam/portable_plan.h"
#include "portable_steam/portable_record.h"
#include "save/user_data.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"
#include "update/cache.h"
#include "update/installer.h"

namespace q9launcher {

namespace {

// Draws the shown tab afresh in each frame from what App holds. page_settings gets the game's tabs
// as content and draws either the rows of one of them or the launcher's four groups, each placed
// from the y that the one before returned. Presses change app.config or app.settings, start a job
// or open a dialog, and their outcome comes back as a note (settings_note, install_note,
// steam_message) that a later frame draws. settings_lang_row and portable.row_index are positions
// in the current frame's widget list, so they are set anew while the rows are added.
constexpr float kRowHeight = 46;
// The 46 px row and a 6 px gap.
constexpr float kRowStep = 52;
constexpr float kButtonHeight = 44;
constexpr float kGroupGap = 26;
constexpr float kNoteSize = 13.5f;
// Height of one wrapped line; settings_steam uses it to centre its status text beside the button.
constexpr float kNoteLine = 13.5f * 1.32f;  // 17.82
constexpr float kNoteDrop = 13.09f;         // a 13.5 px line beside a 44 px button

constexpr const char* kGameTitle = "Vantor 3: Ruckmar";

// Gives 0 without text, so the buttons measured with it fall back to their minimum widths.
float bold_width(App& app, const char* label) { return app.text ? app.text->width(label, 16, true) : 0; }

// One line of faint or coloured text beside a button, cut to the room there.
void note_line(App& app, const std::string& text, float x, float y, float room, SDL_FColor colour) {
    // The callers subtract button widths from the page width, so on a narrow page the room can
    // reach zero or less; the note is then left out.
    if (!app.text || room <= 0) return;
    app.text->draw(app.text->elide(text, kNoteSize, room, false), x, y, kNoteSize, colour, false);
}

std::string language(const App& app) { return app.text ? app.text->language : std::string(); }

// Both ranges include their ends: 388 is a language row, 389 is not. settings_tab_rows uses this
// to find the first such row of a tab.
bool is_language_row(int32_t id) { return (id >= 385 && id <= 388) || (id >= 420 && id <= 423); }

// ---------------------------------------------------------------- [SECTION] Launcher

q9settings::Row update_check_row(const App& app) {
    // This row has no setting in app.settings behind it. It borrows the look of a game toggle, and
    // its changes go to set_update_check through the callback given in settings_launcher.
    q9settings::Row row = q9settings::toggle_row(
        0, "CHECK FOR UPDATES", app.config.update.on,
        "Each time the launcher starts, asks GitHub whether a newer release of the port is out (shown on the Play "
        "page). Nothing else is sent; GitHub sees your IP address. Nothing is downloaded until you choose Install "
        "update. Off: no request at all.");
    // Replaces the values, swatch and flags that toggle_row filled in. The order matters:
    // set_update_check takes the index, so 0 must stay Off.
    row.values = {"Off", "On"};
    row.swatch = q9settings::kNoColour;
    row.flags = 0;
    return row;
}

void set_update_check(App& app, size_t value) {
    app.config.update.on = value != 0;
    // A failed save keeps the new value for this run and says why in the
    // page's note; the next successful save writes it.
    save_launcher_ini(app, &app.settings_note);
    // Turning the check on asks at once only when one is due, so switching the row off and on
    // again does not by itself send a request each time.
    if (value != 0 && update::due(app.config.update, static_cast<int64_t>(std::time(nullptr)))) {
        start_update_check(app);
    }
}

void undo_update(App& app) {
    const installer::Result result = undo_last_update(app);
    // The flag is shared with installing an update: true makes undo_row show "Restart now",
    // because the launcher still running is the one that was just replaced.
    app.update_installed = result.ok;
    app.install_note = result.ok ? "The previous version is back. Restart the launcher to use it."
                                 : "Could not undo the update: " + result.error + ".";
}

// The status of the update check right of the button, with the time of the
// last answer once there is one.
void update_status(App& app, float x, float y, float room) {
    const update::Cache& cache = app.config.update;
    // The state is worked out in each frame from the cached answer, the running version and
    // whether a check is under way, so nothing has to reset it when a check ends.
    const update::State state = update::state(cache, q9port::version(), app.update_job != nullptr);
    std::string text = update::status_text(cache, state);
    // The time is left out before the first answer, while the check is off and while one is
    // running. app.text is tested because tr_text needs it.
    if (cache.last_check > 0 && state != update::State::Off && state != update::State::Checking && app.text) {
        // The pieces are translated one by one and then joined, so the whole is marked verbatim
        // and not treated as a text to translate.
        text = verbatim(tr_text(*app.text, text) + ". " +
                        q9settings::translate_format("Last checked {}", format_time(cache.last_check), language(app)));
    }
    note_line(app, text, x, y, room, state == update::State::Available ? palette::accent : palette::text_faint);
}

// "Undo the last update", "Restart now" once a version was put in place, and
// the last install's note; returns the y below them (y itself when there is
// no earlier version to go back to).
float undo_row(App& app, Ui& ui, float x, float y, float w) {
    // No row when the launcher's folder is not known, while an install is running, or when there
    // is no version to go back to. The install note is drawn further down, so it is not shown by
    // this function then either.
    if (app.launcher_dir.empty() || app.install_job || !installer::can_roll_back(app.launcher_dir)) return y;
    ButtonRow row{&ui, x, y + 10, w, kButtonHeight, 16, x};
    button_row(
        row, "Undo the last update", kNormalButton, true,
        "Puts the previous version back (the one an update replaced), then restart the launcher. Your saves and "
        "settings stay as they are.",
        [&app] { undo_update(app); }, 260);
    if (app.update_installed) {
        button_row(
            row, "Restart now", kPrimaryButton, true, "Starts the launcher that is now in place.",
            [&app] { restart_launcher(app); }, 200);
    }
    if (!app.install_note.empty()) {
        // The note gets what the buttons leave of the line. row.next_x already counts "Restart
        // now" when that is shown.
        note_line(app, app.install_note, row.next_x, row.y + kNoteDrop, x + w - row.next_x, palette::text_faint);
    }
    // Uses row.y because a second button may have wrapped onto a new line.
    return row.y + kButtonHeight;
}

// ---------------------------------------------------------------- [SECTION] Steam

struct Picture {
    const char* label;
    DialogKind kind;
    // A pointer to the Config member, so that one loop in settings_steam can read the chosen path
    // for each of the three buttons.
    std::string Config::*path;
    const char* description;
};

// settings_steam loops over exactly three entries, puts "Use the port's art" in the fourth column
// and repeats these labels to measure them. A new entry or a changed label has to be carried over
// there.
const Picture kPictures[] = {
    {"Cover image...", DialogKind::SteamCover, &Config::steam_cover,
     "Choose your own picture for the library's cover (PNG or JPEG; 600 x 900 fits best). It goes into Steam at the "
     "next Add to Steam."},
    {"Background image...", DialogKind::SteamBackground, &Config::steam_hero,
     "Choose your own picture for the game page's background (PNG or JPEG; 1920 x 620 or 3840 x 1240 fits best). It "
     "goes into Steam at the next Add to Steam."},
    {"Logo image...", DialogKind::SteamLogo, &Config::steam_logo,
     "Choose your own logo shown over the background (a PNG with a transparent background fits best). It goes into "
     "Steam at the next Add to Steam."},
};

// An empty path stands for the port's own picture, so clearing the three is all it takes. Steam
// itself is not touched here; that waits for the next Add to Steam.
void use_port_art(App& app) {
    app.config.steam_cover.clear();
    app.config.steam_hero.clear();
    app.config.steam_logo.clear();
    app.steam_message = "The next Add to Steam uses the port's own pictures.";
    app.steam_message_kind = 0;
    // The message is set before saving because save_launcher_ini is given the same string for its
    // reason. In the other order the good news would overwrite a failure.
    if (!save_launcher_ini(app, &app.steam_message)) app.steam_message_kind = 3;
}

// A failure is said where the Steam section says how its last step went.
void find_art_online(App& app) {
    std::string note;
    // When the browser opens, steam_message is left alone, so the result of the last Add to Steam
    // stays readable.
    if (open_address(art_search_url(kGameTitle), note)) return;
    app.steam_message = note;
    app.steam_message_kind = 3;
}

SDL_FColor steam_colour(int32_t kind) {
    // This page itself sets only 0 (neutral) and 3 (failed). Anything outside 1 to 3 gets the
    // faint colour.
    switch (kind) {
        case 1: return palette::good;
        case 2: return palette::warning;
        case 3: return palette::danger;
        default: return palette::text_faint;
    }
}

// The caption under a picture button: the chosen file's name, or the port's own.
void picture_caption(App& app, const std::string& path, float bx, float y, float b) {
    if (!app.text) return;
    const bool chosen = !path.empty();
    // The path is kept as UTF-8 text and goes through a filesystem path to get its last part. A
    // file name is data, so it is marked verbatim, while the fixed caption is not.
    const std::string caption = chosen ? verbatim(utf8_of(path_from_utf8(path).filename())) : "The port's own";
    const std::string shown = app.text->elide(caption, kNoteSize, b, false);
    const float cw = app.text->width(shown, kNoteSize, false);
    // Centred under the button: with b = 200 and a 120 px caption it starts at bx + 40. The
    // caption was cut to b first, so it cannot start left of the button.
    app.text->draw(shown, bx + b / 2 - cw / 2, y, kNoteSize, chosen ? palette::text_dim : palette::text_faint, false);
}

// ---------------------------------------------------------------- [SECTION] Settings: resetting every setting

void reset_every_setting(App& app) {
    // Runs only from the Reset button of confirm_reset. The fresh Settings also drops the HD pack
    // and music folders, so both are refreshed below; otherwise the page would go on describing
    // the old ones.
    app.settings = q9settings::Settings{};
    save_settings(app, true);
    refresh_hd_folder(app, true);
    refresh_music_folder(app, true);
    // Put in front of the note instead of replacing it, so that what the note holds after the
    // steps above can still be read. It has to come last for that reason.
    app.settings_note = "Every setting is back to its default. " + app.settings_note;
}

float settings_group(App& app, Ui& ui, float x, float y, float w) {
    const float h = section_heading(app, "Settings", x + 4, y, w - 8);
    // At least 260 px or the label and 36 px, but at most half the width, which leaves the other
    // half for the note.
    const float r = std::min(std::max(bold_width(app, "Reset all settings...") + 36, 260.0f), 0.5f * w);
    ui_button(ui, {x, y + h, r, kButtonHeight}, "Reset all settings...", kDangerButton, true,
              "Every PC setting back to its default (asks first). Your saves are not touched.",
              [&app] { confirm_reset(app); });
    // The last message about the settings comes first; the path of the settings file is shown only
    // while there is none.
    const std::string note = !app.settings_note.empty()
                                 ? app.settings_note
                                 : verbatim(q9settings::translate_format(
                                       "Settings file: {}", utf8_of(settings_file(app.data_dir)), language(app)));
    note_line(app, note, x + r + 20, y + h + kNoteDrop, w - r - 20, palette::text_faint);
    return y + h + kButtonHeight;
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Content and the game's tabs

q9settings::Content settings_page_content(const App& app) {
    // The chosen pack counts as in use once its folder holds images (the game
    // reads it at its next start).
    const bool pack_in_use = !app.settings.hd_pack_dir.empty() && app.hd_check.count > 0;
    // The language imports' results are shown in notices when they come:
    // appended to a row's help they would be cut by the two-line help bar.
    return settings_content(app.settings, app.hd_note, pack_in_use, app.languages, "", app.xbox_status.found,
                            app.language_rows, "");
}

// Returns the y below the last row. Headings take their own height and 6 px of extra air, and are
// never counted as the language row.
float settings_tab_rows(App& app, Ui& ui, const q9settings::Tab& tab, float x, float y, float w) {
    // Cleared in each frame, so a tab without language rows leaves -1 and not a position from
    // another tab.
    app.settings_lang_row = -1;
    for (const q9settings::Row& row : tab.rows) {
        if (row.kind == q9settings::kHeading) {
            y += 6;
            y += section_heading(app, row.label, x + 4, y, w - 8);
            continue;
        }
        if (app.settings_lang_row < 0 && is_language_row(row.id)) {
            // Taken before setting_row adds the row, so the list's size is the index the row is
            // about to get: with 7 widgets in the list it is 7. Only the first language row is
            // kept.
            app.settings_lang_row = static_cast<int>(ui.widgets->size());
        }
        setting_row(app, ui, row, x, y, w, kRowHeight, {});
        y += kRowStep;
    }
    return y;
}

// ---------------------------------------------------------------- [SECTION] Launcher: the update check

float settings_launcher(App& app, Ui& ui, float x, float y0, float w) {
    const float h = section_heading(app, "Launcher", x + 4, y0, w - 8);
    setting_row(app, ui, q9settings::launcher_at_start_row(app.settings), x, y0 + h, w, kRowHeight, {});
    const float a = y0 + h + kRowStep;
    // This row brings its own callback, since its value lives in app.config. The game's rows pass
    // an empty one.
    setting_row(app, ui, update_check_row(app), x, a, w, kRowHeight, [&app](size_t v) { set_update_check(app, v); });

    // Measured for both labels, so the button keeps its width when "Check now" turns into
    // "Checking...". Labels of 110 and 130 px need 146 and 166, and the 200 px minimum applies,
    // unless 40% of the page is less.
    const float g =
        std::min(std::max({bold_width(app, "Checking...") + 36, 200.0f, bold_width(app, "Check now") + 36}), 0.4f * w);
    const bool checking = app.update_job != nullptr;
    const bool on = app.config.update.on;
    // Pressable only while the check is on and none is running, so one press cannot start a second
    // check beside the first. The 56 px above it are the row's 46 and a gap of 10.
    ui_button(ui, {x, a + 56, g, kButtonHeight}, checking ? "Checking..." : "Check now", kNormalButton, !checking && on,
              on ? "Asks GitHub for the latest release now (the launcher also checks each time it starts)."
                 : "Turn CHECK FOR UPDATES on first: while it is off the launcher makes no request.",
              [&app] { start_update_check(app); });
    update_status(app, x + g + 20, a + 56 + kNoteDrop, w - g - 20);
    return undo_row(app, ui, x, a + 56 + kButtonHeight, w);
}

// ---------------------------------------------------------------- [SECTION] Data folder

float settings_portable(App& app, Ui& ui, float x, float y, float w) {
    y += kGroupGap;
    y += section_heading(app, "Data folder", x + 4, y, w - 8);
    // Keeps its default value when the portable mode is not offered, which is why the test further
    // down asks for not_offered again before it reads status.on.
    portable::Status status;
    if (!app.portable.not_offered) {
        status = portable::status(app.portable.launcher_dir, false, false, false, app.portable.data_source,
                                  app.portable.install_writable, app.child.has_value());
        q9settings::Env::Portable row;
        row.available = true;
        row.on = status.on;
        // The reason is given only when the switch is blocked, so a row that can be changed
        // carries no explanation.
        row.reason = status.can_switch ? std::string() : status.why;
        setting_row(app, ui, q9settings::portable_row(row, true), x, y, w, kRowHeight,
                    [&app](size_t v) { portable_toggle(app, v != 0); });
        // Read straight after setting_row, so size - 1 is the widget just added. Nothing may be
        // added between the two lines.
        app.portable.row_index = static_cast<int32_t>(ui.widgets->size()) - 1;
        y += 56;
    }

    std::string in_use = utf8_of(app.data_dir);
    // Being switched on is not enough: the remark appears only when the data folder in use really
    // is the one beside the launcher.
    if (!app.portable.not_offered && status.on &&
        app.data_dir == q9native::save::portable_data_dir(app.portable.launcher_dir) && app.text) {
        in_use += " (" + tr_text(*app.text, "portable: the appdata folder beside the launcher") + ")";
    }
    const bool writable = app.portable.data_writable;
    if (!writable && app.text) {
        in_use += ". " + tr_text(*app.text, "It cannot be written: settings and saves are not kept.");
    }
    // Folder and remarks are already in their final language, so the joined line is verbatim. The
    // dot turns to the danger colour when the folder cannot be written.
    y += bullet_row(app, "In use", verbatim(in_use), x + 4, y, w - 8, writable ? palette::good : palette::danger, 10);

    const std::optional<portable::Record>& record = app.portable.record;
    if (record) {
        // One line for each old copy the record lists; without a record there are neither lines
        // nor the button below.
        for (const std::filesystem::path& copy : record->copies())
            y += bullet_row(app, "Old copy", verbatim(utf8_of(copy)), x + 4, y, w - 8, palette::text_faint, 10);
    }
    if (!app.portable.last_change.empty()) {
        const int32_t kind = app.portable.last_result;
        const SDL_FColor dot = kind == 1 ? palette::good : kind == 2 ? palette::danger : palette::text_faint;
        y += bullet_row(app, "Last change", app.portable.last_change, x + 4, y, w - 8, dot, 10);
    }
    if (record) {
        // The old copy can be removed only once the record says the game was started from the new
        // folder, and not while a portable job runs. Until then the old copy is still there to
        // fall back on.
        const bool may = record->started;
        ButtonRow row{&ui, x, y + 6, w, kButtonHeight, 16, x};
        button_row(
            row, "Remove the old copy...", kDangerButton, may && !app.portable.job,
            may ? "Deletes the folder your data was moved from (asks first). Your data in use is not touched."
                : "Start the game once from the new folder first: the old copy stays until then.",
            [&app] { confirm_portable_remove(app); }, 240);
        y = row.y + kButtonHeight;
    }
    return y;
}

// ---------------------------------------------------------------- [SECTION] Steam

float settings_steam(App& app, Ui& ui, float x, float y, float w) {
    y += kGroupGap;
    const float s = section_heading(app, "Steam", x + 4, y, w - 8);
    const float top = y + s;
    // Set by the press below. While it is true the button, the picture buttons and "Use the port's
    // art" are disabled, so the pictures cannot be changed from here during the work.
    const bool adding = app.steam_requested;

    const float f =
        std::min(std::max({bold_width(app, "Adding...") + 36, 200.0f, bold_width(app, "Add to Steam") + 36}), 0.4f * w);
    // The button's widget index is kept on App, and is new in each frame because the widget list
    // is.
    app.steam_button =
        ui_button(ui, {x, top, f, kButtonHeight}, adding ? "Adding..." : "Add to Steam", kNormalButton, !adding,
                  "Adds Vantor 3: Ruckmar to the Steam library of every account on this computer, with its own "
                  "cover, background and logo. Close Steam first: it rewrites its list of games when it closes.",
                  [&app] {
                      // The work runs after the next present, so that this
                      // frame first shows "Adding...".
                      app.steam_requested = true;
                      // Clears the last result, so an old failure is not taken for the outcome of
                      // this run.
                      app.steam_message.clear();
                  });
    // Running work comes first, then the last result, then the general hint.
    const std::string status = adding                       ? "Adding to Steam..."
                               : !app.steam_message.empty() ? app.steam_message
                                                            : "Big Picture and the Steam Deck then show it with its "
                                                              "own pictures.";
    float paragraph = 0;
    if (app.text) {
        const float room = w - f - 20;
        const float n = static_cast<float>(app.text->wrap(status, kNoteSize, room, false).size());
        paragraph = draw_paragraph(app, status, false, x + f + 20, top + std::max((44 - kNoteLine * n) / 2, 0.0f), room,
                                   kNoteSize, steam_colour(adding ? 0 : app.steam_message_kind));
    }
    // The picture buttons start below whichever is taller, the Add to Steam button or its text.
    const float r = top + std::max(paragraph, kButtonHeight) + 10;

    // Four equal columns with three 12 px gaps. The buttons fit the widest label but never exceed
    // a column: at w = 1000 a column is 241 px, and a 180 px label gives 216; at w = 600 the 141
    // px column decides.
    const float d = (w - 36) / 4;
    float e = std::min(d, 200.0f);
    for (const char* label : {"Cover image...", "Background image...", "Logo image...", "Use the port's art"}) {
        e = std::max(e, bold_width(app, label) + 36);
    }
    const float b = std::min(d, e);
    for (int i = 0; i < 3; ++i) {
        const Picture& p = kPictures[i];
        const float bx = x + static_cast<float>(i) * (b + 12);
        const std::string current = app.config.*p.path;
        // Kind and path are copied for the closure, because p and current are gone once the loop
        // has moved on.
        const DialogKind kind = p.kind;
        ui_button(ui, {bx, r, b, kButtonHeight}, p.label, kQuietButton, !adding, p.description,
                  [&app, kind, current] { choose_path(app, kind, current); });
        picture_caption(app, current, bx, r + 48, b);
    }
    // With no picture chosen there is nothing to forget, so the button is disabled.
    const bool any =
        !app.config.steam_cover.empty() || !app.config.steam_hero.empty() || !app.config.steam_logo.empty();
    ui_button(ui, {x + 3 * (b + 12), r, b, kButtonHeight}, "Use the port's art", kQuietButton, any && !adding,
              "Forgets the pictures you chose: the next Add to Steam uses the port's own cover, background and logo.",
              [&app] { use_port_art(app); });

    // The 44 px button, 4 px, the 17.82 px caption line and a 12 px gap. It does not follow
    // kNoteSize or kButtonHeight by itself.
    const float find = r + 77.82f;
    ui_button(ui, {x, find, std::min(std::max(bold_width(app, "Find art online...") + 36, 280.0f), w), kButtonHeight},
              "Find art online...", kQuietButton, true,
              "Opens the pictures that people shared on SteamGridDB for Vantor 3: Ruckmar in your browser. Download a "
              "cover, background or logo you like there, then choose it with the buttons above.",
              [&app] { find_art_online(app); });
    const float p = draw_paragraph(app,
                                   "Started from Steam, the game has Steam Input and the overlay, and Steam's desktop "
                                   "controller layout no longer clicks on the desktop while you play.",
                                   false, x, find + 56, w, kNoteSize, palette::text_faint);
    return find + 56 + p + 4;
}

// ---------------------------------------------------------------- [SECTION] Settings

void confirm_reset(App& app) {
    Modal m;
    m.title = "Reset every setting?";
    m.body =
        "Every PC setting goes back to its default (the High preset, a window, no frame limit), and the HD pack and "
        "music folders are cleared. Your saves are not touched.";
    m.buttons.push_back(ModalButton{"Reset", [&app] { reset_every_setting(app); }, true});
    m.buttons.push_back(ModalButton{"Cancel", {}, false});
    // Index 1 is Cancel, so confirming the dialog without moving first does not reset anything.
    // The order of the two push_back calls above has to match.
    m.focused = 1;
    open_modal(app, std::move(m));
}

// Builds the search address with the title percent-encoded byte by byte: "Vantor 3: Ruckmar" ends
// as Vantor%203%3A%20Ruckmar. A UTF-8 letter of two bytes becomes two escapes, and an empty title
// leaves the term empty.
std::string art_search_url(std::string_view title) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "https://www.steamgriddb.com/search/grids?term=";
    for (const char ch : title) {
        // char may be signed, and a byte above 127 would then be negative and index kHex out of
        // range below.
        const auto c = static_cast<unsigned char>(ch);
        // Plain ASCII ranges, so the result does not depend on the locale as isalnum would.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

// ---------------------------------------------------------------- [SECTION] The page

void page_settings(App& app, Ui& ui, float x, float y, float w) {
    const q9settings::Content content = settings_page_content(app);
    // Without tabs nothing is drawn, not even the launcher's own tab, and page_height stays as it
    // was.
    if (content.tabs.empty()) return;
    std::vector<std::string> labels;
    labels.reserve(content.tabs.size() + 1);
    for (const q9settings::Tab& tab : content.tabs) labels.push_back(tab.name);
    // Added last, so its index is content.tabs.size(): with six game tabs they are 0 to 5 and this
    // one is 6. The test below relies on it and treats every index past the game's tabs as the
    // launcher's.
    labels.emplace_back("LAUNCHER");
    const float strip = tab_strip(app, ui, x, y, w, labels, app.settings_tab,
                                  "The settings' groups, as in the game, and the launcher's own. Left / right (or "
                                  "PageUp / PageDown, LT / RT) switch them.");
    const float y0 = y + strip + 18;

    if (app.settings_tab < content.tabs.size()) {
        app.page_height = settings_tab_rows(app, ui, content.tabs[app.settings_tab], x, y0, w);
        return;
    }
    // The launcher's tab does not go through settings_tab_rows, so the position has to be cleared
    // here.
    app.settings_lang_row = -1;
    float end = settings_launcher(app, ui, x, y0, w);
    end = settings_portable(app, ui, x, end, w);
    end = settings_steam(app, ui, x, end, w);
    // The gap is added here because settings_group does not add it itself, unlike
    // settings_portable and settings_steam.
    app.page_height = settings_group(app, ui, x, end + kGroupGap, w);
}

}  // namespace q9launcher
