// The Showroom page: one car of the player's game data in 3D on a turntable,
// drawn offscreen by the showroom view into a streaming texture, with its
// name and series below the picture, the series, car and paint rows and the
// turning switch, then the page's help and the car files it does not show.
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/events.h"
#include "app/main_loop.h"
#include "app/pages.h"
#include "app/showroom.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

constexpr float kLine = 21.12f;       // a 16 px line
constexpr float kCardHeight = 92;     // the message card
constexpr float kRowHeight = 44;      // every row
constexpr float kRowPitch = 54;       // row to row
constexpr double kLongestStep = 0.1;  // seconds: a longer frame turns the car as far as this
// Seconds between the frames of a turning car when no picture comes sooner:
// each steps the turntable by its longest step.
constexpr double kTurningFrame = kLongestStep;
// The side of a moving car's picture, as a share of the still one's.
constexpr float kMovingScale = 0.4f;

constexpr const char* kNoGameHeading = "No game data yet";
constexpr const char* kNoGameText =
    "The showroom draws the cars from your own Vantor 3 disc: choose it on the Game Data page first.";
constexpr const char* kNoCarsHeading = "No cars found";
constexpr const char* kNoCarsText = "The game data has no player cars (PVEH/<class>/CARn.VGV).";
constexpr const char* kHelp =
    "Every player car on your disc, in the game's own car model, then the traffic vehicles and your custom and "
    "prototype cars as SELECT CAR offers them. Looking here changes nothing: it unlocks nothing and the save files "
    "are not read.";
constexpr const char* kSeriesHelp =
    "Left / right: the series (as SELECT CAR groups the cars: the classes, the specials, the heavyweights, the "
    "traffic, your own cars); down: its cars.";
constexpr const char* kCarHelp =
    "Left / right (or LT / RT, PgUp / PgDn): the previous / next car of the series; up: the series; down: its paint, "
    "then the turning. Drag the picture (or the right stick) to turn it, the wheel to come nearer.";
constexpr const char* kPaintHelp =
    "Left / right: the car's paint jobs (the colours the game offers for it); up: the car; down: the turning.";
constexpr const char* kTurningHelp = "The turntable turning by itself, on or off. Up: the paint.";

// The heading and text card that stands in for the page without cars.
void message_card(App& app, float x, float top, float w, const std::string& heading, const std::string& text) {
    draw::round_rect({x, top, w, kCardHeight}, 12, palette::panel);
    app.text->draw(heading, x + 20, top + 16, 16, palette::text, true);
    draw_paragraph(app, text, false, x + 20, top + 42, w - 40, 13.5f, palette::text_dim);
    app.page_height = top + kCardHeight;
}

// The right stick of every open pad: per axis the value of the largest
// magnitude (the earlier pad on a tie).
void read_right_stick(const App& app, float& x, float& y) {
    x = 0;
    y = 0;
    for (SDL_Gamepad* pad : app.gamepads) {
        const float px = static_cast<float>(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX)) / 32767.0f;
        const float py = static_cast<float>(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY)) / 32767.0f;
        if (std::fabs(px) > std::fabs(x)) x = px;
        if (std::fabs(py) > std::fabs(y)) y = py;
    }
}

// The loop wakes for the view's news (a device, a load, a picture): as an
// event, from the view's thread.
void wake_the_loop() {
    SDL_Event e{};
    e.type = SDL_EVENT_USER;
    SDL_PushEvent(&e);
}

// Uploads the view's picture when `fresh` and draws the texture into `rect`;
// false when no texture could be made (the picture is then skipped this
// frame).
bool show_picture(App& app, int pw, int ph, const SDL_FRect& rect, bool fresh) {
    if (!fresh) {
        if (!app.view_texture) return false;
        SDL_RenderTexture(app.renderer, app.view_texture, nullptr, &rect);
        return true;
    }
    if (!app.view_texture || app.view_texture_w != pw || app.view_texture_h != ph) {
        if (app.view_texture) SDL_DestroyTexture(app.view_texture);
        app.view_texture =
            SDL_CreateTexture(app.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, pw, ph);
        app.view_texture_w = app.view_texture ? pw : 0;
        app.view_texture_h = app.view_texture ? ph : 0;
        if (!app.view_texture) return false;
        SDL_SetTextureScaleMode(app.view_texture, SDL_SCALEMODE_LINEAR);
    }
    SDL_UpdateTexture(app.view_texture, nullptr, app.view_pixels.data(), pw * 4);
    SDL_RenderTexture(app.renderer, app.view_texture, nullptr, &rect);
    return true;
}

// The text in the picture's place when there is no picture to show.
std::string status_text(App& app, bool preparing, const std::string& ready_reason) {
    const std::string& lang = app.text->language;
    if (preparing) return "Preparing the showroom...";
    if (!ready_reason.empty()) return verbatim(q9settings::translate_format("No 3D view: {}", q9settings::translate_text(ready_reason, lang), lang));
    if (!app.view_error.empty()) {
        return verbatim(q9settings::translate_format("Cannot show this car: {}", q9settings::translate_text(app.view_error, lang), lang));
    }
    return "Loading...";
}

// A car's name as shown: one the game has no name for is named by its class
// and number ("Heavyweight 9"), which the language's rows translate.
std::string car_name(const Text& text, const showroom::CarEntry& car) {
    const bool by_class = car.display_name == car.class_label + " " + std::to_string(car.number);
    return by_class ? tr_text(text, car.display_name) : car.display_name;
}

// The car's name in capitals, and its class, place in the series and file.
void caption(App& app, float x, float top, float w, float h) {
    Text& text = *app.text;
    draw::gradient({x, top + h - 70, w, 70}, draw::alpha(palette::background, 0), draw::alpha(palette::background, 0),
                   draw::alpha(palette::background, 0.75f), draw::alpha(palette::background, 0.75f));
    const showroom::CarEntry& car = app.showroom_cars[app.car_index];
    text.draw(verbatim(ui_upper(car_name(text, car))), x + 22, top + h - 62, 24, palette::text, true);
    const showroom::SeriesGroup& series = app.showroom_series[app.series_index];
    size_t place = 1;
    for (size_t i = 0; i < series.cars.size(); ++i) {
        if (series.cars[i] == app.car_index) place = i + 1;
    }
    const std::string line = tr_text(text, car.class_label) + "   " + std::to_string(place) + " " +
                             tr_text(text, "of") + " " + std::to_string(series.cars.size()) + "   " + car.source;
    text.draw(verbatim(line), x + 24, top + h - 28, 13.5f, palette::text_dim, false);
}

// One of the page's own rows: its look, its centred label and its arrows.
struct RowLabel {
    std::string text;  // as given to elide (translated or verbatim)
    bool bold = true;  // the label's weight when drawn
    bool elide_bold = true;
    bool arrows = true;  // "<" and ">"
};

void draw_row(App& app, int index, const SDL_FRect& r, const RowLabel& label) {
    Text& text = *app.text;
    const bool focused = app.page_focus && !app.modal_open && app.focus == index;
    const bool hovered = app.pointer_mode && !app.modal_open && inside(r, app.pointer_x, app.pointer_y);
    draw::round_rect(r, 8, focused || hovered ? palette::control_hot : palette::control);
    if (app.game_look) draw::round_rect_outline(r, 8, 1, palette::outline);
    if (focused) draw::round_rect_outline({r.x - 3, r.y - 3, r.w + 6, r.h + 6}, 11, 2, palette::accent);
    const float ty = r.y + (r.h - kLine) * 0.5f;
    const std::string shown = text.elide(label.text, 16, r.w - 70, label.elide_bold);
    const float lw = text.width(shown, 16, label.bold);
    text.draw(shown, r.x + (r.w - lw) * 0.5f, ty, 16, palette::text, label.bold);
    if (label.arrows) {
        text.draw(verbatim("<"), r.x + 16, ty, 16, palette::accent, true);
        text.draw(verbatim(">"), r.x + r.w - 16 - text.width(verbatim(">"), 16, true), ty, 16, palette::accent, true);
    }
}

// A row that steps by Left / Right, by Select (+1) and by a click's half.
int add_stepping_row(Ui& ui, const SDL_FRect& r, const std::string& description, std::function<void(int)> step) {
    Widget w;
    w.rect = r;
    w.description = description;
    w.on_step = step;
    w.on_press = [step] { step(1); };
    w.on_press_at = [step, r](float px, float) { step(px < r.x + r.w * 0.5f ? -1 : 1); };
    return ui_add(ui, std::move(w));
}

}  // namespace

void page_showroom(App& app, Ui& ui, float x, float y, float w) {
    if (!app.text) return;
    Text& text = *app.text;
    const float top = y;
    data_fingerprint(app);

    const double now = ui_seconds(app);
    const double dt = app.showroom_last_time > 0 ? std::clamp(now - app.showroom_last_time, 0.0, kLongestStep) : 0.0;
    app.showroom_last_time = now;

    if (!app.game_check.ok) {
        app.view_rect = SDL_FRect{};
        message_card(app, x, top, w, kNoGameHeading, kNoGameText);
        return;
    }
    if (app.showroom_cars.empty()) {
        app.view_rect = SDL_FRect{};
        message_card(app, x, top, w, kNoCarsHeading, app.cars_error.empty() ? kNoCarsText : app.cars_error);
        return;
    }
    // The view's own thread makes its GPU device (seconds on a software
    // driver), then loads the cars and draws the pictures the page orders:
    // meanwhile the page is drawn and answers input, with a word in the
    // picture's place until the chosen car's picture comes. A check run's
    // pictures must not depend on the driver's speed: its frames wait for
    // the device, the load and the picture.
    // A view let go after a while on other pages is finished first: its
    // thread's end wakes the loop, which then makes the view anew.
    const bool old_view = app.view && app.view->letting_go();
    if (!app.view) {
        app.view = std::make_unique<showroom::View>();
        app.view->on_news(wake_the_loop);
    }
    if (!old_view) app.view->prepare();
    const bool preparing = old_view || (!app.check_run && app.view->preparing());
    if (app.check_run && !old_view) showroom_sync_view(app);
    if (app.series_index >= app.showroom_series.size()) app.series_index = 0;

    float sx = 0;
    float sy = 0;
    read_right_stick(app, sx, sy);
    const float yaw = app.turntable.yaw;
    const float pitch = app.turntable.pitch;
    app.turntable.stick(sx, sy, static_cast<float>(dt));
    const bool steered = app.turntable.yaw != yaw || app.turntable.pitch != pitch;
    if (!app.view_dragging) app.turntable.step(static_cast<float>(dt));
    // The next frame of a car that turns: a stick held still and the
    // turning send no events. After input the turning resumes when its
    // pause has run out.
    const bool turning = steered || (app.turntable.auto_turn && !app.view_dragging && app.turntable.pause <= 0);
    if (turning) {
        want_frame_at(app, now + kTurningFrame);
    } else if (app.turntable.auto_turn && !app.view_dragging) {
        want_frame_at(app, now + app.turntable.pause);
    }

    const ShowroomPicture shape = showroom_picture(x, top, w, app.ui_height, app.ui_scale);
    const SDL_FRect picture = shape.rect;
    const float h = picture.h;
    const int pw = shape.pixel_w;
    const int ph = shape.pixel_h;
    app.view_rect = picture;
    draw::round_rect(picture, 12, palette::panel);

    std::string ready_reason;
    bool drawn = false;
    bool texture_failed = false;
    if (app.check_run && !old_view) {
        if (app.view->ready(&ready_reason) && app.view->loaded() && app.view_error.empty() &&
            app.view->draw(app.turntable, pw, ph, app.view_pixels, true)) {
            for (size_t i = 3; i < app.view_pixels.size(); i += 4) app.view_pixels[i] = 255;
            drawn = show_picture(app, pw, ph, picture, true);
            texture_failed = !drawn;
        }
    } else if (!preparing && app.view->ready(&ready_reason)) {
        int got_w = 0;
        int got_h = 0;
        // A car in motion is drawn smaller, with one sample a pixel, and
        // stretched: on a software driver that is a fifth of the still
        // picture's cost, and the eye does not tell the difference while the
        // car moves. Once it stands, the picture is drawn at the page's size
        // again, as before.
        const bool moving = turning || app.view_dragging;
        const int ow = moving ? std::max(static_cast<int>(std::lround(pw * kMovingScale)), 1) : pw;
        const int oh = moving ? std::max(static_cast<int>(std::lround(ph * kMovingScale)), 1) : ph;
        const bool fresh = showroom_order(app, ow, oh, moving, got_w, got_h);
        if (app.view_error.empty() && app.view_picture_serial == app.view_serial) {
            drawn = show_picture(app, got_w, got_h, picture, fresh);
            texture_failed = !drawn && fresh;
        }
    }
    if (!drawn && !texture_failed) {
        draw_paragraph(app, status_text(app, preparing, ready_reason), false, x + 24, top + h * 0.5f - 12, w - 48, 16,
                       palette::text_dim);
    }
    caption(app, x, top, w, h);

    // The rows below the picture.
    const float y1 = top + h + 12;
    const float y2 = y1 + kRowPitch;
    const float y3 = y2 + kRowPitch;
    const size_t series_count = app.showroom_series.size();
    const showroom::SeriesGroup& series = app.showroom_series[app.series_index];
    const SDL_FRect series_row{x, y1, w, kRowHeight};
    const int series_index =
        add_stepping_row(ui, series_row, kSeriesHelp, [&app](int dir) { step_showroom_series(app, dir); });
    // The game's series names come from the US disc, in English: looked up
    // like any text (the custom and prototype series are named in the
    // language already, and have no rows).
    draw_row(app, series_index, series_row,
             {verbatim(q9settings::translate_text(series.name, app.text->language) + "   (" +
                       std::to_string(app.series_index + 1) + " / " + std::to_string(series_count) + ")"),
              true, true, series_count >= 2});

    const SDL_FRect car_row{x, y2, w, kRowHeight};
    const int car_index = add_stepping_row(ui, car_row, kCarHelp, [&app](int dir) { step_showroom_car(app, dir); });
    draw_row(app, car_index, car_row, {verbatim(car_name(text, app.showroom_cars[app.car_index])), true, true, true});

    const float w2 = (w - 10) * 0.5f;
    // The car loaded last, once it is the one ordered last.
    const bool have_car =
        !preparing && app.view->loaded() && (app.check_run || app.view_serial_taken == app.view_serial);
    const int paints = have_car ? std::max(app.view->paints(), 1) : 1;
    const SDL_FRect paint_row{x, y3, w2, kRowHeight};
    const int paint_index = add_stepping_row(ui, paint_row, kPaintHelp, [&app, paints](int dir) {
        app.paint = ((app.paint + dir) % paints + paints) % paints;
    });
    const bool paint_focused = app.page_focus && !app.modal_open && app.focus == paint_index;
    const std::string paint_label =
        have_car && app.view->custom_paint()
            ? std::string("Custom paint (Settings: Car paint)")
            : verbatim(q9settings::translate_format(
                  "Paint {}", std::to_string(app.paint + 1) + " / " + std::to_string(paints), text.language));
    draw_row(app, paint_index, paint_row, {paint_label, paint_focused, false, true});

    ui_button(ui, {x + w2 + 10, y3, w2, kRowHeight}, app.turntable.auto_turn ? "Turning: on" : "Turning: off",
              kNormalButton, true, kTurningHelp, [&app] { app.turntable.auto_turn = !app.turntable.auto_turn; });

    // Down from the car row goes to the paint, then to the turning; Up from
    // the turning comes back to the paint, beside it.
    std::vector<Widget>& widgets = *ui.widgets;
    for (size_t i = static_cast<size_t>(car_index); i + 1 < widgets.size(); ++i) {
        widgets[i].down = static_cast<int32_t>(i + 1);
        widgets[i + 1].up = static_cast<int32_t>(i);
    }

    const float help_y = y3 + kRowPitch;
    std::string help = tr_text(text, kHelp);
    if (!app.cars_error.empty()) help += "  (" + tr_text(text, app.cars_error) + ")";
    float end = help_y + draw_paragraph(app, verbatim(help), false, x + 4, help_y, w - 8, 13.5f, palette::text_faint);
    for (const std::string& warning : app.car_warnings) {
        // "<file>: <reason>": the file's name stays, its reason is translated.
        const size_t colon = warning.find(": ");
        const std::string shown = colon == std::string::npos
                                      ? warning
                                      : q9settings::translate_named(warning.substr(0, colon),
                                                                    warning.substr(colon + 2), text.language);
        end += bullet_row(app, "Not shown", verbatim(shown), x + 4, end + 4, w - 8, palette::warning, 10);
    }
    app.page_height = end;
}

}  // namespace q9launcher
