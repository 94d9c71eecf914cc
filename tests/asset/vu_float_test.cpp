// The VU float rules, bit for bit against a python3 reference that works in
// double precision and cuts the result by frexp (vu_float_reference.py).
#include "asset/vu_float.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/temp_dir.h"

namespace {

using q9asset::bits_float;
using q9asset::float_bits;

// Zeros, denormals, the normal limits, exponent 255 (infinities, NaNs),
// values whose products and sums pass 2^128 or fall below 2^-126, values
// that need truncation, and the integer limits of ftoi.
const uint32_t kOperands[] = {0x00000000, 0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x80800000, 0x00FFFFFF,
                              0x3F800000, 0xBF800000, 0x3EAAAAAB, 0x40490FDB, 0xC2F6E979, 0x3F000001, 0x33800000,
                              0x7F000000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFF800001,
                              0x4EFFFFFF, 0x4F000000, 0xCF000000, 0x4B7FFFFF, 0x5F800000, 0x1F800000};

uint32_t apply(const std::string& op, uint32_t a, uint32_t b) {
    const float x = bits_float(a), y = bits_float(b);
    if (op == "add") return float_bits(q9asset::vu_add(x, y));
    if (op == "sub") return float_bits(q9asset::vu_sub(x, y));
    if (op == "mul") return float_bits(q9asset::vu_mul(x, y));
    if (op == "min") return float_bits(q9asset::vu_min(x, y));
    if (op == "max") return float_bits(q9asset::vu_max(x, y));
    if (op == "divs") return float_bits(q9asset::vu_div_single(x, y));
    if (op == "divd") return float_bits(q9asset::vu_div_double(x, y));
    if (op == "vu") return float_bits(q9asset::vu(x));
    if (op == "ftoi") return uint32_t(q9asset::vu_ftoi(x));
    return uint32_t(q9asset::vu_ftoi(x, true));
}

TEST(VuFloat, MatchesThePythonReferenceBitForBit) {
    struct Line {
        std::string op;
        uint32_t a, b;
    };
    std::vector<Line> lines;
    for (const char* op : {"add", "sub", "mul", "min", "max", "divs", "divd"})
        for (uint32_t a : kOperands)
            for (uint32_t b : kOperands) lines.push_back({op, a, b});
    for (const char* op : {"vu", "ftoi", "ftoi4"})
        for (uint32_t a : kOperands) lines.push_back({op, a, 0});

    q9test::TempDir dir;
    {
        std::ofstream in(dir.file("in.txt"));
        char text[64];
        for (const Line& l : lines) {
            std::snprintf(text, sizeof text, "%s %08X %08X\n", l.op.c_str(), unsigned(l.a), unsigned(l.b));
            in << text;
        }
    }
    const std::string command = "/usr/bin/python3 " + std::string(Q9_TEST_SOURCE_DIR) + "/vu_float_reference.py " +
                                dir.file("in.txt") + " > " + dir.file("out.txt");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream out(dir.file("out.txt"));
    size_t mismatches = 0;
    for (const Line& l : lines) {
        std::string word;
        ASSERT_TRUE(out >> word) << "the reference stopped early";
        const uint32_t want =
            l.op.rfind("ftoi", 0) == 0 ? uint32_t(int32_t(std::stoll(word))) : uint32_t(std::stoul(word, nullptr, 16));
        const uint32_t got = apply(l.op, l.a, l.b);
        if (got != want && ++mismatches <= 20)
            ADD_FAILURE() << l.op << " " << std::hex << l.a << " " << l.b << ": " << got << ", python " << want;
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(VuFloat, TheRulesOnTheirEdges) {
    // A stored zero of either sign, a denormal and exponent 255.
    EXPECT_EQ(float_bits(q9asset::vu(bits_float(0x807FFFFF))), 0x80000000u);
    EXPECT_EQ(float_bits(q9asset::vu(bits_float(0x7F800000))), 0x7F7FFFFFu);
    EXPECT_EQ(float_bits(q9asset::vu(bits_float(0xFFC00000))), 0xFF7FFFFFu);
    // -0 + 0 is +0 in double; -0 x 1 keeps its sign.
    EXPECT_EQ(float_bits(q9asset::vu_add(-0.0f, 0.0f)), 0u);
    EXPECT_EQ(float_bits(q9asset::vu_mul(-0.0f, 1.0f)), 0x80000000u);
    // 2^127 x 2 = 2^128: the largest finite float, never infinity.
    EXPECT_EQ(float_bits(q9asset::vu_mul(bits_float(0x7F000000), 2.0f)), 0x7F7FFFFFu);
    // 2^-126 / 2 is a zero; truncation, not rounding: 1 - 2^-25 stays below 1.
    EXPECT_EQ(float_bits(q9asset::vu_mul(bits_float(0x00800000), 0.5f)), 0u);
    EXPECT_EQ(float_bits(q9asset::vu_sub(1.0f, bits_float(0x33000000))), 0x3F7FFFFFu);
    // MIN and MAX compare raw patterns: -0 is below +0.
    EXPECT_EQ(float_bits(q9asset::vu_min(0.0f, -0.0f)), 0x80000000u);
    // Division by a zero-exponent divisor.
    EXPECT_EQ(float_bits(q9asset::vu_div_single(-1.0f, bits_float(0x00000001))), 0xFF7FFFFFu);
    EXPECT_EQ(q9asset::vu_ftoi(-2.75f), -2);
    EXPECT_EQ(q9asset::vu_ftoi(1.0f, true), 16);
}

}  // namespace
