#include "mod/overlay.h"

#include <string.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>

#include "asset/ascii.h"

namespace q9mod {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Where the text's version number (";1") begins, or npos when it ends in
// none: the text after the last ';' is digits.
size_t version_at(std::string_view text) {
    const void* semi = text.empty() ? nullptr : ::memrchr(text.data(), ';', text.size());
    if (!semi) return std::string_view::npos;
    const size_t at = size_t(static_cast<const char*>(semi) - text.data());
    if (at + 1 == text.size()) return std::string_view::npos;
    for (size_t i = at + 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return std::string_view::npos;
    return at;
}

bool ends_in_version(std::string_view text) { return version_at(text) != std::string_view::npos; }

// Each byte of a disc path as it stands in a key (upper case), or 0 for the
// bytes that end a part ('/', '\\') or cannot stand in one (':', a zero);
// the second table also has 0 for ';', which only a path with a version or
// a device needs to look at.
constexpr std::array<char, 256> key_bytes(bool stop_at_semicolon) {
    std::array<char, 256> t{};
    for (int c = 1; c < 256; ++c) t[size_t(c)] = q9asset::ascii_upper(char(c));
    t[size_t('/')] = t[size_t('\\')] = t[size_t(':')] = 0;
    if (stop_at_semicolon) t[size_t(';')] = 0;
    return t;
}
constexpr std::array<char, 256> kKeyByte = key_bytes(false);
constexpr std::array<char, 256> kPlainKeyByte = key_bytes(true);

// Whether a part of a path is "", "." or "..", which no key may hold.
bool bad_part(const char* part, size_t length) {
    return length == 0 || (part[0] == '.' && (length == 1 || (length == 2 && part[1] == '.')));
}

}  // namespace

namespace {

// append_disc_key for any text: a device, a version, whatever it holds.
bool append_any_disc_key(std::string_view text, std::string& out) {
    size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        if (!q9asset::ascii_equal_nocase(text.substr(0, colon), "cdrom0")) return false;
        text.remove_prefix(colon + 1);
    }
    if (const size_t version = version_at(text); version != std::string_view::npos) text = text.substr(0, version);
    size_t start = 0;
    while (start < text.size() && is_separator(text[start])) ++start;
    text.remove_prefix(start);
    if (text.empty()) return false;
    if (is_separator(text.back())) text.remove_suffix(1);
    // "A;1;2" and "A;1/" would leave a key that names another key ("A"); no
    // disc holds such a name, and a key must stay the same when made again.
    if (ends_in_version(text)) return false;

    // One pass over the text (the overlay's build makes a key of every file
    // of every mod), a byte at a time through a table: the key is the text
    // upper-cased with '/' between its parts, each part checked as its end is
    // reached, into room made once (a key is as long as its text).
    const size_t from = out.size();
    out.resize(from + text.size());
    char* const key = out.data() + from;
    size_t part_start = 0;  // where the current part begins
    for (size_t i = 0; i < text.size(); ++i) {
        const char k = kKeyByte[uint8_t(text[i])];
        if (k != 0) {
            key[i] = k;
            continue;
        }
        if (!is_separator(text[i]) || bad_part(key + part_start, i - part_start)) {
            out.resize(from);
            return false;
        }
        key[i] = '/';
        part_start = i + 1;
    }
    if (bad_part(key + part_start, text.size() - part_start)) {
        out.resize(from);
        return false;
    }
    return true;
}

}  // namespace

bool append_disc_key(std::string_view text, std::string& out) {
    // Nearly every text is a plain path: no device and no version, so no
    // ':' or ';', and then the key is made in the one pass alone. The pass
    // hands a text with either to the whole rule as soon as it meets one.
    size_t begin = 0, end = text.size();
    while (begin < end && is_separator(text[begin])) ++begin;
    if (begin == end) return false;
    if (is_separator(text[end - 1])) --end;
    const size_t from = out.size();
    out.resize(from + (end - begin));
    char* const key = out.data() + from;
    const char* const in = text.data() + begin;
    const size_t size = end - begin;
    size_t part_start = 0;
    for (size_t i = 0; i < size; ++i) {
        const char k = kPlainKeyByte[uint8_t(in[i])];
        if (k != 0) {
            key[i] = k;
            continue;
        }
        if (is_separator(in[i]) && !bad_part(key + part_start, i - part_start)) {
            key[i] = '/';
            part_start = i + 1;
            continue;
        }
        out.resize(from);
        return (in[i] == ';' || in[i] == ':') && append_any_disc_key(text, out);
    }
    if (bad_part(key + part_start, size - part_start)) {
        out.resize(from);
        return false;
    }
    return true;
}

std::string disc_key(std::string_view text) {
    std::string key;
    if (!append_disc_key(text, key)) return {};
    return key;
}

bool fixed_key(std::string_view key) { return key == kBootFileKey || key == kGameProgramKey; }

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// The first block: a small build's stores fit in it, and its 4 KiB pages
// fault only where they are filled (a huge page would clear 2 MiB for a
// few files).
constexpr size_t kFirstBlock = size_t(64) << 10;

}  // namespace

BuildRoom::~BuildRoom() {
    for (const Block& b : blocks_) ::munmap(b.base, b.size);
}

bool BuildRoom::add_block(size_t bytes) {
    if (blocks_.empty() && bytes <= kFirstBlock) {
        void* p = ::mmap(nullptr, kFirstBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return false;
        blocks_.push_back({static_cast<char*>(p), kFirstBlock});
        used_ = 0;
        return true;
    }
    // Whole huge pages, on a huge page's boundary: the mapping is made a
    // page larger and trimmed to the aligned part.
    const size_t size = (std::max(bytes, kHugePage) + kHugePage - 1) & ~(kHugePage - 1);
    void* p = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    const uintptr_t start = uintptr_t(p), aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) ::munmap(p, aligned - start);
    if (const size_t tail = kHugePage - (aligned - start); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    // A hint only: with huge pages off it fails and the block stays in 4 KiB pages.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    blocks_.push_back({reinterpret_cast<char*>(aligned), size});
    used_ = 0;
    return true;
}

void* BuildRoom::take(size_t bytes, size_t align) {
    if (bytes == 0) bytes = 1;
    const std::lock_guard<std::mutex> lock(mutex_);
    size_t at = (used_ + align - 1) & ~(align - 1);
    if (blocks_.empty() || at > blocks_.back().size || blocks_.back().size - at < bytes) {
        if (bytes > SIZE_MAX - 2 * kHugePage || !add_block(bytes)) return nullptr;
        at = 0;  // a block begins on a page
    }
    used_ = at + bytes;
    return blocks_.back().base + at;
}

bool BuildRoom::owns(const void* p) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto at = reinterpret_cast<uintptr_t>(p);
    for (const Block& b : blocks_)
        if (at >= uintptr_t(b.base) && at - uintptr_t(b.base) < b.size) return true;
    return false;
}

void FileTexts::reserve(size_t bytes) {
    if (bytes <= left_) return;
    if (room_) {
        if (void* p = room_->take(bytes, 1)) {  // the rest of the last piece stays unused
            free_ = static_cast<char*>(p);
            left_ = bytes;
            return;
        }
    }
    pieces_.push_back(std::unique_ptr<char[]>(new char[bytes]));  // the rest of the last piece stays unused
    free_ = pieces_.back().get();
    left_ = bytes;
}

std::string_view FileTexts::keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) reserve(std::max(text.size(), kPieceBytes));
    char* const at = free_;
    std::memcpy(at, text.data(), text.size());
    free_ += text.size();
    left_ -= text.size();
    return {at, text.size()};
}

uint64_t index_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

namespace {

// The slot for `hash` in the index: the entry `same` accepts, or the free
// slot where it would go. The table is never full, so the probe ends.
template <typename Same>
size_t probe(const OverlayIndex& index, uint64_t hash, Same same) {
    const size_t mask = index.slots.size() - 1;
    for (size_t slot = size_t(hash) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = index.slots[slot];
        if (entry == 0) return slot;
        const OverlayIndex::Entry& e = index.entries[entry - 1];
        if (e.hash == hash && same(e.at)) return slot;
    }
}

// Room for `count` entries, the table at most half full.
void make_room(OverlayIndex& index, size_t count) {
    size_t slots = 16;
    while (slots < 2 * count) slots *= 2;
    if (slots <= index.slots.size()) return;
    index.slots.assign(slots, 0);
    for (size_t i = 0; i < index.entries.size(); ++i) {
        const size_t slot = probe(index, index.entries[i].hash, [](OverlayIndex::At) { return false; });
        index.slots[slot] = uint32_t(i + 1);
    }
}

// The file an entry names; null when a hand-made index names none.
const OverlayFile* file_at(const std::vector<ActiveMod>& active, OverlayIndex::At at) {
    if (at.mod >= active.size() || at.file >= active[at.mod].files.size()) return nullptr;
    return &active[at.mod].files[at.file];
}

}  // namespace

OverlayIndex::At& OverlayIndex::operator[](std::string_view key) {
    const uint64_t hash = index_hash(key);
    make_room(*this, entries.size() + 1);
    const size_t slot = probe(*this, hash, [](At) { return true; });
    if (slots[slot] == 0) {
        entries.push_back({hash, {}});
        slots[slot] = uint32_t(entries.size());
    }
    return entries[slots[slot] - 1].at;
}

OverlayIndex index_of(const std::vector<ActiveMod>& active, std::shared_ptr<BuildRoom> room) {
    OverlayIndex index;
    size_t total = 0;
    for (const ActiveMod& a : active) total += a.files.size();
    if (total == 0) return index;
    if (room) {
        index.entries = decltype(index.entries)(RoomAllocator<OverlayIndex::Entry>(room));
        index.slots = decltype(index.slots)(RoomAllocator<uint32_t>(std::move(room)));
    }
    make_room(index, total);
    index.entries.reserve(total);
    for (size_t m = 0; m < active.size(); ++m) {
        for (size_t f = 0; f < active[m].files.size(); ++f) {
            const std::string_view key = active[m].files[f].key;
            const uint64_t hash = index_hash(key);
            const size_t slot =
                probe(index, hash, [&](OverlayIndex::At at) { return active[at.mod].files[at.file].key == key; });
            if (index.slots[slot] != 0) continue;  // a mod earlier in the load order has it
            index.entries.push_back({hash, {uint32_t(m), uint32_t(f)}});
            index.slots[slot] = uint32_t(index.entries.size());
        }
    }
    return index;
}

const OverlayFile* Overlay::find(std::string_view disc_path, const ActiveMod** who) const {
    if (who) *who = nullptr;
    if (index.empty() || index.slots.empty()) return nullptr;
    const std::string key = disc_key(disc_path);
    if (key.empty()) return nullptr;
    const size_t slot = probe(index, index_hash(key), [&](OverlayIndex::At at) {
        const OverlayFile* file = file_at(active, at);
        return file && file->key == key;
    });
    if (index.slots[slot] == 0) return nullptr;
    const OverlayIndex::At at = index.entries[index.slots[slot] - 1].at;
    if (who) *who = &active[at.mod];
    return &active[at.mod].files[at.file];
}

std::vector<std::pair<std::string, std::filesystem::path>> Overlay::winners() const {
    std::vector<std::pair<std::string, std::filesystem::path>> out;
    out.reserve(index.size());
    for (const OverlayIndex::Entry& e : index.entries) {
        const OverlayFile* file = file_at(active, e.at);
        if (file && !file->source.empty()) out.emplace_back(file->key, file->source);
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
            auto [it, fresh] = seen.try_emplace(std::string(file.key));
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
