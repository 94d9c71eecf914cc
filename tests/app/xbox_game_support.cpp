/*
 * Writes both inputs of an import from one set of 64 x 64 texels, so the PS2 raster and the Xbox
 * texture show the same picture.
 */
#include "xbox_game_support.h"

#include <cstdint>
#include <vector>

#include "asset/gs_memory.h"
#include "hd/xbox_texture.h"
#include "tests/common/files.h"
#include "tests/common/raster_builder.h"
#include "tests/hd/xbox_support.h"

namespace q9test {

// The 64 leading bytes are already a multiple of 16, so the raster starts at offset 64; align
// matters once that length changes.
XboxGame::XboxGame() {
    folder = dir / "game";
    const std::vector<uint32_t> texels = smooth_texels(64, 64, 1);
    RasterSpec road = texture(q9asset::kPsmCt32, 64, 64, texels);
    road.name = "road";
    ByteWriter track;
    track.put(std::vector<uint8_t>(64, 0));  // the track file's own data
    track.align(16);
    track.put(build_raster(road).bytes);
    write_bytes(folder / "TRACKS/ALPINE/DAY/STATIC.DAT", track.bytes);

    // Size and enlarging factor must agree: 64 * 2 = 128. The name matches the PS2 raster's, while
    // the image's track path differs in case.
    XboxTextureSpec twin;
    twin.format = q9asset::xbox::kDxt1;
    twin.width = twin.height = 128;
    twin.name = "road";
    twin.data = xbox_dxt(twin.format, enlarged(texels_rgba(texels), 64, 64, 2), 128, 128);
    const std::vector<uint8_t> txd = xbox_file({}, true);
    write_xdvdfs(image = dir / "xbox.iso", {{"default.xbe", pattern(4096, 1)},
                                            {"TRACKS/Alpine/Day/Static.dat", xbox_file({xbox_texture(twin)}, false)},
                                            {"Data/Global.txd", txd},
                                            {"Data/Frontend.txd", txd}});
}

// Built on the first call and then shared, so tests must leave its files unchanged.
const XboxGame& xbox_game() {
    static XboxGame game;
    return game;
}

}  // namespace q9test
