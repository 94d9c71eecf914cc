/*
 * Lays out the card from top to bottom with a running y, `e`, that grows by each block's height
 * once its wrapped line count is known. The wrapping is left to the caller's LineCount, so its
 * answers must match the wrap used when drawing, or blocks overlap. The button table follows from
 * the check alone, and the folder to open from a look at the disk.
 */
#include "ui/game_data_panel.h"

#include <system_error>

#include "core/paths.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// Line heights of draw_paragraph: 1.32 times the size.
constexpr float kLine18 = 23.76f;
constexpr float kLine16 = 21.12f;
// For 13.5 px text: 13.5 * 1.32 = 17.82.
constexpr float kLine13 = 17.82f;

}  // namespace

GameDataPanel game_data_panel(const fs::path& game_data, const GameCheck& check, const std::string& note, float x,
                              float y, float w, const LineCount& lines) {
    GameDataPanel p;
    const float u = y + 20;
    p.heading_x = x + 24;
    p.heading_y = u;

    const bool known = !game_data.empty();
    p.value = {known ? verbatim(utf8_of(game_data)) : "Not found.",
               x + 24,
               u + 22.5f,
               w - 48,
               18,
               true,
               known ? Tone::Text : Tone::Dim};
    // A path wrapped to two lines takes 47.52 px, so with y = 0 the items start at 20 + 22.5 +
    // 47.52 + 12 = 102.02.
    float e = u + 22.5f + float(lines(p.value.text, 18, true, w - 48)) * kLine18 + 12;

    for (size_t i = 0; i < check.items.size(); ++i) {
        const GameItem& item = check.items[i];
        PanelItem it;
        // Items fill two columns row by row: with w = 648, item 3 lands in the right column (300
        // px further) of the second row (32 px down).
        const float column = x + 24 + float(i % 2) * (w - 48) / 2;
        it.y = e + float(i / 2) * 32;
        it.mark_x = column + 9;
        it.mark_y = it.y + 11;
        it.found = item.found;
        it.mark = item.found ? Tone::Good : (item.required ? Tone::Danger : Tone::Warning);
        it.name_x = column + 28;
        it.name = item.name;
        it.name_tone = check.usable ? Tone::Text : Tone::Faint;
        it.what = item.what;
        it.optional = !item.required;
        p.items.push_back(std::move(it));
    }
    // Rounds up so that an odd last item still gets its row: 5 items take 3 rows, 96 px, plus 6.
    e += float((check.items.size() + 1) / 2) * 32 + 6;

    // Captures `e` by reference and moves it down, so the order of the calls is the order on the
    // card.
    auto dotted = [&](const std::string& text, Tone dot, Tone writing) {
        p.dots.push_back({x + 30, e + 11, 5, dot});
        p.lines.push_back({text, x + 46, e, w - 70, 16, false, writing});
        e += float(lines(text, 16, false, w - 70)) * kLine16 + 8;
    };
    dotted(check.summary, check.ok ? Tone::Good : Tone::Danger, check.ok ? Tone::Text : Tone::Danger);
    if (!check.program_problem.empty()) dotted(check.program_problem, Tone::Warning, Tone::Warning);
    // A note that only repeats the check's reason (a failing choice) would
    // show it twice, red and grey: the red line says it.
    if (!note.empty() && note != check.summary) {
        p.lines.push_back({note, x + 46, e, w - 70, 13.5f, false, Tone::Dim});
        e += float(lines(note, 13.5f, false, w - 70)) * kLine13 + 6;
    }
    p.bottom = e + 10;
    return p;
}

std::array<PageButton, 5> game_data_buttons(const GameCheck& check) {
    return {{
        {"Choose folder...", 0, true, 230,
         "The folder you copied the disc's files into (SYSTEM.CNF, SLUS_582.91, DATA, TRACKS, ...). With a "
         "controller: the launcher's own folder list."},
        {"Choose disc image...", 0, true, 250,
         "Your disc's image file (.iso, or a raw .bin), read in place: nothing is extracted. A .chd image of the disc "
         "works too. With a controller: the launcher's own file list."},
        {"Type a path...", 1, true, 190,
         "Type or paste the folder's or the disc image's path instead. With a controller: an on-screen keyboard."},
        {"Search again", 1, true, 170,
         "Looks in the usual places again: game or data/game beside the launcher, and the folder it was started "
         "from."},
        {"Open", 1, check.usable, 130, "Opens the folder (a disc image: the folder it is in) in the file manager."},
    }};
}

// The error_code overload keeps a failing lookup from throwing; a missing path, like a folder,
// comes back unchanged. /games/disc.iso gives /games.
fs::path game_folder_to_open(const fs::path& game_data) {
    std::error_code ec;
    if (fs::is_regular_file(game_data, ec)) return game_data.parent_path();
    return game_data;
}

}  // namespace q9launcher
