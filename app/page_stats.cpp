// The Stats page, page 8: the stats the game keeps in each profile of its
// saves, and the 13 achievements worked out from them. It only reads.
//
// [SECTION] Texts of a profile
// [SECTION] The tabs and the header card
// [SECTION] The progress cards and the career table
// [SECTION] The achievement tiles
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/frame.h"
#include "app/pages.h"
#include "app/save_pages.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "save/profile_stats.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

namespace save = q9native::save;

constexpr float kX = kContentX;
constexpr float kTileStep = 98;

const SDL_FColor& gold() { return palette::warning; }

std::string tf(App& app, const char* format, const std::string& value) { return fill(app, format, value); }
std::string tr(App& app, const char* text) { return tr_text(*app.text, text); }

// ---------------------------------------------------------------- [SECTION] Texts of a profile

std::string profile_title(App& app, const ProfileRow& row) {
    if (!row.stats.name.empty()) return verbatim(row.stats.name);
    return verbatim(q9settings::translate_format("Profile {}", std::to_string(row.profile + 1), app.text->language));
}

std::string tab_label(App& app, const ProfileRow& row) {
    const std::string& lang = app.text->language;
    std::string name = row.stats.name;
    if (name.empty()) name = q9settings::translate_format("Profile {}", std::to_string(row.profile + 1), lang);
    return verbatim(q9settings::translate_text("FILE", lang) + " " + std::to_string(row.slot) + "   " + ui_upper(name));
}

// Rounded to the nearest metre, halves away from zero; "-" for none.
std::string metres(float m) {
    if (!(m > 0)) return "-";
    return save::group_digits(static_cast<uint64_t>(std::llround(static_cast<double>(m)))) + " m";
}

struct CareerRow {
    const char* label;
    std::string value;
};

std::vector<CareerRow> career_rows(const save::ProfileStats& s) {
    const uint64_t events = uint64_t(s.races_offline) + s.races_online + s.crash_events_offline + s.crash_events_online;
    return {
        {"Ruckmars", save::format_total_online(s.ruckmars_offline, s.ruckmars_online)},
        {"Slams", save::format_total_online(s.slams_offline, s.slams_online)},
        {"Crash damage", save::group_digits(s.crash_damage)},
        {"Vantor points", save::group_digits(s.vantor_points)},
        {"Race events played", save::format_total_online(s.races_offline, s.races_online)},
        {"Crash events played", save::format_total_online(s.crash_events_offline, s.crash_events_online)},
        {"Race events, gold", save::group_digits(uint64_t(int64_t(s.race_gold))) + " / 73"},
        {"Crash events, gold", save::group_digits(uint64_t(int64_t(s.crash_gold))) + " / 100"},
        {"Longest oncoming", metres(s.longest_oncoming)},
        {"Longest drift", metres(s.longest_drift)},
        {"Cars raced", save::group_digits(uint64_t(int64_t(s.cars_raced))) + " / 67"},
        {"Events played", save::group_digits(events)},
    };
}

// ---------------------------------------------------------------- [SECTION] The tabs and the header card

// Returns the y below the last row of tabs.
float tabs(App& app, Ui& ui, float y, float w) {
    float tx = kX;
    float ty = y;
    for (size_t i = 0; i < app.profiles.size(); ++i) {
        const ProfileRow& row = app.profiles[i];
        const std::string label = tab_label(app, row);
        const float tw = text_width(app, label, 16, true) + 44;
        if (tx > kX && tx + tw > kX + w) {
            tx = kX;
            ty += 52;
        }
        // Two numbers in one sentence: translated in pieces, shown as made.
        std::string help = tf(app, "Shows the stats of profile {}", std::to_string(row.profile + 1)) + " " +
                           tf(app, "in file {}", std::to_string(row.slot));
        help = verbatim(help + (row.active ? " " + tr(app, "(the file in use).") : std::string(".")));
        ui_button(ui, {tx, ty, tw, 42}, label, i == app.stats_row ? kPrimaryButton : kNormalButton, true, help,
                  [&app, i] { app.stats_row = i; });
        tx += tw + 12;
    }
    return ty + 62;
}

void header_card(App& app, float y, float w, const ProfileRow& row, size_t unlocked, size_t count) {
    Text& text = *app.text;
    draw::round_rect({kX, y, w, 104}, 12, palette::panel);
    draw::gradient({kX + 12, y, 0.55f * w, 104}, draw::alpha(palette::accent, 0.22f), draw::alpha(palette::accent, 0),
                   draw::alpha(palette::accent, 0.1f), draw::alpha(palette::accent, 0));
    draw::rect({kX, y + 14, 4, 76}, palette::accent);
    const float a = std::min(0.38f * w, 320.0f);
    text.draw(text.elide(profile_title(app, row), 28, w - a - 60, true), kX + 28, y + 16, 28, palette::text, true);
    std::string where =
        tf(app, "File {}", std::to_string(row.slot)) + tf(app, ", profile {}", std::to_string(row.profile + 1));
    if (row.active) where += tr(app, ", the file in use");
    text.draw(verbatim(where), kX + 30, y + 56.96f, 13.5f, palette::text_dim, false);

    const float x = kX + w - a - 24;
    const bool all = unlocked == count;
    text.draw("ACHIEVEMENTS", x, y + 16, 13.5f, palette::accent, true);
    const std::string tally = verbatim(std::to_string(unlocked) + " / " + std::to_string(count));
    text.draw(tally, x + a - text_width(app, tally, 26, true), y + 10, 26, all ? gold() : palette::text, true);
    progress_bar({x, y + 56, a, 10}, count ? float(unlocked) / float(count) : 0.0f, gold());
    const std::string still = all ? std::string("Every one unlocked.")
                                  : verbatim(q9settings::translate_format(
                                        "{} still to unlock.", std::to_string(count - unlocked), text.language));
    text.draw(still, x, y + 74, 13.5f, palette::text_dim, false);
}

// ---------------------------------------------------------------- [SECTION] The progress cards and the career table

struct ProgressCard {
    const char* title;
    uint64_t value;
    uint64_t goal;
    std::string line;
};

void progress_cards(App& app, float y, float w, const save::ProfileStats& s) {
    Text& text = *app.text;
    const std::string& lang = text.language;
    const int64_t gold_n = int64_t(s.race_gold) + s.crash_gold;
    const int64_t silver_n = int64_t(s.race_silver) + s.crash_silver;
    const int64_t bronze_n = int64_t(s.race_bronze) + s.crash_bronze;
    const uint64_t medals = uint64_t(gold_n + silver_n + bronze_n);
    const std::string medal_line =
        verbatim(save::group_digits(uint64_t(gold_n)) + " " + q9settings::translate_text("gold", lang) + ", " +
                 save::group_digits(uint64_t(silver_n)) + " " + q9settings::translate_text("silver", lang) + ", " +
                 save::group_digits(uint64_t(bronze_n)) + " " + q9settings::translate_text("bronze", lang));
    const ProgressCard cards[] = {
        {"World Tour medals", medals, 173, medal_line},
        {"Signature ruckmars", uint64_t(int64_t(s.signature_ruckmars)), 20, "Each one done at least once"},
        {"Crash headlines", uint64_t(int64_t(s.crash_headlines)), 10, "Crash damage big enough for the news"},
    };
    const float c = (w - 28) / 3;
    for (int i = 0; i < 3; ++i) {
        const ProgressCard& card = cards[i];
        const float cx = kX + float(i) * (c + 14);
        draw::round_rect({cx, y, c, 104}, 10, palette::panel);
        if (app.game_look) draw::round_rect_outline({cx, y, c, 104}, 10, 1, draw::alpha(palette::outline, 0.6f));
        const float x = cx + 16;
        const bool done = card.value >= card.goal;
        text.draw(text.elide(verbatim(ui_upper(tr_text(text, card.title))), 13.5f, c - 32, true), x, y + 12, 13.5f,
                  palette::accent, true);
        const std::string value = verbatim(save::group_digits(card.value));
        const float vw = text.draw(value, x, y + 32, 26, done ? gold() : palette::text, true);
        text.draw(verbatim("/ " + std::to_string(card.goal)), x + vw + 8, y + 41.24f, 16, palette::text_dim, false);
        progress_bar({x, y + 72, c - 32, 6}, card.goal ? float(double(card.value) / double(card.goal)) : 0.0f,
                     done ? gold() : palette::accent);
        text.draw(text.elide(card.line, 12.5f, c - 32, false), x, y + 82, 12.5f, palette::text_faint, false);
    }
}

// Returns the box's top.
float career(App& app, float y, float w, const save::ProfileStats& s) {
    Text& text = *app.text;
    const float heading = section_heading(app, "Career", kX, y, w);
    const float top = y + heading;
    draw::round_rect({kX, top, w, 220}, 12, palette::panel);
    const float k = (w - 28) / 2;
    const std::vector<CareerRow> rows = career_rows(s);
    for (size_t i = 0; i < rows.size(); ++i) {
        const float cx = i < 6 ? kX + 18 : kX + 18 + k + 28;
        const float ry = top + 8 + float(i % 6) * 34;
        if (i % 6 != 0) draw::rect({cx, ry, k - 36, 1}, draw::alpha(palette::divider, 0.6f));
        text.draw(rows[i].label, cx, ry + 6.44f, 16, palette::text_dim, false);
        const std::string value = verbatim(rows[i].value);
        text.draw(value, cx + k - 36 - text_width(app, value, 16, true), ry + 6.44f, 16, palette::text, true);
    }
    return top;
}

// ---------------------------------------------------------------- [SECTION] The achievement tiles

void tile(App& app, Ui& ui, float x, float y, float g, const save::Achievement& a) {
    Text& text = *app.text;
    const bool unlocked = a.unlocked();
    const SDL_FRect r{x, y, g, 86};
    Widget widget;
    widget.rect = r;
    widget.description = verbatim(
        tr(app, a.name) + ": " + tr(app, a.description) + "  " +
        (unlocked ? tr(app, "Unlocked.")
                  : tf(app, "Progress: {}.",
                       save::group_digits(a.progress) + " " + tr(app, "of") + " " + save::group_digits(a.goal))));
    const int index = ui_add(ui, std::move(widget));
    const bool focused = shows_focus(app, index);
    SDL_FColor fill = focused ? palette::control_hot : shows_hover(app, r) ? palette::control : palette::panel;
    if (!focused && !shows_hover(app, r) && !unlocked) fill = draw::alpha(fill, 0.6f);
    draw::round_rect(r, 10, fill);
    if (unlocked) {
        draw::round_rect_outline(r, 10, 1.5f, draw::alpha(gold(), 0.75f));
    } else if (app.game_look) {
        draw::round_rect_outline(r, 10, 1, draw::alpha(palette::outline, 0.35f));
    }
    if (focused) draw::round_rect_outline({x - 3, y - 3, g + 6, 92}, 13, 2, palette::accent);
    if (unlocked) {
        draw::disc(x + 32, y + 30, 15, gold());
        draw::check(x + 32, y + 30, 16, 2.6f, palette::on_accent);
    } else {
        draw::ring(x + 32, y + 30, 15, 2, palette::text_faint);
    }
    const char* word = unlocked ? "UNLOCKED" : "LOCKED";
    const float bw = text_width(app, word, 12.5f, true) + 16;
    const SDL_FRect badge{x + g - 14 - bw, y + 13, bw, 20};
    draw::round_rect(badge, 10, unlocked ? gold() : draw::alpha(palette::text_faint, 0.35f));
    const std::string shown_word = tr_text(text, word);
    text.draw(verbatim(shown_word), badge.x + (bw - text_width(app, verbatim(shown_word), 12.5f, true)) / 2, y + 14.75f,
              12.5f, unlocked ? palette::on_accent : palette::text_dim, true);
    text.draw(text.elide(a.name, 17, g - 78 - bw - 10, true), x + 62, y + 12, 17,
              unlocked ? palette::text : palette::text_dim, true);
    text.draw(text.elide(a.description, 13.5f, g - 78, false), x + 62, y + 38, 13.5f, palette::text_dim, false);
    const std::string progress = verbatim(save::group_digits(a.progress) + " / " + save::group_digits(a.goal));
    const float pw = text_width(app, progress, 12.5f, false);
    text.draw(progress, x + g - 16 - pw, y + 59, 12.5f, unlocked ? palette::text : palette::text_faint, false);
    progress_bar({x + 62, y + 66, g - 78 - pw - 12, 6}, a.goal ? float(double(a.progress) / double(a.goal)) : 0.0f,
                 unlocked ? gold() : palette::accent);
}

}  // namespace

void page_stats(App& app, Ui& ui, float, float y, float w) {
    if (!app.text) return;
    if (app.profiles.empty()) {
        app.page_height = y + empty_state_box(app, kX, y, w, "No saved profile yet.",
                                              "The game keeps its own stats in every profile it saves: medals, "
                                              "ruckmars, crash damage, the longest drift and more. Play, let the "
                                              "game save, and they show here with the achievements earned from "
                                              "them. This page only reads the save files.",
                                              app.save_problems);
        return;
    }
    if (app.stats_row >= app.profiles.size()) app.stats_row = 0;
    const float top = tabs(app, ui, y, w);
    const ProfileRow& row = app.profiles[app.stats_row];
    const std::vector<save::Achievement> list = save::achievements(row.stats);
    const size_t unlocked = size_t(std::count_if(list.begin(), list.end(), [](const auto& a) { return a.unlocked(); }));
    header_card(app, top, w, row, unlocked, list.size());
    progress_cards(app, top + 120, w, row.stats);
    const float box = career(app, top + 246, w, row.stats);

    const float heading_y = box + 242;
    const float grid = heading_y + section_heading(app, "Achievements (local: from the save's stats, nothing online)",
                                                   kX, heading_y, w);
    const float g = (w - 14) / 2;
    for (size_t i = 0; i < list.size(); ++i) {
        tile(app, ui, kX + float(i % 2) * (g + 14), grid + float(i / 2) * kTileStep, g, list[i]);
    }
    float end = grid + float((list.size() + 1) / 2) * kTileStep;
    end += 6 + draw_paragraph(app,
                              "Read from the profile files as the game saved them (this page never changes a save). "
                              "Values the game works out from its own tables, such as game complete %, cars "
                              "collected and medals per region, are in the game's own STATS page.",
                              false, kX + 4, end + 6, w - 8, 13.5f, palette::text_faint);
    for (const std::string& line : app.save_problems) {
        end += 6 + draw_paragraph(app, line, false, kX + 4, end + 6, w - 8, 13.5f, palette::danger);
    }
    app.page_height = end;
}

}  // namespace q9launcher
