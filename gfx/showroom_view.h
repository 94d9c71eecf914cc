// The showroom's car picture: one car of the player's game data drawn
// offscreen on a windowless GPU device into RGBA pixels, in one of its paints
// or in the player's own colour, with the HD texture packs and a route's
// light.
//
//   View::prepare      starts making the device on a thread of the view's own
//   View::preparing    whether that thread is still at work
//   View::ready        the device (made on first use); false with a reason
//   View::set_hd       the HD pack folders the car's textures are looked up in
//   View::load         a car of the list and one of its paints
//   View::set_paint    the player's colour and finish, without a reload
//   View::draw         the car on its turntable into `rgba` (width x height x 4)
//
// One View belongs to one thread; only prepare's thread, which makes the
// device and then ends, works beside it. Nothing throws: failures are false
// with a reason where the call takes one.
#pragma once

#include <cstddef>
#include <cstdint>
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

private:
    friend struct ViewAccess;
    std::unique_ptr<ViewState> state_;
};

}  // namespace q9launcher::showroom
