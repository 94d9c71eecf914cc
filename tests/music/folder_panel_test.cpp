/*
 * Checks the wording, tones, geometry and button states of the music folder panel from plain
 * values, so no folder is read and no window is drawn. The line builders turn the state of the
 * folder and the radio into text with a tone, and the layout function then places those lines,
 * asking a callback from the caller how many lines each text wraps to. The tests pass their own
 * callback, which makes the heights predictable. The last test sends the texts of the same
 * builders through the translation tables, so a new wording needs rows there as well as new
 * expected strings here.
 */
#include "music/folder_panel.h"

#include <gtest/gtest.h>

#include "settings/translate.h"

namespace q9music {
namespace {

// The state is judged in order: no folder set, then folder not found, then the count. A problem
// text is dropped when no folder is set, but with songs found it is appended and the tone stays
// good. 200 and 201 sit on either side of the list limit, so only 201 gains the extra sentence.
TEST(FolderPanel, SongsLine) {
    struct Case {
        bool set, found;
        uint64_t songs;
        const char* problem;
        const char* text;
        Tone tone;
    } cases[] = {
        {false, false, 0, "", "Choose a folder of MP3, FLAC, Ogg Vorbis or WAV files (subfolders too).", Tone::faint},
        {false, false, 0, "ignored", "Choose a folder of MP3, FLAC, Ogg Vorbis or WAV files (subfolders too).",
         Tone::faint},
        {true, false, 0, "", "The folder is not there (moved, or on a drive that is not connected).", Tone::danger},
        {true, true, 0, "", "No MP3, FLAC, Ogg Vorbis or WAV files in it or its subfolders.", Tone::warning},
        {true, true, 1, "", "1 song found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).", Tone::good},
        {true, true, 200, "", "200 songs found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included).", Tone::good},
        {true, true, 201, "",
         "201 songs found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included). The game's VU VOZU page lists the first 200.",
         Tone::good},
        {true, true, 12, "Permission denied",
         "12 songs found (MP3, FLAC, Ogg Vorbis and WAV, subfolders included). Not every folder could be read: "
         "Permission denied.",
         Tone::good},
    };
    for (const Case& c : cases) {
        const PanelLine line = songs_line(c.set, c.found, c.songs, c.problem);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tone, c.tone) << c.text;
        // Not verbatim means the text goes through translation, unlike a folder path.
        EXPECT_FALSE(line.verbatim);
    }
}

// Mode 0 and the out-of-range -1 both read as off, and the hint to change PLAYLIST appears there
// only when there are songs to hear. Modes 1 and 2 without songs warn that the game's songs play
// instead.
TEST(FolderPanel, RadioLine) {
    struct Case {
        int mode;
        bool yours;
        const char* text;
        Tone tone;
    } cases[] = {
        {0, false, "VU Vozu only: the game's own songs (your music is off).", Tone::faint},
        {-1, true,
         "VU Vozu only: the game's own songs (your music is off). Choose Custom only or Mixed in PLAYLIST below to hear "
         "your songs.",
         Tone::faint},
        {1, false, "Custom only, but there are no songs of yours to play: the game's VU VOZU songs play.",
         Tone::warning},
        {2, false, "Mixed, but there are no songs of yours to play: the game's VU VOZU songs play.", Tone::warning},
        {1, true, "Custom only: the songs of your music folder. Each song plays as set on the game's VU VOZU page.",
         Tone::good},
        {2, true, "Mixed: your songs and the game's VU VOZU songs. Each song plays as set on the game's VU VOZU page.",
         Tone::good},
    };
    for (const Case& c : cases) {
        const PanelLine line = radio_line(c.mode, c.yours);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.tone, c.tone) << c.text;
    }
}

// Every text one line, except the folder when it is long.
int one_line(const PanelLine& line, float, bool bold, float) { return bold && line.text.size() > 60 ? 3 : 1; }

TEST(FolderPanel, LayoutOfBothPasses) {
    const PanelLine songs = songs_line(true, true, 3, "");
    const PanelLine radio = radio_line(2, true);
    // 1280 x 720 in the plain look: 12.5 px headings.
    FolderPanel p = folder_panel(100, 304, 952, 12.5f, "/music", songs, radio, "", one_line);
    // Line heights are 1.32 times the font size. From the top: 20 of padding, 22.5 for the heading
    // (12.5 * 1.32 + 6), 23.76 for the 18 px folder line, 2 * 31.12 for the rows and 18 of
    // remaining spacing, 146.5 in all.
    EXPECT_NEAR(p.bottom - 100, 146.5f, 1e-3);
    EXPECT_FLOAT_EQ(p.x, 328);
    EXPECT_FLOAT_EQ(p.width, 904);
    EXPECT_FLOAT_EQ(p.heading_y, 120);
    EXPECT_NEAR(p.folder_y, 142.5f, 1e-3);
    EXPECT_EQ(p.folder.text, "/music");
    EXPECT_TRUE(p.folder.verbatim);
    EXPECT_EQ(p.folder.tone, Tone::text);
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0].label, "Songs");
    EXPECT_EQ(p.rows[0].value.text, songs.text);
    EXPECT_EQ(p.rows[1].label, "Radio");
    // One 16 px line plus a gap of 10: 16 * 1.32 + 10 = 31.12.
    EXPECT_NEAR(p.rows[1].y - p.rows[0].y, 31.12f, 1e-3);

    // A note that is not empty adds a third row, so the panel grows by one row step: 146.5 + 31.12
    // = 177.62.
    p = folder_panel(100, 304, 952, 12.5f, "/music", songs, radio, kFolderRemovedNote, one_line);
    EXPECT_NEAR(p.bottom - 100, 177.62f, 1e-3);
    ASSERT_EQ(p.rows.size(), 3u);
    EXPECT_EQ(p.rows[2].label, "Last change");
    EXPECT_EQ(p.rows[2].value.text, "No music folder: the game's VU VOZU songs.");
    EXPECT_EQ(p.rows[2].value.tone, Tone::dim);

    // The game's look draws 14 px headings; a long path wraps at 18 px.
    const FolderPanel game = folder_panel(100, 304, 952, 14, "/music", songs, radio, "", one_line);
    // Only the heading step changes: 14 * 1.32 + 6 = 24.48 takes the place of 22.5.
    EXPECT_NEAR(game.bottom - 100, 146.5f + 24.48f - 22.5f, 1e-3);
    // 80 characters exceed the 60 at which the callback reports three lines for bold text, so two
    // further folder lines of 23.76 are added.
    const FolderPanel long_path = folder_panel(100, 304, 952, 12.5f, std::string(80, 'x'), songs, radio, "", one_line);
    EXPECT_EQ(long_path.folder_lines, 3);
    EXPECT_NEAR(long_path.bottom - 100, 146.5f + 2 * 23.76f, 1e-3);

    // No folder: "None chosen." in the dim colour, translated.
    const FolderPanel none =
        folder_panel(100, 304, 952, 12.5f, "", songs_line(false, false, 0, ""), radio_line(0, false), "", one_line);
    EXPECT_EQ(none.folder.text, "None chosen.");
    EXPECT_EQ(none.folder.tone, Tone::dim);
    EXPECT_FALSE(none.folder.verbatim);

    // Values are wrapped to the narrowest value column, and a row is never
    // lower than one line.
    float seen_width = 0;
    const FolderPanel zero = folder_panel(0, 0, 700, 12.5f, "/m", songs, radio, "",
                                          [&](const PanelLine&, float size, bool bold, float width) {
                                              // Size 16 without bold picks out the row values; the
                                              // folder is measured in bold.
                                              if (size == 16 && !bold) seen_width = width;
                                              return 0;
                                          });
    // 48 is the inset of 24 on both sides; 22 and 150 more come off, leaving 480 for the value.
    EXPECT_FLOAT_EQ(seen_width, 700 - 48 - 22 - 150);
    // The callback returned 0 for the folder too, yet the height equals that of one line each.
    EXPECT_NEAR(zero.bottom, 146.5f, 1e-3);
}

TEST(FolderPanel, Buttons) {
    for (bool set : {false, true}) {
        for (bool found : {false, true}) {
            const auto b = folder_buttons(set, found);
            ASSERT_EQ(b.size(), 4u);
            EXPECT_EQ(b[0].label, "Choose folder...");
            EXPECT_EQ(b[0].style, 0);
            EXPECT_EQ(b[0].min_width, 230);
            EXPECT_TRUE(b[0].enabled && b[1].enabled);
            EXPECT_EQ(b[1].label, "Type a path...");
            EXPECT_EQ(b[2].label, "Open");
            // Open needs a folder that exists, while Remove below needs only a chosen one, so a
            // folder that has gone missing can still be cleared.
            EXPECT_EQ(b[2].enabled, set && found) << set << found;
            EXPECT_EQ(b[3].label, "Remove");
            EXPECT_EQ(b[3].style, 2);
            EXPECT_EQ(b[3].enabled, set);
        }
    }
}

// Every text the panel and its buttons can show, in the forms the page
// composes, has its rows in the six languages (a path or a system message
// inside a text stays as it is).
TEST(FolderPanel, EveryTextHasItsTranslations) {
    std::vector<std::string> texts = {kMusicFolderTitle, kNoFolderText, kFolderRemovedNote,
                                      "Songs",           "Radio",       "Last change"};
    for (bool set : {false, true}) {
        for (bool found : {false, true}) {
            // The counts reach the none, singular, plural and over-the-limit wordings; 12 also
            // carries a system message.
            for (uint64_t n : {0, 1, 12, 201})
                texts.push_back(songs_line(set, found, n, n == 12 ? "Input/output error" : "").text);
        }
    }
    for (int mode : {0, 1, 2}) {
        for (bool yours : {false, true}) texts.push_back(radio_line(mode, yours).text);
    }
    for (const FolderButton& b : folder_buttons(true, true)) {
        texts.push_back(b.label);
        texts.push_back(b.description);
    }
    for (const auto& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        // The form is dereferenced below, so a table without one has to end the test here.
        ASSERT_TRUE(form);
        for (const std::string& text : texts) {
            std::vector<std::string> missing;
            q9settings::lookup_translation(*form, text, &missing);
            // The message is built only on failure, when the list has an entry, so front() is
            // never called on an empty one.
            EXPECT_TRUE(missing.empty()) << table.code << ": \"" << missing.front() << "\" in \"" << text << "\"";
        }
    }
}

}  // namespace
}  // namespace q9music
