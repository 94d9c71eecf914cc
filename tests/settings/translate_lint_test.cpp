// Checks the shipped translation tables for the mistakes that a lookup would
// hide silently: tables out of step with each other, a "{}" lost or doubled
// in a translation (or a reordered slot lost or doubled), empty or malformed texts, a repeated English text whose
// later translation differs (it could never be used), English left in place
// of a translation, and a language that addresses the player two ways.
#include "settings/translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace q9settings {
namespace {

std::size_t count_of(std::string_view s, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string_view::npos; at = s.find(what, at + what.size())) ++n;
    return n;
}

std::size_t count_slots(std::string_view s) { return count_of(s, "{}"); }

// Whether the translation carries the English text's slots: each "{}" in
// order, or, reordered, "{1}" .. "{n}" each once (only with two or more). The
// English text never numbers them.
bool slots_carried(std::string_view en, std::string_view tr) {
    const std::size_t n = count_slots(en);
    std::size_t numbered = 0, numbered_in_english = 0;
    for (std::size_t k = 1; k <= 9; ++k) {
        const std::string slot = "{" + std::to_string(k) + "}";
        const std::size_t times = count_of(tr, slot);
        if (times > 1 || (times == 1 && k > n)) return false;
        numbered += times;
        numbered_in_english += count_of(en, slot);
    }
    if (numbered_in_english != 0) return false;
    if (numbered == 0) return count_slots(tr) == n;
    return n >= 2 && numbered == n && count_slots(tr) == 0;
}

// Letters, digits, "_" and every byte of a multi-byte UTF-8 character make
// up words.
bool word_byte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_';
}

// Whether `word` stands as a word of its own in `text`; a hyphen before it
// makes it the end of a compound ("DISC-IMAGE").
bool holds_word(std::string_view text, std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        const bool open = at == 0 || (!word_byte(text[at - 1]) && text[at - 1] != '-');
        if (open && (end == text.size() || !word_byte(text[end]))) return true;
    }
    return false;
}

// The words of a text.
std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        if (word_byte(c) && c != '_') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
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
            EXPECT_TRUE(slots_carried(en, tr)) << where << ": each \"{}\" must carry over once (or as {1}, {2} ...)";
            const auto [it, fresh] = first.emplace(en, tr);
            EXPECT_TRUE(fresh || it->second == tr) << where << ": repeated with another translation";
        }
    }
}

// A text that every language keeps in English is a name (a brand, a unit, a
// button); any other text kept English everywhere is a translation not yet
// written.
TEST(TranslationTables, KeptEnglishEverywhereOnlyForNames) {
    const std::set<std::string_view> names = {
        "Auto",        "+1 m",          "200 m",         "300 m",         "MSAA 2x",
        "MSAA 4x",     "MSAA 8x",       "Xbox",          "Xbox 360",      "Xbox One / Series",
        "PlayStation", "PlayStation 3", "PlayStation 4", "PlayStation 5", "Switch Pro",
        "Nintendo",    "Vulkan",        "Steam",         "Kolvane",       "Zezavazuradi",
        "Start",       "Select",        "Start + Back",  "Tab",           "Radio",
        // The buttons printed on a pad, as the button test names them.
        "Options + Create", "Options + Share", "Start + Select", "Menu + View"};
    const auto tables = i18n::tables();
    for (std::size_t i = 0; i < tables[0].pairs.size(); ++i) {
        const std::string_view en = tables[0].pairs[i].english;
        const bool lower = std::any_of(en.begin(), en.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        const bool everywhere = std::all_of(tables.begin(), tables.end(), [&](const i18n::Table& t) {
            return i < t.pairs.size() && en == t.pairs[i].translated;
        });
        EXPECT_FALSE(lower && everywhere && !names.contains(en)) << "\"" << en << "\" is English in every language";
    }
}

// A row's, tab's or page's name inside a text (written in capitals) is
// written as that name's own row translates it. Key and button names (START,
// PAGE DOWN) stay as the keyboard and the controller print them.
TEST(TranslationTables, NamesInsideTextsAreTranslated) {
    const std::set<std::string_view> keys = {"START", "SCROLL", "DOWN"};
    for (const i18n::Table& table : i18n::tables()) {
        // Every name in capitals, and those a language writes its own way.
        std::vector<std::pair<std::string_view, std::string_view>> all_names;
        std::vector<std::pair<std::string_view, std::string_view>> names;
        for (const i18n::Pair& pair : table.pairs) {
            const std::string_view en = pair.english;
            const bool capitals = std::none_of(en.begin(), en.end(), [](char c) { return c >= 'a' && c <= 'z'; });
            const bool letters = std::any_of(en.begin(), en.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
            if (en.size() >= 4 && capitals && letters && !keys.contains(en) &&
                en.find("{}") == std::string_view::npos) {
                all_names.emplace_back(en, pair.translated);
                if (en != pair.translated) names.emplace_back(en, pair.translated);
            }
        }
        for (const i18n::Pair& pair : table.pairs) {
            const std::string_view en = pair.english;
            const std::string_view tr = pair.translated;
            const auto kept_in = [&](std::string_view name) {
                // The translation of the name, or of a longer name around it
                // ("WORLD" in "WORLD TOUR"), may hold the English words.
                for (const auto& [other, translated_other] : all_names) {
                    if (holds_word(other, name) && holds_word(en, other) && holds_word(translated_other, name) &&
                        tr.find(translated_other) != std::string_view::npos) {
                        return true;
                    }
                }
                return false;
            };
            for (const auto& [name, translated_name] : names) {
                if (en == name || tr.find(name) == std::string_view::npos || !holds_word(tr, name)) continue;
                if (!holds_word(en, name) || kept_in(name)) continue;
                ADD_FAILURE() << table.code << " \"" << en << "\": " << name << " stays English";
            }
        }
    }
}

// Each language addresses the player one way: German "Sie", French "vous",
// Italian, Spanish, Dutch and Swedish the familiar form, as most of each
// table already did. The words of the other form are listed as they are
// written inside a sentence and at its start (Dutch "U" is left out: it is
// also the hour of "KM/U").
TEST(TranslationTables, OneFormOfAddressPerLanguage) {
    const std::map<std::string_view, std::set<std::string_view>> other_form = {
        {"GE",
         {"du", "Du", "dich", "Dich", "dir", "Dir", "dein", "Dein", "deine", "Deine", "deinen", "Deinen", "deinem",
          "Deinem", "deiner", "Deiner", "deines", "Deines"}},
        {"FR", {"tu", "Tu", "toi", "Toi", "ton", "Ton", "ta", "Ta", "tes", "Tes", "te", "Te"}},
        {"IT", {"Lei", "Suo", "Sua", "Suoi", "Sue"}},
        {"SP", {"usted", "Usted", "ustedes", "Ustedes"}},
        {"DU", {"u", "uw", "Uw"}},
        {"SW", {"Ni", "Er", "Ert", "Era"}},
    };
    for (const i18n::Table& table : i18n::tables()) {
        const std::set<std::string_view>& words = other_form.at(table.code);
        for (const i18n::Pair& pair : table.pairs) {
            for (const std::string& word : words_of(pair.translated)) {
                EXPECT_FALSE(words.contains(word)) << table.code << " \"" << pair.translated << "\": " << word;
            }
        }
    }
}

}  // namespace
}  // namespace q9settings
