// Every page and the dialogs a player reaches, drawn in English and then in
// each of the six languages with the text capture: a text that a language
// draws exactly as English draws it, although the language's table has its
// own words for it (or has no row for it), is a half-translated page. Names,
// paths, numbers and key names are drawn as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/apply_chosen_path.h"
#include "app/bug_report_dialog.h"
#include "app/credits.h"
#include "app/file_browser_dialog.h"
#include "app/frame.h"
#include "app/imports.h"
#include "app/main_loop.h"
#include "app/mod_set.h"
#include "app/modal.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "app/save_dialogs.h"
#include "app/settings_page.h"
#include "app/ui.h"
#include "app/update_jobs.h"
#include "app/xbox_job.h"
#include "core/game_check.h"
#include "core/paths.h"
#include "settings/translate.h"
#include "tests/common/game_disc.h"
#include "tests/common/temp_dir.h"
#include "ui/folder_list.h"
#include "ui/game_data_panel.h"
#include "window_support.h"

namespace q9launcher {
namespace {

namespace fs = std::filesystem;

// The six languages as offered once imported, with their own names.
const std::vector<std::pair<std::string, std::string>> kLanguages = {{"FR", "Français"},   {"GE", "Deutsch"},
                                                                     {"IT", "Italiano"},   {"SP", "Español"},
                                                                     {"DU", "Nederlands"}, {"SW", "Svenska"}};

// The names every language draws as they are: the languages' own names, the
// game's title, brands and key names, the credited projects, the game's files, key lists
// ("UP, W") and the mount folders the own file list offers as drives.
bool drawn_as_is(const std::string& t) {
    if (t.size() <= 2) return true;
    if (std::any_of(kLanguages.begin(), kLanguages.end(), [&](const auto& l) { return l.second == t; })) return true;
    for (const char* name : {"VANTOR 3", "VANTOR 3: RUCKMAR", "STEAM", "ESC"}) {
        if (t == name) return true;
    }
    for (const CreditEntry& e : credit_entries()) {
        if (t == e.name || t == e.address) return true;
    }
    for (const GameItem& item : required_game_items()) {
        if (t == item.name) return true;
    }
    const bool key_list = t.find(", ") != std::string::npos && std::none_of(t.begin(), t.end(), [](char c) {
                              return std::islower(static_cast<unsigned char>(c)) != 0;
                          });
    if (key_list) return true;
    for (const fs::path& root : default_mount_roots()) {
        std::error_code ec;
        if (!t.empty() && t.find('/') == std::string::npos && fs::is_directory(root / t, ec)) return true;
    }
    return false;
}

// What the player sees: a name for the failure message and how to get there.
struct Scene {
    std::string name;
    std::function<void(App&)> show;
};

bool has_letter(const std::string& t) {
    return std::any_of(t.begin(), t.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

// Whether `word` stands as a word of its own in `text`: letters and digits
// around it make it part of another word, and so does a hyphen before it (a
// loan word at the end of a compound, "DISC-IMAGE").
bool holds_word(const std::string& text, const std::string& word) {
    const auto inner = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool open = at == 0 || (!inner(text[at - 1]) && text[at - 1] != '-');
        const size_t end = at + word.size();
        if (open && (end == text.size() || !inner(text[end]))) return true;
    }
    return false;
}

class TranslationTour : public ::testing::Test {
protected:
    void SetUp() override {
        if (!q9test::have_display()) GTEST_SKIP() << "no display: run under Xvfb (tools/test.sh starts one)";
        std::string why;
        // Half size: the UI scale of 0.5 lays the pages out on the same
        // 1280 x 720 units, at a quarter of the pixels to fill.
        ASSERT_TRUE(win_.open(640, 360, &why)) << why;
        fs::create_directories(app().data_dir);
        app().launcher_dir = tmp_.path() / "launcher";
        fs::create_directories(app().launcher_dir);
        app().check_run = true;
        app().page_focus = true;
    }
    App& app() { return win_.app; }

    // Draws every scene once in English and once in each language, and fails
    // on each text a language draws as English draws it (unless its table
    // keeps it so), on each English name inside a translated text and on
    // each text the lookup met without a translation. `names` tells the
    // test's own names and paths.
    void tour(const std::vector<Scene>& scenes, const std::function<bool(const std::string&)>& names) {
        std::map<std::string, bool> known;
        const auto as_is = [&](const std::string& t) {
            const auto [it, fresh] = known.emplace(t, false);
            if (fresh) it->second = drawn_as_is(t) || names(t);
            return it->second;
        };
        std::vector<std::string> codes = {""};
        for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) codes.push_back(table.code);
        std::map<std::string, std::set<std::string>> english;  // per scene
        // As if every language had been imported (refresh lists none).
        app().languages = kLanguages;
        for (const std::string& code : codes) {
            app().settings.language = code;
            const q9settings::LanguageForm* form = code.empty() ? nullptr : q9settings::language_tables(code);
            std::set<std::string> drawn_here;
            std::vector<std::string> lacking;  // what the lookup met without a translation
            win_.text->untranslated = form ? &lacking : nullptr;
            // Texts the pages translate themselves (drawn verbatim) report
            // what they leave English through the settings' lookups.
            struct Sink {
                std::string code;
                std::vector<std::string>* lacking;
            } sink{code, &lacking};
            if (form) {
                q9settings::set_untranslated_sink(
                    [](void* user, std::string_view c, std::string_view t) {
                        auto* s = static_cast<Sink*>(user);
                        if (c == s->code) s->lacking->emplace_back(t);
                    },
                    &sink);
            }
            for (const Scene& scene : scenes) {
                scene.show(app());
                auto& seen = win_.capture();
                draw_frame(app());
                // The help line shows one widget's description at a time: each
                // is looked up here as the help line would look it up.
                for (const Widget& w : app().widgets) {
                    if (form && !w.description.empty() && w.description[0] != '\x01') win_.text->tr(w.description);
                }
                close_modal(app());
                close_file_browser(app());
                if (!form) {
                    english[scene.name].insert(seen.begin(), seen.end());
                    continue;
                }
                for (const std::string& t : seen) {
                    if (!has_letter(t) || !english[scene.name].count(t) || as_is(t)) {
                        if (has_letter(t) && !as_is(t)) drawn_here.insert(t);
                        continue;
                    }
                    // The table may keep a text as it is (a brand, a unit).
                    std::vector<std::string> missing;
                    const bool kept = q9settings::lookup_translation(*form, t, &missing) == t && missing.empty();
                    EXPECT_TRUE(kept) << code << ", " << scene.name << ": drawn in English: \"" << t << "\"";
                }
            }
            win_.text->untranslated = nullptr;
            q9settings::set_untranslated_sink(nullptr, nullptr);
            if (!form) continue;
            expect_no_english_names(code, *form, drawn_here);
            // Names and paths are drawn verbatim, so whatever the lookup
            // could not translate is an English text or one looked up twice.
            for (const std::string& t : std::set<std::string>(lacking.begin(), lacking.end())) {
                if (!as_is(t)) ADD_FAILURE() << code << ": no translation for \"" << t << "\"";
            }
        }
        app().settings.language.clear();
    }

    // A row's or a page's name (a text in capitals) that stands English inside
    // a translated text (`drawn` holds no names): texts that embed a name
    // embed the translated one.
    void expect_no_english_names(const std::string& code, const q9settings::LanguageForm& form,
                                 const std::set<std::string>& drawn) {
        for (const auto& [english, translated] : form.exact) {
            if (english.size() < 4 || english == translated || !has_letter(english)) continue;
            const bool capitals = std::none_of(english.begin(), english.end(),
                                               [](char c) { return std::islower(static_cast<unsigned char>(c)); });
            if (!capitals) continue;
            for (const std::string& t : drawn) {
                if (t == english || !holds_word(t, english)) continue;
                // The translation itself may hold the English word ("GARAGE").
                if (holds_word(translated, english) && t.find(translated) != std::string::npos) continue;
                ADD_FAILURE() << code << ": \"" << english << "\" stands English in \"" << t << "\"";
            }
        }
    }

    q9test::TempDir tmp_;
    q9test::AppWindow win_;
};

// Each page (and the second tab of the Settings and Controllers pages), then
// the dialogs that need no game data: the Settings page's two questions, the
// typed path and the own file list.
std::vector<Scene> page_scenes(const App& app) {
    std::vector<Scene> scenes;
    for (int page = 0; page < kPageCount; ++page) {
        scenes.push_back({"page " + std::to_string(page), [page](App& app) {
                              app.page = page;
                              app.focus = 0;
                              app.settings_tab = 0;
                              app.pads_tab = 0;
                          }});
    }
    // The game's tabs show the settings' rows, which the content's own check
    // looks up in every state; the launcher's tab (after them) is the page's.
    const size_t launcher_tab = settings_page_content(app).tabs.size();
    scenes.push_back({"launcher tab", [launcher_tab](App& app) {
                          app.page = 3;
                          app.settings_tab = launcher_tab;
                      }});
    scenes.push_back({"keyboard tab", [](App& app) {
                          app.page = 4;
                          app.pads_tab = 1;
                      }});
    scenes.push_back({"reset question", [](App& app) {
                          app.page = 3;
                          confirm_reset(app);
                      }});
    scenes.push_back({"bug report question", [](App& app) {
                          app.page = 3;
                          confirm_bug_report(app);
                      }});
    scenes.push_back({"typed path", [](App& app) {
                          app.page = 1;
                          ask_path(app, DialogKind::GameFolder, kGameDataTypeTitle, "");
                      }});
    return scenes;
}

TEST_F(TranslationTour, NoEnglishLeftWithoutGameData) {
    refresh(app());
    std::vector<Scene> scenes = page_scenes(app());
    const fs::path listed = tmp_.path() / "listed";
    fs::create_directories(listed / "a folder");
    scenes.push_back({"own file list", [&listed](App& app) {
                          app.page = 1;
                          file_browser(app, DialogKind::GameFolder, utf8_of(listed), "");
                      }});
    const std::string data = utf8_of(app().data_dir);
    tour(scenes, [&](const std::string& t) {
        const bool path = t.find('/') != std::string::npos && t.find(' ') == std::string::npos;
        return path || t.find(data) != std::string::npos || t == "a folder" || t.find("listed") != std::string::npos;
    });
}

TEST_F(TranslationTour, NoEnglishLeftWithGoodGameData) {
    q9test::make_game_disc(tmp_.path() / "game");
    app().program_test = q9test::accepting_program();
    app().game_dir = tmp_.path() / "game";
    refresh(app());
    ASSERT_TRUE(app().game_check.ok) << app().game_check.summary;
    const std::string game = utf8_of(app().game_dir);
    tour({{"play", [](App& app) { app.page = 0; }}, {"game data", [](App& app) { app.page = 1; }}},
         [&](const std::string& t) {
             const bool path = t.find('/') != std::string::npos && t.find(' ') == std::string::npos;
             return path || t.find(game) != std::string::npos;
         });
}

// The jobs a choice starts run to their end: their results are what the
// page then shows.
void settle(App& app) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        poll_update(app);
        take_install_result(app);
        poll_dj_import(app);
        poll_xbox(app);
        poll_beta_import(app);
        poll_mod_install(app);
        poll_refresh_jobs(app);
        if (!app.update_job && !app.xbox_job && !app.beta_job && !app.mod_install_job && !app.dj_job) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "a job did not end";
}

// The page a choice's result shows on.
int page_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::HdPack:
        case DialogKind::XboxImage: return 5;
        case DialogKind::ExportSave:
        case DialogKind::ImportSave:
        case DialogKind::ImportFolderCard:
        case DialogKind::SaveFolder: return 2;
        case DialogKind::MusicFolder: return 6;
        case DialogKind::ModFile:
        case DialogKind::ModFolder: return 7;
        case DialogKind::LanguageDisc:
        case DialogKind::SteamCover:
        case DialogKind::SteamBackground:
        case DialogKind::SteamLogo: return 3;
        default: return 1;
    }
}

// Each result and failure a player can meet, in every language: every path
// chooser given what a player may choose by mistake (nothing there, a text
// file, an empty folder, a folder that cannot be read), the update check
// without an answer, the damaged save's question and the Xbox import's
// failure. The libraries' reasons are drawn inside the pages' sentences and
// are translated with them.
TEST_F(TranslationTour, NoEnglishLeftInResultsAndFailures) {
    refresh(app());
    const fs::path junk = tmp_.path() / "junk";
    fs::create_directories(junk / "empty");
    fs::create_directories(junk / "shut");
    fs::permissions(junk / "shut", fs::perms::none);
    { std::ofstream(junk / "notes.txt") << "not what was asked for\n"; }
    { std::ofstream(junk / "zero.iso"); }
    const std::vector<fs::path> chosen = {junk / "gone", junk / "notes.txt", junk / "zero.iso", junk / "empty",
                                          junk / "shut"};
    std::vector<Scene> scenes;
    for (uint32_t k = 0; k <= kLastDialogKind; ++k) {
        const auto kind = static_cast<DialogKind>(k);
        for (const fs::path& path : chosen) {
            scenes.push_back({"chose " + std::to_string(k) + " " + utf8_of(path.filename()), [kind, path](App& app) {
                                  app.page = page_of(kind);
                                  app.settings_tab = 0;
                                  // A choice may read the settings again: the tour's language stays.
                                  const std::string language = app.settings.language;
                                  const auto languages = app.languages;
                                  apply_chosen_path(app, kind, utf8_of(path));
                                  settle(app);
                                  app.settings.language = language;
                                  app.languages = languages;
                              }});
        }
    }
    scenes.push_back({"update check without an answer", [](App& app) {
                          app.page = 0;
                          app.config.update.on = true;
                          app.update_answer_file = "/nonexistent/answer.json";
                          start_update_check(app);
                          settle(app);
                      }});
    scenes.push_back({"damaged save", [](App& app) {
                          app.page = 2;
                          confirm_set_aside(app, 2, "the game's save is damaged (its checksum does not match)");
                      }});
    tour(scenes, [&](const std::string& t) {
        // A path alone, or a file's name the test made.
        const bool path = (t[0] == '/' || t.starts_with("...")) && t.find(' ') == std::string::npos;
        return path || t == "notes.txt" || t == "zero.iso" || t == "empty" || t == "shut" || t == "gone";
    });
    fs::permissions(junk / "shut", fs::perms::owner_all);
}

}  // namespace
}  // namespace q9launcher
