#include "settings/translate.h"

#include "settings/content.h"
#include "settings/settings.h"

#include <algorithm>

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

}  // namespace

std::map<std::string, LanguageForm, std::less<>> build_language_tables() {
    std::map<std::string, LanguageForm, std::less<>> forms;
    for (const i18n::Table& table : i18n::tables()) {
        LanguageForm& form = forms[table.code];
        for (const i18n::Pair& pair : table.pairs) {
            const std::string_view english = pair.english;
            const std::size_t slot = english.find(kSlot);
            if (slot == std::string_view::npos) {
                form.exact.try_emplace(std::string(english), pair.translated);
                continue;
            }
            form.patterns.push_back({std::string(english.substr(0, slot)),
                                     std::string(english.substr(slot + kSlot.size())), pair.translated});
        }
        std::stable_sort(form.patterns.begin(), form.patterns.end(),
                         [](const TranslationPattern& a, const TranslationPattern& b) {
                             return a.prefix.size() + a.suffix.size() > b.prefix.size() + b.suffix.size();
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
    if (const std::string* hit = exact_entry(form, text)) return *hit;
    for (const TranslationPattern& p : form.patterns) {
        const std::size_t fixed = p.prefix.size() + p.suffix.size();
        if (text.size() > fixed && text.starts_with(p.prefix) && text.ends_with(p.suffix)) {
            const std::string_view middle = text.substr(p.prefix.size(), text.size() - fixed);
            // A slot that opens a text holds a number or a name, never the
            // sentences before the pattern's own ("... next start. 3 other
            // files ..."): those go sentence by sentence.
            if (p.prefix.empty() && middle.find(". ") != std::string_view::npos) continue;
            return fill_slot(p.translation, middle);
        }
    }
    if (missing) missing->emplace_back(text);
    return std::string(text);
}

std::string lookup_translation(const LanguageForm& form, std::string_view text, std::vector<std::string>* missing) {
    if (text.empty()) return {};
    if (const std::string* hit = exact_entry(form, text)) return *hit;
    std::string whole = translate_fallback(form, text, nullptr);
    if (whole != text) return whole;

    // Sentence by sentence: a sentence ends after ". " (the period stays with
    // it) or at the end of the text; the spaces after it are skipped.
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(". ", pos);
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
    return form ? lookup_translation(*form, text, nullptr) : std::string(text);
}

std::string translate_format(std::string_view format, std::string_view value, std::string_view code) {
    std::string result(format);
    if (const LanguageForm* form = code.empty() ? nullptr : language_tables(code)) {
        if (const std::string* hit = exact_entry(*form, format)) result = *hit;
        if (result == format) {
            for (const TranslationPattern& p : form->patterns) {
                if (format.size() == p.prefix.size() + kSlot.size() + p.suffix.size() && format.starts_with(p.prefix) &&
                    format.ends_with(p.suffix) && format.substr(p.prefix.size(), kSlot.size()) == kSlot) {
                    result = p.translation;
                    break;
                }
            }
        }
    }
    return fill_slot(std::move(result), value);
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
    for_each_text(content, [&](std::string& text) { text = lookup_translation(*form, text, nullptr); });
}

std::vector<std::string> untranslated(const Content& content, std::string_view code) {
    std::vector<std::string> missing;
    const LanguageForm* form = code.empty() ? nullptr : language_tables(code);
    if (!form) return missing;
    for_each_text(content, [&](const std::string& text) { lookup_translation(*form, text, &missing); });
    return missing;
}

}  // namespace q9settings
