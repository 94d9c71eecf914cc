// The Mods page, page 7: the mods folder and a summary of the mods, the four
// folder buttons, the developer-mods switch, one card per mod in load order
// (its text, on/off, Move up, Move down and a code mod's settings; only the
// cards the window shows are drawn) and a closing paragraph. Every action
// reports in the App's mod_note.
//
// [SECTION] Texts and the top panel
// [SECTION] Actions
// [SECTION] The page
// [SECTION] The cards
#include <SDL3/SDL_rect.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/code_trust.h"
#include "app/frame.h"
#include "app/main_loop.h"
#include "app/mod_card.h"
#include "app/mod_set.h"
#include "app/pages.h"
#include "app/refresh.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/paths.h"
#include "mod/code_settings.h"
#include "mod/discover.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr float kX = kContentX;
constexpr float kRowValueMin = 150;  // the narrowest value column of a bullet row
constexpr int32_t kModRowId = 0x200000;

constexpr const char* kOrderText =
    "The game reads a file from the first mod in this list that has it and is on, else from your disc. Nothing is "
    "written to the disc or its folder.";
constexpr const char* kPreparingText =
    "The mods' patches are being applied and their files read: what is below may still change.";
constexpr const char* kNoneInstalled =
    "None installed. Put each mod in its own folder in the mods folder (a folder with a mod.ini), then Look again.";
constexpr const char* kClosing =
    "A mod replaces some of the game's files with its own (its data folder holds them at their disc paths) and may "
    "add new ones. Only the files of mods that are on are read, and only by the game: your disc image or folder "
    "stays as it is. The game's log names the mods it ran with and a hash of their files, so a bug report or a "
    "replay shows them. How to make one: docs/modding in the port's source.";

// ---------------------------------------------------------------- [SECTION] Texts and the top panel

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

struct HeaderTexts {
    std::string folder;     // the mods folder, verbatim
    std::string installed;  // "Installed: n, on: m." or the none-installed sentence
    size_t on = 0;          // order entries that are on
    std::string conflicts;  // empty without conflicts
};

// The conflicts line, empty without conflicts.
std::string conflicts_line(const App& app, const std::string& lang) {
    if (app.mod_conflicts.empty()) return {};
    std::set<std::string> ids;
    for (const q9mod::FileConflict& c : app.mod_conflicts) {
        ids.insert(c.winner);
        ids.insert(c.hidden.begin(), c.hidden.end());
    }
    const size_t n = app.mod_conflicts.size();
    // Two numbers: put together from translated pieces.
    return verbatim(q9settings::translate_count("{} file is in more than one mod that is on",
                                                "{} files are in more than one mod that is on", n, lang) +
                    " (" + q9settings::translate_count("{} mod", "{} mods", ids.size(), lang) +
                    "): " + q9settings::translate_text("the mod higher in the list wins.", lang) + " " +
                    q9settings::translate_text("Each card lists its own.", lang));
}

// The same, made again only when the mods' state or the language changed:
// the conflicts grow with the mods.
std::string conflicts_text(const App& app, const std::string& lang) {
    static uint64_t revision = 0;  // main thread only
    static std::string language;
    static std::string text;
    if (app.mod_view_revision == 0) return conflicts_line(app, lang);
    if (revision != app.mod_view_revision || language != lang) {
        text = conflicts_line(app, lang);
        revision = app.mod_view_revision;
        language = lang;
    }
    return text;
}

HeaderTexts header_texts(const App& app) {
    const std::string lang = language_of(app);
    HeaderTexts t;
    t.folder = verbatim(utf8_of(q9mod::mods_folder(app.data_dir)));
    for (const q9mod::OrderEntry& e : app.mod_order.entries) t.on += e.on ? 1 : 0;
    if (app.mods.empty()) {
        t.installed = kNoneInstalled;
    } else {
        t.installed = verbatim(q9settings::translate_format("Installed: {}", std::to_string(app.mods.size()), lang) +
                               ", " + q9settings::translate_format("on: {}", std::to_string(t.on), lang) + ".");
    }
    t.conflicts = conflicts_text(app, lang);
    return t;
}

// The panel's contents; measuring and drawing move b alike, so the rounded
// background drawn between the passes fits exactly.
float mods_header(App& app, float top, float x, float w, const HeaderTexts& t, bool draw) {
    float b = top + 20;
    const float heading = app.game_look ? 14.0f * 1.32f + 6 : 12.5f * 1.32f + 6;
    if (draw) section_heading(app, "Mods folder", x + 24, b, 0);
    b += heading;
    if (draw) draw_paragraph(app, t.folder, true, x + 24, b, w - 48, 18, palette::text);
    const float folder_lines = app.text ? static_cast<float>(app.text->wrap(t.folder, 18, w - 48, true).size()) : 1;
    b += folder_lines * 23.76f + 8;
    const auto row = [&](const char* label, const std::string& value, SDL_FColor dot) {
        if (draw) bullet_row(app, label, value, x + 24, b, w - 48, dot, 0);
        const float lines =
            app.text ? static_cast<float>(app.text->wrap(value, 16, w - 48 - 22 - kRowValueMin, false).size()) : 1;
        b += std::max(lines * 21.12f, 21.12f) + 10;
    };
    const SDL_FColor installed_dot = app.mods.empty() ? palette::text_faint : t.on ? palette::warning : palette::good;
    row("Installed", t.installed, installed_dot);
    row("Order", kOrderText, palette::text_faint);
    // Until the build ends, the conflicts and the cards' notes are the last
    // whole overlay's.
    if (overlay_build_shows(app)) row("Preparing", kPreparingText, palette::warning);
    if (!t.conflicts.empty()) row("Conflicts", t.conflicts, palette::warning);
    if (!app.mod_note.empty()) {
        row("Last change", app.mod_note, app.mod_note_failed ? palette::danger : palette::text_faint);
    }
    return b + 10;
}

// ---------------------------------------------------------------- [SECTION] Actions

q9mod::OrderEntry* entry_of(App& app, const std::string& id) {
    for (q9mod::OrderEntry& e : app.mod_order.entries) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// Whether the mod of the entry shows setting rows, and how many.
size_t setting_rows_of(const App& app, const q9mod::Mod& mod) {
    if (!mod.manifest.code.present && !mod.manifest.script.present) return 0;
    const auto it = app.mod_settings.find(mod.manifest.id);
    return it == app.mod_settings.end() ? 0 : it->second.size();
}

// The widgets a card registers: on/off, Move up, Move down and its setting
// rows; none for an entry whose mod is not installed.
int card_widget_count(const App& app, const q9mod::OrderEntry& entry) {
    const q9mod::Mod* mod = q9mod::find_mod(app.mods, entry.id);
    return mod ? 3 + static_cast<int>(setting_rows_of(app, *mod)) : 0;
}

void switch_mod(App& app, const std::string& id) {
    q9mod::OrderEntry* e = entry_of(app, id);
    if (!e) return;
    const q9mod::Mod* mod = q9mod::find_mod(app.mods, id);
    if (!e->on && mod && !code_trusted(app, *mod)) {
        ask_code_trust(app, {mod}, "Allow and turn on", [&app, id] {
            q9mod::OrderEntry* again = entry_of(app, id);
            if (!again || again->on) return;
            again->on = true;
            store_mod_order(app, "Turned on " + id + " (its code allowed to run).");
        });
        return;
    }
    e->on = !e->on;
    store_mod_order(app, (e->on ? "Turned on " : "Turned off ") + id + ".");
}

void move_mod(App& app, size_t i, bool up) {
    std::vector<q9mod::OrderEntry>& entries = app.mod_order.entries;
    if (up ? (i == 0 || i >= entries.size()) : i + 1 >= entries.size()) return;
    const size_t other = up ? i - 1 : i + 1;
    // The focus follows the moved card's button past the other card's widgets.
    const int passed = card_widget_count(app, entries[other]);
    std::swap(entries[i], entries[other]);
    store_mod_order(app, "Moved " + entries[other].id + (up ? " up." : " down."));
    app.focus = up ? std::max(0, app.focus - passed) : app.focus + passed;
}

void change_setting(App& app, const std::string& id, size_t j, uint64_t v) {
    const auto it = app.mod_settings.find(id);
    if (it == app.mod_settings.end() || j >= it->second.size() || v >= it->second[j].count) return;
    q9mod::SettingRow& row = it->second[j];
    row.value = static_cast<int32_t>(v);
    std::string err;
    const std::filesystem::path file = q9mod::settings_file(app.data_dir, id);
    if (!kept_unread(app, file, &err) && q9mod::save_values(file, id, it->second, &err)) {
        app.mod_note =
            id + ": " + row.label + " = " + q9mod::value_text(row, row.value) + ". Used from the next start.";
        app.mod_note_failed = false;
    } else {
        // Two parts that are not translated: put together from the translated rest.
        app.mod_note =
            verbatim(q9settings::translate_format("Cannot save {}'s settings:", id, language_of(app)) + " " +
                     q9settings::translate_text(err, language_of(app)));
        app.mod_note_failed = true;
    }
}

void look_again(App& app) {
    refresh_mods(app);
    const size_t n = app.mods.size();
    // Counted in the language's own plural form (French says "0 mod"), so
    // made in the language; English stays the plain text.
    const std::string lang = language_of(app);
    const std::string note = q9settings::translate_count("Read the mods folder again: {} mod.",
                                                         "Read the mods folder again: {} mods.", n, lang);
    app.mod_note = lang.empty() ? note : verbatim(note);
    app.mod_note_failed = false;
}

void flip_developer_mods(App& app) {
    app.settings.developer_mods = app.settings.developer_mods ? 0 : 1;
    save_settings(app, false);
    app.mod_note = app.settings.developer_mods ? "Developer mods on (also PC SETTINGS > MODS > DEVELOPER MODS)."
                                               : "Developer mods off.";
    app.mod_note_failed = false;
}

// ---------------------------------------------------------------- [SECTION] The page

// A code mod's setting as the settings row widget shows it.
q9settings::Row settings_row_of(const q9mod::SettingRow& s, size_t j) {
    q9settings::Row row;
    row.id = kModRowId + static_cast<int32_t>(j);
    row.kind = s.kind == q9mod::kToggle   ? q9settings::kToggle
               : s.kind == q9mod::kChoice ? q9settings::kChoice
                                          : q9settings::kCounted;
    row.label = verbatim(s.label);
    if (s.kind != q9mod::kSlider) {
        for (const std::string& name : s.value_names) row.values.push_back(verbatim(name));
    }
    row.value = s.value < 0 ? 0 : static_cast<uint64_t>(s.value);
    row.count = s.kind == q9mod::kSlider ? s.count : 0;
    if (s.kind == q9mod::kSlider) row.value_text = verbatim(std::to_string(row.value));
    if (!s.description.empty()) row.help = verbatim(s.description);
    row.flags = 0;
    row.swatch = q9settings::kNoColour;
    return row;
}

void folder_buttons(App& app, ButtonRow& row) {
    const fs::path folder = q9mod::mods_folder(app.data_dir);
    button_row(
        row, "Open mods folder", kPrimaryButton, true,
        "Opens the mods folder in the file manager (made when it is not there yet). Each mod is a folder in it.",
        [&app, folder] { open_folder(folder, app.mod_note); }, 250);
    button_row(
        row, "Look again", kNormalButton, true, "Reads the mods folder again (mods added or removed since).",
        [&app] { look_again(app); }, 170);
    button_row(
        row, "Add mod...", kNormalButton, true,
        "Installs a mod from a .q9mod or .zip file: unpacked into its own folder in the mods folder (checked first: "
        "nothing outside that folder is written). New mods are off.",
        [&app] { choose_path(app, DialogKind::ModFile, app.mod_source_folder); }, 190);
    button_row(
        row, "Add folder...", kNormalButton, true,
        "Installs a mod from a folder: copied into its own folder in the mods folder. A pack of the game's own files "
        "without a mod.ini (its DATA, PVEH or TRACKS folders) can be installed as a file-replacement mod.",
        [&app] { choose_path(app, DialogKind::ModFolder, app.mod_source_folder); }, 190);
}

float developer_button(App& app, Ui& ui, float y, float w) {
    const char* label = app.settings.developer_mods ? "Developer mods: On" : "Developer mods: Off";
    const float lw = app.text ? app.text->width(label, 16, true) : 0;
    ui_button(ui, {kX, y, std::min(std::max(lw + 36, 260.0f), w), 44}, label, kQuietButton, true,
              "For mod authors: code mods that say [code] platform = yes may then change the game's platform layer "
              "(the kernel, the disc and pad drivers). Leave it off unless a mod's author asks for it.",
              [&app] { flip_developer_mods(app); });
    return y + 66;
}

// ---------------------------------------------------------------- [SECTION] The cards

// The widths of a card's three buttons: their labels measured once a frame.
struct CardButtons {
    float on = 170;
    float up = 140;
    float down = 150;
};

CardButtons card_buttons(App& app) {
    CardButtons b;
    if (!app.text) return b;
    Text& text = *app.text;
    b.on = std::max({b.on, text.width("Turn off", 16, true) + 36, text.width("Turn on", 16, true) + 36});
    b.up = std::max(text.width("Move up", 16, true) + 36, b.up);
    b.down = std::max(text.width("Move down", 16, true) + 36, b.down);
    return b;
}

// A card's height from its text block's and its setting rows.
float card_height(float block, size_t settings) {
    float height = block + 40 + 14;
    if (settings > 0) height += 50.0f * static_cast<float>(settings) + 4;
    return height;
}

// Where each card of the order lies, kept from frame to frame. A card off
// the view takes the height of its text block as last laid out, while what
// that was made from stays (the App's mod_view_revision, the card's switch,
// the developer switch, the text's font, language and scale, the width), and
// what it last found in its files until mod_files_revision changes; a card
// in view looks at its files and is laid out every frame, so that what they
// say (its library, its code's consent) shows as soon as they change.
struct CardPlace {
    std::string id;         // the order entry's
    size_t mod = SIZE_MAX;  // its index in App::mods; SIZE_MAX: not installed, no card
    bool on = false;        // the entry's switch when measured
    size_t settings = 0;    // its setting rows
    float block = -1;       // mod_card's bottom less its top; < 0: not measured yet
    bool looked = false;    // `files` holds what its files said
    CardFiles files;
};

struct CardPlaces {
    uint64_t revision = 0;        // App::mod_view_revision; 0 matches none
    uint64_t files_revision = 0;  // App::mod_files_revision
    const Text* text = nullptr;
    std::string font;
    std::string language;
    float scale = 0;
    float width = 0;
    int developer = -1;
    std::vector<CardPlace> places;
};

bool same_measure(const CardPlaces& p, const App& app, float width) {
    const Text* t = app.text;
    return p.revision != 0 && p.revision == app.mod_view_revision && p.text == t && p.width == width &&
           p.developer == app.settings.developer_mods &&
           (!t || (p.font == t->font_path() && p.language == t->language && p.scale == t->scale));
}

// Whether every place still names its entry's mod where App::mods holds it.
bool places_hold(const CardPlaces& p, const App& app) {
    const std::vector<q9mod::OrderEntry>& entries = app.mod_order.entries;
    if (p.places.size() != entries.size()) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const CardPlace& place = p.places[i];
        if (place.id != entries[i].id) return false;
        if (place.mod != SIZE_MAX && (place.mod >= app.mods.size() || app.mods[place.mod].manifest.id != place.id)) {
            return false;
        }
    }
    return true;
}

// The places of the order's entries, found again.
void find_places(CardPlaces& kept, const App& app) {
    std::unordered_map<std::string_view, size_t> index;
    index.reserve(app.mods.size());
    for (size_t m = app.mods.size(); m-- > 0;) index[app.mods[m].manifest.id] = m;  // the first of an id wins
    kept.places.clear();
    for (const q9mod::OrderEntry& e : app.mod_order.entries) {
        CardPlace place;
        place.id = e.id;
        if (const auto found = index.find(e.id); found != index.end()) place.mod = found->second;
        kept.places.push_back(std::move(place));
    }
}

// The places of this frame's cards. Under another state every card is
// measured again; of another order, or with the mods read again, they are
// found again and their files looked at again.
CardPlaces& card_places(App& app, float width) {
    static CardPlaces kept;  // main thread only
    const bool hold = places_hold(kept, app);
    if (hold && same_measure(kept, app, width)) return kept;
    if (app.mod_view_revision == 0) touch_mod_view(app, true);
    const bool files_hold = hold && kept.files_revision == app.mod_files_revision;
    if (!hold) find_places(kept, app);
    for (CardPlace& place : kept.places) {
        place.block = -1;
        place.looked = place.looked && files_hold;
        place.settings = place.mod == SIZE_MAX ? 0 : setting_rows_of(app, app.mods[place.mod]);
    }
    kept.revision = app.mod_view_revision;
    kept.files_revision = app.mod_files_revision;
    kept.text = app.text;
    kept.font = app.text ? app.text->font_path() : std::string();
    kept.language = app.text ? app.text->language : std::string();
    kept.scale = app.text ? app.text->scale : 0;
    kept.width = width;
    kept.developer = app.settings.developer_mods;
    return kept;
}

// The card of order place i at top, its text block `block` high, built as
// `show` says (ui.h); returns the next card's top.
float mod_card_frame(App& app, Ui& ui, float top, float w, size_t i, const q9mod::OrderEntry& entry,
                     const q9mod::Mod& mod, const CardPlace& place, const CardButtons& buttons, RowShow show) {
    const float text_bottom = top + place.block;
    const size_t n = place.settings;
    const float height = card_height(place.block, n);
    const SDL_FRect on_rect{kX + 52, text_bottom, buttons.on, 40};
    const float up_x = kX + 52 + buttons.on + 16;
    const SDL_FRect up_rect{up_x, text_bottom, buttons.up, 40};
    const SDL_FRect down_rect{up_x + buttons.up + 16, text_bottom, buttons.down, 40};
    const auto setting_top = [&](size_t j) { return text_bottom + 40 + 10 + 50.0f * static_cast<float>(j); };
    if (show == RowShow::stub) {
        for (const SDL_FRect& r : {on_rect, up_rect, down_rect}) ui_stub(ui, r);
        for (size_t j = 0; j < n; ++j) ui_stub(ui, {kX + 52, setting_top(j), w - 76, 44});
        return top + height + 14;
    }
    ui.drawing = show == RowShow::drawn;
    if (ui.drawing) {
        draw::round_rect({kX, top, w, height}, 12, palette::panel);
        mod_card(app, top, kX, i, entry, mod, w - 48, true, &place.files);
    }

    const std::string id = entry.id;
    const size_t count = app.mod_order.entries.size();
    const bool problem = !mod.manifest.problems.empty();
    const std::string on_hint = problem    ? "This mod cannot be used: see its error."
                                : entry.on ? "The game stops using this mod from the next start."
                                           : "The game uses this mod from the next start.";
    ui_button(ui, on_rect, entry.on ? "Turn off" : "Turn on", entry.on ? kNormalButton : kPrimaryButton,
              !problem || entry.on, on_hint, [&app, id] { switch_mod(app, id); });
    ui_button(ui, up_rect, "Move up", kNormalButton, i > 0,
              "Earlier in the list: this mod wins over the ones below it when two have the same file.",
              [&app, i] { move_mod(app, i, true); });
    ui_button(ui, down_rect, "Move down", kNormalButton, i + 1 < count,
              "Later in the list: the mods above it win when two have the same file.",
              [&app, i] { move_mod(app, i, false); });
    if (const auto rows = app.mod_settings.find(id); n > 0 && rows != app.mod_settings.end()) {
        for (size_t j = 0; j < n && j < rows->second.size(); ++j) {
            setting_row(app, ui, settings_row_of(rows->second[j], j), kX + 52, setting_top(j), w - 76, 44,
                        [&app, id, j](size_t v) { change_setting(app, id, j, v); });
        }
    }
    ui.drawing = true;
    return top + height + 14;
}

// Every card of the order from y; returns the y below the last. Cards are
// drawn where the view shows them, registered near it or near the focus,
// and stubs elsewhere.
float mod_cards(App& app, Ui& ui, float y, float w) {
    CardPlaces& kept = card_places(app, w);
    const CardButtons buttons = card_buttons(app);
    const PageView view = page_view(app);
    const std::vector<q9mod::OrderEntry>& entries = app.mod_order.entries;
    // A card far below the view (a stub) that was not measured yet takes the
    // measured cards' mean height until a later frame measures it, at most
    // kFarMeasures a frame: wrapping every description of hundreds of mods
    // made the page's first frame several frames long. Cards in or near the
    // view, or near the focus, are measured at once, so what can be seen,
    // clicked or reached by a focus move lies where it will stay.
    constexpr int kFarMeasures = 48;
    int far_measures = 0;
    bool far_left = false;
    float measured_sum = 0;
    int measured = 0;
    const float reach = view.bottom - view.top;
    for (size_t i = 0; i < entries.size(); ++i) {
        CardPlace& place = kept.places[i];
        if (place.mod == SIZE_MAX) continue;
        const q9mod::OrderEntry& entry = entries[i];
        const q9mod::Mod& mod = app.mods[place.mod];
        bool looked_now = false;
        const auto measure = [&](bool look) {
            if (look || !place.looked) {
                place.files = card_files(app, mod);
                place.looked = looked_now = true;
            }
            place.block = mod_card(app, y, kX, i, entry, mod, w - 48, false, &place.files) - y;
            place.on = entry.on;
        };
        const int first = static_cast<int>(ui.widgets->size());
        const bool focus_near = near_focus(app, first, 3 + static_cast<int>(place.settings));
        if (place.block < 0 || place.on != entry.on) {
            const bool far = !focus_near && y >= view.bottom + reach;
            if (!far || far_measures < kFarMeasures) {
                far_measures += far ? 1 : 0;
                measure(false);
            } else {
                far_left = true;
            }
        }
        if (place.block < 0) {
            // Not measured yet: far below the view, a stub this frame.
            CardPlace guess = place;
            guess.block = measured > 0 ? measured_sum / static_cast<float>(measured) : 100.0f;
            y = mod_card_frame(app, ui, y, w, i, entry, mod, guess, buttons, RowShow::stub);
            continue;
        }
        measured_sum += place.block;
        ++measured;
        const RowShow show = row_show(view, y, y + card_height(place.block, place.settings), focus_near);
        // In view: its files looked at, and laid out again.
        if (show == RowShow::drawn && !looked_now) measure(true);
        y = mod_card_frame(app, ui, y, w, i, entry, mod, place, buttons, show);
    }
    if (far_left) want_frame_at(app, 0);
    return y;
}

}  // namespace

void page_mods(App& app, Ui& ui, float, float top, float w) {
    const HeaderTexts texts = header_texts(app);
    const float bottom = mods_header(app, top, kX, w, texts, false);
    draw::round_rect({kX, top, w, bottom - top}, 12, palette::panel);
    mods_header(app, top, kX, w, texts, true);

    ButtonRow row{&ui, kX, bottom + 22, w, 48, 16, kX};
    folder_buttons(app, row);
    float y = developer_button(app, ui, row.y + 48 + 12, w);

    y = mod_cards(app, ui, y, w) + 8;
    const float h = draw_paragraph(app, kClosing, false, kX + 4, y, w - 8, 13.5f, palette::text_faint);
    app.page_height = y + h;
}

}  // namespace q9launcher
