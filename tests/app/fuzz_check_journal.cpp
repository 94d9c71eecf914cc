// The self-check's journal as start-up finds it: a data folder that anyone
// may have filled. The input's first three bytes lay out a small data folder
// (each of eight names absent, a file, a folder, a marked scratch folder, a
// pipe, or a link to a file or to a folder outside it, or to a name in it);
// the rest is the journal's bytes. Putting the journal back must end (never
// block), and must change nothing outside the data folder nor the file
// "evil" in it, which is none of the launcher's.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

#include "app/check_journal.h"
#include "tests/app/journal_support.h"

namespace fs = std::filesystem;

namespace {

fs::path g_root;

void write(const fs::path& path, std::string_view bytes, mode_t mode = 0644) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) < 0) {}
    ::close(fd);
}

void marked(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    write(folder / q9launcher::kScratchMarker, "made by the launcher's self-check\n");
    write(folder / "kept.txt", "x");
}

// The player's files and folders outside the data folder: marked scratch
// folders under the names the journal may name, to tempt a removal through
// a link, a file to tempt a write, and a copy of the journal.
void make_outside(const fs::path& outside, std::string_view journal) {
    std::error_code ec;
    fs::create_directories(outside, ec);
    write(outside / "file.ini", "the player's\n", 0600);
    write(outside / "journal", journal);
    const fs::path dir = outside / "dir";
    marked(dir);
    for (const char* rel : {"verbatim-check", "showroom-hd-check", "custom/Pack", "DJ", "VIDEO", "beta", "dj-check"})
        marked(dir / rel);
    for (const char* rel : {"logs", "saves", "custom-empty"}) fs::create_directories(dir / rel, ec);
    // Fixed times, so that any touch shows.
    const timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
    for (fs::recursive_directory_iterator it(outside, ec), end; !ec && it != end; it.increment(ec))
        ::utimensat(AT_FDCWD, it->path().c_str(), times, AT_SYMLINK_NOFOLLOW);
}

constexpr const char* kSlots[8] = {"launcher.ini", "pc_settings.ini", "evil",      "mods",
                                   "cars",         "cars/custom",     "languages", q9launcher::kCheckJournalName};

void make_slot(const fs::path& data, const fs::path& outside, const char* name, unsigned kind,
               std::string_view journal) {
    const fs::path at = data / name;
    std::error_code ec;
    const bool is_journal = std::string_view(name) == q9launcher::kCheckJournalName;
    if (is_journal && kind < 4) {
        write(at, journal);
        return;
    }
    switch (kind) {
        case 0: break;
        case 1: write(at, "game_dir = /games/v3\n"); break;
        case 2: fs::create_directories(at, ec); break;
        case 3: fs::create_symlink(outside / (is_journal ? "journal" : "file.ini"), at, ec); break;
        case 4: fs::create_directory_symlink(outside / "dir", at, ec); break;
        case 5: marked(at); break;
        case 6: ::mkfifo(at.c_str(), 0644); break;
        default: fs::create_symlink("launcher.ini", at, ec); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "q9fuzz-journal-XXXXXX").string();
    if (::mkdtemp(pattern.data())) g_root = pattern;
    std::atexit([] {
        std::error_code gone;
        if (!g_root.empty()) fs::remove_all(g_root, gone);
    });
    // Each put-back says what it did on standard output.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty() || size < 3) return 0;
    const uint32_t layout = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16;
    const std::string_view journal(reinterpret_cast<const char*>(data) + 3, size - 3);
    const fs::path folder = g_root / "data";
    const fs::path outside = g_root / "outside";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(outside, ec);
    make_outside(outside, journal);
    fs::create_directories(folder, ec);
    for (unsigned i = 0; i < 8; ++i) make_slot(folder, outside, kSlots[i], (layout >> (3 * i)) & 7, journal);

    const std::map<std::string, std::string> outside_before = q9test::folder_listing(outside);
    const std::map<std::string, std::string> data_before = q9test::folder_listing(folder);
    q9launcher::put_back_check_journal(folder);
    if (q9test::folder_listing(outside) != outside_before) __builtin_trap();
    const std::map<std::string, std::string> data_after = q9test::folder_listing(folder);
    const auto evil_before = data_before.find("evil");
    const auto evil_after = data_after.find("evil");
    if ((evil_before == data_before.end()) != (evil_after == data_after.end()) ||
        (evil_before != data_before.end() && evil_before->second != evil_after->second))
        __builtin_trap();
    return 0;
}
