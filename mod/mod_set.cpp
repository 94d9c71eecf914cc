#include "mod/mod_set.h"

#include "mod/discover.h"

namespace q9mod {

ModsOnDisk read_mods(const std::filesystem::path& data_folder) {
    ModsOnDisk out;
    out.mods = discover(mods_folder(data_folder));
    Order stored;
    load_order(order_file(data_folder), stored);  // missing: every mod is listed, off
    out.order = merged_order(stored, out.mods);
    return out;
}

Selection selection_of(const std::vector<Mod>& mods, const Order& order) { return select(mods, enabled_ids(order)); }

}  // namespace q9mod
