// The Saves page, page 2: where the saves lie, the five save files with the
// one in use, and what can be done with them.
//
// [SECTION] The header and the folder buttons
// [SECTION] The save file rows
// [SECTION] Export, import, set aside and the unsaved copies
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/frame.h"
#include "app/pages.h"
#include "app/refresh.h"
#include "app/save_dialogs.h"
#include "app/save_pages.h"
#include "app/ui.h"
#include "core/paths.h"
#include "save/profile.h"
#include "save/save_card.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

namespace save = q9native::save;

// Everything is rebuilt in each frame: page_saves works down the page, and the helpers that take
// up a varying height return the y from which it goes on. The rows come from app.save_slots, so
// what they show is only as new as the last refresh. Button presses run closures that act on App
// or open a dialog. Those that finish at once leave their outcome in app.saves_note and
// app.saves_note_failed, which page_saves draws under the buttons in the colour that fits.
constexpr float kX = kContentX;

// The folder in use, made when it is the default one; the reason otherwise.
bool folder_ready(App& app, const fs::path& folder, std::string& err) {
    // An empty saves_dir in the config means the default folder, so the second argument is true
    // only when no folder was chosen. Callers test the result before they touch the folder and
    // show err when it is false.
    return save::saves_root_ready(folder, app.config.saves_dir.empty(), &err);
}

// ---------------------------------------------------------------- [SECTION] The header and the folder buttons

void open_save_folder(App& app) {
    // Worked out again at the press instead of being captured by the button, so it follows the
    // config as it stands then.
    const fs::path folder = saves_folder(app.data_dir, app.config.saves_dir);
    std::string err;
    if (!folder_ready(app, folder, err)) {
        app.saves_note = "Cannot open the folder: " + err;
        app.saves_note_failed = true;
        return;
    }
    if (!open_folder(folder, app.saves_note)) app.saves_note_failed = true;
}

// The title stands on the left and the button on the right; the path gets the room between them
// and is cut to it.
void header(App& app, Ui& ui, float y, float w, const fs::path& folder) {
    Text& text = *app.text;
    const float hw = text.draw("Save folder", kX, y, 16, palette::text, true);
    // At least 190 px, wider for a long label, but at most 40% of the page. A 200 px label on an
    // 800 px page gives 236; on a 400 px page the cap holds it to 160.
    const float bw = std::min(std::max(text_width(app, "Open save folder", 16, true) + 36, 190.0f), 0.4f * w);
    const float px = kX + std::max(hw + 14, 140.0f);
    // With w = 800, a 236 px button and a 90 px title, the path starts 140 px in and has 800 - 236
    // - 10 - 140 = 414 px.
    const float room = kX + w - bw - 10 - px;
    text.draw(text.elide(verbatim(utf8_of(folder)), 16, room, false), px, y, 16, palette::text_dim, false);
    ui_button(ui, {kX + w - bw, y - 10, bw, 42}, "Open save folder", kNormalButton, true,
              "Opens the folder in the file manager. Copy a profile-N.sav to take its three profiles to another "
              "computer.",
              [&app] { open_save_folder(app); });
}

// Returns the top of the caption's line.
float folder_buttons(App& app, Ui& ui, float y, float w, const fs::path& folder) {
    // An empty saves_dir stands for the default folder. The flag also enables the second button,
    // so going back to the default is offered only when there is something to go back from.
    const bool chosen = !app.config.saves_dir.empty();
    ButtonRow row{&ui, kX, y, w, 42, 16, kX};
    const std::string current = utf8_of(folder);
    button_row(
        row, "Choose save folder...", kNormalButton, true,
        "Keeps the saves in another folder: a cloud folder (OneDrive, Google Drive, Dropbox) or a network folder "
        "that another computer uses too. Used from the next start. Asks before copying your saves there.",
        [&app, current] { choose_path(app, DialogKind::SaveFolder, current); }, 230);
    button_row(
        row, "Use the default folder", kNormalButton, chosen,
        chosen ? "Back to the save folder beside the game's settings. Used from the next start. Asks before copying "
                 "your saves there."
               : "The default save folder is in use.",
        [&app] { choose_saves_folder(app, saves_folder(app.data_dir)); }, 230);
    // The caption follows the buttons 16 px on (the row's gap), or takes a
    // line of its own when less than 120 px are left there.
    float cx = row.next_x;
    float cy = row.y;
    // Two buttons 230 px wide with 16 px gaps put next_x at kX + 492. On a 600 px page that leaves
    // 108 px, so the caption moves down 46 px: the 42 px button and 4 px of air.
    if (kX + w - cx < 120) {
        // This x is a plain number, as are those in slot_row and unsaved_line. They do not follow
        // kX, so a change to kContentX needs them changed too.
        cx = 308;
        cy += 46;
    }
    const char* caption = chosen ? "Your chosen folder" : "The default folder";
    Text& text = *app.text;
    text.draw(text.elide(caption, 13.5f, kX + w - cx, false), cx, cy + 12.09f, 13.5f,
              chosen ? palette::accent : palette::text_faint, false);
    // Includes any wrapping of the buttons or the caption, so the save file rows that page_saves
    // places from it move down as well.
    return cy;
}

// ---------------------------------------------------------------- [SECTION] The save file rows

std::string detail_line(App& app, const SaveSlot& slot) {
    const std::string n = std::to_string(slot.number);
    const std::string& lang = app.text->language;
    // The .sav is tested before the folder: a slot that has both is described by its .sav.
    if (slot.is_file) {
        std::string line = "profile-" + n + ".sav   |   " + format_bytes(slot.size);
        if (slot.has_time) line += "   |   " + q9settings::translate_format("saved {}", format_time(slot.time), lang);
        return verbatim(line);
    }
    if (slot.is_folder) {
        return verbatim(q9settings::translate_format(
            "An older profile-{} folder (read; saved as a .sav at the first save)", n, lang));
    }
    return "Empty: the game makes it at its first save";
}

void use_slot(App& app, int slot) {
    const fs::path folder = saves_folder(app.data_dir, app.config.saves_dir);
    std::string err;
    // The slot is written only after the folder is ready. Either failure leaves its reason in err,
    // so one message serves both.
    if (folder_ready(app, folder, err) && save::write_active_slot(folder, slot, &err)) {
        app.saves_note = "File " + std::to_string(slot) + " is used from the next start.";
        app.saves_note_failed = false;
    } else {
        app.saves_note = "Cannot write active-slot.txt: " + err;
        app.saves_note_failed = true;
    }
    // Needed after a failure as well as a success: the rows draw app.save_slots, not the files,
    // and would otherwise go on showing the state from before the press.
    refresh(app);
}

void slot_row(App& app, Ui& ui, const SaveSlot& slot, float y, float w) {
    const SDL_FRect r{kX, y, w, 50};
    Widget widget;
    widget.rect = r;
    widget.description = "Press to use file " + std::to_string(slot.number) +
                         " from the next start. Each file holds three profiles of its own.";
    // The number is copied because slot refers to an element of app.save_slots, which the refresh
    // in use_slot can replace while the press is being handled.
    const int number = slot.number;
    widget.on_press = [&app, number] { use_slot(app, number); };
    // The widget is added before anything is drawn, since the index it gets is what tells whether
    // this row has the focus.
    const int index = ui_add(ui, std::move(widget));
    const bool focused = shows_focus(app, index);

    // Focus wins over hover, and hover over the plain panel. The file in use is marked separately
    // by the outline, the filled ring and the badge, so a row can show both states.
    draw::round_rect(r, 10, focused ? palette::control_hot : shows_hover(app, r) ? palette::control : palette::panel);
    if (slot.active) draw::round_rect_outline(r, 10, 1.5f, draw::alpha(palette::accent, 0.8f));
    if (focused) draw::rect({kX, y + 8, 3, 34}, palette::accent);
    draw::ring(332, y + 25, 10, 2, slot.active ? palette::accent : palette::text_faint);
    if (slot.active) draw::disc(332, y + 25, 5, palette::accent);

    Text& text = *app.text;
    text.draw(verbatim(q9settings::translate_format("File {}", std::to_string(slot.number), text.language)), 356, y + 4,
              18, palette::text, true);
    // A problem text replaces the size and time. The reason itself is not shown here; for the file
    // in use it goes to the set aside dialog.
    const bool damaged = !slot.problem.empty();
    const std::string detail = damaged ? std::string("Can't be played: damaged or unreadable") : detail_line(app, slot);
    // 162 px are held back for the indent and the badge on every row, also those without a badge,
    // so the texts are all cut at the same place.
    text.draw(text.elide(detail, 13.5f, w - 162, false), 356, y + 28, 13.5f,
              damaged ? palette::danger : palette::text_dim, false);
    if (slot.active) {
        // The badge is measured from its label, so its width follows the text, and its right edge
        // stays 16 px inside the row. 13 px above and below its 24 px centre it in the 50 px row.
        const float bw = text_width(app, "IN USE", 13.5f, true) + 20;
        const SDL_FRect badge{kX + w - 16 - bw, y + 13, bw, 24};
        draw::round_rect(badge, 12, palette::accent);
        text.draw("IN USE", badge.x + 10, badge.y + 3.09f, 13.5f, palette::on_accent, true);
    }
}

// ---------------------------------------------------------------- [SECTION] Export, import, set aside and the unsaved copies

// Returns the y below the row's last line.
float file_buttons(App& app, Ui& ui, float y, float w, int active, const SaveSlot* slot) {
    const std::string n = std::to_string(active);
    // slot is null when no file is marked as in use, which counts as nothing to export. An older
    // folder save can be exported as well as a .sav.
    const bool can_export = slot && (slot->is_file || slot->is_folder);
    ButtonRow row{&ui, kX, y, w, 46, 16, kX};
    const std::string proposed = "Vantor3-file-" + n + ".sav";
    button_row(
        row, verbatim(q9settings::translate_format("Export file {}...", n, app.text->language)), kNormalButton,
        can_export,
        can_export ? "Writes the file in use to a .sav file of your choice (a copy: the game keeps using its "
                     "own)."
                   : "The file in use is empty: nothing to export.",
        [&app, proposed] { choose_path(app, DialogKind::ExportSave, proposed); }, 230);
    // Stays enabled when the file in use is empty, because importing needs nothing to replace. The
    // flag given to confirm_import tells the two import buttons apart: false for a single file,
    // true for a folder card.
    button_row(
        row, verbatim(q9settings::translate_format("Import into file {}...", n, app.text->language)), kNormalButton,
        true,
        "Replaces the file in use with a saved game: a .sav, a PS2 save (.psu, .max) or a PCSX2 memory card "
        "(.ps2). PCSX2's card is usually Mcd001.ps2 in its memcards folder. Asks first.",
        [&app] { confirm_import(app, false); }, 250);
    button_row(
        row, "Import a folder card...", kNormalButton, true,
        "Replaces the file in use with the Vantor 3 save on a PCSX2 folder memory card. Asks first.",
        [&app] { confirm_import(app, true); }, 250);
    // Counted from row.y, not y, because the three buttons may have wrapped onto further lines.
    return row.y + 46;
}

float set_aside_button(App& app, Ui& ui, float y, float w, const SaveSlot& slot) {
    const std::string n = std::to_string(slot.number);
    const std::string label =
        verbatim(q9settings::translate_format("Set aside file {} and start fresh...", n, app.text->language));
    // At least 360 px, but never wider than the page, whatever the length of the label.
    const float bw = std::min(std::max(text_width(app, label, 16, true) + 36, 360.0f), w);
    const int number = slot.number;
    // Number and reason are copied into the closure, so the press does not depend on the slot
    // still being in app.save_slots.
    const std::string why = slot.problem;
    ui_button(ui, {kX, y, bw, 46}, label, kDangerButton, true,
              "Renames profile-" + n +
                  ".sav in the save folder (kept, not deleted) so that the game starts this file empty. Asks first.",
              [&app, number, why] { confirm_set_aside(app, number, why); });
    return y + 62;
}

// The file's name stands on the left and the two buttons on the right; the explanation wraps in
// what is left between them and sets the height.
float unsaved_line(App& app, Ui& ui, float y, float w, const SaveSlot& slot, const UnsavedCopy& copy) {
    Text& text = *app.text;
    const fs::path path = path_from_utf8(copy.path);
    // Without a known time the file's name stands in, so the sentence below still says which copy
    // is meant.
    const std::string when = copy.has_time ? format_time(copy.time) : utf8_of(path.filename());
    const float lw =
        text.draw(verbatim(q9settings::translate_format("File {}", std::to_string(slot.number), text.language)), 308, y,
                  16, palette::text, true);
    // Both buttons take the width of the longer label, and at least 120 px. Labels of 50 and 70 px
    // need 86 and 106, so both become 120.
    const float bw =
        std::max({text_width(app, "Use it", 16, true) + 36, 120.0f, text_width(app, "Leave it", 16, true) + 36});
    const float leave_x = kX + w - bw;
    const float use_x = leave_x - 12 - bw;
    const int number = slot.number;
    ui_button(ui, {use_x, y - 4, bw, 38}, "Use it", kNormalButton, true,
              "Makes it this file's save; the current one is kept as a backup (.bak and backups). Asks first.",
              [&app, number, path, when] { confirm_use_unsaved(app, number, path, when); });
    ui_button(ui, {leave_x, y - 4, bw, 38}, "Leave it", kNormalButton, true,
              "Hides this line; the file stays in the save folder.",
              [&app, path] { remember_unsaved_left(app, path); });
    const float px = 308 + lw + 14;
    const float ph = draw_paragraph(
        app, "Progress from " + when + " was saved beside it, because the file changed while the game was running.",
        false, px, y, use_x - 12 - px, 13.5f, palette::warning);
    // The line is at least as high as its buttons: a 20 px paragraph moves the next line down 38 +
    // 14 = 52 px, a 60 px one 74.
    return y + std::max(ph, 38.0f) + 14;
}

}  // namespace

// The x that is passed in is ignored: this page draws from kX and the fixed positions.
void page_saves(App& app, Ui& ui, float, float y, float w) {
    // Must stay first, since the helpers use app.text without testing it. Without text nothing is
    // drawn and page_height keeps its value.
    if (!app.text) return;
    const fs::path folder = saves_folder(app.data_dir, app.config.saves_dir);
    header(app, ui, y, w, folder);
    const float caption_y = folder_buttons(app, ui, y + 46, w, folder);

    float ry = caption_y + 56;
    // The file in use as the last refresh read active-slot.txt: a frame
    // reads no file.
    const SaveSlot* active_slot = nullptr;
    // Rows are 50 px high with 6 px between them. active_slot points into app.save_slots and is
    // used in this frame only; the closures copy what they need from it.
    for (const SaveSlot& slot : app.save_slots) {
        slot_row(app, ui, slot, ry, w);
        if (slot.active) active_slot = &slot;
        ry += 56;
    }
    // With no file marked as in use the labels speak of file 1, while the null pointer keeps
    // export disabled.
    const int active = active_slot ? active_slot->number : 1;
    float cy = file_buttons(app, ui, ry + 14, w, active, active_slot) + 16;
    // Offered for the file in use alone: another damaged file shows its state in its row but gets
    // no button.
    if (active_slot && !active_slot->problem.empty()) cy = set_aside_button(app, ui, cy, w, *active_slot);

    // Goes through every file, not just the one in use, and shows one copy at most for each.
    for (const SaveSlot& slot : app.save_slots) {
        if (const auto copy = first_unsaved_not_left(app, slot)) cy = unsaved_line(app, ui, cy, w, slot, *copy);
    }
    if (!app.saves_note.empty()) {
        cy += draw_paragraph(app, app.saves_note, false, 308, cy, w - 8, 16,
                             app.saves_note_failed ? palette::danger : palette::good) +
              6;
    }
    cy += draw_paragraph(app,
                         "The game saves by itself to the file in use (its three profiles inside). Choose another file "
                         "to keep separate profiles; a new one starts empty. A save folder in the cloud or on the "
                         "network can be shared by two computers: play on one at a time, and let the folder sync "
                         "before starting on the other.",
                         false, 308, cy, w - 8, 13.5f, palette::text_faint);
    // This is the y at which the content ends, not a distance from the y passed in.
    app.page_height = cy;
}

}  // namespace q9launcher
