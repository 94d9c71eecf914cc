/*
 * Asks the player whether mods' code may run and stores the answer. ask_code_trust takes a digest
 * of each mod's code, builds the title and body and opens the dialog; its allowing button later
 * hands the kept entries to record_consents, which stores them and goes on with the caller's step.
 * code_trusted answers from the same trust cache that the digests go through. The button keeps a
 * reference to the App, which must therefore outlive the dialog.
 */
#include "app/code_trust.h"

#include <cstdio>
#include <utility>

#include "app/app.h"
#include "app/modal.h"
#include "app/mod_set.h"
#include "mod/trust.h"
#include "settings/translate.h"
#include "ui/text.h"

namespace q9launcher {

namespace {

// This text and the next are sentence parts: code_trust_body puts the mods' names and a colon
// before them and the full stop after them, so neither ends with one.
constexpr const char* kLibraryText =
    "a library the game loads and runs as a program on your PC, with your user's rights, like any program you "
    "install";
constexpr const char* kScriptText =
    "an unsafe script (unsafe = yes) that may write the game's memory and call or replace its functions, which can "
    "reach past the script sandbox to your PC";

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

// Records each consent in order; stops at the first failure.
void record_consents(App& app, const std::vector<TrustEntry>& entries, const std::function<void()>& then,
                     const std::string& failure_title) {
    // Nothing is undone on a failure. With three mods and a failure at the second, the first stays
    // recorded, the third is not tried and `then` does not run.
    for (const TrustEntry& e : entries) {
        std::string err;
        if (q9mod::add_trust(app.data_dir, e.digest, e.id, e.version, &err)) {
            touch_mod_view(app, true);
            continue;
        }
        app.mod_note = "Cannot record the permission: " + err;
        app.mod_note_failed = true;
        std::fprintf(stderr, "q9launcher: %s\n", app.mod_note.c_str());
        if (!failure_title.empty()) {
            const std::string lang = language_of(app);
            // The console line and mod_note keep the English text. The notice is marked verbatim,
            // so the sentence and its reason are translated here.
            show_notice(app, failure_title,
                        verbatim(q9settings::translate_format("Cannot record the permission: {}", q9settings::translate_text(err, lang), lang)));
        }
        return;
    }
    if (then) then();
}

}  // namespace

bool code_trusted(App& app, const q9mod::Mod& mod) { return q9mod::code_trusted(app.trust_cache, app.data_dir, mod); }

std::string code_trust_title(size_t mods) {
    return mods == 1 ? "Allow this mod's code to run?" : "Allow these mods' code to run?";
}

std::string code_trust_body(const std::vector<const q9mod::Mod*>& mods, const std::string& language) {
    const auto tr = [&](const char* text) { return q9settings::translate_text(text, language); };
    std::string names;
    // Each mod sets one of the two flags, so both are true only for a mixed list, and only then
    // are the two descriptions joined by "or".
    bool library = false, script_only = false;
    for (const q9mod::Mod* m : mods) {
        if (!names.empty()) names += ", ";
        names += m->manifest.name + " " + m->manifest.version;
        // A mod with both a library and an unsafe script is told of as a library.
        (m->manifest.code.present ? library : script_only) = true;
    }
    // Two mods give "A 1.0, B 2.0 contain code:", a single one "A 1.0 contains code:". The names
    // go in as a value, apart from the sentence that is translated.
    std::string body =
        q9settings::translate_format(mods.size() == 1 ? "{} contains code:" : "{} contain code:", names, language);
    body += " ";
    if (library) body += tr(kLibraryText);
    if (library && script_only) body += "; " + tr("or") + " ";
    if (script_only) body += tr(kScriptText);
    body += ". " + tr("Allow code only from people you trust, ideally with its source.") + " " +
            tr("You are asked again when any of its code changes (a new version of the mod, or any library or "
               "script file in it).");
    return body;
}

void ask_code_trust(App& app, const std::vector<const q9mod::Mod*>& mods, const std::string& label,
                    std::function<void()> then, const std::string& failure_title) {
    std::vector<TrustEntry> entries;
    entries.reserve(mods.size());
    // The Mod pointers are used only during this call and must not be null; the button works from
    // the entries.
    for (const q9mod::Mod* m : mods) {
        const q9mod::Manifest& mf = m->manifest;
        entries.push_back(
            TrustEntry{mf.id, mf.version, q9mod::trust_digest(app.trust_cache, m->folder, mf.code, mf.script)});
    }
    Modal dialog;
    dialog.title = code_trust_title(mods.size());
    dialog.body = verbatim(code_trust_body(mods, language_of(app)));
    dialog.buttons.push_back(ModalButton{label,
                                         [&app, entries = std::move(entries), then = std::move(then), failure_title] {
                                             record_consents(app, entries, then, failure_title);
                                         },
                                         false});
    // Has no action, so nothing is recorded and `then` does not run. It must stay the second
    // button, because `focused` below picks it by its index.
    dialog.buttons.push_back(ModalButton{"Cancel", {}, false});
    // Allowing code is the step that cannot be taken back by accident: a
    // confirm key pressed as the dialog opens only closes it.
    dialog.focused = 1;
    open_modal(app, std::move(dialog));
}

}  // namespace q9launcher
