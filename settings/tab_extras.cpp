// EXTRAS: what the port adds to the game's own modes. Settings only.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"
#include "settings/row_edit.h"

namespace q9settings {
namespace {

// Starts with a space because it is glued straight onto a help text that ends in a full stop. The
// lambda apart in extras_tab adds it to each PARTY MODES row. The GAMEPLAY rows spell the same
// promise out in their own text, so a change of wording here does not reach them.
constexpr const char* kApart = " These races keep their results apart from your records. Applies from the next race.";
// Also opens with a space, for the same joining. The NIGHT and RAIN rows end with it.
constexpr const char* kExperimental = " Experimental: work in progress. Tell us what you think.";

// Turns a stored number into a row index and widens it to the int64_t that choice_row is given.
// Only the bottom is held: -1 becomes 0, which is the first choice, while 9 passes through as 9
// and is left to choice_row.
int64_t limited(int32_t v) { return v < 0 ? 0 : v; }

// Stored deformation value to its row index ("None", "50%", "100%", "150%", "200%").
constexpr int64_t kDeformationIndexOfStored[5] = {2, 0, 1, 3, 4};

// The id does two jobs: it names the row and it tells extra_flag which setting to read. Giving a
// row another id therefore also changes which flag its On or Off is taken from. The help comes by
// value so that a literal or a joined string can be moved on into the row.
Row extra_toggle(const Settings& s, int32_t id, const char* label, std::string help) {
    return toggle_row(id, label, extra_flag(s, id), std::move(help));
}

}  // namespace

// Builds the page afresh from the settings it is given and writes nothing back to them. The order
// of the push_back calls is the order of the rows, and three rows are there only while another
// setting is on, so a row's position is not fixed but its id is. Env is unnamed because nothing on
// this page depends on it.
Tab extras_tab(const Settings& s, const Env&) {
    Tab tab{"EXTRAS", {}};
    // Must stay a reference: the rows are pushed through it into the tab that is returned. A copy
    // here would leave the returned page empty.
    auto& rows = tab.rows;

    rows.push_back(heading_row(heading_id(0x2D), "SINGLE EVENT"));
    rows.push_back(extra_toggle(s, 700, "ELIMINATOR",
                                "On: SINGLE EVENT's SELECT MODE has a fifth mode, ELIMINATOR: the last car is out at "
                                "the end of each lap. Off: the game's four modes."));
    rows.push_back(extra_toggle(s, 701, "MORE RIVALS",
                                "On: a SINGLE EVENT race's RIVALS row goes up to 7, for 8 cars. Off: up to 5, as in "
                                "the game."));

    rows.push_back(heading_row(heading_id(0x2E), "SELECT OPTIONS"));
    // The order here is the order on the page, and it does not follow the ids: 718 stands third,
    // between 703 and 704. A new option can go anywhere in the list, as long as its id is one that
    // extra_flag knows. Being static, the table is built once and not on each call.
    static const std::pair<int32_t, const char*> kOptions[] = {
        {702, "TRAFFIC"},           {703, "LAPS"},          {718, "ROAD RAGE RIVALS"},
        {704, "TIMED ELIMINATION"}, {705, "TRANSMISSION"},  {706, "START"},
        {707, "RIVAL STYLE"},       {708, "VANTOR POINTS"}, {709, "TIME LIMIT"},
        {710, "TRAFFIC PATTERN"},   {711, "RIVALS' CARS"},  {712, "TRAFFIC CHECK"}};
    // Each of these rows gets the same help text, so an option that needs its own explanation has
    // to leave the table and be pushed by itself.
    for (const auto& [id, label] : kOptions)
        rows.push_back(
            extra_toggle(s, id, label, "On: SINGLE EVENT's SELECT OPTIONS has this row. Off: the game's own page."));

    rows.push_back(heading_row(heading_id(0x2F), "SELECT CAR"));
    rows.push_back(extra_toggle(s, 713, "HEAVYWEIGHTS",
                                "On: the HEAVYWEIGHTS series in every SINGLE EVENT mode. Off: in Crash only, as in the "
                                "game."));
    rows.push_back(extra_toggle(s, 714, "TRAFFIC SERIES",
                                "On: SINGLE EVENT's SELECT CAR has the TRAFFIC and TRAFFIC SPECIAL series: drive a "
                                "car, bus or tuk-tuk from the traffic."));
    // Reads its field directly instead of going through extra_toggle, so here the id has no part
    // in finding the value. Any number but 0 shows as On. BETA CARS below works the same way.
    rows.push_back(toggle_row(715, "CUSTOM CARS", s.extra_custom_cars != 0,
                              "On: the car mods in your custom cars folder, as the CUSTOM series. Applies at the next "
                              "start."));
    rows.push_back(toggle_row(716, "BETA CARS", s.extra_beta_cars != 0,
                              "On: the prototype cars the launcher imported, as the BETA series. Applies at the next "
                              "start."));
    rows.push_back(extra_toggle(s, 717, "CAR VIEWER", "On: YOUR GARAGE opens the game's leftover car viewer."));

    // Heading ids do not follow the page: 0x29 comes after 0x2F here, and 0x31 comes before 0x30
    // further down. The place of a section is set by where it is pushed, so sections can be moved
    // without renumbering.
    rows.push_back(heading_row(heading_id(0x29), "GAMEPLAY"));
    rows.push_back(toggle_row(430, "MIRROR MODE", s.mirror_mode,
                              "Single races and two-player races on mirrored tracks: the world is drawn reversed left "
                              "to right and the steering follows it, so left still steers left on the screen. The HUD "
                              "is not mirrored; the writing on signs is. These races keep their results apart from "
                              "your records. Applies from the next race."));
    // Two flags make one three-way choice. With zezavazuradi_all_modes off the index is 0,
    // whatever zezavazuradi_full holds; with it on, zezavazuradi_full picks 2 (Full) or 1 (Traffic
    // only). The first flag has to be tested first, or a leftover zezavazuradi_full would show
    // Full while the feature is off.
    rows.push_back(choice_row(431, "ZEZAVAZURADI IN EVERY MODE", {"Off", "Traffic only", "Full"},
                              !s.zezavazuradi_all_modes ? 0
                              : s.zezavazuradi_full     ? 2
                                                        : 1,
                              "After a crash in a single or two-player race, Time Attack or Road Rage, the "
                              "ZEZAVAZURADI button blows your wreck up as in Crash mode, wrecking the traffic around "
                              "it. Full: the rivals and the other player in the blast are wrecked too, each counted "
                              "as your Aftertouch Ruckmar. These races keep their results apart from your records. "
                              "Applies from the next race."));
    // The row exists only while the choice above is not Off, and every row after it moves down by
    // one when it appears. The labels are the stored numbers themselves, so a stored 2 selects
    // "2".
    if (s.zezavazuradi_all_modes)
        rows.push_back(
            choice_row(432, "ZEZAVAZURADI AFTER", {"0", "1", "2", "3"}, limited(s.zezavazuradi_cars),
                       "How many vehicles your crash must hit before the ZEZAVAZURADI button works, as Crash "
                       "mode counts them (races have less traffic, so fewer). 0: ready as soon as you crash. "
                       "Applies from the next race."));
    // The order of the names is the meaning of the stored number: 0 Off, 1 Kolvane, 2 Extreme.
    // Putting a new name in the middle would change what existing settings show.
    rows.push_back(choice_row(433, "TRAFFIC CHECK (2 PLAYERS)", {"Off", "Kolvane", "Extreme"}, limited(s.traffic_check),
                              "Two-player races: ram a car, van or lorry going your way and it is launched ahead "
                              "instead of wrecking you, for boost and a scored chain, as in Vantor Kolvane. A car you "
                              "check that hits your rival takes them out for you. Kolvane: oncoming traffic, buses and "
                              "big rigs still crash you. Extreme: they are shoved aside too. Single races have their "
                              "own TRAFFIC CHECK row on SELECT OPTIONS. These races keep their results apart from "
                              "your records. Applies from the next race."));
    // The stored value goes through the table because its 0 means 100%, not None. A stored 0 gives
    // index 2 (100%), 1 gives 0 (None) and 3 gives 3 (150%). The clamp keeps the lookup inside the
    // five entries: -1 reads as 0 and so shows 100%, and 7 reads as 4 and shows 200%.
    rows.push_back(choice_row(502, "DEFORMATION", {"None", "50%", "100%", "150%", "200%"},
                              kDeformationIndexOfStored[std::clamp(s.deformation, 0, 4)],
                              "How much the cars' bodies crumple when they hit something, in Single Event and "
                              "two-player races. 100% is the original game's. Another amount changes the race after "
                              "the first hard hit, so these races keep their results apart from your records. "
                              "Applies from the next race."));
    rows.push_back(choice_row(492, "ROAD RAGE PARTS", {"Game", "All loose"}, positive(s.road_rage_parts),
                              "All loose: in a single-event Road Rage, every loose part can come off a damaged car, "
                              "not only the ones the game lets go. Loose parts are physical, so the race is not the "
                              "original: its records are kept apart. Game: the original."));
    // The row says the opposite of the field: idle_pause true shows as Off. Whatever stores a
    // change of this row has to turn it round again. NO EVENT TIME LIMIT below is the inverse of
    // long_event_end in the same way.
    rows.push_back(toggle_row(471, "NO IDLE PAUSE", !s.idle_pause,
                              "On: a race never pauses itself. Off: as in the game, it pauses after 5 minutes "
                              "without input."));
    rows.push_back(toggle_row(472, "NO EVENT TIME LIMIT", !s.long_event_end,
                              "On: an event goes on until it ends the normal way; one kept going past the game's "
                              "limit keeps no records. Off: as in the game, an event still running after 25 to 40 "
                              "minutes is ended for every car."));

    rows.push_back(heading_row(heading_id(0x2A), "PARTY MODES"));
    // Gives back a std::string, because two plain character pointers cannot be added. Party rows
    // should take their help through it, so that none of them leaves out the note about records.
    auto apart = [](const char* text) { return std::string(text) + kApart; };
    // Stored 0 to 3 in the order of the names, so 2 is Local Wildlife. A negative value shows Off.
    rows.push_back(choice_row(530, "CRAZY AI PHYSICS", {"Off", "Basic", "Local Wildlife", "Mayhem"},
                              limited(s.party_crazy_ai),
                              apart("The rivals' physics go haywire: their wheels never leave the road as far as the "
                                    "game knows, and gravity barely holds them. Local Wildlife: they tumble without "
                                    "crashing. Mayhem: a rival that flips over blows up. Your own car drives as "
                                    "usual.")));
    rows.push_back(toggle_row(531, "TUK-TUKS", s.party_tuk_tuks,
                              apart("In SINGLE EVENT, you and every rival drive the tuk-tuk from the city traffic, "
                                    "with the engine sound and handling of a compact. Crash events too.")));
    rows.push_back(choice_row(532, "MOON JUMP", {"Off", "Low", "Medium", "High"}, limited(s.party_moon_jump),
                              apart("Hold the MOON JUMP button to lift your car into the air (4 on the keyboard; a "
                                    "controller button can be set in CONTROLS).")));
    rows.push_back(toggle_row(533, "CRASH ON DEMAND", s.party_crash_on_demand,
                              apart("The CRASH button crashes your car at once (5 on the keyboard; a controller "
                                    "button can be set in CONTROLS).")));
    rows.push_back(toggle_row(534, "AI DRIVER BUTTON", s.party_ai_driver,
                              apart("The AI DRIVER button hands your car to the game's own AI driver, and back on the "
                                    "next press (6 on the keyboard; a controller button can be set in CONTROLS).")));
    rows.push_back(toggle_row(535, "KAMIKAZE TRAFFIC", s.party_kamikaze_traffic,
                              apart("Traffic close ahead of any race car throws itself at it. Expect many wrecks.")));

    rows.push_back(heading_row(heading_id(0x31), "EXPERIMENTAL"));
    // The std::string around the first text is needed: neighbouring literals join by themselves,
    // but adding kExperimental, a pointer, to a literal would not compile.
    rows.push_back(extra_toggle(s, 719, "NIGHT (EXPERIMENTAL)",
                                std::string("On: SINGLE EVENT's SELECT OPTIONS has a TIME OF DAY row (Day / Night). "
                                            "Drawn only: your progress and records count as usual.") +
                                    kExperimental));
    // Follows its switch directly, and is listed only while extra_night is on. The same flag
    // decides whether GRAPHICS lists MOON, so turning it changes two pages. The value of
    // night_world_tour is only not shown meanwhile; nothing here resets it.
    if (s.extra_night)
        rows.push_back(choice_row(721, "NIGHT IN WORLD TOUR", {"Off", "Always", "Random"}, limited(s.night_world_tour),
                                  "World Tour's events at night: Always, or Random (each event as it starts). Drawn "
                                  "only: your progress and records count as usual."));
    rows.push_back(extra_toggle(s, 720, "RAIN (EXPERIMENTAL)",
                                std::string("On: SINGLE EVENT's SELECT OPTIONS has a WEATHER row (Clear / Rain). Drawn "
                                            "only: your progress and records count as usual.") +
                                    kExperimental));
    // The same pairing for rain: the World Tour row comes and goes with extra_rain, and
    // rain_world_tour is left as it is.
    if (s.extra_rain)
        rows.push_back(choice_row(722, "RAIN IN WORLD TOUR", {"Off", "Always", "Random"}, limited(s.rain_world_tour),
                                  "World Tour's events in the rain: Always, or Random (each event as it starts). Drawn "
                                  "only: your progress and records count as usual."));

    rows.push_back(heading_row(heading_id(0x30), "REPLAYS"));
    // The field is compared with 0, so any other stored number shows as On.
    rows.push_back(toggle_row(620, "RACE REPLAY", s.replays != 0,
                              "On: a race's results page offers REPLAY (F6, or Square / X): the game's own replay of "
                              "the race you have just driven. Every offline mode but Crash, which has its own. Your "
                              "results, records and progress stay as they were. Applies at the next start."));
    return tab;
}

}  // namespace q9settings
