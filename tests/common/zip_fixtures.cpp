/*
 * Builds a folder of zip archives by running the zip and python3 command line tools over small
 * file trees it writes first, and finds and patches fields in the bytes of such archives. The
 * first call to fixtures() does the building; later calls get the same folder back, so a test that
 * wants a damaged archive should patch a copy in memory. The lookups lean on each other:
 * data_start() needs local_header(), which needs central_header(), and each passes npos on when
 * the name is not found.
 */
#include "tests/common/zip_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace q9test::zipfix {

namespace {

// zip run in a folder, as a player would run it there.
void zip_in(const fs::path& dir, std::vector<std::string> args) {
    // env -C changes the folder for the child alone, so the test process keeps its own working
    // folder and the archive stores names relative to `dir`.
    std::vector<std::string> argv = {"env", "-C", dir.string(), "LANG=C", "zip", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string shown;
    for (const std::string& a : args) shown += " " + a;
    EXPECT_TRUE(q9test::run_tool(argv)) << "zip" << shown;
}

void sh_in(const fs::path& dir, const std::string& script) {
    EXPECT_TRUE(q9test::run_tool({"env", "-C", dir.string(), "LANG=C", "sh", "-c", script})) << script;
}

// The i / 5 term shifts the cycle of eight words after every five: i = 0 to 5 picks words 0, 7, 6,
// 5, 4, 4. The text is the same on each run, and the last word is cut to give exactly `bytes`
// characters.
std::string words(size_t bytes) {
    static const char* kWords[] = {"lap ", "brake ", "steer ", "boost ", "drift ", "pit ", "grid ", "flag\n"};
    std::string out;
    for (size_t i = 0; out.size() < bytes; ++i) out += kWords[(i * 7 + i / 5) % 8];
    out.resize(bytes);
    return out;
}

// The mod's files, laid out below `root`.
void write_mod(const fs::path& root) {
    q9test::write_bytes(root / "mod.ini", "[mod]\nid = toolmod\nname = Tool Mod\nversion = 2.1\napi = 3\n");
    q9test::write_bytes(root / "data" / "DATA" / "GLOBALUS.BIN", q9test::pattern(70000, 11));
    q9test::write_bytes(root / "data" / "PVEH" / "CAR.VGV", words(50000));
    // Left empty, so an archive can show this folder only through an entry of its own.
    fs::create_directories(root / "data" / "SOUND");
    q9test::write_bytes(root / "readme.txt", "A mod made with Info-ZIP.\n");
}

// The static TempDir outlives the call, which keeps the returned path valid for later tests.
// Archives go to the parent of the folder being zipped, so that "." never takes in the archive
// itself.
fs::path build() {
    static q9test::TempDir dir;
    const fs::path out = dir.path();

    const fs::path t = out / "tree";
    write_mod(t);
    zip_in(t, {"-0", "-r", "../stored.zip", "."});
    zip_in(t, {"-9", "-r", "../best.zip", "."});

    const fs::path w = out / "wrap";
    write_mod(w / "MyMod");
    q9test::write_bytes(w / "__MACOSX" / "MyMod" / "._mod.ini", "AppleDouble twin of mod.ini");
    q9test::write_bytes(w / "__MACOSX" / "MyMod" / "data" / "DATA" / "._GLOBALUS.BIN", "AppleDouble twin");
    zip_in(w, {"-9", "-r", "../wrapped.zip", "MyMod", "__MACOSX"});

    const fs::path m = out / "misc";
    q9test::write_bytes(m / "mod.ini", "[mod]\nid = misc\nversion = 1\napi = 3\n");
    q9test::write_bytes(m / "secret.txt", "a secret of the mod\n");
    q9test::write_bytes(m / "words.txt", words(8192));
    q9test::write_bytes(m / "noise.bin", q9test::pattern(300000, 5));
    std::error_code ec;
    // The target is relative, so the link resolves inside this folder; -y below stores the link
    // itself, where zip would otherwise follow it.
    fs::create_symlink("mod.ini", m / "lnk", ec);
    EXPECT_FALSE(ec) << ec.message();
    q9test::write_bytes(m / "\xE9.txt", "latin-1 name\n");
    zip_in(m, {"-y", "../symlink.zip", "mod.ini", "lnk"});
    zip_in(m, {"-P", "secret", "../enc.zip", "mod.ini", "secret.txt"});
    zip_in(m, {"-Z", "bzip2", "../bz.zip", "words.txt"});
    zip_in(m, {"-fz", "../z64.zip", "mod.ini"});
    zip_in(m, {"-s", "64k", "../split.zip", "noise.bin"});
    zip_in(m, {"../e9.zip", "\xE9.txt"});
    // zip adds to an archive that already exists, so these four calls build one file, each with
    // options that apply to its own entry only.
    zip_in(m, {"../bad_pack.zip", "mod.ini"});
    zip_in(m, {"-y", "../bad_pack.zip", "lnk"});
    zip_in(m, {"-P", "secret", "../bad_pack.zip", "secret.txt"});
    zip_in(m, {"-Z", "bzip2", "../bad_pack.zip", "words.txt"});
    // Standard output a pipe: zip cannot seek back and writes a data descriptor.
    sh_in(m, "printf 'piped through zip\\n' | zip -q -fz- - - | cat > ../pipe.zip");

    const fs::path c = out / "crc";
    q9test::write_bytes(c / "mod.ini", "[mod]\nid = crc\nversion = 1\napi = 3\n");
    q9test::write_bytes(c / "data" / "a.bin", q9test::pattern(40000, 21));
    q9test::write_bytes(c / "data" / "b.bin", q9test::pattern(40000, 22));
    q9test::write_bytes(c / "data" / "c.bin", q9test::pattern(40000, 23));
    // With -0 the data is stored as it is, so byte k of a file lies at data_start() + k.
    zip_in(c, {"-0", "../crc3.zip", "mod.ini", "data/a.bin", "data/b.bin", "data/c.bin"});

    EXPECT_TRUE(q9test::run_tool({"python3", std::string(Q9_ZIP_FIXTURES_SCRIPT), out.string()}));
    return out;
}

}  // namespace

// The static runs build() once, so a failing tool is reported in the test that called first and is
// not tried again for later ones.
const fs::path& fixtures() {
    static const fs::path dir = build();
    return dir;
}

fs::path tree() { return fixtures() / "tree"; }

uint32_t get32(const std::vector<uint8_t>& zip, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= zip.size()) std::memcpy(&v, zip.data() + at, 4);
    return v;
}

// Low byte first, as zip stores numbers: 0x1234 becomes 34 12. at() throws past the end.
void put16(std::vector<uint8_t>& zip, size_t at, uint16_t value) {
    zip.at(at) = uint8_t(value);
    zip.at(at + 1) = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& zip, size_t at, uint32_t value) {
    put16(zip, at, uint16_t(value));
    put16(zip, at + 2, uint16_t(value >> 16));
}

// Searches backwards from the last place the 22 fixed bytes fit; a comment of 5 bytes puts the
// record five steps further down. The test for 0 comes before the decrement because size_t would
// wrap.
size_t end_record(const std::vector<uint8_t>& zip) {
    for (size_t at = zip.size() >= 22 ? zip.size() - 22 : 0;; --at) {
        if (get32(zip, at) == 0x06054b50) return at;
        if (at == 0) return npos;
    }
}

// Tries each offset instead of following the end record, so it still works when that record is cut
// off or patched. With duplicate names the first header wins.
size_t central_header(const std::vector<uint8_t>& zip, const std::string& name) {
    for (size_t at = 0; at + 46 <= zip.size(); ++at) {
        if (get32(zip, at) != 0x02014b50) continue;
        const size_t n = size_t(zip[at + 28] | zip[at + 29] << 8);
        if (at + 46 + n > zip.size()) continue;
        if (std::string(zip.begin() + long(at) + 46, zip.begin() + long(at + 46 + n)) == name) return at;
    }
    return npos;
}

// Gives the offset as recorded at byte 42 of the central header, without checking what stands
// there.
size_t local_header(const std::vector<uint8_t>& zip, const std::string& name) {
    const size_t central = central_header(zip, name);
    return central == npos ? npos : get32(zip, central + 42);
}

// The lengths come from the local header, since its extra field may differ from the central one: a
// 7 byte name and 28 bytes of extra field put the data at local + 65.
size_t data_start(const std::vector<uint8_t>& zip, const std::string& name) {
    const size_t local = local_header(zip, name);
    if (local == npos) return npos;
    return local + 30 + size_t(zip.at(local + 26) | zip.at(local + 27) << 8) +
           size_t(zip.at(local + 28) | zip.at(local + 29) << 8);
}

}  // namespace q9test::zipfix
