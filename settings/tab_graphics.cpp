// GRAPHICS: the quality preset, image, textures, world and lighting. The
// texture rows differ between the launcher's page and the game's menu.
#include <algorithm>
#include <string>

#include "settings/content_tabs.h"
#include "settings/presets.h"

namespace q9settings {
namespace {

// The leading space separates it from the help before it. Being a plain pointer, it can only be
// added to a std::string, which is why the texts that use it are wrapped in one.
constexpr const char* kNextStart = " Applies at the next start.";

// Turns a sample count into its place in the ANTI-ALIASING list: 4 gives 2, "MSAA 4x". It has to
// agree with the counts that graphics_tab lists; a new count needs a case here as well.
int64_t msaa_index(int32_t msaa) {
    switch (msaa) {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        // Anything that is not offered shows as Off: 0 and 1, but also 3 or 16.
        default: return 0;
    }
}

// Adds the TEXTURES section for one of two readers. The first rows are shared and depend on what
// is installed; then the launcher gets a single row that leads to its own page, and the game gets
// the rows that choose and remove a folder.
void add_texture_rows(std::vector<Row>& rows, const Settings& s, const Env& env) {
    rows.push_back(heading_row(heading_id(0x21), "TEXTURES"));
    // Either source of sharper textures is enough. As imported Xbox textures also bring this row,
    // XBOX TEXTURES below is never listed without the HD TEXTURES switch it depends on.
    if (env.hd_pack_chosen || env.xbox_textures_imported)
        rows.push_back(toggle_row(22, "HD TEXTURES", s.hd_textures,
                                  "The HD texture pack given at start (applies when the game next starts). F4 "
                                  "switches the HD textures on and off at once while you play, to compare."));
    if (env.xbox_textures_imported)
        rows.push_back(toggle_row(383, "XBOX TEXTURES", s.xbox_textures,
                                  "The textures imported from your Xbox disc in the launcher, below your own HD pack "
                                  "and the mods' packs. It is a small improvement: some building fronts, signs and "
                                  "car paint are somewhat sharper. Used while HD TEXTURES is on. Applies at the next "
                                  "start."));
    // The launcher lists this with or without a pack. In the game it needs a chosen pack; imported
    // Xbox textures alone do not bring it.
    if (env.hd_pack_chosen || env.for_launcher)
        rows.push_back(choice_row(389, "HD TEXTURE MEMORY", {"Auto", "Full quality", "Compressed"},
                                  std::clamp(s.hd_texture_memory, 0, 2),
                                  "How an HD texture pack's PNG and BC7 files are kept on the graphics card. Full "
                                  "quality: as the files are, as PCSX2 keeps them; they take about four times the "
                                  "memory. Compressed: packed when they load, a quarter of the memory, a little less "
                                  "sharp. Auto: full quality on a graphics card with 6 GB of its own memory or more, "
                                  "compressed otherwise. Applies at the next start."));
    if (env.for_launcher) {
        rows.push_back(pressable(action_row(382, "HD TEXTURE PACK", "HD Textures",
                                            "The launcher's HD Textures page: choose the pack's folder, get the pack, "
                                            "or stop using it.")));
        // Ends the section for the launcher, so rows 104 and 105 exist only in the game's menu.
        return;
    }
    std::string help =
        "A PCSX2 texture replacement folder for this game (its SLUS-58291 folder, or the folder above it). Applies "
        "at the next start.";
    // A folder can be chosen and not yet be in use, since the choice applies at the next start.
    // The help tells the two apart and gives the whole path, while the row's value has room for
    // the folder's name only.
    if (!s.hd_pack_dir.empty())
        help += " Chosen: " + s.hd_pack_dir + (env.hd_pack_in_use ? " (in use)." : " (not in use yet).");
    if (!env.hd_pack_change.empty()) help += " " + env.hd_pack_change;
    rows.push_back(pressable(
        action_row(104, "HD TEXTURE PACK", s.hd_pack_dir.empty() ? "None" : folder_name(s.hd_pack_dir), help)));
    // Without a folder there is nothing to remove, so the row goes away together with the choice.
    if (!s.hd_pack_dir.empty())
        rows.push_back(pressable(action_row(105, "REMOVE HD PACK", "Remove",
                                            "Stop using the chosen folder from the next start (the files stay).")));
}

}  // namespace

// Builds the page in the order it is shown, through one list that add_texture_rows also pushes
// into. It only reads the settings; the choices it shows are worked out from them on each call.
Tab graphics_tab(const Settings& s, const Env& env) {
    Tab tab{"GRAPHICS", {}};
    auto& rows = tab.rows;

    std::vector<std::string> presets;
    // The names are made by casting 0 to 5, so a name's place in the list is its Preset value. The
    // next row relies on that when it casts a Preset back to an index. A preset added to the enum
    // has to be covered by this loop.
    for (int p = 0; p <= 5; ++p) presets.push_back(preset_name(static_cast<Preset>(p)));
    // The value is not read from a field of its own: matching_preset works it out from the other
    // settings, so it can change when one of those rows does.
    rows.push_back(choice_row(1, "QUALITY PRESET", std::move(presets), static_cast<int64_t>(matching_preset(s)),
                              "Sets every quality and effects row at once. HIGH is the default."));

    rows.push_back(heading_row(heading_id(0x0A), "IMAGE"));
    std::vector<std::string> aa;
    // A count of 1 means no multisampling and is named Off. The four entries, 1, 2, 4 and 8, stand
    // at the indexes 0 to 3 that msaa_index gives.
    for (int n : {1, 2, 4, 8}) aa.push_back(n == 1 ? "Off" : "MSAA " + std::to_string(n) + "x");
    rows.push_back(choice_row(20, "ANTI-ALIASING", std::move(aa), msaa_index(s.msaa),
                              std::string("Smooths jagged edges.") + kNextStart));
    // The stored number is the index, held at the last entry: 9 shows Anisotropic 16x. Naming
    // int64_t makes both arguments of std::min the type of an index.
    rows.push_back(choice_row(21, "TEXTURE FILTERING",
                              {"Point", "Bilinear (PS2)", "Trilinear", "Anisotropic 2x", "Anisotropic 4x",
                               "Anisotropic 8x", "Anisotropic 16x"},
                              std::min<int64_t>(s.filter, 6),
                              std::string("Sharpness of textures at an angle.") + kNextStart));
    std::vector<std::string> scales;
    // The names come from kRenderScales and the index from render_scale_index, so both have to
    // count the scales in the same order.
    for (int pct : kRenderScales) scales.push_back(std::to_string(pct) + "%");
    rows.push_back(choice_row(246, "RENDER SCALE", std::move(scales), render_scale_index(s.render_scale),
                              "How large the 3D picture is drawn, as a share of the window, then scaled up. Lower "
                              "is faster on a weak graphics chip; the HUD and menus stay sharp. 100% is the normal "
                              "picture. Above 100%, it is drawn larger and scaled down: smoother edges and finer "
                              "detail, for a large cost. 150% and 200% want a graphics card with plenty of memory."));
    rows.push_back(choice_row(247, "UPSCALING", {"Bilinear", "Sharp"}, positive(s.upscaling),
                              "How a RENDER SCALE below 100% is brought up to the window. Sharp: a sharper picture "
                              "with clean edges, for a small cost. Bilinear: softer, the cheapest."));
    rows.push_back(
        toggle_row(29, "DITHER", s.dither, "A fine pattern that hides the steps in smooth gradients such as the sky."));
    // Shown only where env says that there is a choice. The clamp brings a stored number outside 0
    // to 2 to the nearest end: -1 shows Auto and 5 shows D3D12.
    if (env.graphics_api_choice)
        rows.push_back(choice_row(670, "GRAPHICS API", {"Auto", "Vulkan", "D3D12"}, std::clamp(s.graphics_api, 0, 2),
                                  std::string("The graphics interface the game draws with. Auto uses Vulkan, and "
                                              "Direct3D 12 when no working Vulkan device can be created. Try D3D12 if "
                                              "the picture shows faults with your graphics card.") +
                                      kNextStart));

    // The early return for the launcher leaves only that function; WORLD and LIGHTING are added
    // for both.
    add_texture_rows(rows, s, env);

    rows.push_back(heading_row(heading_id(0x0B), "WORLD"));
    rows.push_back(choice_row(30, "DRAW DISTANCE", {"PS2", "Whole track"}, s.whole_track ? 1 : 0,
                              "Whole track: every part of the course drawn, no pop-in in the distance. PS2: the "
                              "original's streamed set."));
    rows.push_back(toggle_row(24, "CAR SHADOWS", s.shadows, "The shadows under the cars."));
    rows.push_back(toggle_row(25, "SKID MARKS", s.skid_marks, "Tyre marks on the road."));
    rows.push_back(toggle_row(26, "ROAD SHINE", s.specular, "The road's specular highlight pass."));
    rows.push_back(toggle_row(27, "SUN AND LENS FLARE", s.sun, "The sun's glow and its lens flare."));
    rows.push_back(toggle_row(28, "CAR AND TRAFFIC LIGHTS", s.coronas,
                              "The glow of head, tail and traffic lights and the boost flame."));

    rows.push_back(heading_row(heading_id(0x1E), "LIGHTING"));
    rows.push_back(toggle_row(372, "SURFACE DETAIL", s.surface_detail,
                              "Relief and sheen on the road, kerbs and walls from their textures, lit by the sun or "
                              "the moon. Drawn only."));
    // Depends on extra_night, the flag that also brings NIGHT IN WORLD TOUR on the EXTRAS page.
    // With night off the row is left out, but s.moon keeps its value.
    if (s.extra_night)
        rows.push_back(toggle_row(371, "MOON", s.moon,
                                  "The moon in the night sky, and its cool light on the cars, the road and the walls "
                                  "facing it. It lights the road's relief too, a small extra cost even with SURFACE "
                                  "DETAIL off."));
    rows.push_back(toggle_row(390, "SUN SHADOWS", s.sun_shadows,
                              "Real shadows of the cars on the road, cast by the sun or, at night, the moon. None in "
                              "tunnels and under bridges. Sharper with ANTI-ALIASING at 4x or more. Drawn only."));
    // Listed whether SUN SHADOWS is on or off; only the help tells the player that it needs it.
    rows.push_back(toggle_row(613, "PROP SHADOWS", s.prop_shadows,
                              "With SUN SHADOWS: the lamp posts, signs, barriers and other roadside props cast "
                              "shadows too. Drawn only."));
    // Held to 0 to 2 in the order of the names, so a stored 3 shows Xbox and a negative number
    // shows Game.
    rows.push_back(choice_row(374, "TUNNEL LIGHTS", {"Game", "Glow", "Xbox"}, std::clamp(s.tunnel_lights, 0, 2),
                              "Glow: the light fittings in tunnels and underpasses glow, with small halos. Xbox: "
                              "their lit parts glow through the bloom, as on the Xbox. Game: the original look. "
                              "Drawn only."));
    return tab;
}

}  // namespace q9settings
