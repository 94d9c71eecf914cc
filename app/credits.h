// What the Credits page shows: the port, its version and update state, and
// the projects this build uses, each with a link to open in the browser.
// page_credits (app/pages.h) draws it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace q9launcher {

struct App;

// One project the port thanks.
struct CreditEntry {
    const char* name;      // the project's own name, never translated
    const char* sentence;  // what the port owes it (an English UI text)
    const char* address;   // its web address; empty when the entry has none
    // Its notice in the LICENSES folder beside the launcher (without ".txt");
    // empty for what the launcher does not ship (tools of the build and tests).
    const char* licence;
};

// The 21 entries, in the page's order.
std::span<const CreditEntry> credit_entries();

// "Version <v> (built <date>). <update status>.", each part translated into
// the interface language, marked verbatim.
std::string credits_version_line(const App& app);

// The first sentence of the "This port" card, and the one about the game's
// makers (named by neither).
inline constexpr const char* kCreditsTitle = "Vantor 3: Ruckmar, native on Windows, Linux and macOS, by kelvor.";
inline constexpr const char* kCreditsMakers =
    "Vantor 3: Ruckmar belongs to its original developer and publisher; this port needs your own copy of the game "
    "and contains none of its data.";
inline constexpr const char* kCreditsClosing =
    "The licences of the libraries and code this port uses are in THIRD-PARTY-NOTICES.txt and the LICENSES folder "
    "next to the game.";

}  // namespace q9launcher
