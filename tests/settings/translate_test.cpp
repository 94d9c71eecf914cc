#include "settings/translate.h"

#include "input/bindings.h"
#include "input/defaults.h"
#include "input/port_actions.h"
#include "input/rebind.h"
#include "settings/content.h"
#include "settings/next_start.h"
#include "settings/paint.h"
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <system_error>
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
    form.patterns = {{"", " files were skipped.", "{} fichiers ignorés."},
                     {"Import (", " MB)", "Importer ({} Mo)"},
                     {"Mod ", "", "Mod {} (fr)"}};
    return form;
}

// A text, what the lookup makes of it and what it reports missing.
struct LookupCase {
    const char* text;
    const char* want;
    std::vector<std::string> missing;
};

void expect_lookups(const LanguageForm& form, std::span<const LookupCase> cases) {
    for (const LookupCase& c : cases) {
        std::vector<std::string> missing;
        EXPECT_EQ(lookup_translation(form, c.text, &missing), c.want) << c.text;
        EXPECT_EQ(missing, c.missing) << c.text;
    }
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
    const LookupCase cases[] = {
        {"", "", {}},
        {"Back", "Retour", {}},
        {"Saves are kept. Mods are kept.", "Les sauvegardes sont gardées. Les mods sont gardés.", {}},
        // An untranslated sentence stays English in its place; extra spaces
        // between sentences shrink to one.
        {"Saves are kept.   Nothing else is. Mods are kept.",
         "Les sauvegardes sont gardées. Nothing else is. Les mods sont gardés.",
         {"Nothing else is."}},
        // A slot that opens a pattern takes a number or a name, never the
        // sentences before it.
        {"3 files were skipped.", "3 fichiers ignorés.", {}},
        {"Saves are kept. 3 files were skipped.", "Les sauvegardes sont gardées. 3 fichiers ignorés.", {}},
        // A period without a space after it does not end a sentence.
        {"Saves are kept.Mods are kept.", "Saves are kept.Mods are kept.", {"Saves are kept.Mods are kept."}},
    };
    expect_lookups(form, cases);
}

// A pattern takes a number, a name or one reason, never a sentence's end: a
// text of several sentences that have their own entries goes sentence by
// sentence, and the help of an imported DJ voice is not "Importiert: the
// DJ's lines ...".
TEST(Translate, PatternDoesNotSpanASentenceEnd) {
    LanguageForm form;
    form.exact = {{"Imported: the lines are here.", "Importé : les répliques sont là."},
                  {"Remove deletes them.", "Retirer les supprime."}};
    form.patterns = {{"Imported: ", ".", "Importé : {}."}};
    std::vector<std::string> missing;
    EXPECT_EQ(lookup_translation(form, "Imported: the lines are here. Remove deletes them.", &missing),
              "Importé : les répliques sont là. Retirer les supprime.");
    EXPECT_TRUE(missing.empty());
    EXPECT_EQ(lookup_translation(form, "Imported: Français (French).", nullptr), "Importé : Français (French).");

    const std::string help =
        "Imported: the DJ's lines in this language are on this PC. Remove deletes them; the DJ is then English.";
    for (const i18n::Table& table : i18n::tables()) {
        std::vector<std::string> lacking;
        const std::string shown = lookup_translation(*language_tables(table.code), help, &lacking);
        EXPECT_TRUE(lacking.empty()) << table.code << ": " << shown;
        EXPECT_EQ(shown.find("DJ's"), std::string::npos) << table.code << ": " << shown;
    }
}

// A pattern's variable part stays as it is, unless it is a reason passed up
// from below (lower case, several words) or a system error text: those are
// looked up on their own, and one without a row is a miss.
TEST(Translate, ReasonsInsideAPatternAreLookedUp) {
    LanguageForm form;
    form.exact = {{"the save is damaged", "la sauvegarde est endommagée"},
                  {"Permission denied", "permission refusée"},
                  {"Back", "Retour"}};
    form.patterns = {{"Why: ", ".", "Pourquoi : {}."}, {"cannot write ", "", "impossible d'écrire {}"}};
    form.colon = " : ";
    const LookupCase cases[] = {
        {"Why: the save is damaged.", "Pourquoi : la sauvegarde est endommagée.", {}},
        // Names, paths and numbers stay, even one that is a table's text.
        {"Why: Back.", "Pourquoi : Back.", {}},
        {"Why: /home/a b.", "Pourquoi : /home/a b.", {}},
        {"Why: Permission denied.", "Pourquoi : permission refusée.", {}},
        // A reason without a row is drawn English and said so.
        {"Why: the disc is gone.", "Pourquoi : the disc is gone.", {"the disc is gone"}},
        // A system error text at the end: the rest is translated on its own.
        {"cannot write /a/b c: Permission denied", "impossible d'écrire /a/b c : permission refusée", {}},
        {"Why: cannot write /x (Permission denied).", "Pourquoi : impossible d'écrire /x (permission refusée).", {}},
        {"cannot write /x: No space left on device",
         "impossible d'écrire /x : No space left on device",
         {"No space left on device"}},
        // Not a system error text: the pattern alone.
        {"cannot write /x: nope", "impossible d'écrire /x: nope", {}},
    };
    expect_lookups(form, cases);
    EXPECT_TRUE(system_error_text("No such file or directory"));
    EXPECT_FALSE(system_error_text("Unknown error 4000"));
    EXPECT_FALSE(system_error_text("Back"));
}

// A text with several details: each slot takes its part in order (a
// translation may reorder them by number), a reason among them is looked up,
// and a text the fixed parts split several ways gives its numbers their own
// slots.
TEST(Translate, PatternsWithSeveralSlots) {
    LanguageForm form;
    form.exact = {{"bad raster size", "taille incorrecte"}, {"Permission denied", "permission refusée"}};
    form.patterns = {{"not enough free space: ", " MB free", "pas assez d'espace : {} Mo nécessaires, {} Mo libres",
                      {" MB needed, "}},
                     {"another program held ", " ms", "{2} ms : un autre programme a tenu {1}", {" for "}},
                     {"the texture at ", "", "la texture à {} : {}", {": "}},
                     {"Why: ", ".", "Pourquoi : {}."}};
    form.colon = " : ";
    const LookupCase cases[] = {
        {"not enough free space: 900 MB needed, 120 MB free", "pas assez d'espace : 900 Mo nécessaires, 120 Mo libres",
         {}},
        {"another program held /a/b.lock for 3000 ms", "3000 ms : un autre programme a tenu /a/b.lock", {}},
        // The fixed part " for " in the path: the number keeps its own slot.
        {"another program held /Games for kids/b.lock for 3000 ms",
         "3000 ms : un autre programme a tenu /Games for kids/b.lock",
         {}},
        // ": " in the reason: the earliest split, the number first.
        {"the texture at 0x2000: bad raster size", "la texture à 0x2000 : taille incorrecte", {}},
        {"the texture at 0x2000: x: Permission denied", "la texture à 0x2000 : x : permission refusée", {}},
        {"the texture at 0x2000: the pixels are gone", "la texture à 0x2000 : the pixels are gone",
         {"the pixels are gone"}},
        // Inside a pattern of one slot, as a reason of its own.
        {"Why: not enough free space: 9 MB needed, 1 MB free.",
         "Pourquoi : pas assez d'espace : 9 Mo nécessaires, 1 Mo libres.",
         {}},
        // An empty slot or a sentence's end in one is no match.
        {"not enough free space:  MB needed, 1 MB free", "not enough free space:  MB needed, 1 MB free",
         {"not enough free space:  MB needed, 1 MB free"}},
        {"the texture at 0x20. Then: bad raster size", "the texture at 0x20. Then: bad raster size",
         {"the texture at 0x20.", "Then: bad raster size"}},
    };
    expect_lookups(form, cases);
    // A format is found by its English text, slots and all.
    EXPECT_EQ(form.patterns[1].english(), "another program held {} for {} ms");
    EXPECT_EQ(form.patterns[1].fixed_size(), std::string("another program held  for  ms").size());
}

// A reason made a sentence of its own that ends with a system error text:
// the reason's row and the error's, never the error alone. Alone, and after
// a page's sentence ("The import failed. {}").
TEST(Translate, ReasonSentenceEndingInASystemError) {
    LanguageForm form;
    form.exact = {{"Permission denied", "permission refusée"},
                  {"not an Xbox disc image", "pas une image de disque Xbox"}};
    form.patterns = {{"The import failed. ", "", "L'importation a échoué. {}"},
                     {"cannot copy ", "", "impossible de copier {}"},
                     {"cannot lock ", "", "{} : verrouillage impossible"}};
    form.colon = " : ";
    const LookupCase cases[] = {
        {"Cannot copy x.sav: Permission denied.", "Impossible de copier x.sav : permission refusée.", {}},
        // A translation that opens with the file's name keeps the name's case.
        {"Cannot lock x.sav: Permission denied.", "x.sav : verrouillage impossible : permission refusée.", {}},
        {"The import failed. Cannot copy p2.sav: Permission denied.",
         "L'importation a échoué. Impossible de copier p2.sav : permission refusée.",
         {}},
        {"The import failed. Not an Xbox disc image.", "L'importation a échoué. Pas une image de disque Xbox.", {}},
        // A reason without a row: the error translated, the rest said.
        {"Nothing fits: Permission denied.", "Nothing fits : permission refusée.", {"nothing fits"}},
        {"The import failed. Nothing fits: Permission denied.",
         "L'importation a échoué. Nothing fits : permission refusée.",
         {"nothing fits"}},
    };
    expect_lookups(form, cases);
}

// Every system error text a file operation meets has its row in every table.
TEST(Translate, SystemErrorTextsHaveRows) {
    for (const int e : {EPERM, ENOENT, EIO, EACCES, EEXIST, ENOTDIR, EISDIR, EINVAL, EMFILE, EFBIG, ENOSPC, EROFS,
                        ENAMETOOLONG, ENOTEMPTY, ELOOP, EDQUOT, EBUSY, ENOMEM, EXDEV, ETXTBSY, EAGAIN}) {
        const std::string english = std::generic_category().message(e);
        ASSERT_TRUE(system_error_text(english)) << english;
        for (const i18n::Table& table : i18n::tables()) {
            std::vector<std::string> missing;
            const std::string shown =
                lookup_translation(*language_tables(table.code), "cannot write /x/y.sav: " + english, &missing);
            EXPECT_TRUE(missing.empty()) << table.code << ": " << shown;
            EXPECT_EQ(shown.find(english), std::string::npos) << table.code << ": " << shown;
        }
    }
}

// French counts 0 and 1 as one, the others 1 alone; each form has its row.
TEST(Translate, CountedTextsTakeTheLanguagesForm) {
    EXPECT_EQ(plural_of("FR", 0), Plural::one);
    EXPECT_EQ(plural_of("FR", 1), Plural::one);
    EXPECT_EQ(plural_of("FR", 2), Plural::other);
    for (const char* code : {"", "GE", "IT", "SP", "DU", "SW"}) {
        EXPECT_EQ(plural_of(code, 0), Plural::other) << code;
        EXPECT_EQ(plural_of(code, 1), Plural::one) << code;
        EXPECT_EQ(plural_of(code, 21), Plural::other) << code;
    }
    struct Case {
        const char* code;
        unsigned long long n;
        const char* want;
    } cases[] = {
        {"", 1, "Import 1 car"},       {"", 0, "Import 0 cars"},          {"", 2, "Import 2 cars"},
        {"FR", 0, "Importer 0 voiture"}, {"FR", 1, "Importer 1 voiture"}, {"FR", 3, "Importer 3 voitures"},
        {"GE", 1, "1 Auto importieren"}, {"GE", 0, "0 Autos importieren"}, {"SW", 1, "Importera 1 bil"},
        {"SW", 5, "Importera 5 bilar"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translate_count("Import {} car", "Import {} cars", c.n, c.code), c.want) << c.code << " " << c.n;
    }
    // Every counted text has both forms in every table (Italian's "auto"
    // is the same in both).
    const std::pair<const char*, const char*> counted[] = {
        {"Import {} car", "Import {} cars"}, {"{} car", "{} cars"}, {"{} mod", "{} mods"}};
    for (const auto& [one, other] : counted) {
        for (const i18n::Table& table : i18n::tables()) {
            const LanguageForm& form = *language_tables(table.code);
            const auto row = [&](const char* english) {
                for (const TranslationPattern& p : form.patterns) {
                    if (p.prefix + "{}" + p.suffix == english) return p.translation;
                }
                return std::string();
            };
            EXPECT_FALSE(row(one).empty()) << table.code << ": " << one;
            EXPECT_FALSE(row(other).empty()) << table.code << ": " << other;
        }
    }
}

// What a lookup leaves English reaches the report, whichever lookup it is.
TEST(Translate, LookupsReportWhatTheyLeaveEnglish) {
    static std::vector<std::string> seen;
    seen.clear();
    set_untranslated_sink([](void*, std::string_view code, std::string_view text) {
        seen.push_back(std::string(code) + ": " + std::string(text));
    }, nullptr);
    translate_text("Applies at the next start. zz no row here.", "FR");
    translate_format("zz no format {}", "1", "GE");
    translate_format("Version {}", "1", "FR");  // kept as it is by its row: no miss
    translate_text("zz not drawn in English", "");
    set_untranslated_sink(nullptr, nullptr);
    translate_text("zz after the sink", "FR");
    EXPECT_EQ(seen, (std::vector<std::string>{"FR: zz no row here.", "GE: zz no format {}"}));
}

TEST(Translate, BuildKeepsFirstEntryAndSortsPatternsStably) {
    const auto forms = build_language_tables();
    ASSERT_EQ(forms.size(), 6u);
    for (const auto& [code, form] : forms) {
        ASSERT_NE(language_tables(code), nullptr) << code;
        for (std::size_t i = 1; i < form.patterns.size(); ++i) {
            EXPECT_GE(form.patterns[i - 1].fixed_size(), form.patterns[i].fixed_size()) << code;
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
    EXPECT_EQ(tab.rows[0].help, "S'applique au prochain démarrage. Nothing else is. S'applique au prochain démarrage.");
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
        e.custom_music_rows = true;  // shown where the launcher's link row is not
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
        // The extras that add rows of their own.
        s.extra_night = v & 2;
        s.extra_rain = v & 4;
        s.zezavazuradi_all_modes = v & 2;
        if (v & 1) {
            s.music_folder = "/home/player/Music";
            s.hd_pack_dir = "/home/player/Textures/SLUS-58291";
            s.language = "IT";
        }
        e.dj_voices = {{"FR",
                        "Fran\xC3\xA7"
                        "ais",
                        300u << 20, 0, -1, false},
                       {"GE", "Deutsch", 130u << 20, 130u << 20, v % 3 == 0 ? 50 : -1, (v & 1) != 0},
                       {"IT", "Italiano", 300u << 20, 0, 77, (v & 2) != 0}};
        e.binding_player = static_cast<uint64_t>(v % 3);
        e.binding_device = static_cast<uint64_t>(v & 1);
        e.binding_context = static_cast<uint64_t>((v >> 1) & 1);
        out.push_back(build_content(s, e));
    }
    return out;
}

// Paint layers in every state: both players, each layer, the game's colour, a
// ready colour and a custom one, with the picker open and closed.
std::vector<Content> paint_panels() {
    std::vector<Content> out;
    for (int player = 0; player < 2; ++player) {
        for (int layer = 0; layer < 4; ++layer) {
            for (int paint = 0; paint < 3; ++paint) {
                Settings s;
                const PaintLayer fields = paint_layer(s, player, layer);
                *fields.paint = paint == 0 ? 0 : 1;
                *fields.red = paint == 2 ? 12 : 195;  // 195, 30, 30 is a ready colour
                *fields.green = 30;
                *fields.blue = 30;
                const Content::Picker picker{paint == 2, 0.5f, 0.5f, 0.5f, layer == 1};
                out.push_back(paint_panel_content(s, player, layer, picker));
            }
        }
    }
    return out;
}

// The restart question with and without a race and a possible restart, and
// the settings with a start-only row marked as changed.
std::vector<Content> restart_questions() {
    std::vector<Content> out;
    for (const bool race : {false, true}) {
        for (const bool can_restart : {false, true}) out.push_back(restart_ask_content({}, race, can_restart));
    }
    Settings running;
    Settings now = running;
    now.record_replays = running.record_replays ? 0 : 1;
    now.msaa = running.msaa == 4 ? 8 : 4;
    Content marked = build_content(now, Env{});
    mark_pending(marked, running, Env{}, "");
    // The game marks the content it has translated already; marked here in
    // English, the value names lose their " *" again.
    for (Tab& tab : marked.tabs) {
        for (Row& row : tab.rows) {
            for (std::string& value : row.values) {
                if (value.ends_with(" *")) value.resize(value.size() - 2);
            }
        }
    }
    out.push_back(std::move(marked));
    return out;
}

// Every label and help the controls library gives the pages: actions and
// their uses, the shortcuts, the controller layouts, each input's label in
// every controller family, the keys, and the words of rebinding.
std::vector<Content> controls_texts() {
    namespace input = q9native::input;
    Tab tab{"CONTROLS", {}};
    const auto add = [&](std::string label, std::string value, std::string help) {
        tab.rows.push_back(action_row(0, std::move(label), std::move(value), std::move(help)));
    };
    for (const input::Ds2 a : input::action_order()) {
        add(input::action_label(a), input::action_use(a, false), input::action_use(a, true));
        add(input::use_label({0, a, false, {}}), input::use_label({1, a, false, {}}), "");
    }
    for (int p = 0; p < input::kPortActionCount; ++p) {
        const auto action = static_cast<input::PortAction>(p);
        add(input::port_label(action), "", input::port_use(action));
    }
    for (int style = 0; style < input::kPadStyleCount; ++style) {
        for (const bool connected : {false, true}) {
            add(input::auto_text(static_cast<input::PadStyle>(style), connected), "", "");
        }
        for (int pad = 1; pad < input::kPadInputCount; ++pad) {
            add(input::pad_input_label(static_cast<input::PadInput>(pad), static_cast<input::PadStyle>(style)), "", "");
        }
    }
    for (int layout = 0; layout <= 4; ++layout) {
        input::PlayerControls player;
        player.layout = static_cast<input::PadLayout>(layout);
        add(input::layout_text(player, input::PadStyle::generic, false), "", "");
    }
    for (uint16_t key = 1; key < 512; ++key) add(input::key_label(key), "", "");
    for (const input::Resolve r : {input::Resolve::swap, input::Resolve::clear, input::Resolve::keep_both}) {
        add(input::resolve_label(r), "", "");
    }
    // An empty record: "NOT SET".
    add(input::bound_text(input::Controls{}, 1, input::Device::keyboard, input::Ds2::select, input::KeyCtx::both,
                          input::PadStyle::generic),
        "", "");
    Content content;
    content.tabs.push_back(std::move(tab));
    return {content};
}

// A button or key code such as "A", "F5", "L1" or "SC200", and a colour such
// as "#C31E1E", read the same in every language; the named inputs ("UP",
// "PAGE UP", "LB") have their rows.
bool code_text(const std::string& text) {
    if (text.size() == 1) return true;
    if (text.size() == 7 && text[0] == '#') {
        return text.find_first_not_of("0123456789ABCDEF", 1) == std::string::npos;
    }
    const std::size_t letters = text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    return letters > 0 && letters != std::string::npos &&
           text.find_first_not_of("0123456789", letters) == std::string::npos;
}

// The texts with a letter that the contents leave untranslated in the
// language, each once.
std::vector<std::string> missing_texts(const std::vector<Content>& contents, const char* code) {
    std::vector<std::string> missing;
    for (const Content& content : contents) {
        for (const std::string& text : untranslated(content, code)) {
            // Numbers and signs ("60", "+10%") read the same in every language.
            const bool has_letter = std::any_of(
                text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
            if (has_letter && !code_text(text) && std::find(missing.begin(), missing.end(), text) == missing.end()) {
                missing.push_back(text);
            }
        }
    }
    return missing;
}

TEST(TranslateContent, EveryShownTextHasATranslation) {
    const struct {
        const char* what;
        std::vector<Content> contents;
    } sources[] = {
        {"the settings", varied_contents()},
        {"the paint panel", paint_panels()},
        {"the restart question", restart_questions()},
        {"the controls", controls_texts()},
    };
    for (const auto& source : sources) {
        for (const i18n::Table& table : i18n::tables()) {
            const std::vector<std::string> missing = missing_texts(source.contents, table.code);
            std::string list;
            for (const std::string& text : missing) list += "\n  " + text;
            EXPECT_TRUE(missing.empty()) << table.code << " lacks " << missing.size() << " texts of " << source.what
                                         << ":" << list;
        }
    }
}

TEST(UiLanguage, OnlyOfferedLanguages) {
    Settings settings;
    Env env;
    settings.language = "FR";
    EXPECT_EQ(ui_language(settings, env), "") << "FR is not offered";
    env.languages = {{"GE", "Deutsch"},
                     {"FR",
                      "Fran\xC3\xA7"
                      "ais"}};
    EXPECT_EQ(ui_language(settings, env), "FR");
    settings.language = "";
    EXPECT_EQ(ui_language(settings, env), "");
}

}  // namespace
}  // namespace q9settings
