/*
 * Turns the menu's state into a flat list of rectangles, pictures and texts for one frame; a
 * renderer has to draw the result. Menu::items opens the list through begin_menu_items, then
 * appends from back to front: backdrop, header and tabs, rows, scroll bar, help box, prompt strip
 * and, on top, a message box. The DrawList add methods round or fit what they are given and fold
 * the list's opacity into the colour. Widths come from a single measure function, so layout and
 * text fitting agree. Menu state is only read here, apart from tab_edges, which is rebuilt with
 * the tab buttons.
 */
#include "settings/menu_draw.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "settings/menu.h"

namespace q9settings {
namespace {

using namespace menu_colour;

// Byte limit, not a character count; cut_text may stop up to a few bytes earlier to keep a
// character whole.
constexpr size_t kMaxText = 1024;
constexpr float kCanvasWidth = 640, kCanvasHeight = 448;
// The room is right minus left, 562 - 78 = 484; change the three together.
constexpr float kTabsLeft = 78, kTabsRight = 562, kTabsRoom = 484;
// The prompt strip runs from x = 44 to x = 596, the two positions used where the prompts are
// drawn, which gives 552.
constexpr float kPromptRoom = 552;
constexpr float kBarTop = 404, kBarHeight = 22;

// Both low bits must be set, so styles 3, 7, 11 and 43 count as wide while 1, 9 and 16 do not.
bool wide(uint8_t style) { return (style & 3) == 3; }

// Cut to at most kMaxText bytes without splitting a UTF-8 character.
std::string_view cut_text(std::string_view text) {
    if (text.size() <= kMaxText) return text;
    // The text is longer than kMaxText here, so reading text[end] is in bounds. Bytes of the form
    // 10xxxxxx continue a character; stepping back to one that doesn't puts the cut in front of a
    // whole character.
    size_t end = kMaxText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

struct Prompt {
    std::vector<const char*> glyphs;
    std::string key;
    std::string label;
    // Lower values are dropped first when the strip is too narrow; anything above 8 is kept.
    int32_t priority = 9;
};

// Must add up exactly the advances draw_prompt makes, because fitting and right alignment rely on
// it. At scale 1, two glyphs 14 wide take 2 x (14 + 2) + 3 = 35 before the label.
float prompt_width(const DrawList& list, const Prompt& p, float s) {
    float w = 0;
    for (const char* glyph : p.glyphs) w += list.measure(glyph, 14 * s, 64) + 2 * s;
    if (!p.glyphs.empty()) w += 3 * s;
    if (!p.key.empty()) w += list.measure(p.key, 12 * s, 1) + 5 * s;
    return w + list.measure(p.label, 12 * s, 1);
}

// Draws glyphs, then key, then label, each centred vertically in the bar, and returns the x just
// after the label. The gap to the next prompt is left to the caller.
float draw_prompt(DrawList& list, const Prompt& p, float x, float s, MenuColour label_colour) {
    for (const char* glyph : p.glyphs) {
        const float w = list.measure(glyph, 14 * s, 64);
        list.add_picture(std::string("glyph:") + glyph, kWhite, x, kBarTop + (kBarHeight - 14 * s) / 2, w, 14 * s);
        x += w + 2 * s;
    }
    if (!p.glyphs.empty()) x += 3 * s;
    const float text_y = kBarTop + (kBarHeight - 12 * s) / 2;
    if (!p.key.empty()) {
        const float w = list.measure(p.key, 12 * s, 1);
        // The extra unit of width keeps add_text from shrinking a text that measures exactly its
        // own width.
        list.add_text(p.key, kWhite, 1, x, text_y, w + 1, 12 * s);
        x += w + 5 * s;
    }
    const float w = list.measure(p.label, 12 * s, 1);
    list.add_text(p.label, label_colour, 1, x, text_y, w + 1, 12 * s);
    return x + w;
}

bool locked(const Row& row) { return (row.flags & kLocked) != 0; }

// Takes the colour as 0xRRGGBB: 0xFF8000 becomes red 255, green 128, blue 0.
MenuColour swatch_colour(int32_t rgb, uint8_t alpha) {
    return {static_cast<uint8_t>((rgb >> 16) & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
            static_cast<uint8_t>(rgb & 0xFF), alpha};
}

}  // namespace

// Smooth step from 0 to 1 that starts and ends slowly. Clamping lets callers pass an elapsed time
// divided by a duration without checking whether the animation is over.
float menu_ease(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Estimates width from per-character factors when the caller has no real measure. Style bit 64
// means the text is a glyph name, sized as a picture instead of letter by letter.
float fallback_measure(std::string_view text, float size, uint8_t style) {
    if (style & 64) {
        if (text == "select" || text == "start") return 1.5f * size;
        if (text == "l1" || text == "r1" || text == "l2" || text == "r2") return 1.6f * size;
        return size;
    }
    // Counts bytes, so a two-byte UTF-8 character adds 0.64 twice. The tests for c != 0 matter
    // because strchr also finds the terminating zero. "Hi" at size 10 gives (0.64 + 0.32) x 10 =
    // 9.6.
    float sum = 0;
    for (char c : text) {
        if (c == ' ')
            sum += 0.34f;
        else if (c != 0 && std::strchr("!'(),.1:;Iijl|", c))
            sum += 0.32f;
        else if (c != 0 && std::strchr("%MWmw", c))
            sum += 0.86f;
        else if (c >= 'a' && c <= 'z')
            sum += 0.54f;
        else
            sum += 0.64f;
    }
    float width = size * sum;
    if (wide(style)) width *= 1.08f;
    return width;
}

// Red goes in the lowest byte and alpha in the highest. Only alpha is scaled by opacity: 255 at
// opacity 0.5 rounds to 128.
uint32_t DrawList::pack(MenuColour colour) const {
    const long alpha = std::clamp(std::lround(opacity * colour.alpha), 0L, 255L);
    return static_cast<uint32_t>(colour.red) | (static_cast<uint32_t>(colour.green) << 8) |
           (static_cast<uint32_t>(colour.blue) << 16) | (static_cast<uint32_t>(alpha) << 24);
}

void DrawList::add_rect(MenuColour colour, uint8_t shape, float x, float y, float width, float height) {
    // Written as a negated comparison so that NaN sizes are rejected along with zero and negative
    // ones. Empty progress bars rely on this to vanish.
    if (!(width > 0) || !(height > 0)) return;
    MenuItem item;
    item.kind = kItemRect;
    item.style = shape;
    item.x = std::round(x);
    item.y = std::round(y);
    // Rounds the far edge and subtracts, rather than rounding the width, so touching rectangles
    // leave no gap. x = 10.4 with width 5.3 covers 10 to 16, and a neighbour starting at 15.7 also
    // starts at 16.
    item.width = std::round(x + width) - item.x;
    item.height = std::round(y + height) - item.y;
    item.colour = pack(colour);
    items.push_back(std::move(item));
}

void DrawList::add_picture(const std::string& name, MenuColour colour, float x, float y, float width, float height) {
    MenuItem item;
    item.kind = kItemPicture;
    item.x = std::round(x);
    item.y = std::round(y);
    item.width = std::round(x + width) - item.x;
    item.height = std::round(y + height) - item.y;
    item.colour = pack(colour);
    item.text = image_folder.empty() ? name : image_folder + "/" + name;
    items.push_back(std::move(item));
}

// Shrinks text that is too wide, but not below 75% of its size. At size 15 in a 242 box, a width
// of 300 gives 12.1, while a width of 400 would need 9.1 and stops at 11.25, still wider than the
// box.
void DrawList::add_text(std::string_view text, MenuColour colour, uint8_t style, float x, float y, float width,
                        float size) {
    if (text.empty() || !(width > 0)) return;
    text = cut_text(text);
    float w = measure(text, size, style);
    if (wide(style)) w += 0.2f * size;
    float used = size;
    if (w > width) used = std::max(0.75f * size, width * size / w);
    MenuItem item;
    item.kind = kItemText;
    item.style = style;
    item.x = x;
    // Moves the text down by half the height it lost, so shrunk text stays centred on its line.
    item.y = y + (size - used) / 2;
    item.width = width;
    item.height = used;
    item.colour = pack(colour);
    item.text = std::string(text);
    items.push_back(std::move(item));
}

// Breaks greedily at spaces, and runs of spaces collapse to one. A single word wider than the line
// is not split.
std::vector<std::string> DrawList::wrap_lines(std::string_view text, int max_lines, float width, float size) const {
    std::vector<std::string> lines;
    std::string line;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t space = text.find(' ', pos);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        const std::string_view word = text.substr(pos, end - pos);
        pos = end + 1;
        if (word.empty()) continue;
        // No break is made once max_lines - 1 lines are finished, so the last line takes all the
        // remaining words. add_text then shrinks that line if it is too wide.
        if (!line.empty() && static_cast<int>(lines.size()) < max_lines - 1 &&
            measure(line + " " + std::string(word), size, 1) > width) {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is emptied before the next word
            // is added.
            line.clear();
        }
        if (!line.empty()) line += ' ';
        line += word;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The first item carries the header text, ahead of anything drawn, so out should be empty on
// entry. An empty measure is replaced by fallback_measure, and opacity eases in over 0.22 seconds:
// 0.5 at 0.11.
DrawList begin_menu_items(std::vector<MenuItem>& out, std::size_t reserve, const std::string& header,
                          const std::string& image_folder, const MenuMeasure& measure, float open_time) {
    out.reserve(reserve);
    MenuItem head;
    head.colour = 0xFFFFFFFFu;
    head.text = header;
    out.push_back(std::move(head));
    return DrawList{out, measure ? measure : MenuMeasure(fallback_measure), image_folder, menu_ease(open_time / 0.22f)};
}

std::vector<MenuItem> Menu::items(const std::string& header, const std::string& image_folder,
                                  const MenuMeasure& measure_in) const {
    std::vector<MenuItem> out;
    DrawList list = begin_menu_items(out, 256, header, image_folder, measure_in, open_time);
    // Take the measure from the list, since measure_in may be empty and calling it would then
    // throw.
    const MenuMeasure& measure = list.measure;
    // Entries 0 to 13 are read below, so their order is fixed by the prompt code.
    const auto& words = content.prompt_words;

    list.add_rect(kBackdrop, 0, 0, 0, kCanvasWidth, kCanvasHeight);
    for (float x = 16; x <= 624; x += 32) list.add_rect(kGrid, 0, x, 0, 1, kCanvasHeight);
    for (float y = 8; y <= 424; y += 32) list.add_rect(kGrid, 0, 0, y, kCanvasWidth, 1);
    list.add_rect(kHeaderBand, 2, 0, 0, kCanvasWidth, 84);
    list.add_rect(kTitleBand, 3, 32, 14, 300, 30);
    list.add_rect(kOrange, 1, 334, 14, 12, 30);
    list.add_rect(with_alpha(kOrange, 150), 1, 350, 14, 7, 30);
    list.add_text("PC", kOrange, 3, 44, 20, 34, 18);
    list.add_text(content.title, kWhite, 16, 78, 17, 230, 26);

    const size_t tabs = content.tabs.size();
    const bool has_previous = tab > 0;
    // Adding to tab instead of subtracting from tabs avoids unsigned wraparound when there are no
    // tabs.
    const bool has_next = tab + 1 < tabs;
    list.add_rect(kTabButton, 0, 32, 56, 38, 24);
    list.add_rect(has_previous ? kOrange : kGrey, 0, 32, 78, 38, 2);
    list.add_picture("prompt-l1.png", has_previous ? kWhite : kGrey, 35, 60, 32, 16);
    list.add_rect(kTabButton, 0, 570, 56, 38, 24);
    list.add_rect(has_next ? kOrange : kGrey, 0, 570, 78, 38, 2);
    list.add_picture("prompt-r1.png", has_next ? kWhite : kGrey, 573, 60, 32, 16);

    // Tab buttons fill 78..562: widened evenly when there is room, squeezed
    // when there is not.
    tab_edges.clear();
    if (tabs > 0) {
        std::vector<float> widths;
        float total = 0;
        for (const Tab& t : content.tabs) {
            widths.push_back(measure(t.name, 15, 3) + 3);
            total += widths.back();
        }
        const float n = static_cast<float>(tabs);
        // Each button gets its text width plus 12 of padding. Four tabs totalling 240 leave 484 -
        // 240 - 48 = 196 spare, so each gains 49. If they total 600, the texts are scaled by 436 /
        // 600 and the padding is kept.
        const float spare = kTabsRoom - total - 12 * n;
        const float k = (spare >= 0 || total <= 0) ? 1 : std::max(kTabsRoom - 12 * n, 0.0f) / total;
        const float extra = spare > 0 ? spare / n : 0;
        tab_edges.push_back(kTabsLeft);
        for (size_t i = 0; i < tabs; ++i) tab_edges.push_back(tab_edges.back() + k * widths[i] + 12 + extra);
        // Pins the last edge so that accumulated float error can't leave the strip short or long.
        tab_edges.back() = kTabsRight;
        for (size_t i = 0; i < tabs; ++i) {
            const float left_edge = tab_edges[i], w = tab_edges[i + 1] - tab_edges[i];
            const bool current = i == tab;
            list.add_rect(current ? kTabSelected : kTab, 3, left_edge + 2, 56, w - 4, 24);
            if (current) list.add_rect(kOrange, 1, left_edge + 2, 77, w - 6, 3);
            list.add_text(content.tabs[i].name, current ? kWhite : kPale, 11, left_edge + 6, 61, w - 12, 15);
        }
    }

    list.add_rect(kList, 0, 32, 88, 576, 248);
    list.add_rect(kBorder, 0, 32, 88, 576, 1);
    list.add_rect(kBorder, 0, 32, 335, 576, 1);

    const std::span<const Row> rows = tab_rows();
    // Null when nothing valid is focused; the highlight, help text and row prompts are then left
    // out.
    const Row* focused = focus_valid && focus < rows.size() ? &rows[focus] : nullptr;
    // The sine is mapped to 0.86 to 1, so alpha swings between 202 and 235 and fits a byte. One
    // pulse takes about 1.6 seconds of clock.
    const float pulse = static_cast<float>(std::lround(((std::sin(clock * 4) * 0.5f + 0.5f) * 0.14f + 0.86f) * 235));
    const MenuColour focus_colour = with_alpha(kFocus, static_cast<uint8_t>(pulse));

    // The rows slide in from the side of the new tab and fade up after a switch.
    {
        const float e = menu_ease(tab_time / 0.16f);
        // Here s is a sideways offset in whole units, not the prompt scale used further down.
        // Halfway through the 0.16 seconds, a direction of 1 gives 5, with the rows at 75% of the
        // list's opacity.
        const float s = static_cast<float>(std::lround(static_cast<float>(tab_direction) * 10 * (1 - e)));
        DrawList row_list{out, measure, image_folder, list.opacity * (0.5f + 0.5f * e)};
        for (unsigned long j = 0; j < kVisibleRows && top + j < rows.size(); ++j) {
            const Row& row = rows[top + j];
            const float y = 92 + 24 * static_cast<float>(j);
            if (row.kind == kHeading) {
                row_list.add_text(row.label, kOrange, 1, s + 46, y + 9, 220, 13);
                // The rule starts 8 units after the label, capped at the label's 220 box because
                // add_text shrinks longer headings.
                const float x0 = s + 54 + std::min(measure(row.label, 13, 1), 220.0f);
                row_list.add_rect(with_alpha(kOrange, 110), 0, x0, y + 15, s + 578 - x0, 1);
                continue;
            }
            const bool is_focus = &row == focused;
            const bool is_locked = locked(row);
            if (is_focus) {
                row_list.add_rect(focus_colour, 3, s + 40, y + 1, 544, 22);
                row_list.add_rect(kOrange, 1, s + 40, y + 1, 9, 22);
            }
            const MenuColour label_colour = is_focus ? kWhite : kPale;
            // A negative swatch means the row has none. With one, the label box narrows to 214 to
            // end before the swatch at 283.
            const bool has_swatch = row.swatch >= 0;
            row_list.add_text(row.label, is_locked ? kGrey : label_colour, 3, s + 58, y + 4, has_swatch ? 214 : 242,
                              15);
            if (has_swatch) {
                row_list.add_rect(with_alpha(kWhite, is_locked ? 40 : 90), 0, s + 283, y, 24, 24);
                row_list.add_rect(swatch_colour(row.swatch, is_locked ? 110 : 255), 0, s + 284, y + 1, 22, 22);
            }
            const MenuColour value_colour = is_locked ? kGrey : kWhite;
            const MenuColour bar_colour = is_locked ? kGrey : is_focus ? kOrange : kPaleBlue;
            if (row.kind == kToggle) {
                const bool on = row.value != 0;
                row_list.add_text(toggle_text(row), value_colour, 7, s + 312, y + 5, 212, 14);
                row_list.add_rect(on && !is_locked ? with_alpha(kOrange, 235) : kDark, 0, s + 532, y + 5, 40, 14);
                row_list.add_rect(with_alpha(kWhite, 60), 0, s + 532, y + 5, 40, 1);
                row_list.add_rect(is_locked ? kGrey
                                  : on      ? kWhite
                                            : kPaleBlue,
                                  0, on ? s + 560 : s + 534, y + 7, 10, 10);
            } else if (row.kind == kChoice || row.kind == kCounted) {
                // Counted rows have a count and ready-made text instead of a list of values. An
                // arrow is dimmed when there is no further value on its side.
                const uint64_t n = row.kind == kCounted ? row.count : row.values.size();
                const MenuColour left_colour = is_locked       ? dimmed(kGrey)
                                               : row.value > 0 ? label_colour
                                                               : dimmed(label_colour);
                const MenuColour right_colour = is_locked           ? dimmed(kGrey)
                                                : row.value + 1 < n ? label_colour
                                                                    : dimmed(label_colour);
                row_list.add_picture("arrow-left.png", left_colour, s + 318, y + 6, 8, 12);
                row_list.add_picture("arrow-right.png", right_colour, s + 558, y + 6, 8, 12);
                std::string text;
                if (row.kind == kCounted)
                    text = row.value_text;
                else if (row.value < row.values.size())
                    text = row.values[row.value];
                row_list.add_text(text, value_colour, 11, s + 336, y + 2, 212, 14);
                if (row.kind == kCounted) {
                    // Dividing by n - 1 puts the last value at the full end; fewer than two values
                    // would divide by zero. Value 25 of 101 gives 0.25, a bar 53 wide. The value
                    // must stay below count, or the bar leaves its track.
                    const float p = n < 2 ? 0 : static_cast<float>(row.value) / static_cast<float>(n - 1);
                    row_list.add_rect(kDark, 0, s + 336, y + 18, 212, 3);
                    row_list.add_rect(bar_colour, 0, s + 336, y + 18, 212 * p, 3);
                    row_list.add_rect(is_locked ? kGrey : kWhite, 0, s + 336 + 212 * p - 2, y + 16, 4, 7);
                } else if (n > 0) {
                    const float g = n < 13 ? 2 : 1;
                    // One gap is added to the width because n segments have only n - 1 gaps
                    // between them. With 4 values, d = 214 / 4 = 53.5 and each segment is 51.5
                    // wide.
                    const float d = (212 + g) / static_cast<float>(n);
                    for (uint64_t k = 0; k < n; ++k)
                        row_list.add_rect(k == row.value ? bar_colour : kDark, 0, s + 336 + d * static_cast<float>(k),
                                          y + 18, d - g, 3);
                }
            } else if (row.kind == kAction) {
                const std::string text = row.values.empty() ? std::string() : row.values[0];
                if (row.flags == kLocked) {
                    row_list.add_text(text, kGrey, 7, s + 312, y + 5, 260, 14);
                } else {
                    row_list.add_rect(is_focus ? kOrange : kActionButton, 3, s + 444, y + 3, 128, 18);
                    row_list.add_text(text, is_focus ? kInk : kWhite, 43, s + 448, y + 6, 118, 12);
                }
            }
        }
    }

    if (rows.size() > kVisibleRows) {
        const float count = static_cast<float>(rows.size());
        list.add_rect(kDark, 0, 595, 110, 4, 202);
        // The thumb covers the visible share of the 202 track, 202 x 10 / count, but at least 12.
        // With 20 rows it is 101 high, and top = 10 brings its bottom to 312, the track's end.
        // More than 10 rows are guaranteed here, so count - 10 is not zero.
        const float h = std::max(2020 / count, 12.0f);
        const float y = 110 + (202 - h) * static_cast<float>(top) / (count - 10);
        list.add_rect(kPaleBlue, 0, 595, y, 4, h);
        if (top > 0) list.add_picture("arrow-up.png", kOrange, 591, 96, 12, 9);
        if (top + kVisibleRows < rows.size()) list.add_picture("arrow-down.png", kOrange, 591, 318, 12, 9);
    }

    list.add_rect(kHelpBox, 0, 32, 342, 576, 52);
    list.add_rect(kOrange, 0, 32, 342, 4, 52);
    if (focused) {
        const auto lines = list.wrap_lines(cut_text(focused->help), 3, 548, 13);
        for (size_t k = 0; k < lines.size(); ++k)
            list.add_text(lines[k], kPale, 1, 46, 346 + 16 * static_cast<float>(k), 548, 13);
    }

    list.add_rect(kHintBar, 0, 32, kBarTop, 576, kBarHeight);
    std::vector<Prompt> prompts;
    Prompt back;
    // Device 2 names its controls with words from the content; other devices show button glyphs.
    if (content.device == 2) {
        prompts.push_back({{}, words[9], words[2], 9});
        prompts.push_back({{}, words[10], words[11], 1});
        back = {{}, words[12], words[13], 9};
    } else {
        prompts.push_back({{"dpad-ud"}, "", words[0], 1});
        if (focused && rebindable_row(*focused)) {
            prompts.push_back({{"cross"}, "", words[5], 3});
            prompts.push_back({{"dpad-r"}, "", words[6], 2});
            prompts.push_back({{"dpad-l"}, "", words[7], 9});
            prompts.push_back({{"square"}, "", words[8], 9});
        } else {
            if (focused && !locked(*focused) && (focused->kind == kChoice || focused->kind == kCounted))
                prompts.push_back({{"dpad-lr"}, "", words[1], 3});
            if (focused && !locked(*focused) && (focused->kind == kAction || focused->kind == kToggle))
                prompts.push_back({{"cross"}, "", words[2], 3});
            // Counts headings in the whole tab, not just the visible rows; jumping between
            // sections needs at least two.
            const auto headings =
                std::count_if(rows.begin(), rows.end(), [](const Row& r) { return r.kind == kHeading; });
            if (headings > 1) prompts.push_back({{"section-up", "section-down"}, "", words[4], 0});
        }
        back = {{"triangle"}, "", words[3], 9};
    }
    // Includes 14 after each prompt and 24 of clearance before the back prompt, all scaled by s.
    auto total_at = [&](float s) {
        float total = 24 * s + prompt_width(list, back, s);
        for (const Prompt& p : prompts) total += prompt_width(list, p, s) + 14 * s;
        return total;
    };
    // Shrinks in steps of 0.05 down to 0.75 before any prompt is dropped. The small tolerance
    // keeps float error from blocking the last step.
    float s = 1;
    while (total_at(s) > kPromptRoom && s - 0.05f >= 0.75f - 1e-4f) s -= 0.05f;
    // Still too wide at the smallest scale: remove the lowest priority, the earliest on a tie, and
    // measure again. On a choice row the section prompt (0) goes first, then up/down (1), then
    // left/right (3). The loop ends when only prompts above 8 remain, even if they don't fit.
    while (total_at(s) > kPromptRoom) {
        auto lowest = prompts.end();
        for (auto it = prompts.begin(); it != prompts.end(); ++it)
            if (it->priority <= 8 && (lowest == prompts.end() || it->priority < lowest->priority)) lowest = it;
        if (lowest == prompts.end()) break;
        prompts.erase(lowest);
    }
    float x = 44;
    for (const Prompt& p : prompts) x = draw_prompt(list, p, x, s, kPale) + 14 * s;
    // Right-aligned to end at 596. It is kept out of prompts, so it can't be dropped.
    draw_prompt(list, back, 596 - prompt_width(list, back, s), s, kOrange);

    // Comes last so that the dimming layer covers the whole menu.
    if (!content.message.empty()) {
        list.add_rect(with_alpha(kBlack, 150), 0, 0, 0, kCanvasWidth, kCanvasHeight);
        const auto lines = list.wrap_lines(cut_text(content.message), 8, 380, 13);
        // 17 per line plus 18 above and below: three lines give 87, and the box starts at y = 181.
        const float h = 17 * static_cast<float>(lines.size()) + 36;
        const float y = std::round((kCanvasHeight - h) / 2);
        list.add_rect(kMessageBox, 2, 110, y, 420, h);
        list.add_rect(kOrange, 0, 110, y, 420, 3);
        for (size_t k = 0; k < lines.size(); ++k)
            list.add_text(lines[k], kWhite, 9, 130, y + 18 + 17 * static_cast<float>(k), 380, 13);
    }
    return out;
}

}  // namespace q9settings
