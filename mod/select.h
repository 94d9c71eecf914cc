// Which of the switched-on mods can take part.
//
// select checks that each enabled id names an installed mod, that the mod has
// no problem, and that every mod it requires is chosen too in a version new
// enough; it warns where the load order works against a requirement. Every
// reason is a text; nothing fails.
#pragma once

#include <string>
#include <vector>

#include "mod/manifest.h"

namespace q9mod {

struct Selection {
    // The usable mods in the order of the enabled ids (the first is the
    // highest priority). They point into the list given to select: whoever
    // replaces that list rebuilds the selection, and whatever outlives it
    // copies what it needs.
    std::vector<const Mod*> mods;
    std::vector<std::string> left_out;  // one text per enabled id not used, in the order found
    std::vector<std::string> warnings;  // one text per requirement on a mod that stands above
};

// The mods that `discover` found and the ids that are on, in load order (an
// id given twice counts once). Texts:
//   "<id>: not installed (no mod with that id in the mods folder)"
//   "<id>: <first problem>"
//   "<id>: it requires <req>, which is not installed: left out"
//   "<id>: it requires <req>, which is not on: left out"
//   "<id>: it requires <req>, which cannot be used: left out"
//   "<id>: it requires <req>; version <v> is installed: left out"
// where <req> is the id, or the id, " ", the version and " or newer"; and
//   "<a> requires <b> and is below it: where both have a file, <b>'s wins
//    (move <a> up if it is meant to change <b>)"
Selection select(const std::vector<Mod>& mods, const std::vector<std::string>& enabled_ids);

}  // namespace q9mod
