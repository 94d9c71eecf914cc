#include "mod/overlay.h"

#include "asset/ascii.h"

#include <algorithm>
#include <map>

namespace q9mod {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Whether the text after the last ';' is a version number (";1").
bool ends_in_version(std::string_view text) {
    size_t semi = text.rfind(';');
    if (semi == std::string_view::npos || semi + 1 == text.size()) return false;
    for (size_t i = semi + 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

std::string disc_key(std::string_view text) {
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        if (!q9asset::ascii_equal_nocase(text.substr(0, colon), "cdrom0")) return {};
        text.remove_prefix(colon + 1);
    }
    if (ends_in_version(text)) text = text.substr(0, text.rfind(';'));
    size_t start = 0;
    while (start < text.size() && is_separator(text[start])) ++start;
    text.remove_prefix(start);
    if (text.empty()) return {};
    if (is_separator(text.back())) text.remove_suffix(1);

    std::string key;
    key.reserve(text.size());
    size_t pos = 0;
    for (;;) {
        size_t end = pos;
        while (end < text.size() && !is_separator(text[end])) ++end;
        std::string_view part = text.substr(pos, end - pos);
        if (part.empty() || part == "." || part == "..") return {};
        if (part.find(':') != std::string_view::npos || part.find('\0') != std::string_view::npos) return {};
        if (pos != 0) key += '/';
        for (char c : part) key += q9asset::ascii_upper(c);
        if (end == text.size()) break;
        pos = end + 1;
    }
    // "A;1;2" and "A;1/" would leave a key that names another key ("A"); no
    // disc holds such a name, and a key must stay the same when made again.
    if (ends_in_version(key)) return {};
    return key;
}

bool fixed_key(std::string_view key) { return key == kBootFileKey || key == kGameProgramKey; }

const OverlayFile* Overlay::find(std::string_view disc_path, const ActiveMod** who) const {
    if (who) *who = nullptr;
    if (index.empty()) return nullptr;
    std::string key = disc_key(disc_path);
    if (key.empty()) return nullptr;
    auto it = index.find(key);
    if (it == index.end()) return nullptr;
    auto [mod, file] = it->second;
    if (mod >= active.size() || file >= active[mod].files.size()) return nullptr;
    if (who) *who = &active[mod];
    return &active[mod].files[file];
}

std::vector<std::pair<std::string, std::filesystem::path>> Overlay::winners() const {
    std::vector<std::pair<std::string, std::filesystem::path>> out;
    out.reserve(index.size());
    for (const auto& [key, at] : index) {
        if (at.first >= active.size() || at.second >= active[at.first].files.size()) continue;
        const OverlayFile& file = active[at.first].files[at.second];
        if (!file.source.empty()) out.emplace_back(key, file.source);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
}

std::vector<std::filesystem::path> Overlay::texture_packs() const {
    std::vector<std::filesystem::path> out;
    for (const ActiveMod& mod : active)
        if (!mod.texture_pack.empty()) out.push_back(mod.texture_pack);
    return out;
}

std::vector<FileConflict> conflicts(const Overlay& overlay) {
    struct Seen {
        size_t last_mod = 0;  // a mod that lists a key twice does not hide itself
        FileConflict conflict;
    };
    std::map<std::string, Seen> seen;  // byte order: std::string compares as unsigned char
    for (size_t m = 0; m < overlay.active.size(); ++m) {
        const ActiveMod& mod = overlay.active[m];
        for (const OverlayFile& file : mod.files) {
            auto [it, fresh] = seen.try_emplace(file.key);
            Seen& s = it->second;
            if (fresh) {
                s.conflict.path = file.key;
                s.conflict.winner = mod.id;
            } else if (s.last_mod != m) {
                s.conflict.hidden.push_back(mod.id);
            }
            s.last_mod = m;
        }
    }
    std::vector<FileConflict> out;
    for (auto& [key, s] : seen)
        if (!s.conflict.hidden.empty()) out.push_back(std::move(s.conflict));
    return out;
}

ModConflicts conflicts_of(const std::vector<FileConflict>& list, std::string_view id) {
    ModConflicts out;
    for (const FileConflict& c : list) {
        if (c.winner == id) {
            if (!c.hidden.empty()) out.wins.emplace_back(c.path, c.hidden.front());
        } else if (std::find(c.hidden.begin(), c.hidden.end(), id) != c.hidden.end()) {
            out.hidden_by.emplace_back(c.path, c.winner);
        }
    }
    return out;
}

}  // namespace q9mod
