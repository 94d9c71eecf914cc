// DISPLAY: window, layout, race HUD, camera and smoothness. Settings only.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"

namespace q9settings {
namespace {

// Builds the display page from Settings alone, as five groups of rows pushed in page order by
// display_tab. Two rows need more work and have their own helpers: frame_cap_row fits its list of
// limits to the stored one, and fov_row maps a free number of degrees onto fixed steps. Elsewhere
// a stored number is clamped or scaled to an index that fits its list of names. The same rows are
// pushed whatever the settings hold; only their values, choices and locks differ.
constexpr const char* kNextStart = " Applies at the next start.";

// -1 and 0 are special values and not rates, so they must be caught before the number is turned
// into text.
std::string frame_cap_name(int32_t v) {
    if (v == -1) return "Auto";
    if (v == 0) return "Unlimited";
    return std::to_string(v);
}

Row frame_cap_row(const Settings& s) {
    // The stored limit is passed in when the list of values is made, and the same list then
    // supplies both the names and the index.
    std::vector<int32_t> caps = frame_cap_values(s.frame_cap);
    std::vector<std::string> names;
    // Stays 0 if no entry equals the stored limit, so the first choice is shown in that case.
    int64_t index = 0;
    // Pushes one name per value, so names[i] describes caps[i] and an index found in one list
    // holds for the other. Skipping a value here would shift the names after it.
    for (size_t i = 0; i < caps.size(); ++i) {
        names.push_back(frame_cap_name(caps[i]));
        if (caps[i] == s.frame_cap) index = static_cast<int64_t>(i);
    }
    return choice_row(4, "FRAME RATE LIMIT", std::move(names), index,
                      "The most frames per second drawn. The game itself always runs at its own speed. Auto: 60 "
                      "on a processor with 4 threads or fewer, so the game itself keeps up; no limit on others. "
                      "Unlimited: no limit at all, for fast processors.");
}

// Maps the stored degrees to one of 13 steps, 60 to 120 in fives, and shows the number beside
// them. The step is forced into range but the text is not: 130 sits on the last step and still
// reads "130", and 97 sits on step 37 / 5 = 7, which stands for 95, and reads "97".
Row fov_row(const Settings& s) {
    const int32_t fov = s.fov;
    // Zero or less means the game's own view, which is 90 degrees.
    const int32_t shown = fov > 0 ? fov : 90;
    uint64_t step;
    // Must come before the test for less than 60, or an unset value would land on step 0 (60
    // degrees). Step 6 is 60 + 6 * 5 = 90, matching the text.
    if (fov < 1)
        step = 6;
    else if (fov < 60)
        step = 0;
    else if (fov <= 120)
        step = static_cast<uint64_t>((fov - 60) / 5);
    else
        step = 12;
    // A stored 90 and an unset value both read "90 (GAME)", as they give the same view.
    return counted_row(60, "FIELD OF VIEW", 13, step, shown == 90 ? "90 (GAME)" : std::to_string(shown),
                       "How much of the road the race view shows, at full boost. The game's camera is unchanged.");
}

}  // namespace

Tab display_tab(const Settings& s) {
    Tab tab{"DISPLAY", {}};
    auto& rows = tab.rows;

    rows.push_back(heading_row(heading_id(0x01), "WINDOW"));
    rows.push_back(toggle_row(2, "FULLSCREEN", s.fullscreen,
                              "Borderless fullscreen on the window's display (F11 also switches it)."));
    rows.push_back(toggle_row(3, "VSYNC", s.vsync, "Waits for the display before showing each frame."));
    // The helper returns a finished row, so its place on the page is set by this call.
    rows.push_back(frame_cap_row(s));
    rows.push_back(toggle_row(245, "BATTERY SAVER", s.battery_saver,
                              "On: while the PC runs on battery, the frame rate is held to 60 and the sparks and "
                              "crash debris drawn at most at Medium. Plugged in, nothing changes. Drawn only: the "
                              "game is the same."));

    rows.push_back(heading_row(heading_id(0x1F), "LAYOUT"));
    rows.push_back(choice_row(6, "RACE HUD LAYOUT", {"4:3", "Wide"}, s.hud_wide ? 1 : 0,
                              "Wide moves the race HUD to the window's edges. 4:3 keeps the PS2 layout."));
    rows.push_back(choice_row(7, "MENU LAYOUT", {"Edges", "4:3", "Panels"}, std::clamp(s.fe_layout, 0, 2),
                              "The menus on a wide screen: panels to the edges, the PS2's 4:3 picture, or anchored "
                              "to the edges."));
    rows.push_back(choice_row(8, "MENU MOVIE SIDES", {"Black", "Blur"}, s.movie_fill ? 1 : 0,
                              "Beside the 4:3 menu movies on a wide screen: black, or a blurred copy of the movie."));
    rows.push_back(choice_row(180, "SPLIT SCREEN", {"Top / bottom", "Side by side"}, positive(s.split_layout),
                              "The two players' views in a 2-player race. Top / bottom is the game's own; side by "
                              "side puts them next to each other. Each view keeps its shape and its own HUD. Drawn "
                              "only."));

    rows.push_back(heading_row(heading_id(0x2B), "RACE HUD"));
    rows.push_back(toggle_row(450, "RPM METER", s.rpm_meter,
                              "On: a thin bar of the engine revs under the speedometer, red near the rev limit. For "
                              "the automatic and the manual gearbox alike. Drawn only."));
    rows.push_back(toggle_row(451, "BOOST BAR SHAKE", s.boost_shake,
                              "On: the boost bar shakes while you boost, as in the game's 2004 preview build. Drawn "
                              "only."));

    rows.push_back(heading_row(heading_id(0x20), "CAMERA"));
    rows.push_back(fov_row(s));
    rows.push_back(toggle_row(61, "FOV CORRECTION", s.fov_correction,
                              "With a changed field of view, moves the view so the car keeps its size."));
    // Stored as a percentage of the game's distance. Dividing by 10 and taking off 9 turns 90 to
    // 150 into 0 to 6, one for each of the seven names: 100 gives 1, "Game", and 125 gives 12 - 9
    // = 3, "+20%". The clamp comes first so that the index cannot leave the list.
    rows.push_back(choice_row(62, "CAMERA DISTANCE", {"-10%", "Game", "+10%", "+20%", "+30%", "+40%", "+50%"},
                              std::clamp(s.camera_distance, 90, 150) / 10 - 9,
                              "How far behind the car the chase camera sits. Game: the original camera. Drawn "
                              "only."));
    // Stored in hundredths of a metre, with 25 to a step: 50 gives index 2, "+0.5 m", and 60 is
    // cut down to the same one.
    rows.push_back(choice_row(63, "CAMERA HEIGHT", {"Game", "+0.25 m", "+0.5 m", "+0.75 m", "+1 m"},
                              std::clamp(s.camera_height, 0, 100) / 25,
                              "Raises the chase camera above the car; it tilts down to keep the car in view. Game: "
                              "the original camera. Drawn only."));
    rows.push_back(toggle_row(440, "ORBIT CAMERA", s.orbit_camera,
                              "On: in a race, the right stick turns the chase camera around your car to look left, "
                              "right or behind; it stops short of walls. A moment after you let go, the view eases "
                              "back behind the car. The mouse does it too, with the right button held. On the "
                              "PlayStation controller layout the right stick is the throttle and brake, so it "
                              "stays the game's there. The game is unchanged."));
    Row orbit_style = choice_row(441, "ORBIT STYLE", {"Look", "Swing"}, positive(s.orbit_style),
                                 "Look: the view turns to where you point the stick (down looks behind), as in "
                                 "Vantor Kolvane. Swing: the stick turns the view round while you hold it, and up "
                                 "or down raises or lowers it. Drawn only.");
    // The style has no use while the orbit camera is off. The row is locked and not left out, so
    // the rows after it keep their places.
    if (!s.orbit_camera) orbit_style.flags = kLocked;
    rows.push_back(std::move(orbit_style));
    rows.push_back(choice_row(460, "CAMERA ROLL", {"Off", "Subtle", "Strong"}, std::clamp(s.camera_roll, 0, 2),
                              "In a race, the chase camera leans into corners. Subtle: up to 4 degrees. Strong: up "
                              "to 8 degrees. The game is unchanged."));
    rows.push_back(choice_row(461, "FINISH CAMERA", {"Game", "Set pieces"}, positive(s.finish_camera),
                              "After you cross the finish line, the camera cycles through 12 set pieces of angles "
                              "around the finish, 5 seconds each, from the game's own data. Game: the game's finish "
                              "shot. The game is unchanged."));
    rows.push_back(toggle_row(500, "CRASH CAMERA", s.crash_camera,
                              "On: when you crash, the game cuts to its crash camera, as the original. Off: the "
                              "view stays behind your car. The ruckmar camera is the game's own option (DRIVER "
                              "DETAILS > SETTINGS). Camera only."));
    rows.push_back(choice_row(660, "REPLAY CAMERA CUTS", {"Game", "Stay"}, s.replay_camera_stay ? 1 : 0,
                              "Game: in a race replay, a crash cuts to the game's crash camera, whatever camera you "
                              "chose. Stay: the camera you chose stays on. Camera only."));

    rows.push_back(heading_row(heading_id(0x03), "SMOOTHNESS"));
    rows.push_back(toggle_row(5, "FRAME INTERPOLATION", s.interpolation,
                              "Smooth frames between the game's own. Off shows its 60 / 30 steps as on the PS2."));
    // The first part is made a std::string because two plain C strings cannot be joined with +.
    // kNextStart begins with a space so that it can follow the full stop.
    rows.push_back(
        choice_row(9, "LATENCY MODE", {"Auto", "Low", "Smooth", "Newest"}, std::clamp(s.latency, 0, 3),
                   std::string("Low: least input delay. Smooth: steadiest motion. Newest: no blending.") + kNextStart));
    // A negative lead means Auto and has to be tested first, since -10 / 25 + 1 would give 1,
    // "0%". Otherwise 0 to 100 maps to 1 to 5: 50 gives 3, "50%", and 60 is cut down to the same
    // entry. Without the minimum, 125 would give 6, one past the last name.
    rows.push_back(choice_row(10, "PREDICTION", {"Auto", "0%", "25%", "50%", "75%", "100%"},
                              s.lead < 0 ? 0 : std::min(s.lead, 100) / 25 + 1,
                              std::string("How far Low mode looks past the newest game tick.") + kNextStart));
    // 0 is Auto and 1 to 3 are the counts themselves, so the stored number is the index as it
    // stands.
    rows.push_back(choice_row(11, "FRAMES IN FLIGHT", {"Auto", "1", "2", "3"}, std::clamp(s.frames_in_flight, 0, 3),
                              std::string("Frames the GPU may queue: 1 is the most direct, more can be smoother. "
                                          "Auto: 1, or 2 while the graphics card holds the frame rate below its "
                                          "target (with LATENCY MODE Auto).") +
                                  kNextStart));
    return tab;
}

}  // namespace q9settings
