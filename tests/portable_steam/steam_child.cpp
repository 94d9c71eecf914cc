// A second process for the Steam tests:
//   q9_steam_child paint              prints "<picture> <SHA-256>" for the
//                                     cover, the wide capsule and the hero
//   q9_steam_child add <root> <exe>   adds <exe> to the accounts of the Steam
//                                     folder <root> and prints the summary
// The tests run it beside themselves (the same pictures in another process)
// and as the user nobody (a list it may not read).
#include <cstdio>
#include <cstring>

#include "core/sha256.h"
#include "portable_steam/steam_add.h"
#include "portable_steam/steam_art.h"

namespace {

void print_digest(const char* name, const q9launcher::steam_art::Image& image) {
    std::printf("%s %s\n", name, q9port::sha256_hex(q9port::sha256(image.pixels.data(), image.pixels.size())).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    using namespace q9launcher;
    if (argc == 2 && std::strcmp(argv[1], "paint") == 0) {
        print_digest("cover", steam_art::cover());
        print_digest("wide", steam_art::wide());
        print_digest("hero", steam_art::hero());
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "add") == 0) {
        steam::Request request;
        request.shortcut.app_name = "Vantor 3: Ruckmar";
        request.shortcut.exe = argv[3];
        request.roots = {argv[2]};
        request.art.push_back({steam::Art::wide, "png", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}});
        const steam::Result result = steam::add(request);
        std::printf("summary: %s\n", steam::summary(result).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: %s paint | add ROOT EXE\n", argv[0]);
    return 2;
}
