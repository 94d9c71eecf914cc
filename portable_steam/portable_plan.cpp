/*
 * Turns the state of the disk into two answers: whether the switch can be made now, and which
 * paths it would use. status works from facts passed in plus one look for the appdata folder. plan
 * settles the direction, fills in the paths, measures the source, then applies the path limit and
 * the free-space rule. The order matters, since fits needs the byte count from measure and
 * longest_path needs source, target and copy_dir. No state is kept between calls, so a Plan
 * describes the disk only as it was when made.
 */
#include "portable_steam/portable_plan.h"

#include <string_view>
#include <system_error>

#include "core/paths.h"
#include "portable_steam/portable_fs.h"
#include "save/user_data.h"

namespace fs = std::filesystem;

namespace q9launcher::portable {

using detail::folder_path;
using detail::set_error;

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

bool has_entries(const fs::path& path) {
    std::error_code ec;
    if (path.empty()) return false;
    fs::directory_iterator it(path, ec);
    return !ec && it != fs::directory_iterator();
}

Status status(const fs::path& launcher_dir, bool on_macos, bool in_appimage, bool in_flatpak, int data_source,
              bool install_writable, bool game_running) {
    Status s;
    if (on_macos || in_appimage || in_flatpak) return s;
    s.shown = true;
    // Set before the reasons are tried, so a row that cannot be switched still shows whether
    // portable mode is on.
    s.on = !launcher_dir.empty() && is_folder(q9native::save::portable_root(launcher_dir));
    if (launcher_dir.empty())
        s.why = "The launcher's own folder is not known.";
    else if (data_source == kByEnvironment)
        s.why = "Q9PORT_USER_DIR is set to a data folder of your choice, so this does not apply.";
    else if (data_source != kByLauncher)
        s.why = "A data folder was given when the launcher was started (--pref), so this does not apply.";
    else if (!install_writable)
        s.why =
            "The install folder cannot be written by you: move the game to a folder of your own to use portable mode.";
    else if (game_running)
        s.why = "The game is running: close it first.";
    s.can_switch = s.why.empty();
    return s;
}

bool fits(uint64_t bytes, uint64_t free) {
    // bytes + bytes / 20 + 64 MiB, saturating: a sum past the range never fits.
    uint64_t need = bytes;
    // For 100 MiB of data the parts are 5 MiB and 64 MiB, so 169 MiB must be free. Once need
    // reaches UINT64_MAX it stays there, and the return refuses that value even if free is just as
    // large.
    const uint64_t parts[] = {bytes / 20, kFreeMargin};
    for (uint64_t part : parts) need = need > UINT64_MAX - part ? UINT64_MAX : need + part;
    return need != UINT64_MAX && free >= need;
}

void measure(const fs::path& folder, uint64_t& files, uint64_t& bytes) {
    files = 0;
    bytes = 0;
    if (!is_folder(folder)) return;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // A failed increment sets ec and leaves the end iterator, so the counts keep what was found up
    // to then.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The entry's own type: a link to a large file adds nothing.
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular || type_ec) continue;
        files += 1;
        std::error_code size_ec;
        const uintmax_t size = it->file_size(size_ec);
        // On failure file_size gives the largest uintmax_t, which would wrap the sum; such a file
        // is counted but adds no bytes.
        if (!size_ec) bytes += size;
    }
}

namespace {

// The longest of target/rel and copy_dir/rel over the tree, in bytes of the
// path's text; the target form first, a later path only when strictly longer.
std::string longest_path(const Plan& p) {
    std::string longest;
    std::error_code ec;
    fs::recursive_directory_iterator it(p.source, fs::directory_options::none, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const fs::path rel = it->path().lexically_relative(p.source);
        // Both forms must fit, because the file lives at the copy path first. The ".partial"
        // suffix makes that form 8 characters longer than the target, so it normally decides.
        for (const fs::path& form : {p.target / rel, p.copy_dir / rel}) {
            if (form.native().size() > longest.size()) longest = utf8_of(form);
        }
    }
    return longest;
}

// The nearest existing folder at or above the path; empty when none.
fs::path existing_ancestor(fs::path p) {
    for (;;) {
        std::error_code ec;
        if (fs::exists(p, ec)) return p;
        // Stops at the top: a bare relative name has no parent path, and a root is its own parent,
        // which would otherwise loop forever.
        if (!p.has_parent_path() || p.parent_path() == p) return {};
        p = p.parent_path();
    }
}

}  // namespace

std::optional<Plan> plan(bool on, const fs::path& launcher_dir, const fs::path& home_data_dir, std::string* error,
                         uint64_t path_limit) {
    if (launcher_dir.empty()) {
        set_error(error, "the launcher's own folder is not known");
        return std::nullopt;
    }
    if (home_data_dir.empty()) {
        set_error(error, "this computer gives no user data folder (no APPDATA / HOME)");
        return std::nullopt;
    }
    const fs::path launcher = folder_path(launcher_dir);
    const fs::path home = folder_path(home_data_dir);
    const fs::path appdata = q9native::save::portable_root(launcher);
    const fs::path portable_data = q9native::save::portable_data_dir(launcher);
    const bool portable_on = is_folder(appdata);
    if (on && portable_on) {
        set_error(error, "portable mode is on already");
        return std::nullopt;
    }
    if (!on && !portable_on) {
        set_error(error, "portable mode is off already");
        return std::nullopt;
    }
    // is_folder already said no, so whatever is found here is something else and would block the
    // final rename.
    if (on && detail::exists_here(appdata)) {
        set_error(error, utf8_of(appdata) + " is a file, not a folder");
        return std::nullopt;
    }

    Plan p;
    p.on = on;
    if (on) {
        p.source = home;
        p.target = portable_data;
        p.old = home;
        // The copy grows under a name that does not turn portable mode on. With the launcher in
        // /g, renaming /g/appdata.partial to /g/appdata brings native along, and the mode is on in
        // that one step.
        p.partial = detail::sibling(appdata, ".partial");
        p.copy_dir = p.partial / portable_data.filename();
        p.root = appdata;
    } else {
        p.source = portable_data;
        p.target = home;
        // The whole appdata folder, not just native inside it: the mode stays on as long as
        // appdata exists.
        p.old = appdata;
        p.partial = detail::sibling(home, ".partial");
        p.copy_dir = p.partial;
        p.root = home;
        p.target_has_data = has_entries(home);
    }
    measure(p.source, p.files, p.bytes);

    if (path_limit != 0 && is_folder(p.source)) {
        const std::string longest = longest_path(p);
        if (longest.size() > path_limit) {
            set_error(error, "a path would be too long for Windows (" + std::to_string(longest.size()) +
                                 " characters, the limit is " + std::to_string(path_limit) + "): " + longest +
                                 ". Move the game to a folder with a shorter path, such as C:\\Games\\Vantor 3");
            return std::nullopt;
        }
    }

    // The partial folder, and perhaps several folders above it, need not exist yet, and free space
    // can only be asked of a path that does.
    const fs::path at = existing_ancestor(p.partial.parent_path());
    std::error_code ec;
    const fs::space_info space = at.empty() ? fs::space_info{} : fs::space(at, ec);
    // The library reports an unknown amount as -1. Unknown space does not block the switch here.
    if (at.empty() || ec || space.available == static_cast<uintmax_t>(-1)) {
        p.free = 0;
        p.fits = true;
    } else {
        p.free = space.available;
        p.fits = fits(p.bytes, p.free);
    }
    // Too little space is not an error here: the Plan is still returned, and the caller must look
    // at fits.
    return p;
}

}  // namespace q9launcher::portable
