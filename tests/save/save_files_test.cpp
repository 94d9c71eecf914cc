/*
 * Checks that with_suffix joins two parts as text, adding a slash only where the left part is
 * non-empty and lacks one.
 */
#include "save/save_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using q9native::save::with_suffix;

TEST(WithSuffix, JoinsPlainly) {
    struct Case {
        const char* left;
        const char* right;
        const char* joined;
    };
    const Case cases[] = {
        {"/data/mods", ".install-fast", "/data/mods/.install-fast"},
        {"/data/mods/", ".remove-fast", "/data/mods/.remove-fast"},
        {"mods", "a/b", "mods/a/b"},
        // Unlike operator/, an absolute right path does not replace the left one.
        {"/data/mods", "/etc", "/data/mods//etc"},
        {"", "x", "x"},
        {"/", "x", "/x"},
    };
    // Strings are compared because fs::path equality ignores doubled slashes and would hide the
    // /data/mods//etc case.
    for (const Case& c : cases)
        EXPECT_EQ(with_suffix(c.left, c.right).native(), c.joined) << c.left << " + " << c.right;
}

}  // namespace
