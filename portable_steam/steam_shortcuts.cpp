// Steam's binary shortcut list: the reader, the entry writer and splice, the
// appid, program matching and the grid picture names.
//
// [SECTION] Appid and texts
// [SECTION] Reading
// [SECTION] Writing
// [SECTION] Matching and names
#include "portable_steam/steam_shortcuts.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "asset/ascii.h"
#include "asset/bytes.h"

namespace q9launcher::steam {

namespace {

using q9asset::ascii_equal_nocase;
using q9asset::ascii_lower;

}  // namespace

// ---------------------------------------------------------------- [SECTION] Appid and texts

uint32_t crc32(std::string_view bytes) {
    // zlib's table is built once and is safe to share between threads.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    // zlib takes at most a uInt at a time.
    while (!bytes.empty()) {
        // 1u << 30 fits uInt, so the cast below loses nothing; a text of 3 GiB is summed in three
        // rounds, each carrying on from the last sum.
        const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), uInt(n));
        bytes.remove_prefix(n);
    }
    return uint32_t(crc);
}

// Nothing separates the two texts, so ("ab", "c") and ("a", "bc") give one appid. Bit 31 makes the
// result at least 0x80000000, so it is never the 0 that entry_appid takes for a missing appid.
uint32_t shortcut_appid(std::string_view exe, std::string_view name) {
    std::string both;
    both.reserve(exe.size() + name.size());
    both.append(exe).append(name);
    return crc32(both) | 0x80000000u;
}

uint32_t vdf_int(uint32_t appid) { return appid; }

std::string vdf_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    out.append(text);
    out.push_back('"');
    return out;
}

// encode_entry stores the exe quoted, so hashing the quoted form here gives the number entry_appid
// would compute from the stored texts.
uint32_t appid_of(const NewShortcut& shortcut) { return shortcut_appid(vdf_quoted(shortcut.exe), shortcut.app_name); }

// ---------------------------------------------------------------- [SECTION] Reading

namespace {

// Node types of binary KeyValues.
constexpr uint8_t kMap = 0x00;
constexpr uint8_t kText = 0x01;
constexpr uint8_t kInt32 = 0x02;
constexpr uint8_t kFloat32 = 0x03;
constexpr uint8_t kPointer = 0x04;
constexpr uint8_t kWideText = 0x05;
constexpr uint8_t kColor = 0x06;
constexpr uint8_t kUint64 = 0x07;
constexpr uint8_t kEnd = 0x08;
constexpr uint8_t kInt64 = 0x0A;

// The top list is depth 0; a map's contents lie one deeper than the list
// that holds the map. No map may open in a list of this depth.
constexpr int kMaxDepth = 32;

// What the tree keeps: the top list's nodes, the "shortcuts" maps' entries
// and the entries' fields. Deeper lists and other maps are checked but not
// kept, so a large list costs little more than its bytes.
constexpr int kKeptDepth = 2;

// Walks the nodes recursively over one shared position. Every read is checked against the size
// first, and the first failure sets error_ and returns false through all open levels. It holds
// only a reference to the bytes, which must outlive it.
class ListReader {
public:
    explicit ListReader(const ByteList& bytes) : b_(bytes) {}

    const std::string& error() const { return error_; }

    // Reads the nodes of one list from `pos` up to and past its 08 byte,
    // whose offset goes to `end_at`. `out` null: the nodes are not kept.
    bool read_list(size_t& pos, int depth, std::vector<Node>* out, uint64_t& end_at) {
        // pos never exceeds size, so each `size - pos` below is a true count of the bytes left and
        // cannot wrap.
        const size_t size = b_.size();
        while (pos < size) {
            const size_t start = pos;
            const uint8_t type = b_[pos];
            // The end byte has no name or value, so it must be tested before a name is read.
            if (type == kEnd) {
                end_at = pos;
                ++pos;
                return true;
            }
            Node node;
            node.type = type;
            node.start = start;
            ++pos;
            // nul_after gives the size when it finds no NUL. Past this check name_end is a real
            // offset, and name_end + 1 is at most the size.
            const size_t name_end = nul_after(pos);
            if (name_end == size) return fail("a name runs past the end");
            if (out) node.name.assign(reinterpret_cast<const char*>(b_.data() + pos), name_end - pos);
            pos = name_end + 1;

            switch (type) {
                case kInt32:
                case kFloat32:
                case kPointer:
                case kColor:
                    if (size - pos < 4) return fail("a number runs past the end");
                    // All four types keep their raw 32 bits; a float is not converted.
                    node.value = q9asset::le32(b_.data() + pos);
                    pos += 4;
                    break;
                // Only stepped over: the node keeps no value, but the bytes stay in the file's own
                // buffer.
                case kUint64:
                case kInt64:
                    if (size - pos < 8) return fail("a number runs past the end");
                    pos += 8;
                    break;
                // In 41 00 00 01 00 00 a search byte by byte would stop at offset 1, across two
                // units; steps of two find the real end at offset 4.
                case kWideText: {
                    // Units are taken two bytes at a time from the value's start.
                    size_t at = pos;
                    while (size - at >= 2 && !(b_[at] == 0 && b_[at + 1] == 0)) at += 2;
                    if (size - at < 2) return fail("a text runs past the end");
                    pos = at + 2;
                    break;
                }
                case kText: {
                    const size_t text_end = nul_after(pos);
                    if (text_end == size) return fail("a text runs past the end");
                    // Depth 2 holds the fields of an entry. Texts higher up are checked for their
                    // end, but their nodes keep an empty text.
                    if (out && depth == kKeptDepth)
                        node.text.assign(reinterpret_cast<const char*>(b_.data() + pos), text_end - pos);
                    pos = text_end + 1;
                    break;
                }
                case kMap: {
                    // A list at depth 31 may still open one at depth 32, which may open none. This
                    // bounds the recursion whatever the file holds.
                    if (depth >= kMaxDepth) return fail("it nests too deep");
                    // At depth 0 only a map named "shortcuts" keeps its children, at depth 1 every
                    // map does, and at depth 2 none, so an entry's "tags" stays empty. A null
                    // `out` makes this false, so nothing below a dropped map is kept either.
                    const bool keep =
                        out && depth < kKeptDepth && (depth > 0 || ascii_equal_nocase(node.name, "shortcuts"));
                    if (!read_list(pos, depth + 1, keep ? &node.children : nullptr, node.children_end)) return false;
                    break;
                }
                // The length of an unknown value cannot be told, so the reader cannot step over it
                // to the next node.
                default: {
                    char text[64];
                    std::snprintf(text, sizeof text, "an unknown field type 0x%02X at byte %zu", unsigned(type), start);
                    return fail(text);
                }
            }
            // For a map the nested call has already moved pos past its 08 byte.
            node.end = pos;
            if (out) out->push_back(std::move(node));
        }
        // The bytes ran out before an 08. The top list needs its own 08 too.
        return fail("it ends inside a list");
    }

private:
    // The offset of the first NUL at or after `from`, or the size.
    size_t nul_after(size_t from) const {
        const auto it = std::find(b_.begin() + std::ptrdiff_t(from), b_.end(), uint8_t{0});
        return size_t(it - b_.begin());
    }

    bool fail(std::string text) {
        error_ = std::move(text);
        return false;
    }

    const ByteList& b_;
    std::string error_;
};

// Fields are matched by type as well as name: an "appid" stored as text leaves has_appid false.
// Fields that are absent keep their defaults.
Shortcut shortcut_from(const Node& map) {
    Shortcut s;
    s.key = map.name;
    s.start = map.start;
    s.end = map.end;
    // Later duplicates overwrite earlier ones.
    for (const Node& field : map.children) {
        if (field.type == kInt32 && ascii_equal_nocase(field.name, "appid")) {
            s.appid = field.value;
            s.has_appid = true;
        } else if (field.type == kText) {
            if (ascii_equal_nocase(field.name, "AppName"))
                s.app_name = field.text;
            else if (ascii_equal_nocase(field.name, "Exe"))
                s.exe = field.text;
            else if (ascii_equal_nocase(field.name, "StartDir"))
                s.start_dir = field.text;
            else if (ascii_equal_nocase(field.name, "icon"))
                s.icon = field.text;
        }
    }
    return s;
}

}  // namespace

ShortcutsFile parse_shortcuts(const ByteList& bytes) {
    ShortcutsFile file;
    if (bytes.empty())
        file.bytes.assign(kEmptyList.begin(), kEmptyList.end());
    else
        file.bytes = bytes;

    // Reads the copy in `file`, not the argument, so that the offsets also hold for an empty
    // input, where the two differ.
    ListReader reader(file.bytes);
    std::vector<Node> top;
    size_t pos = 0;
    uint64_t top_end = 0;
    if (!reader.read_list(pos, 0, &top, top_end)) {
        file.error = reader.error();
        return file;
    }
    // With several "shortcuts" maps the last one wins. The pointer goes into `top`, which must not
    // change while it is used.
    const Node* list = nullptr;
    for (const Node& n : top)
        if (n.type == kMap && ascii_equal_nocase(n.name, "shortcuts")) list = &n;
    if (!list) {
        file.error = "it has no \"shortcuts\" list";
        return file;
    }
    // Children that are not maps are no entries, but their bytes remain in file.bytes.
    for (const Node& child : list->children)
        if (child.type == kMap) file.entries.push_back(shortcut_from(child));
    // For the empty list this is 11: the type byte, nine letters and a NUL fill offsets 0 to 10.
    file.list_end = list->children_end;
    file.ok = true;
    return file;
}

// ---------------------------------------------------------------- [SECTION] Writing

namespace {

// Starts every node. The name must hold no NUL, since the reader would end it there.
void put_head(ByteList& out, uint8_t type, std::string_view name) {
    out.push_back(type);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
}

void put_text(ByteList& out, std::string_view name, std::string_view value) {
    put_head(out, kText, name);
    out.insert(out.end(), value.begin(), value.end());
    out.push_back(0);
}

void put_int(ByteList& out, std::string_view name, uint32_t value) {
    put_head(out, kInt32, name);
    // Lowest byte first on any host: 1 is written as 01 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// 1 to 9 ASCII digits: a key that counts for the next number.
std::optional<uint32_t> numeric_key(std::string_view key) {
    // Nine digits reach at most 999,999,999, which fits 32 bits; a longer key could overflow n.
    // Leading zeros are allowed, so "007" counts as 7.
    if (key.empty() || key.size() > 9) return std::nullopt;
    uint32_t n = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint32_t(c - '0');
    }
    return n;
}

}  // namespace

ByteList encode_entry(std::string_view key, const NewShortcut& shortcut) {
    ByteList out;
    put_head(out, kMap, key);
    put_int(out, "appid", vdf_int(appid_of(shortcut)));
    put_text(out, "AppName", shortcut.app_name);
    put_text(out, "Exe", vdf_quoted(shortcut.exe));
    put_text(out, "StartDir", vdf_quoted(shortcut.start_dir));
    put_text(out, "icon", shortcut.icon);
    put_text(out, "ShortcutPath", "");
    put_text(out, "LaunchOptions", shortcut.launch_options);
    put_int(out, "IsHidden", 0);
    put_int(out, "AllowDesktopConfig", 1);
    put_int(out, "AllowOverlay", 1);
    put_int(out, "OpenVR", 0);
    put_int(out, "Devkit", 0);
    put_text(out, "DevkitGameID", "");
    put_int(out, "DevkitOverrideAppID", 0);
    put_int(out, "LastPlayTime", 0);
    put_text(out, "FlatpakAppID", "");
    put_text(out, "sortas", "");
    put_head(out, kMap, "tags");
    // The first 08 closes "tags", the second the entry itself. With one fewer, the list's own 08
    // would close the entry and the nesting of all that follows would shift.
    out.push_back(kEnd);
    out.push_back(kEnd);
    return out;
}

std::string next_key(const ShortcutsFile& file) {
    // At most 999,999,999 + the number of entries: never overflows 64 bits.
    uint64_t n = 0;
    // Keys "0", "5" and "x" give 6: gaps are not filled and "x" does not count.
    for (const Shortcut& s : file.entries)
        if (const auto k = numeric_key(s.key)) n = std::max<uint64_t>(n, uint64_t(*k) + 1);
    // A clash needs a key numeric_key passes over for its length: with "999999999" and
    // "1000000000" present, n starts at 1000000000, is taken, and becomes 1000000001.
    for (;; ++n) {
        const std::string text = std::to_string(n);
        const bool taken =
            std::any_of(file.entries.begin(), file.entries.end(), [&](const Shortcut& s) { return s.key == text; });
        if (!taken) return text;
    }
}

ByteList with_entry(const ShortcutsFile& file, const NewShortcut& shortcut) {
    const ByteList entry = encode_entry(next_key(file), shortcut);
    // The clamp keeps the iterators below inside the buffer whatever list_end holds.
    const size_t at = std::min<size_t>(file.list_end, file.bytes.size());
    ByteList out;
    out.reserve(file.bytes.size() + entry.size());
    // In the empty list the first 11 bytes come before the entry and both 08 bytes after it, so
    // the entry becomes the last in its map.
    out.insert(out.end(), file.bytes.begin(), file.bytes.begin() + std::ptrdiff_t(at));
    out.insert(out.end(), entry.begin(), entry.end());
    out.insert(out.end(), file.bytes.begin() + std::ptrdiff_t(at), file.bytes.end());
    return out;
}

// ---------------------------------------------------------------- [SECTION] Matching and names

namespace {

std::string_view trimmed_unquoted(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    // Blanks go first, so quotes behind them are found; blanks inside the quotes stay. The size
    // test keeps a lone quote from serving as both ends.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    return t;
}

char path_fold(char c) { return ascii_lower(c == '/' ? '\\' : c); }

}  // namespace

bool same_exe(std::string_view a, std::string_view b, bool fold) {
    a = trimmed_unquoted(a);
    b = trimmed_unquoted(b);
    // Folding maps one char to one char, so texts of different length can never match. A text of
    // just two quotes is empty by now and matches nothing.
    if (a.empty() || b.empty() || a.size() != b.size()) return false;
    if (!fold) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (path_fold(a[i]) != path_fold(b[i])) return false;
    return true;
}

bool fold_paths() {
#ifdef _WIN32
    return true;
#else
    return false;
#endif
}

std::optional<Shortcut> find_by_exe(const ShortcutsFile& file, std::string_view exe, bool fold) {
    // The match is returned as a copy, so it stays valid after `file` is gone.
    for (const Shortcut& s : file.entries)
        if (same_exe(s.exe, exe, fold)) return s;
    return std::nullopt;
}

uint32_t entry_appid(const Shortcut& entry) {
    // A stored 0 counts as no appid. The computed one hashes the exe as stored, with any quotes it
    // carries.
    if (entry.has_appid && entry.appid != 0) return entry.appid;
    return shortcut_appid(entry.exe, entry.app_name);
}

// The appid is written as an unsigned decimal and `ext` comes without its dot: 0x80000000 with
// hero and "png" gives "2147483648_hero.png".
std::string grid_name(uint32_t appid, Art art, std::string_view ext) {
    const char* suffix = "";
    switch (art) {
        case Art::cover: suffix = "p"; break;
        case Art::wide: suffix = ""; break;
        case Art::hero: suffix = "_hero"; break;
        case Art::logo: suffix = "_logo"; break;
        case Art::icon: suffix = "_icon"; break;
    }
    std::string name = std::to_string(appid);
    name += suffix;
    name += '.';
    name.append(ext);
    return name;
}

std::string image_kind(const uint8_t* bytes, size_t size) {
    static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // The size is tested before any byte is read, so an empty buffer is never touched.
    if (size >= 8 && std::equal(kPng, kPng + 8, bytes)) return "png";
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "jpg";
    return "";
}

// Both slashes must be there, so the name matches only as a whole folder name with something below
// it.
bool translocated(std::string_view path) { return path.find("/AppTranslocation/") != std::string_view::npos; }

}  // namespace q9launcher::steam
