// Steam's list of non-Steam games (`shortcuts.vdf`, one per account) in its
// binary KeyValues form, and the names Steam gives the grid pictures of an
// entry.
//
// A list is a sequence of nodes ended by the byte 08. A node is a type byte,
// a name up to a NUL and a value: 00 a nested list (a map), 01 text up to a
// NUL, 02 a little-endian 32-bit integer, 03 / 04 / 06 four bytes, 05 UTF-16
// text up to a 00 00 unit, 07 / 0A eight bytes. The file is a top list
// holding the map "shortcuts", whose maps "0", "1", ... are the entries.
//
// The reader keeps the file's bytes; the writer never re-encodes them: a new
// entry is spliced in before the byte that ends the "shortcuts" map, so every
// other entry, and every field type this code does not interpret, survives
// byte for byte.
//
// Everything here is a pure function on bytes and texts, safe on any thread;
// none throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q9launcher::steam {

using ByteList = std::vector<uint8_t>;

// A top list holding an empty "shortcuts" map: 00 "shortcuts" 00 08 08. It
// stands for an empty or absent file.
inline constexpr std::array<uint8_t, 13> kEmptyList = {0x00, 's', 'h', 'o',  'r',  't', 'c',
                                                       'u',  't', 's', 0x00, 0x08, 0x08};

// One node of the reader's tree (not kept after reading).
struct Node {
    uint8_t type = 0;
    std::string name;
    std::string text;            // of a 01 node
    uint32_t value = 0;          // of a 02, 03, 04 or 06 node
    std::vector<Node> children;  // of a 00 node
    uint64_t start = 0;          // offset of the type byte
    uint64_t end = 0;            // just past the node's last byte (a map's: past its 08)
    uint64_t children_end = 0;   // a map's own 08 byte
};

// One entry as read; texts exactly as stored (so `exe` and `start_dir`
// normally carry their double quotes).
struct Shortcut {
    std::string key;  // the entry map's name
    uint32_t appid = 0;
    bool has_appid = false;
    std::string app_name;
    std::string exe;
    std::string start_dir;
    std::string icon;
    uint64_t start = 0;
    uint64_t end = 0;
};

// A read list. A failed read keeps `bytes` and no entries; such a file must
// then be left as it is.
struct ShortcutsFile {
    bool ok = false;
    std::string error;  // empty when ok
    ByteList bytes;     // the whole file as read, or the empty list
    std::vector<Shortcut> entries;
    uint64_t list_end = 0;  // the 08 byte that ends the "shortcuts" map
};

// The entry to write; `exe` and `start_dir` unquoted.
struct NewShortcut {
    std::string app_name;
    std::string exe;
    std::string start_dir;
    std::string icon;
    std::string launch_options;
};

// The kinds of grid picture.
enum class Art { cover = 0, wide = 1, hero = 2, logo = 3, icon = 4 };

// CRC-32 of the bytes (the reflected polynomial 0xEDB88320 of PNG, zlib's
// own); 0 for the empty text.
uint32_t crc32(std::string_view bytes);

// The appid Steam gives a shortcut: crc32 of the exe text (as stored, that
// is quoted) followed by the name, with bit 31 set.
uint32_t shortcut_appid(std::string_view exe, std::string_view name);

// The value an appid is stored as in a 02 field (the same bits).
uint32_t vdf_int(uint32_t appid);

// The text with one double quote added at each end.
std::string vdf_quoted(std::string_view text);

// shortcut_appid of the quoted exe and the name.
uint32_t appid_of(const NewShortcut& shortcut);

// Reads a list; ok false with one of these reasons on a bad file:
//   "it has no \"shortcuts\" list", "it ends inside a list",
//   "a name runs past the end", "a number runs past the end",
//   "a text runs past the end", "it nests too deep",
//   "an unknown field type 0x09 at byte 5"
// An empty input reads as the empty list.
ShortcutsFile parse_shortcuts(const ByteList& bytes);

// The bytes of one entry map named `key`, its 18 fields in Steam's order.
ByteList encode_entry(std::string_view key, const NewShortcut& shortcut);

// The file's bytes with one new entry inserted before `list_end`, under the
// first free number from one above the greatest numeric key. Only meaningful
// for a file read with ok true.
ByteList with_entry(const ShortcutsFile& file, const NewShortcut& shortcut);

// The key `with_entry` gives the next entry.
std::string next_key(const ShortcutsFile& file);

// Whether two exe texts name one program: trimmed of spaces and tabs, one
// pair of surrounding double quotes removed, then compared byte by byte;
// with `fold`, '/' and '\' and ASCII case do not matter. Empty never matches.
bool same_exe(std::string_view a, std::string_view b, bool fold);

// Whether program paths compare without regard to case here (false on Linux
// and macOS).
bool fold_paths();

// The first entry whose exe is same_exe as `exe`, or none.
std::optional<Shortcut> find_by_exe(const ShortcutsFile& file, std::string_view exe, bool fold);

// The entry's stored appid when it has one that is not 0, else the one
// computed from its stored exe and name.
uint32_t entry_appid(const Shortcut& entry);

// The grid picture's file name: "3522921025p.png" for a cover, "...png" for
// the wide capsule, "..._hero", "..._logo", "..._icon".
std::string grid_name(uint32_t appid, Art art, std::string_view ext);

// "png", "jpg" or "" from a file's first bytes.
std::string image_kind(const uint8_t* bytes, size_t size);
inline std::string image_kind(const ByteList& bytes) { return image_kind(bytes.data(), bytes.size()); }

// Whether a path lies under macOS App Translocation (a temporary copy of an
// app opened where it was downloaded).
bool translocated(std::string_view path);

}  // namespace q9launcher::steam
