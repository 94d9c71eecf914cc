// Shared by the disc benchmarks: a ~500 MB game-like tree made at run time in
// /tmp (kept between runs), its ISO made by xorriso, and helpers to time reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "asset/disc.h"

namespace bench_disc {

namespace fs = std::filesystem;

inline size_t total_mb() {
    const char* v = std::getenv("Q9_BENCH_DISC_MB");
    long mb = v ? std::atol(v) : 500;
    return size_t(mb > 8 ? mb : 8);
}

inline std::string work_dir() { return "/tmp/q9-bench-disc-" + std::to_string(total_mb()); }

inline bool sh(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Files of 1 to 16 MB of moderately compressible bytes (about 4 bits of
// entropy each, like much game data), in a few folders.
inline std::vector<std::string> make_tree(const fs::path& src) {
    std::vector<std::string> rels;
    uint64_t x = 88172645463325252ull;
    size_t left = total_mb() << 20;
    for (int i = 0; left > 0; ++i) {
        size_t n = std::min(left, size_t(1 + (i * 7) % 16) << 20);
        left -= n;
        char name[64];
        std::snprintf(name, sizeof name, "DIR%d/FILE%03d.BIN", i % 5, i);
        rels.push_back(name);
        fs::path p = src / name;
        if (fs::exists(p) && fs::file_size(p) == n) continue;
        fs::create_directories(p.parent_path());
        std::vector<uint8_t> bytes(n);
        for (size_t k = 0; k < n; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            bytes[k] = uint8_t('A' + (x >> 60));
        }
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(n));
    }
    return rels;
}

// The tree and its ISO under work_dir(); returns the file list (relative paths).
inline std::vector<std::string> make_iso(std::string* iso) {
    const fs::path dir = work_dir();
    fs::create_directories(dir);
    std::vector<std::string> rels = make_tree(dir / "src");
    *iso = (dir / "disc.iso").string();
    if (!fs::exists(*iso)) {
        std::fprintf(stderr, "making %s\n", iso->c_str());
        if (!sh("SOURCE_DATE_EPOCH=1700000000 xorriso -as mkisofs -quiet -iso-level 3 -o '" + *iso + ".tmp' '" +
                (dir / "src").string() + "' 2>/dev/null && mv '" + *iso + ".tmp' '" + *iso + "'")) {
            std::fprintf(stderr, "xorriso failed\n");
            std::exit(1);
        }
    }
    return rels;
}

// A raw mode 1 CD image of the ISO (sync and header; EDC/ECC left zero).
inline std::string make_bin(const std::string& iso) {
    const std::string bin = work_dir() + "/disc.bin";
    if (fs::exists(bin)) return bin;
    std::ifstream in(iso, std::ios::binary);
    std::ofstream out(bin + ".tmp", std::ios::binary);
    std::vector<char> sector(2048), raw(2352);
    for (uint32_t n = 0; in.read(sector.data(), 2048); ++n) {
        std::fill(raw.begin(), raw.end(), 0);
        std::fill(raw.begin() + 1, raw.begin() + 11, char(0xFF));
        const uint32_t f = n + 150;
        auto bcd = [](uint32_t v) { return char((v / 10) << 4 | (v % 10)); };
        raw[12] = bcd(f / 75 / 60);
        raw[13] = bcd(f / 75 % 60);
        raw[14] = bcd(f % 75);
        raw[15] = 1;
        std::copy(sector.begin(), sector.end(), raw.begin() + 16);
        out.write(raw.data(), 2352);
    }
    out.close();
    fs::rename(bin + ".tmp", bin);
    return bin;
}

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Reads the host file start to end in 1 MiB pieces; bytes read.
inline uint64_t plain_read(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::vector<uint8_t> buf(1 << 20);
    uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(fd, buf.data(), buf.size());
        if (got <= 0) break;
        total += uint64_t(got);
    }
    ::close(fd);
    return total;
}

// Reads every file below image through File::read_at in 1 MiB pieces;
// bytes read, or 0 when a read fails.
inline uint64_t layer_read(const std::string& image, const std::vector<std::string>& rels) {
    std::vector<uint8_t> buf(1 << 20);
    uint64_t total = 0;
    for (const std::string& rel : rels) {
        q9asset::disc::File f;
        if (!f.open(image + "/" + rel)) return 0;
        for (uint64_t at = 0; at < f.size();) {
            int64_t got = f.read_at(at, buf.data(), buf.size());
            if (got <= 0) return 0;
            at += uint64_t(got);
            total += uint64_t(got);
        }
    }
    return total;
}

}  // namespace bench_disc
