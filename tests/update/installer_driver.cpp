// A stand-alone program around the installer for the tests that need a
// process of their own: under strace fault injection (killed at a chosen
// system call) and in a private mount namespace.
//   installer_driver install <package> <folder> <sha256>
//   installer_driver rollback <folder>
//   installer_driver clean <folder>
//   installer_driver blocker <folder>
// Prints the result's error text (empty when ok) and exits 0 when ok.
#include <cstdio>
#include <cstring>
#include <string>

#include "update/installer.h"

using namespace q9launcher::installer;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string cmd = argv[1];
    Result r;
    if (cmd == "install" && argc == 5) {
        r = install(argv[2], argv[3], Limits{1u << 30, 1ull << 32, 20000}, argv[4]);
    } else if (cmd == "rollback") {
        r = roll_back(argv[2]);
    } else if (cmd == "clean") {
        clean_leftovers(argv[2]);
        r.ok = true;
    } else if (cmd == "blocker") {
        r.error = install_blocker(argv[2], false, false);
        r.ok = r.error.empty();
    } else {
        return 2;
    }
    std::printf("%s\n", r.error.c_str());
    return r.ok ? 0 : 1;
}
