// One line of editable UTF-8 text with a cursor that moves and deletes by
// whole code points, and the tidying of pasted paths. Pure; no SDL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace q9launcher {

// The start of the code point before pos (0 stays 0; a run of continuation
// bytes at the start of the text leads back to 0).
std::size_t utf8_prev(std::string_view s, std::size_t pos);
// The start of the code point after the one at pos; the size at or past the end.
std::size_t utf8_next(std::string_view s, std::size_t pos);

// The edited line and the byte index of the insertion point. The text is
// never validated; every operation first clamps a cursor past the end.
// With the whole text selected (select_all, as Ctrl+A does in every text
// field of the desktop), an insert replaces it, a delete clears it, and a
// move ends the selection at its start (left, home) or end (right, end).
struct TextEdit {
    std::string text;
    std::size_t cursor = 0;
    bool all_selected = false;

    void insert(std::string_view value);  // at the cursor; the cursor moves behind it
    bool erase_back();                    // Backspace; false at the start
    bool erase_forward();                 // Delete; false at the end
    void left();
    void right();
    void home();
    void end();
    void select_all();  // nothing to select in an empty text
    void clear();
};

// Pasted text as it goes into a path field: line feeds and carriage returns
// removed, then one pair of enclosing double quotes dropped. Nothing else
// changes (spaces, single quotes and file URLs stay).
std::string clean_pasted_path(std::string text);

}  // namespace q9launcher
