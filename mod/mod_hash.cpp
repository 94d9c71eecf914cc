#include "mod/mod_hash.h"

#include "mod/patch.h"
#include "mod/text.h"

namespace q9mod {

namespace {

std::string mod_line(const ActiveMod& mod) {
    return "mod " + mod.id + " " + mod.version + " " + hex64(mod.hash) + "\n";
}

}  // namespace

uint64_t mod_hash(const std::vector<OverlayFile>& files, std::string_view code_text, std::string_view script_text) {
    std::string text;
    for (const OverlayFile& f : files) {
        if (f.patch.empty())
            text += "file " + f.key + " " + std::to_string(f.size) + " " + hex64(f.fnv) + "\n";
        else
            text += "patch " + f.key + " " + std::to_string(f.patch_size) + " " + hex64(f.patch_fnv) + "\n";
    }
    text += code_text;
    text += script_text;
    return fnv1a64(text.data(), text.size());
}

std::string set_hash_text(const std::vector<ActiveMod>& active) {
    std::string text = "q9mods api 1\n";
    for (const ActiveMod& mod : active) text += mod_line(mod);
    return text;
}

bool changes_gameplay(const ActiveMod& mod) {
    return !mod.tuning.empty() || (mod.code.present && mod.code.gameplay) ||
           (mod.script.present && mod.script.gameplay);
}

std::string gameplay_set_hash(const std::vector<ActiveMod>& active) {
    std::string text = "q9mods gameplay 1\n";
    bool any = false;
    for (const ActiveMod& mod : active) {
        if (!changes_gameplay(mod)) continue;
        text += mod_line(mod);
        any = true;
    }
    return any ? hex64(fnv1a64(text.data(), text.size())) : std::string();
}

std::string renderer_args(const std::filesystem::path& mods_folder, const Overlay& overlay, std::string* err) {
    if (overlay.active.empty()) return {};
    const std::string folder = path_utf8(mods_folder);
    if (folder.find('"') != std::string::npos) {
        if (err) *err = "the mods folder's name has a '\"': the renderer cannot be given it";
        return {};
    }
    std::string ids;
    for (const ActiveMod& mod : overlay.active) ids += (ids.empty() ? "" : ",") + mod.id;
    return " --mods-dir \"" + folder + "\" --mods " + ids + " --mods-hash " + hex64(overlay.set_hash);
}

std::string describe(const Overlay& overlay) {
    if (overlay.active.empty()) return "none";
    std::string text;
    for (const ActiveMod& mod : overlay.active) {
        if (!text.empty()) text += ", ";
        const size_t n = mod.files.size();
        text += mod.id + " " + mod.version + " (" + std::to_string(n) + (n == 1 ? " file" : " files");
        if (mod.code.present)
            text += ", code)";
        else if (mod.script.present)
            text += ", script)";
        else
            text += ")";
    }
    return text + "; set hash " + hex64(overlay.set_hash);
}

}  // namespace q9mod
