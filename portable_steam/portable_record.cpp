/*
 * Keeps two small text files in data folders, the record of the copies a move left and the
 * player's request to switch modes, and deletes what moves leave behind. A record is built by
 * record_after_move from the records before it, goes to disk through record_text and comes back
 * through parse_record. Its paths are not taken as leave to delete: remove_old puts each folder
 * through set_aside_refusal again. Leftover ".partial" folders have fixed names and are handled
 * apart from the record. Nothing is held in memory between calls, so the files carry all the
 * state.
 */
#include "portable_steam/portable_record.h"

#include <algorithm>
#include <system_error>

#include "asset/host_file.h"
#include "asset/utf8_clean.h"
#include "core/durable_write.h"
#include "core/paths.h"
#include "portable_steam/portable_fs.h"
#include "portable_steam/portable_move.h"

namespace fs = std::filesystem;

namespace q9launcher::portable {

using detail::exists_here;
using detail::folder_path;
using detail::set_error;

// Far above any record or request the launcher and the game write; a larger
// file is no record.
constexpr uint64_t kRecordCap = uint64_t(1) << 20;
constexpr uint64_t kRequestHead = 4096;

namespace {

constexpr std::string_view kRecordComment =
    "# portable mode (1.3.0): the data folder's copy kept after a move (q9launcher portable)";

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// `inner` is `outer` or lies below it, compared by their components.
bool is_within(const fs::path& inner, const fs::path& outer) {
    // Whole components are compared because a text prefix would mislead: "/a/bc" starts with
    // "/a/b" but does not lie in it. Equal paths count as within.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        // "/a/b/" ends in an empty component, which would otherwise be compared with "c" of
        // "/a/b/c" and fail.
        if (o->empty() && std::next(o) == outer.end()) break;  // a trailing separator
        if (i == inner.end() || *i != *o) return false;
    }
    return true;
}

// The path as the system resolves it, the last component itself kept as it
// stands (a link named like a dated folder is that link, not its target).
fs::path resolved_parent_of(const fs::path& folder) {
    const fs::path f = folder_path(folder);
    std::error_code ec;
    // A bare name has an empty parent, so "." stands in for it and resolves to the current folder.
    // The weak form also accepts a parent whose tail does not exist.
    fs::path parent = fs::weakly_canonical(f.parent_path().empty() ? fs::path(".") : f.parent_path(), ec);
    if (ec) parent = fs::absolute(f.parent_path(), ec).lexically_normal();
    return folder_path(parent) / f.filename();
}

fs::path resolved(const fs::path& folder) {
    std::error_code ec;
    // Unlike resolved_parent_of, this follows a link in the last component too, so it suits
    // folders whose real place matters.
    fs::path p = fs::weakly_canonical(folder_path(folder), ec);
    if (ec) p = fs::absolute(folder, ec).lexically_normal();
    return folder_path(p);
}

}  // namespace

std::optional<Record> parse_record(std::string_view text) {
    Record r;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without "\n" gives npos: the whole rest was taken as the line, and emptying
        // the text ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Splitting at the first " = " lets a path hold the same characters: "old = /a = b" gives
        // the key "old" and the value "/a = b". The comment line has no " = " and is skipped.
        const size_t eq = line.find(" = ");
        if (eq == std::string_view::npos || eq == 0) continue;
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 3);
        if (key == "old")
            r.old = q9asset::utf8_clean_path(value);
        else if (key == "aside")
            r.aside = q9asset::utf8_clean_path(value);
        else if (key == "earlier" && !value.empty() && r.earlier.size() < kMaxEarlierCopies)
            r.earlier.push_back(q9asset::utf8_clean_path(value));
        else if (key == "started")
            r.started = value == "1";
        else if (key == "declined")
            r.declined = value == "1";
    }
    // The flags alone make no record: "started = 1" without any copy reads as none.
    if (r.copies().empty()) return std::nullopt;
    return r;
}

std::vector<fs::path> Record::copies() const {
    std::vector<fs::path> out;
    for (const fs::path& p : {old, aside})
        if (!p.empty()) out.push_back(p);
    for (const fs::path& p : earlier)
        if (!p.empty()) out.push_back(p);
    return out;
}

std::optional<Record> read_record(const fs::path& data_dir) {
    if (data_dir.empty()) return std::nullopt;
    std::string text;
    if (!q9asset::read_host_file(data_dir / kRecordFile, text, kRecordCap)) return std::nullopt;
    return parse_record(text);
}

std::string record_text(const Record& record) {
    std::string text(kRecordComment);
    text += '\n';
    if (!record.old.empty()) text += "old = " + utf8_of(record.old) + "\n";
    if (!record.aside.empty()) text += "aside = " + utf8_of(record.aside) + "\n";
    for (const fs::path& p : record.earlier) text += "earlier = " + utf8_of(p) + "\n";
    text += std::string("started = ") + (record.started ? "1" : "0") + "\n";
    text += std::string("declined = ") + (record.declined ? "1" : "0") + "\n";
    return text;
}

bool write_record(const fs::path& data_dir, const Record& record) {
    if (data_dir.empty()) return false;
    // A path such as "/a\nold = /b" would be read back as a second "old" line and replace the
    // first.
    for (const fs::path& p : record.copies())
        if (has_line_break(utf8_of(p))) return false;
    return write_file_atomic(data_dir / kRecordFile, record_text(record), nullptr);
}

void clear_record(const fs::path& data_dir) {
    if (data_dir.empty()) return;
    std::error_code ec;
    fs::remove(data_dir / kRecordFile, ec);
}

std::string set_aside_refusal(const fs::path& folder, const OldPlaces& places) {
    const std::string name = utf8_of(folder_path(folder).filename());
    const bool dated = name.find(".moved-") != std::string::npos || name.find(".aside-") != std::string::npos;
    bool beside = false;
    if (!folder.empty() && dated) {
        const fs::path parent = resolved_parent_of(folder).parent_path();
        // The folder must be a direct child of the launcher's folder; one lying deeper is refused.
        if (!places.launcher_dir.empty() && parent == resolved(places.launcher_dir)) beside = true;
        // With home data in "/h/q9port/native", "/h/q9port/native.moved-1" passes, since both have
        // the parent "/h/q9port".
        if (!places.home_data_dir.empty() && parent == resolved(places.home_data_dir).parent_path()) beside = true;
    }
    if (!beside) return "not a folder the move set aside: " + utf8_of(folder);
    if (!places.data_dir.empty()) {
        // Both through the system's view of their parents: a link named like
        // a dated folder is removed as a link and never holds the data.
        const fs::path target = resolved_parent_of(folder);
        // These checks run only when data_dir is given, so a caller about to delete must fill it
        // in.
        const fs::path in_use = resolved(places.data_dir);
        if (target == in_use) return utf8_of(folder) + " is the data folder in use";
        // The data folder comes first: the question is whether it lies below the folder to delete,
        // as "/l/appdata.moved-1/sub" does below "/l/appdata.moved-1".
        if (is_within(in_use, target)) return utf8_of(folder) + " holds the data folder in use";
    }
    return {};
}

Record record_after_move(const fs::path& old, const fs::path& aside, const std::vector<Record>& before,
                         const OldPlaces& places) {
    Record record;
    record.old = old;
    record.aside = aside;
    // Starts with this move's own folders, so an older record naming one of them adds no second
    // line.
    std::vector<fs::path> known = record.copies();
    for (const Record& r : before) {
        for (const fs::path& copy : r.copies()) {
            // Once the list is full the rest is dropped, so the order of `before` decides which
            // copies stay known.
            if (record.earlier.size() >= kMaxEarlierCopies) return record;
            const fs::path where = resolved_parent_of(copy);
            // Resolved places are compared, so two spellings of one folder count as the same copy.
            const bool named = std::any_of(known.begin(), known.end(),
                                           [&](const fs::path& k) { return resolved_parent_of(k) == where; });
            if (named || !exists_here(copy) || !set_aside_refusal(copy, places).empty()) continue;
            record.earlier.push_back(copy);
            known.push_back(copy);
        }
    }
    return record;
}

bool remove_old(const fs::path& folder, const OldPlaces& places, std::string* error,
                q9asset::RemoveProgress* progress) {
    // Comes before the existence test: a path that is not allowed fails even when nothing is
    // there.
    if (std::string why = set_aside_refusal(folder, places); !why.empty()) {
        set_error(error, std::move(why));
        return false;
    }
    if (!exists_here(folder)) return true;
    // The copy a move made keeps the data's read-only folders read-only.
    if (!remove_copy(folder, progress)) {
        set_error(error, "cannot remove all of " + utf8_of(folder) + " (a file in it open?)");
        return false;
    }
    return true;
}

unsigned clean_partials(const fs::path& launcher_dir, const fs::path& home_data_dir,
                        q9asset::RemoveProgress* progress) {
    unsigned count = 0;
    auto clean = [&](const fs::path& partial) {
        // A move cut short after it set the copy's own bits may have left
        // read-only folders in it.
        if (exists_here(partial) && remove_copy(partial, progress)) ++count;
    };
    if (!launcher_dir.empty()) clean(folder_path(launcher_dir) / "appdata.partial");
    if (!home_data_dir.empty()) clean(detail::sibling(home_data_dir, ".partial"));
    return count;
}

bool partials_present(const fs::path& launcher_dir, const fs::path& home_data_dir) {
    // These two paths must stay the same as those in clean_partials.
    return (!launcher_dir.empty() && exists_here(folder_path(launcher_dir) / "appdata.partial")) ||
           (!home_data_dir.empty() && exists_here(detail::sibling(home_data_dir, ".partial")));
}

}  // namespace q9launcher::portable

namespace q9launcher {

PortableRequest parse_portable_request(std::string_view text) {
    // The same six characters are listed in read_portable_request for trimming the head; the two
    // sets must match.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    size_t i = 0;
    while (i < text.size() && blank(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !blank(text[j])) ++j;
    // " on\r\n" gives i = 1 and j = 3, so the word is "on". Empty or blank text gives an empty
    // word and no request.
    const std::string_view word = text.substr(i, j - i);
    PortableRequest r;
    if (word == "on" || word == "off") {
        r.present = true;
        r.on = word == "on";
    }
    return r;
}

PortableRequest read_portable_request(const fs::path& folder) {
    if (folder.empty()) return {};
    std::string head;
    if (!q9asset::read_host_head(folder / kPortableRequestFile, head, portable::kRequestHead)) return {};
    // A word cut by the head's end is not a whole word.
    if (head.size() == portable::kRequestHead) {
        // If "only" is cut after "on" at byte 4096, the head would read as a request. Cutting at
        // the last blank drops that piece, and a head without blanks becomes empty. A complete
        // word earlier in the head is kept.
        const size_t last_blank = head.find_last_of(" \t\n\r\v\f");
        head.resize(last_blank == std::string::npos ? 0 : last_blank);
    }
    return parse_portable_request(head);
}

void clear_portable_request(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    fs::remove(folder / kPortableRequestFile, ec);
}

bool write_portable_request(const fs::path& folder, bool on, std::string* error) {
    if (folder.empty()) {
        portable::detail::set_error(error, "no user data folder");
        return false;
    }
    std::error_code ec;
    // The error code is not looked at; the result of the write below decides.
    fs::create_directories(folder, ec);
    return write_file_atomic(folder / kPortableRequestFile, on ? "on\n" : "off\n", error);
}

}  // namespace q9launcher
