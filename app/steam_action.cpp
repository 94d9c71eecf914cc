// Add to Steam as the App runs it: the refusals, the five grid pictures (the
// player's own where chosen, else painted), the shortcut written by
// q9launcher::steam::add, and the status line and console line that tell the
// outcome; and the picture files the player chooses for it. Main thread; the
// action blocks the loop while it paints and writes, after the frame that
// shows "Adding..." was presented.
#include <cstdio>
#include <fstream>
#include <functional>
#include <system_error>

#include "app/app.h"
#include "app/portable.h"
#include "app/refresh.h"
#include "core/app_icon.h"
#include "core/paths.h"
#include "portable_steam/steam_art.h"
#include "portable_steam/steam_flatpak.h"
#include "portable_steam/steam_folders.h"
#include "portable_steam/steam_png.h"
#include "portable_steam/steam_shortcuts.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr const char* kAppName = "Vantor 3: Ruckmar";

// The ways out of add_to_steam end here, so the status line and the console carry the same words.
// A `kind` of 3 marks a refusal or a failure, 2 a shortcut written with some problem, 1 full
// success; choose_steam_picture sets 0 itself for a neutral note.
void finish(App& app, std::string text, int32_t kind) {
    app.steam_message = std::move(text);
    app.steam_message_kind = kind;
    std::printf("q9launcher: Add to Steam: %s\n", app.steam_message.c_str());
    std::fflush(stdout);
}

steam::ByteList painted(const steam_art::Image& image) { return steam_art::encode_png(image, false); }

// One picture: the player's file as it is (a PNG or JPEG), else `paint`'s.
bool user_art_file(std::vector<steam::ArtFile>& art, std::string* error, steam::Art kind, const std::string& user_path,
                   const std::function<steam::ByteList()>& paint) {
    steam::ArtFile file;
    file.kind = kind;
    if (!user_path.empty()) {
        // Read and tested again although choose_steam_picture accepted it: only the path was kept,
        // so the file may have gone or changed since, and only its first bytes were looked at
        // then.
        if (!steam::read_file(path_from_utf8(user_path), file.bytes, kSteamPictureCap) ||
            steam::image_kind(file.bytes).empty()) {
            if (error) *error = "Cannot read your image " + user_path + ": choose it again, or Use the port's art.";
            return false;
        }
        // Taken from the bytes, not the file name: a JPEG saved under a .png name still gets the
        // extension of what it holds.
        file.ext = steam::image_kind(file.bytes);
    } else {
        file.ext = "png";
        file.bytes = paint();
        // An empty list is how `paint` reports failure; it has no error text of its own.
        if (file.bytes.empty()) {
            if (error) *error = "Could not make the pictures.";
            return false;
        }
    }
    // Added only once complete, so a failed picture leaves no half-filled entry in `art`.
    art.push_back(std::move(file));
    return true;
}

// The launcher's icon file as it is, else the built-in icon.
steam::ByteList icon_bytes(const App& app) {
    for (const fs::path& candidate : load_app_icon(app)) {
        std::error_code ec;
        if (!fs::exists(candidate, ec)) continue;
        steam::ByteList bytes;
        // Only a PNG will do, since user_art_file labels whatever this function returns "png". A
        // missing, oversized or other file moves the search on to the next candidate.
        if (steam::read_file(candidate, bytes, kSteamPictureCap) && steam::image_kind(bytes) == "png") return bytes;
    }
    steam_art::Image icon;
    icon.width = q9port::kAppIconSide;
    icon.height = q9port::kAppIconSide;
    icon.pixels.assign(q9port::kAppIconRgba.begin(), q9port::kAppIconRgba.end());
    return steam_art::encode_png(icon, true);
}

// The Flatpak note: whether an account that took the shortcut lies in Steam's
// Flatpak folders.
bool flatpak_account(const steam::Result& result) {
    for (const steam::AccountResult& account : result.accounts) {
        // The id may stand anywhere in the path. Accounts that failed are passed over: without a
        // shortcut there, the permission has nothing to start.
        if (account.ok && utf8_of(account.config_dir).find(steam::kFlatpakId) != std::string::npos) return true;
    }
    return false;
}

// Failed pictures count as well as failed accounts, so a shortcut that went in without its art is
// not reported as a full success.
bool any_problem(const steam::Result& result) {
    for (const steam::AccountResult& account : result.accounts) {
        if (!account.error.empty() || !account.art_error.empty()) return true;
    }
    return false;
}

}  // namespace

// A POSIX shell takes everything between single quotes literally, except the quote that ends them.
// A quote in the text therefore closes the string, adds an escaped quote and opens it again: it's
// becomes 'it'\''s'. Empty text gives '', which is still one argument.
std::string shell_quote(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

// The && chain stops at the first failure with its reason in `error`. Pictures added before it
// stay in `art`, so on false the caller must not use the list. The wide picture and the icon pass
// an empty path, as the config offers no file for them here.
bool steam_art_files(App& app, std::vector<steam::ArtFile>& art, std::string* error) {
    const Config& c = app.config;
    // The logo is stored as a finished PNG, so its bytes are copied as they are, with no painting
    // or encoding.
    const auto logo = [] {
        size_t size = 0;
        const uint8_t* bytes = steam_art::logo_png(&size);
        return steam::ByteList(bytes, bytes + size);
    };
    return user_art_file(art, error, steam::Art::cover, c.steam_cover, [] { return painted(steam_art::cover()); }) &&
           user_art_file(art, error, steam::Art::wide, "", [] { return painted(steam_art::wide()); }) &&
           user_art_file(art, error, steam::Art::hero, c.steam_hero, [] { return painted(steam_art::hero()); }) &&
           user_art_file(art, error, steam::Art::logo, c.steam_logo, logo) &&
           user_art_file(art, error, steam::Art::icon, "", [&app] { return icon_bytes(app); });
}

void add_to_steam(App& app) {
    // Cleared before the first check, so that a refusal uses up the request too and does not leave
    // it standing.
    app.steam_requested = false;
    // Without steam_places the code below would fall back to this_places(), the machine's real
    // Steam folders, which a check run must not write to.
    if (app.check_run && !app.steam_places) {
        finish(app, "A check run writes only to a made-up Steam folder.", 3);
        return;
    }
    if (app.own_program.empty()) {
        finish(app, "Cannot find the launcher's own program file, so it cannot be added.", 3);
        return;
    }
    const std::string exe = utf8_of(app.own_program);
#ifdef __APPLE__
    // Tested before `exe` goes into the request: a shortcut to the temporary copy would point at
    // nothing once that copy is gone.
    if (steam::translocated(exe)) {
        finish(app,
               "macOS runs this app from a temporary copy, because it was opened where it was downloaded. Move the "
               "app to Applications (drag it there in Finder), open it from there, then press Add to Steam again.",
               3);
        return;
    }
#endif
    // An override that is set decides alone, whether it says true or false; the system is then not
    // asked.
    const bool running = app.steam_running_override ? *app.steam_running_override : steam::steam_running();
    if (running) {
        std::string text =
            "Steam is running. Close Steam, then press Add to Steam again: Steam rewrites its list of games when it "
            "closes.";
#ifdef __APPLE__
        text += " In the menu bar: Steam > Quit Steam.";
#endif
        finish(app, text, 3);
        return;
    }

    const std::string folder = utf8_of(app.own_program.parent_path());
    steam::Request request;
    request.shortcut.app_name = kAppName;
    request.shortcut.exe = exe;
    request.shortcut.start_dir = folder;
    const steam::Places places = app.steam_places ? *app.steam_places : steam::this_places();
    request.roots = steam::find_roots(places, steam::this_os());
    // With no Steam folder found, no picture has a place to go, so the painting is skipped.
    // steam::add is still called, and the summary of its result becomes the message.
    if (!request.roots.empty()) {
        std::string error;
        if (!steam_art_files(app, request.art, &error)) {
            finish(app, error, 3);
            return;
        }
    }
    const steam::Result result = steam::add(request);
    std::string text = steam::summary(result);
    if (flatpak_account(result)) {
        // Quoted: the folder is pasted into a shell as one argument, whatever it holds.
        text +=
            " Flatpak's Steam needs to see this folder and your data folder: flatpak override --user "
            "--filesystem=" +
            shell_quote(folder) + " --filesystem=~/.local/share/q9port " + std::string(steam::kFlatpakId);
    }
    // With two accounts, one written and one that failed, ok_count() is 1 and any_problem is true,
    // which gives 2. With none written it is 3, whatever the error texts say.
    finish(app, text, result.ok_count() == 0 ? 3 : any_problem(result) ? 2 : 1);
}

// Stores the path, not a copy of the picture: the file must still be there when Add to Steam runs.
// Only the size and the first 16 bytes are checked, so a large file does not hold up the main
// thread.
void choose_steam_picture(App& app, DialogKind kind, const fs::path& file) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    std::string head(16, '\0');
    size_t got = 0;
    if (!ec && size <= kSteamPictureCap) {
        std::ifstream in(file, std::ios::binary);
        in.read(head.data(), static_cast<std::streamsize>(head.size()));
        // A file shorter than 16 bytes, or one that did not open, leaves the rest of `head` as
        // zeros; passing `got` keeps that filler out of the test.
        got = static_cast<size_t>(in.gcount());
    }
    if (ec || size > kSteamPictureCap ||
        steam::image_kind(reinterpret_cast<const uint8_t*>(head.data()), got).empty()) {
        app.steam_message = "Not used: choose a PNG or JPEG image (up to 32 MB).";
        app.steam_message_kind = 3;
        return;
    }
    // Every kind other than the cover and the background lands on the logo, so callers may pass
    // only the three picture kinds.
    std::string& target = kind == DialogKind::SteamCover        ? app.config.steam_cover
                          : kind == DialogKind::SteamBackground ? app.config.steam_hero
                                                                : app.config.steam_logo;
    target = utf8_of(file);
    app.steam_message = "Chosen: it goes into Steam at the next Add to Steam.";
    app.steam_message_kind = 0;
    // The message is handed over to receive the reason of a failed save. The choice stays in
    // app.config either way, so it holds for this run even if it was not written.
    if (!save_launcher_ini(app, &app.steam_message)) app.steam_message_kind = 3;
}

}  // namespace q9launcher
