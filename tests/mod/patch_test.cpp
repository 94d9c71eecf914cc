// File hashes, .q9patch reading and applying, and the patch cache.
#include "mod/patch.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/game_check.h"
#include "mod/text.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "tests/mod/patch_support.h"

namespace {

namespace fs = std::filesystem;
using q9test::PatchOps;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

uint64_t fnv(const std::vector<uint8_t>& b) { return q9mod::fnv1a64(b.data(), b.size()); }

TEST(Fnv1a64, OneRoutineForTheModsAndTheGameCheck) {
    // The mods' hash is the game check's own function, with the start state.
    uint64_t (*mods)(const void*, size_t, uint64_t) = &q9mod::fnv1a64;
    uint64_t (*game)(const void*, size_t, uint64_t) = &q9launcher::fnv1a64;
    // Function pointers compare equal when they name the same function, so a second routine that
    // merely gives the same results would not pass.
    EXPECT_EQ(mods, game);
    // With no bytes to mix in, the result is the start state itself.
    EXPECT_EQ(q9mod::fnv1a64("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(q9mod::fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(q9mod::fnv1a64("foobar", 6), 0x85944171f73967e8ull);
    // The third argument continues an earlier hash: the state after "foo", fed "bar", must equal
    // the hash of "foobar" in one call.
    EXPECT_EQ(q9mod::fnv1a64("bar", 3, q9mod::fnv1a64("foo", 3)), 0x85944171f73967e8ull);
    EXPECT_EQ(q9mod::hex64(q9mod::fnv1a64("a", 1)), "af63dc4c8601ec8c");
}

TEST(HashFile, AgreesWithPythonAtPieceEdges) {
    q9test::TempDir tmp;
    const size_t mib = size_t(1) << 20;
    // The sizes lie on both sides of 1 MiB, where a reader that works in pieces of that size needs
    // a second piece for a single byte.
    for (size_t n : {size_t(0), size_t(1), mib, mib + 1}) {
        const fs::path file = tmp / ("f" + std::to_string(n));
        q9test::write_bytes(file, q9test::pattern(n, uint32_t(n) + 3));
        // 7 is none of the sizes tested, so a call that leaves `size` unset is noticed even for
        // the empty file.
        uint64_t h = 0, size = 7;
        ASSERT_TRUE(q9mod::hash_file(file, h, size)) << n;
        EXPECT_EQ(size, n);
        // If the Python tool fails, its text is empty and cannot equal the 16 hex digits, so a
        // broken tool fails the test instead of passing it.
        EXPECT_EQ(q9mod::hex64(h), q9test::q9patch_py({"fnv", file.string()})) << n << " bytes";
    }
    // Values to be recognised afterwards: the three failing calls below must leave both outputs as
    // they are.
    uint64_t h = 1, size = 2;
    EXPECT_FALSE(q9mod::hash_file(tmp / "missing", h, size));
    EXPECT_FALSE(q9mod::hash_file(tmp.path(), h, size)) << "a folder is not read";
    // Opening a FIFO for reading normally blocks until a writer appears. None does here, so a
    // plain blocking open would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
    EXPECT_FALSE(q9mod::hash_file(tmp / "fifo", h, size)) << "a FIFO is refused, never waited on";
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(size, 2u);
}

TEST(ReadVarint, TenBytesHoldBit63AndNoMore) {
    // Nine continuation bytes with zero payload cover bits 0 to 62, so the lowest bit of the tenth
    // byte is bit 63.
    std::vector<uint8_t> v(9, 0x80);
    v.push_back(1);
    size_t pos = 0;
    uint64_t value = 0;
    ASSERT_TRUE(q9mod::read_varint(v, pos, value));
    EXPECT_EQ(value, uint64_t(1) << 63);
    EXPECT_EQ(pos, 10u);
    // A 2 in the tenth byte would be bit 64, which a uint64_t cannot hold. It must be refused, not
    // dropped.
    v.back() = 2;
    pos = 0;
    EXPECT_FALSE(q9mod::read_varint(v, pos, value));
    v = {0xFF, 0xFF};  // runs past the end
    pos = 0;
    EXPECT_FALSE(q9mod::read_varint(v, pos, value));
    // 0x65 + (0x0E << 7) + (0x26 << 14) = 101 + 1,792 + 622,592 = 624,485. The 0x55 belongs to
    // whatever comes next, so the position stops at 3.
    v = {0xE5, 0x8E, 0x26, 0x55};
    pos = 0;
    ASSERT_TRUE(q9mod::read_varint(v, pos, value));
    EXPECT_EQ(value, 624485u);
    EXPECT_EQ(pos, 3u);
}

// Every text and edge of the format, in one table. `info` is what
// read_patch_info says, `apply` what apply_patch says (empty: success).
TEST(Patch, HandBuiltTable) {
    const std::vector<uint8_t> src = bytes_of("0123456789abcdef");  // 16 bytes
    const uint64_t ss = src.size(), sf = fnv(src);
    const std::vector<uint8_t> empty;
    auto target_of = [&](const std::string& t) { return bytes_of(t); };
    // A ten-byte varint whose first nine bytes carry no set payload bits, so `last` alone decides
    // between bit 63 and overflow.
    auto ten_byte = [](uint8_t last) {
        std::vector<uint8_t> v(9, 0x80);
        v.push_back(last);
        return v;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> patch;
        std::string info;   // read_patch_info's reason
        std::string apply;  // apply_patch's reason
        // Compared only when apply_patch succeeds, so the refused cases leave it empty.
        std::vector<uint8_t> result;
    };
    // read_patch_info gets no source, yet must give this reason too: a run is judged against the
    // source size in the header. With 16 bytes, offset 12 and length 4 end exactly at the end,
    // while length 5 reaches 17 and is refused.
    const std::string bad_copy = "q9patch: a COPY run outside the source";
    const std::string cut_insert = "q9patch: an INSERT op is cut off";
    // Many refused cases carry a target hash of 0 that does not fit their ops. That does no harm,
    // since the expected reason comes up before a result could be hashed. Where just the target
    // hash is wrong, `info` is empty and `apply` is not: the hash can be checked only against
    // built bytes.
    std::vector<Case> cases = {
        {"48 bytes, a valid header alone",
         q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {}),
         "not a q9patch file",
         "not a q9patch file",
         {}},
        {"not the magic",
         [&] {
             // The END op makes this patch 49 bytes long, so it is not refused for its length as
             // the 48-byte case above may be; the changed last magic byte is the one difference
             // from a valid patch.
             auto p = q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {0});
             p[7] = '!';
             return p;
         }(),
         "not a q9patch file",
         "not a q9patch file",
         {}},
        {"version 2",
         q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {0}, 2),
         "q9patch version 2 (this port reads version 1)",
         "q9patch version 2 (this port reads version 1)",
         {}},
        {"version 4294967295",
         q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {0}, 0xFFFFFFFFu),
         "q9patch version 4294967295 (this port reads version 1)",
         "q9patch version 4294967295 (this port reads version 1)",
         {}},
        {"flags",
         q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {0}, 1, 4),
         "q9patch flags not 0 (made by a newer tool)",
         "q9patch flags not 0 (made by a newer tool)",
         {}},
        {"header and END, target 0", q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {0}), "", "", {}},
        {"empty target with another hash",
         q9test::patch_bytes(ss, sf, 0, 5, {0}),
         "",
         "q9patch: the result does not match the target hash",
         {}},
        {"COPY of length 0",
         q9test::patch_bytes(ss, sf, 1, 0, PatchOps().copy(0, 0).end().bytes),
         bad_copy,
         bad_copy,
         {}},
        {"COPY ending at the source's end", q9test::patch_between(src, target_of("cdef"), PatchOps().copy(12, 4).end()),
         "", "", target_of("cdef")},
        {"COPY one byte past it",
         q9test::patch_bytes(ss, sf, 5, 0, PatchOps().copy(12, 5).end().bytes),
         bad_copy,
         bad_copy,
         {}},
        {"COPY from past the end",
         q9test::patch_bytes(ss, sf, 1, 0, PatchOps().copy(17, 1).end().bytes),
         bad_copy,
         bad_copy,
         {}},
        {"COPY from the end itself",
         q9test::patch_bytes(ss, sf, 1, 0, PatchOps().copy(16, 1).end().bytes),
         bad_copy,
         bad_copy,
         {}},
        {"COPY whose length runs out",
         q9test::patch_bytes(ss, sf, 1, 0, PatchOps().raw({1, 0, 0x81}).bytes),
         "q9patch: a COPY op is cut off",
         "q9patch: a COPY op is cut off",
         {}},
        {"COPY offset of ten bytes ending 1 (read: bit 63)",
         q9test::patch_bytes(ss, sf, 1, 0, PatchOps().raw({1}).raw(ten_byte(1)).raw({1, 0}).bytes),
         bad_copy,
         bad_copy,
         {}},
        {"COPY offset of ten bytes ending 2",
         q9test::patch_bytes(ss, sf, 1, 0, PatchOps().raw({1}).raw(ten_byte(2)).raw({1, 0}).bytes),
         "q9patch: a COPY op is cut off",
         "q9patch: a COPY op is cut off",
         {}},
        {"INSERT of length 0",
         q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {2, 0, 0}),
         cut_insert,
         cut_insert,
         {}},
        {"INSERT longer than the rest",
         q9test::patch_bytes(ss, sf, 3, 0, {2, 3, 'x', 'y'}),
         cut_insert,
         cut_insert,
         {}},
        {"INSERT length cut off", q9test::patch_bytes(ss, sf, 3, 0, {2, 0x83}), cut_insert, cut_insert, {}},
        {"op 3", q9test::patch_bytes(ss, sf, 0, 0, {3, 0}), "q9patch: unknown op 3", "q9patch: unknown op 3", {}},
        {"op 255",
         q9test::patch_bytes(ss, sf, 0, 0, {255, 0}),
         "q9patch: unknown op 255",
         "q9patch: unknown op 255",
         {}},
        {"a 0 after END",
         q9test::patch_bytes(ss, sf, 0, q9mod::kFnv1a64Basis, {0, 0}),
         "q9patch: bytes after the END op",
         "q9patch: bytes after the END op",
         {}},
        {"runs short of the target",
         q9test::patch_bytes(ss, sf, 5, 0, PatchOps().copy(0, 4).end().bytes),
         "q9patch: its runs do not add up to the target size",
         "q9patch: its runs do not add up to the target size",
         {}},
        {"runs past the target",
         q9test::patch_bytes(ss, sf, 5, 0, PatchOps().copy(0, 4).copy(0, 2).end().bytes),
         "q9patch: more bytes than its target size",
         "q9patch: more bytes than its target size",
         {}},
        {"no END",
         q9test::patch_bytes(ss, sf, 2, 0, PatchOps().insert({'h', 'i'}).bytes),
         "q9patch ends without its END op",
         "q9patch ends without its END op",
         {}},
        {"wrong target hash",
         q9test::patch_bytes(ss, sf, 2, 1, PatchOps().copy(0, 2).end().bytes),
         "",
         "q9patch: the result does not match the target hash",
         {}},
        {"COPY, INSERT, COPY",
         q9test::patch_between(src, target_of("89-new-01"),
                               PatchOps().copy(8, 2).insert(bytes_of("-new-")).copy(0, 2).end()),
         "", "", target_of("89-new-01")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        q9mod::PatchInfo info;
        // Success must not touch the error text, so a marker is set before each of the two calls
        // and expected back when no reason is due.
        std::string err = "unchanged";
        EXPECT_EQ(q9mod::read_patch_info(c.patch, info, &err), c.info.empty());
        EXPECT_EQ(err, c.info.empty() ? "unchanged" : c.info);
        std::vector<uint8_t> result;
        err = "unchanged";
        const bool ok = q9mod::apply_patch(src, c.patch, result, &err);
        EXPECT_EQ(ok, c.apply.empty());
        EXPECT_EQ(err, c.apply.empty() ? "unchanged" : c.apply);
        if (ok) {
            EXPECT_EQ(result, c.result);
        }
        // A null error pointer must give the same verdict as the call that asked for a reason.
        EXPECT_EQ(q9mod::read_patch_info(c.patch, info, nullptr), c.info.empty()) << "no reason asked";
    }
}

TEST(Patch, InfoCountsTheOps) {
    const std::vector<uint8_t> src = bytes_of("0123456789abcdef");
    const auto patch = q9test::patch_between(src, bytes_of("89-new-01"),
                                             PatchOps().copy(8, 2).insert(bytes_of("-new-")).copy(0, 2).end());
    q9mod::PatchInfo info;
    // A stale count shows whether the reader starts again from zero; adding to the old value would
    // give 102.
    info.ops = 99;
    ASSERT_TRUE(q9mod::read_patch_info(patch, info));
    EXPECT_EQ(info.source_size, 16u);
    EXPECT_EQ(info.source_fnv, fnv(src));
    EXPECT_EQ(info.target_size, 9u);
    EXPECT_EQ(info.target_fnv, q9mod::fnv1a64("89-new-01", 9));
    // The two COPY runs give 2 + 2 bytes and the INSERT gives 5, together the target's 9. END is
    // not counted among the 3 ops.
    EXPECT_EQ(info.copied, 4u);
    EXPECT_EQ(info.inserted, 5u);
    EXPECT_EQ(info.ops, 3u);
}

TEST(Patch, AnotherSourceIsNamedWithBothSizesAndHashes) {
    const std::vector<uint8_t> src = bytes_of("0123456789abcdef");
    const auto patch = q9test::patch_between(src, bytes_of("01"), PatchOps().copy(0, 2).end());
    // Same length as the real source with just the last letter changed, so the sizes agree and the
    // hash alone tells the two apart.
    const std::vector<uint8_t> other = bytes_of("0123456789abcdeF");
    std::vector<uint8_t> result;
    std::string err;
    EXPECT_FALSE(q9mod::apply_patch(other, patch, result, &err));
    EXPECT_EQ(err, "the patch was made from another file: it expects 16 bytes, FNV-1a " + q9mod::hex64(fnv(src)) +
                       "; this one is 16 bytes, " + q9mod::hex64(fnv(other)));
    // Here the size differs as well; the message must report the size of the file given, not the
    // one expected.
    EXPECT_FALSE(q9mod::apply_patch(bytes_of("short"), patch, result, &err));
    EXPECT_NE(err.find("; this one is 5 bytes, "), std::string::npos) << err;
}

TEST(Patch, TargetOf4GiBIsTheLargestApplied) {
    // read_patch_info accepts both sizes; building a result refuses the
    // larger before anything else (the small source given here then fails
    // the 4 GiB one at its COPY, past the size check).
    const std::vector<uint8_t> src = bytes_of("0123456789abcdef");
    const uint64_t four = uint64_t(4) << 30;
    for (uint64_t target : {four, four + 1}) {
        SCOPED_TRACE(target);
        // The header claims a source of 4 GiB + 1, so the single COPY lies inside the stated
        // source for both targets and the four-times limit is not reached. Neither the claimed
        // size nor the hash 0 matches `src`.
        const auto patch = q9test::patch_bytes(four + 1, 0, target, 0, PatchOps().copy(0, target).end().bytes);
        q9mod::PatchInfo info;
        std::string err;
        EXPECT_TRUE(q9mod::read_patch_info(patch, info, &err)) << err;
        std::vector<uint8_t> result;
        // read_patch is called directly, because apply_patch would report the mismatched source
        // first and the size check would not be seen.
        EXPECT_FALSE(q9mod::read_patch(patch, info, &src, &result, &err));
        EXPECT_EQ(err, target == four ? "q9patch: a COPY run outside the source" : "target larger than 4 GB");
    }
}

TEST(Patch, ATargetIsAtMostFourTimesItsSourceAndPatchTogether) {
    // 1,024 COPY runs of a whole 1 MiB source: a patch of about 5 KB that
    // would build 1 GiB is refused from its header, before any op is read.
    const uint64_t mib = uint64_t(1) << 20;
    PatchOps runs;
    // Each run takes five bytes: the op, a one-byte offset 0 and a three-byte length, since 2^20
    // needs 21 bits. The file is then 48 + 5,120 + 1 = 5,169 bytes.
    for (int i = 0; i < 1024; ++i) runs.copy(0, mib);
    const auto crafted = q9test::patch_bytes(mib, 0, mib * 1024, 0, runs.end().bytes);
    q9mod::PatchInfo info;
    std::string err;
    EXPECT_FALSE(q9mod::read_patch_info(crafted, info, &err));
    EXPECT_EQ(err, "q9patch: a target of 1073741824 bytes, more than 4 times the 1048576-byte source and " +
                       std::to_string(crafted.size()) + "-byte patch together");

    // The edge: 16-byte source, k whole copies; patch 48 + 3k + 1 bytes, so
    // 65 copies (1,040 bytes) are exactly four times both, 66 are more.
    const std::vector<uint8_t> src = bytes_of("0123456789abcdef");
    // With 65 copies the patch has 244 bytes and the limit is 4 * (16 + 244) = 1,040, just met.
    // With 66 it has 247 bytes and the limit is 1,052, but the target needs 1,056.
    for (int copies : {65, 66}) {
        SCOPED_TRACE(copies);
        PatchOps ops;
        std::vector<uint8_t> target;
        for (int i = 0; i < copies; ++i) {
            ops.copy(0, src.size());
            target.insert(target.end(), src.begin(), src.end());
        }
        const auto patch = q9test::patch_between(src, target, ops.end());
        std::vector<uint8_t> result;
        const bool ok = q9mod::apply_patch(src, patch, result, &err);
        EXPECT_EQ(ok, copies == 65) << err;
        // The limit depends on the header and the patch length alone, so reading the info must
        // refuse the same patch that applying does.
        EXPECT_EQ(q9mod::read_patch_info(patch, info), copies == 65);
        if (ok) {
            EXPECT_EQ(result, target);
        }
    }
}

// The Python writer's patches of generated files give back their targets
// byte for byte (cmp).
TEST(Patch, PythonWrittenPatchesRebuildTheirTargets) {
    q9test::TempDir tmp;
    const std::vector<uint8_t> source = q9test::pattern(200000, 11);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> targets;
    {
        std::vector<uint8_t> t = source;  // bytes changed in place
        // XOR with a nonzero value changes each of these 100 bytes for certain, while the data on
        // both sides stays identical to the source.
        for (size_t i = 1000; i < 1100; ++i) t[i] ^= 0x5A;
        targets.emplace_back("changed", t);
    }
    {
        // The target is 50,000 bytes from the source's end, 70,000 new ones and the source's first
        // 90,000. Source bytes 90,000 to 149,999 do not go in, and the two copied parts have
        // changed order.
        std::vector<uint8_t> t(source.begin() + 150000, source.end());  // blocks moved, some left out, new ones
        const auto fresh = q9test::pattern(70000, 12);
        t.insert(t.end(), fresh.begin(), fresh.end());
        t.insert(t.end(), source.begin(), source.begin() + 90000);
        targets.emplace_back("moved", t);
    }
    targets.emplace_back("new", q9test::pattern(123457, 13));  // nothing to copy: INSERTs of 1-3 byte lengths
    // A target of 17 bytes, far smaller than its source.
    targets.emplace_back("head", std::vector<uint8_t>(source.begin(), source.begin() + 17));
    q9test::write_bytes(tmp / "source", source);
    for (const auto& [name, target] : targets) {
        SCOPED_TRACE(name);
        const fs::path t = tmp / (name + ".target"), p = tmp / (name + ".q9patch"), r = tmp / (name + ".result");
        q9test::write_bytes(t, target);
        // Stops the test when the tool fails, since the patch file read next might not exist.
        ASSERT_TRUE(q9test::run_tool({"/usr/bin/python3", Q9_TEST_SOURCE_DIR "/q9patch.py", "make",
                                      (tmp / "source").string(), t.string(), p.string()}));
        const std::vector<uint8_t> patch = q9test::read_bytes(p);
        q9mod::PatchInfo info;
        std::string err;
        ASSERT_TRUE(q9mod::read_patch_info(patch, info, &err)) << err;
        // Copied and inserted bytes must together make up the whole target, however the writer
        // divided it into ops.
        EXPECT_EQ(info.copied + info.inserted, target.size());
        std::vector<uint8_t> result;
        ASSERT_TRUE(q9mod::apply_patch(source, patch, result, &err)) << err;
        q9test::write_bytes(r, result);
        // cmp exits with a nonzero status at the first difference, so the files are compared
        // independently of the code under test.
        EXPECT_TRUE(q9test::run_tool({"cmp", t.string(), r.string()}));
    }
}

// ---- the patch cache

struct CacheFixture {
    std::vector<uint8_t> disc = q9test::pattern(300000, 21);
    std::vector<uint8_t> target;
    std::vector<uint8_t> patch;
    q9mod::PatchInfo info;
    // The target drops the first 1,000 bytes of `disc` and gains 5,000 new ones: 299,000 + 5,000 =
    // 304,000. One COPY and one INSERT describe it, and `info` is read back from the finished
    // patch.
    CacheFixture() {
        target.assign(disc.begin() + 1000, disc.end());
        const auto tail = q9test::pattern(5000, 22);
        target.insert(target.end(), tail.begin(), tail.end());
        patch = q9test::patch_between(disc, target, PatchOps().copy(1000, disc.size() - 1000).insert(tail).end());
        q9mod::read_patch_info(patch, info);
    }
    // Both hashes are computed from the current members on each call, but `info` is passed as
    // stored. A test that replaces `patch` has to read `info` again.
    bool run(const fs::path& cache, fs::path& out, std::string* err = nullptr, uint64_t* hashed = nullptr) const {
        return q9mod::patch_through_cache(cache, patch, fnv(patch), disc, fnv(disc), info, out, err, hashed);
    }
    // The cache's file name joins the patch hash and the source hash, so a change to either gives
    // another entry. The length is 16 + 1 + 16 + 4 = 37 characters.
    std::string name() const { return q9mod::hex64(fnv(patch)) + "-" + q9mod::hex64(fnv(disc)) + ".bin"; }
};

// Sorted because directory iteration has no fixed order. A folder that cannot be opened gives an
// empty list instead of an exception.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(PatchCache, WrittenOnceThenUsedAsItIs) {
    q9test::TempDir tmp;
    const CacheFixture f;
    const fs::path cache = q9mod::patch_cache(tmp / "mods");
    EXPECT_EQ(cache, tmp / "mods" / ".cache");
    fs::path out;
    std::string err;
    ASSERT_TRUE(f.run(cache, out, &err)) << err;
    EXPECT_EQ(out, cache / f.name());
    EXPECT_EQ(f.name().size(), 37u);
    EXPECT_EQ(q9test::read_bytes(out), f.target);
    // Exact equality also shows that no temporary file stayed beside the result.
    EXPECT_EQ(names_in(cache), std::vector<std::string>{f.name()});

    struct stat before {};
    ASSERT_EQ(::stat(out.c_str(), &before), 0);
    fs::path again;
    uint64_t hashed = 0;
    ASSERT_TRUE(f.run(cache, again, &err, &hashed)) << err;
    EXPECT_EQ(again, out);
    // `hashed` counts bytes, so a value of one target length means the cached file was read
    // through once and neither rebuilt nor hashed again.
    EXPECT_EQ(hashed, f.target.size()) << "one hash of the cached file, nothing built";
    struct stat after {};
    ASSERT_EQ(::stat(out.c_str(), &after), 0);
    // Replacing the file by a rename would normally change its inode, and rewriting it in place
    // would move its modification time; both must stay the same.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST(PatchCache, DamagedResultsAreRebuilt) {
    q9test::TempDir tmp;
    const CacheFixture f;
    const fs::path cache = tmp / ".cache";
    fs::path out;
    std::string err;
    ASSERT_TRUE(f.run(cache, out, &err)) << err;
    fs::resize_file(out, 1000);  // truncated
    ASSERT_TRUE(f.run(cache, out, &err)) << err;
    EXPECT_EQ(q9test::read_bytes(out), f.target);
    std::vector<uint8_t> wrong = f.target;  // right size, other bytes
    // One flipped bit keeps the size right, so the hash has to find the damage; the truncated file
    // above could be caught by its size.
    wrong[5] ^= 1;
    q9test::write_bytes(out, wrong);
    ASSERT_TRUE(f.run(cache, out, &err)) << err;
    EXPECT_EQ(q9test::read_bytes(out), f.target);
    EXPECT_EQ(names_in(cache), std::vector<std::string>{f.name()}) << "no temporary left";
}

TEST(PatchCache, ACacheThatCannotBeMadeLeavesNothing) {
    q9test::TempDir tmp;
    const CacheFixture f;
    // A regular file stands where the cache folder belongs, so the folder cannot be made and
    // nothing can be written beneath it.
    q9test::write_bytes(tmp / "mods" / ".cache", "a file in the folder's place");
    const fs::path cache = tmp / "mods" / ".cache";
    fs::path out = "unchanged";
    std::string err;
    EXPECT_FALSE(f.run(cache, out, &err));
    EXPECT_EQ(err, "cannot write " + (cache / f.name()).string() + ".tmp (the patch cache)");
    // A failed run must leave the caller's path alone, so that it never points at a result that
    // was not written.
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(names_in(tmp / "mods"), std::vector<std::string>{".cache"});
    // The obstructing file still has its 28 bytes: it was neither replaced nor emptied to make
    // room for a folder.
    EXPECT_EQ(q9test::read_bytes(cache).size(), 28u);
}

// Lets an expected list be written in any order and still match names_in, which sorts.
std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Sets a file's access and modification times to `seconds` after 2001.
void set_times(const fs::path& file, int64_t seconds) {
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    const struct timespec times[2] = {{1000000000 + seconds, 0}, {1000000000 + seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(PatchCache, ANewResultPastTheBudgetRemovesTheLeastRecentlyUsed) {
    q9test::TempDir tmp;
    const CacheFixture f;
    const fs::path cache = tmp / ".cache";
    // Three earlier results of 100,000 bytes: "a" used last, then "c", "b"
    // least recently (read later than it was written). Files the cache does
    // not name as results stay whatever the budget.
    const std::string a = std::string(16, 'a') + "-" + std::string(16, '0') + ".bin";
    const std::string b = std::string(16, 'b') + "-" + std::string(16, '0') + ".bin";
    const std::string c = std::string(16, 'c') + "-" + std::string(16, '0') + ".bin";
    for (const std::string& name : {a, b, c}) q9test::write_bytes(cache / name, q9test::pattern(100000, 5));
    q9test::write_bytes(cache / "notes.txt", q9test::pattern(500000, 6));
    // The name has the right shape but uses capital letters, so the cache must not take it for one
    // of its results.
    q9test::write_bytes(cache / "AAAAAAAAAAAAAAAA-0000000000000000.bin", q9test::pattern(500000, 7));
    set_times(cache / a, 300);
    set_times(cache / b, 100);
    set_times(cache / c, 200);
    // UTIME_OMIT keeps the modification time at 100 while the access time becomes 250. That places
    // b between c at 200 and a at 300, so c is the one to go.
    const struct timespec read_later[2] = {{1000000000 + 250, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (cache / b).c_str(), read_later, 0), 0);

    // Room for the new result and two of the old ones.
    const uint64_t budget = f.target.size() + 200000;
    fs::path out;
    std::string err;
    ASSERT_TRUE(q9mod::patch_through_cache(cache, f.patch, fnv(f.patch), f.disc, fnv(f.disc), f.info, out, &err,
                                           nullptr, budget))
        << err;
    EXPECT_EQ(names_in(cache), sorted({"AAAAAAAAAAAAAAAA-0000000000000000.bin", a, b, f.name(), "notes.txt"}));

    // A budget smaller than the newest result keeps it alone; a result taken
    // from the cache as it is removes nothing.
    EXPECT_EQ(q9mod::trim_patch_cache(cache, 0, out), 200000u);
    EXPECT_EQ(names_in(cache), sorted({"AAAAAAAAAAAAAAAA-0000000000000000.bin", f.name(), "notes.txt"}));
    q9test::write_bytes(cache / a, q9test::pattern(100000, 5));
    // The result is already cached and valid, so this call builds nothing and does not trim,
    // although its budget is 0.
    ASSERT_TRUE(
        q9mod::patch_through_cache(cache, f.patch, fnv(f.patch), f.disc, fnv(f.disc), f.info, out, &err, nullptr, 0))
        << err;
    EXPECT_TRUE(fs::exists(cache / a));
}

TEST(PatchCache, TwoProcessesFillingOneCacheBothSucceed) {
    q9test::TempDir tmp;
    CacheFixture f;
    // A larger result keeps both writers busy at the same time.
    f.disc = q9test::pattern(size_t(8) << 20, 31);
    PatchOps ops;
    // Copies 4,096-byte blocks from last to first. 8 MiB make 2,048 COPY ops, and the loop ends
    // exactly at 0 because the size is a multiple of the block; otherwise the unsigned `at` would
    // wrap round.
    for (size_t at = f.disc.size(); at > 0; at -= 4096) ops.copy(at - 4096, 4096);
    std::vector<uint8_t> expected;
    for (size_t at = f.disc.size(); at > 0; at -= 4096)
        expected.insert(expected.end(), f.disc.begin() + ptrdiff_t(at - 4096), f.disc.begin() + ptrdiff_t(at));
    f.target = expected;
    f.patch = q9test::patch_between(f.disc, f.target, ops.end());
    // The constructor's `info` describes the smaller patch, so it must be read again before either
    // child uses it.
    ASSERT_TRUE(q9mod::read_patch_info(f.patch, f.info));
    const fs::path cache = tmp / "mods" / ".cache";

    // The pipe is the starting signal: nothing is written to it, and a blocked read returns once
    // the last write end is closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[2];
    for (pid_t& pid : pids) {
        pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must close its own write end first; while it held that open, its read would
        // never see the end of the pipe.
        if (pid == 0) {
            ::close(go[1]);
            char c;
            (void)::read(go[0], &c, 1);  // both start when the pipe closes
            fs::path out;
            // The verdict leaves the child through its exit status. _exit skips destructors and
            // exit handlers, so the child does not clean up or report on the parent's behalf.
            const bool ok = f.run(cache, out) && out == cache / f.name();
            ::_exit(ok ? 0 : 1);
        }
    }
    ::close(go[0]);
    ::close(go[1]);
    // Both children are waited for before the folder is examined, so a temporary file still in use
    // cannot be mistaken for a leftover.
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(names_in(cache), std::vector<std::string>{f.name()}) << "one result, no .tmp- left";
    EXPECT_EQ(q9test::read_bytes(cache / f.name()), f.target);
}

}  // namespace
