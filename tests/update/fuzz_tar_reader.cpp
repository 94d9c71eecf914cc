// The tar reader on any archive bytes: the input is a tar stream, gzipped
// here so that the fuzzer works on the tar structure (a first byte of 0x1F
// passes the bytes through as a gzip stream of their own). It never crashes
// and writes nothing outside its files folder, which lies on a tmpfs.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "asset/remove_tree.h"
#include "update/package_reader.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> gzip_of(const uint8_t* data, size_t size) {
    z_stream z{};
    std::vector<uint8_t> out(compressBound(uLong(size)) + 64);
    if (deflateInit2(&z, 1, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const fs::path& base() {
    static const fs::path b = [] {
        fs::path shm = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path p = shm / ("q9-fuzz-tar-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes =
        size > 0 && data[0] == 0x1F ? std::vector<uint8_t>(data, data + size) : gzip_of(data, size);
    const fs::path pkg = base() / "p.tar.gz", files = base() / "files";
    FILE* f = std::fopen(pkg.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    q9asset::remove_tree(files);
    fs::create_directories(files);
    q9launcher::installer::Limits limits{1 << 20, 4 << 20, 200};
    q9launcher::installer::EntryCheck check(limits);
    std::string err = q9launcher::installer::read_tar_gz(pkg, files, check);
    // Nothing may land beside the files folder.
    for (const auto& e : fs::directory_iterator(base()))
        if (e.path() != pkg && e.path() != files) std::abort();
    if (err.empty() && check.file_list.empty()) std::abort();
    return 0;
}
