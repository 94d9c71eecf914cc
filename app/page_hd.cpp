// The HD Textures page: the pack folder's card and its buttons, the HD
// TEXTURES switch, the disk cache with Clear cache, the Xbox import with its
// switch, and where to get the pack.
//
//   [SECTION] The disk cache's folder, size and clearing
//   [SECTION] Measuring before drawing
//   [SECTION] The pack card, its buttons and the switch
//   [SECTION] The cache
//   [SECTION] The Xbox section
//   [SECTION] Get the HD pack
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"
#include "app/events.h"
#include "app/hd_folders_in_use.h"
#include "app/hd_page.h"
#include "app/main_loop.h"
#include "app/modal.h"
#include "app/pages.h"
#include "app/path_field.h"
#include "app/refresh.h"
#include "app/row_action.h"
#include "app/settings_page.h"
#include "app/ui.h"
#include "app/widgets.h"
#include "app/xbox_job.h"
#include "core/background_thread.h"
#include "core/paths.h"
#include "settings/content.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/open_folder.h"
#include "ui/text.h"

#ifndef Q9_HD_PACK_TITLE
#define Q9_HD_PACK_TITLE ""
#endif
#ifndef Q9_HD_PACK_HANDLE
#define Q9_HD_PACK_HANDLE ""
#endif
#ifndef Q9_HD_PACK_DOWNLOAD
#define Q9_HD_PACK_DOWNLOAD ""
#endif
#ifndef Q9_HD_PACK_POST
#define Q9_HD_PACK_POST ""
#endif
#ifndef Q9_HD_PACK_SUPPORT
#define Q9_HD_PACK_SUPPORT ""
#endif

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

constexpr float kLine = 21.12f;  // a 16 px line
constexpr float kLineBox = 1.32f;
constexpr float kButtonHeight = 48;
constexpr float kButtonGap = 16;
constexpr float kRowHeight = 46;
constexpr float kRowPitch = 68;
constexpr uint64_t kCacheMeasureMs = 5000;
constexpr uint64_t kMiB = 1048576;
constexpr int32_t kHdTexturesRow = 22;
constexpr int32_t kXboxTexturesRow = 383;

// MiB, rounded half up.
uint64_t whole_mib(uint64_t bytes) { return (bytes + kMiB / 2) / kMiB; }

std::string language_of(const App& app) { return app.text ? app.text->language : std::string(); }

}  // namespace

// ---------------------------------------------------------------- [SECTION] The disk cache's folder, size and clearing

fs::path hd_cache_folder(const fs::path& data_folder) { return data_folder / "cache" / "hd"; }

HdCacheSize hd_cache_size(const fs::path& folder) {
    HdCacheSize size;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code fec;
        if (entry.path().extension() != ".q9hc" || !entry.is_regular_file(fec)) continue;
        const uintmax_t bytes = entry.file_size(fec);
        if (fec) continue;
        size.bytes += bytes;
        ++size.files;
    }
    return size;
}

bool clear_hd_cache(const fs::path& folder, std::string* error, std::stop_token stop) {
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (ec || !fs::exists(status)) return true;
    uint64_t failures = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && !stop.stop_requested(); it.increment(ec)) {
        std::error_code sec;
        // A link to a folder elsewhere is not the cache's: it is not entered.
        if (!fs::is_directory(it->symlink_status(sec))) continue;
        std::error_code iec;
        for (fs::directory_iterator in(it->path(), iec), in_end;
             !iec && in != in_end && !stop.stop_requested(); in.increment(iec)) {
            const fs::path& p = in->path();
            const std::string name = p.filename().string();
            if (p.extension() != ".q9hc" && name.find(".tmp") == std::string::npos) continue;
            std::error_code rec;
            if (!fs::remove(p, rec) || rec) ++failures;
        }
        std::error_code dec;
        fs::remove(it->path(), dec);  // stays when other files are in it
    }
    if (failures > 0 && error) {
        *error = std::to_string(failures) + " entries could not be deleted (in use by a running game?)";
    }
    return failures == 0;
}

HdPackLinks hd_pack_links() {
    return {Q9_HD_PACK_TITLE, Q9_HD_PACK_HANDLE, Q9_HD_PACK_DOWNLOAD, Q9_HD_PACK_POST, Q9_HD_PACK_SUPPORT};
}

namespace {

// ---------------------------------------------------------------- [SECTION] Measuring before drawing

float paragraph_height(App& app, const std::string& text, bool bold, float width, float size) {
    return static_cast<float>(app.text->wrap(text, size, width, bold).size()) * kLineBox * size;
}

// What bullet_row returns for these texts, without drawing.
float bullet_height(App& app, const std::string& label, const std::string& value, float w, float gap) {
    const float c = std::max(app.text->width(label, 16, true) + 14, 150.0f);
    return std::max(paragraph_height(app, value, false, w - 22 - c, 16), kLine) + gap;
}

struct Line {
    std::string text;
    SDL_FColor colour{};
};

// ---------------------------------------------------------------- [SECTION] The pack card, its buttons and the switch

Line pack_status(const App& app) {
    const HdFolderCheck& check = app.hd_check;
    if (app.settings.hd_pack_dir.empty()) return {"The game draws its own textures.", palette::text_faint};
    // A folder just chosen is counted on a job: the check in hand is another folder's.
    if (folder_counting(app, true)) return {"Counting the images...", palette::text_faint};
    if (!check.is_folder) {
        return {"The folder is not there (moved or on a drive that is not connected).", palette::danger};
    }
    if (check.count == 0 && check.unused > 0) {
        return {"Its .dds / .png images are not named for the game's textures, so none is used: not a texture pack "
                "folder?",
                palette::warning};
    }
    if (check.count == 0) return {"No .dds / .png images in it: not a texture pack folder?", palette::warning};
    // One image is counted in the singular ("1 image"); each language's
    // row of that form translates it.
    const bool one = check.count == 1 && !check.more;
    std::string text = std::to_string(check.count) + (check.more ? "+" : "") + (one ? " image" : " images") +
                       " (.dds / .png). Used from the next start";
    if (app.settings.hd_textures) return {text + ".", palette::good};
    return {text + ", but HD TEXTURES is off (Settings > Graphics).", palette::warning};
}

// Returns the card's bottom.
float pack_card(App& app, float x, float top, float w) {
    const float cx = x + 24;
    const float cw = w - 48;
    const std::string& dir = app.settings.hd_pack_dir;
    const std::string folder = dir.empty() ? std::string("None chosen.") : verbatim(dir);
    const Line status = pack_status(app);
    const float heading = app.game_look ? 14.0f * kLineBox + 6 : 12.5f * kLineBox + 6;

    // Laid out first: the card lies beneath its rows and ends 10 below them.
    const float folder_y = top + 20 + heading;
    const float status_y = folder_y + paragraph_height(app, folder, true, cw, 18) + 8;
    const float change_y = status_y + bullet_height(app, "Status", status.text, cw, 10);
    const float end =
        app.hd_note.empty() ? change_y : change_y + bullet_height(app, "Last change", app.hd_note, cw, 10);
    draw::round_rect({x, top, w, end - top + 10}, 12, palette::panel);

    section_heading(app, "Folder", cx, top + 20, 0);
    draw_paragraph(app, folder, true, cx, folder_y, cw, 18, dir.empty() ? palette::text_dim : palette::text);
    bullet_row(app, "Status", status.text, cx, status_y, cw, status.colour, 10);
    if (!app.hd_note.empty()) bullet_row(app, "Last change", app.hd_note, cx, change_y, cw, palette::text_faint, 10);
    return end + 10;
}

// Returns the y below the row.
float pack_buttons(App& app, Ui& ui, float x, float y, float w) {
    const std::string& dir = app.settings.hd_pack_dir;
    const bool chosen = !dir.empty();
    ButtonRow row{&ui, x, y, w, kButtonHeight, kButtonGap, x};
    button_row(
        row, "Choose folder...", kPrimaryButton, true,
        "The folder of a PCSX2 texture pack for this game (its SLUS-58291 folder, or the folder above it). With a "
        "controller: the launcher's own folder list.",
        [&app] { choose_path(app, DialogKind::HdPack, app.settings.hd_pack_dir); }, 230);
    button_row(
        row, "Type a path...", kNormalButton, true,
        "Type or paste the folder's path instead. With a controller: an on-screen keyboard.",
        [&app] { ask_path(app, DialogKind::HdPack, "HD texture pack folder", app.settings.hd_pack_dir); }, 190);
    button_row(
        row, "Open", kNormalButton, chosen && !folder_counting(app, true) && app.hd_check.is_folder,
        "Opens the folder in the file manager.",
        [&app] { open_folder(path_from_utf8(app.settings.hd_pack_dir), app.hd_note); }, 150);
    button_row(
        row, "Remove", kDangerButton, chosen, "Stops using the folder from the next start (its files stay).",
        [&app] { settings_row_action(app, kRemoveHdPackRow); }, 150);
    return row.y + kButtonHeight;
}

// The settings row of that id in the content, the last one found; an empty
// label when there is none.
q9settings::Row find_row(const q9settings::Content& content, int32_t id) {
    q9settings::Row found;
    for (const q9settings::Tab& tab : content.tabs) {
        for (const q9settings::Row& row : tab.rows) {
            if (row.id == id) found = row;
        }
    }
    return found;
}

// Gives the row just drawn the switch's own callbacks: Select and a click
// flip it, Left / Right set it off / on; a change saves the settings (and
// raises hd_generation when asked); a step that changes nothing does nothing.
void switch_callbacks(App& app, Ui& ui, bool q9settings::Settings::*field, bool raise_generation) {
    const auto set = [&app, field, raise_generation](bool on) {
        if (app.settings.*field == on) return;
        app.settings.*field = on;
        save_settings(app, false);
        if (raise_generation) ++app.hd_generation;
    };
    Widget& widget = ui.widgets->back();
    widget.on_press = [&app, field, set] { set(!(app.settings.*field)); };
    widget.on_press_at = [&app, field, set](float, float) { set(!(app.settings.*field)); };
    widget.on_step = [set](int direction) { set(direction > 0); };
}

void hd_switch(App& app, Ui& ui, const q9settings::Content& content, float x, float y, float w) {
    q9settings::Row row = find_row(content, kHdTexturesRow);
    if (row.label.empty()) {
        row = q9settings::toggle_row(kHdTexturesRow, "HD TEXTURES", app.settings.hd_textures,
                                     "The HD texture pack given at start (applies when the game next starts).");
    }
    setting_row(app, ui, row, x, y, w, kRowHeight, {});
    switch_callbacks(app, ui, &q9settings::Settings::hd_textures, false);
}

// ---------------------------------------------------------------- [SECTION] The cache

void take_cache_measure(App& app, uint64_t bytes, uint64_t files, uint64_t ticks) {
    app.hd_cache_bytes = bytes;
    app.hd_cache_present = files != 0;
    app.hd_cache_ticks = std::max<uint64_t>(ticks, 1);
}

// Measured at most every 5 s: the walk reads every cache file's size. Outside
// a self-check run (which draws its pages at once) it walks on a job, and the
// page shows the last measure meanwhile, asking for frames until it comes.
// Empty when the cache has not been measured yet.
std::optional<HdCacheSize> cache_measure(App& app, const fs::path& folder) {
    const uint64_t now = SDL_GetTicks();
    if (const std::shared_ptr<App::CacheMeasureJob> job = app.hd_cache_job; job && job->done) {
        if (app.hd_cache_thread.joinable()) app.hd_cache_thread.join();
        app.hd_cache_job.reset();
        if (!job->dropped) take_cache_measure(app, job->bytes, job->files, job->ticks);
    }
    if (!app.hd_cache_job && (app.hd_cache_ticks == 0 || now - app.hd_cache_ticks > kCacheMeasureMs)) {
        if (app.check_run) {
            const HdCacheSize size = hd_cache_size(folder);
            take_cache_measure(app, size.bytes, size.files, now);
        } else {
            auto job = std::make_shared<App::CacheMeasureJob>();
            job->ticks = now;
            job->gate = app.job_gate;
            app.hd_cache_job = job;
            app.hd_cache_thread = std::jthread([job, folder] {
            make_this_a_background_thread();
                const HdCacheSize size = hd_cache_size(folder);
                job->bytes = size.bytes;
                job->files = size.files;
                if (job->gate) job->gate();
                job->done = true;
            });
        }
    }
    if (app.hd_cache_job) want_frame_at(app, ui_seconds(app) + 1.0 / 60);
    if (app.hd_cache_ticks == 0) return std::nullopt;
    return HdCacheSize{app.hd_cache_bytes, app.hd_cache_present ? 1u : 0u};
}

// The end of Clear cache: its note, and the cache measured again (a
// measure under way may have counted what is gone).
void cache_cleared(App& app, bool ok, const std::string& error) {
    app.hd_cache_note = ok ? std::string("Cleared.") : error;
    app.hd_cache_ticks = 0;
    if (app.hd_cache_job) app.hd_cache_job->dropped = true;
}

// Clear cache: a cache of 100,000 files takes seconds to delete. Outside a
// self-check run it deletes on a job; the page says it is clearing, with
// the button off, and asks for frames until the job ends. The App's end
// stops it between two files.
void clear_cache(App& app, const fs::path& folder) {
    if (app.hd_clear_job) return;
    if (app.check_run) {
        std::string error;
        const bool ok = clear_hd_cache(folder, &error);
        cache_cleared(app, ok, error);
        return;
    }
    auto job = std::make_shared<App::CacheClearJob>();
    job->gate = app.job_gate;
    app.hd_clear_job = job;
    app.hd_clear_thread = std::jthread([job, folder](std::stop_token stop) {
        make_this_a_background_thread();
        job->ok = clear_hd_cache(folder, &job->error, stop);
        if (job->gate) job->gate();
        job->done = true;
    });
    // The sums of a measure under way count files being deleted.
    if (app.hd_cache_job) app.hd_cache_job->dropped = true;
}

// Whether Clear cache's job still runs; takes its end when it has ended.
bool cache_clearing(App& app) {
    const std::shared_ptr<App::CacheClearJob> job = app.hd_clear_job;
    if (!job) return false;
    if (!job->done) {
        want_frame_at(app, ui_seconds(app) + 1.0 / 60);
        return true;
    }
    if (app.hd_clear_thread.joinable()) app.hd_clear_thread.join();
    app.hd_clear_job.reset();
    cache_cleared(app, job->ok, job->error);
    return false;
}

// Returns the y below the Clear cache row.
float cache_section(App& app, Ui& ui, float x, float y, float w) {
    const fs::path folder = hd_cache_folder(app.data_dir);
    const bool clearing = cache_clearing(app);
    // No measure while files go: it would count some of them.
    const std::optional<HdCacheSize> size = clearing ? std::nullopt : cache_measure(app, folder);
    const bool empty = !size || size->files == 0;
    const std::string line = clearing ? std::string("Clearing the cache...")
                             : !size  ? std::string("Measuring...")
                             : empty  ? std::string("Empty: the game fills it as it draws the pack's textures.")
                                      : std::to_string(whole_mib(size->bytes)) +
                                            " MB of textures converted from the pack, read back on later races.";
    y += bullet_row(app, "HD texture cache", line, x + 4, y, w - 8, empty ? palette::text_faint : palette::good, 10);
    if (!app.hd_cache_note.empty()) {
        y += bullet_row(app, "Last change", app.hd_cache_note, x + 4, y, w - 8, palette::text_faint, 10);
    }
    ButtonRow row{&ui, x, y + 6, w, kButtonHeight, kButtonGap, x};
    button_row(
        row, "Clear cache", kDangerButton, !empty,
        "Deletes the converted textures. The game converts them again as it draws them, and the first race on each "
        "track loads a little longer.",
        [&app, folder] { clear_cache(app, folder); },
        190);
    return row.y + kButtonHeight;
}

// ---------------------------------------------------------------- [SECTION] The Xbox section

Line xbox_status_line(const App& app) {
    const q9asset::xboximport::Status& st = app.xbox_status;
    if (!st.found) return {"Not imported.", palette::text_faint};
    // Put together translated: the image's name is shown as it is.
    const std::string lang = language_of(app);
    std::string text =
        q9settings::translate_format("{} textures imported.", std::to_string(st.written), lang) + " " +
        q9settings::translate_format(
            "Size: {} MB.", std::to_string(whole_mib(static_cast<uint64_t>(std::max<int64_t>(st.bytes, 0)))), lang);
    if (!st.image.empty()) text += " " + q9settings::translate_format("From: {}.", st.image, lang);
    if (st.version < 1) {
        text += " " + q9settings::translate_text("Made by an older version: import again for the newest result.", lang);
    }
    SDL_FColor colour = palette::good;
    if (!app.settings.xbox_textures) {
        text += " " + q9settings::translate_text("XBOX TEXTURES is off.", lang);
        colour = palette::warning;
    } else if (!app.settings.hd_textures) {
        text += " " + q9settings::translate_text("HD TEXTURES is off.", lang);
        colour = palette::warning;
    }
    return {verbatim(text), colour};
}

// Returns the y below the section (and its switch).
float xbox_section(App& app, Ui& ui, const q9settings::Content& content, float x, float y, float w) {
    y += section_heading(app, "Xbox textures", x + 4, y, 0);
    y += draw_paragraph(app,
                        "Builds a texture pack on this computer from your own Xbox disc image of the game (.iso or "
                        ".xiso). It is a small improvement: some building fronts, signs and car paint are somewhat "
                        "sharper. An HD texture pack looks far better; this is for players who want to use their Xbox "
                        "disc. Nothing is downloaded or shared, and your own HD pack and the mods' packs still come "
                        "first.",
                        false, x + 4, y, w - 8, 16, palette::text);
    y += 10;
    const Line status = xbox_status_line(app);
    y += bullet_row(app, "Status", status.text, x + 4, y, w - 8, status.colour, 10);
    if (!app.xbox_note.empty()) {
        const SDL_FColor tone = app.xbox_note_kind == 1   ? palette::good
                                : app.xbox_note_kind == 2 ? palette::danger
                                                          : palette::text_faint;
        y += bullet_row(app, "Last change", app.xbox_note, x + 4, y, w - 8, tone, 10);
    }

    const bool running = app.xbox_job != nullptr;
    const bool found = app.xbox_status.found;
    ButtonRow row{&ui, x, y + 10, w, kButtonHeight, kButtonGap, x};
    button_row(
        row, "Import Xbox textures...", kPrimaryButton, !running,
        "Choose your Xbox disc image of the game (.iso or .xiso). The import runs on this computer in about a minute.",
        [&app] { choose_path(app, DialogKind::XboxImage, utf8_of(app.game_dir.parent_path())); }, 280);
    button_row(
        row, "Open", kNormalButton, found, "Opens the folder in the file manager.",
        [&app] {
            // A failure is not shown in the tone of the line it replaces.
            if (!open_folder(xbox_textures_folder(app), app.xbox_note)) app.xbox_note_kind = 2;
        },
        150);
    button_row(
        row, "Remove", kDangerButton, !running && found,
        "Deletes the imported textures (your disc image is not touched).", [&app] { confirm_xbox_remove(app); }, 150);
    y = row.y + kButtonHeight + 22;

    if (found) {
        const q9settings::Row xbox_row = find_row(content, kXboxTexturesRow);
        if (!xbox_row.label.empty()) {
            setting_row(app, ui, xbox_row, x, y, w, kRowHeight, {});
            switch_callbacks(app, ui, &q9settings::Settings::xbox_textures, true);
            y += kRowPitch;
        }
    }
    return y;
}

// ---------------------------------------------------------------- [SECTION] Get the HD pack

// Returns the content's bottom.
float pack_links(App& app, Ui& ui, const HdPackLinks& links, float x, float y, float w) {
    const std::string lang = language_of(app);
    y += 22;
    y += section_heading(app, "Get the HD pack", x + 4, y, 0);
    std::string lead = links.title.empty() ? q9settings::translate_text("An HD texture pack", lang) : links.title;
    if (!links.title.empty() && !links.handle.empty()) {
        lead += " " + q9settings::translate_format("by {}", links.handle, lang);
    }
    std::string text =
        q9settings::translate_format("{}: new textures for the whole game, made for PCSX2.", lead, lang) + " " +
        q9settings::translate_text(
            "It comes as a .7z archive: download it, extract it (7-Zip on Windows, The Unarchiver or Keka on a "
            "Mac, the desktop's archive manager on Linux), then choose the extracted SLUS-58291 "
            "folder above.",
            lang);
    if (!links.post.empty()) {
        text += " " + q9settings::translate_text(
                          "The minor texture glitches the post mentions are an emulator bug: the port draws the "
                          "pack without them.",
                          lang);
    }
    y += draw_paragraph(app, verbatim(text), false, x + 4, y, w - 8, 16, palette::text);

    struct Link {
        const char* label;
        const std::string* address;
        const char* description;
        float min_width;
    };
    const Link list[] = {
        {"Download", &links.download,
         "Opens the pack's download ({}) in your browser. The launcher downloads nothing itself.", 250},
        {"Creator's post", &links.post, "Opens the creator's post about the pack ({}) in your browser.", 200},
        {"Support the creator", &links.support, "Opens the creator's support page ({}) in your browser.", 230},
    };
    ButtonRow row{&ui, x, y + 12, w, kButtonHeight, kButtonGap, x};
    bool any = false;
    for (const Link& link : list) {
        if (link.address->empty()) continue;
        const std::string address = *link.address;
        const std::string description = link.description;
        const std::string shown =
            description.substr(0, description.find("{}")) + address + description.substr(description.find("{}") + 2);
        button_row(
            row, link.label, kNormalButton, true, shown, [&app, address] { open_in_browser(app, address); }, link.min_width);
        any = true;
    }
    return any ? row.y + kButtonHeight + 12 : y + 12;
}

}  // namespace

void page_hd_with(App& app, Ui& ui, float x, float top, float w, const HdPackLinks& links) {
    if (!app.text) return;
    const q9settings::Content content = settings_page_content(app);

    float y = pack_card(app, x, top, w);
    y = pack_buttons(app, ui, x, y + 22, w);
    const float switch_y = y + 22;
    hd_switch(app, ui, content, x, switch_y, w);
    y = cache_section(app, ui, x, switch_y + kRowPitch, w);
    y += 22;
    y += draw_paragraph(app,
                        "Packs made for PCSX2 work as they are: choose the pack's SLUS-58291 folder (in PCSX2's "
                        "textures folder), or the folder above it. The game reads it at its next start; this page only "
                        "checks that the folder has images in it.",
                        false, x + 4, y, w - 8, 13.5f, palette::text_faint);
    y = xbox_section(app, ui, content, x, y + 22, w);
    app.page_height = pack_links(app, ui, links, x, y, w);
}

void page_hd(App& app, Ui& ui, float x, float y, float w) { page_hd_with(app, ui, x, y, w, hd_pack_links()); }

}  // namespace q9launcher
