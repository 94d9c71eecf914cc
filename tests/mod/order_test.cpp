#include "mod/order.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "mod/files.h"
#include "mod/text.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using q9mod::Order;
using q9mod::OrderEntry;

const std::string kHeader =
    "# Vantor 3 port: the installed mods in load order (the launcher's Mods page writes this file).\n"
    "# The first line is the highest priority: of the mods that are on, the first one that has a file supplies it.\n"
    "[order]\n";

std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// "id on" pairs, to compare orders in one line.
std::vector<std::string> listed(const Order& o) {
    std::vector<std::string> out;
    for (const OrderEntry& e : o.entries) out.push_back(e.id + (e.on ? " on" : " off"));
    return out;
}

q9mod::Mod mod(const std::string& id, int priority) {
    q9mod::Mod m;
    m.manifest.id = id;
    m.manifest.priority = priority;
    return m;
}

TEST(Order, FileBytes) {
    Order o;
    o.entries = {{"b", true}, {"a", false}};
    EXPECT_EQ(q9mod::order_to_ini(o), kHeader + "b = on\na = off\n");
    EXPECT_EQ(q9mod::order_to_ini(Order{}), kHeader);

    // An id that is no mod id never reaches the file, so no entry can bring
    // a line break or a line the reader would skip.
    o.entries = {{"ok", true}, {"bad\nid = on", true}, {"", false}, {"Up", true}};
    EXPECT_EQ(q9mod::order_to_ini(o), kHeader + "ok = on\n");
}

TEST(Order, Reading) {
    Order o = q9mod::order_from_ini(
        "early = on\n# comment\n[order]\nFast = ON\nslow = maybe\nfast = off\nbad id! = on\nempty =\n"
        "y = YES\nt = True\none = 1\n[other]\nhidden = on\n[order]\nlate = on\nno equals\nwin = on\r\n");
    EXPECT_EQ(listed(o), (std::vector<std::string>{"early on", "fast on", "slow off", "empty off", "y on", "t on",
                                                   "one on", "late on", "win on"}));
    // A byte-order mark is not skipped: the first line then names no mod id.
    EXPECT_EQ(listed(q9mod::order_from_ini("\xEF\xBB\xBF"
                                           "a = on\nb = on")),
              std::vector<std::string>{"b on"});
    EXPECT_TRUE(q9mod::order_from_ini("").entries.empty());
}

TEST(Order, SaveAndLoad) {
    q9test::TempDir dir;
    const fs::path data = dir / "new" / "data";
    const fs::path file = q9mod::order_file(data);
    EXPECT_EQ(file, data / "mods.ini");
    Order o;
    o.entries = {{"b", true}, {"a", false}};
    std::string err;
    ASSERT_TRUE(q9mod::save_order(file, o, &err)) << err;
    EXPECT_EQ(text_of(q9test::read_bytes(file)), kHeader + "b = on\na = off\n");
    EXPECT_FALSE(fs::exists(dir / "new" / "data" / "mods.ini.tmp"));

    Order back{{{"kept", true}}};
    ASSERT_TRUE(q9mod::load_order(file, back));
    EXPECT_EQ(listed(back), (std::vector<std::string>{"b on", "a off"}));

    // Missing, a folder, or over 1 MiB: the order stays as it was.
    Order untouched{{{"kept", true}}};
    EXPECT_FALSE(q9mod::load_order(dir / "missing.ini", untouched));
    EXPECT_FALSE(q9mod::load_order(dir.path(), untouched));
    q9test::write_bytes(dir / "big.ini", "a = on\n" + std::string(q9mod::kManifestCap, '#'));
    EXPECT_FALSE(q9mod::load_order(dir / "big.ini", untouched));
    EXPECT_EQ(listed(untouched), std::vector<std::string>{"kept on"});
    q9test::write_bytes(dir / "edge.ini", "a = on\n" + std::string(q9mod::kManifestCap - 7, '#'));
    EXPECT_TRUE(q9mod::load_order(dir / "edge.ini", untouched));
}

TEST(Order, SaveRefusedKeepsWhatIsThere) {
    q9test::TempDir dir;
    // A folder with something in it where mods.ini should be.
    const fs::path file = dir / "mods.ini";
    q9test::write_bytes(file / "keep.txt", "mine");
    std::string err;
    EXPECT_FALSE(q9mod::save_order(file, Order{}, &err));
    EXPECT_EQ(err, q9launcher::utf8_of(file) + " is not a regular file, so it is not replaced");
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "mods.ini") << "no temporary left";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(text_of(q9test::read_bytes(file / "keep.txt")), "mine");

    // A data folder below a regular file cannot be made.
    q9test::write_bytes(dir / "plain", "x");
    const fs::path below = dir / "plain" / "data" / "mods.ini";
    EXPECT_FALSE(q9mod::save_order(below, Order{}, &err));
    EXPECT_EQ(err, "cannot create " + q9launcher::utf8_of(below) + ".tmp (Not a directory)");
}

TEST(Order, Merge) {
    Order stored;
    stored.entries = {{"b", true}, {"gone", true}, {"a", false}, {"b", false}};
    std::vector<q9mod::Mod> mods = {mod("a", 0), mod("b", 0), mod("c", 5), mod("d", 5), mod("e", 0)};
    EXPECT_EQ(listed(q9mod::merged_order(stored, mods)),
              (std::vector<std::string>{"b on", "a off", "c off", "d off", "e off"}));

    // Newly found mods: the higher priority first, then ids in byte order
    // (the shorter first on an equal prefix); an empty id and a second
    // folder with the same id add nothing.
    mods = {mod("zz", 1), mod("ab", -3), mod("a", 0), mod("", 9), mod("a", 0), mod("b-2", 0), mod("b", 0)};
    EXPECT_EQ(listed(q9mod::merged_order(Order{}, mods)),
              (std::vector<std::string>{"zz off", "a off", "b off", "b-2 off", "ab off"}));
}

TEST(Order, EnabledAndSplitIds) {
    Order o;
    o.entries = {{"a", true}, {"b", false}, {"c", true}};
    EXPECT_EQ(q9mod::enabled_ids(o), (std::vector<std::string>{"a", "c"}));

    using Ids = std::vector<std::string>;
    EXPECT_EQ(q9mod::split_ids(" a , ,b "), (Ids{"a", "b"}));
    EXPECT_EQ(q9mod::split_ids("none"), Ids{});
    EXPECT_EQ(q9mod::split_ids(" none\r\n"), Ids{});
    EXPECT_EQ(q9mod::split_ids(""), Ids{});
    EXPECT_EQ(q9mod::split_ids("None"), Ids{"None"});
    EXPECT_EQ(q9mod::split_ids("none,x"), (Ids{"none", "x"}));
}

TEST(ModText, Hex64AndPaths) {
    EXPECT_EQ(q9mod::hex64(255), "00000000000000ff");
    EXPECT_EQ(q9mod::hex64(0), "0000000000000000");
    EXPECT_EQ(q9mod::hex64(0xFEDCBA9876543210ull), "fedcba9876543210");
    const std::string name = "caf\xc3\xa9 mods";
    EXPECT_EQ(q9launcher::utf8_of(q9launcher::path_from_utf8(name)), name);
    EXPECT_EQ(q9mod::inside_path("/m", "a\\b/c"), fs::path("/m/a/b/c"));
}

}  // namespace
