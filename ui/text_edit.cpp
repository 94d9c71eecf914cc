/*
 * The line is held as plain bytes plus a byte offset, and the two utf8 functions find the code
 * point edges that cursor moves and deletions step between. While all_selected is set, edits go
 * through clear and moves through home or end, and each of those also resets the flag.
 */
#include "ui/text_edit.h"

#include <algorithm>

namespace q9launcher {

namespace {

bool continuation(char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0xBF;
}

}  // namespace

std::size_t utf8_prev(std::string_view s, std::size_t pos) {
    std::size_t i = std::min(pos, s.size());
    if (i == 0) return 0;
    while (i != 1 && continuation(s[i - 1])) --i;
    // Traced for "aé" (3 bytes) from 3: byte 2 is a continuation byte, so i drops to 2; byte 1 is
    // a lead byte, so the loop stops and 1 is returned.
    return i - 1;
}

std::size_t utf8_next(std::string_view s, std::size_t pos) {
    if (pos >= s.size()) return s.size();
    for (std::size_t j = pos + 1; j < s.size(); ++j) {
        if (!continuation(s[j])) return j;
    }
    return s.size();
}

void TextEdit::insert(std::string_view value) {
    if (all_selected) clear();
    cursor = std::min(cursor, text.size());
    text.insert(cursor, value);
    cursor += value.size();
}

bool TextEdit::erase_back() {
    if (all_selected) {
        clear();
        return true;
    }
    cursor = std::min(cursor, text.size());
    if (cursor == 0) return false;
    const std::size_t d = utf8_prev(text, cursor);
    text.erase(d, cursor - d);
    cursor = d;
    return true;
}

bool TextEdit::erase_forward() {
    if (all_selected) {
        clear();
        return true;
    }
    const std::size_t c = cursor;
    cursor = std::min(c, text.size());
    if (c >= text.size()) return false;
    text.erase(cursor, utf8_next(text, cursor) - cursor);
    return true;
}

void TextEdit::left() {
    if (all_selected) return home();
    cursor = utf8_prev(text, std::min(cursor, text.size()));
}

void TextEdit::right() {
    if (all_selected) return end();
    cursor = utf8_next(text, cursor);
}

void TextEdit::home() {
    all_selected = false;
    cursor = 0;
}

void TextEdit::end() {
    all_selected = false;
    cursor = text.size();
}

void TextEdit::select_all() {
    all_selected = !text.empty();
    cursor = text.size();
}

void TextEdit::clear() {
    text.clear();
    cursor = 0;
    all_selected = false;
}

std::string clean_pasted_path(std::string text) {
    std::erase(text, '\n');
    std::erase(text, '\r');
    // Line breaks are gone by now, so a quoted path copied with a trailing line feed still ends in
    // its quote. The size test keeps a lone quote, which is front and back at once, from counting
    // as a pair.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace q9launcher
