// The Credits page, page 11: the "This port" card with the version and the
// update check's state, the release's download page when a newer one is out,
// one card per project the port thanks, and where the licences lie.
//
// [SECTION] The table
// [SECTION] The version line
// [SECTION] The page

#include <string>

#include "app/app.h"
#include "app/credits.h"
#include "app/modal.h"
#include "app/pages.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "core/version.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"
#include "update/cache.h"
#include "update/release.h"

namespace q9launcher {

// [SECTION] The table

namespace {

// Libraries first, in the order a start of the launcher meets them, then the
// tools that build and test it.
constexpr CreditEntry kEntries[] = {
    {"SDL", "Its window, drawing, controllers, file dialogs and links carry the whole launcher.",
     "https://www.libsdl.org/", "SDL3"},
    {"libchdr", "Reads CHD disc images, so a compressed copy of the disc works as well as an ISO.",
     "https://github.com/rtissera/libchdr", "libchdr"},
    {"Zstandard", "Decompresses the CHD images that use it.", "https://facebook.github.io/zstd/", "zstd"},
    {"LZMA SDK", "Decompresses the LZMA parts of CHD images, inside libchdr.", "https://www.7-zip.org/sdk.html",
     "LZMA-SDK"},
    {"dr_libs (dr_flac)", "Decodes the FLAC-compressed sound of CHD images, inside libchdr.",
     "https://github.com/mackron/dr_libs", "dr_libs"},
    {"zlib", "Packs and unpacks zip archives, PNG pictures, update packages and bug reports.", "https://zlib.net/",
     "zlib"},
    {"stb", "stb_truetype draws every letter of the launcher's text.", "https://github.com/nothings/stb", "stb"},
    {"libsndfile", "Decodes your MP3, FLAC and WAV songs for the custom music.",
     "https://libsndfile.github.io/libsndfile/", "libsndfile"},
    {"mpg123", "Decodes MP3 songs for libsndfile.", "https://www.mpg123.de/", "mpg123"},
    {"Xiph.Org (FLAC, Ogg, Vorbis, Opus)",
     "The free audio codecs: libvorbisfile plays Ogg Vorbis songs, and libsndfile reads FLAC and Opus with them.",
     "https://xiph.org/", "Xiph"},
    {"LAME", "Part of libsndfile's MP3 support.", "https://lame.sourceforge.io/", "LAME"},
    {"xxHash", "Fingerprints HD textures and files quickly, to tell what changed.", "https://xxhash.com/", "xxHash"},
    {"curl", "Fetches the release feed and the update packages over HTTPS.", "https://curl.se/", "curl"},
    {"D-Bus", "Asks your music player what it is playing.", "https://www.freedesktop.org/wiki/Software/dbus/", "D-Bus"},
    {"glslang", "Compiles the renderer's shaders when the port is built.", "https://github.com/KhronosGroup/glslang",
     "glslang"},
    {"Liberation Fonts", "The launcher's text is set in Liberation Sans.",
     "https://github.com/liberationfonts/liberation-fonts", "Liberation"},
    {"DejaVu Fonts", "The fallback font, for the letters other fonts lack.", "https://dejavu-fonts.github.io/",
     "DejaVu"},
    {"Debian", "Its packages build and test every part of the launcher, and their copyright files make its notices.",
     "", ""},
    {"GoogleTest", "Runs the launcher's tests before every release.", "", ""},
    {"xorriso, chdman, ImageMagick", "They make the disc images and reference pictures the tests check against.", "",
     ""},
    {"Xvfb, Mesa", "A screen and a graphics driver for the tests, with no monitor attached.", "", ""},
};

}  // namespace

// The span points at the constant table, so it stays valid for the whole run and keeps the table's
// order.
std::span<const CreditEntry> credit_entries() { return kEntries; }

// [SECTION] The version line

namespace {

// The last argument says whether an update job exists. The version line and the page both ask
// here, so the wording, its colour and the download button follow the same rule.
update::State update_state(const App& app) {
    return update::state(app.config.update, q9port::version(), app.update_job != nullptr);
}

}  // namespace

// Joins three separately translated parts into the form "Version V (built D). Status." Without a
// Text the language is an empty string.
std::string credits_version_line(const App& app) {
    const std::string language = app.text ? app.text->language : std::string();
    const update::State state = update_state(app);
    // Each part is translated here; the line as a whole is not a table entry.
    return verbatim(q9settings::translate_format("Version {}", q9port::version(), language) + " (" +
                    q9settings::translate_format("built {}", q9port::build_date(), language) + "). " +
                    q9settings::translate_text(update::status_text(app.config.update, state), language) + ".");
}

// [SECTION] The page

namespace {

// 13.5 * 1.32 = 17.82 for each line.
constexpr float kLine = 13.5f * 1.32f;  // a line of the cards' sentences
// The height port_card allows for its heading. It ignores what section_heading returns, so the two
// have to agree or the sentences below shift.
constexpr float kHeadingHeight = 24.48f;

// Counts the lines `text` wraps to. Without a Text it answers 1, so the cards still get a usable
// height.
size_t lines_of(App& app, std::string_view text, float size, float width, bool bold) {
    return app.text ? app.text->wrap(text, size, width, bold).size() : 1;
}

// The "This port" card; returns its bottom.
float port_card(App& app, float x, float y, float w, update::State state) {
    const std::string version = credits_version_line(app);
    const float inner = w - 48;
    // The panel is drawn before its text, so its height must be known first. Each count uses the
    // same size, width and weight as the matching draw_paragraph call below; change one without
    // the other and the text no longer fits the panel.
    const float title_h = static_cast<float>(lines_of(app, kCreditsTitle, 16, inner, true)) * 16 * 1.32f;
    const float makers_h = static_cast<float>(lines_of(app, kCreditsMakers, 13.5f, inner, false)) * kLine;
    const float version_h = static_cast<float>(lines_of(app, version, 13.5f, inner, false)) * kLine;
    // The 40 is a margin of 20 above and 20 below, the 6 follows the title and the 8 separates the
    // makers from the version. With one line each: 40 + 21.12 + 6 + 24.48 + 17.82 + 17.82 + 8 =
    // 135.24.
    const float height = 40 + title_h + 6 + kHeadingHeight + makers_h + version_h + 8;
    draw::round_rect({x, y, w, height}, 12, palette::panel);
    section_heading(app, "This port", x + 24, y + 20, inner);
    float ty = y + 20 + kHeadingHeight;
    ty += draw_paragraph(app, kCreditsTitle, true, x + 24, ty, inner, 16, palette::text) + 6;
    ty += draw_paragraph(app, kCreditsMakers, false, x + 24, ty, inner, 13.5f, palette::text_dim) + 8;
    draw_paragraph(app, version, false, x + 24, ty, inner, 13.5f,
                   state == update::State::Available ? palette::accent : palette::text_faint);
    return y + height;
}

// One project's card; returns its height.
float entry_card(App& app, Ui& ui, const CreditEntry& entry, float x, float y, float w) {
    // An own copy, because the button's callback captures it and runs after this function has
    // returned.
    const std::string address = entry.address;
    const size_t lines = lines_of(app, entry.sentence, 13.5f, w - 28, false);
    // The 39.12 is the top margin of 14 plus 25.12 for the name, the last 14 is the bottom margin,
    // and the 20.5 is a gap of 4 plus the address line. One sentence line gives 70.94 without an
    // address and 91.44 with one.
    const float h = (address.empty() ? 0 : 20.5f) + static_cast<float>(lines) * kLine + 39.12f + 14;
    const SDL_FRect rect{x, y, w, h};
    // A card without an address is still added as a widget, so the focus can reach it; on_press
    // stays empty and Select does nothing there.
    Widget widget;
    widget.rect = rect;
    if (!address.empty()) {
        widget.description = "Open " + address + " in your browser.";
        widget.on_press = [&app, address] { open_in_browser(app, address); };
    }
    // The index is needed before anything is drawn, as it tells whether this card has the focus.
    // It depends on the order of the ui_add calls, and app.focus refers to the same order.
    const int index = ui_add(ui, std::move(widget));
    // An open dialog suppresses both highlights, since input goes to the dialog then.
    const bool focused = app.page_focus && !app.modal_open && app.focus == index;
    const bool hovered = app.pointer_mode && !app.modal_open && inside(rect, app.pointer_x, app.pointer_y);
    draw::round_rect(rect, 10, focused || hovered ? palette::control_hot : palette::panel);
    if (focused) draw::round_rect_outline({x - 3, y - 3, w + 6, h + 6}, 13, 2, palette::accent);
    // The widget is registered and the height returned even without a Text, so the layout below
    // does not collapse.
    if (!app.text) return h;
    Text& text = *app.text;
    text.draw(verbatim(entry.name), x + 14, y + 14, 16, palette::text, true);
    float ly = y + 14 + 25.12f;
    // Same size and width as in the count above, so the lines drawn match the height reserved for
    // them.
    for (const std::string& line : text.wrap(entry.sentence, 13.5f, w - 28, false)) {
        text.draw(line, x + 14, ly, 13.5f, palette::text_dim, false);
        ly += kLine;
    }
    if (!address.empty()) text.draw(verbatim(address), x + 14, ly + 4, 12.5f, palette::accent, false);
    return h;
}

}  // namespace

// Lays the page out from top to bottom with y as the running position: port_card returns a bottom
// edge, while section_heading and entry_card return heights that are added to y.
void page_credits(App& app, Ui& ui, float x, float y, float w) {
    const update::State state = update_state(app);
    y = port_card(app, x, y, w, state) + 22;
    if (state == update::State::Available) {
        const update::Release& release = app.config.update.release;
        // Copied for the callback, which runs later, when the release held in app.config may have
        // changed.
        const std::string url = release.url;
        // The button ends at y + 36, so the step of 58 below leaves 22 before the next heading,
        // the same step that follows the port card.
        ui_button(ui, {x, y - 8, 280, 44}, "Download " + release.tag, kNormalButton, true,
                  "Opens the release's page (" + url + ") in your browser. The launcher installs nothing itself.",
                  [&app, url] {
                      // The address comes from the release feed (or launcher.ini): only a
                      // page of the project's own site is handed to the browser.
                      if (update::page_url_ok(url)) open_in_browser(app, url);
                  });
        y += 58;
    }
    y += section_heading(app, "Thank you", x + 4, y, w - 8) + 4;
    // Each card is followed by a gap of 10, the last one too, so the closing text starts 10 + 12 =
    // 22 below it.
    for (const CreditEntry& entry : kEntries) y += entry_card(app, ui, entry, x, y, w) + 10;
    const float closing = y + 12;
    // Stores the y at which the closing paragraph ends, in the same coordinates as the y passed
    // in. It has to come last, once the other parts have moved y.
    app.page_height =
        closing + draw_paragraph(app, kCreditsClosing, false, x + 4, closing, w - 8, 13.5f, palette::text_faint);
}

}  // namespace q9launcher
