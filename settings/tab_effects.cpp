// EFFECTS: post-processing and crash effects. Settings only, always 11 rows.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"

namespace q9settings {

// Builds the effects page by reading the settings and pushing two groups of rows, the picture
// effects first and the crash effects after them. On/off settings become toggles, while stored
// levels are clamped so that they fit their list of choices. No row depends on another's value, so
// an effect that is off still has its row.
Tab effects_tab(const Settings& s) {
    Tab tab{"EFFECTS", {}};
    auto& rows = tab.rows;
    // Shared by SPARKS and CRASH DEBRIS, where the stored level 0 to 3 is the index. A change to
    // this list affects both rows and both of their clamps.
    const std::vector<std::string> levels = {"Off", "Low", "Medium", "High"};

    rows.push_back(heading_row(heading_id(0x14), "POST"));
    rows.push_back(toggle_row(40, "MOTION BLUR", s.motion_blur, "The game's speed blur."));
    // The text shows the step, not the stored percentage.
    const uint64_t blur_step = static_cast<uint64_t>(std::clamp(s.radial_blur, 0, 100) / 10);
    // Steps 0 to 10 make 11 in all. A stored 57 is cut down to step 5 and reads "50%".
    rows.push_back(counted_row(41, "BOOST BLUR", 11, blur_step, std::to_string(blur_step * 10) + "%",
                               "The radial blur while boosting. 50% is the default."));
    // Two settings make one choice. With bloom off the level is ignored; with it on, a level below
    // 2, zero and negatives included, is Soft, and 2 or more is Standard.
    rows.push_back(choice_row(260, "BLOOM", {"Off", "Soft", "Standard"},
                              !s.bloom            ? 0
                              : s.bloom_level < 2 ? 1
                                                  : 2,
                              "The glow around bright lights. Soft: a gentle glow that keeps the detail of signs "
                              "and sky. Standard: the game's own, strong glow."));
    rows.push_back(choice_row(43, "POST QUALITY", {"PS2", "PC"}, s.post_pc ? 1 : 0,
                              "PC draws blur and bloom at the window's resolution; PS2 at the console's buffer "
                              "sizes."));

    rows.push_back(heading_row(heading_id(0x15), "CRASHES"));
    rows.push_back(choice_row(44, "SPARKS", levels, std::clamp(s.sparks, 0, 3),
                              "Sparks from scrapes and crashes. High: all of them. Medium: half. Low: a quarter, "
                              "still bright. A weaker PC draws crashes faster with less. Drawn only: the crash is "
                              "the same."));
    rows.push_back(toggle_row(45, "SCRAPES", s.scrapes, "The scrape streaks along walls and cars (drawn only)."));
    rows.push_back(choice_row(46, "CRASH DEBRIS", levels, std::clamp(s.popcorn, 0, 3),
                              "The small bits of a crash. High: all of them. Medium: half. Low: a quarter. Drawn "
                              "only: the crash is the same."));
    rows.push_back(
        toggle_row(47, "DAMAGE", s.damage, "Bent bodywork. Off draws undamaged cars; the crash itself is unchanged."));
    rows.push_back(toggle_row(48, "GLASS DAMAGE", s.glass_damage, "Cracked and broken glass. Off draws intact glass."));
    return tab;
}

}  // namespace q9settings
