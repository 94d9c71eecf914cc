/*
 * Checks how version texts are read, ordered and compared, mostly with tables that pair an input
 * with its expected result. Parsing yields an optional value that is printed back as text, so one
 * string comparison covers both the parser and the printer. The ordering tests build on parsing,
 * and the update decision builds on both, with a rule of its own for test builds. Package file
 * names and the user agent string are checked last.
 */
#include "update/version.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace q9launcher::update;
using q9launcher::oneclick::package_version;

namespace {

// Turns a refusal into a word no version can print as, so accepted and refused inputs share one
// column in the tables.
std::string text_of(const std::optional<Version>& v) { return v ? version_text(*v) : "(none)"; }

TEST(Version, ParsesTheseTextsAndRefusesTheRest) {
    const struct {
        const char* text;
        const char* parsed;  // version_text of the result, or "(none)"
    } cases[] = {
        {"1.4.0", "1.4.0"},
        {"v1.4.0", "1.4.0"},
        {"V1.4.0", "1.4.0"},
        {" \t v1.4.0 \r\n", "1.4.0"},
        {"1.4.0+253c6656", "1.4.0"},
        {"1.4.0+", "1.4.0"},  // metadata is not checked at all
        {"1.4.0-rc.1+x-y..z", "1.4.0-rc.1"},
        {"0.0.0", "0.0.0"},
        {"999999999.0.1", "999999999.0.1"},
        {"1.4.0-test-x.01", "1.4.0-test-x.01"},  // leading zeros in identifiers are kept
        {"1.4", "(none)"},
        {"1.4.0.1", "(none)"},
        {"01.4.0", "(none)"},
        {"1.04.0", "(none)"},
        {"1.4.0-", "(none)"},
        {"1.4.0-rc..1", "(none)"},
        {"1.4.0-rc.", "(none)"},
        {"1.4.0-rc_1", "(none)"},
        {"1..0", "(none)"},
        {"1.4.0x", "(none)"},
        {"vv1.4.0", "(none)"},
        {"1.4.0 -rc", "(none)"},
        {"1000000000.0.0", "(none)"},  // ten digits, though a 64-bit number would hold it
        {"-1.4.0", "(none)"},
        {"", "(none)"},
        {"v", "(none)"},
    };
    // Compares the printed form, in which the leading v, outer white space and build metadata are
    // gone: " \t v1.4.0 \r\n" comes back as "1.4.0".
    for (const auto& c : cases) EXPECT_EQ(text_of(parse_version(c.text)), c.parsed) << '"' << c.text << '"';
}

TEST(Version, OrdersAsSemanticVersioning) {
    // Each version comes before the next.
    const std::vector<const char*> ordered = {
        "0.9.9",
        "1.4.0-2",
        "1.4.0-10",
        "1.4.0-99999999999999999999",
        "1.4.0-alpha",
        "1.4.0-alpha.1",
        "1.4.0-alpha.beta",
        "1.4.0-beta",
        "1.4.0-beta.2",
        "1.4.0-beta.11",
        "1.4.0-rc.1",
        "1.4.0",
        "1.4.1",
        "1.10.0",
        "2.0.0",
    };
    // Compares each pair in both directions and each version with itself, so a lopsided or
    // intransitive order shows up. Numeric identifiers sort by value and before words: 2, then 10,
    // then a number of twenty digits that no 64-bit integer holds, then alpha. The texts must all
    // parse, since the optionals are dereferenced unchecked.
    for (size_t i = 0; i < ordered.size(); ++i) {
        for (size_t j = 0; j < ordered.size(); ++j) {
            const int want = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(compare(*parse_version(ordered[i]), *parse_version(ordered[j])), want)
                << ordered[i] << " against " << ordered[j];
        }
    }
    // Identifiers of digits compare by value, so 01 equals 1 although the text keeps its zero.
    EXPECT_EQ(compare(*parse_version("1.4.0-01"), *parse_version("1.4.0-1")), 0);
    EXPECT_EQ(compare(*parse_version("v1.4.0+aaa"), *parse_version("1.4.0+bbb")), 0);
}

TEST(Version, TestBuildsCountAsTheirRelease) {
    // The candidate comes first, the running version second. A running 1.4.0-test counts as 1.4.0,
    // so the release is not offered to it.
    EXPECT_FALSE(is_newer("1.4.0", "1.4.0-test"));
    EXPECT_FALSE(is_newer("1.4.0", "1.4.0-test-x.3"));
    EXPECT_TRUE(is_newer("1.4.0", "1.4.0-testing"));  // only "test" or "test-..."
    EXPECT_TRUE(is_newer("1.4.0", "1.4.0-rc.1"));
    EXPECT_TRUE(is_newer("v1.4.1", "1.4.0+253c6656"));
    EXPECT_FALSE(is_newer("1.4.0", "1.4.0"));
    // The candidate is taken as it is: a tag marked test is still a
    // pre-release (as 1.4.0 it would be newer).
    EXPECT_FALSE(is_newer("1.4.0-test", "1.4.0-zzz"));
    // If either side cannot be parsed, the answer is no, so an unknown version does not lead to an
    // update.
    EXPECT_FALSE(is_newer("latest", "1.0.0"));
    EXPECT_FALSE(is_newer("2.0.0", "unknown"));
    EXPECT_EQ(version_text(as_running(*parse_version("2.0.0-test.5"))), "2.0.0");
    // Only a pre-release that begins with the identifier test is dropped; here rc comes first, so
    // the text stays whole.
    EXPECT_EQ(version_text(as_running(*parse_version("2.0.0-rc.test"))), "2.0.0-rc.test");
}

TEST(Version, PackageNamesCarryTheirVersion) {
    const struct {
        const char* name;
        const char* version;
    } cases[] = {
        {"vantor3-native-1.4.0-253c6656-dirty-macos-arm64.dmg", "1.4.0"},
        {"vantor3-native-1.4.0-rc.2-linux-x86_64.tar.gz", "1.4.0-rc.2"},
        {"vantor3-native-1.4.0-beef-win64.zip", "1.4.0"},  // digits and a-f after the last dash: a hash
        {"vantor3-native-1.4.0-253c6656-linux-x86_64.tar.gz", "1.4.0"},
        {"vantor3-native-1.4.0-rc.2-253c6656-linux-x86_64.tar.gz", "1.4.0-rc.2"},
        {"vantor3-native-1.4.0-rc.Beef-win64.zip", "1.4.0-rc.Beef"},  // upper case: no hash
        {"vantor3-native-1.4.0-test-linux-x86_64.tar.gz", "1.4.0"},
        {"vantor3-native-1.4.0-dirty-win64.zip", "1.4.0"},
        {"vantor3-native-v1.4.0-linux-x86_64.tar.gz", "1.4.0"},
        {"vantor3-native-1.4.0-linux-x86_64.zip", "(none)"},
        {"vantor3-native-1.4.0.tar.gz", "(none)"},
        {"vantor3-native-1.0-win64.zip", "(none)"},
        {"vantor3-native--win64.zip", "(none)"},
        {"other-1.4.0-linux-x86_64.tar.gz", "(none)"},
        {"vantor3-native-", "(none)"},
    };
    // The platform ending must fit the archive type, which is why a Linux .zip gives nothing. What
    // follows the version is then stripped from the end: 1.4.0-253c6656-dirty loses dirty, then
    // the hash, and leaves 1.4.0.
    for (const auto& c : cases) EXPECT_EQ(text_of(package_version(c.name)), c.version) << c.name;
}

TEST(Version, UserAgent) {
    // Build metadata is kept here, unlike in version_text, and an empty version is sent as 0.0.0.
    EXPECT_EQ(user_agent("1.4.0+253c6656"), "q9port-launcher/1.4.0+253c6656");
    EXPECT_EQ(user_agent(""), "q9port-launcher/0.0.0");
}

}  // namespace
