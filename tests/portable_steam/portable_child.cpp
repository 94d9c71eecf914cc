// A separate process for the portable-mode tests: plans a switch, or plans
// and carries it out, and prints what came out. It runs inside mount
// namespaces (a small tmpfs) and under strace (killed at a chosen call).
//
//   q9_portable_child plan on|off LAUNCHER HOME
//   q9_portable_child writable FOLDER
//   q9_portable_child clean LAUNCHER HOME
//   q9_portable_child remove-old FOLDER LAUNCHER HOME   (HOME the data folder in use)
//   q9_portable_child move on|off portable|this LAUNCHER HOME STAMP [fits] [fail=put_in_place]
//
// "fits" makes the plan's free-space rule hold whatever the space, so that
// the copy itself runs into a full disk; "fail=put_in_place" makes the
// rename of the checked copy fail (the user nobody cannot be given a real
// failure there). Before the move it asks for the
// path LAUNCHER/.q9-move-starts (which never exists), so that a trace can
// tell the move's calls from those of the program's start. Exit status: 0
// ok, 1 the move failed, 2 no plan or bad arguments.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/folder_writable.h"
#include "core/paths.h"
#include "portable_steam/portable_move.h"
#include "portable_steam/portable_plan.h"
#include "portable_steam/portable_record.h"

using namespace q9launcher::portable;

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "writable") == 0) {
        std::printf("writable=%d\n", int(q9launcher::folder_writable(argv[2])));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "clean") == 0) {
        std::printf("cleaned=%u\n", clean_partials(argv[2], argv[3]));
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "remove-old") == 0) {
        std::string error;
        const bool removed = remove_old(argv[2], OldPlaces{argv[3], argv[4], argv[4]}, &error);
        std::printf("removed=%d\nerror=%s\n", int(removed), error.c_str());
        return removed ? 0 : 1;
    }
    if (argc < 5) return 2;
    const std::string verb = argv[1];
    const bool on = std::strcmp(argv[2], "on") == 0;
    const bool moving = verb == "move";
    if (moving && argc < 7) return 2;
    const char* launcher = argv[moving ? 4 : 3];
    const char* home = argv[moving ? 5 : 4];
    std::string error;
    auto p = plan(on, launcher, home, &error);
    if (!p) {
        std::printf("plan failed: %s\n", error.c_str());
        return 2;
    }
    if (!moving) {
        std::printf("free=%llu\nfits=%d\nfiles=%llu\nbytes=%llu\n", (unsigned long long)p->free, int(p->fits),
                    (unsigned long long)p->files, (unsigned long long)p->bytes);
        return 0;
    }
    bool fail_put = false;
    for (int i = 7; i < argc; ++i) {
        if (std::strcmp(argv[i], "fits") == 0) p->fits = true;
        if (std::strcmp(argv[i], "fail=put_in_place") == 0) fail_put = true;
    }
    const Keep keep = std::strcmp(argv[3], "this") == 0 ? Keep::this_computer : Keep::portable;
    ::access((std::string(launcher) + "/.q9-move-starts").c_str(), F_OK);
    const Result r = move(*p, keep, argv[6], nullptr, [fail_put](Fault f, const std::filesystem::path&) {
        return fail_put && f == Fault::put_in_place;
    });
    std::printf("ok=%d\nerror=%s\nold=%s\naside=%s\nnote=%s\n", int(r.ok), r.error.c_str(),
                q9launcher::utf8_of(r.old).c_str(), q9launcher::utf8_of(r.aside).c_str(), r.note.c_str());
    return r.ok ? 0 : 1;
}
