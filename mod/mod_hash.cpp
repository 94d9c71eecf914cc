#include "mod/mod_hash.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "core/paths.h"
#include "mod/patch.h"
#include "mod/text.h"

namespace q9mod {

namespace {

std::string mod_line(const ActiveMod& mod) {
    return "mod " + mod.id + " " + mod.version + " " + hex64(mod.hash) + "\n";
}

// Appends one line of mod_hash's text: "file <key> <size> <fnv>\n" or
// "patch <key> <patch size> <patch fnv>\n".
void append_file_line(const OverlayFile& f, std::string& text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    const bool whole = f.patch.empty();
    text += whole ? "file " : "patch ";
    text += f.key;
    char tail[48];  // " <size> <16 hex digits>\n"
    tail[0] = ' ';
    char* at = std::to_chars(tail + 1, tail + 24, whole ? f.size : f.patch_size).ptr;
    *at++ = ' ';
    uint64_t value = whole ? f.fnv : f.patch_fnv;
    for (int i = 15; i >= 0; --i, value >>= 4) at[i] = kDigits[value & 15];
    at += 16;
    *at++ = '\n';
    text.append(tail, size_t(at - tail));
}

// One mod's text for the hash, made a few kilobytes at a time: its file and
// patch lines, then its code and script texts.
struct HashStream {
    const OverlayFiles* files = nullptr;
    std::string_view code_text, script_text;
    size_t next_file = 0;
    bool ended = false;  // the code and script texts are in `text`
    std::string text;
    size_t hashed = 0;  // bytes of `text` already hashed
    uint64_t hash = kFnv1a64Basis;

    // Drops what was hashed and makes more: false once nothing is left.
    bool fill() {
        constexpr size_t kRoom = 4096;
        text.erase(0, hashed);
        hashed = 0;
        while (text.size() < kRoom && next_file < files->size()) append_file_line((*files)[next_file++], text);
        if (next_file == files->size() && !ended) {
            text += code_text;
            text += script_text;
            ended = true;
        }
        return !text.empty();
    }
};

// Hashes up to four streams to their ends. FNV-1a waits for one multiply per
// byte, so a text takes a multiply's latency per byte; four texts side by
// side keep the multiplier busy and take about as long as one.
constexpr size_t kSideBySide = 4;
void hash_streams(HashStream* streams, size_t n) {
    HashStream* left[kSideBySide];
    size_t count = 0;
    for (size_t k = 0; k < n; ++k) left[count++] = &streams[k];
    while (count != 0) {
        size_t common = SIZE_MAX;
        for (size_t k = 0; k < count;) {
            if (!left[k]->fill()) {
                left[k] = left[--count];  // ended
                continue;
            }
            common = std::min(common, left[k]->text.size());
            ++k;
        }
        if (count == 0) break;
        // Fewer than four hash the first one's bytes again in the free places.
        uint64_t h[kSideBySide];
        const char* t[kSideBySide];
        for (size_t k = 0; k < kSideBySide; ++k) {
            h[k] = left[k < count ? k : 0]->hash;
            t[k] = left[k < count ? k : 0]->text.data();
        }
        for (size_t i = 0; i < common; ++i)
            for (size_t k = 0; k < kSideBySide; ++k) h[k] = (h[k] ^ uint8_t(t[k][i])) * q9launcher::kFnv1a64Prime;
        for (size_t k = 0; k < count; ++k) {
            left[k]->hash = h[k];
            left[k]->hashed = common;
        }
    }
}

}  // namespace

uint64_t mod_hash(const OverlayFiles& files, std::string_view code_text, std::string_view script_text) {
    HashStream stream;
    stream.files = &files;
    stream.code_text = code_text;
    stream.script_text = script_text;
    hash_streams(&stream, 1);
    return stream.hash;
}

std::vector<uint64_t> mod_hashes(const std::vector<const ActiveMod*>& mods) {
    std::vector<uint64_t> hashes;
    hashes.reserve(mods.size());
    HashStream streams[kSideBySide];
    for (size_t first = 0; first < mods.size(); first += kSideBySide) {
        const size_t n = std::min(kSideBySide, mods.size() - first);
        for (size_t k = 0; k < n; ++k) {
            const ActiveMod& m = *mods[first + k];
            HashStream& s = streams[k];
            s.files = &m.files;
            s.code_text = m.code_text;
            s.script_text = m.script_text;
            s.next_file = 0;
            s.ended = false;
            s.text.clear();
            s.hashed = 0;
            s.hash = kFnv1a64Basis;
        }
        hash_streams(streams, n);
        for (size_t k = 0; k < n; ++k) hashes.push_back(streams[k].hash);
    }
    return hashes;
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
    const std::string folder = q9launcher::utf8_of(mods_folder);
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
