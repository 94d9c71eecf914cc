#include "gfx/showroom_view.h"

namespace q9launcher::showroom {

struct ViewState {};

View::View() : state_(std::make_unique<ViewState>()) {}
View::~View() = default;

bool View::ready(std::string* error) {
    if (error) *error = "not built yet";
    return false;
}
std::string View::driver() const { return "none"; }
bool View::loaded() const { return false; }
int View::paints() const { return 0; }
int View::paint() const { return 0; }
bool View::custom_paint() const { return false; }
bool View::set_paint(const Paint&) { return false; }
size_t View::hd_indexed() const { return 0; }
size_t View::hd_replaced() const { return 0; }
bool View::set_hd(const std::vector<std::string>&, unsigned) { return false; }
bool View::load(const std::string&, const CarEntry&, int, std::string* error) {
    if (error) *error = "not built yet";
    return false;
}
bool View::draw(const Turntable&, int, int, std::vector<uint8_t>&, bool) { return false; }

}  // namespace q9launcher::showroom
