// The Game Data page: the card with the game data in use and its check, the
// five ways to choose or find it, why the port needs the player's copy, and
// the prototype cars (app/prototype_import.cpp) and the custom cars with the
// open car pack (app/custom_cars.cpp).
#include <functional>
#include <string>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/custom_cars.h"
#include "app/game_look.h"
#include "app/pages.h"
#include "app/path_field.h"
#include "app/prototype_import.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/chosen_path.h"
#include "core/paths.h"
#include "ui/draw.h"
#include "ui/game_data_panel.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

// [SECTION] The card

SDL_FColor colour(Tone tone) {
    switch (tone) {
        case Tone::Text: return palette::text;
        case Tone::Dim: return palette::text_dim;
        case Tone::Faint: return palette::text_faint;
        case Tone::Good: return palette::good;
        case Tone::Warning: return palette::warning;
        case Tone::Danger: return palette::danger;
    }
    return palette::text;
}

void draw_card(App& app, const GameDataPanel& card, float x, float y, float w) {
    draw::round_rect({x, y, w, card.bottom - y}, 12, palette::panel);
    section_heading(app, "Folder or disc image", card.heading_x, card.heading_y, w - 48);
    const PanelText& v = card.value;
    draw_paragraph(app, v.text, v.bold, v.x, v.y, v.width, v.size, colour(v.tone));
    Text& text = *app.text;
    for (const PanelItem& item : card.items) {
        if (item.found) {
            draw::check(item.mark_x, item.mark_y, 16, 2.4f, colour(item.mark));
        } else {
            draw::cross(item.mark_x, item.mark_y, 16, 2.4f, colour(item.mark));
        }
        const float nw = text.draw(item.name, item.name_x, item.y, 16, colour(item.name_tone), true);
        std::string what = tr_text(text, item.what);
        if (item.optional) what += " " + tr_text(text, "(optional)");
        text.draw(verbatim(what), item.name_x + nw + 9, item.y, 16, palette::text_dim, false);
    }
    for (const PanelDot& dot : card.dots) draw::disc(dot.x, dot.y, dot.radius, colour(dot.tone));
    for (const PanelText& line : card.lines) {
        draw_paragraph(app, line.text, line.bold, line.x, line.y, line.width, line.size, colour(line.tone));
    }
}

// [SECTION] The buttons' actions

void search_again(App& app) {
    const GameSearch search =
        search_game_again(app.launcher_dir, app.start_dir, app.program_test, app.config, config_file(app.data_dir));
    app.game_note = search.note;
    // Nothing elsewhere, but the card's green line says the data in use is
    // fine: "choose the folder" would contradict it.
    if (!search.found && app.game_check.ok)
        app.game_note = "Not found elsewhere in the usual places: the game data above stays in use.";
    if (!search.found) return;
    app.game_dir = search.remembered.game_data;
    app.game_check = search.remembered.check;
    load_game_look(app);
}

void open_game_folder(App& app) {
    std::string note;
    if (!open_folder(game_folder_to_open(app.game_dir), note)) app.game_note = note;
}

// The action of game_data_buttons' button of that index, in its order:
// choose folder, choose disc image, type a path, search again, open.
std::function<void()> action(App& app, int index) {
    switch (index) {
        case 0: return [&app] { choose_path(app, DialogKind::GameFolder, utf8_of(app.game_dir)); };
        case 1: return [&app] { choose_path(app, DialogKind::GameImage, utf8_of(app.game_dir)); };
        case 2: return [&app] { ask_path(app, DialogKind::GameFolder, kGameDataTypeTitle, utf8_of(app.game_dir)); };
        case 3: return [&app] { search_again(app); };
        default: return [&app] { open_game_folder(app); };
    }
}

}  // namespace

void page_game(App& app, Ui& ui, float x, float y, float w) {
    if (!app.text) return;
    Text& text = *app.text;
    const LineCount lines = [&text](std::string_view t, float size, bool bold, float width) {
        return text.wrap(t, size, width, bold).size();
    };
    const GameDataPanel card = game_data_panel(app.game_dir, app.game_check, app.game_note, x, y, w, lines);
    draw_card(app, card, x, y, w);

    ButtonRow row{&ui, x, card.bottom + 22, w, 48, 16, x};
    int index = 0;
    for (const PageButton& b : game_data_buttons(app.game_check)) {
        button_row(row, b.label, b.style, b.enabled, b.description, action(app, index++), b.min_width);
    }
    const float note_y = row.y + row.height + 22;
    const float end = note_y + draw_paragraph(app, kGameDataParagraph, false, x + 4, note_y, w - 8,
                                              kGameDataParagraphSize, palette::text_faint);
    const float beta_end = page_game_beta(app, ui, x, end + 26, w);
    app.page_height = page_game_custom(app, ui, x, beta_end + 22, w);
}

}  // namespace q9launcher
