// The player's consent for mods' code, as the launcher asks for it: whether a
// mod's code may run without asking, and the one dialog that asks, for one
// mod or several at once, records the answer in mods-trusted.ini and then
// goes on with what the caller wanted to do. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "mod/manifest.h"
#include "mod/trust.h"

namespace q9launcher {

struct App;

// What the dialog keeps of each mod for its allowing button: copies taken
// when it opens, so that neither a refresh of the mods nor a change of their
// files between the question and the answer changes what is recorded.
struct TrustEntry {
    std::string id;
    std::string version;
    std::string digest;  // of the mod's code files when the dialog opened; 64 hex digits
};

// The mod's native library for this system, or an empty path (the mods'
// own rule: the [code] entry for host_system()).
using q9mod::mod_library_path;

// Whether the mod's code may run without asking: no permission needed, a
// [code] mod whose library for this system is not named or not there, or a
// consent in mods-trusted.ini for the code as it is now (through the App's
// trust cache: files are hashed again only when they changed).
bool code_trusted(App& app, const q9mod::Mod& mod);

// Opens the consent dialog (in place of any open one): the buttons `label`
// and "Cancel", with "Cancel" focused. The first records every mod's consent
// in order and then runs `then` (when set). At the first record that fails,
// mod_note becomes "Cannot record the permission: <reason>" (failed), the
// rest is not recorded and `then` does not run; with a `failure_title`, a
// notice with that title says the same, for callers whose page does not show
// mod_note.
void ask_code_trust(App& app, const std::vector<const q9mod::Mod*>& mods, const std::string& label,
                    std::function<void()> then, const std::string& failure_title = {});

// ---- Pure parts ----

// The dialog's title and body (English, as the dialog shows them without a
// translation language; `language` translates the sentences and keeps the
// mods' names as they are).
std::string code_trust_title(size_t mods);
std::string code_trust_body(const std::vector<const q9mod::Mod*>& mods, const std::string& language);

}  // namespace q9launcher
