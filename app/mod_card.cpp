/*
 * Builds the text of a mod's card and either measures or draws it. mod_card is called with draw
 * off or on and gives the same bottom edge both times, because the lines come from one place,
 * card_lines, and their wrapping from one cache, card_layout. card_lines turns the manifest, the
 * current selection, the last start's states and the file conflicts into coloured lines, in the
 * order they appear. What has to be asked of the disk and of the trust check is gathered in
 * card_files, which a caller can run beforehand and pass in.
 */
#include "app/mod_card.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/code_trust.h"
#include "app/ui.h"
#include "core/paths.h"
#include "mod/overlay.h"
#include "mod/trust.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr float kTopSize = 18;
constexpr float kStateSize = 16;
constexpr float kTextX = 52;  // every line below the top line starts here

// This and the next text begin with a space because they are appended to a sentence that has no
// full stop yet.
constexpr const char* kAllowed = " (allowed to run).";
constexpr const char* kNotAllowed = " (not allowed yet: you are asked when it is turned on or the game starts).";
constexpr const char* kGameplay = "Changes gameplay: times and replays made with it are kept apart.";
constexpr const char* kSettingsHeading =
    "Its settings (also in the game: PC SETTINGS > MODS); a change here applies at the next start:";

// The lines are put together where the App's state is read, so that the
// measuring and the drawing pass cannot differ.
struct Lines {
    // Both members are references: the vector and the language string must outlive this object, as
    // the locals in card_lines do.
    std::vector<CardLine>& out;
    const std::string& language;

    // A text translated as a whole when drawn.
    void fixed(const std::string& text, SDL_FColor colour) { out.push_back({text, colour, 16, 2}); }
    // A format with one "{}" filled in with a part that is not translated.
    void filled(const char* format, const std::string& value, SDL_FColor colour) {
        // The format is translated here, before the value goes in, so the finished line is marked
        // verbatim and only its fixed part is looked up.
        out.push_back({verbatim(q9settings::translate_format(format, value, language)), colour, 16, 2});
    }
    std::string tr(const char* text) const { return q9settings::translate_text(text, language); }
};

bool has_problem(const q9mod::Mod& mod) { return !mod.manifest.problems.empty(); }

// A card's lines as wrapped for one width, font and language. The card is
// measured and drawn every frame, and its text seldom changes: the lines are
// wrapped again only when what they are made from changes.
struct CardLayout {
    // Serves only as an identity to compare with App::text; the cached pointer is never followed.
    const Text* text = nullptr;
    std::string font;
    std::string language;
    float scale = 0;
    float width = 0;
    std::vector<CardLine> lines;
    // Runs parallel to lines: index k in one belongs to index k in the other, and mod_card walks
    // both with one index.
    std::vector<std::vector<std::string>> wrapped;  // one list of pieces per line
};

// Colour and gap count although they don't affect wrapping: the cached lines are the ones drawn,
// so a change of colour alone must miss the cache or the old colour would stay on screen.
bool same_line(const CardLine& a, const CardLine& b) {
    return a.text == b.text && a.size == b.size && a.gap == b.gap && a.colour.r == b.colour.r &&
           a.colour.g == b.colour.g && a.colour.b == b.colour.b && a.colour.a == b.colour.a;
}

// The layouts of the cards, by mod folder; the page shows each mod once.
// Main thread only. At most this many, or twice the mods installed.
constexpr size_t kKeptLayouts = 512;

// Returns the cached layout if everything it was made from is unchanged, else wraps the lines
// again and stores them under the mod's folder. The reference points into the static map: a later
// call may overwrite that entry or clear the whole map, so use it up before asking for the next
// card.
const CardLayout& card_layout(App& app, const q9mod::Mod& mod, std::vector<CardLine> lines, float width) {
    static std::map<std::string, CardLayout> layouts;
    Text* text = app.text;
    const auto found = layouts.find(mod.folder.native());
    if (found != layouts.end()) {
        const CardLayout& l = found->second;
        // Without a Text there is no font, language or scale to compare, so the width and the
        // lines decide alone.
        if (l.text == text &&
            (!text || (l.font == text->font_path() && l.language == text->language && l.scale == text->scale)) &&
            l.width == width && l.lines.size() == lines.size() &&
            std::equal(lines.begin(), lines.end(), l.lines.begin(), same_line))
            return l;
    }
    // The limit grows with the mods so that a long list doesn't empty the cache in every frame:
    // 100 mods give 512, 300 mods give 600. The clearing comes before the entry is looked up
    // below, since it would leave that reference dangling.
    if (layouts.size() >= std::max(kKeptLayouts, 2 * app.mods.size())) layouts.clear();
    CardLayout& l = layouts[mod.folder.native()];
    l.text = text;
    l.font = text ? text->font_path() : std::string();
    l.language = text ? text->language : std::string();
    l.scale = text ? text->scale : 0;
    l.width = width;
    // The entry may be an outdated one that is being refilled, whose old pieces must go first.
    l.wrapped.clear();
    for (const CardLine& line : lines)
        l.wrapped.push_back(text ? text->wrap(line.text, line.size, width, false) : std::vector<std::string>());
    // Moved only now, because the loop above still reads the lines.
    l.lines = std::move(lines);
    return l;
}

// Translates each piece by itself and joins them, so the caller must pass the result on as
// verbatim. An empty author drops its piece together with the separator.
std::string info_line(const q9mod::Manifest& m, const q9mod::Mod& mod, const std::string& language) {
    const auto piece = [&](const char* format, const std::string& value) {
        return q9settings::translate_format(format, value, language);
    };
    std::string line = piece("id {}", m.id) + "  |  " + piece("version {}", m.version) + "  |  " +
                       piece("api {}", std::to_string(m.api));
    if (!m.author.empty()) line += "  |  " + piece("by {}", m.author);
    return line + "  |  " + piece("folder {}", mod.folder_name);
}

// Gives for example "base 1.2 or newer, hud" when base asks for version 1.2 and hud names none.
std::string requires_text(const q9mod::Manifest& m, const std::string& language) {
    std::string list;
    for (const q9mod::Requirement& r : m.requirements) {
        if (!list.empty()) list += ", ";
        list += r.id;
        if (!r.version.empty()) list += " " + q9settings::translate_format("{} or newer", r.version, language);
    }
    return list;
}

// Null when the last start recorded nothing for this id. The pointer leads into App::mod_states
// and holds only while that list is unchanged.
const q9mod::ModState* last_start(const App& app, const std::string& id) {
    for (const q9mod::ModState& s : app.mod_states) {
        if (s.id == id) return &s;
    }
    return nullptr;
}

// The last start and the settings heading, shown after the code and after
// the script alike.
void start_and_settings(App& app, Lines& lines, const std::string& id) {
    // A mod with no record gets no line at all, rather than one saying it was not loaded.
    if (const q9mod::ModState* s = last_start(app, id)) {
        if (s->loaded) {
            lines.fixed("At the last start: loaded.", palette::text_dim);
        } else {
            lines.filled("At the last start: not loaded: {}", s->reason, palette::danger);
        }
    }
    if (app.mod_settings.count(id)) lines.fixed(kSettingsHeading, palette::text_dim);
}

// The library has three states: none for this system, present, or named but missing. Only the
// present one looks at files.trusted, matching card_files, which doesn't ask about trust on behalf
// of a library that isn't there.
void code_lines(App& app, Lines& lines, const q9mod::Mod& mod, const CardFiles& files) {
    const q9mod::Manifest& m = mod.manifest;
    const fs::path library = q9mod::mod_library_path(mod);
    const std::string head = "Contains code: runs as a program on your PC";
    if (library.empty()) {
        lines.fixed(head + " (no library for this system: it cannot run here).", palette::danger);
    } else if (files.library_there) {
        lines.fixed(head + (files.trusted ? kAllowed : kNotAllowed), palette::warning);
    } else {
        lines.filled("Contains code: runs as a program on your PC (its library {} is missing).", utf8_of(library),
                     palette::danger);
    }
    if (m.code.gameplay) lines.fixed(kGameplay, palette::warning);
    if (m.code.platform) {
        lines.fixed(app.settings.developer_mods != 0
                        ? "Asks to change the platform layer: allowed (Developer mods on)."
                        : "Asks to change the platform layer: only with Developer mods on.",
                    palette::warning);
    }
    start_and_settings(app, lines, m.id);
}

void script_lines(App& app, Lines& lines, const q9mod::Mod& mod, const CardFiles& files) {
    const q9mod::Manifest& m = mod.manifest;
    // Only an unsafe script depends on the trust answer; for other scripts the line is left out.
    if (m.script.unsafe) {
        lines.fixed(std::string("Unsafe script: may write the game's memory and call or replace its functions") +
                        (files.trusted ? kAllowed : kNotAllowed),
                    palette::warning);
    }
    lines.filled("A Lua script ({}): it runs inside the game and can only do what the script API offers.",
                 m.script.main, palette::text_dim);
    if (m.script.gameplay) {
        lines.fixed(kGameplay, palette::warning);
    } else {
        lines.fixed("Only reads and draws (gameplay = no).", palette::text_dim);
    }
    start_and_settings(app, lines, m.id);
}

void conflict_lines(App& app, Lines& lines, const std::string& id) {
    const q9mod::ModConflicts mine = q9mod::conflicts_of(app.mod_conflicts, id);
    // Picks the singular format for exactly one pair and appends the shortened list. With 6 pairs
    // the line says 6 files, names four and ends in "and 2 more". No pairs, no line.
    const auto line = [&](const auto& pairs, const char* one, const char* many, SDL_FColor colour) {
        if (pairs.empty()) return;
        const std::string n = std::to_string(pairs.size());
        lines.out.push_back({verbatim(q9settings::translate_format(pairs.size() == 1 ? one : many, n, lines.language) +
                                      " " + conflict_list_text(pairs, lines.language)),
                             colour, 16, 2});
    };
    line(mine.wins, "Wins over another mod for {} file:", "Wins over another mod for {} files:", palette::text_dim);
    line(mine.hidden_by, "Hidden by a mod above for {} file:", "Hidden by a mod above for {} files:", palette::warning);
}

}  // namespace

// Lists at most four pairs as "first (second)" and counts the rest: 4 pairs have no tail, 6 end in
// "and 2 more". The three fours in the body must change together, or pairs would be dropped or
// miscounted.
std::string conflict_list_text(const std::vector<std::pair<std::string, std::string>>& pairs,
                               const std::string& language) {
    std::string text;
    for (size_t k = 0; k < pairs.size() && k < 4; ++k) {
        if (k > 0) text += ", ";
        text += pairs[k].first + " (" + pairs[k].second + ")";
    }
    if (pairs.size() > 4) {
        text += " " + q9settings::translate_format("and {} more", std::to_string(pairs.size() - 4), language);
    }
    return text;
}

// Looks at the disk and asks code_trusted, which is why the answer can be handed to card_lines
// instead of being worked out on each pass.
CardFiles card_files(App& app, const q9mod::Mod& mod) {
    const q9mod::Manifest& m = mod.manifest;
    CardFiles files;
    if (m.code.present) {
        const fs::path library = q9mod::mod_library_path(mod);
        std::error_code ec;
        // An empty path is not looked up; its default status counts as not existing. A lookup that
        // fails also leaves the library as missing.
        const fs::file_status st = library.empty() ? fs::file_status() : fs::status(library, ec);
        files.library_there = !library.empty() && !ec && fs::exists(st);
    }
    // One answer serves both the code and the script lines. A mod whose library is missing is
    // still asked about if it has an unsafe script.
    if ((m.code.present && files.library_there) || (m.script.present && m.script.unsafe)) {
        files.trusted = code_trusted(app, mod);
    }
    return files;
}

// With known null the files are checked again on every call.
std::vector<CardLine> card_lines(App& app, const q9mod::OrderEntry& entry, const q9mod::Mod& mod,
                                 const CardFiles* known) {
    const q9mod::Manifest& m = mod.manifest;
    const CardFiles files = known ? *known : card_files(app, mod);
    const std::string language = app.text ? app.text->language : std::string();
    std::vector<CardLine> out;
    Lines lines{out, language};
    out.push_back({verbatim(info_line(m, mod, language)), palette::text_faint, 13.5f, 4});
    if (!m.description.empty()) out.push_back({verbatim(m.description), palette::text_dim, 16, 4});
    for (const std::string& p : m.problems) lines.filled("Error: {}", p, palette::danger);
    if (m.more_problems > 0)
        lines.filled("and {} more lines like these", std::to_string(m.more_problems), palette::danger);
    for (const std::string& n : m.notes) lines.filled("Note: {}", n, palette::warning);
    if (m.more_notes > 0) lines.filled("and {} more lines like these", std::to_string(m.more_notes), palette::warning);
    if (!m.requirements.empty()) lines.filled("Requires: {}", requires_text(m, language), palette::text_dim);
    if (!m.preset.empty()) {
        lines.filled(
            "Changes gameplay: a tuning preset ({}). Replays and ghosts made with it are marked with this mod.",
            m.preset, palette::warning);
    }
    // The colon and space keep similar ids apart: for "hud", the entry "hud: needs base" matches
    // and shows "needs base", while "hud2: needs base" does not.
    const std::string own = m.id + ": ";
    if (entry.on) {
        for (const std::string& t : app.mod_selection.left_out) {
            if (t.starts_with(own)) lines.filled("Off at the next start: {}", t.substr(own.size()), palette::danger);
        }
    }
    // Warnings are matched by the id and a space, shown whole, and appear for mods that are off as
    // well.
    for (const std::string& t : app.mod_selection.warnings) {
        if (t.starts_with(m.id + " ")) lines.filled("Note: {}", t, palette::warning);
    }
    if (entry.on) conflict_lines(app, lines, m.id);
    if (m.code.present) code_lines(app, lines, mod, files);
    if (m.script.present) script_lines(app, lines, mod, files);
    return out;
}

// Returns the y below the card. Every step of y is taken whether or not draw is set, so a measured
// height fits what is drawn later with the same arguments and state.
float mod_card(App& app, float top, float x, size_t i, const q9mod::OrderEntry& entry, const q9mod::Mod& mod, float W,
               bool draw, const CardFiles* files) {
    float y = top + 16;
    Text* text = app.text;
    if (draw && text) {
        const std::string place = verbatim(std::to_string(i + 1));
        // Right-aligned to x + 40, so that places of one or more digits end at the same edge, 12
        // before the name.
        text->draw(place, x + 40 - text->width(place, kTopSize, true), y, kTopSize, palette::text_faint, true);
        std::string name = text->elide(verbatim(mod.manifest.name), kTopSize, W - 200, true);
        // Applied again only if the shortened name doesn't begin with byte 1; a name that still
        // has it goes on unchanged.
        if (!name.starts_with('\x01')) name = verbatim(name);
        const bool problem = has_problem(mod);
        const float nw = text->draw(name, x + kTextX, y, kTopSize, problem ? palette::text_dim : palette::text, true);
        // A problem outranks the switch: a mod that is turned on but has a faulty manifest shows
        // CANNOT BE USED, not ON.
        const char* state = problem ? "CANNOT BE USED" : entry.on ? "ON" : "OFF";
        const SDL_FColor colour = problem ? palette::danger : entry.on ? palette::good : palette::text_faint;
        text->draw(state, x + kTextX + nw + 14, y + 2, kStateSize, colour, true);
    }
    y += 27.76f;
    const CardLayout& layout = card_layout(app, mod, card_lines(app, entry, mod, files), W - 28);
    for (size_t k = 0; k < layout.lines.size(); ++k) {
        const CardLine& line = layout.lines[k];
        const std::vector<std::string>& pieces = layout.wrapped[k];
        if (draw && text) {
            for (size_t p = 0; p < pieces.size(); ++p)
                text->draw(pieces[p], x + kTextX, y + static_cast<float>(p) * 1.32f * line.size, line.size, line.colour,
                           false);
        }
        // Two pieces of size 16 with gap 2 take 2 * 1.32 * 16 + 2 = 44.24. Without a Text there
        // are no pieces and only the gap is added.
        y += static_cast<float>(pieces.size()) * 1.32f * line.size + line.gap;
    }
    return y + 8;
}

}  // namespace q9launcher
