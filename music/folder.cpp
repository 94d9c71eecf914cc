#include "music/folder.h"

#include "asset/ascii.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace q9music {

namespace fs = std::filesystem;

namespace {

// One character of the text, decoded leniently: the lead byte decides the
// length where enough bytes follow it, a sequence cut short at the end is
// read in the next shorter form that fits, and the bits of the following
// bytes are taken without checking them. Returns false for a byte that
// starts nothing (a lone continuation byte, a lead byte at the very end).
bool decode_lenient(std::string_view s, size_t& i, uint32_t& cp) {
    const auto at = [&](size_t k) { return uint32_t(uint8_t(s[k])); };
    const uint32_t b = at(i);
    const size_t left = s.size() - i - 1;
    if (b >= 0xF0 && left >= 3) {
        cp = (b & 0x07) << 18 | (at(i + 1) & 0x3F) << 12 | (at(i + 2) & 0x3F) << 6 | (at(i + 3) & 0x3F);
        i += 4;
    } else if (b >= 0xE0 && left >= 2) {
        cp = (b & 0x0F) << 12 | (at(i + 1) & 0x3F) << 6 | (at(i + 2) & 0x3F);
        i += 3;
    } else if (b >= 0xC0 && left >= 1) {
        cp = (b & 0x1F) << 6 | (at(i + 1) & 0x3F);
        i += 2;
    } else if (b < 0x80) {
        cp = b;
        i += 1;
    } else {
        i += 1;
        return false;
    }
    return true;
}

void append_popup_char(std::u16string& out, uint32_t cp) {
    switch (cp) {
        case 0x0009:
        case 0x00A0:
        case 0x2002:
        case 0x2003:
        case 0x2009: out += u' '; return;
        case 0x2010:
        case 0x2011:
        case 0x2012:
        case 0x2013:
        case 0x2014:
        case 0x2015:
        case 0x2212: out += u'-'; return;
        case 0x2018:
        case 0x2019:
        case 0x201B:
        case 0x2032: out += u'\''; return;
        case 0x201C:
        case 0x201D:
        case 0x201F:
        case 0x2033: out += u'"'; return;
        case 0x2026: out += u"..."; return;
        default: out += cp >= 0x20 && cp <= 0xFF ? char16_t(cp) : u'?';
    }
}

}  // namespace

bool is_audio_file(std::string_view path) {
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view ext = path.substr(dot);
    for (std::string_view known : {".mp3", ".flac", ".ogg", ".oga", ".wav"}) {
        if (q9asset::ascii_equal_nocase(ext, known)) return true;
    }
    return false;
}

std::vector<std::string> list_audio_files(std::string_view folder, std::string* error) {
    std::vector<std::string> songs;
    std::error_code ec;
    const auto options =
        fs::directory_options::follow_directory_symlink | fs::directory_options::skip_permission_denied;
    fs::recursive_directory_iterator it(fs::path(std::string(folder)), options, ec);
    size_t entries = 0;
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (++entries > kMaxFolderEntries) break;
        const std::string& path = it->path().native();
        if (!is_audio_file(path)) continue;
        // Follows a link to its target; a broken link is no file and no error.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec)) songs.push_back(path);
    }
    if (ec && error) *error = ec.message();
    std::sort(songs.begin(), songs.end());  // std::string compares bytes as unsigned
    return songs;
}

std::vector<Track> scan_folder(std::string_view folder, std::string* error) {
    std::vector<Track> tracks;
    for (std::string& path : list_audio_files(folder, error)) {
        Tags tags = read_tags(path);
        tracks.push_back(Track{std::move(path), std::move(tags)});
    }
    return tracks;
}

std::u16string popup_text(std::string_view text, size_t max_length) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        if (decode_lenient(text, i, cp))
            append_popup_char(out, cp);
        else
            out += u'?';
    }
    if (max_length > 3 && out.size() > max_length) {
        out.resize(max_length - 3);
        while (!out.empty() && out.back() == u' ') out.pop_back();
        out += u"...";
    }
    return out;
}

}  // namespace q9music
