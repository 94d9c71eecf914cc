// The overlay: for one start of the game, which enabled mods take part and
// which host file stands in for each file of the disc.
//
//   disc_key          a disc path in the overlay's one spelling
//   OverlayFile       one file a mod supplies for a disc key
//   BuildRoom         the memory one build's large stores lie in
//   RoomAllocator     hands out a BuildRoom's memory to a vector
//   FileTexts         the room its texts lie in
//   ActiveMod         one mod that takes part
//   Overlay           the mods that take part and the winning file per key;
//                     find, winners, texture_packs read it
//   OverlayIndex      where each key's winning file lies (index_of makes it)
//   PatchEnv          what building needs to apply binary patches
//   PatchChecks       patch outcomes kept between builds, taken again only
//                     when a file changes
//   Overlay::build    the overlay of the selected mods, and the pieces it is
//                     built from (ignored_name, overlay_add_mod_files,
//                     check_mod_car_file)
//   FileConflict      one disc key that several active mods supply
//   conflicts         every such key of an overlay
//   conflicts_of      one mod's share of them
//
// An Overlay is a plain value: built in one go, it owns copies of all it
// needs and is never changed afterwards, so it may be read from any thread.
// Its files' texts lie in their mod's FileTexts, which the mod's copies
// share: an OverlayFile copied out of its ActiveMod stays valid while that
// mod or a copy of it lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mod/file_identity.h"
#include "mod/manifest.h"

namespace q9mod {

// The disc key of a path inside the game disc: upper-case ASCII, '/' between
// folders, no device prefix, no version suffix, no leading separator, such as
// DATA/GLOBALUS.BIN. "cdrom0:" (any case) is the only device accepted and one
// trailing separator is ignored. Empty when the text is not a disc path: an
// other device, a "." or ".." or empty part, a ':' or zero byte in a part, or
// a result that would itself still end in a version suffix ("A;1;2"), so that
// every key is its own key.
std::string disc_key(std::string_view text);
// The same key appended to `out`; false, with `out` as it was, when the text
// is not a disc path.
bool append_disc_key(std::string_view text, std::string& out);

// Disc files that no mod may replace: the boot file and the game program.
inline constexpr std::string_view kBootFileKey = "SYSTEM.CNF";
inline constexpr std::string_view kGameProgramKey = "SLUS_582.91";
// Whether the key is one of those two.
bool fixed_key(std::string_view key);

// One file a mod supplies for a disc key: a whole replacement file or the
// result of a binary patch. Its texts lie in its mod's `texts` (a file made
// by hand points wherever its maker keeps them): a mod's files are as many
// as the files of its folders, and a text of their own each, or a path
// object, cost more than the walk that finds them.
struct OverlayFile {
    std::string_view key;
    std::string_view source;  // the host file read instead of the disc's (its path);
                              // empty for a patch that was not applied
    uint64_t size = 0;        // whole file: its size; patch: the target size
    uint64_t fnv = 0;         // whole file: FNV-1a 64 (0 without hashing); patch:
                              // the target hash
    std::string_view patch;   // the .q9patch file (its path); empty for a whole file
    uint64_t patch_size = 0;  // 0 for a whole file
    uint64_t patch_fnv = 0;   // 0 for a whole file
};

// The memory of one overlay build's large stores (every mod's files and
// texts, and the index): blocks handed out front to back, given back all
// together when the last holder lets go. A build of thousands of files
// fills megabytes of fresh memory, and a page fault per 4 KiB of it costs
// more than the rest of the build's own work: past the first block, blocks
// are 2 MiB-aligned and ask for transparent huge pages, one fault per
// 2 MiB. Where the system has huge pages off (or only "never"), the hint
// does nothing and the blocks fault in 4 KiB pages as any memory does.
// Safe to share between threads.
class BuildRoom {
public:
    BuildRoom() = default;
    BuildRoom(const BuildRoom&) = delete;
    BuildRoom& operator=(const BuildRoom&) = delete;
    ~BuildRoom();
    // `bytes` aligned to `align` (a power of two up to 4096), never handed
    // out again; null when the system gives no more memory.
    void* take(size_t bytes, size_t align);
    // Whether the memory at `p` came from take.
    bool owns(const void* p) const;

private:
    struct Block {
        char* base = nullptr;
        size_t size = 0;
    };
    bool add_block(size_t bytes);

    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
    size_t used_ = 0;  // of the last block
};

// A vector's memory from a BuildRoom (the heap without one, or when the
// room has none left). Memory that came from the room is given back with
// it, not one by one. A copy of the vector lies on the heap: it lives as
// long as it likes without holding the room.
template <typename T>
struct RoomAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using propagate_on_container_copy_assignment = std::false_type;

    std::shared_ptr<BuildRoom> room;

    RoomAllocator() = default;
    explicit RoomAllocator(std::shared_ptr<BuildRoom> r) : room(std::move(r)) {}
    template <typename U>
    RoomAllocator(const RoomAllocator<U>& other) : room(other.room) {}

    T* allocate(size_t n) {
        if (room)
            if (void* p = room->take(n * sizeof(T), alignof(T))) return static_cast<T*>(p);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        if (room && room->owns(p)) return;
        std::allocator<T>().deallocate(p, n);
    }
    RoomAllocator select_on_container_copy_construction() const { return {}; }
    template <typename U>
    bool operator==(const RoomAllocator<U>& other) const {
        return room == other.room;
    }
};

// A mod's files, in its build's room.
using OverlayFiles = std::vector<OverlayFile, RoomAllocator<OverlayFile>>;

// The room the texts of a mod's files lie in: pieces that never move, so a
// text's place stays valid while the room lives. Filled while the overlay is
// built and never changed afterwards.
class FileTexts {
public:
    FileTexts() = default;
    // Pieces from the build's room (the heap when it has none left).
    explicit FileTexts(std::shared_ptr<BuildRoom> room) : room_(std::move(room)) {}
    // Room for `bytes` more of kept text in one piece, made now: a build
    // knows how much a mod's files need, and one piece of that size touches
    // no memory it does not fill.
    void reserve(size_t bytes);
    // A copy of the text, kept here.
    std::string_view keep(std::string_view text);

private:
    static constexpr size_t kPieceBytes = 4096;  // the least a piece made by keep holds
    std::shared_ptr<BuildRoom> room_;
    std::vector<std::unique_ptr<char[]>> pieces_;
    char* free_ = nullptr;
    size_t left_ = 0;
};

// One mod that takes part.
struct ActiveMod {
    std::string id;
    std::string version;
    std::string name;
    std::filesystem::path folder;
    std::filesystem::path files_root;        // the folder joined with [files] root
    OverlayFiles files;                      // sorted by key in byte order, also those a mod above hides
    std::shared_ptr<const FileTexts> texts;  // where the files' texts lie; shared by the mod's copies
    uint64_t patched = 0;                    // how many of files come from patches
    std::filesystem::path texture_pack;      // the HD texture folder; empty when none
    uint64_t hash = 0;
    std::filesystem::path tuning;  // the folder joined with [tuning] preset; empty when none
    std::string tuning_text;       // the preset as written in mod.ini
    uint64_t tuning_size = 0;
    uint64_t tuning_fnv = 0;         // 0 without hashing or when unreadable
    std::vector<std::string> notes;  // what was left out of this mod and why
    CodeSpec code;
    std::filesystem::path library;  // the library for this system; empty when none or unusable
    std::string code_text;          // hash lines of the mod's libraries
    ScriptSpec script;
    std::string script_text;  // hash lines of the mod's script files
};

// Where each disc key's winning file lies. It names files by position and
// holds no copy of a key (the files hold the keys): no allocation per key,
// and it stays right when the Overlay is copied.
struct OverlayIndex {
    struct At {
        uint32_t mod = 0;   // position in Overlay::active
        uint32_t file = 0;  // position in that mod's files
    };
    struct Entry {
        uint64_t hash = 0;  // index_hash of the key
        At at;
    };
    std::vector<Entry, RoomAllocator<Entry>> entries;  // one per key, in the order the keys were first seen
    std::vector<uint32_t, RoomAllocator<uint32_t>> slots;  // open addressing by hash: 0 free, else 1 + position in
                                  // entries; a power of two, at most half full

    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }
    // The entry for a disc key, added (at mod 0, file 0) when missing. For an
    // index made by hand, as tests do: keys are told apart by their hash
    // alone here; Overlay::find still compares the keys themselves.
    At& operator[](std::string_view key);
};
// The hash the index files a disc key under.
uint64_t index_hash(std::string_view key);
// The index of the active mods' files: a key's entry is the first mod's in
// load order that has it. Its tables lie in `room` when one is given.
OverlayIndex index_of(const std::vector<ActiveMod>& active, std::shared_ptr<BuildRoom> room = nullptr);

struct PatchEnv;

struct Overlay {
    std::vector<ActiveMod> active;   // load order, first = highest priority
    std::vector<std::string> notes;  // one per mod turned off for this run, saying why
    std::vector<std::string> off;    // ids of the mods turned off, in that order
    OverlayIndex index;              // one entry per key, the winner's
    uint64_t set_hash = 0;           // 0 when no mod is active

    // The winning file for a disc path (any spelling disc_key accepts), also
    // when its source is empty (an unapplied patch: read the disc's own file
    // then). Null when no active mod supplies the path. `who`, when given,
    // receives the mod that supplies it, or null.
    const OverlayFile* find(std::string_view disc_path, const ActiveMod** who = nullptr) const;
    // (disc key, host file) of every winning file that has a source, sorted
    // by key in byte order.
    std::vector<std::pair<std::string, std::filesystem::path>> winners() const;
    // The HD texture folders of the active mods that have one, in load order.
    std::vector<std::filesystem::path> texture_packs() const;

    // The overlay of the mods, given in load order (first = highest
    // priority); see [SECTION] Building. Never fails: what cannot be used is
    // a note.
    static Overlay build(const std::vector<const Mod*>& mods, bool hash_files, const PatchEnv* env = nullptr);
};

// Patch outcomes of earlier builds, so that a build whose patches, disc
// files and cached results are unchanged reads and hashes nothing for them.
// An outcome is taken again while the patch file's identity, the identity of
// the host file that stands for the disc file and (for an applied patch)
// the cached result's identity are what they were; a file changed within
// 100 ms of being looked at is checked afresh next time. Outcomes that
// depend on writing the cache are not kept. Belongs to one thread.
struct PatchChecks {
    // An applied patch's file, with texts of its own (the key is the
    // outcome's).
    struct File {
        std::string source;
        uint64_t size = 0, fnv = 0;
        std::string patch;
        uint64_t patch_size = 0, patch_fnv = 0;
    };
    struct Outcome {
        FileIdentity patch;          // the .q9patch when it was checked
        std::filesystem::path disc;  // the host file that stood for the disc file
        FileIdentity disc_identity;
        std::filesystem::path cache;  // the cache folder it was checked with
        bool racy = false;            // changed too recently to be taken on identity
        std::string failure;          // why the mod is off, or empty
        File file;                    // applied: the file with its cached result
        FileIdentity result;          // applied: the cached result's identity
    };
    std::map<std::pair<std::string, std::filesystem::path>, Outcome> outcomes;  // (disc key, .q9patch)
    uint64_t hashed_bytes = 0;  // every byte hashed for patches through this record, so tests can see it
};

// What building an overlay needs to apply patches.
struct PatchEnv {
    // Fills the bytes of the disc's file for a disc key; false when the disc
    // has no such file.
    std::function<bool(std::string_view key, std::vector<uint8_t>& out)> read;
    std::filesystem::path cache;  // the patch cache folder; empty when none
    // The host file whose status stands for the disc's file of a key (the
    // disc image that holds it, or the file itself in a folder); an empty
    // path when none is known. With `checks`, it lets unchanged patches be
    // taken from the earlier build; without either, every build checks every
    // patch (the game program's builds).
    std::function<std::filesystem::path(std::string_view key)> disc_file;
    PatchChecks* checks = nullptr;
};

// One disc key that more than one active mod supplies.
struct FileConflict {
    std::string path;                 // the disc key
    std::string winner;               // id of the mod whose file is used
    std::vector<std::string> hidden;  // ids of the others, in load order
};

// One mod's share of the conflicts, as (disc key, other mod's id) pairs.
struct ModConflicts {
    std::vector<std::pair<std::string, std::string>> wins;       // the first mod it hides there
    std::vector<std::pair<std::string, std::string>> hidden_by;  // the mod that wins there
};

// Every key with at least one hidden mod, sorted by key in byte order.
std::vector<FileConflict> conflicts(const Overlay& overlay);
// The conflicts the mod `id` wins and loses, in the order of the list.
ModConflicts conflicts_of(const std::vector<FileConflict>& list, std::string_view id);

// ---------------------------------------------------------------- [SECTION] Building
//
// Overlay::build takes each mod once (mods with manifest problems and
// repeated ids are skipped without a note) and gathers:
//
//   files     every regular file under [files] root, keyed by its path there
//   patches   every "<disc path>.q9patch" under [files] patches, applied to
//             the disc's file through the patch cache (mod/patch.h)
//   textures  the [textures] pack folder when it exists
//   code      the [code] libraries (this system's in `library`)
//   script    the files of the [script] main script's folder
//   tuning    the [tuning] preset
//
// and hashes the mod and the set (mod/mod_hash.h). With `hash_files` set
// (the game) every file is hashed, replacement car files are checked and a
// patch needs a disc reader; clear (the launcher) only sizes are taken and,
// without a reader, patches are listed unapplied (found, not winners). A
// patch result is checked as a car file in both modes. A file of 4 GiB or
// more is left out by its size, before any byte is read.
//
// What a mod loses is a note in its `notes`, beginning with the disc key or
// the file's label ("<root text>/<relative path>"):
//   <label>: not a .q9patch file: left out
//   <label>: not a disc path: left out
//   <key>: the game program is not replaced by files (code mods: the SDK, DESIGN.md §2): left out
//   <key>: <n> files whose names differ only in case: all left out
//   <key>: a link out of the mod's folder: left out
//   <key>: cannot be read: left out
//   <key>: larger than 4 GB (no disc file is): left out
//   <key>: <car file reason>: left out (the game uses its own <key>)
//   [code] <word> = <path>: leads out of the mod's folder | : no such file
//   [script] <path>: a link out of the mod's folder: left out | : cannot be read: left out
//   [script] main = <main>: no such file
// Any fault of a patch turns the whole mod off for the run, with the
// Overlay note "<id>: <fault>: the mod is off for this run", where <fault> is
//   <key>: <n> patches whose names differ only in case
//   <label> and a file for <key> in <root>/: a mod has one or the other
//   <label>: a link out of the mod's folder | : cannot be read | : <patch reason>
//   <label>: patches are applied to the disc's files, and no disc was given
//   <label>: your disc has no <key> to apply it to
//   <label> was made from another version of <key> than your disc's (it
//     needs <n> bytes, FNV-1a <hex>; yours is <n> bytes, <hex>): another
//     region or version of the game, or a modified file
//   <label>: no folder to keep the patched file in | : <cache reason>
//   <label>: the result is <car file reason>
// and a mod that requires a mod turned off goes too:
//   "<id>: it requires <req>, which is off for this run: left out"

// One file a folder walk found, with its size when the walk could read it.
// Its texts lie in the ModFileMap's `text`, one after another from `at`: the
// disc key, the host file's path and (patch mode) its label.
struct GatheredFile {
    size_t at = 0;
    uint32_t key_size = 0;    // the disc key it falls on
    uint32_t host_size = 0;   // the host file's path
    uint32_t label_size = 0;  // patch mode: "<folder text>/<relative path>" (a replacement
                              // file's notes name its key instead)
    bool link = false;        // the entry itself is a link (to a file)
    bool sized = false;       // the walk read its size
    bool same_key = false;    // sorted: the file before it falls on the same key
    uint64_t size = 0;
};
// A folder gathered by overlay_add_mod_files: every file with its disc key,
// sorted by key in byte order (files that fall on one key stay together).
// The texts of all files share one buffer, so that gathering a file costs
// no allocation of its own.
struct ModFileMap {
    std::string text;
    std::vector<GatheredFile> files;

    std::string_view key(const GatheredFile& f) const { return std::string_view(text).substr(f.at, f.key_size); }
    std::string_view host(const GatheredFile& f) const {
        return std::string_view(text).substr(f.at + f.key_size, f.host_size);
    }
    std::string_view label(const GatheredFile& f) const {
        return std::string_view(text).substr(f.at + f.key_size + f.host_size, f.label_size);
    }
    void clear() {
        text.clear();
        files.clear();
    }
};

// Names that are never part of a mod: empty, beginning with '.', or
// "thumbs.db" / "desktop.ini" in any ASCII case.
bool ignored_name(std::string_view name);

// Walks `folder` (links to folders not followed, ignored names skipped, an
// ignored folder not entered, a folder that cannot be opened skipped, the
// walk stopped at a listing error; nothing when it is no folder) and adds
// each regular file (a link to a file counts) to `map` under the disc key of
// its relative path. In patch mode the relative path must end in ".q9patch"
// (any case), which the key drops, and the file is labelled
// "<folder_text>/<relative path>".
// Notes go to the mod. The map is sorted by key afterwards.
void overlay_add_mod_files(ActiveMod& mod, const std::filesystem::path& folder, std::string_view folder_text,
                           bool patch_mode, ModFileMap& map);

// For a car model key (PVEH/...VGV or .VTV) the reason the host file cannot
// be a car the game loads (q9asset::car_file_error of its first 100 bytes),
// else empty. Any other key gives an empty text.
std::string check_mod_car_file(std::string_view key, const std::filesystem::path& host);

}  // namespace q9mod
