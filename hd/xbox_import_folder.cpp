/*
 * Moves a finished partial folder into place as the output folder and keeps the small status file
 * that describes it. During an import write_status puts that file into the partial folder, then
 * publish renames the earlier import aside and the new one in, and tries to go back if the second
 * rename fails. The side folders have fixed names next to the output, so the next publish can
 * recognise an interrupted swap. status_text and parse_status share one line format and must
 * change together. Folders are deleted through the caller's Remover, or remove_tree_plain when it
 * is empty.
 */
#include "hd/xbox_import_folder.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "asset/host_file.h"

namespace fs = std::filesystem;

namespace q9asset::xboximport {

namespace {

// The position is the slot in Result::skipped, so the order must stay in step with the code that
// counts: slot 6 is the failed colour check.
constexpr const char* kReasons[kSkipReasons] = {
    "no Xbox file",
    "no Xbox texture of that name",
    "Xbox texture not larger",
    "32 texels or less",
    "water placeholder",
    "several palettes",
    "colour check failed",
    "Xbox format not handled",
    "car paint mapping not clean",
};

// The status file is read up to this many bytes.
constexpr uint64_t kStatusCap = 1048576;

// A path ending in a separator has no file name, and a suffix added to it would land inside the
// folder. Taking the parent first turns "packs/hd/" into "packs/hd.partial", a sibling that can be
// renamed into place.
fs::path beside(const fs::path& folder, const char* suffix) {
    fs::path p = folder;
    if (!p.has_filename()) p = p.parent_path();
    p += suffix;
    return p;
}

// Does not follow links, so a link whose target is gone still counts as present and as occupying
// the name. A status that cannot be read counts as absent.
bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool rename_ok(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// Text without a leading number gives 0, trailing text is ignored ("12x" is 12), and values out of
// range stop at the 64-bit limits.
int64_t number(const std::string& v) { return int64_t(std::strtoll(v.c_str(), nullptr, 10)); }

void set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
}

}  // namespace

const char* reason_name(int index) { return index >= 0 && index < kSkipReasons ? kReasons[index] : "?"; }

fs::path partial_path(const fs::path& folder) { return beside(folder, ".partial"); }
fs::path old_path(const fs::path& folder) { return beside(folder, ".old"); }

std::string status_text(const std::string& image_name, uint64_t image_size, int64_t image_time, int64_t date,
                        const Result& r) {
    std::string name = image_name;
    // A line break in the name would start a new line in the file, which parse_status could take
    // for another key.
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }), name.end());
    std::string t = "; Import Xbox textures: made by the launcher from the player's own Xbox disc\n[import]\n";
    auto line = [&](const char* key, const std::string& value) { t += std::string(key) + " = " + value + "\n"; };
    line("version", "1");
    line("image", name);
    line("image_size", std::to_string(image_size));
    line("image_time", std::to_string(image_time));
    line("date", std::to_string(date));
    line("written", std::to_string(r.written));
    line("cars", std::to_string(r.cars));
    line("bytes", std::to_string(r.bytes));
    line("keys", std::to_string(r.keys));
    line("alpha_ps2", std::to_string(r.alpha_ps2));
    // These lines start with a semicolon, so they are for people reading the file and parse_status
    // passes over them.
    for (int i = 0; i < kSkipReasons; ++i)
        t += std::string("; skipped, ") + reason_name(i) + ": " + std::to_string(r.skipped[i]) + "\n";
    return t;
}

bool write_status(const fs::path& folder, const fs::path& image, const Result& result, std::string* error) {
    std::error_code ec;
    const uint64_t size = fs::file_size(image, ec);
    // An image whose size or time cannot be read is recorded with 0 for that value; the status
    // file is written all the same.
    const uint64_t image_size = ec ? 0 : size;
    int64_t image_time = 0;
    const fs::file_time_type t = fs::last_write_time(image, ec);
    if (!ec) {
        // The file clock is read first, so that the shift is never short of a
        // whole second the file's time lies on.
        const auto file_now = fs::file_time_type::clock::now().time_since_epoch();
        // The file clock may count from another epoch than the system clock. The difference
        // between both readings of now moves the file's time onto the system clock before it is
        // cut to whole seconds.
        const auto shift = std::chrono::system_clock::now().time_since_epoch() -
                           std::chrono::duration_cast<std::chrono::system_clock::duration>(file_now);
        const auto on_system = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch()) + shift);
        image_time = int64_t(on_system.count() / 1000000000);
    }
    const int64_t date = int64_t(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    const std::string text = status_text(image.filename().string(), image_size, image_time, date, result);
    return write_host_file_in_place(folder / kInfoName, text.data(), text.size(), true, error);
}

bool publish(const fs::path& partial, const fs::path& output, const Remover& remover, std::string* error) {
    const Remover remove_folder = remover ? remover : Remover(remove_tree_plain);
    const fs::path old = old_path(output);
    // An interrupted swap left the only import under the old name: back first.
    if (!present(output) && present(old)) rename_ok(old, output);
    // The old folder is deleted only while an output folder exists. If the rename back failed, the
    // old folder is the sole copy of the import and has to stay.
    if (present(output)) remove_folder(old);
    // The pack's files and its status file are on disk before it is named.
    sync_host_folder(partial);
    // The earlier import is moved aside first, since the output name must be free for the new one.
    // If this fails, nothing has been replaced.
    if (present(output) && !rename_ok(output, old)) {
        set_error(error, "could not replace the earlier import (a file in it is open?)");
        return false;
    }
    if (rename_ok(partial, output)) {
        // The renames changed the parent folder, so that is what gets synced, before the earlier
        // import is deleted. A failed deletion does not undo the success; the next publish tries
        // it again.
        sync_host_folder(output.has_parent_path() ? output.parent_path() : fs::path("."));
        remove_folder(old);
        return true;
    }
    // Puts the earlier import back under its name when the new one could not take it.
    if (present(old) && !present(output)) rename_ok(old, output);
    set_error(error, "could not move the textures into place");
    return false;
}

Status read_status(const fs::path& folder) {
    std::string text;
    if (!read_host_head(folder / kInfoName, text, kStatusCap)) return {};
    return parse_status(text);
}

Status parse_status(std::string_view text) {
    Status s;
    // Marks that there was text to parse, even if it was empty or held no known key; read_status
    // returns a default Status when the file cannot be read.
    s.found = true;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';' || line[0] == '[') continue;
        // Splits at the first equals sign, so a value may contain more of them: "image = a=b.iso"
        // gives "a=b.iso". When a key appears twice, the later line wins.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        if (key == "version")
            s.version = int(std::clamp<int64_t>(number(value), INT_MIN, INT_MAX));
        else if (key == "image")
            s.image = value;
        else if (key == "image_size")
            s.image_size = number(value);
        else if (key == "image_time")
            s.image_time = number(value);
        else if (key == "date")
            s.date = number(value);
        else if (key == "written")
            s.written = number(value);
        else if (key == "cars")
            s.cars = number(value);
        else if (key == "bytes")
            s.bytes = number(value);
    }
    return s;
}

bool remove(const fs::path& folder, std::string* error, const Remover& remover) {
    const Remover remove_folder = remover ? remover : Remover(remove_tree_plain);
    remove_folder(partial_path(folder));
    // Only this deletion decides the result; a partial folder that stays behind is not reported.
    const bool ok = remove_folder(folder);
    if (!ok) set_error(error, "could not delete " + folder.string() + " (a file in it is open?)");
    return ok;
}

uint64_t free_bytes(const fs::path& path) {
    fs::path p = path;
    // The folder may not exist yet, so this climbs to the nearest existing ancestor, whose drive
    // is the one asked. A root is its own parent, which ends the loop, and a relative path that
    // runs out becomes the current folder.
    while (!p.empty()) {
        std::error_code ec;
        const fs::file_status st = fs::status(p, ec);
        if (!ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none) break;
        const fs::path parent = p.parent_path();
        if (parent == p) break;
        p = parent;
    }
    if (p.empty()) p = ".";
    std::error_code ec;
    const fs::space_info info = fs::space(p, ec);
    return ec ? 0 : uint64_t(info.available);
}

bool remove_tree_plain(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return false;
    // A folder that was never there counts as removed. The second look confirms that the name is
    // gone, and an error from that query also counts as gone.
    const fs::file_status st = fs::symlink_status(folder, ec);
    return ec || st.type() == fs::file_type::not_found;
}

}  // namespace q9asset::xboximport
