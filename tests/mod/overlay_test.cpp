#include "mod/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using q9mod::ActiveMod;
using q9mod::FileConflict;
using q9mod::Overlay;
using q9mod::OverlayFile;

// The texts of the files made here, kept for the whole run.
q9mod::FileTexts& texts() {
    static q9mod::FileTexts kept;
    return kept;
}

OverlayFile whole(const std::string& key, const std::string& source) {
    OverlayFile f;
    f.key = texts().keep(key);
    f.source = texts().keep(source);
    f.size = 1;
    return f;
}

ActiveMod mod(std::string id, std::vector<OverlayFile> files, std::string pack = {}) {
    ActiveMod m;
    m.id = std::move(id);
    m.files.assign(files.begin(), files.end());
    m.texture_pack = std::move(pack);
    return m;
}

// An overlay of the given mods in load order, indexed as building does: the
// winner of each key is the first mod that supplies it.
Overlay overlay_of(std::vector<ActiveMod> mods) {
    Overlay o;
    o.active = std::move(mods);
    o.index = q9mod::index_of(o.active);
    return o;
}

// Texts kept stay where they were put while more are kept: small ones share
// a piece, one larger than a piece gets its own, room reserved is used first.
TEST(FileTexts, KeptTextsStayWhereTheyWere) {
    q9mod::FileTexts kept;
    std::vector<std::pair<std::string, std::string_view>> all;
    auto keep = [&](std::string text) { all.emplace_back(text, kept.keep(text)); };
    EXPECT_TRUE(kept.keep("").empty());
    for (int i = 0; i < 2000; ++i) keep("DATA/F" + std::to_string(i) + ".BIN");
    keep(std::string(10000, 'x'));
    kept.reserve(100000);
    for (int i = 0; i < 3000; ++i) keep(std::to_string(i) + std::string(size_t(i % 40), 'y'));
    keep(std::string(200000, 'z'));
    keep("after");
    for (const auto& [text, view] : all) EXPECT_EQ(view, text);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_TRUE(all[i].second.data() >= all[i - 1].second.data() + all[i - 1].second.size() ||
                    all[i].second.data() + all[i].second.size() <= all[i - 1].second.data())
            << "texts overlap at " << i;
}

// A build's room hands out aligned pieces that never overlap, across its
// small first block, huge-page blocks and a piece larger than a block, and
// stays valid while anything holds it; a vector's copy lies on the heap.
TEST(BuildRoom, PiecesAlignedApartAndHeldByTheirVectors) {
    auto room = std::make_shared<q9mod::BuildRoom>();
    std::vector<std::pair<char*, size_t>> pieces;
    for (size_t bytes : {size_t(10), size_t(60000), size_t(3), size_t(1) << 20, size_t(5) << 20, size_t(100)}) {
        for (size_t align : {size_t(1), size_t(8), size_t(64)}) {
            char* p = static_cast<char*>(room->take(bytes, align));
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
            EXPECT_TRUE(room->owns(p) && room->owns(p + bytes - 1));
            std::memset(p, int(pieces.size()), bytes);
            pieces.emplace_back(p, bytes);
        }
    }
    for (size_t i = 0; i < pieces.size(); ++i) {
        const auto [p, n] = pieces[i];
        EXPECT_TRUE(p[0] == char(i) && p[n - 1] == char(i)) << "piece " << i << " was overwritten";
    }
    int heap = 0;
    EXPECT_FALSE(room->owns(&heap));

    q9mod::OverlayFiles files{q9mod::RoomAllocator<OverlayFile>(room)};
    for (int i = 0; i < 5000; ++i) files.push_back(whole("DATA/F" + std::to_string(i), "/m"));
    EXPECT_TRUE(room->owns(files.data()));
    const q9mod::OverlayFiles copy = files;
    EXPECT_FALSE(room->owns(copy.data()));
    q9mod::OverlayFiles moved = std::move(files);
    const q9mod::BuildRoom* seen = room.get();
    room.reset();  // the moved vector's allocator still holds it
    EXPECT_EQ(moved.get_allocator().room.get(), seen);
    EXPECT_EQ(moved.size(), 5000u);
    EXPECT_EQ(moved[4999].size, copy[4999].size);
}

TEST(DiscKey, Table) {
    struct Case {
        std::string text;
        std::string key;  // empty: not a disc path
    };
    const Case cases[] = {
        {"cdrom0:\\DATA\\GLOBALUS.BIN;1", "DATA/GLOBALUS.BIN"},
        {"CDROM0:/data/globalus.bin", "DATA/GLOBALUS.BIN"},
        {"host0:DATA/X.BIN", ""},
        {":DATA/X.BIN", ""},
        {"DATA//X.BIN", ""},
        {"./X", ""},
        {"DATA/../X", ""},
        {"DATA/.", ""},
        {"", ""},
        {"DATA/X.BIN;", "DATA/X.BIN;"},
        {"data/x.bin;1a", "DATA/X.BIN;1A"},
        {"DATA/", "DATA"},
        {"DATA//", ""},
        {"//\\DATA\\X.BIN", "DATA/X.BIN"},
        {"cdrom0:", ""},
        {"cdrom0:\\;1", ""},
        {"/\\/", ""},
        {"DATA/A:B", ""},
        {std::string("DATA/A\0B", 8), ""},
        {"A;1;22", ""},  // would leave "A;1", itself the key of "A"
        {"A;1/", ""},
        {"A;B;7", "A;B"},
        {"a;1/b", "A;1/B"},
        // A version or a device met after some of the key was made.
        {"/data\\d00\\x.bin;1", "DATA/D00/X.BIN"},
        {"a/;1", "A"},
        {"a//;1", ""},
        {"data/cdrom0:x", ""},
        {"caf\xc3\xa9.bin", "CAF\xc3\xa9.BIN"},
    };
    for (const Case& c : cases) {
        std::string key = q9mod::disc_key(c.text);
        EXPECT_EQ(key, c.key) << "text \"" << c.text << "\"";
        if (!key.empty()) {
            EXPECT_EQ(q9mod::disc_key(key), key) << "text \"" << c.text << "\"";
        }
        // Appended after other text, a key leaves that text as it was, also
        // when the text turns out to be no disc path halfway through.
        std::string out = "before|";
        EXPECT_EQ(q9mod::append_disc_key(c.text, out), !c.key.empty()) << "text \"" << c.text << "\"";
        EXPECT_EQ(out, "before|" + c.key) << "text \"" << c.text << "\"";
    }
    EXPECT_TRUE(q9mod::fixed_key("SYSTEM.CNF"));
    EXPECT_TRUE(q9mod::fixed_key(q9mod::disc_key("cdrom0:\\slus_582.91;1")));
    EXPECT_FALSE(q9mod::fixed_key("DATA/SYSTEM.CNF"));
}

TEST(OverlayFind, AnySpellingFindsTheWinnerAndItsMod) {
    const Overlay o = overlay_of({
        mod("first", {whole("DATA/X.BIN", "/m/first/x.bin")}),
        mod("second", {whole("DATA/X.BIN", "/m/second/x.bin"), whole("DATA/Y.BIN", "/m/second/y.bin")}),
    });
    for (const char* path : {"cdrom0:\\DATA\\X.BIN;1", "data/x.bin", "CDROM0:/Data/X.bin", "\\DATA\\X.BIN"}) {
        const ActiveMod* who = nullptr;
        const OverlayFile* f = o.find(path, &who);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(f->source, "/m/first/x.bin") << path;
        EXPECT_EQ(who, &o.active[0]) << path;
    }
    const ActiveMod* who = nullptr;
    const OverlayFile* y = o.find("cdrom0:\\DATA\\Y.BIN;1", &who);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->source, "/m/second/y.bin");
    EXPECT_EQ(who, &o.active[1]);
    EXPECT_NE(o.find("data/y.bin"), nullptr);  // the out pointer is optional

    // A miss clears the out pointer, whatever made it miss.
    for (const char* path : {"DATA/Z.BIN", "host0:DATA/X.BIN", "DATA/../X.BIN", ""}) {
        who = &o.active[0];
        EXPECT_EQ(o.find(path, &who), nullptr) << path;
        EXPECT_EQ(who, nullptr) << path;
    }

    // A copy is as good as the original: the index holds positions, not pointers.
    const Overlay copy = o;
    const OverlayFile* again = copy.find("data/x.bin", &who);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(who, &copy.active[0]);
    EXPECT_EQ(again, &copy.active[0].files[0]);
}

// Enough keys that the index's table grows and its probes collide: every key
// still finds the first mod in load order that has it, and no other key.
TEST(OverlayFind, ManyKeysEachFindTheirWinner) {
    std::vector<OverlayFile> first, second;
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "DATA/F" + std::to_string(i) + ".BIN";
        if (i % 3 != 0) first.push_back(whole(key, "/first/" + std::to_string(i)));
        if (i % 2 == 0) second.push_back(whole(key, "/second/" + std::to_string(i)));
    }
    const Overlay o = overlay_of({mod("first", first), mod("second", second)});
    EXPECT_EQ(o.index.size(), 2500u);
    for (int i = 0; i < 3000; ++i) {
        const OverlayFile* f = o.find("data/f" + std::to_string(i) + ".bin");
        const std::string want = i % 3 != 0   ? "/first/" + std::to_string(i)
                                 : i % 2 == 0 ? "/second/" + std::to_string(i)
                                              : "";
        if (want.empty()) {
            EXPECT_EQ(f, nullptr) << i;
        } else {
            ASSERT_NE(f, nullptr) << i;
            EXPECT_EQ(f->source, want);
        }
    }
    EXPECT_EQ(o.winners().size(), 2500u);

    // An index made by hand, entry by entry, finds the same files.
    Overlay by_hand;
    by_hand.active = o.active;
    for (size_t m = by_hand.active.size(); m-- > 0;)  // the last written wins: the first mod last
        for (size_t f = 0; f < by_hand.active[m].files.size(); ++f)
            by_hand.index[by_hand.active[m].files[f].key] = {uint32_t(m), uint32_t(f)};
    EXPECT_EQ(by_hand.index.size(), 2500u);
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "DATA/F" + std::to_string(i) + ".BIN";
        EXPECT_EQ(by_hand.find(path) ? by_hand.find(path)->source : "", o.find(path) ? o.find(path)->source : "")
            << path;
    }
}

TEST(OverlayFind, EmptyOverlayHasNothing) {
    const Overlay o;
    const ActiveMod* who = nullptr;
    EXPECT_EQ(o.find("cdrom0:\\DATA\\X.BIN;1", &who), nullptr);
    EXPECT_EQ(who, nullptr);
    EXPECT_TRUE(o.winners().empty());
    EXPECT_TRUE(o.texture_packs().empty());
    EXPECT_TRUE(q9mod::conflicts(o).empty());
}

TEST(OverlayWinners, UnappliedPatchIsFoundButNotAWinner) {
    OverlayFile unapplied;
    unapplied.key = "DATA/P.BIN";
    unapplied.patch = "/m/first/patches/DATA/P.BIN.q9patch";
    unapplied.size = 40;
    const Overlay o = overlay_of({
        mod("first", {unapplied, whole("DATA/X.BIN", "/m/first/x.bin")}),
        // A lower mod's whole file for the same key stays hidden: the game
        // reads the disc's own file there, as the winner has nothing to give.
        mod("second", {whole("DATA/P.BIN", "/m/second/p.bin")}),
    });
    const ActiveMod* who = nullptr;
    const OverlayFile* f = o.find("data/p.bin", &who);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->source.empty());
    EXPECT_EQ(f->patch, "/m/first/patches/DATA/P.BIN.q9patch");
    EXPECT_EQ(who, &o.active[0]);

    const auto w = o.winners();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].first, "DATA/X.BIN");
    EXPECT_EQ(w[0].second, "/m/first/x.bin");
}

TEST(OverlayWinners, SortedByKeyBytes) {
    const Overlay o = overlay_of({
        mod("a", {whole("DATA/Z.BIN", "/a/z"), whole("\xc3\x89T\xc3\x89.BIN", "/a/e")}),
        mod("b", {whole("B.BIN", "/b/b"), whole("DATA/Z.BIN", "/b/z"), whole("DATA/A.BIN", "/b/a")}),
        mod("c", {whole("A.BIN", "/c/a")}),
    });
    const auto w = o.winners();
    std::vector<std::string> keys;
    for (const auto& [key, source] : w) keys.push_back(key);
    // Bytes from 0x80 up sort after ASCII.
    EXPECT_EQ(keys, (std::vector<std::string>{"A.BIN", "B.BIN", "DATA/A.BIN", "DATA/Z.BIN", "\xc3\x89T\xc3\x89.BIN"}));
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[3].second, "/a/z");
}

TEST(OverlayTexturePacks, InLoadOrderSkippingModsWithout) {
    const Overlay o = overlay_of({
        mod("top", {}, "/m/top/hd"),
        mod("plain", {whole("DATA/X.BIN", "/m/plain/x")}),
        mod("low", {}, "/m/low/textures"),
    });
    EXPECT_EQ(o.texture_packs(), (std::vector<std::filesystem::path>{"/m/top/hd", "/m/low/textures"}));
}

TEST(Conflicts, TwoModsOnOneFile) {
    const Overlay o = overlay_of({
        mod("first", {whole("DATA/X.BIN", "/m/first/x")}),
        mod("second", {whole("DATA/X.BIN", "/m/second/x"), whole("DATA/Y.BIN", "/m/second/y")}),
    });
    const auto list = q9mod::conflicts(o);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, "DATA/X.BIN");
    EXPECT_EQ(list[0].winner, "first");
    EXPECT_EQ(list[0].hidden, (std::vector<std::string>{"second"}));

    const auto first = q9mod::conflicts_of(list, "first");
    EXPECT_EQ(first.wins, (std::vector<std::pair<std::string, std::string>>{{"DATA/X.BIN", "second"}}));
    EXPECT_TRUE(first.hidden_by.empty());
    const auto second = q9mod::conflicts_of(list, "second");
    EXPECT_TRUE(second.wins.empty());
    EXPECT_EQ(second.hidden_by, (std::vector<std::pair<std::string, std::string>>{{"DATA/X.BIN", "first"}}));
    const auto other = q9mod::conflicts_of(list, "other");
    EXPECT_TRUE(other.wins.empty() && other.hidden_by.empty());
}

TEST(Conflicts, HiddenInLoadOrderAndKeysSorted) {
    const Overlay o = overlay_of({
        mod("a", {whole("DATA/Z.BIN", "/a/z")}),
        mod("b", {whole("DATA/A.BIN", "/b/a"), whole("DATA/Z.BIN", "/b/z")}),
        mod("c", {whole("DATA/A.BIN", "/c/a"), whole("DATA/Z.BIN", "/c/z")}),
    });
    const auto list = q9mod::conflicts(o);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, "DATA/A.BIN");
    EXPECT_EQ(list[0].winner, "b");
    EXPECT_EQ(list[0].hidden, (std::vector<std::string>{"c"}));
    EXPECT_EQ(list[1].path, "DATA/Z.BIN");
    EXPECT_EQ(list[1].winner, "a");
    EXPECT_EQ(list[1].hidden, (std::vector<std::string>{"b", "c"}));

    // b wins one key and loses another; the first mod hidden is named.
    const auto b = q9mod::conflicts_of(list, "b");
    EXPECT_EQ(b.wins, (std::vector<std::pair<std::string, std::string>>{{"DATA/A.BIN", "c"}}));
    EXPECT_EQ(b.hidden_by, (std::vector<std::pair<std::string, std::string>>{{"DATA/Z.BIN", "a"}}));
    const auto a = q9mod::conflicts_of(list, "a");
    EXPECT_EQ(a.wins, (std::vector<std::pair<std::string, std::string>>{{"DATA/Z.BIN", "b"}}));
}

TEST(CodeSpec, PathForSystemWord) {
    q9mod::CodeSpec code;
    code.windows = "bin/mod.dll";
    code.linux = "bin/libmod.so";
    code.macos = "bin/libmod.dylib";
    EXPECT_EQ(code.path_for("windows"), "bin/mod.dll");
    EXPECT_EQ(code.path_for("linux"), "bin/libmod.so");
    EXPECT_EQ(code.path_for("macos"), "bin/libmod.dylib");
    EXPECT_EQ(code.path_for("Linux"), "");
    EXPECT_EQ(code.path_for(""), "");
}

}  // namespace
