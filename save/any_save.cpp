/*
 * Turns a file or folder on disk into one list of save directories, whatever form it is stored in,
 * and checks such a list for one game's save. read_any is the way in: a folder is read as a folder
 * card or as a single save, and a file is loaded whole and handed to a reader picked by its first
 * bytes. All paths end in the same CardSaveDirectories, so game_save and game_save_intact work
 * without knowing the source. Failures come back as an empty result or false, with the reason in
 * `err`.
 */
#include "save/any_save.h"
#include "save/fs_util.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "asset/ascii.h"
#include "asset/bytes.h"
#include "asset/host_file.h"
#include "save/card_image.h"
#include "save/psu_max.h"
#include "save/sav.h"

namespace q9native::save {

using detail::set_err;

namespace fs = std::filesystem;

namespace {

// The call's result is not looked at: a time that is not filled in stays 0, the Unix epoch, and
// does not fail the read.
int64_t last_write_seconds(const fs::path& p) {
    int64_t t = 0;
    q9asset::host_file_time(p, t);
    return t;
}

bool is_bookkeeping(const std::string& name) {
    if (name == "_pcsx2_superblock" || name == "_pcsx2_index") return true;
    constexpr std::string_view kWriting = ".writing";
    // The length test comes first because the subtraction would wrap for a shorter name.
    // "a.writing" is compared from offset 1.
    return name.size() >= kWriting.size() &&
           name.compare(name.size() - kWriting.size(), kWriting.size(), kWriting) == 0;
}

bool is_icon_sys(const std::string& name) { return q9asset::ascii_equal_nocase(name, "icon.sys"); }

bool is_dir_followed(const fs::directory_entry& e) {
    std::error_code ec;
    // An entry whose kind cannot be read counts as no directory instead of throwing.
    return e.is_directory(ec);
}

// Subfolders that are save directories of a folder card, ordered by name.
std::vector<fs::path> card_subfolders(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list; read_any then tries it as a single save,
    // and load_save_folder reports the error.
    fs::directory_iterator it(folder, ec), end;
    // One past the limit is enough to refuse the card.
    for (; !ec && it != end && out.size() <= kMaxFolderCardDirectories; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        if (is_dir_followed(*it)) out.push_back(it->path());
    }
    // The order of a directory listing is unspecified, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
    return out;
}

bool ext_is_psu(const fs::path& p) { return q9asset::ascii_equal_nocase(p.extension().string(), ".psu"); }

}  // namespace

std::optional<CardSaveDirectory> load_save_folder(const fs::path& folder, std::string* err,
                                                  std::optional<int64_t> unix_time) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        set_err(err, "not a save folder: " + folder.string());
        return std::nullopt;
    }
    CardSaveDirectory dir;
    dir.name = folder.filename().string();
    // For "a/b/" filename() is empty and parent_path() is "a/b", which gives "b".
    if (dir.name.empty()) dir.name = folder.parent_path().filename().string();  // a path ending in '/'
    dir.mode = kDefaultDirMode;
    // A given unix_time replaces the disk's times for the folder and for each file below, so the
    // result does not depend on when they were written.
    dir.created = dir.modified = card_timestamp_from_unix(unix_time ? *unix_time : last_write_seconds(folder));

    fs::directory_iterator it(folder, ec), end;
    if (ec) {
        set_err(err, "cannot list " + folder.string());
        return std::nullopt;
    }
    uint64_t total = 0;
    for (; it != end; it.increment(ec)) {
        // Kept apart from `ec`, which tells after the loop whether the listing itself failed; an
        // entry of unreadable kind is just skipped.
        std::error_code kind_ec;
        const bool regular = it->is_regular_file(kind_ec);
        if (kind_ec || !regular) continue;
        const std::string name = it->path().filename().string();
        if (is_bookkeeping(name)) continue;
        // Only files that would be kept count here; subfolders and bookkeeping files were skipped
        // above.
        if (dir.files.size() >= kMaxFolderFiles) {
            set_err(err, "cannot read " + folder.string() + ": more than 4096 files");
            return std::nullopt;
        }
        std::string why;
        auto bytes = read_file_bytes(it->path(), &why);
        if (!bytes) {
            set_err(err, "cannot read " + it->path().string());
            return std::nullopt;
        }
        total += bytes->size();
        // Checked after each file, so reading stops at the first one that takes the sum over the
        // limit.
        if (total > kMaxFolderBytes) {
            set_err(err, "cannot read " + folder.string() + ": its files add up to more than 256 MiB");
            return std::nullopt;
        }
        CardSaveFile f;
        f.name = name;
        // "icon.ps2" becomes "icon". Only the lower-case ending is cut, and a file named just
        // ".ps2" keeps its name.
        if (f.name.size() > 4 && f.name.compare(f.name.size() - 4, 4, ".ps2") == 0) f.name.resize(f.name.size() - 4);
        f.mode = kDefaultFileMode;
        f.bytes = std::move(*bytes);
        f.created = f.modified = card_timestamp_from_unix(unix_time ? *unix_time : last_write_seconds(it->path()));
        dir.files.push_back(std::move(f));
    }
    // A failed increment also turns the iterator into `end`, so only `ec` tells a broken listing
    // from a finished one.
    if (ec) {
        set_err(err, "cannot list " + folder.string() + ": " + ec.message());
        return std::nullopt;
    }
    // icon.sys goes first in any letter case, the rest follow by name, whatever order the disk
    // listed them in.
    std::stable_sort(dir.files.begin(), dir.files.end(), [](const CardSaveFile& a, const CardSaveFile& b) {
        const bool ia = is_icon_sys(a.name), ib = is_icon_sys(b.name);
        if (ia != ib) return ia;
        return a.name < b.name;
    });
    return dir;
}

std::optional<CardSaveDirectories> read_any(const fs::path& given, std::string* err) {
    fs::path path = given;
    const std::string last = path.filename().string();
    // Either of these files stands for the folder card that holds it.
    if (last == "_pcsx2_superblock" || last == "_pcsx2_index") path = path.parent_path();

    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        const std::vector<fs::path> subs = card_subfolders(path);
        // One subfolder is enough to make this a folder card, and files lying beside it are then
        // not read. Without subfolders the folder itself is the save.
        if (!subs.empty()) {
            if (subs.size() > kMaxFolderCardDirectories) {
                set_err(err, path.string() + ": more than 1024 save folders");
                return std::nullopt;
            }
            CardSaveDirectories out;
            for (const fs::path& sub : subs) {
                auto d = load_save_folder(sub, err);
                // One unreadable save refuses the whole card; no partial list is returned.
                if (!d) return std::nullopt;
                out.push_back(std::move(*d));
            }
            return out;
        }
        auto d = load_save_folder(path, err);
        if (!d) return std::nullopt;
        return CardSaveDirectories{std::move(*d)};
    }

    auto bytes = read_file_bytes(path, err);
    if (!bytes) return std::nullopt;
    const uint8_t* data = bytes->data();
    const size_t size = bytes->size();
    std::string why;
    std::optional<CardSaveDirectories> out;
    // Each test checks the length before comparing, so a file too short for a signature falls
    // through to the last branch.
    if (size >= 8 && std::memcmp(data, "Q9PSAVE1", 8) == 0) {
        out = read_sav(data, size, &why);
    } else if (size >= 12 && std::memcmp(data, "Ps2PowerSave", 12) == 0) {
        if (auto d = read_max(data, size, &why)) out = CardSaveDirectories{std::move(*d)};
    } else if (size > 27 && std::memcmp(data, "Sony PS2 Memory Card Format ", 28) == 0) {
        out = read_card_image(data, size, &why);
    } else {
        // No signature is tested for this format, so it is tried last, on whatever is left. Its
        // reader's reason is shown only for a .psu file; for others the list of accepted forms
        // says more.
        if (auto d = read_psu(data, size, &why)) return CardSaveDirectories{std::move(*d)};
        set_err(err, path.string() + ": not a save this build reads (" +
                         (ext_is_psu(path) ? why : std::string(".sav, .psu, .max, .ps2 or a folder card")) + ")");
        return std::nullopt;
    }
    if (!out) set_err(err, path.string() + ": " + why);
    return out;
}

std::optional<CardSaveDirectories> game_save(const CardSaveDirectories& directories, std::string* err) {
    for (const CardSaveDirectory& d : directories) {
        // Only the first directory of that name is returned, as a copy in a list of one.
        if (d.name == kGameSaveName) return CardSaveDirectories{d};
    }
    std::string text = "no Vantor 3 save (BASLUS-58291) in it";
    if (directories.empty()) {
        text += " (empty)";
    } else {
        text += " (found: ";
        for (size_t i = 0; i < directories.size(); ++i) text += (i ? ", " : "") + directories[i].name;
        text += ")";
    }
    set_err(err, std::move(text));
    return std::nullopt;
}

uint32_t game_save_word_sum(const uint8_t* data, size_t size) {
    const q9asset::Bytes b(data, size);
    uint32_t sum = 0;
    // pos + 8 leaves out the last word, where the checksum itself is stored: 12 bytes sum the
    // words at 0 and 4, not the one at 8. The sum wraps at 32 bits, and under 8 bytes it is 0.
    for (size_t pos = 0; pos + 8 <= size; pos += 4) sum += b.u32(pos);
    return sum;
}

bool game_save_intact(const CardSaveDirectories& directories, std::string* err) {
    const CardSaveDirectory* dir = nullptr;
    for (const CardSaveDirectory& d : directories) {
        if (d.name == kGameSaveName) {
            dir = &d;
            break;
        }
    }
    if (!dir) {
        set_err(err, "no Vantor 3 save (BASLUS-58291) in it");
        return false;
    }
    const CardSaveFile* file = nullptr;
    for (const CardSaveFile& f : dir->files) {
        // The save's main file bears the same name as its directory.
        if (f.name == kGameSaveName) {
            file = &f;
            break;
        }
    }
    if (!file) {
        set_err(err, "no BASLUS-58291 file in the save");
        return false;
    }
    // Must come before the reads below, which use fixed offsets up to the last word.
    if (file->bytes.size() != kGameSaveBytes) {
        set_err(err, "the game's save is " + std::to_string(file->bytes.size()) + " bytes, not 61772");
        return false;
    }
    const q9asset::Bytes b(file->bytes);
    if (b.u32(0) != kGameSaveVersion) {
        set_err(err, "the game's save has an unknown version (" + std::to_string(b.u32(0)) + ")");
        return false;
    }
    // The last word holds the sum of all words before it.
    if (b.u32(kGameSaveBytes - 4) != game_save_word_sum(file->bytes.data(), file->bytes.size())) {
        set_err(err, "the game's save is damaged (its checksum does not match)");
        return false;
    }
    return true;
}

}  // namespace q9native::save
