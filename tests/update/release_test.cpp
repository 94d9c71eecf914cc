/*
 * Checks how a release feed's JSON answer becomes a Release, and how a package and its checksum
 * are then found. parse_release fills the tag, name, page address, notes and assets; find_asset
 * and package_asset search those assets, and sum_for looks up a file name in the text of a
 * checksum list. A bad tag refuses the whole answer, while other unusable values are defaulted or
 * skipped. Most addresses are built from the code's own releases_page(), download_prefix() and
 * site_host(), so they follow a change there. The checksum lists come from the real sha256sum
 * tool, run on temporary files.
 */
#include "update/release.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/common/files.h"
#include "tests/common/temp_dir.h"

using namespace q9launcher::update;

namespace {

// The arguments go into the JSON unescaped. size can therefore be any number text, such as -1 or
// 1e300, and a name must bring its own JSON escapes: "tab\\there" in C++ is \t in the JSON and a
// real tab once parsed.
std::string asset_json(const std::string& name, const std::string& url, const std::string& size = "1") {
    return R"({"name": ")" + name + R"(", "browser_download_url": ")" + url + R"(", "size": )" + size + "}";
}

std::string download(const std::string& name) { return download_prefix() + "v1.5.0/" + name; }

TEST(Release, ReadsTheFeedsAnswer) {
    const std::string page = releases_page() + "/tag/v1.5.0";
    // Blanks around the tag are to be trimmed and the tab in the name is to become a blank. The
    // list ends in a bare 7, which is no asset at all.
    const std::string answer = R"({"url": "ignored", "tag_name": " v1.5.0 ", "name": "Spring\tupdate",
        "html_url": ")" + page +
                               R"(", "published_at": "2026-03-01T10:00:00Z", "prerelease": true,
        "body": "Fixes\r\n\r\n* one\n* two\n* three\n* four",
        "assets": [)" + asset_json("vantor3-native-1.5.0-linux-x86_64.tar.gz", download("a.tar.gz"), "123456789.9") +
                               "," + asset_json("SHA256SUMS", download("SHA256SUMS"), "-1") + "," +
                               asset_json("huge", download("huge"), "1e300") + "," +
                               R"({"name": "nosize", "browser_download_url": ")" + download("nosize") + R"("}, 7]})";
    Release r;
    std::string err;
    ASSERT_TRUE(parse_release(answer, r, &err)) << err;
    EXPECT_EQ(r.tag, "v1.5.0");
    EXPECT_EQ(r.name, "Spring update");
    EXPECT_EQ(r.url, page);
    EXPECT_EQ(r.published, "2026-03-01T10:00:00Z");
    EXPECT_TRUE(r.prerelease);
    // Blank lines and list marks are gone, and the list stops at three lines, so "three" and
    // "four" are missing.
    EXPECT_EQ(r.notes, (std::vector<std::string>{"Fixes", "one", "two"}));
    // Five elements give four assets: the 7 is skipped, whereas an asset with an unusable size
    // stays and has size 0.
    ASSERT_EQ(r.assets.size(), 4u);
    EXPECT_EQ(r.assets[0].size, 123456789u);  // the fraction dropped
    EXPECT_EQ(r.assets[1].size, 0u);          // negative
    EXPECT_EQ(r.assets[2].size, 0u);          // beyond 64 bits: no undefined conversion
    EXPECT_EQ(r.assets[3].size, 0u);          // none given
    EXPECT_EQ(r.assets[1].url, download("SHA256SUMS"));
}

TEST(Release, RepairsOrDefaultsWhatItCannotUse) {
    // An unusable name falls back to the tag and an unusable address to the releases page.
    // Addresses fail here for another host, a blank, a '<', a page outside the releases, and a
    // value that is no string. Of two members with one name the first counts, so "n" wins over
    // "second".
    const struct {
        std::string members;
        std::string name, url;
    } cases[] = {
        {R"("html_url": "https://elsewhere.example/kelvor/vantor3-native/releases/tag/v1")", "v1", releases_page()},
        {R"("name": "   ", "html_url": ")" + releases_page() + R"(/tag/a b")", "v1", releases_page()},
        {R"("name": 5, "html_url": ")" + releases_page() + R"(/tag/<b>")", "v1", releases_page()},
        {R"("name": "x\n\ny", "html_url": "https://)" + std::string(site_host()) + R"(/")", "x y", releases_page()},
        {R"("name": "n", "name": "second", "html_url": 3)", "n", releases_page()},
    };
    for (const auto& c : cases) {
        Release r;
        ASSERT_TRUE(parse_release(R"({"tag_name": "v1", )" + c.members + "}", r)) << c.members;
        EXPECT_EQ(r.name, c.name) << c.members;
        EXPECT_EQ(r.url, c.url) << c.members;
        EXPECT_FALSE(r.prerelease);
        EXPECT_TRUE(r.notes.empty());
    }
    // A tag of 61 bytes is cut to 60, and the missing name is taken from the cut tag. The string
    // "yes" is not the JSON value true, so it does not mark a prerelease.
    Release r;
    ASSERT_TRUE(parse_release(R"({"tag_name": ")" + std::string(61, 't') + R"(", "prerelease": "yes"})", r));
    EXPECT_EQ(r.tag, std::string(60, 't'));
    EXPECT_EQ(r.name, r.tag);
    EXPECT_FALSE(r.prerelease);
}

TEST(Release, RefusesWhatIsNoRelease) {
    // The last row has a usable second tag_name, but the first one counts and it is null, so the
    // answer is refused.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "not JSON (the text ends early at byte 0)"},
        {"<html>", "not JSON (a bad number at byte 0)"},
        {"[]", "not a release"},
        {"\"v1\"", "not a release"},
        {"{}", "no tag_name in the answer"},
        {R"({"tag_name": " \t "})", "no tag_name in the answer"},
        {R"({"tag_name": 1.5})", "no tag_name in the answer"},
        {R"({"tag_name": null, "tag_name": "v1"})", "no tag_name in the answer"},
    };
    for (const auto& c : cases) {
        Release r;
        // A value set beforehand shows that a failed parse leaves the caller's Release alone, so
        // an older result can stay in use.
        r.tag = "kept";
        std::string err;
        EXPECT_FALSE(parse_release(c.text, r, &err)) << c.text;
        EXPECT_EQ(err, c.reason) << c.text;
        EXPECT_EQ(r.tag, "kept");  // untouched
    }
}

TEST(Release, SkipsAssetsItCannotTrust) {
    const std::string ok = "vantor3-native-1.5.0-win64.zip";
    // A name may have up to 200 bytes and single blanks inside, but no blank at either end, no two
    // in a row, no slash, backslash or control character. The address must lie under the download
    // prefix: the right host with http, or the release's page, is not enough. A bad element is
    // dropped without failing the answer.
    const struct {
        std::string element;
        bool kept;
    } cases[] = {
        {asset_json(ok, download(ok)), true},
        {asset_json(std::string(200, 'a'), download("a")), true},
        {asset_json(std::string(201, 'a'), download("a")), false},
        {asset_json(" lead", download("a")), false},
        {asset_json("two  blanks", download("a")), false},
        {asset_json("one blank", download("a")), true},
        {asset_json("trail ", download("a")), false},
        {asset_json("a/b", download("a")), false},
        {asset_json("a\\\\b", download("a")), false},
        {asset_json("tab\\there", download("a")), false},
        {asset_json("", download("a")), false},
        {asset_json(ok, "https://elsewhere.example/x"), false},
        {asset_json(ok, releases_page() + "/tag/x"), false},
        {asset_json(ok, "http://" + std::string(site_host()) + "/kelvor/vantor3-native/releases/download/x"), false},
        {R"({"name": 1, "browser_download_url": ")" + download("a") + "\"}", false},
        {R"({"name": "a"})", false},
    };
    for (const auto& c : cases) {
        Release r;
        ASSERT_TRUE(parse_release(R"({"tag_name": "v1", "assets": [)" + c.element + "]}", r));
        EXPECT_EQ(r.assets.size(), c.kept ? 1u : 0u) << c.element;
    }

    // Only the first 64 usable assets are kept; skipped elements do not count.
    std::string many = R"({"tag_name": "v1", "assets": [)";
    // Each bad name is followed by a good one, 70 of each. If skipped elements counted towards the
    // 64, the last one kept would be file31 and not file63. The comma is left out after the final
    // element, as JSON requires.
    for (int i = 0; i < 70; ++i) {
        many += asset_json("bad/" + std::to_string(i), download("x")) + ",";
        many += asset_json("file" + std::to_string(i), download("f" + std::to_string(i))) + (i < 69 ? "," : "");
    }
    Release r;
    ASSERT_TRUE(parse_release(many + "]}", r));
    ASSERT_EQ(r.assets.size(), 64u);
    EXPECT_EQ(r.assets.back().name, "file63");
    // The whole name has to match, so file5 does not find file50. A name past the cut, like
    // file64, gives a null pointer.
    EXPECT_EQ(find_asset(r, "file5")->url, download("f5"));
    EXPECT_EQ(find_asset(r, "file64"), nullptr);
}

TEST(Release, PicksThePackageOfThePlatform) {
    // Holds only where the tests are built for Linux.
    EXPECT_EQ(this_platform(), Platform::Linux);
    Release r;
    for (const char* name : {"vantor3-native-1.5.0-linux-x86_64.tar.gz", "vantor3-native-1.5.0-win64.zip",
                             "vantor3-native-1.5.0-macos-arm64.dmg", "vantor3-native-1.5.0-beta-macos-arm64.dmg",
                             "other-1.5.0-linux-x86_64.tar.gz", "SHA256SUMS"}) {
        r.assets.push_back(Asset{name, download(name), 1});
    }
    ASSERT_NE(package_asset(r, Platform::Linux), nullptr);
    EXPECT_EQ(package_asset(r, Platform::Linux)->name, "vantor3-native-1.5.0-linux-x86_64.tar.gz");
    EXPECT_EQ(package_asset(r, Platform::Windows)->name, "vantor3-native-1.5.0-win64.zip");
    // Both .dmg names fit macOS. Choosing either would be a guess, so the answer is null, just as
    // when nothing fits.
    EXPECT_EQ(package_asset(r, Platform::MacOS), nullptr);  // two packages for one platform

    // One name is the ending alone and the other the beginning alone. A package needs both in one
    // name, so neither is taken.
    Release only_suffix;
    only_suffix.assets.push_back(Asset{"-linux-x86_64.tar.gz", "", 0});
    only_suffix.assets.push_back(Asset{"vantor3-native-", "", 0});
    EXPECT_EQ(package_asset(only_suffix, Platform::Linux), nullptr);
}

TEST(Release, NotesBecomePlainLines) {
    // Links and images keep just their label, and brackets that form no link stay as they are.
    // Doubled marks vanish while single ones inside a word stay: a*b_c__d**e gives a*b_cde.
    // Heading marks go only from the front of a line. Rules and empty items give no line and do
    // not use up the limit of three. Text after --> on the line that closes a comment is dropped
    // with it.
    const struct {
        const char* body;
        std::vector<std::string> lines;
    } cases[] = {
        {"<!-- a comment\nover three\nlines -->\n## Changes\n- A **big** fix, see [the notes](https://x/y).\n",
         {"Changes", "A big fix, see the notes."}},
        {"<!-- one line -->\n\n---\n===\n* * *\n#\n#   \n- \n> quoted `code`", {"quoted code"}},
        {"![logo](logo.png) text", {"logo text"}},
        {"[not a link] (x) and [open(", {"[not a link] (x) and [open("}},
        {"a*b_c__d**e", {"a*b_cde"}},
        {"### Heading ###\n+ item\n> quote\n1. numbered", {"Heading ###", "item", "quote"}},
        {"one\ntwo\nthree\nfour", {"one", "two", "three"}},
        {"<!--\nhidden\n--> after\nshown", {"shown"}},
        {"<!---->\nshown", {"shown"}},
        {"", {}},
        {"  \t \r\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(first_lines(c.body, 3), c.lines) << c.body;
    EXPECT_EQ(first_lines("one\ntwo", 1), std::vector<std::string>{"one"});
    // Each line is cut to 200 bytes without splitting a character.
    EXPECT_EQ(first_lines(std::string(300, 'x'), 3)[0].size(), 200u);
    // One byte and 150 two-byte characters make 301 bytes. A cut at 200 would keep half of the
    // hundredth character, so the line ends before it, at 1 + 99*2 = 199.
    std::string accents = "x";
    for (int i = 0; i < 150; ++i) accents += "\xC3\xA9";
    EXPECT_EQ(first_lines(accents, 3)[0].size(), 199u);
}

// ---- checksum lists ----

std::string run(const std::string& command) {
    // Collects what the command prints. If it cannot be started the result is empty, and its exit
    // status is not looked at, so callers notice a failure by the missing text.
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
    return out;
}

TEST(Release, ChecksumListsAsSha256sumWritesThem) {
    q9test::TempDir dir;
    q9test::write_bytes(dir / "vantor3-native-1.5.0-linux-x86_64.tar.gz", q9test::pattern(5000, 1));
    q9test::write_bytes(dir / "name with spaces", q9test::pattern(10, 2));
    q9test::write_bytes(dir / "other", q9test::pattern(10, 3));
    const std::string text = run("cd " + dir.str() +
                                 " && sha256sum vantor3-native-1.5.0-linux-x86_64.tar.gz "
                                 "'name with spaces' other");
    const std::string binary = run("cd " + dir.str() + " && sha256sum -b vantor3-native-1.5.0-linux-x86_64.tar.gz");
    // A line is 64 hex digits, a blank, then a blank or a star, then the name. This makes sure the
    // tool really wrote the star form, or the binary case would repeat the text case.
    ASSERT_EQ(binary.find(" *vantor3"), 64u) << binary;
    const std::string digest = text.substr(0, 64);
    // sha256sum keeps the order of its arguments, so the second line belongs to the name with
    // spaces.
    const std::string spaced = text.substr(text.find('\n') + 1, 64);

    EXPECT_EQ(sum_for(text, "vantor3-native-1.5.0-linux-x86_64.tar.gz"), digest);
    EXPECT_EQ(sum_for(binary, "vantor3-native-1.5.0-linux-x86_64.tar.gz"), digest);
    EXPECT_EQ(sum_for(text, "name with spaces"), spaced);
    EXPECT_EQ(sum_for(text, "missing"), "");
    EXPECT_EQ(sum_for(text, "vantor3-native-1.5.0-linux-x86_64.tar"), "");  // the whole rest is the name

    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // The text ends in a newline, so the search for the one before the last line starts a byte
    // earlier; the 64 characters after it are the digest of "other". The carriage return must not
    // count as part of the name.
    EXPECT_EQ(sum_for(crlf, "other"), text.substr(text.rfind('\n', text.size() - 2) + 1, 64));

    std::string upper = text;
    // Changes the digest of the first line and leaves the names as they are.
    for (size_t i = 0; i < 64; ++i) upper[i] = char(std::toupper(static_cast<unsigned char>(upper[i])));
    EXPECT_EQ(sum_for(upper, "vantor3-native-1.5.0-linux-x86_64.tar.gz"), digest);  // read in lower case

    const std::string one_space = digest + " vantor3-native-1.5.0-linux-x86_64.tar.gz\n";
    EXPECT_EQ(sum_for(one_space, "vantor3-native-1.5.0-linux-x86_64.tar.gz"), "");
    // The blank after "other" belongs to the name, so this line is about a different file.
    const std::string trailing = digest + "  other \n";
    EXPECT_EQ(sum_for(trailing, "other"), "");

    // The same name twice: agreeing lines are fine, disagreeing ones give nothing.
    EXPECT_EQ(sum_for(text + upper, "other"), sum_for(text, "other"));
    // Changing one digit to another valid one keeps the line well formed, so the empty result
    // below comes from the conflict and not from a bad line.
    std::string other_digest = digest;
    other_digest[0] = other_digest[0] == '0' ? '1' : '0';
    const std::string conflict = text + other_digest + "  vantor3-native-1.5.0-linux-x86_64.tar.gz\n";
    EXPECT_EQ(sum_for(conflict, "vantor3-native-1.5.0-linux-x86_64.tar.gz"), "");
    // A conflict spoils only the name it concerns.
    EXPECT_EQ(sum_for(conflict, "other"), sum_for(text, "other"));
    // The length is right, but g is no hex digit, so the line gives no checksum.
    EXPECT_EQ(sum_for(std::string(64, 'g') + "  other", "other"), "");
}

}  // namespace
