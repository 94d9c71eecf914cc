// The HUD prompt rewrites on vertex lists from any bytes: prompt_substitute,
// font_quad_chars and find_text_line never read or write past their lists,
// and what they return stays inside them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input/hud_text.h"

using q9replay::HudVertex;

namespace {

// Builds each device's atlas on first use and keeps it for the whole process, so later inputs do
// not pay for it again. A width of 0 marks one not built yet.
const q9replay::PromptAtlas& atlas(q9replay::PromptDevice d) {
    static q9replay::PromptAtlas atlases[6];
    q9replay::PromptAtlas& a = atlases[size_t(d) % 6];
    if (a.width == 0) a.build(d, {}, 448);
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first three bytes steer the run and the rest become vertices. A choice of 20 gives
    // device 20 % 6 = 2 and name (20 >> 3) % 5 = 2, "l1button".
    const uint8_t choice = data[0];
    const uint8_t scale = data[1];
    const uint16_t text_length = uint16_t(data[2] % 40);
    data += 3;
    size -= 3;
    // Leftover bytes short of a whole vertex are dropped. Copying also avoids reading the input at
    // an unsuitable alignment.
    std::vector<HudVertex> vertices(size / sizeof(HudVertex));
    if (!vertices.empty()) std::memcpy(vertices.data(), data, vertices.size() * sizeof(HudVertex));

    static const char* const kNames[] = {"Buttons", "dpad", "l1button", "R2BUTTON", "font"};
    const auto device = q9replay::PromptDevice(choice % 6);
    std::vector<HudVertex> out;
    if (q9replay::prompt_substitute(kNames[(choice >> 3) % 5], 128, 64, vertices, atlas(device), out,
                                    float(scale) / 64.0f)) {
        // A successful rewrite must hold whole quads of six vertices and no fewer vertices than it
        // was given.
        if (out.size() % 6 != 0 || out.size() < vertices.size()) std::abort();
    }
    // The + 1 asks for one piece past the last, and for piece 0 of an empty list.
    for (size_t k = 0; k < vertices.size() / 6 + 1; ++k)
        q9replay::prompt_piece_button(kNames[(choice >> 3) % 5], 128, 64, vertices, k);

    // The vertices also as font quads, against a small font.
    q9replay::HostFont font;
    for (uint16_t c = 0; c < 40; ++c)
        font.glyphs.push_back({float(c % 8) / 8, float(c / 8) / 8, 1.0f / 8, 1.0f / 8, uint16_t(u'A' + c)});
    const std::u16string chars = q9replay::font_quad_chars(font, {64, 64, 64, 64}, vertices);
    if (!chars.empty() && chars.size() != vertices.size() / 6) std::abort();

    std::u16string line;
    // Takes the text from the quads' own characters so that matches can occur, with a space at
    // every fifth place to form words.
    for (uint16_t i = 0; i < text_length && i < chars.size(); ++i) line.push_back(i % 5 == 4 ? u' ' : chars[i]);
    const std::u16string word = line.substr(0, line.find(u' '));
    for (const q9replay::TextMatch& m : q9replay::find_text_line(vertices, chars, line, word)) {
        if (m.first + m.count > chars.size() || m.word_first < m.first ||
            m.word_first + m.word_length > m.first + m.count)
            std::abort();
    }
    std::vector<HudVertex> text, glyph;
    // From here on nothing is compared; the calls only have to survive the input, including the
    // null list.
    q9replay::title_start_swap(vertices, chars, atlas(device), text, glyph);
    const std::vector<const std::vector<HudVertex>*> lists = {&vertices, nullptr, &out};
    std::vector<std::vector<HudVertex>> added;
    q9replay::series_glyphs(lists, atlas(device), added);
    return 0;
}
