/*
 * Keeps the outcome of the last update check and turns it into a state and a line of text. An
 * answer enters through apply, is written as escaped key lines by write_ini and comes back one key
 * at a time through read_ini_key, while due decides from the stored time whether to ask again.
 * state only reads the cache, and status_text words the state it is given with the tag, name or
 * error from the cache, so both calls need the same one.
 */
#include "update/cache.h"

#include "asset/ascii.h"

#include "update/version.h"

namespace q9launcher::update {

std::string ini_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (c != '\r') {
            out += c;
        }
    }
    return out;
}

std::string ini_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Pairs are consumed from left to right, which keeps an escaped backslash followed by a
        // plain n apart from an escaped line feed: the three bytes \\n give a backslash and an n,
        // while the two bytes \n give one line feed.
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

bool due(const Cache& cache, int64_t now) {
    if (!cache.on) return false;
    // apply stamps failures as well, so a check that failed at 1000 is not repeated before 1300.
    // The last test keeps a stamp from the future from holding checks back until the clock has
    // caught up.
    return cache.last_check <= 0 || now - cache.last_check >= 300 || now < cache.last_check;
}

void write_ini(std::ostream& out, const Cache& cache) {
    // The notes share one key: they are joined with line feeds, which ini_escape then turns into
    // \n, so "a" and "b" are stored as a\nb on a single line. read_ini_key splits them again at
    // the same place.
    std::string notes;
    for (size_t i = 0; i < cache.release.notes.size(); ++i) {
        if (i) notes += '\n';
        notes += cache.release.notes[i];
    }
    out << "# update check (Settings > Launcher): on / off, and the last answer from GitHub's releases\n"
        << "update_check = " << (cache.on ? 1 : 0) << "\n"
        << "update_checked_at = " << std::to_string(cache.last_check) << "\n"
        << "update_error = " << ini_escape(cache.error) << "\n"
        << "update_none = " << (cache.none ? 1 : 0) << "\n"
        << "update_tag = " << ini_escape(cache.release.tag) << "\n"
        << "update_name = " << ini_escape(cache.release.name) << "\n"
        << "update_url = " << ini_escape(cache.release.url) << "\n"
        << "update_published = " << ini_escape(cache.release.published) << "\n"
        << "update_prerelease = " << (cache.release.prerelease ? 1 : 0) << "\n"
        << "update_notes = " << ini_escape(notes) << "\n";
}

bool read_ini_key(Cache& cache, std::string_view key, std::string_view raw) {
    std::string value = ini_unescape(raw);
    Release& r = cache.release;
    if (key == "update_check") {
        // Anything but "0" leaves the check on, an empty value included, whereas update_none and
        // update_prerelease need exactly "1" to be true.
        cache.on = value != "0";
    } else if (key == "update_checked_at") {
        cache.last_check = q9asset::ascii_leading_int(value);
    } else if (key == "update_error") {
        cache.error = clean_text(value, 160);
    } else if (key == "update_none") {
        cache.none = value == "1";
    } else if (key == "update_tag") {
        r.tag = clean_text(value, 60);
    } else if (key == "update_name") {
        r.name = clean_text(value, 120);
    } else if (key == "update_url") {
        // An address that page_url_ok turns down is replaced by the general releases page; an
        // empty one stays empty.
        r.url = value.empty() || page_url_ok(value) ? value : releases_page();
    } else if (key == "update_published") {
        r.published = clean_text(value, 40);
    } else if (key == "update_prerelease") {
        r.prerelease = value == "1";
    } else if (key == "update_notes") {
        r.notes.clear();
        size_t start = 0;
        // start may equal the size, so a last line without a line feed and an empty value each get
        // their pass; end + 1 then moves past the size and ends the loop. Lines left empty by
        // clean_text do not count towards the three.
        while (start <= value.size() && r.notes.size() < 3) {
            size_t end = value.find('\n', start);
            if (end == std::string::npos) end = value.size();
            std::string line = clean_text(std::string_view(value).substr(start, end - start), 200);
            if (!line.empty()) r.notes.push_back(line);
            start = end + 1;
        }
    } else {
        return false;
    }
    return true;
}

std::string published_date(std::string_view t) {
    // The length test must come first, as the checks below index up to position 9.
    // "2024-05-01T12:00:00Z" gives "2024-05-01".
    if (t.size() < 10) return {};
    auto digit = [&](size_t i) { return t[i] >= '0' && t[i] <= '9'; };
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (!digit(i)) return {};
    if (t[4] != '-' || t[7] != '-') return {};
    return std::string(t.substr(0, 10));
}

void apply(Cache& cache, const Response& response, int64_t now) {
    // Stamped before the outcome is looked at, so every path below, failures included, restarts
    // the wait that due measures.
    cache.last_check = now;
    if (!response.ok) {
        cache.error = clean_text(response.error.empty() ? std::string("no answer") : response.error, 160);
        return;
    }
    switch (response.status) {
        case 200: {
            std::string reason;
            Release release;
            // Parsed into a local release, so a body that fails halfway cannot leave the cached
            // release partly overwritten.
            if (parse_release(response.body, release, &reason)) {
                cache.release = std::move(release);
                cache.none = false;
                cache.error.clear();
            } else {
                cache.error = clean_text("an unexpected answer: " + reason, 160);
            }
            return;
        }
        case 403:
        case 429:
            cache.error = "GitHub refused the request (HTTP " + std::to_string(response.status) +
                          "; too many requests from this address?)";
            return;
        case 404:
            cache.release = Release();
            cache.none = true;
            cache.error.clear();
            return;
        default: cache.error = "HTTP " + std::to_string(response.status); return;
    }
}

State state(const Cache& cache, std::string_view running, bool busy) {
    if (!cache.on) return State::Off;
    const std::string& tag = cache.release.tag;
    // The order of these tests is the priority. A newer cached release wins over a running check
    // and over a later failure, because apply keeps the release when it sets an error; an error in
    // turn hides an earlier "no release" answer.
    if (!tag.empty() && is_newer(tag, running)) return State::Available;
    if (busy) return State::Checking;
    if (cache.last_check <= 0) return State::NotYet;
    if (!cache.error.empty()) return State::Failed;
    if (cache.none) return State::NoRelease;
    return tag.empty() ? State::NotYet : State::UpToDate;
}

std::string status_text(const Cache& cache, State state) {
    const Release& r = cache.release;
    switch (state) {
        case State::Off: return "Update check off (Settings > Launcher)";
        case State::NotYet: return "Not checked for updates yet";
        case State::Checking: return "Checking for updates...";
        case State::Available: {
            std::string text = "Update available: " + r.tag;
            if (!r.name.empty() && r.name != r.tag) text += " \xE2\x80\x94 " + r.name;  // an em dash
            if (r.prerelease) text += " (pre-release)";
            return text;
        }
        case State::UpToDate: return "Up to date (" + r.tag + " is the latest release)";
        case State::NoRelease: return "Up to date (no release published yet)";
        case State::Failed: return "Couldn't check for updates (" + cache.error + ")";
    }
    return {};
}

}  // namespace q9launcher::update
