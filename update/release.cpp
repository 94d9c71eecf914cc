#include "update/release.h"

#ifndef Q9_RELEASE_HOST
#define Q9_RELEASE_HOST "github.com"
#endif

namespace q9launcher::update {

std::string_view site_host() { return Q9_RELEASE_HOST; }

std::string releases_page() { return "https://" + std::string(site_host()) + "/kelvor/vantor3-native/releases"; }

std::string download_prefix() { return releases_page() + "/download/"; }

std::string clean_text(std::string_view text, size_t max) {
    std::string out;
    for (unsigned char c : text) {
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
        size_t cut = max;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
    }
    return out;
}

bool page_url_ok(std::string_view text) {
    if (text.size() < 20 || text.size() > 400) return false;
    std::string head = "https://" + std::string(site_host()) + "/";
    if (text.substr(0, head.size()) != head) return false;
    for (unsigned char c : text) {
        if (c < 0x21 || c > 0x7E || c == '"' || c == '<' || c == '>' || c == '\\') return false;
    }
    return true;
}

}  // namespace q9launcher::update
