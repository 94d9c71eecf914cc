#include "app/replays.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

#include "app/app.h"
#include "app/modal.h"
#include "app/start_game.h"
#include "core/paths.h"
#include "core/version.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace save = q9native::save;

void refresh_replays(App& app) {
    app.replays = save::scan_replays(save::replays_folder(app.data_dir));
    if (app.replay_row >= app.replays.size()) app.replay_row = 0;
}

save::ReplayTarget replay_target(const App& app) {
    // The game program records the digest the disc check accepts first.
    return {app.program_test.size, app.program_test.digest_a, q9port::version()};
}

void play_replay(App& app, const fs::path& path) {
    const std::string full = utf8_of(path);
    const std::string name = utf8_of(path.filename());
    std::error_code ec;
    const bool in_replays = fs::equivalent(path.parent_path(), save::replays_folder(app.data_dir), ec) && !ec;
    std::string argument;
    if (plain_ascii(full)) {
        argument = full;
    } else if (in_replays && plain_ascii(name)) {
        // The game program looks a bare name up in its own replays folder.
        argument = name;
    } else {
        show_notice(app, "Cannot play this replay",
                    "Its file name has letters the game cannot be given on this system. Rename it (letters A-Z, "
                    "digits) and try again.");
        return;
    }
    start_game(app, false, {"--replay", argument});
}

void confirm_delete_replay(App& app, size_t index) {
    if (index >= app.replays.size()) return;
    const fs::path path = app.replays[index].path;
    const std::string name = utf8_of(path.filename());
    Modal m;
    m.title = "Delete this replay?";
    m.body = name + " is deleted for good.";
    m.buttons.push_back({"Delete",
                         [&app, path, name, index] {
                             std::error_code ec;
                             const bool removed = fs::remove(path, ec);
                             if (!removed && !ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
                             app.replay_note = removed ? "Deleted " + name + "." : "Cannot delete it: " + ec.message();
                             app.replay_note_failed = !removed;
                             refresh_replays(app);
                             if (!removed || app.replays.empty()) return;
                             // The one after it is chosen (the one before, at the end), and the
                             // focus goes to its row: left on "Delete...", a second press would
                             // aim at a replay the player did not pick.
                             app.replay_row = std::min(index, app.replays.size() - 1);
                             app.replay_focus_row = true;
                         },
                         true});
    m.buttons.push_back({"Cancel", {}, false});
    open_modal(app, std::move(m));
}

}  // namespace q9launcher
