#include "mod/trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "mod/files.h"
#include "mod/text.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9mod::CodeSpec;
using q9mod::ScriptSpec;
using q9mod::TrustFile;

const std::string kHeader =
    "# Vantor 3 port: the mods' code you allowed to run (the launcher asks once per mod and set of files).\n"
    "# The hash covers every library in the mod (and an unsafe script's files): a change to any of them is\n"
    "# asked about again. Delete a line to be asked again.\n"
    "[trusted]\n";

std::string text_of(const fs::path& p) {
    std::vector<uint8_t> b = q9test::read_bytes(p);
    return std::string(b.begin(), b.end());
}

// The digest python3's hashlib gives for the covered files, named as
// (relative path, file) pairs: an independent make of the trust text.
std::string python_digest(const fs::path& scratch, const std::vector<std::pair<std::string, fs::path>>& files) {
    static const char* kScript =
        "import hashlib, sys\n"
        "args = sys.argv[2:]\n"
        "files = sorted((args[i].encode(), args[i + 1]) for i in range(0, len(args), 2))\n"
        "text = b'q9mod trust 2\\n'\n"
        "for rel, path in files:\n"
        "    data = open(path, 'rb').read()\n"
        "    text += rel + b'\\0' + str(len(data)).encode() + b' ' + hashlib.sha256(data).hexdigest().encode() + b'\\n'\n"
        "open(sys.argv[1], 'w').write(hashlib.sha256(text).hexdigest())\n";
    // Debian's own python3 when there is one: a version manager's shim in
    // PATH can take seconds to start.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::vector<std::string> argv = {python, "-c", kScript, (scratch / "py.out").string()};
    for (const auto& [rel, file] : files) {
        argv.push_back(rel);
        argv.push_back(file.string());
    }
    EXPECT_TRUE(q9test::run_tool(argv));
    return text_of(scratch / "py.out");
}

// Lets file times fall behind the clock, so that the cache may take the files
// on their identity (it reads again what changed in the last 100 ms).
void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

std::vector<std::string> paths(const std::vector<TrustFile>& files) {
    std::vector<std::string> out;
    for (const TrustFile& f : files) out.push_back(f.path);
    return out;
}

CodeSpec code(const std::string& linux_library) {
    CodeSpec c;
    c.present = true;
    c.linux = linux_library;
    return c;
}

ScriptSpec unsafe_script(const std::string& main) {
    ScriptSpec s;
    s.present = true;
    s.unsafe = true;
    s.main = main;
    return s;
}

TEST(Trust, LibraryNames) {
    const char* libraries[] = {"x.dll", "X.DLL", "a.so", "libx.so.1", "libx.so.1.2.3", "x.dylib", "a.so.so", "a.so.1."};
    const char* others[] = {".dll",  ".so", ".dylib", "notes.so.txt", "libx.so.", "libx.so.1a",
                            ".so.1", "so",  "x.dl",   "libso1",       "x.dylibs"};
    for (const char* n : libraries) EXPECT_TRUE(q9mod::library_file_name(n)) << n;
    for (const char* n : others) EXPECT_FALSE(q9mod::library_file_name(n)) << n;
}

TEST(Trust, NeedsTrust) {
    EXPECT_FALSE(q9mod::needs_trust(CodeSpec{}, ScriptSpec{}));
    EXPECT_TRUE(q9mod::needs_trust(code(""), ScriptSpec{}));  // a [code] section counts even naming nothing
    ScriptSpec safe;
    safe.present = true;
    EXPECT_FALSE(q9mod::needs_trust(CodeSpec{}, safe));
    EXPECT_TRUE(q9mod::needs_trust(CodeSpec{}, unsafe_script("s/m.lua")));
}

class TrustFixture : public ::testing::Test {
protected:
    void SetUp() override {
        q9test::write_bytes(mod / "mod.ini", "[mod]\nid = fast\n");
        q9test::write_bytes(mod / "bin" / "fast.plugin", q9test::pattern(3000, 1));  // declared, not library-named
        q9test::write_bytes(mod / "sub" / "x.DLL", q9test::pattern(5000, 2));
        q9test::write_bytes(mod / "libz.so.1.2", q9test::pattern(70, 3));
        q9test::write_bytes(mod / "notes.so.txt", "not a library");
        q9test::write_bytes(mod / "a-b.so", "dash");
        q9test::write_bytes(mod / "a" / "b.so", "slash");
        q9test::write_bytes(mod / "empty.so", "");
        // A link to a library file counts; a link to a folder is not walked.
        q9test::write_bytes(dir / "outside" / "real.so", "outside library");
        q9test::write_bytes(dir / "outside" / "hidden.so", "never seen");
        fs::create_symlink(dir / "outside" / "real.so", mod / "linked.so");
        fs::create_directory_symlink(dir / "outside", mod / "libs");
        // Not regular files.
        ASSERT_EQ(mkfifo((mod / "pipe.so").c_str(), 0600), 0);
        fs::create_directories(mod / "folder.so");
        settle();
    }
    std::vector<std::pair<std::string, fs::path>> covered() const {
        return {{"a-b.so", mod / "a-b.so"},
                {"a/b.so", mod / "a" / "b.so"},
                {"bin/fast.plugin", mod / "bin" / "fast.plugin"},
                {"empty.so", mod / "empty.so"},
                {"libz.so.1.2", mod / "libz.so.1.2"},
                {"linked.so", dir / "outside" / "real.so"},
                {"sub/x.DLL", mod / "sub" / "x.DLL"}};
    }
    q9test::TempDir dir;
    fs::path mod = dir / "mods" / "fast";
};

TEST_F(TrustFixture, CoveredFilesAndDigest) {
    std::vector<TrustFile> files;
    std::string err;
    ASSERT_TRUE(q9mod::trust_files(mod, code("bin\\fast.plugin"), ScriptSpec{}, files, &err)) << err;
    EXPECT_EQ(paths(files), (std::vector<std::string>{"a-b.so", "a/b.so", "bin/fast.plugin", "empty.so", "libz.so.1.2",
                                                      "linked.so", "sub/x.DLL"}));
    EXPECT_EQ(files[2].size, 3000u);
    EXPECT_EQ(files[3].size, 0u);
    EXPECT_EQ(files[3].sha256, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    const std::string digest = q9mod::trust_digest(mod, code("bin/fast.plugin"), ScriptSpec{});
    EXPECT_EQ(digest, python_digest(dir.path(), covered()));
    EXPECT_EQ(q9mod::trust_digest(files), digest);
    std::vector<TrustFile> reversed(files.rbegin(), files.rend());
    EXPECT_EQ(q9mod::trust_digest(reversed), digest);
    EXPECT_EQ(q9mod::library_digest(mod / "sub" / "x.DLL"), files[6].sha256);
    EXPECT_EQ(q9mod::library_digest(mod / "missing.so"), "");

    // notes.so.txt is not covered; a changed byte in a library, or a new
    // library anywhere, is.
    q9test::write_bytes(mod / "notes.so.txt", "changed");
    EXPECT_EQ(q9mod::trust_digest(mod, code("bin/fast.plugin"), ScriptSpec{}), digest);
    std::vector<uint8_t> dll = q9test::pattern(5000, 2);
    dll[4321] ^= 1;
    q9test::write_bytes(mod / "sub" / "x.DLL", dll);
    const std::string changed = q9mod::trust_digest(mod, code("bin/fast.plugin"), ScriptSpec{});
    EXPECT_NE(changed, digest);
    auto files_now = covered();
    EXPECT_EQ(changed, python_digest(dir.path(), files_now));
    q9test::write_bytes(mod / "extra" / "helper.so", "helper");
    files_now.push_back({"extra/helper.so", mod / "extra" / "helper.so"});
    const std::string added = q9mod::trust_digest(mod, code("bin/fast.plugin"), ScriptSpec{});
    EXPECT_NE(added, changed);
    EXPECT_EQ(added, python_digest(dir.path(), files_now));
}

TEST_F(TrustFixture, UnsafeScriptFiles) {
    q9test::write_bytes(mod / "scripts" / "main.lua", "print(1)");
    q9test::write_bytes(mod / "scripts" / "lib" / "util.lua", "return {}");
    q9test::write_bytes(mod / "scriptsx" / "other.lua", "no");
    std::vector<TrustFile> files;
    ASSERT_TRUE(q9mod::trust_files(mod, CodeSpec{}, unsafe_script("scripts/main.lua"), files));
    EXPECT_EQ(paths(files), (std::vector<std::string>{"mod.ini", "scripts/lib/util.lua", "scripts/main.lua"}));
    // A main script outside any folder covers only mod.ini.
    ASSERT_TRUE(q9mod::trust_files(mod, CodeSpec{}, unsafe_script("main.lua"), files));
    EXPECT_EQ(paths(files), std::vector<std::string>{"mod.ini"});
    // A safe script needs nothing.
    ScriptSpec safe = unsafe_script("scripts/main.lua");
    safe.unsafe = false;
    ASSERT_TRUE(q9mod::trust_files(mod, CodeSpec{}, safe, files));
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(q9mod::trust_digest(mod, CodeSpec{}, safe), "");
}

TEST_F(TrustFixture, NothingToHashAndFailures) {
    q9test::TempDir other;
    q9test::write_bytes(other / "mod.ini", "[mod]\n");
    q9test::write_bytes(other / "readme.txt", "x");
    std::vector<TrustFile> files;
    ASSERT_TRUE(q9mod::trust_files(other.path(), code("missing.so"), ScriptSpec{}, files));
    EXPECT_TRUE(files.empty());
    const std::string digest = q9mod::trust_digest(other.path(), code("missing.so"), ScriptSpec{});
    EXPECT_EQ(digest, "");
    std::string err;
    EXPECT_FALSE(q9mod::add_trust(dir.path(), digest, "fast", "1", &err));
    EXPECT_EQ(err, "no digest of the mod's code");

    EXPECT_FALSE(q9mod::trust_files(dir / "nowhere", code("a.so"), ScriptSpec{}, files, &err));
    EXPECT_EQ(err, "cannot list " + (dir / "nowhere").string() + ": No such file or directory");
    EXPECT_EQ(q9mod::trust_digest(dir / "nowhere", code("a.so"), ScriptSpec{}), "");

    // A covered file whose bytes cannot be read: /proc/self/mem claims to be
    // a regular file, but its first page is never mapped.
    fs::create_symlink("/proc/self/mem", mod / "broken.so");
    files.push_back({"stale", 0, ""});
    EXPECT_FALSE(q9mod::trust_files(mod, code(""), ScriptSpec{}, files, &err));
    EXPECT_EQ(err, "cannot read broken.so");
    EXPECT_TRUE(files.empty());
}

TEST(TrustConsent, FileBytesAndLookups) {
    q9test::TempDir dir;
    const fs::path data = dir / "data";
    const fs::path file = q9mod::trust_file(data);
    EXPECT_EQ(file, data / "mods-trusted.ini");
    const std::string d1(64, 'a');
    const std::string d2 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

    EXPECT_FALSE(q9mod::trusted(data, "fast", d1));
    std::string err;
    ASSERT_TRUE(q9mod::add_trust(data, d1, "fast", "1.2", &err)) << err;
    EXPECT_EQ(text_of(file), kHeader + d1 + " = fast 1.2\n");
    EXPECT_TRUE(q9mod::trusted(data, "fast", d1));
    EXPECT_FALSE(q9mod::trusted(data, "Fast", d1));
    EXPECT_FALSE(q9mod::trusted(data, "fast", d2));
    EXPECT_FALSE(q9mod::trusted(data, "fast", d1.substr(1)));
    EXPECT_FALSE(q9mod::trusted(data, "", d1));

    // The same consent again leaves the file byte for byte as it was.
    fs::copy_file(file, dir / "before.ini");
    ASSERT_TRUE(q9mod::add_trust(data, d1, "fast", "9.9", &err)) << err;
    EXPECT_TRUE(q9test::run_tool({"cmp", (dir / "before.ini").string(), file.string()}));

    // Lines the player or another version wrote: upper-case hex, no version,
    // several words after the id; a last line without LF gets one.
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
    q9test::write_bytes(file, "[trusted]\n  " + upper + "\t=  other  \n" + std::string(64, 'b') +
                                  " = third 1.0 and more words\n" + std::string(64, 'c') + " = last 2");
    EXPECT_TRUE(q9mod::trusted(data, "other", d2));
    EXPECT_FALSE(q9mod::trusted(data, "other", upper));  // the digest asked for is compared as given
    EXPECT_TRUE(q9mod::trusted(data, "third", std::string(64, 'b')));
    EXPECT_TRUE(q9mod::trusted(data, "last", std::string(64, 'c')));
    ASSERT_TRUE(q9mod::add_trust(data, d1, "fast", "1\r\n2", &err)) << err;
    EXPECT_EQ(text_of(file), "[trusted]\n  " + upper + "\t=  other  \n" + std::string(64, 'b') +
                                 " = third 1.0 and more words\n" + std::string(64, 'c') + " = last 2\n" + d1 +
                                 " = fast 12\n");
    // An empty file starts again from the header; an empty version leaves
    // the line ending in its space.
    q9test::write_bytes(file, "");
    ASSERT_TRUE(q9mod::add_trust(data, d2, "fast", "", &err)) << err;
    EXPECT_EQ(text_of(file), kHeader + d2 + " = fast \n");

    EXPECT_FALSE(q9mod::add_trust(data, "", "fast", "1", &err));
    EXPECT_EQ(err, "no digest of the mod's code");
    EXPECT_FALSE(q9mod::add_trust(data, std::string(63, 'a') + "\n", "fast", "1", &err));
    EXPECT_EQ(err, "no digest of the mod's code");
    EXPECT_FALSE(q9mod::add_trust(data, d1, "Fast", "1", &err));
    EXPECT_EQ(err, "not a mod id");
    EXPECT_FALSE(q9mod::add_trust(data, d1, "a\nb", "1", &err));
    EXPECT_EQ(err, "not a mod id");
}

TEST(TrustConsent, UnreadableFileIsRefusedAndKept) {
    q9test::TempDir dir;
    const fs::path file = q9mod::trust_file(dir.path());
    const std::string d(64, 'a');
    std::string err;

    // A folder in the file's place.
    q9test::write_bytes(file / "mine.txt", "keep");
    EXPECT_FALSE(q9mod::trusted(dir.path(), "fast", d));
    EXPECT_FALSE(q9mod::add_trust(dir.path(), d, "fast", "1", &err));
    EXPECT_EQ(err, file.string() + " is not a regular file, so it is not replaced");
    EXPECT_EQ(text_of(file / "mine.txt"), "keep");
    fs::remove_all(file);

    // A FIFO: nothing waits for a writer.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(q9mod::trusted(dir.path(), "fast", d));
    EXPECT_FALSE(q9mod::add_trust(dir.path(), d, "fast", "1", &err));
    EXPECT_EQ(err, file.string() + " is not a regular file, so it is not replaced");
    EXPECT_TRUE(fs::is_fifo(file));
    fs::remove(file);

    // Over the 16 MiB cap: its consents stay as they are.
    std::string big = kHeader + std::string(64, 'b') + " = other 1\n";
    big += std::string(q9mod::kSmallFileCap + 1 - big.size(), '#');
    q9test::write_bytes(file, big);
    EXPECT_FALSE(q9mod::trusted(dir.path(), "other", std::string(64, 'b')));
    EXPECT_FALSE(q9mod::add_trust(dir.path(), d, "fast", "1", &err));
    EXPECT_EQ(err, file.string() + " is larger than 16777216 bytes, so it is not replaced");
    EXPECT_EQ(fs::file_size(file), q9mod::kSmallFileCap + 1);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(TrustFixture, CacheHashesOnlyWhatChanged) {
    const CodeSpec c = code("bin/fast.plugin");
    uint64_t all = 0;
    for (const auto& [rel, file] : covered()) all += fs::file_size(file);

    q9mod::TrustCache cache;
    const std::string digest = q9mod::trust_digest(cache, mod, c, ScriptSpec{});
    EXPECT_EQ(digest, q9mod::trust_digest(mod, c, ScriptSpec{}));
    EXPECT_EQ(cache.hashed_bytes, all);

    // Nothing changed: a walk, no reading.
    EXPECT_EQ(q9mod::trust_digest(cache, mod, c, ScriptSpec{}), digest);
    EXPECT_EQ(cache.hashed_bytes, all);

    // One library rewritten with one more byte: only it is hashed again.
    q9test::write_bytes(mod / "libz.so.1.2", q9test::pattern(71, 3));
    settle();
    const std::string changed = q9mod::trust_digest(cache, mod, c, ScriptSpec{});
    EXPECT_NE(changed, digest);
    EXPECT_EQ(changed, q9mod::trust_digest(mod, c, ScriptSpec{}));
    EXPECT_EQ(cache.hashed_bytes, all + 71);

    // Same size, new bytes: the times and the inode tell.
    std::vector<uint8_t> dll = q9test::pattern(5000, 2);
    dll[0] ^= 0xFF;
    q9test::write_bytes(mod / "sub" / "x.DLL", dll);
    settle();
    EXPECT_EQ(q9mod::trust_digest(cache, mod, c, ScriptSpec{}), q9mod::trust_digest(mod, c, ScriptSpec{}));
    EXPECT_EQ(cache.hashed_bytes, all + 71 + 5000);

    // A removed library is forgotten and the digest follows.
    fs::remove(mod / "a-b.so");
    EXPECT_EQ(q9mod::trust_digest(cache, mod, c, ScriptSpec{}), q9mod::trust_digest(mod, c, ScriptSpec{}));
    EXPECT_EQ(cache.hashed_bytes, all + 71 + 5000);
    EXPECT_EQ(cache.folders[mod].size(), 6u);

    // A file changed just now is read again on the next call, since its
    // times could still stay the same through another change. Its time is
    // put ahead of the clock so that it still counts as just changed however
    // slowly a loaded machine gets to the second call.
    q9test::write_bytes(mod / "empty.so", "x");
    fs::last_write_time(mod / "empty.so", fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(q9mod::trust_digest(cache, mod, c, ScriptSpec{}), q9mod::trust_digest(mod, c, ScriptSpec{}));
    EXPECT_EQ(cache.hashed_bytes, all + 71 + 5000 + 1);
    EXPECT_EQ(q9mod::trust_digest(cache, mod, c, ScriptSpec{}), q9mod::trust_digest(mod, c, ScriptSpec{}));
    EXPECT_EQ(cache.hashed_bytes, all + 71 + 5000 + 2);
}

TEST_F(TrustFixture, CodeTrustedThroughTheCache) {
    const fs::path data = dir / "data";
    q9mod::Mod m;
    m.folder = mod;
    m.manifest.id = "fast";
    m.manifest.version = "1.0";
    m.manifest.code = code("bin\\fast.plugin");
    EXPECT_EQ(q9mod::mod_library_path(m), mod / "bin" / "fast.plugin");

    q9mod::TrustCache cache;
    EXPECT_FALSE(q9mod::code_trusted(cache, data, m));
    std::string err;
    ASSERT_TRUE(q9mod::add_trust(data, q9mod::trust_digest(mod, m.manifest.code, ScriptSpec{}), "fast", "1.0", &err))
        << err;
    EXPECT_TRUE(q9mod::code_trusted(cache, data, m));
    const uint64_t hashed = cache.hashed_bytes;
    EXPECT_TRUE(q9mod::code_trusted(cache, data, m));
    EXPECT_EQ(cache.hashed_bytes, hashed);

    // A changed library asks again; the player deleting the line too.
    q9test::write_bytes(mod / "extra.so", "new");
    EXPECT_FALSE(q9mod::code_trusted(cache, data, m));
    fs::remove(mod / "extra.so");
    EXPECT_TRUE(q9mod::code_trusted(cache, data, m));
    q9test::write_bytes(q9mod::trust_file(data), kHeader);
    EXPECT_FALSE(q9mod::code_trusted(cache, data, m));

    // Nothing to load, or no code at all: nothing to ask.
    m.manifest.code.linux = "missing.so";
    EXPECT_TRUE(q9mod::code_trusted(cache, data, m));
    m.manifest.code.linux.clear();
    EXPECT_EQ(q9mod::mod_library_path(m), fs::path());
    EXPECT_TRUE(q9mod::code_trusted(cache, data, m));
    m.manifest.code = CodeSpec{};
    EXPECT_TRUE(q9mod::code_trusted(cache, data, m));
    // An unsafe script is asked about whatever its files.
    m.manifest.script = unsafe_script("scripts/main.lua");
    EXPECT_FALSE(q9mod::code_trusted(cache, data, m));
}

// Two launchers allowing mods' code at once, each many consents of its own:
// every consent either gave is in the file at the end.
TEST(TrustConsent, TwoProcessesAddingAtOnceKeepEveryConsent) {
    q9test::TempDir dir;
    constexpr int kEach = 40;
    const auto digest = [](int writer, int i) {
        std::string d(64, '0');
        d[0] = char('a' + writer);
        const std::string n = std::to_string(i);
        d.replace(64 - n.size(), n.size(), n);
        return d;
    };
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failed = 0;
            for (int i = 0; i < kEach; ++i) {
                std::string err;
                if (!q9mod::add_trust(dir.path(), digest(writer, i), "fast", "1", &err)) ++failed;
            }
            _exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a consent was refused";
    }
    int lost = 0;
    for (int writer = 0; writer < 2; ++writer) {
        for (int i = 0; i < kEach; ++i) lost += q9mod::trusted(dir.path(), "fast", digest(writer, i)) ? 0 : 1;
    }
    EXPECT_EQ(lost, 0) << "of " << 2 * kEach;
    EXPECT_FALSE(fs::exists(q9mod::trust_file(dir.path()).string() + ".lock"));
}

}  // namespace
