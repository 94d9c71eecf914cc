#include "update/cache.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace q9launcher::update;

namespace {

TEST(UpdateCache, DueEveryFiveMinutesAndWhenTheClockGoesBack) {
    Cache c;
    EXPECT_TRUE(due(c, 1000));
    c.last_check = 1000;
    EXPECT_FALSE(due(c, 1299));
    EXPECT_TRUE(due(c, 1300));
    EXPECT_TRUE(due(c, 999));
    c.on = false;
    EXPECT_FALSE(due(c, 5000));
}

TEST(UpdateCache, KeysReadAsTheLauncherIniGivesThem) {
    Cache c;
    EXPECT_TRUE(read_ini_key(c, "update_check", "false"));
    EXPECT_TRUE(c.on);  // only "0" switches it off
    read_ini_key(c, "update_check", "0");
    EXPECT_FALSE(c.on);
    read_ini_key(c, "update_checked_at", " -12x");
    EXPECT_EQ(c.last_check, -12);
    read_ini_key(c, "update_none", "true");
    EXPECT_FALSE(c.none);
    read_ini_key(c, "update_tag", std::string(61, 'v'));
    EXPECT_EQ(c.release.tag, std::string(60, 'v'));
    read_ini_key(c, "update_notes", "one\\ntwo\\n\\n three \\nfour\\nfive\\\\x");
    EXPECT_EQ(c.release.notes, (std::vector<std::string>{"one", "two", "three"}));
    read_ini_key(c, "update_notes", "a\\\\b");
    EXPECT_EQ(c.release.notes, (std::vector<std::string>{"a\\b"}));
    read_ini_key(c, "update_url", "https://evil.example/kelvor/vantor3-native/releases");
    EXPECT_EQ(c.release.url, releases_page());
    read_ini_key(c, "update_url", "");
    EXPECT_EQ(c.release.url, "");
    EXPECT_FALSE(read_ini_key(c, "GAME_DIR", "/x"));
    EXPECT_FALSE(read_ini_key(c, "", "x"));
}

TEST(UpdateCache, WrittenBlockReadsBack) {
    Cache c;
    c.last_check = 42;
    c.error = "no answer";
    c.release.tag = "v2.0.0";
    c.release.url = releases_page() + "/tag/v2.0.0";
    c.release.notes = {"x\\y", "z"};
    std::ostringstream out;
    write_ini(out, c);
    std::istringstream in(out.str());
    Cache back;
    back.on = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find(" = ");
        ASSERT_NE(eq, std::string::npos) << line;
        EXPECT_TRUE(read_ini_key(back, line.substr(0, eq), line.substr(eq + 3))) << line;
    }
    EXPECT_TRUE(back.on);
    EXPECT_EQ(back.last_check, 42);
    EXPECT_EQ(back.error, "no answer");
    EXPECT_EQ(back.release.tag, "v2.0.0");
    EXPECT_EQ(back.release.url, c.release.url);
    EXPECT_EQ(back.release.notes, c.release.notes);
}

TEST(UpdateCache, PublishedDate) {
    EXPECT_EQ(published_date("2026-03-01T10:00:00Z"), "2026-03-01");
    EXPECT_EQ(published_date("2026-03-0"), "");
    EXPECT_EQ(published_date("2026/03/01"), "");
}

TEST(ReleaseText, CleanTextFoldsBlanksAndNeverSplitsACharacter) {
    EXPECT_EQ(clean_text("  a\t\tb\r\n c \x7F", 100), "a b c");
    EXPECT_EQ(clean_text("abc\xC3\xA9", 4), "abc");
    EXPECT_EQ(clean_text("abc\xC3\xA9", 5), "abc\xC3\xA9");
    EXPECT_TRUE(page_url_ok(releases_page()));
    EXPECT_FALSE(page_url_ok(releases_page() + "/a b"));
    EXPECT_FALSE(page_url_ok(releases_page() + "/<x>"));
    EXPECT_FALSE(page_url_ok("https://github.com/"));
}

}  // namespace
