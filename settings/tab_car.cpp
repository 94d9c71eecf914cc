// CAR: both players' paint, the cars' detail and reflections, and the car
// pages' options. Settings only, always 33 rows.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"
#include "settings/paint.h"

namespace q9settings {
namespace {

// Reads the stored settings and turns them into the rows of the car page, changing none of them.
// car_tab pushes rows into one Tab in page order. For each player it calls paint_colour_rows and
// then paint_layer_rows, which append to that same Tab, so the place of a call decides where its
// rows appear. Rows are pushed whatever the settings hold: component rows that do not apply are
// locked instead of left out, which keeps the positions and the count steady.
constexpr const char* kComponentHelp = "The custom paint's colour, 0 to 255 for each of red, green and blue.";

// The body colour choice row and its three component rows.
void paint_colour_rows(Tab& tab, int32_t id, const char* label, const int32_t ids[3], const char* const labels[3],
                       const int32_t rgb[3], bool custom) {
    // One packed colour is the swatch of the choice row and of the three component rows, so all
    // four show the mixed result and not their own component.
    const int32_t colour = pack_rgb(rgb[0], rgb[1], rgb[2]);
    // The index and the name list in the next statement are worked out from the same three
    // components. Giving the two calls different values could pair an index with the wrong name.
    const int preset = paint_preset_of(rgb[0], rgb[1], rgb[2]);
    Row choice = choice_row(id, label, paint_preset_names(rgb[0], rgb[1], rgb[2]), preset,
                            "A ready colour: sets the three rows below and turns the custom paint on. Custom: the "
                            "colour of the rows below.");
    choice.swatch = colour;
    // The swatch has to be set before this move, because choice must not be relied on afterwards.
    tab.rows.push_back(std::move(choice));
    for (int c = 0; c < 3; ++c) {
        // A component outside 0 to 255 is shown as the nearest end. The clamp also keeps a
        // negative sum out of the unsigned cast below, where it would become a huge step.
        const int32_t v = std::clamp(rgb[c], 0, 255);
        // The 18 steps lie 15 apart, 0 to 17 for 0 to 255. Adding 7 before dividing rounds to the
        // nearest step: 7 gives 14 / 15 = 0, 8 gives 15 / 15 = 1, and 255 gives 262 / 15 = 17. The
        // text keeps the exact value, so 100 reads "100" although it sits on step 7, which stands
        // for 105.
        Row row =
            counted_row(ids[c], labels[c], 18, static_cast<uint64_t>((v + 7) / 15), std::to_string(v), kComponentHelp);
        row.swatch = colour;
        // Only the component rows are locked without custom paint. The choice row above keeps its
        // flags, since picking a ready colour there is one way to turn the custom paint on.
        row.flags = custom ? 0 : kLocked;
        tab.rows.push_back(std::move(row));
    }
}

// Decals, wheels and boost glow of one player (0 or 1).
void paint_layer_rows(Tab& tab, const Settings& s, int player) {
    // Read by player first, then by layer. The help texts below name no player, so one set serves
    // both.
    static const char* const kLabels[2][3] = {{"DECAL COLOUR", "WHEEL COLOUR", "BOOST GLOW COLOUR"},
                                              {"P2 DECAL COLOUR", "P2 WHEEL COLOUR", "P2 BOOST GLOW COLOUR"}};
    static const char* const kHelp[3] = {
        "The colour of the logos, numbers and stripes. Game: their own colours. Any colour: the paint panel on "
        "SELECT CAR. Drawn only.",
        "The colour of the wheels' rims (the tyres stay dark). Game: their own. Any colour: the paint panel on "
        "SELECT CAR. Drawn only.",
        "The colour of the exhaust's glow while boosting. Game: the game's. Any colour: the paint panel on SELECT "
        "CAR. Drawn only."};
    // Layers count from 1, so labels and help are read at layer - 1. The ids step by four per
    // player: player 0 gets 561 to 563 and player 1 gets 565 to 567. A fourth layer would still
    // fit, but a fifth would give player 0 the id 565, which is player 1's first.
    for (int layer = 1; layer <= 3; ++layer)
        tab.rows.push_back(
            paint_preset_row(s, player, layer, 560 + 4 * player + layer, kLabels[player][layer - 1], kHelp[layer - 1]));
}

}  // namespace

Tab car_tab(const Settings& s) {
    Tab tab{"CAR", {}};
    // A reference, not a copy: the paint helpers append through tab and this function through
    // rows, and both must reach the same vector for the order to hold.
    auto& rows = tab.rows;

    rows.push_back(heading_row(heading_id(0x13), "CAR PAINT"));
    // Only a stored 1 counts as Custom; any other value shows Game. The same test goes to
    // paint_colour_rows below, so the choice shown and the lock on the component rows agree.
    rows.push_back(choice_row(280, "CAR PAINT", {"Game", "Custom"}, s.car_paint == 1 ? 1 : 0,
                              "Custom: your car in your own colour (the three rows below) instead of the paint "
                              "picked in the car select. Cars with one fixed livery keep it. Drawn only: the game, "
                              "replays and saves keep the car select's paint. Changing the colour on SELECT CAR "
                              "sets it back to Game."));
    {
        // ids, labels and rgb are read with one shared index in the helper, so all three must keep
        // the order red, green, blue.
        const int32_t ids[3] = {281, 282, 283};
        const char* const labels[3] = {"PAINT RED", "PAINT GREEN", "PAINT BLUE"};
        const int32_t rgb[3] = {s.paint_red, s.paint_green, s.paint_blue};
        paint_colour_rows(tab, 292, "COLOUR", ids, labels, rgb, s.car_paint == 1);
    }
    // Four names, so the stored finish is held to 0 to 3. One setting covers both cars, which is
    // why player 2's section has no such row.
    rows.push_back(choice_row(285, "FINISH", {"Gloss", "Metallic", "Pearl", "Chrome"}, std::clamp(s.paint_finish, 0, 3),
                              "The paint's finish on both players' cars. Gloss: the game's. Metallic: a stronger "
                              "reflection in the paint's colour, with a sparkle of flakes in the light. Pearl: the "
                              "colour shifts as the car turns to the light. Chrome: a mirror finish that shows the "
                              "world around the car, tinted by the paint's colour. Drawn only."));
    rows.push_back(toggle_row(284, "DECALS", s.car_decals,
                              "Off: your car without its logos, numbers and stripes, in plain paint; lights, grilles "
                              "and wheels stay. Drawn only."));
    paint_layer_rows(tab, s, 0);

    rows.push_back(heading_row(heading_id(0x17), "PLAYER 2 CAR PAINT"));
    rows.push_back(choice_row(286, "P2 CAR PAINT", {"Game", "Custom"}, s.p2_car_paint == 1 ? 1 : 0,
                              "Player 2's car in the split screen: Custom draws it in the colour of the three rows "
                              "below instead of the paint picked in the car select. Drawn only. Changing the colour "
                              "on SELECT CAR sets it back to Game."));
    {
        const int32_t ids[3] = {287, 288, 289};
        const char* const labels[3] = {"P2 PAINT RED", "P2 PAINT GREEN", "P2 PAINT BLUE"};
        const int32_t rgb[3] = {s.p2_paint_red, s.p2_paint_green, s.p2_paint_blue};
        // The lock follows p2_car_paint alone, so player 2's component rows can be open while
        // player 1's are locked.
        paint_colour_rows(tab, 293, "P2 COLOUR", ids, labels, rgb, s.p2_car_paint == 1);
    }
    rows.push_back(toggle_row(291, "P2 DECALS", s.p2_car_decals,
                              "Off: player 2's car without its logos, numbers and stripes, in plain paint. Drawn "
                              "only."));
    paint_layer_rows(tab, s, 1);

    rows.push_back(heading_row(heading_id(0x22), "CAR LOOK"));
    rows.push_back(choice_row(23, "CAR DETAIL", {"Game", "Highest"}, s.car_detail_highest ? 1 : 0,
                              "Highest draws every car at full detail at any distance."));
    // The stored number is the index into the names, so their order is part of the setting's
    // meaning: 0 Off, 1 Original, 2 Enhanced. A new choice belongs at the end, with the clamp's
    // upper limit raised to match.
    rows.push_back(choice_row(235, "CAR REFLECTIONS", {"Off", "Original", "Enhanced"},
                              std::clamp(s.car_reflections, 0, 2),
                              "Enhanced: glossy sky and sun reflections on the paint and glass. Original: the "
                              "game's own. Off: none."));
    rows.push_back(choice_row(610, "REFLECTION DISTANCE", {"Game", "200 m", "300 m"},
                              std::clamp(s.reflect_distance, 0, 2),
                              "How far the cars' reflections reach. Game: 100 m, as the original. Further shows "
                              "more of the track in the paint and costs more."));
    rows.push_back(choice_row(611, "REFLECTION DETAIL", {"Track", "Track and props", "Track, props and cars"},
                              std::clamp(s.reflect_detail, 0, 2),
                              "Track and props: the barriers, signs, cones and lamp posts near the car show in its "
                              "reflections too. Track, props and cars: the other cars nearby as well."));
    rows.push_back(choice_row(612, "REFLECTION UPDATE", {"Every frame", "Every 2nd frame"}, positive(s.reflect_update),
                              "Every 2nd frame: the reflections are redrawn half as often, for slower graphics "
                              "cards."));
    rows.push_back(choice_row(614, "REFLECTION RESOLUTION", {"Standard", "High"}, positive(s.reflect_resolution),
                              "High: sharper reflections, drawn at twice the size. Standard: as the original."));
    rows.push_back(choice_row(491, "TURN SIGNALS", {"Off", "On"}, positive(s.turn_signals),
                              "On: the other racers' indicators blink before a bend, on every track. Their lights "
                              "only: the race is unchanged."));

    rows.push_back(heading_row(heading_id(0x23), "GARAGE"));
    rows.push_back(toggle_row(290, "GARAGE CAMERA", s.garage_camera,
                              "On: on the car pages (car select, your garage), the right stick or a mouse drag on "
                              "the car turns the view around the car; a second after you let go, the car spins on "
                              "its own again. The game is unchanged."));
    rows.push_back(choice_row(200, "CAR SERIES ON L1 / R1", {"Off", "On"}, positive(s.series_shoulders),
                              "On: in the car select, the shoulder buttons (L1 / R1, LB / RB, or their keys) change "
                              "the car series as Left / Right do, and show beside the series arrows. On by default. "
                              "Changes the input the game gets; Off is the original."));
    rows.push_back(choice_row(490, "CAR STATS", {"Game", "More"}, positive(s.car_stats),
                              "More: the car select page also shows GRIP and ACCELERATION, worked out from each "
                              "car's handling. Game: TOP SPEED and WEIGHT only."));
    return tab;
}

}  // namespace q9settings
