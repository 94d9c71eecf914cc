// The locale-free text helpers: the leading number of an ini value.
#include "asset/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(AsciiLeadingInt, BlanksSignDigitsAndSaturation) {
    const struct {
        const char* text;
        int64_t want;
    } cases[] = {
        {"", 0},
        {"x12", 0},
        {"-", 0},
        {"+", 0},
        {"12", 12},
        {" \t-12x", -12},
        {"+7 days", 7},
        {"007", 7},
        {"1 2", 1},
        {"- 5", 0},  // the sign must touch the digits
        {"\n5", 0},  // only spaces and tabs are skipped
        {"3.9", 3},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", INT64_MIN},
        {"99999999999999999999999", INT64_MAX},  // beyond 64 bits too
        {"-99999999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(q9asset::ascii_leading_int(c.text), c.want) << '"' << c.text << '"';
}

}  // namespace
