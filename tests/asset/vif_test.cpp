#include "asset/vif.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using q9asset::VifInterpreter;

// VIF code words with their data, as bytes.
struct Packet {
    std::vector<uint8_t> bytes;
    Packet& w(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Packet& b(std::initializer_list<uint8_t> v) {
        bytes.insert(bytes.end(), v.begin(), v.end());
        return *this;
    }
};

constexpr uint32_t unpack(int vn, int vl, uint32_t num, uint32_t addr, bool usn = false, bool mask = false) {
    return uint32_t(0x60 | (mask ? 0x10 : 0) | vn << 2 | vl) << 24 | num << 16 | (usn ? 0x4000u : 0u) | addr;
}
constexpr uint32_t stcycl(uint32_t cl, uint32_t wl) { return 0x01000000u | wl << 8 | cl; }

struct Kick {
    uint32_t itop;
    int kind;
    uint32_t address;
    std::map<uint32_t, int> unpacked;
};

struct VifRun {
    VifInterpreter vif;
    std::vector<Kick> kicks;
    std::string err;
    bool go(const Packet& p, size_t base = 0) {
        return vif.run(p.bytes.data(), p.bytes.size(), callback(), &err, base);
    }
    VifInterpreter::KickFn callback() {
        return [this](const q9asset::VuMemory&, uint32_t itop, VifInterpreter::KickKind kind, uint32_t address) {
            kicks.push_back({itop, int(kind), address, vif.unpacked});
        };
    }
    const uint32_t* q(uint32_t a) const { return vif.vu.q[a]; }
};

TEST(Vif, Unpack32WrapsAtTheEndOfVuMemory) {
    VifRun r;
    Packet p;
    p.w(unpack(3, 0, 2, 1023));
    for (uint32_t v = 1; v <= 8; ++v) p.w(v);
    ASSERT_TRUE(r.go(p)) << r.err;
    EXPECT_EQ(r.q(1023)[0], 1u);
    EXPECT_EQ(r.q(1023)[3], 4u);
    EXPECT_EQ(r.q(0)[0], 5u);
    EXPECT_EQ(r.q(0)[3], 8u);
    EXPECT_EQ(r.vif.unpack_counts["V4-32"], 1u);
    EXPECT_EQ(r.vif.unpacked.at(1023), 12);
    EXPECT_TRUE(r.vif.kick_pending);
    float one = 1.5f;
    std::memcpy(&r.vif.vu.q[5][2], &one, 4);
    EXPECT_EQ(r.vif.vu.f(1029, 2), 1.5f);  // addresses wrap
}

// After reset the interpreter is a new one again: VU memory zero wherever
// an UNPACK wrote (wrapping and skipping writes too), registers, counts,
// callbacks and maps as made.
TEST(Vif, ResetMakesANewInterpreter) {
    VifRun r;
    Packet p;
    p.w(0x30000000).w(1).w(2).w(3).w(4);  // STROW
    p.w(0x31000000).w(5).w(6).w(7).w(8);  // STCOL
    p.w(0x20000000).w(0x1B);              // STMASK
    p.w(0x05000001);                      // STMOD offset
    p.w(0x04000123);                      // ITOP
    p.w(unpack(3, 0, 2, 1023));           // wraps to quadword 0
    for (uint32_t v = 1; v <= 8; ++v) p.w(v);
    p.w(stcycl(8, 1)).w(unpack(2, 0, 3, 500));  // skipping: 500, 508, 516
    for (uint32_t v = 1; v <= 9; ++v) p.w(v);
    p.w(0x14000000);  // MSCAL
    p.w(unpack(0, 0, 1, 700, false, true)).w(9);
    r.vif.on_mpg = [](uint32_t, const uint8_t*, uint32_t) {};
    ASSERT_TRUE(r.go(p)) << r.err;
    ASSERT_NE(r.q(516)[0], 0u);

    r.vif.reset();
    const VifInterpreter fresh;
    EXPECT_EQ(std::memcmp(&r.vif.vu, &fresh.vu, sizeof fresh.vu), 0);
    EXPECT_EQ(std::memcmp(r.vif.row, fresh.row, sizeof fresh.row), 0);
    EXPECT_EQ(std::memcmp(r.vif.col, fresh.col, sizeof fresh.col), 0);
    EXPECT_EQ(r.vif.mask, fresh.mask);
    EXPECT_EQ(r.vif.cl, fresh.cl);
    EXPECT_EQ(r.vif.wl, fresh.wl);
    EXPECT_EQ(r.vif.mode, fresh.mode);
    EXPECT_EQ(r.vif.itop, fresh.itop);
    EXPECT_EQ(r.vif.kick_pending, fresh.kick_pending);
    EXPECT_EQ(r.vif.kicks, 0u);
    EXPECT_TRUE(r.vif.unpack_counts.empty());
    EXPECT_TRUE(r.vif.unpacked.empty());
    EXPECT_FALSE(r.vif.on_mpg);
    EXPECT_EQ(r.vif.written_lo, fresh.written_lo);
    EXPECT_EQ(r.vif.written_hi, fresh.written_hi);
}

TEST(Vif, EveryUnpackFormatReadsItsElementsAndConsumesItsSize) {
    // NUM 2, unsigned, from the bytes 81 82 83 ...; the data is exactly the
    // size the format takes, followed by ITOP, which must run as a command.
    const uint32_t o = 0xEEEEEEEE;  // a word the format leaves alone
    auto w = [](int k) { return 0x84838281u + 0x04040404u * uint32_t(k); };
    auto h = [](int k) { return 0x8281u + 0x0202u * uint32_t(k); };
    struct Case {
        int vn, vl;
        const char* name;
        size_t bytes;
        std::vector<uint32_t> q0, q1;
    };
    const Case cases[] = {
        {0, 0, "S-32", 8, {w(0), w(0), w(0), w(0)}, {w(1), w(1), w(1), w(1)}},
        {0, 1, "S-16", 4, {h(0), h(0), h(0), h(0)}, {h(1), h(1), h(1), h(1)}},
        {0, 2, "S-8", 4, {0x81, 0x81, 0x81, 0x81}, {0x82, 0x82, 0x82, 0x82}},
        {0, 3, "S-?", 4, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {1, 0, "V2-32", 16, {w(0), w(1), o, o}, {w(2), w(3), o, o}},
        {1, 1, "V2-16", 8, {h(0), h(1), o, o}, {h(2), h(3), o, o}},
        {1, 2, "V2-8", 4, {0x81, 0x82, o, o}, {0x83, 0x84, o, o}},
        {1, 3, "V2-?", 4, {1, 1, o, o}, {2, 2, o, o}},
        {2, 0, "V3-32", 24, {w(0), w(1), w(2), o}, {w(3), w(4), w(5), o}},
        {2, 1, "V3-16", 12, {h(0), h(1), h(2), o}, {h(3), h(4), h(5), o}},
        {2, 2, "V3-8", 8, {0x81, 0x82, 0x83, o}, {0x84, 0x85, 0x86, o}},
        {2, 3, "V3-?", 4, {1, 1, 2, o}, {2, 3, 3, o}},
        {3, 0, "V4-32", 32, {w(0), w(1), w(2), w(3)}, {w(4), w(5), w(6), w(7)}},
        {3, 1, "V4-16", 16, {h(0), h(1), h(2), h(3)}, {h(4), h(5), h(6), h(7)}},
        {3, 2, "V4-8", 8, {0x81, 0x82, 0x83, 0x84}, {0x85, 0x86, 0x87, 0x88}},
        {3, 3, "V4-5", 4, {8, 160, 0, 0x80}, {24, 32, 8, 0x80}},
    };
    for (const Case& c : cases) {
        VifRun r;
        for (auto& q : r.vif.vu.q) std::fill(q, q + 4, o);
        Packet p;
        p.w(unpack(c.vn, c.vl, 2, 7, true));
        for (size_t i = 0; i < c.bytes; ++i) p.b({uint8_t(0x81 + i)});
        p.w(0x040003FF);
        ASSERT_TRUE(r.go(p)) << c.name << ": " << r.err;
        EXPECT_EQ(r.vif.itop, 0x3FFu) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(r.q(7), r.q(7) + 4), c.q0) << c.name;
        EXPECT_EQ(std::vector<uint32_t>(r.q(8), r.q(8) + 4), c.q1) << c.name;
        EXPECT_EQ(r.vif.unpack_counts[c.name], 1u) << c.name;
        EXPECT_EQ(r.vif.unpacked.at(7), c.vn * 4 + c.vl) << c.name;
    }
}

TEST(Vif, SkippingAndFillingWrites) {
    // cl 4, wl 2: NUM 4 writes ADDR, +1, +4, +5 and reads 4 vectors.
    VifRun skip;
    Packet p;
    p.w(stcycl(4, 2)).w(unpack(0, 0, 4, 10));
    for (uint32_t v = 1; v <= 4; ++v) p.w(v);
    p.w(0);  // NOP after the data: the data was exactly 16 bytes
    ASSERT_TRUE(skip.go(p)) << skip.err;
    EXPECT_EQ(skip.q(10)[0], 1u);
    EXPECT_EQ(skip.q(11)[1], 2u);
    EXPECT_EQ(skip.q(12)[0], 0u);
    EXPECT_EQ(skip.q(14)[2], 3u);
    EXPECT_EQ(skip.q(15)[3], 4u);

    // cl 1, wl 2, no mask: NUM 4 reads 2 vectors; the filling cycles get ROW.
    VifRun fill;
    Packet f;
    f.w(0x30000000).w(7).w(8).w(9).w(10);  // STROW
    f.w(stcycl(1, 2)).w(unpack(3, 0, 4, 20));
    for (uint32_t v = 1; v <= 8; ++v) f.w(v);
    ASSERT_TRUE(fill.go(f)) << fill.err;
    EXPECT_EQ(std::vector<uint32_t>(fill.q(20), fill.q(20) + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(std::vector<uint32_t>(fill.q(21), fill.q(21) + 4), (std::vector<uint32_t>{7, 8, 9, 10}));
    EXPECT_EQ(std::vector<uint32_t>(fill.q(22), fill.q(22) + 4), (std::vector<uint32_t>{5, 6, 7, 8}));
    EXPECT_EQ(std::vector<uint32_t>(fill.q(23), fill.q(23) + 4), (std::vector<uint32_t>{7, 8, 9, 10}));

    // Masked, a filling cycle writes only what its mask names: x from COL,
    // the rest (mask 0, no data) left as it was.
    Packet m;
    m.w(0x31000000).w(70).w(80).w(90).w(100);  // STCOL
    m.w(0x20000000).w(0x00000200);             // cycle 1: x from COL
    m.w(unpack(3, 0, 2, 20, false, true)).w(11).w(12).w(13).w(14);
    ASSERT_TRUE(fill.go(m)) << fill.err;
    EXPECT_EQ(std::vector<uint32_t>(fill.q(20), fill.q(20) + 4), (std::vector<uint32_t>{11, 12, 13, 14}));
    EXPECT_EQ(std::vector<uint32_t>(fill.q(21), fill.q(21) + 4), (std::vector<uint32_t>{70, 8, 9, 10}));
}

TEST(Vif, ElementWidthsSignsAndPartialVectors) {
    struct Case {
        const char* name;
        Packet p;
        std::vector<uint32_t> want;  // quadword 0 after the run, from 0xAAAAAAAA everywhere
    };
    const uint32_t a = 0xAAAAAAAA;
    std::vector<Case> cases = {
        {"S-16 signed",
         Packet().w(unpack(0, 1, 1, 0)).b({0x00, 0x80, 0, 0}),
         {0xFFFF8000, 0xFFFF8000, 0xFFFF8000, 0xFFFF8000}},
        {"S-16 unsigned", Packet().w(unpack(0, 1, 1, 0, true)).b({0x00, 0x80, 0, 0}), {0x8000, 0x8000, 0x8000, 0x8000}},
        {"V3-8 leaves w", Packet().w(unpack(2, 2, 1, 0)).b({1, 0xFF, 3, 0}), {1, 0xFFFFFFFF, 3, a}},
        {"V2-16 leaves z, w", Packet().w(unpack(1, 1, 1, 0, true)).b({1, 0, 0xFF, 0xFF}), {1, 0xFFFF, a, a}},
        {"V4-5 signed", Packet().w(unpack(3, 3, 1, 0)).b({0x21, 0x84, 0, 0}), {8, 8, 8, 0x00FFFF80}},
        {"V4-5 unsigned", Packet().w(unpack(3, 3, 1, 0, true)).b({0x21, 0x84, 0, 0}), {8, 8, 8, 0x80}},
        {"V4-5 no alpha", Packet().w(unpack(3, 3, 1, 0)).b({0x1F, 0x00, 0, 0}), {0xF8, 0, 0, 0}},
        {"S-4 low nibble",
         Packet().w(unpack(0, 3, 1, 0)).b({0x9E, 0, 0, 0}),
         {0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE, 0xFFFFFFFE}},
    };
    for (Case& c : cases) {
        VifRun r;
        for (auto& q : r.vif.vu.q) std::fill(q, q + 4, a);
        ASSERT_TRUE(r.go(c.p)) << c.name << ": " << r.err;
        EXPECT_EQ(std::vector<uint32_t>(r.q(0), r.q(0) + 4), c.want) << c.name;
    }

    // V3-16 of NUM 1 is 6 bytes of data and takes 8: the next word is a
    // command again (ITOP 5).
    VifRun r;
    ASSERT_TRUE(r.go(Packet().w(unpack(2, 1, 1, 0)).b({1, 0, 2, 0, 3, 0, 0xEE, 0xEE}).w(0x04000005))) << r.err;
    EXPECT_EQ(r.vif.itop, 5u);
}

TEST(Vif, MasksModesRowAndCol) {
    VifRun r;
    Packet p;
    p.w(0x30000000).w(100).w(200).w(300).w(400);  // STROW
    p.w(0x31000000).w(1).w(2).w(3).w(4);          // STCOL
    // Cycle 0: x data, y row, z col, w protected; cycle 1: all data.
    p.w(0x20000000).w(0b11100100);
    p.w(stcycl(4, 4));
    p.w(0x05000001);  // STMOD offset
    p.w(unpack(3, 0, 2, 0, false, true)).w(1).w(2).w(3).w(4).w(5).w(6).w(7).w(8);
    p.w(0x05000002);  // difference: row accumulates
    p.w(unpack(0, 0, 1, 5)).w(10);
    p.w(0x05000003);  // 3 acts as normal
    p.w(unpack(0, 0, 1, 6)).w(11);
    ASSERT_TRUE(r.go(p)) << r.err;
    EXPECT_EQ(std::vector<uint32_t>(r.q(0), r.q(0) + 4), (std::vector<uint32_t>{101, 200, 3, 0}));
    EXPECT_EQ(std::vector<uint32_t>(r.q(1), r.q(1) + 4), (std::vector<uint32_t>{105, 206, 307, 408}));
    EXPECT_EQ(std::vector<uint32_t>(r.q(5), r.q(5) + 4), (std::vector<uint32_t>{110, 210, 310, 410}));
    EXPECT_EQ(r.vif.row[0], 110u);
    EXPECT_EQ(std::vector<uint32_t>(r.q(6), r.q(6) + 4), (std::vector<uint32_t>{11, 11, 11, 11}));
    EXPECT_EQ(r.vif.unpack_counts["V4-32 (mask)"], 1u);
    EXPECT_EQ(r.vif.unpack_counts["S-32"], 2u);
}

TEST(Vif, KicksFlushAndCallbacks) {
    VifRun r;
    Packet p;
    p.w(0x04000123);  // ITOP
    p.w(unpack(0, 0, 1, 4)).w(1).w(unpack(0, 0, 1, 9)).w(2);
    p.w(0x11000000).w(0x13000000);  // FLUSH, FLUSHA: no kick
    p.w(0x14000042);                // MSCAL 0x42
    ASSERT_TRUE(r.go(p)) << r.err;
    ASSERT_EQ(r.kicks.size(), 1u);
    EXPECT_EQ(r.kicks[0].itop, 0x123u);
    EXPECT_EQ(r.kicks[0].kind, 0);
    EXPECT_EQ(r.kicks[0].address, 0x42u);
    EXPECT_EQ(r.kicks[0].unpacked, (std::map<uint32_t, int>{{4, 0}, {9, 0}}));
    EXPECT_TRUE(r.vif.unpacked.empty());
    r.vif.flush(r.callback());
    EXPECT_EQ(r.kicks.size(), 1u);

    // A trailing UNPACK is delivered by flush, once, as kind 3.
    ASSERT_TRUE(r.go(Packet().w(0x17000007).w(unpack(0, 0, 1, 0)).w(5))) << r.err;
    r.vif.flush(r.callback());
    r.vif.flush(r.callback());
    ASSERT_EQ(r.kicks.size(), 3u);
    EXPECT_EQ(r.kicks[1].kind, 2);
    EXPECT_EQ(r.kicks[2].kind, 3);
    EXPECT_EQ(r.kicks[2].address, 0u);
    EXPECT_EQ(r.vif.kicks, 3u);

    // MPG and DIRECT reach their callbacks; DIRECT data starts at a 16-byte
    // boundary of the packet (here the run starts 8 bytes into one).
    std::vector<std::pair<uint32_t, uint32_t>> mpg, direct;
    r.vif.on_mpg = [&](uint32_t addr, const uint8_t* code, uint32_t n) { mpg.push_back({addr, code[0] | n << 8}); };
    r.vif.on_direct = [&](const uint8_t* d, uint32_t n) { direct.push_back({d[0], n}); };
    Packet m;
    m.w(0x4A020010).w(0xA1).w(0).w(0).w(0);  // MPG of 2 instructions at 0x10
    m.w(0x50000001);                         // DIRECT 1 qword: position 24, base 8: aligned already
    m.b({0xD1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    m.w(0x51000001).w(0).w(0).w(0);  // DIRECTHL: 12 bytes of padding to the boundary
    m.b({0xD2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    ASSERT_TRUE(r.go(m, 8)) << r.err;
    EXPECT_EQ(mpg, (std::vector<std::pair<uint32_t, uint32_t>>{{0x10, 0xA1 | 2 << 8}}));
    EXPECT_EQ(direct, (std::vector<std::pair<uint32_t, uint32_t>>{{0xD1, 1}, {0xD2, 1}}));
    EXPECT_EQ(r.vif.direct_qwords, 2u);
    EXPECT_EQ(r.vif.mpg_count, 1u);

    // Data past the end stops the run with success and no callback.
    direct.clear();
    EXPECT_TRUE(r.go(Packet().w(0x50000002).w(0).w(0).w(0)));
    EXPECT_TRUE(r.go(Packet().w(0x4A000000).w(0)));  // 256 instructions announced
    EXPECT_TRUE(direct.empty());
    EXPECT_EQ(r.vif.direct_qwords, 4u);
    EXPECT_EQ(r.vif.mpg_count, 2u);
}

TEST(Vif, MalformedPacketsStopWithTheirReason) {
    struct Case {
        const char* name;
        Packet p;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"unknown", Packet().w(0).w(0x08000000), "unknown VIF command 08000000 at byte 4"},
        {"interrupt bit", Packet().w(0x88000000), "unknown VIF command 88000000 at byte 0"},
        {"unpack short", Packet().w(unpack(3, 0, 1, 0)).w(1).w(2).w(3), "UNPACK data past the end of the packet"},
        {"stmask", Packet().w(0x20000000).b({1, 2}), "STMASK past the end"},
        {"strow", Packet().w(0x30000000).w(1).w(2).w(3), "STROW/STCOL past the end"},
        {"stcol", Packet().w(0x31000000), "STROW/STCOL past the end"},
    };
    for (Case& c : cases) {
        VifRun r;
        EXPECT_FALSE(r.go(c.p)) << c.name;
        EXPECT_EQ(r.err, c.reason) << c.name;
    }
    // What came before the fault stays done; fewer than 4 bytes is no command.
    VifRun r;
    EXPECT_FALSE(r.go(Packet().w(0x04000009).w(0x7F000000 & 0x12000000)));
    EXPECT_EQ(r.vif.itop, 9u);
    EXPECT_EQ(r.vif.unknown_commands, 1u);
    EXPECT_TRUE(r.go(Packet().b({0x01, 0x02, 0x03})));
    // STCYCL 0 stands for 256.
    EXPECT_TRUE(r.go(Packet().w(stcycl(0, 0))));
    EXPECT_EQ(r.vif.cl, 256u);
    EXPECT_EQ(r.vif.wl, 256u);
}

}  // namespace
