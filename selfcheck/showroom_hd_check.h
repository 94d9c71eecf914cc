// The showroom HD check of steps "showroom_hd" and "showroom_hd_off": a test
// HD pack of solid-coloured DDS files made from the first showroom car's
// texture keys, and a test mod whose pack covers the same texture, must
// change the car in the Showroom page's 3D view, and only the car; switching
// both off again must give back the first picture exactly.
//
//   showroom_hd_check   step "showroom_hd": the seven offscreen views, the result line
//   showroom_hd_off     step "showroom_hd_off": the player's settings back, the test folders gone
//
// and the pure parts the check is made of, for tests: the DDS writer, the
// mod's manifest, the car mask, the pixel comparison and the "diff" picture.
//
// The check's two folders are scratch folders (selfcheck/data_guard.h): a
// "showroom-hd-check" in the data or the mods folder that is not one is the
// player's, and the check says SKIPPED and touches nothing. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace q9launcher {

struct App;

namespace selfcheck {

struct Run;

// The offscreen view the check draws: 640 x 360 RGBA pixels.
inline constexpr int kHdViewWidth = 640;
inline constexpr int kHdViewHeight = 360;
inline constexpr size_t kHdViewPixels = size_t{kHdViewWidth} * kHdViewHeight;
// The name of the test pack's folder (in the data folder) and of the test
// mod (its id and its folder in the mods folder).
inline constexpr std::string_view kHdCheckName = "showroom-hd-check";
// The test mod's manifest, byte for byte.
inline constexpr std::string_view kHdCheckModIni =
    "[mod]\n"
    "id = showroom-hd-check\n"
    "name = Showroom HD check\n"
    "version = 1.0\n"
    "api = 1\n"
    "description = A mod the launcher's showroom HD check makes and removes.\n"
    "[textures]\n"
    "pack = textures\n";

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
};
inline constexpr Rgb kHdMagenta{255, 0, 255};  // paint 1 in the test pack
inline constexpr Rgb kHdGreen{0, 255, 0};      // paint 2 in the test pack
inline constexpr Rgb kHdYellow{255, 255, 0};   // the test mod's pack

// What the two steps share for the whole run.
struct HdCheckState {
    q9settings::Settings saved;  // the player's settings before the check
    std::filesystem::path pack;  // data folder / "showroom-hd-check"
    std::filesystem::path mod;   // mods folder / "showroom-hd-check"
    bool made = false;           // the check changed the settings and wrote test files
    bool mods_folder_existed = false;
};

// One texture of the test pack: the file stem of its replacement and the
// size of the test picture (twice the game texture's in each direction).
struct TestTexture {
    std::string key_name;
    int32_t width = 0;
    int32_t height = 0;
};

// One offscreen picture of the car.
struct ViewCapture {
    std::vector<uint8_t> rgba;  // kHdViewPixels x 4 bytes, alpha 255
    size_t replaced = 0;        // the car's textures taken from HD packs
    bool drawn = false;
};

// Two pictures compared.
struct ViewChanges {
    uint64_t changed = 0;
    uint64_t off_car = 0;
    uint64_t coloured = 0;
};

// The test DDS: uncompressed 32-bit RGBA, a 128-byte header, every pixel the
// colour with alpha 128. Makes the parent folders; true when every byte was
// written.
bool write_solid_dds(const std::filesystem::path& path, int width, int height, Rgb colour);

// The size of the test picture for a texture register word (TEX0): twice
// 2^TW by twice 2^TH, TW and TH its 4-bit fields at bits 26 and 30.
TestTexture test_texture_size(uint64_t tex0);

// The test textures of a car file: its texture in paint 1 and, when the
// raster has a second palette, in paint 2, each keyed by the first HD key it
// is looked up under. `failure` is the FAIL line's reason when there are
// none: "cannot read <path>" (a file of 255 bytes or fewer), "<name>: no
// texture: <reason>" or "<name>: the texture has no HD key".
struct CarTextures {
    std::vector<TestTexture> textures;
    int paints = 1;
    std::string failure;
};
CarTextures car_test_textures(const std::vector<uint8_t>& car, const std::string& path, const std::string& name);
// How many of the test textures the HD lookup finds in the pack folder under
// their own names.
int textures_found(const std::vector<uint8_t>& car, const std::vector<TestTexture>& textures,
                   const std::filesystem::path& pack);

// The car mask of a view with the car (`with`) and without it (`without`):
// 1 over the 5 x 5 square around every pixel where any of R, G, B differs by
// more than 4, else 0. Both kHdViewPixels x 4 bytes; `car_pixels` gets the
// number of 1s.
std::vector<uint8_t> car_mask(const std::vector<uint8_t>& with, const std::vector<uint8_t>& without,
                              size_t& car_pixels);

// A pixel changed when any of R, G, B differs by 25 or more between `a` and
// `b`; off the car when the mask is 0 there; coloured when, in `a`, the
// smallest of the channels the colour has lit is above the largest of its
// unlit ones plus 20. All zero when the mask is not valid.
ViewChanges count_view_changes(bool mask_valid, const std::vector<uint8_t>& mask, const std::vector<uint8_t>& a,
                               const std::vector<uint8_t>& b, Rgb colour);

// The pixels where any of R, G, B differs at all; 0 unless both are the same size.
uint64_t count_different_pixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// The "diff" picture of `hd` against `plain`: a change of 25 or more red off
// the car and white on it; the rest grey on the car and black off it.
std::vector<uint8_t> diff_picture(const std::vector<uint8_t>& plain, const std::vector<uint8_t>& hd,
                                  const std::vector<uint8_t>& mask);

// What the check found, for its verdict and its result line.
struct HdCheckFigures {
    std::string car;  // the car's display name
    int paints = 1;
    std::vector<TestTexture> textures;  // one or two
    int found = 0;                      // test textures the renderer's lookup finds
    size_t indexed = 0;                 // replacements the view indexed
    bool drawn = false;                 // all seven views were drawn
    bool mod_made = false;
    size_t car_pixels = 0;
    // The textures replaced in the seven views: plain, plain without the
    // car, hd, hd_paint2, mod, mod with HD TEXTURES off, off.
    size_t replaced[7] = {};
    ViewChanges hd, paint2, mod;
    uint64_t mod_hd_off_different = 0;  // the mod with HD TEXTURES off against the mod
    uint64_t off_different = 0;         // HD off and no mod against plain
};

// The changed pixels a colour test needs: a tenth of the car, at least 500.
uint64_t changes_needed(size_t car_pixels);
// At least `needed` changed, none off the car, more than half in the colour.
bool colour_change_holds(const ViewChanges& changes, uint64_t needed);
bool hd_check_passes(const HdCheckFigures& f);
// "q9launcher: showroom HD check PASS (...)" with its line feed.
std::string hd_check_line(const HdCheckFigures& f, bool pass);

// Whether the data folder or the mods folder holds a "showroom-hd-check"
// that is not the check's own scratch folder (with its marker, left by a run
// cut short): its path, else empty.
std::filesystem::path taken_check_folder(const std::filesystem::path& data_folder);

// Step "showroom_hd": counts one check failure in the run unless the result
// is PASS or SKIPPED, and writes the six "showroom_hd_view_" pictures into
// the run's shot folder.
void showroom_hd_check(Run& run, HdCheckState& state);
// Step "showroom_hd_off": the saved settings back and the test pack and mod
// (and the mods folder when the check made it) removed; nothing when the
// check made nothing.
void showroom_hd_off(App& app, HdCheckState& state);

}  // namespace selfcheck
}  // namespace q9launcher
