/*
 * Opens, draws and closes the launcher's own file list, whose whole state lives in app.browser.
 * file_browser fills that state for a kind of dialog; draw_file_browser then measures the button
 * labels, lays out the geometry and paints the panel, header, places, entries, help line and
 * buttons, in that order. The draw helpers take their rows from rectangles in the state, so the
 * layout has to run before them. act_on_browser carries out an outcome and may replace the list
 * with the path-entry dialog or with the handling of the chosen path.
 */
#include "app/file_browser_dialog.h"

#include <string_view>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/dialog_draw.h"
#include "app/hints.h"
#include "app/path_field.h"
#include "app/ui.h"
#include "core/paths.h"
#include "input/prompt.h"
#include "ui/draw.h"
#include "ui/folder_list.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// [SECTION] Helpers

bool empty_rect(const SDL_FRect& r) { return r.w <= 0 || r.h <= 0; }

// Requires pointer mode, so a mouse left lying over a row does not light it while the keyboard or
// a controller moves the focus.
bool hovered(const App& app, const SDL_FRect& r) { return app.pointer_mode && inside(r, app.pointer_x, app.pointer_y); }

// An unknown name falls back to cross, so a new hint button needs a line here or it shows the
// wrong symbol.
uint8_t pad_button(std::string_view name) {
    using q9replay::PadButton;
    PadButton b = PadButton::cross;
    if (name == "circle") b = PadButton::circle;
    if (name == "square") b = PadButton::square;
    if (name == "triangle") b = PadButton::triangle;
    if (name == "start") b = PadButton::start;
    if (name == "select") b = PadButton::select;
    return static_cast<uint8_t>(b);
}

// Two filled rounded rectangles: the tab, then the body.
void folder_icon(float x, float y, const SDL_FRect& tab, const SDL_FRect& body, SDL_FColor c) {
    draw::round_rect({x + tab.x, y + tab.y, tab.w, tab.h}, 2, c);
    draw::round_rect({x + body.x, y + body.y, body.w, body.h}, 2, c);
}

// [SECTION] Header

void draw_header(App& app, const BrowserState& s, const SDL_FRect& panel) {
    Text& text = *app.text;
    const float x = panel.x, w = panel.w;
    text.draw(text.elide(s.title, 22, w - 48, true), x + 24, 36, 22, palette::text, true);

    // Shortened at the front, so the innermost folder stays readable. The measuring uses verbatim
    // text at size 17, just as the drawing below does; otherwise the cut could miss the width.
    const std::string shown =
        elide_front(utf8_of(s.folder), w - 48, [&](std::string_view t) { return text.width(verbatim(t), 17, true); });
    text.draw(verbatim(shown), x + 24, 69.04f, 17, palette::accent_hot, true);

    const bool noted = !s.note.empty();
    // In the words of the device in use, as the hint bar below.
    const bool keys = hint_device(app) == 0 || !app.pad_mode;
    // A note takes the place of the hint. With keys in use, only kFilesShownNote is reworded and
    // other notes stay as they are; a hint without a key version falls back to the general one.
    const std::string line = noted ? (keys && s.note == kFilesShownNote ? keyboard_words(s.note) : s.note)
                                   : (keys && !s.hint_keys.empty() ? s.hint_keys : s.hint);
    if (line.empty()) return;
    // The dot gives the line's kind: a warning for any note, the good colour when hint_good is
    // exactly 1, faint for every other value.
    const SDL_FColor dot = noted ? palette::warning : s.hint_good == 1 ? palette::good : palette::text_faint;
    draw::disc(x + 30, 104.39f, 4.5f, dot);
    text.draw(text.elide_end(line, 13.5f, w - 68, false), x + 42, 95.48f, 13.5f,
              noted ? palette::text : palette::text_dim, false);
}

// [SECTION] Places

void draw_places(App& app, const BrowserState& s, const SDL_FRect& panel, float places_width) {
    Text& text = *app.text;
    text.draw("PLACES", panel.x + 28, 125.3f, 12.5f, palette::accent, true);
    // This path and each place's path go through normal_folder, so that they are compared in the
    // same form.
    const fs::path shown = normal_folder(s.folder);
    for (size_t i = 0; i < s.places.size() && i < s.place_rects.size(); ++i) {
        const SDL_FRect& row = s.place_rects[i];
        // An empty rectangle means that the layout gave this row no room, so it is neither drawn
        // nor hovered.
        if (empty_rect(row)) continue;
        const BrowsePlace& place = s.places[i];
        // Column 0 is the places and column 1 the entries; `place` keeps its value while the focus
        // is in the other column, so both must match.
        const bool focused = s.column == 0 && s.place == static_cast<int32_t>(i);
        if (focused) {
            draw::round_rect(row, 7, palette::accent);
        } else if (hovered(app, row)) {
            draw::round_rect(row, 7, palette::control_hot);
        }
        // The bar marks the folder on show, which need not be the focused place: the two can be on
        // different rows. On the focused row it changes colour, as accent on accent would not be
        // seen.
        if (normal_folder(place.path) == shown) {
            draw::rect({row.x + 3, row.y + 7, 3, 18}, focused ? palette::on_accent : palette::accent);
        }
        const SDL_FColor icon = focused ? palette::on_accent : palette::text_dim;
        if (place.is_drive) {
            draw::round_rect_outline({row.x + 12, row.y + 10, 17, 12}, 2, 1.5f, icon);
            draw::disc(row.x + 24.5f, row.y + 16, 1.6f, icon);
        } else {
            folder_icon(row.x + 12, row.y, {0, 9.92f, 6.72f, 3.2f}, {0, 11.84f, 16, 10.56f}, icon);
        }
        // A mounted drive's name is its mount folder's name, shown as it is.
        const bool mount = place.is_drive && !is_root_folder(place.path);
        const std::string name = mount ? verbatim(place.name) : place.name;
        text.draw(text.elide(name, 16, places_width - 46, true), row.x + 36, row.y + 5.44f, 16,
                  focused ? palette::on_accent : palette::text, true);
    }
}

// [SECTION] Entries

// The list on the panel's colour `under`.
void draw_entries(App& app, const BrowserState& s, const BrowserGeometry& g, SDL_FColor under) {
    Text& text = *app.text;
    const SDL_FRect& list = s.list_rect;
    draw::round_rect(list, 10, draw::over(under, palette::panel));
    // Also leaves before the scroll bar is drawn.
    if (s.entries.empty()) {
        text.draw(browser_empty_text(s.hidden_files), list.x + 18, 141.3f, 16, palette::text_dim, false);
        return;
    }
    for (size_t i = 0; i < s.entries.size() && i < s.entry_rects.size(); ++i) {
        const SDL_FRect& row = s.entry_rects[i];
        if (empty_rect(row)) continue;
        const BrowseEntry& entry = s.entries[i];
        // The selected entry stays marked while the places have the focus, but in the quieter
        // colour; only `lit` gives it the full accent. Moving back thus shows where the list was
        // left.
        const bool focused = s.selected == static_cast<int32_t>(i);
        const bool lit = focused && s.column == 1;
        if (focused) {
            draw::round_rect(row, 7, lit ? palette::accent : palette::control_hot);
        } else if (hovered(app, row)) {
            draw::round_rect(row, 7, draw::alpha(palette::control_hot, 0.7f));
        }
        // Files are faint when a folder is being chosen, since they are there only for
        // orientation. The lit row comes first, because its text must stand out from the accent.
        const SDL_FColor writing = lit                                ? palette::on_accent
                                   : entry.is_folder || s.choose_file ? palette::text
                                                                      : palette::text_faint;
        const float ix = row.x + 12, iy = row.y + 9;
        if (entry.is_folder) {
            folder_icon(ix, iy, {0, 2.16f, 7.56f, 3.6f}, {0, 4.32f, 18, 11.88f},
                        lit ? palette::on_accent : palette::accent_hot);
        } else {
            draw::round_rect_outline({ix + 2.7f, iy + 0.72f, 12.6f, 16.2f}, 2, 1.5f, writing);
            for (const float dy : {5.4f, 8.64f, 11.88f}) draw::rect({ix + 5.4f, iy + dy, 7.2f, 1.5f}, writing);
        }
        // Names from the disk must not be translated: a folder called "Cancel" has to keep its own
        // name.
        const std::string name = verbatim(entry.name);
        // The name starts 40 in and may take the row's width less 52, which leaves 12 at the
        // right: in a row 400 wide it runs from 40 to at most 388. elide and draw must get the
        // same size and flag, or the cut would not fit.
        text.draw(text.elide(name, 16, row.w - 52, entry.is_folder), row.x + 40, row.y + 7.44f, 16, writing,
                  entry.is_folder);
    }
    // Drawn after the rows so that the thumb lies on top of them.
    if (g.scroll_bar) draw::round_rect(g.scroll_thumb, 2, palette::accent);
}

// [SECTION] Hints and buttons

void draw_help(App& app, const BrowserState& s, const BrowserGeometry& g, bool pad_hints) {
    const float x = g.panel.x + 24, w = g.panel.w - 48;
    if (pad_hints) {
        std::vector<ButtonHint> hints;
        // The hints name their buttons in words; pad_button turns each into the value that
        // draw_hints expects.
        for (const BrowserHint& h : browser_pad_hints(s)) hints.push_back({{pad_button(h.button)}, h.label});
        draw_hints(app, hints, false, x, g.hint_top, w);
        return;
    }
    Text& text = *app.text;
    // Each word is translated on its own; the assembled line is shown as it is.
    const std::string line = verbatim(browser_key_help(s, [&](std::string_view word) { return tr_text(text, word); }));
    text.draw(text.elide(line, 16, w, false), x, g.hint_top + 4.44f, 16, palette::text_dim, false);
}

// The choose button appears only when a folder can be chosen; the other three are drawn in either
// case. A label changed here must be changed in draw_file_browser's measurements too.
void draw_buttons(App& app, const BrowserState& s) {
    if (s.choose_folder) draw_plain_button(app, s.choose_rect, browser_choose_label(s.kind), true);
    draw_plain_button(app, s.cancel_rect, "Cancel", false);
    draw_plain_button(app, s.type_rect, "Type a path...", false);
    draw_plain_button(app, s.up_rect, "Up a folder", false);
}

}  // namespace

// [SECTION] Opening, closing and outcomes

void file_browser(App& app, DialogKind kind, const std::string& current, const std::string& note) {
    // The memory-card places are only looked up for the save imports.
    const bool memcards = kind == DialogKind::ImportSave || kind == DialogKind::ImportFolderCard;
    const BrowserContext context =
        browser_context(app.launcher_dir, app.program_test,
                        memcards ? pcsx2_memcard_places(app.memcard_places) : std::vector<MemcardPlace>{});
    // Replaces the whole state, so nothing of a list opened before, such as its selection or
    // rectangles, remains.
    app.browser = open_file_browser(kind, current, note, context);
    app.browser_open = true;
}

// Resets the entries and rectangles too, so references into app.browser must not be used after
// this.
void close_file_browser(App& app) {
    app.browser = BrowserState{};
    app.browser_open = false;
}

// `outcome` must not be part of app.browser: two of the cases close the list first and read the
// kind, path or title afterwards.
void act_on_browser(App& app, const BrowserOutcome& outcome) {
    switch (outcome.action) {
        case BrowserOutcome::Stay: return;
        case BrowserOutcome::Close: close_file_browser(app); return;
        case BrowserOutcome::Choose:
            // Closed first: the chosen path's handling may open another list.
            close_file_browser(app);
            apply_chosen_path(app, outcome.kind, outcome.path);
            return;
        case BrowserOutcome::TypePath:
            // The list is closed before the question opens, so cancelling the path entry does not
            // bring the list back. Title and text travel in the outcome.
            close_file_browser(app);
            ask_path(app, outcome.kind, outcome.title, outcome.text);
            return;
    }
}

// [SECTION] Drawing

void draw_file_browser(App& app) {
    // Without a Text nothing can be measured, and so nothing laid out.
    if (!app.browser_open || !app.text) return;
    BrowserState& s = app.browser;
    Text& text = *app.text;
    const float W = app.ui_width, H = app.ui_height;
    // Needs an open controller besides pad_mode, which stays set when the last one is unplugged;
    // the help then changes to the keys.
    const bool pad_hints = app.pad_mode && !app.gamepads.empty();
    // These must be the same strings that draw_buttons draws, since the layout sizes the buttons
    // by them. The choose label is measured even when its button is not shown.
    const BrowserLabelWidths labels = {text.width(browser_choose_label(s.kind), 16, true),
                                       text.width("Cancel", 16, true), text.width("Type a path...", 16, true),
                                       text.width("Up a folder", 16, true)};
    // Runs every frame, so a resized window or a switch between controller and keys takes effect
    // at once. The calls below need its result.
    const BrowserGeometry g = lay_out_browser(s, W, H, pad_hints, labels);

    // The returned colour is what lies behind the list; draw_entries blends its own background
    // over it.
    const SDL_FColor under = draw_dialog_panel(app, g.panel);
    draw::round_rect_outline(g.panel, 16, 1, palette::divider);

    draw_header(app, s, g.panel);
    draw_places(app, s, g.panel, g.places_width);
    draw_entries(app, s, g, under);
    draw_help(app, s, g, pad_hints);
    draw_buttons(app, s);
}

}  // namespace q9launcher
