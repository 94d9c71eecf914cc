#include "mod/mod_hash.h"

#include <charconv>

#include "mod/patch.h"
#include "mod/text.h"

namespace q9mod {

namespace {

std::string mod_line(const ActiveMod& mod) {
    return "mod " + mod.id + " " + mod.version + " " + hex64(mod.hash) + "\n";
}

}  // namespace

uint64_t mod_hash(const std::vector<OverlayFile>& files, std::string_view code_text, std::string_view script_text) {
    // The hash of the lines "file <key> <size> <hex fnv>" (or "patch <key>
    // <patch size> <hex patch fnv>"), then the code and script texts, all as
    // one text. FNV-1a takes a text piece by piece as it would whole, so each
    // line is hashed in its pieces where they lie: a mod of many files costs
    // no allocation or copy per file.
    static constexpr char kDigits[] = "0123456789abcdef";
    uint64_t hash = kFnv1a64Basis;
    for (const OverlayFile& f : files) {
        const bool whole = f.patch.empty();
        const std::string_view head = whole ? "file " : "patch ";
        hash = fnv1a64(head.data(), head.size(), hash);
        hash = fnv1a64(f.key.data(), f.key.size(), hash);
        char tail[48];  // " <size> <16 hex digits>\n"
        tail[0] = ' ';
        char* at = std::to_chars(tail + 1, tail + 24, whole ? f.size : f.patch_size).ptr;
        *at++ = ' ';
        uint64_t value = whole ? f.fnv : f.patch_fnv;
        for (int i = 15; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 15];
        at += 16;
        *at++ = '\n';
        hash = fnv1a64(tail, size_t(at - tail), hash);
    }
    hash = fnv1a64(code_text.data(), code_text.size(), hash);
    return fnv1a64(script_text.data(), script_text.size(), hash);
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
