/*
 * Checks that valid UTF-8 passes through utf8_clean unchanged and that otherwise each byte from
 * 0x80 up becomes its two-byte Latin-1 form, as E9 becomes C3 A9. The path variant must give the
 * same bytes.
 */
#include "asset/utf8_clean.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    // A std::string rather than a char pointer, so that the case with a NUL inside keeps all three
    // bytes.
    std::string in;
    std::string out;
};

TEST(Utf8Clean, ValidTextStaysAndInvalidTextIsReadAsLatin1) {
    const Case cases[] = {
        {"latin1", "caf\xE9", "caf\xC3\xA9"},
        {"valid", "caf\xC3\xA9", "caf\xC3\xA9"},
        {"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"cut off", "ab\xE2\x82", "ab\xC3\xA2\xC2\x82"},
        {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        {"four bytes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"nul kept", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"empty", "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(q9asset::utf8_clean(c.in), c.out) << c.name;
}

TEST(Utf8Clean, PathHoldsTheCleanBytes) {
    EXPECT_EQ(q9asset::utf8_clean_path("/tmp/caf\xE9").native(), "/tmp/caf\xC3\xA9");
}

}  // namespace
