// The launcher's one text renderer: TrueType faces loaded with stb_truetype,
// glyph atlases baked per pixel size and weight, measuring and drawing of
// UTF-8 lines on SDL's 2D renderer, translation at draw time, and wrapping
// and eliding. Without any TrueType font the renderer's debug font draws.
//
// Texts are English in the code and translated once, when measured or drawn,
// into `language`. A text that begins with the byte 0x01 (see verbatim) is
// shown as the rest, untranslated: names and paths from the player or disk.
//
// A line of text at size s takes a box 1.32 * s high whose top is the y given
// to draw. Sizes and coordinates are logical units; `scale` is the number of
// physical pixels per logical unit. Main thread only.
#pragma once

#include <SDL3/SDL_pixels.h>
#include <SDL3/SDL_render.h>
#include <stb/stb_truetype.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace q9launcher {

struct GameFont;     // the game's own bitmap font, read from the disc
struct AtlasPixels;  // an atlas before its textures (ui/text.cpp)

// A regular font file and the bold file beside it (may be empty).
struct FontCandidate {
    std::string regular;
    std::string bold;
};

// The font files to try, in order: $Q9LAUNCHER_FONT with
// $Q9LAUNCHER_FONT_BOLD (when the first is set and not empty), then Liberation
// Sans, then DejaVu Sans. The environment is read on every call.
std::vector<FontCandidate> font_candidates();

// The line written to standard error when no TrueType font loads.
inline constexpr const char* kNoFontLine =
    "q9launcher: no TrueType font found: the plain one draws ($Q9LAUNCHER_FONT)\n";

// The code points every atlas holds: printable ASCII, Latin-1 and Latin
// Extended-A, Greek, Cyrillic and a few punctuation marks and arrows; sorted,
// without duplicates (484).
const std::vector<int>& baked_code_points();

// Decodes one code point at pos and moves pos past it, leniently: a sequence
// cut by the end gives '?' and ends the text; a lead byte followed by a
// non-continuation byte gives '?' and resumes at that byte; a stray
// continuation byte or 0xF8..0xFF gives '?' alone. No check for overlong
// forms, surrogates or values above U+10FFFF.
std::uint32_t decode_utf8(std::string_view s, std::size_t& pos);

// The byte 0x01 followed by the text: to be shown as it is, untranslated.
std::string verbatim(std::string_view text);

// The pixel size and horizontal oversampling of the atlas for a text size at
// a UI scale: size * scale rounded (halves away from zero), at least 6;
// oversampling 2 below 24 pixels (before the minimum), else 1. A NaN scale
// counts as 1; a NaN size gives the minimum.
struct BakeSize {
    int pixels = 0;
    int oversample = 1;
};
BakeSize bake_size(float size, float scale);

class Text {
public:
    struct Face {
        stbtt_fontinfo info{};
        float ascent = 0;   // hhea ascender / units per em
        float descent = 0;  // hhea descender / units per em (negative)
        // Kerning of the code point pairs looked up so far, in font units:
        // the font's kerning tables are searched pair by pair, and every
        // frame measures and draws the same pairs again.
        mutable std::unordered_map<std::uint64_t, int> kerning;
    };

    struct Atlas {
        Atlas() = default;
        Atlas(const Atlas&) = delete;
        Atlas& operator=(const Atlas&) = delete;
        ~Atlas();

        SDL_Texture* texture = nullptr;  // owned
        int width = 0;                   // square: width == height
        int height = 0;
        float pixel_size = 0;                  // em size in physical pixels
        int oversample = 1;                    // horizontal oversampling of the glyphs
        std::vector<stbtt_packedchar> glyphs;  // one per code point, in their order
        std::vector<int> code_points;          // ascending, unique
        const Face* face = nullptr;            // not owned
        // The glyphs' pixels as packed (width x height), kept until the
        // leaned glyphs are made from them, for atlases that may have those.
        std::vector<unsigned char> coverage;

        // Bold text's glyphs, leaned and at the screen's resolution, for the
        // pen at each quarter of a pixel: each is then copied unscaled, where
        // a leaned quad would go through the software renderer's per-pixel
        // triangle path. Made on first use: every glyph up to 32 pixels;
        // above (a high UI scale), where all would take megabytes a size,
        // the printable ASCII ones, and the others stay leaned quads.
        struct Leaned {
            int x = 0, y = 0, w = 0, h = 0;  // in leaned_texture; w 0: nothing to draw
            int xoff = 0, yoff = 0;          // from the pen and the baseline, physical pixels
        };
        SDL_Texture* leaned_texture = nullptr;  // owned
        int leaned_width = 0;
        int leaned_height = 0;
        // Per code point from the first, in their order, one per quarter
        // pixel of the pen: the first leaned.size() / 4 code points.
        std::vector<Leaned> leaned;

        // On SDL's software renderer: the textures' own pixels (wrapped, not
        // copied), so that glyphs are blended straight into the frame with
        // the renderer's arithmetic; null on other renderers.
        SDL_Surface* pixels = nullptr;         // owned wrapper of texture's pixels
        SDL_Surface* leaned_pixels = nullptr;  // owned wrapper of leaned_texture's pixels
        // A glyph's pixels at the size it is drawn at, as the renderer takes
        // them (scaled where it scales them): its coverage alone while every
        // pixel is white, else ARGB8888. Kept by texture (0 the atlas's, 1
        // the leaned one), source x, y, w, h and drawn w, h: the same few
        // every frame, close together.
        struct Drawn {
            std::vector<std::uint8_t> alpha;
            std::vector<std::uint32_t> argb;
        };
        std::map<std::array<int, 7>, Drawn> drawn;
        std::size_t drawn_bytes = 0;
    };

    explicit Text(SDL_Renderer* renderer);
    ~Text();
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    // Loads the first usable regular font of font_candidates() (or of the given
    // list) and its bold file. A file counts only when it is larger than 1 KiB
    // and stb_truetype accepts it; a collection uses its first face. A bad bold
    // file leaves bold text on the regular face. False when no regular face
    // loaded; the Text then draws with the debug font.
    bool load();
    bool load(const std::vector<FontCandidate>& candidates);

    // Stores a new UI scale and drops every atlas, unless it differs from the
    // stored one by less than 0.001.
    void set_scale(float scale);

    // The atlas for a size (logical units) and weight, baked on first use; null
    // without a font or when the glyphs do not fit in 4096 x 4096 or the texture
    // cannot be made (that call then draws with the debug font).
    Atlas* baked(float size, bool bold);

    // The atlas's leaned glyphs for bold text, made on first use; false when
    // their texture cannot be made.
    bool leaned(Atlas& atlas);

    // Baking ahead: the atlases of these sizes (logical units) and weights at
    // the present scale, with the leaned glyphs of the bold ones, are made on
    // a thread of the Text's own, so that their first use costs only their
    // textures. baked() of one still being made waits for it; take_baked
    // makes the textures of those made so far, until `budget_ms` is spent,
    // and is true once none is left to make or take. A new scale, new fonts
    // or the Text's end stop the thread (what it had not made is then baked
    // on first use, as any other size).
    void bake_ahead(const std::vector<std::pair<float, bool>>& sizes);
    bool baking_ahead() const;
    bool take_baked(double budget_ms);
    // Whether baked() of the size gives its atlas at once: made, or made by
    // the thread and only its textures to make (never true without a font).
    bool ready(float size, bool bold) const;

    // The advance width of the text as draw would draw it.
    float width(std::string_view text, float size, bool bold);
    // Draws one line with its box's top-left at (x, y); returns the width drawn.
    // Bold light text gets a shadow; bold text leans by 0.2.
    float draw(std::string_view text, float x, float y, float size, SDL_FColor colour, bool bold);
    // Heading text (bold): measured only when `measure` is set.
    float head(std::string_view text, float x, float y, float size, SDL_FColor colour, bool measure);

    // The text in `language` (the marker is not looked at). Each text, or
    // sentence of a text, with a lower-case letter that the tables do not
    // translate is appended to `untranslated` when set and, with
    // Q9LAUNCHER_UNTRANSLATED=1 in the environment at the first call, reported
    // once per run on standard error.
    std::string tr(std::string_view text) const;

    // The lines of a paragraph that fit max_width where the text allows it:
    // split at line feeds, then at single spaces; words too wide are cut at a
    // code point, after a slash when that keeps at least half of the piece (a
    // width narrower than one character gives one code point a line).
    // Translated texts come back marked verbatim, so drawing the lines does not
    // translate them again. Cuts are found by bisection on measured prefixes,
    // so texts of any length wrap and elide in about n log n.
    std::vector<std::string> wrap(std::string_view text, float size, float max_width, bool bold);
    // The text, or a shortened form with "..." at most max_width wide: paths
    // (holding "/" or "\") lose their head, other texts their tail.
    // Translated texts come back marked verbatim, as wrap's lines do.
    std::string elide(std::string_view text, float size, float max_width, bool bold);
    // The same, cut at its end whatever it holds: for prose (help texts,
    // descriptions) that may name "on/off" or a path inside a sentence.
    std::string elide_end(std::string_view text, float size, float max_width, bool bold);

    // Installs the game's fonts; a font is kept only with its texture.
    void set_game_fonts(const GameFont* regular, SDL_Texture* regular_texture, const GameFont* bold,
                        SDL_Texture* bold_texture);
    const GameFont* game_regular() const { return game_regular_; }
    const GameFont* game_bold() const { return game_bold_; }
    SDL_Texture* game_regular_texture() const { return game_regular_texture_; }
    SDL_Texture* game_bold_texture() const { return game_bold_texture_; }

    // Whether the font has a glyph for every character of the text (an empty
    // text needs none); never for a null font.
    static bool game_usable(const GameFont* font, std::string_view text);
    // Measures, and unless `measure` is set draws, a text in one of the game's
    // bitmap fonts, its line box at (x, y) as draw's. The text is taken as it
    // stands (no translation). Light colours get a dark outline; bold text is
    // 1.15 times as wide and leans by 0.25. Returns the width.
    float game_text(const GameFont& font, SDL_Texture* texture, std::string_view text, float x, float y, float size,
                    SDL_FColor colour, bool bold, bool measure);

    const std::string& font_path() const { return font_path_; }
    bool has_bold_face() const { return bold_face_ != nullptr; }

    std::string language;                              // empty: English, shown as written
    std::vector<std::string>* capture = nullptr;       // when set, every drawn text is appended
    std::vector<std::string>* untranslated = nullptr;  // when set, what tr leaves English is appended
    float scale = 1.0f;                                // set through set_scale
    std::map<std::pair<int, bool>, std::unique_ptr<Atlas>> atlases;
    // On SDL's software renderer, drawing into the window (or the surface it
    // was made on) without a clip rectangle, viewport or logical size, text
    // is blended into the frame by the Text itself: the same pixels as the
    // renderer's tinted copies, at a fraction of their cost. Tests clear it
    // to draw the renderer's way and compare.
    bool direct_glyphs = true;
    // Glyph copies blended that way so far; tests read it to see it was taken.
    std::uint64_t direct_copies = 0;
    // Bytes measured so far. Tests read it to see that wrapping and eliding a
    // long text measure about n log n bytes, never n squared.
    std::uint64_t measured_bytes = 0;

private:
    struct Ahead;
    Atlas* upload(const std::pair<int, bool>& key, AtlasPixels& pixels);
    void stop_baking_ahead();
    std::unique_ptr<Ahead> ahead_;

    struct LineWidth;
    // Adds a piece to a line's running width; line_width gives the width of
    // all pieces so far, equal to width of the joined text.
    void extend(LineWidth& line, std::string_view piece, float size, bool bold);
    float line_width(const LineWidth& line, float size, bool bold);
    // Runs op on the text once translated and without its marker.
    template <typename Op>
    auto with_entry(std::string_view text, Op op);
    float measure_plain(std::string_view text, float size, bool bold);
    float draw_plain(std::string_view text, float x, float y, float size, SDL_FColor colour, bool bold);
    std::vector<std::string> wrap_plain(std::string_view text, float size, float max_width, bool bold);
    enum class Cut { by_kind, at_end };
    std::string elide_as(std::string_view text, float size, float max_width, bool bold, Cut cut);
    std::string elide_plain(std::string_view text, float size, float max_width, bool bold, Cut cut);
    bool fits(std::string_view text, float size, float max_width, bool bold);

    bool verbatim_ = false;
    const GameFont* game_regular_ = nullptr;
    const GameFont* game_bold_ = nullptr;
    SDL_Texture* game_regular_texture_ = nullptr;
    SDL_Texture* game_bold_texture_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::vector<unsigned char> regular_bytes_;
    std::vector<unsigned char> bold_bytes_;
    std::string font_path_;
    std::unique_ptr<Face> regular_face_;
    std::unique_ptr<Face> bold_face_;
};

// The message as it is to be shown: without its marker (and untranslated)
// when marked, else translated when the Text has a language.
std::string tr_text(const Text& text, std::string_view message);

// Loads the Text's fonts; when none loads, writes kNoFontLine to standard
// error. Returns what load returned.
bool load_fonts(Text& text, const std::vector<FontCandidate>& candidates = font_candidates());

}  // namespace q9launcher
