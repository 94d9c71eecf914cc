// The block of text at the top of a mod's card on the Mods page: its place,
// name and state, a line of facts, its description, what its mod.ini says is
// wrong, what it requires and changes, why it is off at the next start, the
// files it wins or loses against other mods, whether its code may run, what
// the last start did with it and the heading of its settings. Main thread.
//
//   card_files          what only a look at the mod's files tells
//   card_lines          every line below the top line, with colour, size and gap
//   mod_card            measures or draws the block; both give the same bottom
//   conflict_list_text  "<key> (<id>), ..." with " and <n> more" past four
#pragma once

#include <SDL3/SDL_pixels.h>

#include <string>
#include <utility>
#include <vector>

#include "mod/manifest.h"
#include "mod/order.h"

namespace q9launcher {

struct App;

// One line of the block below its top line. Texts with a part that comes
// from the mod or a count are put together from their translated pieces and
// marked verbatim; the others are translated when drawn.
struct CardLine {
    std::string text;
    SDL_FColor colour{};
    float size = 16;  // 13.5 for the facts line
    float gap = 2;    // added below the line's wrapped height
};

// What the card says that only the mod's files tell: whether its library
// for this system is there, and whether its code may run (code_trusted).
struct CardFiles {
    bool library_there = false;
    bool trusted = false;
};

// Looks at the files: the library's status and, for a library that is
// there or an unsafe script, the trust cache (which hashes only what changed).
CardFiles card_files(App& app, const q9mod::Mod& mod);

// The lines of the card of `entry` (its mod `mod`), in the order drawn, in
// the App's UI language; from `files` when given, else from a look at them.
std::vector<CardLine> card_lines(App& app, const q9mod::OrderEntry& entry, const q9mod::Mod& mod,
                                 const CardFiles* files = nullptr);

// The block of the card at place i of the order, its top at `top`, the
// page's left edge x and the inner width W. With `draw` false it only
// measures. Returns the y below its last line + 8. `files` as card_lines.
float mod_card(App& app, float top, float x, size_t i, const q9mod::OrderEntry& entry, const q9mod::Mod& mod, float W,
               bool draw, const CardFiles* files = nullptr);

// ---- Pure parts ----

// The first four (disc key, mod id) pairs as "<key> (<id>)" joined by ", ",
// then " and <n> more" (translated) when there are more.
std::string conflict_list_text(const std::vector<std::pair<std::string, std::string>>& pairs,
                               const std::string& language);

}  // namespace q9launcher
