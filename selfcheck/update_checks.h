// The update checks of the self-check's step "update": the App's real update
// check six times, each with an answer file in the shot folder in place of
// the release feed, and what the App makes of each answer (the state and
// status line, the Play page's banner, the Credits page's download button,
// launcher.ini's update keys, the Settings row that switches the check off).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "update/version.h"

namespace q9launcher {

struct App;

namespace selfcheck {

struct Run;

// "v" major "." minor "." patch, then "-" and the pre-release parts joined
// with "." when there are any.
std::string version_tag(const update::Version& version);
// The running version as the checks compare it: the text parsed and made the
// running side (update::as_running); all zero when it does not parse.
update::Version running_version(std::string_view text);
// The running version with the minor number one up, patch 0, no pre-release.
update::Version newer_version(const update::Version& running);
// A release feed answer of one line: html_url, tag_name, name, draft,
// prerelease, published_at, assets and a body of three lines.
std::string fake_release_json(const std::string& tag, const std::string& name);
// The release page address of a tag, without its scheme.
std::string release_page_of(const std::string& tag);

// The six cases; the number of failed cases and shots not written.
int update_checks(App& app, const std::filesystem::path& dir);

// Step "update": closes the dialog, stops text input, runs the checks (one
// failure when any case failed) and shows the Play page.
void update_step(Run& run);

}  // namespace selfcheck
}  // namespace q9launcher
