/*
 * Hands out a draw's CarParams for writing, cloning any that other owners still hold.
 */
#include "gfx/draw_items.h"

namespace q9gfx {

CarParams& unique_car(DrawItem& item) {
    if (!item.car)
        item.car = std::make_shared<CarParams>();
    else if (item.car.use_count() > 1)
        item.car = std::make_shared<CarParams>(*item.car);
    return *item.car;
}

}  // namespace q9gfx
