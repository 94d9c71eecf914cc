/*
 * Checks an on-screen keyboard as plain functions over a list of keys, without opening a window or
 * a renderer. osk_layout builds the list, and lookup, focus moves, presses and rectangles all
 * refer to a key by its index in it. The layer and caps lock live in an OskState, the text and its
 * cursor in a TextEdit; a test carries both from one press to the next, so the order of its steps
 * matters. Gamepad buttons and navigation actions go through the same state, and an OskResult
 * tells the caller when a press means more than an edit.
 */
#include "ui/osk.h"

#include <gtest/gtest.h>

#include <map>

#include "settings/translate.h"

namespace q9launcher {
namespace {

// The index of the character key that types `text` in layer 0.
int key_of(const std::vector<OskKey>& keys, const char* text) {
    // Starts at -1 because a failed search leaves its outputs alone, so a missing key comes back
    // as -1. EXPECT is used since gtest's ASSERT macros need a function that returns void.
    int index = -1;
    OskLayer layer{};
    EXPECT_TRUE(osk_find_char(keys, text, index, layer)) << text;
    return index;
}

TEST(OskLayout, RowsAreThirteenUnitsWithoutGaps) {
    for (bool system : {false, true}) {
        const auto keys = osk_layout(system);
        EXPECT_EQ(keys.size(), system ? 55u : 54u);
        // Holds the right edge reached so far in each row. A new row starts at 0 through the map's
        // default value, so the first key must stand at x 0 and the keys of a row must be listed
        // from left to right.
        std::map<int, float> row_end;
        for (const OskKey& k : keys) {
            EXPECT_FLOAT_EQ(k.x, row_end[k.row]) << "row " << k.row << " has a gap or overlap";
            row_end[k.row] = k.x + k.width;
            if (k.kind == OskKind::character) {
                EXPECT_EQ(k.width, 1.0f);
                // Sizes are in bytes: one for ASCII, two for a letter such as ô in UTF-8.
                for (const std::string& t : k.text) EXPECT_TRUE(t.size() == 1 || t.size() == 2) << t;
            } else {
                for (const std::string& t : k.text) EXPECT_TRUE(t.empty());
            }
        }
        ASSERT_EQ(row_end.size(), 5u);
        for (const auto& [row, end] : row_end) EXPECT_FLOAT_EQ(end, 13.0f) << "row " << row;

        const OskKey& space = keys[std::size_t(osk_find(keys, OskKind::space))];
        const OskKey& cancel = keys[std::size_t(osk_find(keys, OskKind::cancel))];
        EXPECT_FLOAT_EQ(space.width, system ? 3.0f : 4.5f);
        EXPECT_FLOAT_EQ(cancel.width, system ? 1.5f : 2.0f);
        const int sys = osk_find(keys, OskKind::system_keyboard);
        // osk_find gives a negative index for a kind the layout lacks, which is how the plain
        // layout shows that it has no such key.
        EXPECT_EQ(sys >= 0, system);
        if (system) {
            EXPECT_FLOAT_EQ(keys[std::size_t(sys)].width, 2.0f);
        }
    }
}

// Picks keys by position rather than by search, so it also pins the order of the list. Keys
// without a capital form repeat their lower text in the upper layer, and the backslash and ~ stay
// the same in all three.
TEST(OskLayout, TextsOfTheThreeLayers) {
    const auto keys = osk_layout(false);
    struct Case {
        int row, column;
        const char* lower;
        const char* upper;
        const char* symbols;
    } cases[] = {
        {0, 0, "1", "1", "!"},  {0, 10, "-", "-", ","}, {1, 0, "q", "Q", "["},     {1, 5, "y", "Y", "\""},
        {1, 10, "_", "_", "ô"}, {2, 8, "l", "L", "ç"},  {2, 10, "\\", "\\", "\\"}, {3, 0, "z", "Z", "ä"},
        {3, 3, "v", "V", "ß"},  {3, 10, "~", "~", "~"},
    };
    for (const Case& c : cases) {
        // Rows 0 to 2 begin with their characters; row 3 begins with Shift.
        const std::size_t index = std::size_t(c.row * 12 + c.column + (c.row == 3 ? 1 : 0));
        // For {3, 3} the index is 3 * 12 + 3 + 1 = 40: 36 keys in rows 0 to 2, then Shift, then z,
        // x and c before v. The kind is asserted first so that a shifted layout stops here instead
        // of comparing captions of the wrong key.
        ASSERT_EQ(keys[index].kind, OskKind::character);
        EXPECT_EQ(osk_label(keys[index], OskLayer::lower), c.lower) << c.row << "," << c.column;
        EXPECT_EQ(osk_label(keys[index], OskLayer::upper), c.upper) << c.row << "," << c.column;
        EXPECT_EQ(osk_label(keys[index], OskLayer::symbols), c.symbols) << c.row << "," << c.column;
    }
}

// The layer switch is labelled with where it leads, so it reads "abc" only while symbols are
// shown. osk_label needs just the layer, while osk_caption takes the whole state because Shift
// reads "Caps" under the lock.
TEST(OskLabel, ActionCaptions) {
    const auto keys = osk_layout(true);
    const auto at = [&](OskKind kind) { return keys[std::size_t(osk_find(keys, kind))]; };
    EXPECT_EQ(osk_label(at(OskKind::layer_switch), OskLayer::lower), "#+=");
    EXPECT_EQ(osk_label(at(OskKind::layer_switch), OskLayer::upper), "#+=");
    EXPECT_EQ(osk_label(at(OskKind::layer_switch), OskLayer::symbols), "abc");
    EXPECT_EQ(osk_label(at(OskKind::backspace), OskLayer::lower), "Delete");
    EXPECT_EQ(osk_label(at(OskKind::system_keyboard), OskLayer::lower), "System keyboard");
    EXPECT_EQ(osk_caption(at(OskKind::shift), OskState{OskLayer::upper, false}), "Shift");
    EXPECT_EQ(osk_caption(at(OskKind::shift), OskState{OskLayer::upper, true}), "Caps");
    EXPECT_TRUE(osk_caption_verbatim(at(OskKind::cursor_left)));
    EXPECT_FALSE(osk_caption_verbatim(at(OskKind::done)));

    // A kind outside the known ones must give an empty label.
    OskKey odd;
    odd.kind = OskKind(42);
    EXPECT_EQ(osk_label(odd, OskLayer::lower), "");
}

// A sideways step wraps inside its row; a vertical step wraps between rows 0 and 4 and lands on
// the key whose span holds the centre of the key it left. Spans include their left edge but not
// their right: Shift covers 0 to 2 with its centre at 1, where a (0 to 1) ends and s (1 to 2)
// begins, so s is chosen.
TEST(OskMove, WrapsAndFollowsTheCentre) {
    const auto keys = osk_layout(false);
    const int q = key_of(keys, "q"), a = key_of(keys, "a"), s = key_of(keys, "s");
    const int one = key_of(keys, "1"), z = key_of(keys, "z");
    const int del = osk_find(keys, OskKind::backspace), clear = osk_find(keys, OskKind::clear);
    const int shift = osk_find(keys, OskKind::shift), abc = osk_find(keys, OskKind::layer_switch);
    const int cancel = osk_find(keys, OskKind::cancel);
    struct Case {
        const char* what;
        int from, dx, dy, to;
    } cases[] = {
        {"right from the row's last key wraps", del, 1, 0, one},
        {"left from the row's first key wraps", one, -1, 0, del},
        {"left from Shift wraps to the row's end", shift, -1, 0, key_of(keys, "~")},
        {"right from Cancel wraps to the layer switch", cancel, 1, 0, abc},
        {"up from row 0 goes to row 4", one, 0, -1, abc},
        {"down from row 4 goes to row 0, under the centre", abc, 0, 1, key_of(keys, "2")},
        {"q down reaches a", q, 0, 1, a},
        {"Delete down reaches Clear (its span holds the centre)", del, 0, 1, clear},
        {"Shift up reaches s, not a (which ends at the centre)", shift, 0, -1, s},
        {"z up reaches the key under its centre", z, 0, -1, key_of(keys, "d")},
        {"no step stays", q, 0, 0, q},
    };
    for (const Case& c : cases) EXPECT_EQ(osk_move(keys, c.from, c.dx, c.dy), c.to) << c.what;

    // With no keys there is nothing to focus, hence -1. A focus outside the list, before or after
    // it, is put on key 0 and the step itself is not applied.
    EXPECT_EQ(osk_move({}, 3, 1, 0), -1);
    EXPECT_EQ(osk_move(keys, -1, 1, 0), 0);
    EXPECT_EQ(osk_move(keys, int(keys.size()), 0, 1), 0);
    // A target row without keys keeps the focus where it is.
    std::vector<OskKey> gappy = {keys[0], keys[0]};
    // Rows 0 and 2 are filled and row 1 is empty. The step down does not skip ahead to row 2.
    gappy[1].row = 2;
    EXPECT_EQ(osk_move(gappy, 0, 0, 1), 0);
}

TEST(OskFindChar, LayersInOrderAndTheSpaceKey) {
    const auto keys = osk_layout(false);
    struct Case {
        const char* text;
        int row;
        OskLayer layer;
    } cases[] = {
        {"q", 1, OskLayer::lower},
        {"Q", 1, OskLayer::upper},
        {":", 2, OskLayer::lower},  // the symbols layer's twin is never reported
        {"ñ", 2, OskLayer::symbols},
    };
    for (const Case& c : cases) {
        int index = -1;
        OskLayer layer{};
        ASSERT_TRUE(osk_find_char(keys, c.text, index, layer)) << c.text;
        EXPECT_EQ(keys[std::size_t(index)].row, c.row) << c.text;
        EXPECT_EQ(layer, c.layer) << c.text;
    }
    // ":" sits in column 9 of row 2, after the nine letters a to l, so x 9 identifies the key that
    // has it in the lower layer.
    EXPECT_EQ(keys[std::size_t(key_of(keys, ":"))].x, 9.0f);

    // Space has a key of its own instead of a character text, so it is found by kind and reported
    // in the lower layer, overwriting the symbols value set here.
    int index = -1;
    OskLayer layer = OskLayer::symbols;
    ASSERT_TRUE(osk_find_char(keys, " ", index, layer));
    EXPECT_EQ(index, osk_find(keys, OskKind::space));
    EXPECT_EQ(layer, OskLayer::lower);

    // Recognisable values show that a failed search writes neither output. A text must match a
    // whole key text, so "qw" is not found although q and w both exist.
    index = 7;
    layer = OskLayer::upper;
    EXPECT_FALSE(osk_find_char(keys, "€", index, layer));
    EXPECT_FALSE(osk_find_char(keys, "qw", index, layer));
    EXPECT_EQ(index, 7);
    EXPECT_EQ(layer, OskLayer::upper);

    // The first 12 keys are row 0, which has neither Space nor q. Unlike other failed searches,
    // the one for a space does write its outputs: -1 and the lower layer. The starting focus falls
    // back to key 0 when there is no q.
    std::vector<OskKey> no_space(keys.begin(), keys.begin() + 12);
    EXPECT_FALSE(osk_find_char(no_space, " ", index, layer));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(layer, OskLayer::lower);

    EXPECT_EQ(osk_start_focus(keys), key_of(keys, "q"));
    EXPECT_EQ(osk_start_focus(no_space), 0);
}

// One state and one text run through the whole test, so each expected text includes what the
// earlier steps typed.
TEST(OskPress, ShiftCycleAndTheLayerSwitch) {
    const auto keys = osk_layout(false);
    const int shift = osk_find(keys, OskKind::shift), layers = osk_find(keys, OskKind::layer_switch);
    const int a = key_of(keys, "a");
    OskState st;
    TextEdit edit;

    // Shift then a letter: one capital, then lower case again.
    osk_press(st, keys, shift, edit);
    // The first press types "A" and uses up the single Shift, so the second types "a".
    osk_press(st, keys, a, edit);
    osk_press(st, keys, a, edit);
    EXPECT_EQ(edit.text, "Aa");
    EXPECT_EQ(st.layer, OskLayer::lower);

    // Twice locks; a third time unlocks and returns to lower case.
    osk_press(st, keys, shift, edit);
    osk_press(st, keys, shift, edit);
    EXPECT_TRUE(st.caps_lock);
    // Under the lock a letter leaves the layer alone, so both presses type capitals.
    osk_press(st, keys, a, edit);
    osk_press(st, keys, a, edit);
    EXPECT_EQ(edit.text, "AaAA");
    EXPECT_EQ(st.layer, OskLayer::upper);
    osk_press(st, keys, shift, edit);
    EXPECT_EQ(st.layer, OskLayer::lower);
    EXPECT_FALSE(st.caps_lock);

    // The layer switch clears the lock, both ways, and symbols stay typed.
    st = {OskLayer::upper, true};
    osk_press(st, keys, layers, edit);
    EXPECT_EQ(st.layer, OskLayer::symbols);
    EXPECT_FALSE(st.caps_lock);
    // The a key carries á in the symbols layer. Typing drops only a single Shift, so symbols
    // remain for the second press.
    osk_press(st, keys, a, edit);
    osk_press(st, keys, a, edit);
    EXPECT_EQ(edit.text, "AaAAáá");
    EXPECT_EQ(st.layer, OskLayer::symbols);
    osk_press(st, keys, shift, edit);  // from symbols: upper once
    EXPECT_EQ(st.layer, OskLayer::upper);
    EXPECT_FALSE(st.caps_lock);
    st.caps_lock = true;
    // From upper the switch goes to symbols, and from symbols to lower; it does not return to the
    // upper layer it came from.
    osk_press(st, keys, layers, edit);
    osk_press(st, keys, layers, edit);
    EXPECT_EQ(st.layer, OskLayer::lower);
    EXPECT_FALSE(st.caps_lock);

    // Y cycles lower -> upper -> symbols -> lower, the lock off.
    st = {OskLayer::upper, true};
    osk_cycle_layer(st);
    EXPECT_EQ(st.layer, OskLayer::symbols);
    EXPECT_FALSE(st.caps_lock);
    osk_cycle_layer(st);
    EXPECT_EQ(st.layer, OskLayer::lower);
    osk_cycle_layer(st);
    EXPECT_EQ(st.layer, OskLayer::upper);
}

TEST(OskPress, EditingKeysAndResults) {
    const auto keys = osk_layout(true);
    const auto key = [&](OskKind kind) { return osk_find(keys, kind); };
    OskState st;
    // The cursor counts bytes but moves by whole code points: "abé" is 4 bytes long, and one step
    // left from 4 goes to 2, before the two bytes of é. Space then makes it 3, the step right 5,
    // and Delete removes both bytes of é.
    TextEdit edit{"ab\xC3\xA9", 4};
    EXPECT_EQ(osk_press(st, keys, key(OskKind::cursor_left), edit), OskResult::nothing);
    EXPECT_EQ(edit.cursor, 2u);
    osk_press(st, keys, key(OskKind::space), edit);
    EXPECT_EQ(edit.text, "ab \xC3\xA9");
    osk_press(st, keys, key(OskKind::cursor_right), edit);
    osk_press(st, keys, key(OskKind::backspace), edit);
    EXPECT_EQ(edit.text, "ab ");
    osk_press(st, keys, key(OskKind::clear), edit);
    EXPECT_EQ(edit.text, "");
    EXPECT_EQ(edit.cursor, 0u);

    // These keys only report a result and leave the text to the caller, as the empty text at the
    // end confirms. An index outside the list, on either side, does nothing.
    EXPECT_EQ(osk_press(st, keys, key(OskKind::done), edit), OskResult::done);
    EXPECT_EQ(osk_press(st, keys, key(OskKind::cancel), edit), OskResult::cancel);
    EXPECT_EQ(osk_press(st, keys, key(OskKind::paste), edit), OskResult::paste);
    EXPECT_EQ(osk_press(st, keys, key(OskKind::system_keyboard), edit), OskResult::system_keyboard);
    EXPECT_EQ(osk_press(st, keys, -1, edit), OskResult::nothing);
    EXPECT_EQ(osk_press(st, keys, int(keys.size()), edit), OskResult::nothing);
    EXPECT_EQ(edit.text, "");
}

// South presses the focused key, West types a space, the shoulders move the cursor and North
// cycles the layers, whatever key has the focus. The cursor goes 3, 4, 5 while typing, then back
// to 3, just behind é, so that B has a two-byte letter to delete.
TEST(OskController, ButtonsOfTheDialog) {
    const auto keys = osk_layout(false);
    const int q = key_of(keys, "q");
    OskState st;
    TextEdit edit{"x\xC3\xA9", 3};

    EXPECT_EQ(path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_SOUTH, edit), OskResult::nothing);
    EXPECT_EQ(edit.text, "x\xC3\xA9q");
    path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_WEST, edit);
    EXPECT_EQ(edit.text, "x\xC3\xA9q ");
    path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, edit);
    path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, edit);
    EXPECT_EQ(edit.cursor, 3u);
    // B deletes one code point while there is text.
    EXPECT_EQ(path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_EAST, edit), OskResult::nothing);
    EXPECT_EQ(edit.text, "xq ");
    path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, edit);
    EXPECT_EQ(edit.cursor, 2u);
    path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_NORTH, edit);
    EXPECT_EQ(st.layer, OskLayer::upper);
    EXPECT_EQ(path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_START, edit), OskResult::done);
    EXPECT_EQ(path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_BACK, edit), OskResult::cancel);
    // The D-pad is not handled here; focus moves go through osk_nav.
    EXPECT_EQ(path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_DPAD_UP, edit), OskResult::nothing);
    EXPECT_EQ(path_pad_button(st, keys, osk_find(keys, OskKind::paste), SDL_GAMEPAD_BUTTON_SOUTH, edit),
              OskResult::paste);
    EXPECT_EQ(edit.text, "xq ");

    // B on an empty field cancels the dialog.
    edit = {};
    EXPECT_EQ(path_pad_button(st, keys, q, SDL_GAMEPAD_BUTTON_EAST, edit), OskResult::cancel);
}

// osk_nav takes the focus by reference and moves it for actions 0 to 3; the others act on the text
// or the focused key. Typing q at cursor 2 gives "paqth" with the cursor at 3, then PageDown and
// PageUp jump to the ends, 5 and 0, while the page actions step by one.
TEST(OskController, NavigationActions) {
    const auto keys = osk_layout(false);
    OskState st;
    TextEdit edit{"path", 2};
    int focus = key_of(keys, "q");

    osk_nav(st, keys, focus, 1, edit);  // Down
    EXPECT_EQ(focus, key_of(keys, "a"));
    osk_nav(st, keys, focus, 3, edit);  // Right
    EXPECT_EQ(focus, key_of(keys, "s"));
    osk_nav(st, keys, focus, 2, edit);  // Left
    osk_nav(st, keys, focus, 0, edit);  // Up
    EXPECT_EQ(focus, key_of(keys, "q"));
    EXPECT_EQ(osk_nav(st, keys, focus, 4, edit), OskResult::nothing);  // Select types q
    EXPECT_EQ(edit.text, "paqth");
    osk_nav(st, keys, focus, 9, edit);  // PageDown
    EXPECT_EQ(edit.cursor, 5u);
    osk_nav(st, keys, focus, 6, edit);  // previous page
    EXPECT_EQ(edit.cursor, 4u);
    osk_nav(st, keys, focus, 8, edit);  // PageUp
    EXPECT_EQ(edit.cursor, 0u);
    osk_nav(st, keys, focus, 7, edit);  // next page
    EXPECT_EQ(edit.cursor, 1u);
    // The cursor stands at 1, so Back removes the p before it. On an empty text the same action
    // cancels.
    EXPECT_EQ(osk_nav(st, keys, focus, 5, edit), OskResult::nothing);  // Back deletes
    EXPECT_EQ(edit.text, "aqth");
    EXPECT_EQ(osk_nav(st, keys, focus, 42, edit), OskResult::nothing);
    edit = {};
    EXPECT_EQ(osk_nav(st, keys, focus, 5, edit), OskResult::cancel);
    focus = osk_find(keys, OskKind::done);
    EXPECT_EQ(osk_nav(st, keys, focus, 4, edit), OskResult::done);
}

// A value beginning with 0 switches the system keyboard off, so "0ff" counts as off too; unset or
// empty leaves it on. When the second argument is false, an unset value does not turn it on.
TEST(OskController, SystemKeyboardSwitch) {
    EXPECT_TRUE(system_keyboard_allowed(nullptr, true));
    EXPECT_TRUE(system_keyboard_allowed("", true));
    EXPECT_TRUE(system_keyboard_allowed("1", true));
    EXPECT_FALSE(system_keyboard_allowed("0", true));
    EXPECT_FALSE(system_keyboard_allowed("0ff", true));
    EXPECT_FALSE(system_keyboard_allowed(nullptr, false));
}

TEST(OskGeometry, KeysStandOneGapApartAndFillTheWidth) {
    const auto keys = osk_layout(true);
    const float left = 140, top = 300, width = 1000, h = 52, gap = 6;
    const auto rects = osk_key_rects(keys, left, top, width, h, gap);
    ASSERT_EQ(rects.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        EXPECT_FLOAT_EQ(rects[i].y, top + float(keys[i].row) * (h + gap));
        EXPECT_FLOAT_EQ(rects[i].h, h);
        // The size is tested first so that keys[i + 1] is not read past the last key.
        const bool last_of_row = i + 1 == keys.size() || keys[i + 1].row != keys[i].row;
        if (last_of_row) {
            EXPECT_NEAR(rects[i].x + rects[i].w, left + width, 1e-3) << i;
        } else {
            EXPECT_NEAR(rects[i + 1].x - (rects[i].x + rects[i].w), gap, 1e-3) << i;
        }
    }
    EXPECT_FLOAT_EQ(rects[0].x, left);
    // Five rows have four gaps between them: 5 * 52 + 4 * 6 = 284, with no gap below the last row.
    EXPECT_FLOAT_EQ(osk_grid_height(h, gap), 5 * h + 4 * gap);
    EXPECT_NEAR(rects.back().y + rects.back().h, top + osk_grid_height(h, gap), 1e-3);

    // The top left corner belongs to a key but the right edge does not. Index 13 is the second key
    // of row 1, since row 0 holds 12.
    EXPECT_EQ(osk_key_at(rects, left, top), 0);
    EXPECT_EQ(osk_key_at(rects, rects[13].x + 1, rects[13].y + 1), 13);
    EXPECT_EQ(osk_key_at(rects, rects[0].x + rects[0].w + gap / 2, top + 1), -1);  // in the gap
    EXPECT_EQ(osk_key_at(rects, left + width, top + 1), -1);
}

// Uses the layout with the system keyboard key so that its caption is looked up as well, and both
// lock states so that "Shift" and "Caps" are each covered.
TEST(OskLabel, EveryWordHasItsTranslations) {
    const auto keys = osk_layout(true);
    for (const auto& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_TRUE(form);
        for (const OskKey& key : keys) {
            if (osk_caption_verbatim(key)) continue;
            for (const bool caps : {false, true}) {
                std::vector<std::string> missing;
                q9settings::lookup_translation(*form, osk_caption(key, OskState{OskLayer::upper, caps}), &missing);
                // missing.front() is evaluated only when the check fails, and then the list has an
                // entry.
                EXPECT_TRUE(missing.empty()) << table.code << ": " << missing.front();
            }
        }
    }
}

}  // namespace
}  // namespace q9launcher
