// The narrow panel at the left of the screen (CAR PAINT with its colour
// picker, the restart question), drawn beside the running game.
#include <algorithm>
#include <cmath>

#include "settings/menu.h"
#include "settings/paint.h"

namespace q9settings {
namespace {

using namespace menu_colour;

// Equals the span the prompts may use, from x 28 to 284, in the hint bar at the end of
// panel_items; moving either edge means changing this too.
constexpr float kPanelPromptRoom = 256;

struct PanelPrompt {
    const char* glyph;
    std::string label;
};

// Must add up exactly what draw_panel_prompt lays out (glyph at 12 * s, gap of 4 * s, label at 10
// * s), because the fitting loops and the right-aligned back prompt rely on it.
float panel_prompt_width(const DrawList& list, const PanelPrompt& p, float s) {
    return 4 * s + list.measure(p.glyph, 12 * s, 64) + list.measure(p.label, 10 * s, 1);
}

void draw_panel_prompt(DrawList& list, const PanelPrompt& p, float x, float bar_top, float s, MenuColour label_colour) {
    const float glyph_width = list.measure(p.glyph, 12 * s, 64);
    list.add_picture(std::string("glyph:") + p.glyph, kWhite, x, bar_top + (18 - 12 * s) / 2, glyph_width, 12 * s);
    list.add_text(p.label, label_colour, 1, x + glyph_width + 4 * s, bar_top + (18 - 10 * s) / 2,
                  list.measure(p.label, 10 * s, 1) + 1, 10 * s);
}

// Clamps before narrowing, since a plain cast would turn 256 into 0.
MenuColour rgb_colour(const int rgb[3], uint8_t alpha = 255) {
    return {static_cast<uint8_t>(std::clamp(rgb[0], 0, 255)), static_cast<uint8_t>(std::clamp(rgb[1], 0, 255)),
            static_cast<uint8_t>(std::clamp(rgb[2], 0, 255)), alpha};
}

// Red sits in bits 16 to 23, green in 8 to 15, blue in 0 to 7, so 0xFF8000 gives 255, 128, 0.
// Callers test for negative values first.
MenuColour packed_colour(int32_t rgb, uint8_t alpha) {
    return {static_cast<uint8_t>((rgb >> 16) & 0xFF), static_cast<uint8_t>((rgb >> 8) & 0xFF),
            static_cast<uint8_t>(rgb & 0xFF), alpha};
}

bool locked(const Row& row) { return (row.flags & kLocked) != 0; }

}  // namespace

// Each box is x, y, width and height: the saturation and value field, then the hue strip.
// panel_items draws both with the same numbers written out again, so the two places must change
// together.
std::array<std::array<float, 4>, 2> Menu::picker_boxes(float top) {
    return {{{30, top + 6, 150, 56}, {188, top + 6, 14, 56}}};
}

// Lays the panel out from top to bottom: title, visible rows, a picker or help box, then the
// prompts. Everything below the list is placed from the number of visible rows, so a short list
// pulls the box and the prompts up.
std::vector<MenuItem> Menu::panel_items(const std::string& header, const std::string& image_folder,
                                        const MenuMeasure& measure_in) const {
    std::vector<MenuItem> out;
    DrawList list = begin_menu_items(out, 160, header, image_folder, measure_in, open_time);
    const auto& words = content.prompt_words;

    const std::span<const Row> rows = tab_rows();
    // `top` is tested first because the subtraction is unsigned and would wrap to a huge count;
    // with 10 rows and top 8, at most 2 are drawn.
    const unsigned long visible = top < rows.size() ? std::min<unsigned long>(kVisibleRows, rows.size() - top) : 0;
    const float v = static_cast<float>(visible);

    list.add_rect(kTitleBand, 3, 20, 84, 246, 24);
    list.add_rect(kOrange, 1, 268, 84, 9, 24);
    list.add_rect(with_alpha(kOrange, 150), 1, 280, 84, 6, 24);
    const bool small_title = content.dialog || std::any_of(content.title.begin(), content.title.end(),
                                                           [](char c) { return c >= '0' && c <= '9'; });
    if (small_title)
        list.add_text(content.title, kWhite, 3, 32, 89, 224, 15);
    else
        list.add_text(content.title, kWhite, 16, 32, 87, 224, 19);

    // Rows take 20 each from y 116, leaving 4 above and below: with 5 rows the box runs from 112
    // to 220 and its lower border starts at 219.
    list.add_rect(kList, 0, 20, 112, 272, 20 * v + 8);
    list.add_rect(kBorder, 0, 20, 112, 272, 1);
    list.add_rect(kBorder, 0, 20, 20 * v + 119, 272, 1);

    // `focus` counts through all rows, not just the visible ones, so a focused row outside the
    // window gets no highlight but still supplies the help text and the prompts.
    const Row* focused = focus_valid && focus < rows.size() ? &rows[focus] : nullptr;
    // The sine is mapped to 0.86 to 1 and scaled by 235, so the opacity swings between 202 and 235
    // and fits a byte.
    const float pulse = static_cast<float>(std::lround(((std::sin(clock * 4) * 0.5f + 0.5f) * 0.14f + 0.86f) * 235));
    const MenuColour focus_colour = with_alpha(kFocus, static_cast<uint8_t>(pulse));

    for (unsigned long j = 0; j < visible; ++j) {
        const Row& row = rows[top + j];
        const float y = 116 + 20 * static_cast<float>(j);
        if (row.kind == kHeading) {
            list.add_text(row.label, kOrange, 1, 28, y + 7, 256, 11);
            continue;
        }
        const bool is_focus = &row == focused;
        const bool is_locked = locked(row);
        if (is_focus) {
            list.add_rect(focus_colour, 3, 22, y + 1, 268, 18);
            list.add_rect(kOrange, 1, 22, y + 1, 7, 18);
        }
        const MenuColour label_colour = is_focus ? kWhite : kPale;
        const bool has_swatch = row.swatch >= 0;
        list.add_text(row.label, is_locked ? kGrey : label_colour, 3, 34, y + 4, has_swatch ? 90 : 110, 13);
        if (has_swatch) {
            list.add_rect(with_alpha(kWhite, is_locked ? 40 : 90), 0, 131, y, 18, 20);
            list.add_rect(packed_colour(row.swatch, is_locked ? 110 : 255), 0, 132, y + 1, 16, 18);
        }
        const MenuColour value_colour = is_locked ? kGrey : kWhite;
        const MenuColour bar_colour = is_locked ? kGrey : is_focus ? kOrange : kPaleBlue;
        if (row.kind == kToggle) {
            const bool on = row.value != 0;
            list.add_text(toggle_text(row), value_colour, 7, 152, y + 4, 92, 12);
            list.add_rect(on && !is_locked ? with_alpha(kOrange, 235) : kDark, 0, 250, y + 5, 34, 10);
            list.add_rect(with_alpha(kWhite, 60), 0, 250, y + 5, 34, 1);
            list.add_rect(is_locked ? kGrey : on ? kWhite : kPaleBlue, 0, on ? 276 : 252, y + 7, 6, 6);
        } else if (row.kind == kChoice || row.kind == kCounted) {
            const uint64_t n = row.kind == kCounted ? row.count : row.values.size();
            // The arrow at an end of the range is dimmed: of 3 values, value 2 dims the right one.
            // Writing value + 1 < n rather than value < n - 1 keeps n = 0 from wrapping.
            const MenuColour left_colour = is_locked       ? dimmed(kGrey)
                                           : row.value > 0 ? label_colour
                                                           : dimmed(label_colour);
            const MenuColour right_colour = is_locked           ? dimmed(kGrey)
                                            : row.value + 1 < n ? label_colour
                                                                : dimmed(label_colour);
            list.add_picture("arrow-left.png", left_colour, 155, y + 5, 7, 11);
            list.add_picture("arrow-right.png", right_colour, 274, y + 5, 7, 11);
            // Chips need exactly one swatch per value; with a different number the row falls back
            // to the plain bar.
            const bool colours = !row.swatches.empty() && row.swatches.size() == row.values.size();
            std::string text;
            if (row.kind == kCounted)
                text = row.value_text;
            else if (row.value < row.values.size())
                text = row.values[row.value];
            if (colours)
                list.add_text(text, value_colour, 11, 168, y + 1, 100, 11);
            else
                list.add_text(text, value_colour, 11, 168, y + 2, 100, 12);
            // Segments are drawn 2 narrower than their step, so 102 / n makes the last one end at
            // 268, level with the 100-wide counted bar. For n = 3 the step is 34 and each segment
            // 32 wide.
            const float a = n > 0 ? 102.0f / static_cast<float>(n) : 0;
            if (!colours) {
                if (row.kind == kCounted) {
                    // Fewer than two steps would divide by zero or wrap, hence 0. Value 10 of 21
                    // gives 0.5: 50 is filled and the 4-wide handle is centred on x 218.
                    const float p = n < 2 ? 0 : static_cast<float>(row.value) / static_cast<float>(n - 1);
                    list.add_rect(kDark, 0, 168, y + 15, 100, 3);
                    list.add_rect(bar_colour, 0, 168, y + 15, 100 * p, 3);
                    list.add_rect(is_locked ? kGrey : kWhite, 0, 168 + 100 * p - 2, y + 13, 4, 7);
                } else {
                    for (uint64_t k = 0; k < n; ++k)
                        list.add_rect(k == row.value ? bar_colour : kDark, 0, 168 + a * static_cast<float>(k), y + 15,
                                      a - 2, 3);
                }
            } else {
                for (uint64_t k = 0; k < n; ++k) {
                    const float x = 168 + a * static_cast<float>(k), w = a - 2;
                    const bool current = k == row.value;
                    const int32_t entry = row.swatches[k];
                    if (entry < 0) {
                        const MenuColour c = current ? (is_focus ? kOrange : kWhite) : kPale;
                        const float top_y = current ? y + 11 : y + 14;
                        const float h = current ? 9 : 5;
                        list.add_rect(c, 0, x, top_y, w, 1);
                        list.add_rect(c, 0, x, top_y + h - 1, w, 1);
                        list.add_rect(c, 0, x, top_y, 1, h);
                        list.add_rect(c, 0, x + w - 1, top_y, 1, h);
                    } else {
                        const MenuColour chip = packed_colour(entry, is_locked ? 110 : 255);
                        if (current) {
                            list.add_rect(is_focus ? kOrange : kWhite, 0, x - 1, y + 11, w + 2, 9);
                            list.add_rect(chip, 0, x, y + 12, w, 7);
                        } else {
                            list.add_rect(chip, 0, x, y + 14, w, 4);
                        }
                    }
                }
            }
        } else if (row.kind == kAction) {
            const std::string text = row.values.empty() ? std::string() : row.values[0];
            list.add_rect(is_locked ? kDark : is_focus ? kOrange : kActionButton, 3, 200, y + 3, 84, 14);
            list.add_text(text, is_locked ? kGrey : is_focus ? kInk : kWhite, 43, 204, y + 5, 74, 10);
        }
    }

    const float box_top = 20 * v + 124;
    float box_height;
    std::vector<PanelPrompt> prompts;
    PanelPrompt back;
    if (content.picker.open) {
        box_height = 68;
        const auto& picker = content.picker;
        list.add_rect({10, 24, 60, 230}, 0, 20, box_top, 272, 68);
        list.add_rect(kOrange, 0, 20, box_top, 3, 68);
        int rgb[3];
        for (int r = 0; r < 12; ++r)
            for (int c = 0; c < 24; ++c) {
                // Samples the middle of each cell, so the first column has saturation 0.5 / 24 and
                // not 0. Cells are half a unit larger than their step of 6.25 by 4.67, so they
                // overlap and leave no seams.
                hsv_to_rgb(picker.hue, (c + 0.5f) / 24, 1 - (r + 0.5f) / 12, rgb);
                list.add_rect(rgb_colour(rgb), 0, 30 + 6.25f * c, box_top + 6 + 56.0f * r / 12, 6.75f, 5.1666665f);
            }
        for (int r = 0; r < 36; ++r) {
            // 36 cells of 10 degrees, sampled at 5, 15 and on to 355.
            hsv_to_rgb((r + 0.5f) * 10, 1, 1, rgb);
            list.add_rect(rgb_colour(rgb), 0, 188, box_top + 6 + 56.0f * r / 36, 14, 2.0555556f);
        }
        const MenuColour marker = picker.value > 0.6f ? kInk : kWhite;
        // The inverse of the cell mapping above: saturation 0.5 and value 0.75 put the centre at x
        // 105, 20 below box_top.
        const float cx = 30 + 150 * picker.saturation, cy = box_top + 6 + (1 - picker.value) * 56;
        list.add_rect(marker, 0, cx - 4, cy - 4, 8, 2);
        list.add_rect(marker, 0, cx - 4, cy + 2, 8, 2);
        list.add_rect(marker, 0, cx - 4, cy - 4, 2, 8);
        list.add_rect(marker, 0, cx + 2, cy - 4, 2, 8);
        list.add_rect(kWhite, 0, 185, box_top + 6 + picker.hue * 56 / 360 - 1, 20, 3);
        list.add_rect(with_alpha(kWhite, 90), 0, 211, box_top + 5, 72, 58);
        hsv_to_rgb(picker.hue, picker.saturation, picker.value, rgb);
        list.add_rect(rgb_colour(rgb), 0, 212, box_top + 6, 70, 56);
        if (picker.fine) list.add_text(words[16], kOrange, 9, 212, box_top + 50, 70, 10);
        // Order is priority: when the bar is too narrow the prompts are dropped from the front, so
        // the first listed goes first, while `back`, kept apart, is never dropped.
        prompts = {{"l1", words[14]}, {"dpad-lr", words[15]}, {"square", words[16]}, {"cross", words[17]}};
        back = {"triangle", words[18]};
    } else {
        box_height = 56;
        list.add_rect(kHelpBox, 0, 20, box_top, 272, 56);
        list.add_rect(kOrange, 0, 20, box_top, 3, 56);
        if (focused) {
            const auto lines = list.wrap_lines(focused->help, 4, 254, 10);
            for (size_t k = 0; k < lines.size(); ++k)
                list.add_text(lines[k], kPale, 1, 30, box_top + 4 + 12.5f * static_cast<float>(k), 254, 10);
        }
        prompts.push_back({"dpad-ud", words[0]});
        if (focused && !locked(*focused) && (focused->kind == kChoice || focused->kind == kCounted))
            prompts.push_back({"dpad-lr", words[1]});
        else if (focused && !locked(*focused) && (focused->kind == kAction || focused->kind == kToggle))
            prompts.push_back({"cross", words[2]});
        back = {"triangle", words[3]};
    }

    const float bar_top = box_top + box_height + 4;
    list.add_rect(kHintBar, 0, 20, bar_top, 272, 18);
    // Adds 10 * s per prompt and 12 * s more, so when everything fits at least 22 * s stays free
    // between the last prompt and the back prompt.
    auto total_at = [&](float s) {
        float total = 12 * s + panel_prompt_width(list, back, s);
        for (const PanelPrompt& p : prompts) total += 10 * s + panel_prompt_width(list, p, s);
        return total;
    };
    // Shrinks first, in steps of 0.05 down to 0.7, and only then drops prompts, keeping at least
    // one. The 1e-4 absorbs rounding from the repeated subtraction, which could otherwise skip the
    // 0.7 step.
    float s = 1;
    while (total_at(s) > kPanelPromptRoom && s - 0.05f >= 0.7f - 1e-4f) s -= 0.05f;
    while (prompts.size() > 1 && total_at(s) > kPanelPromptRoom) prompts.erase(prompts.begin());
    float x = 28;
    for (const PanelPrompt& p : prompts) {
        draw_panel_prompt(list, p, x, bar_top, s, kPale);
        x += panel_prompt_width(list, p, s) + 10 * s;
    }
    draw_panel_prompt(list, back, 284 - panel_prompt_width(list, back, s), bar_top, s, kOrange);
    return out;
}

}  // namespace q9settings
