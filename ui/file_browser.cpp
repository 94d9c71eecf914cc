// The launcher's own file list (ui/file_browser.h): helpers and the
// status line's hint, opening a folder, the actions of Select, Back,
// Start, keys, clicks and the wheel, and the panel's geometry and texts.
//
// [SECTION] Helpers and the hint
// [SECTION] Opening
// [SECTION] Actions
// [SECTION] Geometry and texts
#include "ui/file_browser.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/paths.h"
#include "save/user_data.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// ---------------------------------------------------------------- [SECTION] Helpers and the hint

bool folder_at(const fs::path& path) {
    // With an error_code the query reports failure as false instead of throwing, so a missing or
    // unreadable path simply counts as no folder.
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// Left and top edges belong to the rectangle, right and bottom do not, so two rows that touch
// can't both be hit. A rectangle without size is never hit, which is how rows and buttons that
// were not laid out stay unclickable.
bool hits(const SDL_FRect& r, float x, float y) {
    return r.w > 0 && r.h > 0 && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

// The index of the active column and the column's length.
int32_t& active_index(BrowserState& s) { return s.column == 1 ? s.selected : s.place; }
int32_t active_count(const BrowserState& s) {
    return static_cast<int32_t>(s.column == 1 ? s.entries.size() : s.places.size());
}
// Pulls the active index back into its column after a move. An empty column gives 0, which is then
// no valid index, so code that reads the entry still has to check the size.
void clamp_active(BrowserState& s) {
    int32_t& index = active_index(s);
    index = std::clamp(index, 0, std::max(active_count(s) - 1, 0));
}

// A page moves one row less than is visible, so one row stays on screen as an anchor: 11 rows step
// by 10. With fewer than 3 rows it steps by 1.
int32_t page_step(const BrowserState& s) { return s.page_rows >= 3 ? s.page_rows - 1 : 1; }

BrowserOutcome choose(DialogKind kind, const fs::path& path) {
    BrowserOutcome out;
    out.action = BrowserOutcome::Choose;
    out.kind = kind;
    out.path = utf8_of(path);
    return out;
}

BrowserOutcome closed() {
    BrowserOutcome out;
    out.action = BrowserOutcome::Close;
    return out;
}

// The plus marks a count taken from a listing that was cut off, so the true number may be higher:
// 40 becomes "40+".
std::string count_text(uint64_t n, bool more) { return std::to_string(n) + (more ? "+" : ""); }

// What the folder shown means for the kind (the status line's hint).
void set_hint(BrowserState& s, const ProgramTest& program) {
    uint64_t files = 0;
    for (const BrowseEntry& e : s.entries) files += e.is_folder ? 0 : 1;
    // Sets the pad wording and the keyboard wording together so that they can't drift apart. The
    // keyboard form has to be made first, because the text is moved from on the next line.
    auto say = [&](std::string text, bool good) {
        s.hint_keys = keyboard_words(text);
        s.hint = std::move(text);
        s.hint_good = good ? 1 : 0;
    };
    // A hint holding a name from the disk: only the words around it change.
    auto say_around = [&](const std::string& head, const std::string& name, const std::string& tail, bool good) {
        // The first call also rewrites key words inside the name, so hint_keys is then built again
        // from the parts. A folder called "Start" thus keeps its name, while the "Start" in the
        // tail becomes "Space".
        say(head + name + tail, good);
        s.hint_keys = keyboard_words(head) + name + keyboard_words(tail);
    };
    // Picks a hint by whether the listing holds at least one file. The text for an empty result is
    // never marked good; some_good decides for the other.
    auto by_files = [&](const char* some, bool some_good, const char* none) {
        if (files > 0)
            say(some, some_good);
        else
            say(none, false);
    };
    switch (s.kind) {
        case DialogKind::HdPack:
            if (files > 0)
                say(count_text(files, s.truncated) + (files == 1 ? " image" : " images") +
                        " (.dds / .png) in this folder. Start chooses it.",
                    true);
            else
                say("No .dds / .png images directly in this folder. A pack keeps them in subfolders: choose its "
                    "SLUS-58291 folder or the folder above it.",
                    false);
            break;
        case DialogKind::GameFolder:
        case DialogKind::GameImage: {
            // The order of the tests matters: game files in the folder itself win, then game files
            // found in a folder below it, and the count of listed files decides only when the
            // check found neither.
            const GameCheck check = check_game_folder(s.folder, program);
            if (check.ok)
                say("The game's files are here: Start chooses this folder.", true);
            else if (!check.found_in.empty())
                say_around("The game's files are in ", utf8_of(check.found_in.filename()), " here: Start chooses it.",
                           true);
            else
                by_files("Disc images here: A on one chooses it. Or open the folder you copied the disc's files into.",
                         false,
                         "No game files here: open the folder you copied the disc's files into, or a folder with your "
                         "disc image.");
            break;
        }
        case DialogKind::ExportSave: say_around("Start saves ", s.save_name, " into this folder.", false); break;
        case DialogKind::ImportSave:
            // A first-slot card is looked for before the plain file count, so a folder that has
            // one gets the more precise advice.
            if (!first_slot_card(s.folder).empty())
                say("PCSX2's memory cards: the card in its first slot is Mcd001.ps2. A on it chooses it.", true);
            else
                by_files("A on a file chooses it.", false, "No such files in this folder.");
            break;
        case DialogKind::ImportFolderCard: say("Open the folder card's folder, then Start.", false); break;
        case DialogKind::MusicFolder:
            if (files > 0)
                say(count_text(files, s.truncated) + (files == 1 ? " song" : " songs") +
                        " in this folder (its subfolders count too). Start chooses it.",
                    true);
            else
                say("No songs directly in this folder (its subfolders count too). Start chooses it.", false);
            break;
        case DialogKind::ModFile:
        case DialogKind::SteamCover:
        case DialogKind::SteamBackground:
        case DialogKind::SteamLogo: by_files("A on a file chooses it.", false, "No such files in this folder."); break;
        case DialogKind::LanguageDisc:
            by_files("Disc images here: A on one copies its languages (a European copy of the game).", true,
                     "No disc images here: open the folder that holds your European disc image.");
            break;
        case DialogKind::SaveFolder:
            if (q9native::save::has_saves(s.folder))
                say("Saves are in this folder: Start uses them.", true);
            else
                say("No saves in this folder yet: Start chooses it (your saves can be copied into it).", false);
            break;
        case DialogKind::ModFolder:
            say("Open the mod's folder, then Start: it is copied into the mods folder.", false);
            break;
        case DialogKind::XboxImage:
            by_files("Disc images here: A on one imports its textures.", true,
                     "No disc images here: open the folder that holds your Xbox disc image.");
            break;
        case DialogKind::PrototypeImage:
            by_files("Disc images here: A on one imports its prototype cars.", true,
                     "No disc images here: open the folder that holds your prototype disc image.");
            break;
        case DialogKind::PrototypeCar:
            by_files("Car files here: A on one imports it.", true,
                     "No car files here: open the folder that holds them.");
            break;
        case DialogKind::PrototypeFolder:
            say("Start imports every car file in the folder shown and its folders.", false);
            break;
        case DialogKind::CarModFolder:
            say("Open the car mod's folder, then Start: its cars are copied into the custom cars folder.", false);
            break;
        case DialogKind::CarPack:
            by_files("A on the pack's .zip chooses it; or open the pack's folder, then Start.", false,
                     "Open the pack's folder, then Start.");
            break;
    }
}

// True when the match is not part of a longer word: neither neighbour may be a letter or
// underscore, and the ends of the text count as edges. "Start:" passes, "Starts" does not. Digits
// and bytes outside ASCII count as edges too.
bool word_edge(std::string_view text, size_t at, size_t length) {
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    return (at == 0 || !letter(text[at - 1])) && (at + length >= text.size() || !letter(text[at + length]));
}

// Focuses the next entry after the selected one (wrapping) whose name
// begins with the key's character, ASCII case ignored.
void type_ahead(BrowserState& s, char key) {
    const auto n = static_cast<int32_t>(s.entries.size());
    // Starts one past the selection and ends on the selection itself. With 5 entries and row 3
    // selected it visits 4, 0, 1, 2, 3, so pressing a key repeatedly cycles through the matches
    // and a lone match stays selected. An empty list skips the loop, and with it the division by
    // zero.
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t i = (std::max(s.selected, 0) + k) % n;
        const std::string& name = s.entries[size_t(i)].name;
        if (name.empty()) continue;
        char first = name.front();
        // Only the name's letter is folded to lower case, so the key must arrive in lower case
        // already, as browser_key passes it.
        if (first >= 'A' && first <= 'Z') first = char(first - 'A' + 'a');
        if (first == key) {
            s.selected = i;
            s.column = 1;
            s.keep_in_view = true;
            return;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Opening

BrowserContext browser_context(const fs::path& launcher_dir, const ProgramTest& program,
                               std::vector<MemcardPlace> memcards) {
    BrowserContext c;
    c.launcher_dir = launcher_dir;
    c.home = user_folder(SDL_FOLDER_HOME);
    c.desktop = user_folder(SDL_FOLDER_DESKTOP);
    c.documents = user_folder(SDL_FOLDER_DOCUMENTS);
    c.downloads = user_folder(SDL_FOLDER_DOWNLOADS);
    c.music = user_folder(SDL_FOLDER_MUSIC);
    c.memcards = std::move(memcards);
    c.program = program;
    c.mount_user = mount_user();
    return c;
}

// Works out a start folder from the current choice, falls back to known folders when that leads
// nowhere, builds the places column and opens the first folder that can be listed. A note from the
// caller is shown once the browser is open.
BrowserState open_file_browser(DialogKind kind, const std::string& current, const std::string& note,
                               const BrowserContext& context) {
    BrowserState s;
    const KindRules rules = kind_rules(kind);
    s.kind = kind;
    s.title = rules.title;
    s.extensions = rules.extensions;
    s.choose_file = rules.choose_file;
    s.choose_folder = rules.choose_folder;

    const bool save_import = kind == DialogKind::ImportSave || kind == DialogKind::ImportFolderCard;
    fs::path start, select;
    // For an export, current is a file name and not a path. The start folder therefore stays empty
    // here and is settled by the fallback below.
    if (kind == DialogKind::ExportSave) {
        s.save_name = current.empty() ? "Vantor3-save.sav" : current;
    } else {
        start = path_from_utf8(current);
        // When the current choice is a file, the browser opens its folder and puts the selection
        // on the file.
        if (regular_file_at(start)) {
            select = start;
            start = start.parent_path();
        }
    }
    // Without a current choice, a save import starts in the first known memory card folder. Only
    // ImportSave also preselects a card file, and only if the current choice has not already named
    // one.
    if (save_import) {
        if (start.empty() && !context.memcards.empty()) start = context.memcards.front().folder;
        if (kind == DialogKind::ImportSave && select.empty() && !start.empty()) select = first_slot_card(start);
    }
    while (!start.empty() && !folder_at(start) && !is_root_folder(start)) start = parent_folder(start);
    // The climb above stops at the nearest existing ancestor or at a root, so a deleted /a/b/c
    // opens /a if that is what remains. This test catches an empty start and a root that isn't
    // there.
    if (!folder_at(start)) {
        start = kind == DialogKind::ExportSave ? context.documents : context.home;
        if (!folder_at(start)) start = context.launcher_dir;
    }

    std::vector<BrowsePlace> given;
    // Offered only when the caller passed a choice. It uses the folder after the climb and the
    // fallbacks, so it leads to where the browser starts even if the stored path is gone.
    if (kind != DialogKind::ExportSave && !current.empty())
        given.push_back({"Current choice", select.empty() ? start : select.parent_path(), false});
    if (save_import)
        for (const MemcardPlace& m : context.memcards) given.push_back({m.name, m.folder, false});
    given.push_back({"Home", context.home, false});
    given.push_back({"Desktop", context.desktop, false});
    given.push_back({"Documents", context.documents, false});
    given.push_back({"Downloads", context.downloads, false});
    if (kind == DialogKind::MusicFolder) given.push_back({"Music", context.music, false});
    given.push_back({"Launcher folder", context.launcher_dir, false});
    s.places = browse_places(given, context.mount_roots, context.mount_user);

    // The attempts are chained by short circuit: home is tried only if the start folder can't be
    // listed, and the launcher's folder only if home fails too.
    if (!browser_open_folder(s, start, select, context.program) &&
        !browser_open_folder(s, context.home, {}, context.program))
        browser_open_folder(s, context.launcher_dir, {}, context.program);
    // This must come after opening, because a successful browser_open_folder clears the note.
    if (!note.empty()) s.note = note;
    return s;
}

// Lists the folder and, on success, replaces the view: entries, selection, scroll position, active
// column and hint. On failure it returns false and changes nothing but the note, so the user stays
// in the folder that was shown before.
bool browser_open_folder(BrowserState& s, const fs::path& folder, const fs::path& select, const ProgramTest& program) {
    FolderListing listing = list_folder(folder, s.extensions, kBrowseLimit);
    if (!listing.ok) {
        s.note = "Cannot open " + utf8_of(folder) + ": " + listing.error;
        return false;
    }
    s.note.clear();
    s.folder = folder;
    s.entries = std::move(listing.entries);
    s.hidden_files = listing.hidden_files;
    s.truncated = listing.truncated;
    s.selected = 0;
    s.first_row = 0;
    s.keep_in_view = true;
    if (!select.empty()) {
        // Compares the last path component only, so a different spelling of the parent folder does
        // no harm. If nothing matches, the selection stays on the first row.
        const fs::path name = select.filename();
        for (size_t i = 0; i < s.entries.size(); ++i)
            if (s.entries[i].path.filename() == name) s.selected = static_cast<int32_t>(i);
    }
    s.column = 1;
    s.hint.clear();
    s.hint_keys.clear();
    s.hint_good = 0;
    // Comes last because the hint is derived from the folder, entries and truncated flag stored
    // above. The old hint texts are cleared first, so none of them can survive from the previous
    // folder.
    set_hint(s, program);
    return true;
}

// ---------------------------------------------------------------- [SECTION] Actions

std::string keyboard_words(std::string_view pad_words) {
    // Copies the text and swaps whole-word pad names for key names: "A on one chooses it" becomes
    // "Enter on one chooses it", and "Start:" becomes "Space:". Everything else is copied byte by
    // byte, which leaves UTF-8 intact.
    std::string out;
    size_t i = 0;
    while (i < pad_words.size()) {
        if (pad_words.compare(i, 5, "Start") == 0 && word_edge(pad_words, i, 5)) {
            out += "Space";
            i += 5;
        } else if (pad_words.compare(i, 5, "A on ") == 0 && word_edge(pad_words, i, 1)) {
            out += "Enter on ";
            i += 5;
        } else {
            out += pad_words[i++];
        }
    }
    return out;
}

// Acts on the active column. In the list a folder is opened, a file is chosen if the kind allows
// files, and otherwise a note explains why it can't be. In the places column the place is opened,
// which moves the focus to the list. An index outside the column does nothing, which covers empty
// columns.
BrowserOutcome browser_open_entry(BrowserState& s, const ProgramTest& program) {
    if (s.column == 1) {
        if (s.selected < 0 || size_t(s.selected) >= s.entries.size()) return {};
        // A copy is needed: opening the folder replaces s.entries, and a reference into it would
        // dangle while its path is still in use.
        const BrowseEntry entry = s.entries[size_t(s.selected)];
        if (entry.is_folder) {
            browser_open_folder(s, entry.path, {}, program);
        } else if (s.choose_file) {
            // The game can be chosen as a folder or as a disc image. A file picked while asking
            // for the folder is reported as GameImage, so the receiver can tell the two apart;
            // browser_choose does the reverse.
            return choose(s.kind == DialogKind::GameFolder ? DialogKind::GameImage : s.kind, entry.path);
        } else {
            s.note = kFilesShownNote;
        }
        return {};
    }
    if (s.place >= 0 && size_t(s.place) < s.places.size()) {
        const fs::path path = s.places[size_t(s.place)].path;
        browser_open_folder(s, path, {}, program);
    }
    return {};
}

// Goes up one level from the list. At a root there is no parent, so the focus moves to the places
// column, and Back from there closes the browser. From a root it therefore takes two presses to
// leave.
BrowserOutcome browser_back(BrowserState& s, const ProgramTest& program) {
    if (s.column != 1) return closed();
    if (is_root_folder(s.folder)) {
        s.column = 0;
        return {};
    }
    // Kept as a copy because opening the parent overwrites s.folder. Passing it as the selection
    // puts the cursor on the folder just left.
    const fs::path left = s.folder;
    browser_open_folder(s, parent_folder(left), normal_folder(left), program);
    return {};
}

// Finds a name that would not overwrite an existing file: for "a.sav" it tries "a.sav", then
// "a-2.sav" up to "a-999.sav". An empty path means that all of them are taken. Nothing is created
// here, so the answer holds only for the moment of the look.
fs::path free_save_path(const fs::path& folder, const std::string& save_name) {
    // Free, taken, or unknown (its status cannot be read: the search ends there).
    enum class Name { Free, Taken, Unknown };
    auto look = [](const fs::path& p) {
        std::error_code ec;
        // Looks at the link itself and does not follow it, so a link whose target is gone still
        // counts as a taken name.
        const fs::file_status st = fs::symlink_status(p, ec);
        // The type is tested before ec, since a missing file may set the error code as well and
        // would otherwise pass for unknown.
        if (st.type() == fs::file_type::not_found) return Name::Free;
        return ec ? Name::Unknown : Name::Taken;
    };
    const fs::path name = path_from_utf8(save_name);
    fs::path candidate = folder / name;
    // An unknown status ends the search too and returns that candidate, since trying hundreds more
    // names in an unreadable folder would hardly help.
    if (look(candidate) != Name::Taken) return candidate;
    const std::string stem = utf8_of(name.stem()), extension = utf8_of(name.extension());
    for (int n = 2; n <= 999; ++n) {
        candidate = folder / path_from_utf8(stem + "-" + std::to_string(n) + extension);
        if (look(candidate) != Name::Taken) return candidate;
    }
    return {};
}

// Chooses the folder shown, whatever row is selected. For an export the result is a full file path
// with a free name; if there is none, the browser stays open with a note.
BrowserOutcome browser_choose(BrowserState& s) {
    fs::path path = s.folder;
    if (s.kind == DialogKind::ExportSave) {
        path = free_save_path(s.folder, s.save_name);
        if (path.empty()) {
            s.note = "Every name for this save is taken in this folder (up to -999): choose another folder.";
            return {};
        }
    }
    // Choosing a folder while asking for a disc image is reported as GameFolder, the counterpart
    // of the swap in browser_open_entry.
    return choose(s.kind == DialogKind::GameImage ? DialogKind::GameFolder : s.kind, path);
}

BrowserOutcome browser_type_path(const BrowserState& s) {
    BrowserOutcome out;
    out.action = BrowserOutcome::TypePath;
    out.kind = s.kind;
    out.title = s.title;
    out.text = utf8_of(s.folder);
    // Ends the folder with a separator, unless it has one, so that typing continues inside it. An
    // export also gets its file name appended: "/home/saves" becomes "/home/saves/" plus the
    // save's name.
    if (!out.text.empty() && out.text.back() != '/' && out.text.back() != '\\') out.text += '/';
    if (s.kind == DialogKind::ExportSave) out.text += s.save_name;
    return out;
}

// Left and Right only switch the column. The other steps move the active index freely and rely on
// the clamp at the end: page up from row 3 with a step of 10 gives -7 and lands on 0.
void browser_step(BrowserState& s, BrowserStep step) {
    s.keep_in_view = true;
    switch (step) {
        case BrowserStep::Left: s.column = 0; return;
        case BrowserStep::Right: s.column = 1; return;
        case BrowserStep::Up: active_index(s) -= 1; break;
        case BrowserStep::Down: active_index(s) += 1; break;
        case BrowserStep::PageUp: active_index(s) -= page_step(s); break;
        case BrowserStep::PageDown: active_index(s) += page_step(s); break;
    }
    clamp_active(s);
}

BrowserOutcome browser_key(BrowserState& s, SDL_Keycode key, const ProgramTest& program) {
    // SDL's key codes for digits and letters are their ASCII characters, the letters in lower
    // case, which is what type_ahead compares with. Because these keys return here, a letter can't
    // be given a shortcut in the switch below.
    if ((key >= SDLK_0 && key <= SDLK_9) || (key >= SDLK_A && key <= SDLK_Z)) {
        type_ahead(s, static_cast<char>(key));
        return {};
    }
    switch (key) {
        // Focusing the list first makes Backspace go up a folder even from the places column,
        // where browser_back would close the browser.
        case SDLK_BACKSPACE: s.column = 1; return browser_back(s, program);
        case SDLK_TAB: s.column = s.column == 1 ? 0 : 1; return {};
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return browser_open_entry(s, program);
        case SDLK_ESCAPE: return closed();
        case SDLK_SPACE:
            if (s.choose_folder) return browser_choose(s);
            return {};
        case SDLK_HOME:
            active_index(s) = 0;
            s.keep_in_view = true;
            return {};
        case SDLK_END:
            active_index(s) = std::max(active_count(s) - 1, 0);
            s.keep_in_view = true;
            return {};
        case SDLK_PAGEUP: browser_step(s, BrowserStep::PageUp); return {};
        case SDLK_PAGEDOWN: browser_step(s, BrowserStep::PageDown); return {};
        case SDLK_UP: browser_step(s, BrowserStep::Up); return {};
        case SDLK_DOWN: browser_step(s, BrowserStep::Down); return {};
        case SDLK_LEFT: browser_step(s, BrowserStep::Left); return {};
        case SDLK_RIGHT: browser_step(s, BrowserStep::Right); return {};
        default: return {};
    }
}

// Tests the rectangles stored by the last lay_out_browser, so a layout must have run before clicks
// mean anything. Places are tested first, then rows, then buttons.
BrowserOutcome browser_click(BrowserState& s, float x, float y, const ProgramTest& program) {
    s.keep_in_view = true;
    // Both sizes are checked because the rectangles date from the last layout and the lists may
    // have changed length since.
    for (size_t i = 0; i < s.place_rects.size() && i < s.places.size(); ++i) {
        if (!hits(s.place_rects[i], x, y)) continue;
        s.place = static_cast<int32_t>(i);
        s.column = 0;
        return browser_open_entry(s, program);
    }
    for (size_t i = 0; i < s.entry_rects.size() && i < s.entries.size(); ++i) {
        if (!hits(s.entry_rects[i], x, y)) continue;
        // A row opens when it is clicked while already selected in the focused list; there is no
        // time limit as with a double click. It must be read before the next two lines change the
        // state it compares.
        const bool again = s.column == 1 && s.selected == static_cast<int32_t>(i);
        s.column = 1;
        s.selected = static_cast<int32_t>(i);
        return again ? browser_open_entry(s, program) : BrowserOutcome{};
    }
    if (s.choose_folder && hits(s.choose_rect, x, y)) return browser_choose(s);
    if (hits(s.cancel_rect, x, y)) return closed();
    if (hits(s.type_rect, x, y)) return browser_type_path(s);
    // The list is focused first so that browser_back goes up instead of closing. At a root the
    // button only moves the focus.
    if (hits(s.up_rect, x, y)) {
        s.column = 1;
        if (!is_root_folder(s.folder)) return browser_back(s, program);
    }
    return {};
}

BrowserOutcome browser_right_click(BrowserState& s, float y, float height, const ProgramTest& program) {
    // Right clicks count only between the top 84 units and the bottom 92, so at a height of 720
    // from 84 to 628. At a root they do nothing, unlike Back.
    if (y < 84 || y > height - 92 || is_root_folder(s.folder)) return {};
    return browser_back(s, program);
}

void browser_wheel(BrowserState& s, float notches) {
    // Without this the next layout would scroll straight back to the selected row. Keys and clicks
    // turn it on again.
    s.keep_in_view = false;
    // One notch is three rows and a positive value scrolls towards the top. Half a notch gives
    // 1.5, rounded to 2. Only the lower end is limited here; lay_out_browser limits the upper one,
    // as it knows how many rows fit.
    s.first_row = std::max<int32_t>(0, s.first_row - static_cast<int32_t>(std::lround(notches * 3.0f)));
}

// ---------------------------------------------------------------- [SECTION] Geometry and texts

SDL_FRect browser_panel(float width, float height) {
    // Leaves at least 16 units on both sides and stops growing at 1140: a width of 1000 gives 968
    // at x 16, a width of 1920 gives 1140 at x 390.
    const float w = std::min(width - 32, 1140.0f);
    return {(width - w) / 2, 16, w, height - 32};
}

// Computes the positions for one frame. What clicks and paging need (row and button rectangles,
// page_rows, first_row) goes into the state, the rest into the result. It has to run again after
// the size, folder or selection changes, or browser_click works with old positions.
BrowserGeometry lay_out_browser(BrowserState& s, float width, float height, bool pad_hints,
                                const BrowserLabelWidths& label_widths) {
    BrowserGeometry g;
    g.panel = browser_panel(width, height);
    const float w = g.panel.w;
    const float x = g.panel.x;
    g.buttons_y = height - 78;
    // Built upwards from the bottom edge. At height 720 the buttons start at 642, a one-line hint
    // at 604 and the lists end at 594; pad hints in a panel narrower than 1000 reserve a second
    // line, which moves both up by 30.
    g.hint_top = g.buttons_y - 8 - ((pad_hints && w < 1000) ? 60 : 30);
    g.bottom_limit = g.hint_top - 10;

    // Places column.
    g.places_width = std::min(w * 0.26f, 250.0f);
    // All rectangles start out empty, so places that don't fit above the limit can't be clicked.
    s.place_rects.assign(s.places.size(), SDL_FRect{});
    for (size_t i = 0; i < s.places.size(); ++i) {
        const SDL_FRect row{x + 24, 147.8f + 36.0f * float(i), g.places_width, 32};
        if (row.y + row.h > g.bottom_limit) break;
        s.place_rects[i] = row;
    }

    // Entries.
    const float list_x = x + 24 + g.places_width + 18;
    s.list_rect = {list_x, 125.3f, (x + w - 24) - list_x, g.bottom_limit - 125.3f};
    // Rows are 40 units apart inside 6 units of padding at top and bottom. A list 468.7 high holds
    // floor(456.7 / 40) = 11 rows. The minimum of 1 keeps paging and scrolling meaningful in a
    // tiny window.
    s.page_rows = std::max(1, static_cast<int32_t>(std::floor((s.list_rect.h - 12) / 40)));
    const auto count = static_cast<int32_t>(s.entries.size());
    // Scrolls just far enough to show the selection: with 11 rows visible from 0 and row 15
    // selected, first_row becomes 5 and row 15 is the last one shown.
    if (s.keep_in_view) {
        if (s.selected < s.first_row)
            s.first_row = s.selected;
        else if (s.selected >= s.first_row + s.page_rows)
            s.first_row = s.selected - s.page_rows + 1;
    }
    // Keeps the last page full: 20 entries with 11 visible rows allow first_row up to 9. A list
    // that fits whole gives 0. This also catches wheel scrolling past the end.
    s.first_row = std::clamp(s.first_row, 0, std::max(count - s.page_rows, 0));
    g.scroll_bar = s.page_rows < count;
    s.entry_rects.assign(s.entries.size(), SDL_FRect{});
    const float row_width = s.list_rect.w - 12 - (g.scroll_bar ? 10 : 0);
    for (int32_t i = s.first_row; i < count && i - s.first_row < s.page_rows; ++i)
        s.entry_rects[size_t(i)] = {list_x + 6, 131.3f + 40.0f * float(i - s.first_row), row_width, 36};
    if (g.scroll_bar) {
        const float track = s.list_rect.h - 12;
        // The thumb's share of the track is the visible share of the rows, but at least 30 so that
        // it remains visible in long lists.
        const float thumb = std::max(track * float(s.page_rows) / float(count), 30.0f);
        // Spreads the thumb's free travel over the possible values of first_row, so it touches the
        // bottom exactly on the last page. The divisor is above zero because the bar exists only
        // when count exceeds page_rows.
        const float top = 131.3f + (track - thumb) * float(s.first_row) / float(count - s.page_rows);
        g.scroll_thumb = {list_x + s.list_rect.w - 12, top, 4, thumb};
    }

    // Buttons from the right: choose (when offered), Cancel, Type a path, Up a folder.
    float right = x + w - 24;
    // Places one button ending at `right`, then moves `right` to 12 units left of it, so the order
    // of the calls is the order on screen from right to left. A label 100 wide with a minimum of
    // 180 gives 180; one 160 wide gives 200.
    auto button = [&](float label_width, float minimum) {
        const float bw = std::max(label_width + 40, minimum);
        const SDL_FRect r{right - bw, g.buttons_y, bw, 44};
        right = r.x - 12;
        return r;
    };
    // When a folder can't be chosen, the button takes no room and its empty rectangle can't be
    // hit. The label widths must come in the order choose, cancel, type, up.
    s.choose_rect = s.choose_folder ? button(label_widths[0], 180) : SDL_FRect{};
    s.cancel_rect = button(label_widths[1], 120);
    s.type_rect = button(label_widths[2], 160);
    s.up_rect = button(label_widths[3], 150);
    return g;
}

const char* browser_choose_label(DialogKind kind) {
    return kind == DialogKind::ExportSave ? "Save here" : "Choose this folder";
}

std::string browser_empty_text(uint64_t hidden_files) {
    if (hidden_files > 0) return "No folders here (" + std::to_string(hidden_files) + " other files).";
    return "This folder is empty.";
}

// Shortens a path from the front, so its end, the part that tells folders apart, stays readable.
// The width is measured again for every character dropped. If nothing fits, "..." is returned even
// when that is wider than allowed.
std::string elide_front(std::string_view text, float max_width, const std::function<float(std::string_view)>& width) {
    if (width(text) <= max_width) return std::string(text);
    size_t from = 0;
    while (from < text.size()) {
        // Drops one whole character: after the first byte the loop skips UTF-8 continuation bytes
        // (10xxxxxx), so the remaining text never begins in the middle of one.
        ++from;
        while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
        std::string shown = "..." + std::string(text.substr(from));
        if (width(shown) <= max_width) return shown;
    }
    return "...";
}

// Only the actions go through tr; the key names are put in as they are. Space is listed under the
// same condition under which browser_key accepts it.
std::string browser_key_help(const BrowserState& s, const std::function<std::string(std::string_view)>& tr) {
    std::string line = "Enter: " + tr("Open") + "   Backspace: " + tr("Up a folder") + "   ";
    if (s.choose_folder) line += "Space: " + tr(browser_choose_label(s.kind)) + "   ";
    line += "Tab: " + tr("Places") + "   Esc: " + tr("Cancel") + "   " + tr("Click a row twice to open it");
    return line;
}

std::vector<BrowserHint> browser_pad_hints(const BrowserState& s) {
    std::vector<BrowserHint> hints;
    hints.push_back({"cross", s.choose_file ? "Open / choose" : "Open"});
    hints.push_back({"circle", "Up a folder"});
    // Start is offered only where a folder can be chosen, with the same label as the button.
    if (s.choose_folder) hints.push_back({"start", browser_choose_label(s.kind)});
    hints.push_back({"triangle", "Places"});
    hints.push_back({"square", "Type a path"});
    hints.push_back({"select", "Cancel"});
    return hints;
}

}  // namespace q9launcher
