// Checks the shipped translation tables for the mistakes that a lookup would
// hide silently: tables out of step with each other, a "{}" lost or doubled
// in a translation, empty or malformed texts, and a repeated English text
// whose later translation differs (it could never be used).
#include "settings/translate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace q9settings {
namespace {

std::size_t count_slots(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = s.find("{}"); at != std::string_view::npos; at = s.find("{}", at + 2)) ++n;
    return n;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

TEST(TranslationTables, SixLanguagesShareOneEnglishColumn) {
    const auto tables = i18n::tables();
    ASSERT_EQ(tables.size(), 6u);
    const char* codes[] = {"FR", "GE", "IT", "SP", "DU", "SW"};
    for (std::size_t t = 0; t < tables.size(); ++t) {
        EXPECT_STREQ(tables[t].code, codes[t]);
        ASSERT_EQ(tables[t].pairs.size(), tables[0].pairs.size()) << tables[t].code;
        for (std::size_t i = 0; i < tables[t].pairs.size(); ++i) {
            EXPECT_STREQ(tables[t].pairs[i].english, tables[0].pairs[i].english) << tables[t].code << " entry " << i;
        }
    }
}

TEST(TranslationTables, EveryPairIsWellFormed) {
    for (const i18n::Table& table : i18n::tables()) {
        std::map<std::string_view, std::string_view> first;
        for (const i18n::Pair& pair : table.pairs) {
            const std::string_view en = pair.english;
            const std::string_view tr = pair.translated;
            const std::string where = std::string(table.code) + " \"" + std::string(en) + "\"";
            EXPECT_FALSE(en.empty()) << where;
            EXPECT_FALSE(tr.empty()) << where;
            EXPECT_TRUE(valid_utf8(en) && valid_utf8(tr)) << where;
            EXPECT_LE(count_slots(en), 1u) << where << ": at most one variable part";
            EXPECT_EQ(count_slots(tr), count_slots(en)) << where << ": \"{}\" must carry over once";
            const auto [it, fresh] = first.emplace(en, tr);
            EXPECT_TRUE(fresh || it->second == tr) << where << ": repeated with another translation";
        }
    }
}

}  // namespace
}  // namespace q9settings
