#include "mod/select.h"

#include <algorithm>
#include <set>

#include "mod/discover.h"

namespace q9mod {

namespace {

const Mod* chosen_with_id(const std::vector<const Mod*>& chosen, const std::string& id) {
    for (const Mod* m : chosen)
        if (m->manifest.id == id) return m;
    return nullptr;
}

// Why the mod cannot stay among the chosen ones; empty when it can.
std::string unmet_requirement(const Mod& mod, const std::vector<const Mod*>& chosen, const std::vector<Mod>& mods) {
    for (const Requirement& r : mod.manifest.requirements) {
        const std::string text = r.version.empty() ? r.id : r.id + " " + r.version + " or newer";
        if (const Mod* have = chosen_with_id(chosen, r.id)) {
            if (!r.version.empty() && compare_versions(have->manifest.version, r.version) < 0)
                return "it requires " + text + "; version " + have->manifest.version + " is installed";
            continue;
        }
        const Mod* installed = find_mod(mods, r.id);
        if (!installed) return "it requires " + text + ", which is not installed";
        if (installed->manifest.problems.empty()) return "it requires " + text + ", which is not on";
        return "it requires " + text + ", which cannot be used";
    }
    return {};
}

}  // namespace

Selection select(const std::vector<Mod>& mods, const std::vector<std::string>& enabled_ids) {
    Selection out;
    std::set<std::string, std::less<>> seen;
    for (const std::string& id : enabled_ids) {
        if (!seen.insert(id).second) continue;
        const Mod* mod = find_mod(mods, id);
        if (!mod)
            out.left_out.push_back(id + ": not installed (no mod with that id in the mods folder)");
        else if (mod->manifest.problems.empty())
            out.mods.push_back(mod);
        else
            out.left_out.push_back(id + ": " + mod->manifest.problems.front());
    }

    // Each removal may break a requirement of a mod checked before it, so the
    // walk starts again until a whole pass removes nothing. Every pass but the
    // last removes a mod, so there are at most as many passes as mods.
    for (bool removed = true; removed;) {
        removed = false;
        for (size_t i = 0; i < out.mods.size(); ++i) {
            std::string reason = unmet_requirement(*out.mods[i], out.mods, mods);
            if (reason.empty()) continue;
            out.left_out.push_back(out.mods[i]->manifest.id + ": " + reason + ": left out");
            out.mods.erase(out.mods.begin() + std::ptrdiff_t(i));
            removed = true;
            break;
        }
    }

    for (size_t a = 0; a < out.mods.size(); ++a) {
        const Manifest& ma = out.mods[a]->manifest;
        for (const Requirement& r : ma.requirements) {
            for (size_t b = 0; b < a; ++b) {
                if (out.mods[b]->manifest.id != r.id) continue;
                out.warnings.push_back(ma.id + " requires " + r.id + " and is below it: where both have a file, " +
                                       r.id + "'s wins (move " + ma.id + " up if it is meant to change " + r.id + ")");
                break;
            }
        }
    }
    return out;
}

}  // namespace q9mod
