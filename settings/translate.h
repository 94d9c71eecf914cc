// Translation of the UI's English texts into the six languages of the
// translation tables.
//
// Every text is written in English in the program and translated when shown.
// The tables are six constant arrays of {English, translated} pairs that list
// the same English texts in the same order (the English text is the key); the
// build makes them from one table, settings/translations.tsv. A
// text with one variable part is written with "{}" in both columns
// ("Version {}"); the lookup then matches the text around the variable part.
//
// Lookup order for a text: an exact entry, else the first pattern whose fixed
// parts frame the text, else sentence by sentence (a sentence ends after a
// period followed by a space, or at the end). Untranslated texts come back as
// they are. The tables are indexed once, on the first use from any thread, and
// only read afterwards.
#pragma once

#include <cstddef>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace q9settings {

struct Content;
struct Env;
struct Settings;

namespace i18n {

// One table entry; both texts are UTF-8.
struct Pair {
    const char* english;
    const char* translated;
};

// The six tables (French, German, Italian, Spanish, Dutch, Swedish), each with
// its number of pairs.
extern const Pair kFR[];
extern const Pair kGE[];
extern const Pair kIT[];
extern const Pair kSP[];
extern const Pair kDU[];
extern const Pair kSW[];
extern const std::size_t kFRCount;
extern const std::size_t kGECount;
extern const std::size_t kITCount;
extern const std::size_t kSPCount;
extern const std::size_t kDUCount;
extern const std::size_t kSWCount;

// One entry of the index: a language code and its table.
struct Table {
    const char* code;
    std::span<const Pair> pairs;
};

// The index, in the order "FR", "GE", "IT", "SP", "DU", "SW". These are the
// only codes that can be translated into; English is the empty code.
std::span<const Table> tables();

}  // namespace i18n

// A table entry whose English text has "{}": the English text before and
// after it, and the translation (which holds "{}" itself).
struct TranslationPattern {
    std::string prefix;
    std::string suffix;
    std::string translation;
};

// Hash for looking up a string_view in a map keyed by std::string.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// One language's lookup form, built from its table.
struct LanguageForm {
    // Every pair without "{}"; the first pair of an English text wins.
    std::unordered_map<std::string, std::string, TextHash, std::equal_to<>> exact;
    // Every pair with "{}", longest prefix + suffix first, ties in table order.
    std::vector<TranslationPattern> patterns;
};

// Builds the lookup forms of all six languages from the tables.
std::map<std::string, LanguageForm, std::less<>> build_language_tables();

// The lookup form of a language code, or null for the empty code and codes
// that are not in the index. Built on first use, thread-safe.
const LanguageForm* language_tables(std::string_view code);

// Exact entry, else the first pattern whose prefix and suffix frame a
// non-empty middle part (the middle part stays untranslated); a pattern that
// starts with "{}" does not take a middle part holding ". " (a sentence's
// end). A text that has neither is appended to `missing` when given, and
// comes back unchanged.
std::string translate_fallback(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing);

// The full lookup: empty stays empty; exact entry; pattern; else each
// sentence through translate_fallback (collecting misses in `missing`),
// joined with single spaces.
std::string lookup_translation(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing);

// The text in the language `code`; unchanged for the empty code, a code not
// in the index, or a text without a translation.
std::string translate_text(std::string_view text, std::string_view code);

// The format (an English text with one "{}") translated, with its first "{}"
// replaced by `value`, which is not translated. A format whose translation
// has no "{}" comes back as translated.
std::string translate_format(std::string_view format, std::string_view value, std::string_view code);

// The interface language: the settings' language when it is one of the
// Env's languages, else empty (English). A language whose import was removed
// thus falls back to English.
std::string ui_language(const Settings& settings, const Env& env);

// Translates every text of the content in place: tab names, row labels,
// value names, value texts and help, then message, title, hints, back hint
// and the prompt words. The value names of the HD pack and music folder rows
// (a folder's name) are translated only when they are exactly "None". Ids,
// kinds, values, flags and colours stay. Nothing happens for the empty code
// or one not in the index.
void translate(Content& content, std::string_view code);

// The texts of the content that have no translation into `code`, in the
// order translate meets them, once for each time they are met. Empty for the
// empty code or one not in the index.
std::vector<std::string> untranslated(const Content& content, std::string_view code);

}  // namespace q9settings
