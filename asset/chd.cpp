#include "asset/disc_image.h"

namespace q9asset::disc {

struct ChdReader {};

bool open_chd_image(Image&, const std::string&, std::string*) { return false; }
int64_t read_chd_bytes(ChdReader&, uint64_t, void*, size_t) { return -1; }
ChdLayout chd_layout(const ChdReader&) { return {}; }

}  // namespace q9asset::disc
