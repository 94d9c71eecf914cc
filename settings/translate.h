// Translation of the UI's English texts into the six languages of the
// translation tables.
//
// Every text is written in English in the program and translated when shown.
// The tables are six constant arrays of {English, translated} pairs that list
// the same English texts in the same order (the English text is the key); the
// build makes them from one table, settings/translations.tsv. A
// text with a variable part is written with "{}" in both columns
// ("Version {}"); the lookup then matches the text around the variable part.
// A text with several ("{} MB needed, {} MB free") fills them in order; a
// translation that needs another order numbers them: "{2} ... {1}" (the
// English text always writes "{}").
//
// Lookup order for a text: an exact entry, else a system error text at its
// end split off (": Permission denied", " (No space left on device)"), else
// the first pattern whose fixed parts frame the text within one sentence,
// else a reason made a sentence of its own ("Cannot copy x: Permission
// denied." as "cannot copy {}" and the error), else sentence by sentence (a
// sentence ends after a period followed by a space, unless another period
// comes before it, or at the end). Where a pattern's fixed parts can split a
// text several ways, the split with the most numbers in its variable parts
// wins, else the earliest. A pattern's variable part stays as it is (a name,
// a path, a number) unless it is a reason: a text of its own from a lower
// layer (it starts with a lower-case letter and holds a space, "the save is
// damaged"), a system error text or a reason made a sentence; a reason is
// looked up as a text of its own. Untranslated texts come back as they are.
// The tables are indexed once, on the first use from any thread, and only
// read afterwards.
//
// A counted text has two rows, one per English form ("{} car", "{} cars"):
// translate_count picks the row by the language's rule for the number.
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

// A table entry whose English text has "{}": the English text before the
// first and after the last, and the translation (which holds "{}" itself, or
// "{1}", "{2}" ... when it reorders several). With several slots, `between`
// holds the fixed parts between them ("a {} b {} c": " b ").
struct TranslationPattern {
    std::string prefix;
    std::string suffix;
    std::string translation;
    std::vector<std::string> between = {};

    // The length of the English text without its slots.
    std::size_t fixed_size() const;
    // The English text, with its "{}".
    std::string english() const;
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
    // Every pair with "{}", longest fixed part first, ties in table order.
    std::vector<TranslationPattern> patterns;
    // What stands between a text and a system error text after it (French
    // sets a space before the colon).
    std::string colon = ": ";
};

// Builds the lookup forms of all six languages from the tables.
std::map<std::string, LanguageForm, std::less<>> build_language_tables();

// The lookup form of a language code, or null for the empty code and codes
// that are not in the index. Built on first use, thread-safe.
const LanguageForm* language_tables(std::string_view code);

// Exact entry, else a system error text split off its end (the rest looked up
// as a text of its own), else the first pattern whose fixed parts frame
// non-empty variable parts that hold no ". " (a sentence's end: the sentences
// then have their own entries), else a reason made a sentence ("Cannot copy
// x: Permission denied.", looked up as "cannot copy x: ..."); a variable part
// stays as it is unless it is a reason (see above) or a reason made a
// sentence, which is looked up in turn. A text that has none of these, and a
// reason without a translation, is appended to `missing` when given; an
// untranslated text comes back unchanged.
std::string translate_fallback(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing);

// The full lookup: empty stays empty; exact entry; pattern; else each
// sentence through translate_fallback (collecting misses in `missing`),
// joined with single spaces.
std::string lookup_translation(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing);

// Whether the text is one the system gives for an error number
// (strerror's English texts, as std::error_code::message gives them too).
bool system_error_text(std::string_view text);

// The text in the language `code`; unchanged for the empty code, a code not
// in the index, or a text without a translation. What it leaves English is
// reported as Text::tr reports it (report_untranslated).
std::string translate_text(std::string_view text, std::string_view code);

// The format (an English text with one "{}") translated, with its first "{}"
// replaced by `value`, which is not translated (translate a reason before
// passing it). A format whose translation has no "{}" comes back as
// translated. A format without a row is reported.
std::string translate_format(std::string_view format, std::string_view value, std::string_view code);

// A name (a file's, a folder's) and the reason that goes with it, as one
// text in the language: "x.zip: <the reason translated>".
std::string translate_named(std::string_view name, std::string_view reason, std::string_view code);

// The plural form a number takes in a language: French counts 0 and 1 as
// one; English and the other five languages 1 alone.
enum class Plural { one, other };
Plural plural_of(std::string_view code, unsigned long long n);

// A counted text: `one` ("{} car") or `other` ("{} cars"), each an English
// text with one "{}" and a row of its own, filled with the number. English
// takes its form by its own rule, a language by its rule, from the row of
// that form.
std::string translate_count(std::string_view one, std::string_view other, unsigned long long n,
                            std::string_view code);

// Reports texts that a lookup into `code` left English: those with a
// lower-case ASCII letter go to the sink when one is set and, with
// Q9LAUNCHER_UNTRANSLATED=1 in the environment at the first report, to
// standard error once per run ("[untranslated GE] ..."). Any thread.
void report_untranslated(std::string_view code, const std::vector<std::string>& lacking);

// Whether reports are wanted at all (a sink or the environment): lookups
// collect their misses only then.
bool untranslated_wanted();

// The test's sink for reports (null: none). Set it before the lookups it is
// to see; it is called under the report's lock.
using UntranslatedSink = void (*)(void* user, std::string_view code, std::string_view text);
void set_untranslated_sink(UntranslatedSink sink, void* user);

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
