// The showroom's car picture: one car of the player's game data drawn
// offscreen on a windowless GPU device into RGBA pixels, in one of its paints
// or in the player's own colour, with the HD texture packs and a route's
// light.
//
//   View::prepare      starts the view's own thread, which makes the device
//   View::preparing    whether that thread is still making it
//   View::ready        the device (made on first use); false with a reason
//   View::set_hd       the HD pack folders the car's textures are looked up in
//   View::load         a car of the list and one of its paints
//   View::set_paint    the player's colour and finish, without a reload
//   View::draw         the car on its turntable into `rgba` (width x height x 4)
//   View::order        the same three done by the view's thread, the caller not waiting
//   View::outcome      what came of the orders; take_picture the newest picture
//
// One View belongs to one thread, the caller's; the view's own thread, from
// prepare on, makes the device and then carries out the caller's orders.
// The calls that wait (ready, set_hd, set_paint, load, draw) first wait for
// the orders taken to be done and drop the pictures ordered and not begun.
// Nothing throws: failures are false with a reason where the call takes one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gfx/car_list.h"
#include "gfx/turntable.h"

namespace q9launcher::showroom {

struct ViewState;
struct ViewAccess;

class View {
public:
    // The paint of the car: its own (custom false) or the player's colour
    // 0xRRGGBB with the decals kept or not and a finish (0 gloss, 1 matte,
    // 2 metallic, 3 pearl).
    struct Paint {
        bool custom = false;
        uint32_t colour = 0;
        bool decals = true;
        int finish = 0;
    };

    // What the view's thread is asked for: when `load` is set, the HD
    // folders, the colours and the car in its paint (as set_hd, set_paint
    // and load); then, when width and height are positive, a picture of the
    // turntable (as draw, with the car), unless it would be the picture made
    // last. A picture begins only while the whole process (the caller's
    // frames, the view's thread, the driver's threads) has spent no more
    // than kProcessShare of a core since the pictures began to follow one
    // another, what one picture spent over its share being paid back before
    // the next (a software driver's pictures come a few a second, and the
    // first of a car, which makes the driver's programs, costs several
    // times the others); kLongestWait after a picture began, the next begins
    // whatever is owed, and what is owed beyond kLongestDebt seconds of the
    // share is let go.
    struct Order {
        bool load = false;
        uint64_t serial = 0;  // the caller's number for the load
        std::string game;
        CarEntry car;
        int paint = 0;
        std::vector<std::string> hd_folders;
        unsigned hd_generation = 0;
        Paint colours;
        Turntable turntable;
        int width = 0;
        int height = 0;
        // The car in motion: the picture with one sample a pixel, which the
        // next replaces at once (a fraction of a multisampled one's cost on
        // a software driver).
        bool moving = false;
    };
    // What the orders gave so far: the loads done, the serial of the last
    // ordered one and what it left (as loaded, paints, paint, custom_paint,
    // and load's reason when it failed); the pictures made.
    struct Outcome {
        uint64_t loads = 0;
        uint64_t serial = 0;
        bool loaded = false;
        int paints = 1;
        int paint = 0;
        bool custom = false;
        std::string error;
        uint64_t pictures = 0;
    };
    static constexpr double kProcessShare = 0.2;
    static constexpr double kLongestWait = 4.0;   // seconds
    static constexpr double kLongestDebt = 10.0;  // seconds

    View();
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Starts making the device on a thread of the view's own and returns at
    // once, so that the caller's frames go on while the GPU driver builds
    // the device and its pipelines (seconds on a software driver). Nothing
    // when the device was made, tried or is being made.
    void prepare();
    // True while prepare's thread is making the device; once it has ended,
    // ready() answers without waiting.
    bool preparing();
    // The device, made on the first call (or waited for while prepare's
    // thread makes it); false (with the reason) when none can be had. Later
    // calls give the first answer.
    bool ready(std::string* error = nullptr);
    // The device's driver name, "none" without a device (and while it is
    // being made).
    std::string driver() const;

    // Whether a car is loaded; its number of paints and the paint shown
    // (0-based); whether the player's colour is shown.
    bool loaded() const;
    int paints() const;
    int paint() const;
    bool custom_paint() const;
    // Sets the paint; true when the car must be loaded again (the player's
    // colour switched on or off), false when the next draw shows it as is.
    bool set_paint(const Paint& paint);

    // The HD replacements indexed in the folders, and those the loaded car uses.
    size_t hd_indexed() const;
    size_t hd_replaced() const;
    // Indexes the HD packs of `folders`; false when nothing changed (the same
    // folders and generation, or no packs before and none now).
    bool set_hd(const std::vector<std::string>& folders, unsigned generation);

    // Loads `car` of the game at `game` in paint `paint` (0-based, wrapping
    // round: -1 is the last, the count the first).
    bool load(const std::string& game, const CarEntry& car, int paint, std::string* error = nullptr);
    // Draws the loaded car (or only the backdrop when `with_car` is false)
    // into `rgba`; false, `rgba` untouched, without a device or a size, or
    // while the device is being made.
    bool draw(const Turntable& turntable, int width, int height, std::vector<uint8_t>& rgba, bool with_car);

    // Hands the order to the view's thread (started here when prepare was
    // not called) and returns at once. It replaces an order not yet begun;
    // a load of the replaced one is kept unless the new one loads.
    void order(const Order& order);
    // Whether an order waits or is being carried out.
    bool busy() const;
    Outcome outcome() const;
    // The newest picture made for an order, swapped into `rgba` (its alpha
    // all 255) with its size and the serial of the load it shows; false,
    // all untouched, when none came since the last take.
    bool take_picture(std::vector<uint8_t>& rgba, int& width, int& height, uint64_t& serial);
    // Called on the view's thread whenever it has news for the caller: the
    // device made, a load done, a picture made, the view let go. Set before
    // prepare or order.
    void on_news(std::function<void()> news);

    // Ends the view's thread after the order it carries out, the thread
    // destroying the device and the car (tens of milliseconds that the
    // caller's frames need not wait for), and returns at once. From then on
    // the caller only asks gone() and destroys the view, whose destructor
    // then waits for nothing. Either gives the freed memory back to the
    // system (malloc_trim). Without a thread, all of it here.
    void let_go();
    // Whether let_go was called; whether the device is gone by it.
    bool letting_go() const;
    bool gone() const;

private:
    friend struct ViewAccess;
    std::unique_ptr<ViewState> state_;
};

}  // namespace q9launcher::showroom
