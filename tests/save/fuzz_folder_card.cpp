// A folder card and a legacy slot folder built from the input: records of
//   flags (bit 0: a file, else a folder), name length, name ("/" parts a
//   path of up to three levels), for a file a 16-bit length and its bytes.
// The tree is read as a PCSX2 folder card, through its _pcsx2_superblock, and
// as the emulated save card of slot 1. What reads must build a card image
// that reads back the same, and the save card's pages must be that image.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "save/any_save.h"
#include "save/card.h"
#include "save/card_image.h"
#include "save/save_card.h"

namespace {

using namespace q9native::save;
namespace fs = std::filesystem;

constexpr size_t kMaxRecords = 48;
constexpr size_t kMaxPartBytes = 40;

// A host name of one path part: never empty, ".", ".." or holding NUL.
std::string part_name(std::string part) {
    if (part.size() > kMaxPartBytes) part.resize(kMaxPartBytes);
    for (char& c : part)
        if (c == '\0') c = '_';
    if (part.empty() || part == "." || part == "..") part = "_" + part;
    return part;
}

void build_tree(const uint8_t* data, size_t size, const fs::path& root) {
    size_t pos = 0;
    for (size_t n = 0; n < kMaxRecords && pos + 2 <= size; ++n) {
        const bool is_file = data[pos] & 1;
        const size_t name_len = data[pos + 1];
        pos += 2;
        if (pos + name_len > size) return;
        const std::string name(reinterpret_cast<const char*>(data + pos), name_len);
        pos += name_len;
        fs::path path = root;
        size_t start = 0;
        for (int level = 0; level < 3; ++level) {
            const size_t slash = name.find('/', start);
            path /= part_name(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        std::error_code ec;
        if (!is_file) {
            fs::create_directories(path, ec);
            continue;
        }
        if (pos + 2 > size) return;
        const size_t length = std::min<size_t>(data[pos] | size_t(data[pos + 1]) << 8, size - pos - 2);
        pos += 2;
        fs::create_directories(path.parent_path(), ec);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            if (length) std::fwrite(data + pos, 1, length, f);
            std::fclose(f);
        }
        pos += length;
    }
}

// What a card image gives back of the directories (see the import target).
CardSaveDirectories as_read_back(CardSaveDirectories dirs) {
    std::erase_if(dirs, [](const CardSaveDirectory& d) { return !is_safe_card_name(d.name); });
    for (CardSaveDirectory& d : dirs) {
        d.mode |= kModeExists | kModeDir;
        std::erase_if(d.files, [](const CardSaveFile& f) { return !is_safe_card_name(f.name); });
        for (CardSaveFile& f : d.files) f.mode |= kModeExists | kModeFile;
    }
    return dirs;
}

void check_round_trip(const CardSaveDirectories& dirs) {
    std::string err;
    const std::vector<uint8_t> image = build_card_image(dirs, &err);
    if (image.empty()) return;  // names over 31 bytes or too much for a card
    auto back = read_card_image(image.data(), image.size(), &err);
    if (!back || *back != as_read_back(dirs)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path scratch =
        fs::temp_directory_path() / ("q9save-fuzz-folder-card-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(scratch, ec);
    const fs::path root = scratch / "profile-1";
    if (!fs::create_directories(root, ec)) return 0;
    build_tree(data, size, root);

    std::string err;
    auto card = read_any(root, &err);
    auto through_superblock = read_any(root / "_pcsx2_superblock", &err);
    if (card.has_value() != through_superblock.has_value()) std::abort();
    if (card) {
        if (*card != *through_superblock) std::abort();
        check_round_trip(*card);
    }

    // The same tree as slot 1's legacy folder, dated by a fixed time.
    SaveCard save_card(scratch);
    save_card.file_time = 1741944605;
    if (save_card.attach(1, &err)) {
        if (save_card.image.size() != kCardImageBytes || save_card.probe() != 2 || save_card.probe() != 1) std::abort();
        // Kept between runs: a fresh 8 MiB block each run costs more than the run.
        static std::vector<uint8_t> pages(kCardImageBytes);
        if (!save_card.read_pages(0, kCardPages, pages.data(), pages.size()) || pages != save_card.image) std::abort();
        auto slot = load_profile_slot(scratch, 1, &err, 1741944605);
        if (!slot) std::abort();
        auto back = read_card_image(pages.data(), pages.size(), &err);
        if (!back || *back != as_read_back(*slot)) std::abort();
        // Writes land where they are asked to, and nowhere else.
        std::vector<uint8_t> page(kCardPageBytes, 0x5A);
        const uint32_t at = size ? data[0] * 61u % kCardPages : 0;
        if (!save_card.write_pages(at, page.data(), page.size()) || !save_card.written) std::abort();
        if (std::memcmp(save_card.image.data() + size_t(at) * kCardPageBytes, page.data(), page.size()) != 0)
            std::abort();
        if (save_card.write_pages(kCardPages, page.data(), page.size())) std::abort();
        save_card.detach_quietly();
    }
    fs::remove_all(scratch, ec);
    return 0;
}
