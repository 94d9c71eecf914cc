// Installs arbitrary bytes as a mod archive into a mods folder that holds one
// mod already, and checks what the install promises: a refused archive
// writes nothing and says why; an accepted one adds exactly one folder, the
// mod's, whose every file holds the bytes of the archive entry it came from
// (as the reader gives them), counted in the result; nothing else in the
// data folder changes, no staging or set-aside folder stays, and the new
// folder can be removed again.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "asset/zip_reader.h"
#include "mod/install.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kKeptBytes = "the installed mod's own file";

struct World {
    fs::path root, archive, mods, kept;
};

void write_file(const fs::path& path, const void* data, size_t size) {
    fs::create_directories(path.parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

std::string read_file(const fs::path& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

const World& world() {
    static World* w = [] {
        auto* w = new World;
        std::string pattern = (fs::temp_directory_path() / "q9fuzz-install-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        w->root = pattern;
        w->archive = w->root / "in.zip";
        w->mods = w->root / "data" / "mods";
        w->kept = w->mods / "keep" / "data" / "DATA" / "K.BIN";
        const std::string ini = "[mod]\nid = keep\nversion = 1\napi = 3\n";
        write_file(w->mods / "keep" / "mod.ini", ini.data(), ini.size());
        write_file(w->kept, kKeptBytes, std::string(kKeptBytes).size());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(world().root, ec);
        });
        return w;
    }();
    return *w;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The name as the installer places it: '\' made '/', trailing '/' removed.
std::string normalised(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const World& w = world();
    write_file(w.archive, data, size);

    q9mod::InstallOptions options;
    options.max_file_bytes = uint64_t(1) << 20;
    options.max_total_bytes = uint64_t(8) << 20;
    options.max_entries = 2000;
    options.free_bytes = [](const fs::path&) { return uint64_t(64) << 20; };
    const q9mod::InstallResult r = q9mod::install_archive(w.archive, w.mods, options);

    // Nothing outside the mods folder changes, the installed mod stays.
    if (names_in(w.root) != std::vector<std::string>{"data", "in.zip"}) __builtin_trap();
    if (names_in(w.root / "data") != std::vector<std::string>{"mods"}) __builtin_trap();
    if (read_file(w.kept) != kKeptBytes) __builtin_trap();
    if (!r.ok) {
        if (r.problems.empty() || !r.folder.empty()) __builtin_trap();
        if (names_in(w.mods) != std::vector<std::string>{"keep"}) __builtin_trap();
        return 0;
    }
    if (!r.problems.empty() || r.id.empty() || r.id == "keep" || r.replaced) __builtin_trap();
    std::vector<std::string> expected = {"keep", r.id};
    std::sort(expected.begin(), expected.end());
    if (names_in(w.mods) != expected) __builtin_trap();

    // Every file written is an entry's bytes: the entry's name, less the one
    // top folder the pack may lie in.
    q9asset::ZipReader reader;
    if (!reader.open(w.archive)) __builtin_trap();
    std::multimap<std::string, const q9asset::ZipEntry*> by_place;
    for (const q9asset::ZipEntry& e : reader.entries) {
        const std::string normal = normalised(e.name);
        by_place.emplace(normal, &e);
        const size_t slash = normal.find('/');
        if (slash != std::string::npos) by_place.emplace(normal.substr(slash + 1), &e);
    }
    const fs::path folder = w.mods / r.id;
    uint64_t files = 0, bytes = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) __builtin_trap();
        if (S_ISDIR(st.st_mode)) continue;
        if (!S_ISREG(st.st_mode)) __builtin_trap();  // no link, no pipe, no device
        const std::string place = fs::relative(it->path(), folder).string();
        const std::string content = read_file(it->path());
        bool found = false;
        const auto [first, last] = by_place.equal_range(place);
        for (auto at = first; at != last && !found; ++at) {
            std::vector<uint8_t> entry;
            found = reader.read_all(*at->second, options.max_file_bytes, entry) &&
                    std::string(entry.begin(), entry.end()) == content;
        }
        if (!found) __builtin_trap();
        ++files;
        bytes += content.size();
    }
    if (ec || files != r.files || bytes != r.bytes || bytes > options.max_total_bytes) __builtin_trap();

    if (!q9mod::remove_tree(folder) || names_in(w.mods) != std::vector<std::string>{"keep"}) __builtin_trap();
    return 0;
}
