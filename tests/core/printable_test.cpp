/*
 * Checks that printable_name replaces control characters with visible escapes and passes all other
 * bytes through, even those that are not valid UTF-8.
 */
#include "core/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PrintableName, ControlCharactersAreEscapedAndTheRestKept) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"data/GLOBALUS.BIN", "data/GLOBALUS.BIN"},
        {"two\nlines", "two\\nlines"},
        {"cr\r tab\t", "cr\\r tab\\t"},
        {std::string("cut\0here", 8), "cut\\x00here"},
        {"\x1b[2J\x7f\x1f", "\\x1B[2J\\x7F\\x1F"},
        {"next\xC2\x85line \xC2\x9F \xC2\xA0", "next\\u0085line \\u009F \xC2\xA0"},  // C1 controls; NBSP kept
        {"caf\xC3\xA9 \xE9 a\\b", "caf\xC3\xA9 \xE9 a\\b"},                          // UTF-8, a stray byte, a backslash
        {"end\xC2", "end\xC2"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string got = q9port::printable_name(c.in);
        EXPECT_EQ(got, c.out) << c.out;
        // The cast matters where char is signed: a kept byte such as 0xC3 would be negative and
        // count as below 0x20.
        for (char ch : got) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << c.out;
    }
}

}  // namespace
