/*
 * Checks how the update cache decides when to ask again, takes in an HTTP answer, turns into a
 * state and a status line, and survives a trip through launcher.ini text. Times, versions and
 * answers are fixed values, so the tests wait on no clock or network. The small helpers build
 * answers for apply(), and state() and status_text() then interpret the cache it leaves. No cache
 * is shared between tests, but within a test later checks often build on earlier calls, so their
 * order matters.
 */
#include "update/cache.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace q9launcher::update;

namespace {

// With the last check at 1000, the next is due at 1300, a full 300 seconds later; 1299 is one
// short. A time before the last check, such as 999, is due at once, or a clock set back would
// block checks until it caught up. Being switched off wins even after 4000 seconds.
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
    // The number is read past a leading blank and ends at the first character that is no digit, so
    // stray text after it does no harm.
    read_ini_key(c, "update_checked_at", " -12x");
    EXPECT_EQ(c.last_check, -12);
    read_ini_key(c, "update_none", "true");
    EXPECT_FALSE(c.none);
    // A tag is cut to 60 bytes on reading, not rejected.
    read_ini_key(c, "update_tag", std::string(61, 'v'));
    EXPECT_EQ(c.release.tag, std::string(60, 'v'));
    // Notes sit on one ini line, with a backslash and an n between them. Of the six pieces here
    // the empty one is dropped, " three " is trimmed, and reading stops at three notes, so "four"
    // and the rest are lost.
    read_ini_key(c, "update_notes", "one\\ntwo\\n\\n three \\nfour\\nfive\\\\x");
    EXPECT_EQ(c.release.notes, (std::vector<std::string>{"one", "two", "three"}));
    read_ini_key(c, "update_notes", "a\\\\b");
    EXPECT_EQ(c.release.notes, (std::vector<std::string>{"a\\b"}));
    // An address outside the releases page is replaced by that page, while an empty one stays
    // empty.
    read_ini_key(c, "update_url", "https://evil.example/kelvor/vantor3-native/releases");
    EXPECT_EQ(c.release.url, releases_page());
    read_ini_key(c, "update_url", "");
    EXPECT_EQ(c.release.url, "");
    // False means the key is not an update key, so a caller can tell it from one that was taken
    // in.
    EXPECT_FALSE(read_ini_key(c, "GAME_DIR", "/x"));
    EXPECT_FALSE(read_ini_key(c, "", "x"));
}

TEST(UpdateCache, WrittenBlockReadsBack) {
    Cache c;
    c.last_check = 42;
    c.error = "no answer";
    c.release.tag = "v2.0.0";
    c.release.url = releases_page() + "/tag/v2.0.0";
    // The backslash makes the round trip cover escaping as well as the joining of several notes.
    c.release.notes = {"x\\y", "z"};
    std::ostringstream out;
    write_ini(out, c);
    std::istringstream in(out.str());
    Cache back;
    // Starts opposite to the written value, so the check below passes only if the switch was
    // really read back.
    back.on = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first " = " ends the key, and its three characters are skipped to reach the value.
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
    // Nine characters are one short of a full date, so nothing is returned rather than a partial
    // one.
    EXPECT_EQ(published_date("2026-03-0"), "");
    EXPECT_EQ(published_date("2026/03/01"), "");
}

TEST(ReleaseText, CleanTextFoldsBlanksAndNeverSplitsACharacter) {
    EXPECT_EQ(clean_text("  a\t\tb\r\n c \x7F", 100), "a b c");
    // The last character takes two bytes. A limit of 4 would keep only its first byte, so the
    // whole character goes; a limit of 5 fits it.
    EXPECT_EQ(clean_text("abc\xC3\xA9", 4), "abc");
    EXPECT_EQ(clean_text("abc\xC3\xA9", 5), "abc\xC3\xA9");
    EXPECT_TRUE(page_url_ok(releases_page()));
    EXPECT_FALSE(page_url_ok(releases_page() + "/a b"));
    EXPECT_FALSE(page_url_ok(releases_page() + "/<x>"));
    EXPECT_FALSE(page_url_ok("https://github.com/"));
}

// A 200 answer holding a release with this tag (and name, when given).
Response answer(int status, std::string body) {
    // ok says only that an HTTP answer arrived; a 429 or 500 has it set too.
    Response r;
    r.ok = true;
    r.status = status;
    r.body = std::move(body);
    return r;
}
// extra is pasted in as raw JSON after the tag, so it must bring its own leading comma.
Response release_answer(const std::string& tag, const std::string& extra = "") {
    return answer(200, R"({"tag_name": ")" + tag + "\"" + extra + "}");
}
Response no_answer(const std::string& error) {
    Response r;
    r.error = error;
    return r;
}

TEST(UpdateCache, AnswersFoldIntoTheCache) {
    const std::string refused = "GitHub refused the request (HTTP 429; too many requests from this address?)";
    const struct {
        Response response;
        std::string error;
        std::string tag;  // the cached tag afterwards (it starts as v1.0.0)
        bool none;
    } cases[] = {
        {release_answer("v2.0.0"), "", "v2.0.0", false},
        {answer(200, "<html>"), "an unexpected answer: not JSON (a bad number at byte 0)", "v1.0.0", true},
        {answer(200, "[]"), "an unexpected answer: not a release", "v1.0.0", true},
        {answer(403, "{}"), "GitHub refused the request (HTTP 403; too many requests from this address?)", "v1.0.0",
         true},
        {answer(429, ""), refused, "v1.0.0", true},
        {answer(404, "{}"), "", "", true},
        {answer(500, ""), "HTTP 500", "v1.0.0", true},
        {answer(0, ""), "HTTP 0", "v1.0.0", true},
        {no_answer("timed out"), "timed out", "v1.0.0", true},
        {no_answer(""), "no answer", "v1.0.0", true},
        {no_answer("a\nb\tc" + std::string(200, 'x')), "a b c" + std::string(155, 'x'), "v1.0.0", true},
    };
    for (const auto& c : cases) {
        Cache cache;
        cache.release.tag = "v1.0.0";
        cache.none = true;  // stays unless a release or a 404 answers
        // An old error, so that the rows expecting an empty one prove that apply() clears it.
        cache.error = "earlier";
        apply(cache, c.response, 1234);
        // Failures record the time too, so by the five-minute rule the next try after one at 1234
        // is due at 1534.
        EXPECT_EQ(cache.last_check, 1234);
        EXPECT_EQ(cache.error, c.error) << c.response.status << " " << c.response.error;
        EXPECT_EQ(cache.release.tag, c.tag) << c.response.status;
        EXPECT_EQ(cache.none, c.none && c.tag != "v2.0.0") << c.response.status;
    }
    // An error text never passes 160 bytes.
    Cache cache;
    apply(cache, answer(200, std::string(300, '{')), 1);
    EXPECT_LE(cache.error.size(), 160u);
    EXPECT_EQ(cache.error.rfind("an unexpected answer: not JSON (", 0), 0u);
}

TEST(UpdateCache, StateOfTheCheck) {
    // The part after the plus sign does not count in comparisons: this build is level with v1.4.0
    // and older than v1.5.0.
    const std::string running = "1.4.0+253c6656";
    Cache c;
    EXPECT_EQ(state(c, running, false), State::NotYet);
    EXPECT_EQ(state(c, running, true), State::Checking);
    apply(c, answer(404, ""), 100);
    EXPECT_EQ(state(c, running, false), State::NoRelease);
    EXPECT_EQ(status_text(c, State::NoRelease), "Up to date (no release published yet)");
    apply(c, release_answer("v1.4.0"), 200);
    EXPECT_EQ(state(c, running, false), State::UpToDate);
    EXPECT_EQ(state(c, running, true), State::Checking);
    // A failure after a release that is not newer: Failed.
    apply(c, no_answer("timed out"), 300);
    EXPECT_EQ(state(c, running, false), State::Failed);
    apply(c, release_answer("v1.5.0"), 400);
    EXPECT_EQ(state(c, running, false), State::Available);
    EXPECT_EQ(state(c, running, true), State::Available);  // even while checking again
    // A failure leaves the newer release in place.
    apply(c, answer(429, ""), 500);
    EXPECT_EQ(state(c, running, false), State::Available);
    EXPECT_EQ(state(c, "1.5.0-test", false), State::Failed);  // a test build of 1.5.0 runs it
    // A 404 forgets the release.
    apply(c, answer(404, ""), 600);
    EXPECT_EQ(c.release.tag, "");
    EXPECT_EQ(state(c, running, false), State::NoRelease);

    Cache read;  // a tag read from launcher.ini, with no time of the check
    read.release.tag = "v1.0.0";
    EXPECT_EQ(state(read, running, false), State::NotYet);
    read.on = false;
    EXPECT_EQ(state(read, running, true), State::Off);
}

TEST(UpdateCache, StatusTexts) {
    Cache c;
    c.error = "timed out";
    c.release.tag = "v1.5.0";
    // A name equal to the tag is left out of the text, so "v1.5.0" is not shown twice.
    c.release.name = "v1.5.0";
    EXPECT_EQ(status_text(c, State::Off), "Update check off (Settings > Launcher)");
    EXPECT_EQ(status_text(c, State::NotYet), "Not checked for updates yet");
    EXPECT_EQ(status_text(c, State::Checking), "Checking for updates...");
    EXPECT_EQ(status_text(c, State::Available), "Update available: v1.5.0");
    EXPECT_EQ(status_text(c, State::UpToDate), "Up to date (v1.5.0 is the latest release)");
    EXPECT_EQ(status_text(c, State::Failed), "Couldn't check for updates (timed out)");
    // A value outside the enum gives an empty text.
    EXPECT_EQ(status_text(c, static_cast<State>(9)), "");
    c.release.name = "Spring";
    c.release.prerelease = true;
    EXPECT_EQ(status_text(c, State::Available), "Update available: v1.5.0 \xE2\x80\x94 Spring (pre-release)");
    c.release.name.clear();
    EXPECT_EQ(status_text(c, State::Available), "Update available: v1.5.0 (pre-release)");
}

}  // namespace
