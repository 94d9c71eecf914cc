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
    // one text; each line is hashed as it is made, in one reused buffer, so
    // that a mod of many files costs no allocation per file.
    static constexpr char kDigits[] = "0123456789abcdef";
    uint64_t hash = kFnv1a64Basis;
    std::string line;
    for (const OverlayFile& f : files) {
        const bool whole = f.patch.empty();
        line.assign(whole ? "file " : "patch ");
        line += f.key;
        line += ' ';
        char number[24];
        const auto end = std::to_chars(number, number + sizeof number, whole ? f.size : f.patch_size).ptr;
        line.append(number, end);
        line += ' ';
        uint64_t value = whole ? f.fnv : f.patch_fnv;
        char hex[16];
        for (int i = 15; i >= 0; --i, value >>= 4) hex[i] = kDigits[value & 15];
        line.append(hex, sizeof hex);
        line += '\n';
        hash = fnv1a64(line.data(), line.size(), hash);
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
