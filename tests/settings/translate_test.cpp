#include "settings/translate.h"

#include "settings/content.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace q9settings {
namespace {

// A small lookup form, independent of the shipped tables' contents.
LanguageForm sample_form() {
  LanguageForm form;
  form.exact = {{"Saves are kept.", "Les sauvegardes sont gardées."},
                {"Mods are kept.", "Les mods sont gardés."},
                {"Back", "Retour"}};
  // Longest fixed part first, as build_language_tables sorts them.
  form.patterns = {{"Import (", " MB)", "Importer ({} Mo)"}, {"Mod ", "", "Mod {} (fr)"}};
  return form;
}

TEST(Translate, UnknownOrEmptyCodeLeavesTextAlone) {
  for (const char* code : {"", "EN", "fr", "XX", "FRA"}) {
    EXPECT_EQ(translate_text("Cancel", code), "Cancel") << code;
    EXPECT_EQ(language_tables(code), nullptr) << code;
  }
  EXPECT_EQ(translate_text("Cancel", "FR"), "Annuler");
  EXPECT_EQ(translate_text("no such text in any table", "SW"), "no such text in any table");
}

TEST(Translate, FormatFillsTheTranslatedSlot) {
  EXPECT_EQ(translate_format("Version {}", "1.2", ""), "Version 1.2");
  EXPECT_EQ(translate_format("Version {}", "1.2", "IT"), "Versione 1.2");
  EXPECT_EQ(translate_format("Import ({} MB)", "300", "FR"), "Importer (300 Mo)");
  // The value is never translated, even when it is itself a table text.
  EXPECT_EQ(translate_format("Version {}", "Cancel", "FR"), "Version Cancel");
  // Only the first slot is filled; a format without a slot stays as it is.
  EXPECT_EQ(translate_format("{} of {}", "1", ""), "1 of {}");
  EXPECT_EQ(translate_format("Cancel", "7", "GE"), "Abbrechen");
}

TEST(Translate, PatternMatchesATextWithItsValueFilledIn) {
  EXPECT_EQ(translate_text("Import (300 MB)", "FR"), "Importer (300 Mo)");
  EXPECT_EQ(translate_text("Import (300 MB)", "GE"), "Importieren (300 MB)");
  // The middle part must not be empty: the bare frame is no match.
  EXPECT_EQ(translate_text("Import ( MB)", "FR"), "Import ( MB)");
}

TEST(Translate, FallbackTriesPatternsInOrderAndCollectsMisses) {
  const LanguageForm form = sample_form();
  std::vector<std::string> missing;
  EXPECT_EQ(translate_fallback(form, "Import (12 MB)", &missing), "Importer (12 Mo)");
  EXPECT_EQ(translate_fallback(form, "Mod Speed", &missing), "Mod Speed (fr)");
  EXPECT_EQ(translate_fallback(form, "Mod ", &missing), "Mod ");
  EXPECT_EQ(translate_fallback(form, "Unknown", &missing), "Unknown");
  EXPECT_EQ(missing, (std::vector<std::string>{"Mod ", "Unknown"}));
}

TEST(Translate, SentenceBySentence) {
  const LanguageForm form = sample_form();
  struct Case {
    const char* text;
    const char* want;
    std::vector<std::string> missing;
  } cases[] = {
      {"", "", {}},
      {"Back", "Retour", {}},
      {"Saves are kept. Mods are kept.", "Les sauvegardes sont gardées. Les mods sont gardés.", {}},
      // An untranslated sentence stays English in its place; extra spaces
      // between sentences shrink to one.
      {"Saves are kept.   Nothing else is. Mods are kept.",
       "Les sauvegardes sont gardées. Nothing else is. Les mods sont gardés.",
       {"Nothing else is."}},
      // A period without a space after it does not end a sentence.
      {"Saves are kept.Mods are kept.", "Saves are kept.Mods are kept.",
       {"Saves are kept.Mods are kept."}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> missing;
    EXPECT_EQ(lookup_translation(form, c.text, &missing), c.want) << c.text;
    EXPECT_EQ(missing, c.missing) << c.text;
  }
}

TEST(Translate, BuildKeepsFirstEntryAndSortsPatternsStably) {
  const auto forms = build_language_tables();
  ASSERT_EQ(forms.size(), 6u);
  for (const auto& [code, form] : forms) {
    ASSERT_NE(language_tables(code), nullptr) << code;
    for (std::size_t i = 1; i < form.patterns.size(); ++i) {
      const auto& a = form.patterns[i - 1];
      const auto& b = form.patterns[i];
      EXPECT_GE(a.prefix.size() + a.suffix.size(), b.prefix.size() + b.suffix.size()) << code;
    }
  }
  // "Import ({} MB)" has the longer frame, so it is tried before "Version {}".
  const LanguageForm& fr = forms.at("FR");
  const auto position = [&](const char* prefix) {
    for (std::size_t i = 0; i < fr.patterns.size(); ++i) {
      if (fr.patterns[i].prefix == prefix) return i;
    }
    return fr.patterns.size();
  };
  EXPECT_LT(position("Import ("), position("Version "));
  EXPECT_LT(position("Version "), fr.patterns.size());
}

Content sample_content() {
  Content c;
  Tab tab;
  tab.name = "SETTINGS";
  tab.rows.push_back(toggle_row(210, "OPEN THE LAUNCHER AT START", true,
                                "Applies at the next start. Nothing else is. Applies at the next start."));
  tab.rows.push_back(choice_row(104, "HD PACK", {"Cancel"}, 0, "Cancel"));  // a folder named "Cancel"
  tab.rows.push_back(choice_row(106, "SONG FOLDER", {"None"}, 0, ""));
  tab.rows.push_back(choice_row(7, "CHOICE", {"None", "Off"}, 1, ""));
  c.tabs.push_back(tab);
  c.message = "Cancel";
  return c;
}

TEST(TranslateContent, EveryTextInItsPlace) {
  Content c = sample_content();
  translate(c, "FR");
  const Tab& tab = c.tabs[0];
  EXPECT_EQ(tab.name, "PARAMÈTRES");
  EXPECT_EQ(tab.rows[0].label, "OUVRIR LE LANCEUR AU DÉMARRAGE");
  EXPECT_EQ(tab.rows[0].values, (std::vector<std::string>{"Désactivé", "Activé"}));
  EXPECT_EQ(tab.rows[0].help,
            "S'applique au prochain démarrage. Nothing else is. S'applique au prochain démarrage.");
  EXPECT_EQ(tab.rows[1].values[0], "Cancel") << "a folder's name is not translated";
  EXPECT_EQ(tab.rows[1].help, "Annuler");
  EXPECT_EQ(tab.rows[2].values[0], "Aucun") << "None is translated on the folder rows";
  EXPECT_EQ(tab.rows[3].values, (std::vector<std::string>{"Aucun", "Désactivé"}));
  EXPECT_EQ(c.message, "Annuler");
  EXPECT_EQ(c.title, "PARAMÈTRES");
  EXPECT_EQ(c.back_hint, "RETOUR  FERMER ET ENREGISTRER");
  EXPECT_EQ(c.prompt_words[0], "DÉPLACER");
  EXPECT_EQ(c.prompt_words[18], "ANNULER");
  // Ids, kinds, values and flags stay.
  const Content before = sample_content();
  for (std::size_t i = 0; i < tab.rows.size(); ++i) {
    EXPECT_EQ(tab.rows[i].id, before.tabs[0].rows[i].id);
    EXPECT_EQ(tab.rows[i].kind, before.tabs[0].rows[i].kind);
    EXPECT_EQ(tab.rows[i].value, before.tabs[0].rows[i].value);
    EXPECT_EQ(tab.rows[i].flags, before.tabs[0].rows[i].flags);
  }

  // Unknown or empty codes change nothing and miss nothing.
  for (const char* code : {"", "EN"}) {
    Content same = sample_content();
    translate(same, code);
    EXPECT_EQ(same, sample_content()) << code;
    EXPECT_TRUE(untranslated(same, code).empty()) << code;
  }
}

TEST(TranslateContent, UntranslatedInOrderOncePerMeeting) {
  EXPECT_EQ(untranslated(sample_content(), "GE"),
            (std::vector<std::string>{"Nothing else is.", "HD PACK", "SONG FOLDER", "CHOICE"}));
}

TEST(TranslateContent, BuiltContentKeepsItsShape) {
  const Content built = build_content(Settings{}, Env{});
  Content translated = built;
  translate(translated, "SW");
  ASSERT_EQ(translated.tabs.size(), built.tabs.size());
  for (std::size_t t = 0; t < built.tabs.size(); ++t) {
    ASSERT_EQ(translated.tabs[t].rows.size(), built.tabs[t].rows.size());
    for (std::size_t r = 0; r < built.tabs[t].rows.size(); ++r) {
      const Row& a = built.tabs[t].rows[r];
      const Row& b = translated.tabs[t].rows[r];
      EXPECT_EQ(a.id, b.id);
      EXPECT_EQ(a.values.size(), b.values.size()) << a.label;
      EXPECT_EQ(a.label.empty(), b.label.empty()) << a.label;
    }
  }
}

// The settings as many players will see them: every tab, the rows that only
// some machines, settings or imports show, with names and paths of their own.
std::vector<Content> varied_contents() {
  std::vector<Content> out;
  for (int v = 0; v < 8; ++v) {
    Settings s;
    Env e;
    e.for_launcher = v & 1;
    e.graphics_api_choice = v & 2;
    e.edit_bindings = v & 4;
    e.custom_music_rows = v & 1;
    e.gyro_available = v & 2;
    e.language_imports = v & 4;
    e.hd_pack_chosen = v & 1;
    e.hd_pack_in_use = v & 2;
    e.xbox_textures_imported = v & 4;
    e.portable.available = v & 1;
    e.portable.on = v & 2;
    e.save_file = v % 4;
    e.start_save_file = v % 3;
    e.save_files_present = {true, false, true, false, true};
    if (v & 1) {
      s.music_folder = "/home/player/Music";
      s.hd_pack_dir = "/home/player/Textures/SLUS-58291";
      s.language = "IT";
    }
    e.dj_voices = {{"FR", "Fran\xC3\xA7" "ais", 300u << 20, 0, -1, false},
                   {"GE", "Deutsch", 130u << 20, 130u << 20, v % 3 == 0 ? 50 : -1, (v & 1) != 0},
                   {"IT", "Italiano", 300u << 20, 0, 77, (v & 2) != 0}};
    e.binding_player = static_cast<uint64_t>(v % 3);
    e.binding_device = static_cast<uint64_t>(v & 1);
    e.binding_context = static_cast<uint64_t>((v >> 1) & 1);
    out.push_back(build_content(s, e));
  }
  return out;
}

TEST(TranslateContent, EverySettingsTextHasATranslation) {
  for (const i18n::Table& table : i18n::tables()) {
    std::vector<std::string> missing;
    for (const Content& content : varied_contents()) {
      for (const std::string& text : untranslated(content, table.code)) {
        // Numbers and signs ("60", "+10%") read the same in every language.
        const bool has_letter = std::any_of(text.begin(), text.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        if (has_letter && std::find(missing.begin(), missing.end(), text) == missing.end()) missing.push_back(text);
      }
    }
    EXPECT_TRUE(missing.empty()) << table.code << " lacks " << missing.size() << " texts, the first: "
                                 << (missing.empty() ? "" : missing.front());
  }
}

TEST(UiLanguage, OnlyOfferedLanguages) {
  Settings settings;
  Env env;
  settings.language = "FR";
  EXPECT_EQ(ui_language(settings, env), "") << "FR is not offered";
  env.languages = {{"GE", "Deutsch"}, {"FR", "Fran\xC3\xA7" "ais"}};
  EXPECT_EQ(ui_language(settings, env), "FR");
  settings.language = "";
  EXPECT_EQ(ui_language(settings, env), "");
}

}  // namespace
}  // namespace q9settings
