#include "mod/mod_hash.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/paths.h"
#include "mod/patch.h"
#include "mod/text.h"

namespace q9mod {

namespace {

std::string mod_line(const ActiveMod& mod) {
    return "mod " + mod.id + " " + mod.version + " " + hex64(mod.hash) + "\n";
}

// The two hex digits of each byte value.
constexpr std::array<std::array<char, 2>, 256> hex_pairs() {
    constexpr char kDigits[] = "0123456789abcdef";
    std::array<std::array<char, 2>, 256> t{};
    for (size_t b = 0; b < 256; ++b) t[b] = {kDigits[b >> 4], kDigits[b & 15]};
    return t;
}
constexpr std::array<std::array<char, 2>, 256> kHexPairs = hex_pairs();

// The most bytes of a file line besides its key.
constexpr size_t kLineBytes = 6 + 1 + 20 + 1 + 16 + 1;

// Writes one line of mod_hash's text at `out` (room for kLineBytes and the
// key): "file <key> <size> <fnv>\n" or "patch <key> <patch size> <patch
// fnv>\n". Returns where the line ends. A mod's text has a line per file,
// so the line is written straight into the text's room.
char* write_file_line(const OverlayFile& f, char* out) {
    const bool whole = f.patch.empty();
    const std::string_view head = whole ? "file " : "patch ";
    std::memcpy(out, head.data(), head.size());
    out += head.size();
    std::memcpy(out, f.key.data(), f.key.size());
    out += f.key.size();
    *out++ = ' ';
    out = std::to_chars(out, out + 20, whole ? f.size : f.patch_size).ptr;
    *out++ = ' ';
    uint64_t value = whole ? f.fnv : f.patch_fnv;
    for (int i = 7; i >= 0; --i, value >>= 8) std::memcpy(out + 2 * i, kHexPairs[value & 0xff].data(), 2);
    out += 16;
    *out++ = '\n';
    return out;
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
        size_t used = text.size();
        while (used < kRoom && next_file < files->size()) {
            const OverlayFile& f = (*files)[next_file++];
            if (text.size() - used < kLineBytes + f.key.size()) text.resize(used + kLineBytes + f.key.size() + kRoom);
            used = size_t(write_file_line(f, text.data() + used) - text.data());
        }
        text.resize(used);
        if (next_file == files->size() && !ended) {
            text += code_text;
            text += script_text;
            ended = true;
        }
        return !text.empty();
    }
};

// Hashes the streams to their ends, four side by side. FNV-1a waits for
// one multiply per byte, so a text takes a multiply's latency per byte;
// four texts side by side keep the multiplier busy and take about as long
// as one. A stream that ends gives its place to the next one not begun.
constexpr size_t kSideBySide = 4;
void hash_streams(HashStream* streams, size_t n) {
    HashStream* left[kSideBySide];
    size_t count = 0, next = 0;
    for (;;) {
        size_t common = SIZE_MAX;
        for (size_t k = 0; k < count || (count < kSideBySide && next < n);) {
            if (k == count) left[count++] = &streams[next++];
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
    std::vector<HashStream> streams(mods.size());
    for (size_t i = 0; i < mods.size(); ++i) {
        streams[i].files = &mods[i]->files;
        streams[i].code_text = mods[i]->code_text;
        streams[i].script_text = mods[i]->script_text;
    }
    hash_streams(streams.data(), streams.size());
    std::vector<uint64_t> hashes;
    hashes.reserve(mods.size());
    for (const HashStream& s : streams) hashes.push_back(s.hash);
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
