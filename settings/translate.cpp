#include "settings/translate.h"

#include "settings/content.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace q9settings {

namespace i18n {

std::span<const Table> tables() {
    static const Table kIndex[] = {
        {"FR", {kFR, kFRCount}}, {"GE", {kGE, kGECount}}, {"IT", {kIT, kITCount}},
        {"SP", {kSP, kSPCount}}, {"DU", {kDU, kDUCount}}, {"SW", {kSW, kSWCount}},
    };
    return kIndex;
}

}  // namespace i18n

std::size_t TranslationPattern::fixed_size() const {
    std::size_t n = prefix.size() + suffix.size();
    for (const std::string& part : between) n += part.size();
    return n;
}

std::string TranslationPattern::english() const {
    std::string out = prefix + "{}";
    for (const std::string& part : between) out += part + "{}";
    return out + suffix;
}

namespace {

constexpr std::string_view kSlot = "{}";

// The rows whose value name is a folder's name: the HD texture pack and the
// music folder.
constexpr int32_t kHdPackRow = 104;
constexpr int32_t kMusicFolderRow = 106;

// Passes every text of the content through `each`, in the fixed order that
// translate and untranslated share.
template <typename ContentT, typename Each>
void for_each_text(ContentT& content, Each each) {
    for (auto& tab : content.tabs) {
        each(tab.name);
        for (auto& row : tab.rows) {
            each(row.label);
            const bool folder_row = row.id == kHdPackRow || row.id == kMusicFolderRow;
            if (!folder_row || (row.values.size() == 1 && row.values[0] == "None")) {
                for (auto& value : row.values) each(value);
            }
            each(row.value_text);
            each(row.help);
        }
    }
    each(content.message);
    each(content.title);
    each(content.hints);
    each(content.back_hint);
    for (auto& word : content.prompt_words) each(word);
}

// Replaces the first "{}" of `text` with `value`; text without one stays.
std::string fill_slot(std::string text, std::string_view value) {
    const std::size_t at = text.find(kSlot);
    if (at != std::string::npos) text.replace(at, kSlot.size(), value);
    return text;
}

const std::string* exact_entry(const LanguageForm& form, std::string_view text) {
    const auto it = form.exact.find(text);
    return it == form.exact.end() ? nullptr : &it->second;
}

// A reason from a lower layer as it is passed up inside a sentence: it starts
// with a lower-case letter and has more than one word ("the save is
// damaged"). Names, paths and numbers do not look so.
bool reason_like(std::string_view text) {
    return !text.empty() && text[0] >= 'a' && text[0] <= 'z' && text.find(' ') != std::string_view::npos;
}

// A text written as a sentence: a capital first, a space and a period at the
// end ("Not an Xbox disc image (...)."). A name, a path or a number is not.
bool sentence_like(std::string_view text) {
    return text.size() > 2 && text[0] >= 'A' && text[0] <= 'Z' && text.ends_with('.') &&
           text.find(' ') != std::string_view::npos;
}

// The first letter in capitals: ASCII and the Latin-1 letters (two bytes).
void capitalize_first(std::string& text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = char(text[0] - 'a' + 'A');
    } else if (text.size() > 1 && static_cast<unsigned char>(text[0]) == 0xC3) {
        const auto next = static_cast<unsigned char>(text[1]);
        if (next >= 0xA0 && next <= 0xBE && next != 0xB7) text[1] = char(next - 0x20);
    }
}

void add_missing(std::vector<std::string>* missing, std::string_view text) {
    if (missing) missing->emplace_back(text);
}

// Where the first sentence from `from` on ends: at a ". ", but not at one
// whose period follows another (a range "0x15 .. 0x17" or an ellipsis
// "... and 3 more" goes on). npos when none does.
std::size_t sentence_end(std::string_view text, std::size_t from = 0) {
    for (std::size_t at = text.find(". ", from); at != std::string_view::npos; at = text.find(". ", at + 1)) {
        if (at == 0 || text[at - 1] != '.') return at;
    }
    return std::string_view::npos;
}

// A translation with its slots filled in the English text's order: "{}" takes
// the next value; "{1}", "{2}" ... (a translation that reorders them) take
// the value of that number. One pass, so a value's own braces stay as they are.
std::string fill_slots(std::string_view translation, const std::vector<std::string>& values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < translation.size(); ++i) {
        if (translation[i] == '{') {
            const std::size_t close = translation.find('}', i);
            const std::string_view inside =
                close == std::string_view::npos ? std::string_view() : translation.substr(i + 1, close - i - 1);
            std::size_t index = values.size();
            if (close != std::string_view::npos && inside.empty()) {
                index = next++;
            } else if (close != std::string_view::npos && inside.size() == 1 && inside[0] >= '1' && inside[0] <= '9') {
                index = std::size_t(inside[0] - '1');
            }
            if (index < values.size()) {
                out += values[index];
                i = close;
                continue;
            }
        }
        out += translation[i];
    }
    return out;
}

// A detail that is a number as the layers write them ("900", "1,048,576",
// "0x16F0").
bool number_like(std::string_view text) {
    if (text.starts_with("0x") && text.size() > 2) {
        return text.find_first_not_of("0123456789ABCDEFabcdef", 2) == std::string_view::npos;
    }
    return !text.empty() && text.find_first_not_of("0123456789,.") == std::string_view::npos && text[0] != ',' &&
           text[0] != '.';
}

// The values of a pattern's slots in `text`, or nothing when the text does
// not fit the pattern. Each value is not empty and holds no sentence's end (a
// text of several sentences goes sentence by sentence, each to its own
// entry: "Imported: {}." does not take "Imported: the DJ's lines .... Remove
// deletes them."). With several slots the fixed parts between them may be
// met more than once ("another program held /a for b.lock for 3000 ms"): of
// the ways to split, the one with the most values that are numbers wins (the
// details beside a name or a reason are mostly numbers), the earliest split
// on a tie.
std::optional<std::vector<std::string_view>> match_pattern(const TranslationPattern& p, std::string_view text) {
    const std::size_t slots = p.between.size() + 1;
    if (text.size() < p.fixed_size() + slots || !text.starts_with(p.prefix) || !text.ends_with(p.suffix)) {
        return std::nullopt;
    }
    const std::string_view body = text.substr(p.prefix.size(), text.size() - p.prefix.size() - p.suffix.size());
    const auto good = [](std::string_view value) {
        return !value.empty() && sentence_end(value) == std::string_view::npos;
    };
    if (slots == 1) {
        if (!good(body)) return std::nullopt;
        return std::vector<std::string_view>{body};
    }
    // Every split, the earliest first; a bound on the splits tried keeps a
    // text with the fixed parts many times in it cheap.
    constexpr int kMaxSplits = 256;
    int tried = 0;
    std::optional<std::vector<std::string_view>> best;
    int best_numbers = -1;
    std::vector<std::string_view> values;
    const auto search = [&](auto& self, std::size_t from, std::size_t slot) -> void {
        if (tried >= kMaxSplits) return;
        if (slot + 1 == slots) {
            ++tried;
            const std::string_view last = body.substr(from);
            if (!good(last)) return;
            values.push_back(last);
            const int numbers = int(std::count_if(values.begin(), values.end(), number_like));
            if (numbers > best_numbers) {
                best = values;
                best_numbers = numbers;
            }
            values.pop_back();
            return;
        }
        const std::string& fixed = p.between[slot];
        for (std::size_t at = body.find(fixed, from + 1); at != std::string_view::npos && tried < kMaxSplits;
             at = body.find(fixed, at + 1)) {
            const std::string_view value = body.substr(from, at - from);
            // A value with a sentence's end only grows with a later split.
            if (!good(value)) return;
            values.push_back(value);
            self(self, at + fixed.size(), slot + 1);
            values.pop_back();
        }
    };
    search(search, 0, 0);
    return best;
}

std::string system_text(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing) {
    if (const std::string* hit = exact_entry(form, text)) return *hit;
    add_missing(missing, text);
    return std::string(text);
}

// A pattern's variable part as shown: a reason is looked up as a text of its
// own, anything else (a name, a path, a number) stays.
std::optional<std::string> named_reason(const LanguageForm& form, std::string_view text,
                                        std::vector<std::string>* missing);
std::optional<std::string> reason_sentence(const LanguageForm& form, std::string_view text,
                                           std::vector<std::string>* missing);
std::optional<std::string> translate_whole(const LanguageForm& form, std::string_view text,
                                           std::vector<std::string>* missing);

// `kept_words`, when given, is set when the part stays as it is and holds a
// space: words the pattern took for a name, which another way of reading the
// text may translate.
std::string slot_value(const LanguageForm& form, std::string_view middle, std::vector<std::string>* missing,
                       bool* kept_words = nullptr) {
    if (std::optional<std::string> named = named_reason(form, middle, missing)) return *named;
    // Several files' reasons, each "name: reason", joined by "; ".
    if (middle.find("; ") != std::string_view::npos) {
        std::string out;
        std::vector<std::string> inner;
        bool all = true;
        for (std::size_t pos = 0; all && pos <= middle.size();) {
            std::size_t end = middle.find("; ", pos);
            if (end == std::string_view::npos) end = middle.size();
            const std::optional<std::string> one = named_reason(form, middle.substr(pos, end - pos), &inner);
            all = one.has_value();
            if (all) out += (pos ? "; " : "") + *one;
            pos = end + 2;
        }
        if (all) {
            if (missing) missing->insert(missing->end(), inner.begin(), inner.end());
            return out;
        }
    }
    if (reason_like(middle)) return lookup_translation(form, middle, missing);
    if (system_error_text(middle)) return system_text(form, middle, missing);
    // A sentence after a page's own ("The import failed. {}"): a reason made
    // a sentence, looked up as a text of its own like any reason.
    if (sentence_like(middle)) return lookup_translation(form, middle, missing);
    if (kept_words && middle.find(' ') != std::string_view::npos) *kept_words = true;
    return std::string(middle);
}

// A text that ends with a system error text after ": " or inside " ( )",
// perhaps followed by the sentence's period ("cannot write x: Permission
// denied."): the rest and the error text, each translated.
std::optional<std::string> split_system_error(const LanguageForm& form, std::string_view text,
                                              std::vector<std::string>* missing) {
    std::string_view body = text;
    std::string_view period;
    if (body.ends_with('.')) {
        body.remove_suffix(1);
        period = ".";
    }
    struct Frame {
        std::string_view open, close;
    };
    for (const Frame f : {Frame{": ", ""}, Frame{" (", ")"}}) {
        if (!body.ends_with(f.close)) continue;
        const std::string_view inner = body.substr(0, body.size() - f.close.size());
        const std::size_t at = inner.rfind(f.open);
        if (at == std::string_view::npos || at == 0) continue;
        const std::string_view error = inner.substr(at + f.open.size());
        if (!system_error_text(error)) continue;
        const std::string_view head = inner.substr(0, at);
        const std::string open = f.open == ": " ? form.colon : std::string(f.open);
        return lookup_translation(form, head, missing) + open + system_text(form, error, missing) +
               std::string(f.close) + std::string(period);
    }
    return std::nullopt;
}

// A pattern's variable part that is a file's name and its reason ("x.zip:
// not a zip archive (too short)", a sentence's period after it or not): the
// name stays, the reason is looked up. Nothing when the text is not of that
// form.
std::optional<std::string> named_reason(const LanguageForm& form, std::string_view text,
                                        std::vector<std::string>* missing) {
    const std::size_t at = text.find(": ");
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::string_view name = text.substr(0, at);
    // A word of the table ("Game: ...") is a label, not a name.
    if (name.find(' ') != std::string_view::npos || exact_entry(form, name)) return std::nullopt;
    std::string_view reason = text.substr(at + 2);
    if (sentence_end(reason) != std::string_view::npos) return std::nullopt;
    std::string_view period;
    if (reason.ends_with('.')) {
        reason.remove_suffix(1);
        period = ".";
    }
    if (!reason_like(reason) && !system_error_text(reason)) return std::nullopt;
    return std::string(name) + form.colon + slot_value(form, reason, missing) + std::string(period);
}

// The text translated whole: an exact entry, a system error text at its end,
// or a pattern within one sentence. Nothing when none applies.
std::optional<std::string> translate_whole(const LanguageForm& form, std::string_view text,
                                           std::vector<std::string>* missing) {
    if (const std::string* hit = exact_entry(form, text)) return *hit;
    // The error text split off first ("cannot write {}" would take it into
    // its path), unless the rest then has no translation of its own: the
    // error may sit inside a pattern's reason ("Why: {}."). Only a text of one
    // sentence is split: in a text of several the error belongs to the last,
    // which a pattern of the whole ("The import failed. {}") or the sentence
    // on its own takes.
    const bool one_sentence = sentence_end(text) == std::string_view::npos;
    std::vector<std::string> split_missing;
    std::optional<std::string> split;
    if (one_sentence) split = split_system_error(form, text, &split_missing);
    const bool rest_translated = std::all_of(split_missing.begin(), split_missing.end(),
                                             [](const std::string& m) { return system_error_text(m); });
    if (split && rest_translated) {
        if (missing) missing->insert(missing->end(), split_missing.begin(), split_missing.end());
        return split;
    }
    // The first pattern that reads the text whole: every part a number, a
    // name without spaces or a reason with its row. A pattern that leaves
    // words as they are or a reason without a row ("the texture at {} outside
    // the file" takes "0x20: raster header" for its place) yields to a later
    // one and to the text read as a reason made a sentence.
    std::optional<std::string> partial;
    std::vector<std::string> partial_missing;
    for (const TranslationPattern& p : form.patterns) {
        const auto slots = match_pattern(p, text);
        if (!slots) continue;
        std::vector<std::string> values, slot_missing;
        bool kept_words = false;
        for (const std::string_view slot : *slots) {
            values.push_back(slot_value(form, slot, &slot_missing, &kept_words));
        }
        if (slot_missing.empty() && !kept_words) return fill_slots(p.translation, values);
        if (!partial) {
            partial = fill_slots(p.translation, values);
            partial_missing = std::move(slot_missing);
        }
    }
    const auto take = [missing](std::optional<std::string> found, const std::vector<std::string>& lacking) {
        if (missing) missing->insert(missing->end(), lacking.begin(), lacking.end());
        return found;
    };
    // A reason made a sentence of its own ("Cannot copy x: Permission
    // denied." is "cannot copy {}"'s and the error's), in a text of one
    // sentence: before a pattern's partial reading, and before a split whose
    // rest has no row.
    std::vector<std::string> sentence_missing;
    std::optional<std::string> sentence;
    if (one_sentence) sentence = reason_sentence(form, text, &sentence_missing);
    if (sentence && sentence_missing.empty()) return sentence;
    if (partial) return take(partial, partial_missing);
    if (sentence) return take(sentence, sentence_missing);
    // A split whose rest lacks a translation: the error text at least.
    return take(split, split_missing);
}

// A reason made a sentence of its own ("Not an Xbox disc image (...).",
// "Cannot copy x: Permission denied."): looked up as the reason, and its
// translation made a sentence. Nothing when it is not of that form or the
// reason has no row.
std::optional<std::string> reason_sentence(const LanguageForm& form, std::string_view text,
                                           std::vector<std::string>* missing) {
    if (!sentence_like(text)) return std::nullopt;
    std::string reason(text.substr(0, text.size() - 1));
    reason[0] = char(reason[0] - 'A' + 'a');
    std::vector<std::string> inner;
    if (!exact_entry(form, reason) && !split_system_error(form, reason, &inner) &&
        !translate_whole(form, reason, &inner)) {
        return std::nullopt;
    }
    std::string out = lookup_translation(form, reason, missing);
    // A translation may open with the reason's name ("profile-2.sav kann
    // nicht kopiert werden"): a file's name keeps its case.
    const std::string_view first_word = std::string_view(out).substr(0, out.find_first_of(" :"));
    if (first_word.find_first_of("./\\_0123456789") == std::string_view::npos) capitalize_first(out);
    return out + ".";
}

// What the reports share: the sink, the environment's switch and the texts
// reported on standard error so far.
struct Reports {
    std::mutex mutex;
    UntranslatedSink sink = nullptr;
    void* user = nullptr;
    bool to_stderr = false;
    std::set<std::string, std::less<>> reported;
};

Reports& reports() {
    static Reports r;
    static const bool read = [] {
        const char* v = std::getenv("Q9LAUNCHER_UNTRANSLATED");
        r.to_stderr = v && v[0] == '1';
        return true;
    }();
    (void)read;
    return r;
}

bool has_lower_ascii(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

bool system_error_text(std::string_view text) {
    static const std::set<std::string, std::less<>> texts = [] {
        std::set<std::string, std::less<>> all;
        for (int e = 1; e < 200; ++e) {
            std::string message = std::generic_category().message(e);
            if (!message.starts_with("Unknown error")) all.insert(std::move(message));
        }
        return all;
    }();
    return texts.find(text) != texts.end();
}

bool untranslated_wanted() {
    Reports& r = reports();
    std::lock_guard<std::mutex> hold(r.mutex);
    return r.to_stderr || r.sink;
}

void report_untranslated(std::string_view code, const std::vector<std::string>& lacking) {
    if (lacking.empty()) return;
    Reports& r = reports();
    std::lock_guard<std::mutex> hold(r.mutex);
    for (const std::string& piece : lacking) {
        if (!has_lower_ascii(piece)) continue;
        if (r.sink) r.sink(r.user, code, piece);
        if (r.to_stderr && r.reported.emplace(piece).second) {
            std::fprintf(stderr, "[untranslated %.*s] %s\n", int(code.size()), code.data(), piece.c_str());
        }
    }
}

void set_untranslated_sink(UntranslatedSink sink, void* user) {
    Reports& r = reports();
    std::lock_guard<std::mutex> hold(r.mutex);
    r.sink = sink;
    r.user = user;
}

std::map<std::string, LanguageForm, std::less<>> build_language_tables() {
    std::map<std::string, LanguageForm, std::less<>> forms;
    for (const i18n::Table& table : i18n::tables()) {
        LanguageForm& form = forms[table.code];
        // French sets a space before a colon, as its rows do.
        if (std::string_view(table.code) == "FR") form.colon = " : ";
        for (const i18n::Pair& pair : table.pairs) {
            const std::string_view english = pair.english;
            const std::size_t slot = english.find(kSlot);
            if (slot == std::string_view::npos) {
                form.exact.try_emplace(std::string(english), pair.translated);
                continue;
            }
            // The fixed parts: before the first slot, between the slots, after
            // the last.
            std::vector<std::string> parts;
            for (std::size_t from = 0;;) {
                const std::size_t at = english.find(kSlot, from);
                parts.emplace_back(english.substr(from, at == std::string_view::npos ? at : at - from));
                if (at == std::string_view::npos) break;
                from = at + kSlot.size();
            }
            TranslationPattern pattern{parts.front(), parts.back(), pair.translated};
            pattern.between.assign(parts.begin() + 1, parts.end() - 1);
            form.patterns.push_back(std::move(pattern));
        }
        std::stable_sort(form.patterns.begin(), form.patterns.end(),
                         [](const TranslationPattern& a, const TranslationPattern& b) {
                             return a.fixed_size() > b.fixed_size();
                         });
    }
    return forms;
}

const LanguageForm* language_tables(std::string_view code) {
    static const auto forms = build_language_tables();
    const auto it = forms.find(code);
    return it == forms.end() ? nullptr : &it->second;
}

std::string translate_fallback(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing) {
    if (std::optional<std::string> whole = translate_whole(form, text, missing)) return *whole;
    add_missing(missing, text);
    return std::string(text);
}

std::string lookup_translation(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing) {
    if (text.empty()) return {};
    if (std::optional<std::string> whole = translate_whole(form, text, missing)) return *whole;

    // Sentence by sentence: a sentence ends after ". " (the period stays with
    // it; not after "..") or at the end of the text; the spaces after it are
    // skipped.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = sentence_end(text, pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        if (pos != 0) out += ' ';
        out += translate_fallback(form, text.substr(pos, end - pos), missing);
        pos = end;
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    return out;
}

std::string translate_text(std::string_view text, std::string_view code) {
    const LanguageForm* form = code.empty() ? nullptr : language_tables(code);
    if (!form) return std::string(text);
    std::vector<std::string> lacking;
    std::string out = lookup_translation(*form, text, untranslated_wanted() ? &lacking : nullptr);
    report_untranslated(code, lacking);
    return out;
}

std::string translate_format(std::string_view format, std::string_view value, std::string_view code) {
    std::string result(format);
    if (const LanguageForm* form = code.empty() ? nullptr : language_tables(code)) {
        bool found = false;
        if (const std::string* hit = exact_entry(*form, format)) {
            result = *hit;
            found = true;
        }
        for (const TranslationPattern& p : form->patterns) {
            if (found) break;
            if (format == p.english()) {
                result = p.translation;
                found = true;
            }
        }
        if (!found && untranslated_wanted()) report_untranslated(code, {std::string(format)});
    }
    return fill_slot(std::move(result), value);
}

std::string translate_named(std::string_view name, std::string_view reason, std::string_view code) {
    const LanguageForm* form = code.empty() ? nullptr : language_tables(code);
    const std::string colon = form ? form->colon : std::string(": ");
    return std::string(name) + colon + translate_text(reason, code);
}

Plural plural_of(std::string_view code, unsigned long long n) {
    if (code == "FR") return n <= 1 ? Plural::one : Plural::other;
    return n == 1 ? Plural::one : Plural::other;
}

std::string translate_count(std::string_view one, std::string_view other, unsigned long long n,
                            std::string_view code) {
    return translate_format(plural_of(code, n) == Plural::one ? one : other, std::to_string(n), code);
}

std::string ui_language(const Settings& settings, const Env& env) {
    if (settings.language.empty()) return {};
    for (const auto& [code, name] : env.languages) {
        if (code == settings.language) return settings.language;
    }
    return {};
}

void translate(Content& content, std::string_view code) {
    const LanguageForm* form = code.empty() ? nullptr : language_tables(code);
    if (!form) return;
    std::vector<std::string> lacking;
    std::vector<std::string>* collect = untranslated_wanted() ? &lacking : nullptr;
    for_each_text(content, [&](std::string& text) { text = lookup_translation(*form, text, collect); });
    report_untranslated(code, lacking);
}

std::vector<std::string> untranslated(const Content& content, std::string_view code) {
    std::vector<std::string> missing;
    const LanguageForm* form = code.empty() ? nullptr : language_tables(code);
    if (!form) return missing;
    for_each_text(content, [&](const std::string& text) { lookup_translation(*form, text, &missing); });
    return missing;
}

}  // namespace q9settings
