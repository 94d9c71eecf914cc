// The reasons the libraries below the pages give, made by the libraries
// themselves from what a player may meet (a broken answer of the release
// feed, a bad signature, an install folder that cannot update, a
// controls.ini or launcher settings with mistakes in them), then put into the
// sentence the page shows them in: every language has its own words for the
// whole sentence, reason included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/controls_ini.h"
#include "settings/settings_file.h"
#include "settings/translate.h"
#include "tests/common/temp_dir.h"
#include "update/cache.h"
#include "update/installer.h"
#include "update/sign.h"

namespace q9launcher {
namespace {

// A page's sentence ("Couldn't check for updates ({})") and the reason in it.
struct Shown {
    std::string format;
    std::string reason;
};

void expect_translated(const std::vector<Shown>& shown) {
    for (const q9settings::i18n::Table& table : q9settings::i18n::tables()) {
        const q9settings::LanguageForm* form = q9settings::language_tables(table.code);
        ASSERT_NE(form, nullptr);
        for (const Shown& s : shown) {
            ASSERT_FALSE(s.reason.empty()) << s.format;
            const std::string english = s.format.substr(0, s.format.find("{}")) + s.reason +
                                        s.format.substr(s.format.find("{}") + 2);
            std::vector<std::string> missing;
            const std::string text = q9settings::lookup_translation(*form, english, &missing);
            EXPECT_TRUE(missing.empty()) << table.code << ": \"" << english << "\" lacks \"" << missing.front()
                                         << "\"";
            EXPECT_EQ(text.find(s.reason), std::string::npos) << table.code << ": " << text;
        }
    }
}

TEST(ReasonRows, TheUpdateCheckAndInstallSayWhyInEveryLanguage) {
    std::vector<Shown> shown;
    const auto check = [&](bool ok, int32_t status, std::string body) {
        update::Cache cache;
        update::apply(cache, update::Response{ok, status, std::move(body), ""}, 1);
        shown.push_back({"Couldn't check for updates ({})", cache.error});
    };
    check(false, 0, "");
    check(true, 429, "");
    for (const char* body : {"[]", "{}", "{", "{} x", "{\"a\": 1e}", "{\"a\": -}", "\"\\u12\"", "\"\\uZZZZ\"",
                             "\"open", "\"\\q\"", "\"\x01\"", "{1: 2}", "tru", "\"\\", "{\"a\" 1}", "[1 2]", "{\"a\": 1 2}"}) {
        check(true, 200, body);
    }
    check(true, 200, std::string(400, '['));

    // What the download's signature check refuses.
    const std::string kBegin = "-----BEGIN SSH SIGNATURE-----\n", kEnd = "\n-----END SSH SIGNATURE-----\n";
    for (const std::string& armour : {std::string("no signature"), kBegin + "!!!!" + kEnd, kBegin + "AAAA" + kEnd,
                                      kBegin + "U1NIU0lHAAAAAQ==" + kEnd}) {
        std::string why;
        EXPECT_FALSE(sign::verify_sshsig(armour, "text", "file", sign::Ed25519Key{}, &why));
        shown.push_back({"Update not installed: {}.", "the update's signature is not valid: " + why});
    }

    // Why this install cannot update itself.
    q9test::TempDir tmp;
    for (const auto& [appimage, flatpak] : {std::pair{true, false}, std::pair{false, true}}) {
        shown.push_back({"Update not installed: {}.", installer::install_blocker(tmp.path(), appimage, flatpak)});
    }
    shown.push_back({"Update not installed: {}.", installer::install_blocker(tmp.path() / "gone", false, false)});
    expect_translated(shown);
}

TEST(ReasonRows, ControlsAndSettingsFilesReadWithNotesSayWhatInEveryLanguage) {
    std::vector<std::string> warnings;
    q9native::input::controls_from_ini(
        "version = 9\njust words\n[nowhere]\n[player1.keyboard]\nfly = K\naccelerate = NOSUCHKEY\n",
        &warnings);
    q9native::input::controls_from_ini("version = 0\n", &warnings);
    q9native::input::controls_from_ini("[player1.keyboard]\n", &warnings);
    ASSERT_GE(warnings.size(), 5u);
    std::vector<Shown> shown;
    for (const std::string& w : warnings) shown.push_back({"controls.ini read with notes: {}", w});

    for (const char* ini : {"msaa = 3\n", "no_such_key = 1\n"}) {
        std::vector<std::string> notes;
        q9settings::from_ini(ini, &notes);
        ASSERT_FALSE(notes.empty()) << ini;
        shown.push_back({"Read with notes: {}", notes.front()});
    }
    expect_translated(shown);
}

}  // namespace
}  // namespace q9launcher
