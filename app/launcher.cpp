/*
 * Takes the program from its arguments to an exit status: the options are parsed, SDL is started,
 * the App is built and started up, and then the main loop or the check run handed in by the caller
 * gives the status. An end before the App exists returns without shut-down. Once start_up has been
 * called, shut_down follows whatever the status was, and its result tells the caller whether a job
 * thread is left running.
 */
#include "app/launcher.h"

#include <cstdio>
#include <memory>

#include "app/app.h"
#include "app/command_line.h"
#include "app/main_loop.h"
#include "app/portable.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "core/paths.h"
#include "save/user_data.h"
#include "ui/text.h"

namespace q9launcher {

Outcome launcher_main(const std::vector<std::string>& args, const ProgramTest& program_test, CheckRun check_run) {
    // Asked before the options are read: --pref exports Q9PORT_USER_DIR.
    const q9native::save::SandboxData sandbox = q9native::save::use_host_data_in_sandbox();
    const ParsedCommandLine parsed = parse_command_line(args, portable_offered());
    if (!parsed.out.empty()) std::fputs(parsed.out.c_str(), stdout);
    if (!parsed.err.empty()) std::fputs(parsed.err.c_str(), stderr);
    // A negative status means carry on; 0 or above ends the program here, after its texts are
    // printed.
    if (parsed.exit_status >= 0) return {parsed.exit_status, false};
    const Options& options = parsed.options;

    if (!start_sdl()) return {1, false};
    Outcome outcome;
    App app;
    app.program_test = program_test;
    // The self-check draws each step's page at once: there the overlay is
    // built where it is asked for.
    app.mod_set_in_background = options.screenshot.empty();
    set_app_instance(&app);
    std::unique_ptr<Text> text;
    int status = start_up(app, options, sandbox, text);
    if (status == kGoOn) {
        if (!app.check_run) {
            status = run_main_loop(app);
        } else if (check_run) {
            status = check_run(app, path_from_utf8(options.screenshot));
        } else {
            std::fputs("q9launcher: --screenshot: this program has no self-check\n", stderr);
            status = 1;
        }
    }
    outcome.status = status;
    outcome.detached = shut_down(app, text);
    return outcome;
}

}  // namespace q9launcher
