/*
 * Builds the Play page's summary of what the next start will use, and lays it out as rows.
 * play_summary asks summary_lines for the list, which makes a short-lived Lines over the App and
 * collects one label, value and dot from each of its methods; every line then goes to summary_row
 * with the dot turned into a palette colour. The methods only read state the App already holds.
 * Values that contain paths, ids or pieces already translated are wrapped in verbatim, while the
 * other texts are handed over bare.
 */
#include "app/play_summary.h"

#include <SDL3/SDL_pixels.h>

#include <cstddef>
#include <string>

#include "app/app.h"
#include "app/widgets.h"
#include "core/page_helpers.h"
#include "core/paths.h"
#include "core/run_summary.h"
#include "core/version.h"
#include "save/user_data.h"
#include "settings/presets.h"
#include "settings/translate.h"
#include "ui/draw.h"
#include "ui/text.h"

namespace fs = std::filesystem;

namespace q9launcher {

namespace {

// What the next start reads, one line each.
class Lines {
public:
    // The language is copied once here, so all lines of one summary use the same one; it stays
    // empty when there is no text renderer.
    explicit Lines(const App& app) : app_(app), lang_(app.text ? app.text->language : std::string()) {}

    std::string tr(const std::string& text) const { return q9settings::translate_text(text, lang_); }
    // The template is looked up with its "{}" still in place and the value is passed apart, so
    // names and numbers never become part of the text to translate.
    std::string format(const char* text, const std::string& value) const {
        return q9settings::translate_format(text, value, lang_);
    }

    SummaryLine game_data() const {
        const GameCheck& check = app_.game_check;
        // A failed check hides the folder and shows the reason instead. Data that passes but has a
        // program problem keeps its path, with the problem after it as a warning.
        if (!check.ok) return {"Game data", check.summary + " Set it on the Game Data page.", SummaryDot::danger};
        if (check.program_problem.empty()) return {"Game data", verbatim(utf8_of(app_.game_dir)), SummaryDot::good};
        return {"Game data", verbatim(utf8_of(app_.game_dir) + ". " + tr(check.program_problem)), SummaryDot::warning};
    }

    SummaryLine game_program(const fs::path& program, bool present) const {
        if (present) return {"Game program", verbatim(utf8_of(program)), SummaryDot::good};
        // The folder's path cannot go through a table entry with the name:
        // the sentence is translated around the name, the path added as it is.
        return {"Game program",
                verbatim(format("{} is not beside the launcher", utf8_of(program.filename())) + " (" +
                         utf8_of(app_.launcher_dir) + ")."),
                SummaryDot::danger};
    }

    SummaryLine save_file() const {
        // If several slots were marked active, the last would win; with none, the line falls back
        // to "File 1".
        const SaveSlot* active = nullptr;
        for (const SaveSlot& slot : app_.save_slots) {
            if (slot.active) active = &slot;
        }
        if (!active) return {"Save file", "File 1", SummaryDot::good};
        const std::string n = std::to_string(active->number);
        std::string value = format("File {}", n);
        // A .sav file is tested before an old folder, so a slot with both shows the file. In
        // English, slot 2 reads "File 2 (profile-2.sav, size, saved time)", and the time is left
        // out when the slot has none.
        if (active->is_file) {
            value += " (profile-" + n + ".sav, " + format_bytes(active->size);
            if (active->has_time) value += ", " + format("saved {}", format_time(active->time));
            value += ")";
        } else if (active->is_folder) {
            value += " " + format("(an older profile-{} folder: read, and saved as a .sav at the first save)", n);
        } else {
            value += " " + tr("(new: the game makes it at its first save)");
        }
        return {"Save file", verbatim(value), SummaryDot::good};
    }

    SummaryLine data_folder() const {
        std::string value = utf8_of(app_.data_dir);
        // Marked portable only when portable mode is on offer and the folder in use is the very
        // one it would use.
        if (!app_.portable.not_offered &&
            app_.data_dir == q9native::save::portable_data_dir(app_.portable.launcher_dir)) {
            value += " (" + tr("portable") + ")";
        }
        const bool writable = app_.portable.data_writable;
        if (!writable) value += ". " + tr("It cannot be written: settings and saves are not kept.");
        return {"Data folder", verbatim(value), writable ? SummaryDot::good : SummaryDot::danger};
    }

    SummaryLine last_run() const {
        const RunSummary run = summarize_run(app_.run_state, app_.run_state_present);
        // Kind 3 is also what makes mods() announce safe mode, so the two lines must read it
        // alike.
        const SummaryDot dot = run.kind == 3   ? SummaryDot::danger
                               : run.kind == 2 ? SummaryDot::warning
                                               : SummaryDot::good;
        return {"Last run", run.text, dot};
    }

    SummaryLine settings() const {
        const q9settings::Settings& s = app_.settings;
        std::string value = format("{} preset", tr(q9settings::preset_name(q9settings::matching_preset(s))));
        value += ", " + tr(s.fullscreen ? "fullscreen" : "window");
        if (s.vsync) value += ", vsync";
        // Below 2 samples counts as no MSAA; 4 gives "MSAA 4x". A frame cap of 0 adds nothing to
        // the line.
        value += s.msaa < 2 ? ", " + tr("no MSAA") : ", MSAA " + std::to_string(s.msaa) + "x";
        if (s.frame_cap > 0) value += ", " + format("{} fps limit", std::to_string(s.frame_cap));
        // The pack as the HD Textures page sees it: a chosen folder that is
        // gone, or holds no image, is not "HD pack" in green.
        const HdFolderCheck& pack = app_.hd_check;
        SummaryDot dot = SummaryDot::good;
        const char* hd = "no HD pack";
        // Each test first asks for a chosen folder, so without one "no HD pack" stays with a good
        // dot, whatever the check holds. The missing folder comes before the empty one, and a
        // usable pack that is switched off is still good.
        if (!s.hd_pack_dir.empty() && !pack.is_folder) {
            hd = "the HD pack folder is not there";
            dot = SummaryDot::danger;
        } else if (!s.hd_pack_dir.empty() && pack.count == 0) {
            hd = "no image in the HD pack folder";
            dot = SummaryDot::warning;
        } else if (!s.hd_pack_dir.empty()) {
            hd = s.hd_textures ? "HD pack" : "HD pack off";
        }
        value += ", " + tr(hd);
        return {"Settings", verbatim(value), dot};
    }

    SummaryLine mods() const {
        std::string ids;
        size_t on = 0;
        for (const q9mod::OrderEntry& e : app_.mod_order.entries) {
            if (!e.on) continue;
            // The count before the increment decides the comma, so the first id gets none: ids a
            // and b give "a, b" and leave on at 2.
            if (on++) ids += ", ";
            ids += e.id;
        }
        if (on == 0) return {"Mods", "None on: the game as on your disc.", SummaryDot::good};
        // The ids are the mods' own: the value is put together from
        // translated pieces around them.
        std::string value = format("{} on:", std::to_string(on)) + " " + ids;
        const size_t used = app_.mod_selection.mods.size();
        // The sizes are unsigned, so the comparison has to come before the subtraction. With 3
        // mods on and 2 selected, it says 1 is left out.
        if (used < on) value += "; " + format("{} of them left out (see the Mods page)", std::to_string(on - used));
        if (summarize_run(app_.run_state, app_.run_state_present).kind == 3) {
            value += "; " + tr("the next start is in safe mode: without mods");
        }
        value += " " + tr("(the Mods page)");
        // Any mod switched on makes the dot a warning, even when none is left out.
        return {"Mods", verbatim(value), SummaryDot::warning};
    }

    SummaryLine version() const {
        return {"Version",
                verbatim(q9port::version() + " (" + format("built {}", q9port::build_date()) +
                         "): " + tr("Vantor 3 native port, a test build")),
                SummaryDot::good};
    }

private:
    // A reference, so a Lines must not outlive the App it was made from.
    const App& app_;
    std::string lang_;
};

SDL_FColor dot_colour(SummaryDot dot) {
    switch (dot) {
        case SummaryDot::warning: return palette::warning;
        case SummaryDot::danger: return palette::danger;
        default: return palette::good;
    }
}

}  // namespace

// The order here is the order of the rows. Whether the program is present is the caller's finding;
// it is not looked up again.
std::vector<SummaryLine> summary_lines(const App& app, const fs::path& program, bool present) {
    const Lines lines(app);
    return {lines.game_data(), lines.game_program(program, present),
            lines.save_file(), lines.data_folder(),
            lines.last_run(),  lines.settings(),
            lines.mods(),      lines.version()};
}

// The lines are built anew on each call, with or without draw; the flag reaches the rows only
// through the layout.
float play_summary(App& app, float x, float y, float w, const fs::path& program, bool present, bool draw) {
    bool drawing = draw;
    SummaryLayout layout{drawing, y, app, x, w};
    for (const SummaryLine& line : summary_lines(app, program, present)) {
        summary_row(layout, line.label, line.value, dot_colour(line.dot));
    }
    return y;
}

}  // namespace q9launcher
