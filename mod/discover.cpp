/*
 * Turns a folder of mods into a list of Mod records, reading each mod.ini and then testing the
 * paths it names against the disk. mod_folders picks and sorts the candidates, discover parses
 * them and settles duplicate ids, and check_links runs only for a mod without problems so far.
 * Faulty mods stay in the list, so callers must look at a mod's problems before using it.
 */
#include "mod/discover.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include "core/paths.h"
#include "mod/files.h"
#include "mod/text.h"

namespace fs = std::filesystem;

namespace q9mod {

namespace {

// The error code keeps a failed status from throwing; a path that cannot be looked at simply
// counts as no folder.
bool is_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::status(p, ec));
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(p, ec));
}

// Whether the path, with its links resolved, lies inside the base (itself
// canonical), compared part by part.
bool lies_inside(const fs::path& path, const fs::path& base) {
    // Comparing whole parts keeps "mods/fast2" from passing as inside "mods/fast". The base itself
    // counts as inside. An empty base is refused, as the loop would otherwise accept any path.
    std::error_code ec;
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec || base.empty()) return false;
    auto p = resolved.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == resolved.end() || *p != *b) return false;
    }
    return true;
}

// The paths of the entries that are mods, sorted.
std::vector<fs::path> mod_folders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        std::string name = q9launcher::utf8_of(p.filename());
        if (name.empty() || name.front() == '.') continue;
        if (is_folder(p) && is_file(p / "mod.ini")) found.push_back(p);
    }
    // Directory order is unspecified; sorting makes the folder that keeps a duplicate id the same
    // on every run.
    std::sort(found.begin(), found.end());
    return found;
}

// The checks against links that lead out of the mod, and the notes about
// missing folders.
void check_links(Mod& mod) {
    Manifest& m = mod.manifest;
    std::error_code ec;
    const fs::path base = fs::weakly_canonical(mod.folder, ec);
    struct Field {
        const std::string& text;
        const char* label;
    };
    const Field fields[] = {{m.root, "[files] root"}, {m.patches, "[files] patches"}, {m.pack, "[textures] pack"}};
    // Any one of the three folders sets this, so a mod with only patches gets no note about
    // replacing no game files.
    bool present = false;
    for (const Field& f : fields) {
        if (f.text.empty()) continue;
        fs::path p = inside_path(mod.folder, f.text);
        if (!is_folder(p)) continue;
        if (lies_inside(p, base))
            present = true;
        else
            m.problems.push_back(std::string(f.label) + " leads out of the mod's folder (a link)");
    }
    if (!m.pack.empty() && !is_folder(inside_path(mod.folder, m.pack)))
        m.notes.push_back("no " + m.pack + " folder ([textures] pack): the mod has no textures");
    if (!present && m.problems.empty()) m.notes.push_back("no " + m.root + " folder: the mod replaces no game files");
    if (!m.preset.empty()) {
        fs::path p = inside_path(mod.folder, m.preset);
        // Unlike a missing folder, which gives at most a note, a missing preset is a problem.
        if (!is_file(p))
            m.problems.push_back("[tuning] preset " + m.preset + " is not there");
        else if (!lies_inside(p, base))
            m.problems.push_back("[tuning] preset leads out of the mod's folder (a link)");
    }
}

}  // namespace

fs::path mods_folder(const fs::path& data_folder) { return data_folder / "mods"; }

std::vector<Mod> discover(const fs::path& folder) {
    std::vector<Mod> mods;
    if (!is_folder(folder)) return mods;
    std::set<std::string, std::less<>> ids;
    for (const fs::path& p : mod_folders(folder)) {
        Mod mod;
        mod.folder = p;
        mod.folder_name = q9launcher::utf8_of(p.filename());
        std::string text;
        if (read_whole_file(p / "mod.ini", text, kManifestCap)) {
            mod.manifest = parse_manifest(text);
        } else {
            mod.manifest.problems.push_back("cannot read mod.ini");
        }
        Manifest& m = mod.manifest;
        // An empty id is not entered, so several mods without one do not clash. A mod with other
        // problems still takes its id.
        if (!m.id.empty() && !ids.insert(m.id).second)
            m.problems.push_back("id \"" + m.id + "\" is already taken by another folder");
        if (m.problems.empty()) check_links(mod);
        mods.push_back(std::move(mod));
    }
    return mods;
}

// The pointer goes into the caller's vector and is valid only while that vector is unchanged.
const Mod* find_mod(const std::vector<Mod>& mods, std::string_view id) {
    for (const Mod& m : mods)
        if (m.manifest.id == id) return &m;
    return nullptr;
}

}  // namespace q9mod
