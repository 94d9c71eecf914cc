/*
 * Turns the JSON answer that describes one release into a Release and picks from it what an update
 * needs. parse_release bounds and cleans each field, falls back where a field can be missed, and
 * leaves out assets that read_asset does not accept. package_asset then finds the one package for
 * a platform, and sum_for looks its name up in a text of checksums. The functions share no
 * changing state; what ties them together is the host name, from which both the links and the
 * checks on links are built.
 */
#include "update/release.h"

#include <algorithm>

#include "update/json.h"

#ifndef Q9_RELEASE_HOST
// A build can define another host. It then reaches every address and prefix check here through
// site_host.
#define Q9_RELEASE_HOST "github.com"
#endif

namespace q9launcher::update {

namespace {

constexpr std::string_view kPackagePrefix = "vantor3-native-";

bool starts_with(std::string_view t, std::string_view head) { return t.substr(0, head.size()) == head; }
bool ends_with(std::string_view t, std::string_view tail) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail.
    return t.size() >= tail.size() && t.substr(t.size() - tail.size()) == tail;
}
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim(std::string_view t) {
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    return t;
}

std::string_view platform_suffix(Platform platform) {
    switch (platform) {
        case Platform::Windows: return "-win64.zip";
        case Platform::Linux: return "-linux-x86_64.tar.gz";
        case Platform::MacOS: return "-macos-arm64.dmg";
    }
    return {};
}

// A byte size from the feed: a number of 0 or more below 2^64, its fraction
// dropped; anything else (negative, too large, not finite) is 0.
uint64_t size_of(const Json* v) {
    if (!v || v->kind != Json::Number) return 0;
    const double d = v->number;
    // Written as negations so that NaN, which fails every comparison, also ends up as 0. The upper
    // bound is 2^64; converting a double that large to uint64_t would be undefined.
    if (!(d >= 0) || !(d < 18446744073709551616.0)) return 0;
    return static_cast<uint64_t>(d);
}

std::optional<Asset> read_asset(const Json& element) {
    const std::string* name = element.str("name");
    const std::string* url = element.str("browser_download_url");
    if (!name || !url) return std::nullopt;
    if (name->empty() || name->size() > 200) return std::nullopt;
    // The name has to be a bare file name, without any folder part.
    if (name->find_first_of("/\\") != std::string::npos) return std::nullopt;
    // Refuses instead of repairing: a name with control bytes, outer blanks or doubled spaces
    // would come back changed and no longer be the name that was published.
    if (clean_text(*name, 200) != *name) return std::nullopt;
    // Only downloads below this project's own releases page are accepted.
    if (!starts_with(*url, download_prefix())) return std::nullopt;
    return Asset{*name, *url, size_of(element.get("size"))};
}

// One line of release notes with its Markdown marks taken out: links and
// images become their text, "**", "__" and back-quotes go.
std::string plain_markdown(std::string_view line) {
    std::string out;
    auto copy_text = [&out](std::string_view t) {
        for (size_t i = 0; i < t.size(); ++i) {
            const char c = t[i];
            // Only doubled marks go, so a single '_' or '*' as in "file_name" stays.
            if ((c == '*' || c == '_') && i + 1 < t.size() && t[i + 1] == c) {
                ++i;
            } else if (c != '`') {
                out += c;
            }
        }
    };
    // The end of a link starting with "[" at `open` (the index past its ")"),
    // and its text; 0 when no "](...)" follows.
    auto link_at = [line](size_t open, std::string_view& text) -> size_t {
        const size_t close = line.find(']', open + 1);
        if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != '(') return 0;
        const size_t paren = line.find(')', close + 2);
        if (paren == std::string_view::npos) return 0;
        text = line.substr(open + 1, close - open - 1);
        return paren + 1;
    };
    size_t plain_from = 0;
    // Text between links is copied when the next link is found, from plain_from on. In "See
    // [notes](u) now" the link starts at 4 and ends at 14, so "See ", "notes" and " now" are
    // joined. A '[' that starts no link stays as text.
    for (size_t i = 0; i < line.size(); ++i) {
        const bool image = line[i] == '!' && i + 1 < line.size() && line[i + 1] == '[';
        if (line[i] != '[' && !image) continue;
        std::string_view text;
        const size_t end = link_at(image ? i + 1 : i, text);
        if (!end) continue;
        copy_text(line.substr(plain_from, i - plain_from));
        copy_text(text);
        plain_from = end;
        // The loop's own increment then lands on the first character after the link.
        i = end - 1;
    }
    copy_text(line.substr(plain_from));
    return out;
}

}  // namespace

Platform this_platform() { return Platform::Linux; }

std::string_view site_host() { return Q9_RELEASE_HOST; }

std::string releases_page() { return "https://" + std::string(site_host()) + "/kelvor/vantor3-native/releases"; }

std::string download_prefix() { return releases_page() + "/download/"; }

// Runs of spaces and control bytes become one space, outer blanks go, and the result has at most
// max bytes. Bytes from 0x80 up are kept, as they are parts of UTF-8 characters.
std::string clean_text(std::string_view text, size_t max) {
    std::string out;
    for (unsigned char c : text) {
        // Trimming can take off one closing space at most, so what remains is still longer than
        // max and the cut below works as it would on the full text.
        if (out.size() > max + 4) break;  // the rest cannot reach the result
        if (c < 0x21 || c == 0x7F) {
            if (!out.empty() && out.back() != ' ') out.push_back(' ');
        } else {
            out.push_back(char(c));
        }
    }
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    size_t b = 0, e = out.size();
    while (b < e && blank(out[b])) ++b;
    while (e > b && blank(out[e - 1])) --e;
    out = out.substr(b, e - b);
    if (out.size() > max) {
        // Steps back while the first dropped byte is a UTF-8 continuation byte, so no character is
        // split. With max 4, "abc" followed by a two-byte letter and "!" is cut to "abc".
        size_t cut = max;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

bool page_url_ok(std::string_view text) {
    if (text.size() < 20 || text.size() > 400) return false;
    // The closing slash ends the host name, so a longer host that merely begins with the same text
    // does not match.
    std::string head = "https://" + std::string(site_host()) + "/";
    if (text.substr(0, head.size()) != head) return false;
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    return true;
}

// Only a JSON object with a usable tag_name is required. On failure out stays untouched, and err,
// which may be null, gets the reason.
bool parse_release(std::string_view text, Release& out, std::string* err) {
    auto fail = [err](std::string reason) {
        if (err) *err = std::move(reason);
        return false;
    };
    std::string reason;
    const std::optional<Json> doc = parse_json(text, &reason);
    if (!doc) return fail("not JSON (" + reason + ")");
    if (doc->kind != Json::Object) return fail("not a release");

    Release r;
    const std::string* tag = doc->str("tag_name");
    if (tag) r.tag = clean_text(*tag, 60);
    if (r.tag.empty()) return fail("no tag_name in the answer");
    if (const std::string* name = doc->str("name")) r.name = clean_text(*name, 120);
    if (r.name.empty()) r.name = r.tag;
    const std::string* page = doc->str("html_url");
    // A missing or unacceptable page address is replaced by the general releases page, so url is
    // set in every successful result.
    r.url = page && page_url_ok(*page) ? *page : releases_page();
    if (const std::string* published = doc->str("published_at")) r.published = clean_text(*published, 40);
    if (const Json* pre = doc->get("prerelease"); pre && pre->kind == Json::Bool) r.prerelease = pre->boolean;
    if (const std::string* body = doc->str("body")) r.notes = first_lines(std::string_view(*body).substr(0, 65536), 3);
    if (const Json* assets = doc->get("assets"); assets && assets->kind == Json::Array) {
        for (const Json& element : assets->items) {
            // Counts accepted assets; elements that were left out do not use up the limit.
            if (r.assets.size() >= 64) break;
            if (element.kind != Json::Object) continue;
            if (std::optional<Asset> asset = read_asset(element)) r.assets.push_back(std::move(*asset));
        }
    }
    out = std::move(r);
    return true;
}

// Gives up to n readable lines. Lines that come to nothing are passed over without counting
// towards n.
std::vector<std::string> first_lines(std::string_view text, size_t n) {
    std::vector<std::string> lines;
    bool in_comment = false;
    size_t start = 0;
    while (lines.size() < n && start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;

        if (in_comment) {
            if (line.find("-->") != std::string_view::npos) in_comment = false;
            continue;
        }
        if (line.empty()) continue;
        if (line.size() >= 4 && starts_with(line, "<!--")) {
            // A comment that closes on its own line hides just that line. Otherwise lines are
            // dropped up to and including the one with "-->", along with any text after it.
            if (line.find("-->") == std::string_view::npos) in_comment = true;
            continue;
        }
        if (!line.empty() && line[0] == '#') {
            while (!line.empty() && line[0] == '#') line.remove_prefix(1);
            line = trim(line);
            if (line.empty()) continue;
        }
        // The space after the mark is required, so "**Bold**" and "---" are not taken for list
        // items.
        if (line.size() >= 2 && std::string_view("*+->").find(line[0]) != std::string_view::npos && line[1] == ' ') {
            line = trim(line.substr(2));
            if (line.empty()) continue;
        }
        // Drops rules and heading underlines such as "---" or "===".
        if (line.find_first_not_of("-=*_ ") == std::string_view::npos) continue;
        std::string plain = clean_text(plain_markdown(line), 200);
        if (!plain.empty()) lines.push_back(std::move(plain));
    }
    return lines;
}

// The result points into release.assets and is valid only while that list is unchanged; null means
// that no name matches exactly.
const Asset* find_asset(const Release& release, std::string_view name) {
    for (const Asset& a : release.assets) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

// Null stands for no package as well as for more than one, and the pointer follows the same
// lifetime as in find_asset.
const Asset* package_asset(const Release& release, Platform platform) {
    const std::string_view suffix = platform_suffix(platform);
    const Asset* found = nullptr;
    for (const Asset& a : release.assets) {
        if (a.name.size() > suffix.size() && ends_with(a.name, suffix) && starts_with(a.name, kPackagePrefix)) {
            if (found) return nullptr;  // two packages for one platform: neither is taken
            found = &a;
        }
    }
    return found;
}

// Reads lines as sha256sum writes them: 64 hex digits, a space, a space or '*', then the file
// name. The digest comes back in lower case, and an empty text means that no line matched or that
// matching lines disagree.
std::string sum_for(std::string_view sums, std::string_view name) {
    std::string digest;
    size_t start = 0;
    while (start < sums.size()) {
        size_t end = sums.find('\n', start);
        if (end == std::string_view::npos) end = sums.size();
        std::string_view line = sums.substr(start, end - start);
        start = end + 1;
        // Accepts lists with Windows line ends, where the '\r' would otherwise become part of the
        // name.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Makes the fixed positions 64 and 65 below valid. A line for "a.zip" has 64 + 2 + 5 = 71
        // bytes.
        if (line.size() <= 65) continue;
        const std::string_view hex = line.substr(0, 64);
        if (!std::all_of(hex.begin(), hex.end(), hex_digit)) continue;
        if (line[64] != ' ' || (line[65] != ' ' && line[65] != '*') || line.substr(66) != name) continue;
        std::string lower(hex);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        }
        // Compared after lower-casing, so a repeated line that differs only in the case of its
        // digits is accepted.
        if (!digest.empty() && digest != lower) return {};  // two lines that disagree
        digest = std::move(lower);
    }
    return digest;
}

}  // namespace q9launcher::update
