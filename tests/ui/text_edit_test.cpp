/*
 * Checks a text field's editing operations and the path clean-up applied to pasted text. Cursors
 * are byte offsets into UTF-8, yet every move or erase must cover a whole code point. Erasing
 * returns whether anything was removed.
 */
#include "ui/text_edit.h"

#include <gtest/gtest.h>

namespace q9launcher {
namespace {

TEST(TextEdit, MovesAndErasesWholeCodePoints) {
    TextEdit e{"a\xC3\xA9", 3};  // "aé"
    e.left();
    EXPECT_EQ(e.cursor, 1u);
    e.right();
    EXPECT_EQ(e.cursor, 3u);
    EXPECT_TRUE(e.erase_back());
    EXPECT_EQ(e.text, "a");
    EXPECT_EQ(e.cursor, 1u);

    // The two bytes of "é" go in one call, and the cursor stays at 0 because the text closes up
    // towards it.
    e = {"\xC3\xA9z", 0};
    EXPECT_FALSE(e.erase_back());
    EXPECT_TRUE(e.erase_forward());
    EXPECT_EQ(e.text, "z");
    EXPECT_EQ(e.cursor, 0u);
    e.cursor = 1;
    EXPECT_FALSE(e.erase_forward());
    EXPECT_EQ(e.text, "z");
}

TEST(TextEdit, CursorPastTheEndIsClamped) {
    TextEdit e{"ab", 9};
    EXPECT_FALSE(e.erase_forward());
    EXPECT_EQ(e.cursor, 2u);
    // Set past the end again before each call, as every operation must clamp for itself: here 9
    // becomes 2, and three inserted bytes make 5.
    e.cursor = 9;
    e.insert("\xE2\x80\xA6");
    EXPECT_EQ(e.text, "ab\xE2\x80\xA6");
    EXPECT_EQ(e.cursor, 5u);
    e.cursor = 9;
    EXPECT_TRUE(e.erase_back());
    EXPECT_EQ(e.text, "ab");
    e.cursor = 9;
    e.right();
    EXPECT_EQ(e.cursor, 2u);
}

TEST(TextEdit, BoundariesOfBrokenText) {
    struct Case {
        const char* s;
        std::size_t pos, prev, next;
    } cases[] = {
        {"\x80\x80x", 2, 0, 3},                          // leading continuation bytes lead back to 0
        {"\x80\x80x", 1, 0, 2}, {"x\xC3\xA9", 1, 0, 3},  // from the last code point to the size
        {"x\xC3\xA9", 0, 0, 1}, {"", 0, 0, 0},          {"ab", 7, 1, 2},
    };
    // An offset past the end counts as the size: for "ab" at 7, prev is 1 and next is 2.
    for (const Case& c : cases) {
        EXPECT_EQ(utf8_prev(c.s, c.pos), c.prev) << c.pos;
        EXPECT_EQ(utf8_next(c.s, c.pos), c.next) << c.pos;
    }
}

// Line breaks must go before the quotes are matched, or the first case's closing quote would not
// be last.
TEST(TextEdit, CleanPastedPath) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"\"/Volumes/Game Disc/\"\n", "/Volumes/Game Disc/"},
        {"\"\"", ""},
        {"\"", "\""},
        {"\"/only/begins", "\"/only/begins"},
        {"a\r\nb", "ab"},
        {" 'x' \t", " 'x' \t"},
        {"file:///a%20b", "file:///a%20b"},
        {"\"\"a\"\"", "\"a\""},  // one pair only
    };
    for (const Case& c : cases) EXPECT_EQ(clean_pasted_path(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace q9launcher
