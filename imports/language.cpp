// [SECTION] Codes and names
// [SECTION] The languages folder
// [SECTION] Finders
// [SECTION] Imported packs
// [SECTION] Text languages
#include "imports/language.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "asset/disc.h"
#include "asset/zip_reader.h"
#include "core/durable_write.h"
#include "core/paths.h"

namespace fs = std::filesystem;

namespace q9asset::language {

namespace {

// A string table and its header: the game's own GLOBALUS.BIN is under
// 16 MiB, and nothing larger is read whole from a disc.
constexpr uint64_t kLanguageFileCap = uint64_t(16) << 20;

// One language with its own DJ voice: the two-letter code used throughout, the letter that starts
// its bank names, and the three letters in its video names.
struct Voice {
    const char* code;
    char letter;
    const char* code3;
};
// The codes must match those in dj_codes. One listed there but absent here would get letter 0 and
// an empty three-letter code, and no pack would be found for it.
constexpr Voice kVoices[] = {{"FR", 'F', "FRA"}, {"GE", 'G', "GER"}, {"IT", 'I', "ITA"}, {"SP", 'S', "SPA"}};

// Accepts either letter case, so "fr" finds FR. The result points into the constant table and
// stays valid; it is null for languages without a voice, such as US or DU.
const Voice* voice_of(const std::string& code) {
    const std::string c = normalise_language_code(code);
    for (const Voice& v : kVoices)
        if (c == v.code) return &v;
    return nullptr;
}

// Changes ASCII letters only, so the result does not depend on the locale.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// A name as the finders compare it: upper-cased, cut at the ISO 9660
// version suffix.
std::string disc_name(const std::string& name) {
    // Without a ';' the find gives npos and the whole name is kept. "f_dj1.rws;1" becomes
    // "F_DJ1.RWS".
    std::string out = name.substr(0, name.find(';'));
    for (char& c : out) c = upper(c);
    return out;
}

// A listed name may become part of a host path under a pack folder.
bool safe_component(const std::string& name) {
    // unsafe_entry_name gives a reason for a bad name, so an empty answer means the name may be
    // used.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && q9asset::unsafe_entry_name(name).empty();
}

}  // namespace

// ---------------------------------------------------------------- [SECTION] Codes and names

const std::vector<std::string>& dj_codes() {
    // This order is also the order in which the finders return their packs.
    static const std::vector<std::string> codes{"FR", "GE", "IT", "SP"};
    return codes;
}

// Gives two capital letters or an empty string, so "fr" becomes "FR" while "FRA" and "F1" become
// empty. Callers treat empty as a refusal, and a result that is not empty can go straight into a
// path or file name.
std::string normalise_language_code(const std::string& code) {
    if (code.size() != 2) return {};
    std::string out;
    for (char c : code) {
        const char u = upper(c);
        if (u < 'A' || u > 'Z') return {};
        out += u;
    }
    return out;
}

// Compares exactly, without normalising: "fr" is not found and comes back unchanged, as does any
// code outside the table.
std::string language_name(const std::string& code) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"US", "English (US)"},       {"EN", "English (UK)"},       {"FR", "Français (French)"},
        {"GE", "Deutsch (German)"},   {"IT", "Italiano (Italian)"}, {"SP", "Español (Spanish)"},
        {"DU", "Nederlands (Dutch)"}, {"SW", "Svenska (Swedish)"},  {"JA", "Japanese"},
    };
    for (const auto& [c, name] : kNames)
        if (code == c) return name;
    return code;
}

// Zero means the language has no voice of its own; dj_import_worker refuses such a code.
char language_letter(const std::string& code) {
    const Voice* v = voice_of(code);
    return v ? v->letter : 0;
}

std::string language_code3(const std::string& code) {
    const Voice* v = voice_of(code);
    return v ? v->code3 : "";
}

// ---------------------------------------------------------------- [SECTION] The languages folder

fs::path languages_folder(const fs::path& data) { return data / "languages"; }

// A bad code normalises to an empty string, and the path then names the DJ folder that holds all
// the languages. Callers that write or delete must check the code first.
fs::path dj_language_folder(const fs::path& data, const std::string& code) {
    return languages_folder(data) / "DJ" / normalise_language_code(code);
}

// Voices and videos live in separate trees, so one can be replaced or removed without touching the
// other.
fs::path pack_folder(const fs::path& data, const std::string& code, Pack pack) {
    if (pack == Pack::dj_voice) return dj_language_folder(data, code);
    return languages_folder(data) / "VIDEO" / normalise_language_code(code);
}

// Looks up "DATA/GLOBALFR.BIN", or "DATA/HEADFR.BIN" when head is set, whatever letter case the
// disc uses. Empty means a bad code, no folder or no such file.
std::string language_file(const std::string& game, const std::string& code, bool head) {
    const std::string c = normalise_language_code(code);
    if (game.empty() || c.empty()) return {};
    const std::string path = disc::resolve_ci(game, std::string("DATA/") + (head ? "HEAD" : "GLOBAL") + c + ".BIN");
    if (path.empty() || !disc::is_file(path)) return {};
    return path;
}

// ---------------------------------------------------------------- [SECTION] Finders

std::vector<DiscLanguage> disc_languages(const std::string& game) {
    std::vector<DiscLanguage> out;
    if (game.empty() || !disc::is_dir(game)) return out;
    const std::string data = disc::resolve_ci(game, "DATA");
    if (data.empty() || !disc::is_dir(data)) return out;
    for (const disc::Entry& e : disc::list_dir(data)) {
        const std::string name = disc_name(e.name);
        // Twelve characters are "GLOBAL", two for the code and ".BIN". The length is tested first
        // so that the fixed offsets 6 and 8 exist.
        if (name.size() != 12 || name.compare(0, 6, "GLOBAL") != 0 || name.compare(8, 4, ".BIN") != 0) continue;
        const std::string code = normalise_language_code(name.substr(6, 2));
        if (code.empty() || code == "US") continue;
        // A string table counts only together with its HEAD file, since copy_language needs both.
        if (language_file(game, code, true).empty()) continue;
        // A disc listing one name twice (two spellings) adds it once.
        if (std::any_of(out.begin(), out.end(), [&](const DiscLanguage& l) { return l.code == code; })) continue;
        // Japanese is listed but marked as not selectable, and import_disc_languages passes over
        // it.
        out.push_back({code, language_name(code), code != "JA"});
    }
    // Makes the order independent of how the disc lists its folder.
    std::sort(out.begin(), out.end(), [](const DiscLanguage& a, const DiscLanguage& b) { return a.code < b.code; });
    return out;
}

namespace {

// A DJ bank's name: "<L>_DJ...RWS"; a race bank is exactly "<L>_DJRACE.RWS",
// which a top-level bank must not be.
bool match_dj_file(const std::string& name, bool race) {
    // Nine characters is the shortest name with something after "DJ", as in "F_DJ1.RWS"; the test
    // also guards the fixed offsets below. The first letter is not judged here, because
    // dj_packs_on_disc sorts the banks by it later.
    if (name.size() < 9 || name[1] != '_' || name.compare(2, 2, "DJ") != 0) return false;
    if (name.compare(name.size() - 4, 4, ".RWS") != 0) return false;
    const bool is_race = name.compare(2, std::string::npos, "DJRACE.RWS") == 0;
    return race == is_race;
}

// Adds the entry if its name fits. The relative path is built from the upper-cased name without
// its version suffix, while the source keeps the path the disc gave, so copies get uniform names.
void add_candidate(std::vector<PackFile>& out, const disc::Entry& e, const std::string& prefix, bool race) {
    if (e.is_dir) return;
    const std::string name = disc_name(e.name);
    if (!safe_component(name) || !match_dj_file(name, race)) return;
    const int64_t size = disc::file_size(e.path);
    // A bank whose size is unknown or zero stays in the list with size 0. The later check then
    // fails the pack, where dropping the file would quietly shorten it.
    out.push_back({prefix + name, e.path, size < 1 ? 0 : uint64_t(size)});
}

std::string file_name_of(const std::string& rel) {
    const size_t slash = rel.rfind('/');
    return slash == std::string::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

// Gathers the banks of all languages in one pass, then deals them out by first letter. Ordinary
// banks lie directly in TRACKS and race banks exactly two folders below it; files at other depths
// are ignored.
std::vector<DiscLanguagePack> dj_packs_on_disc(const std::string& root) {
    std::vector<DiscLanguagePack> out;
    if (root.empty() || !disc::is_dir(root)) return out;
    const std::string tracks = disc::resolve_ci(root, "TRACKS");
    if (tracks.empty() || !disc::is_dir(tracks)) return out;

    std::vector<PackFile> candidates;
    for (const disc::Entry& top : disc::list_dir(tracks)) {
        if (!top.is_dir) {
            add_candidate(candidates, top, "TRACKS/", false);
            continue;
        }
        const std::string a = disc_name(top.name);
        if (!safe_component(a)) continue;
        for (const disc::Entry& mid : disc::list_dir(top.path)) {
            const std::string b = disc_name(mid.name);
            // Files lying directly in a first-level folder are passed over.
            if (!mid.is_dir || !safe_component(b)) continue;
            for (const disc::Entry& e : disc::list_dir(mid.path))
                add_candidate(candidates, e, "TRACKS/" + a + "/" + b + "/", true);
        }
    }

    for (const std::string& code : dj_codes()) {
        DiscLanguagePack pack{code, language_name(code), language_letter(code), {}, 0};
        // Banks that start with another letter, such as the English E_ ones, match no pack and
        // drop out here.
        for (const PackFile& f : candidates)
            if (file_name_of(f.rel)[0] == pack.letter) pack.files.push_back(f);
        if (pack.files.empty()) continue;
        // A fixed order means the checks and the copy go through the files the same way on each
        // run.
        std::sort(pack.files.begin(), pack.files.end(),
                  [](const PackFile& x, const PackFile& y) { return x.rel < y.rel; });
        // This total feeds the free-space test, the progress display and the comparison after the
        // copy.
        for (const PackFile& f : pack.files) pack.bytes += f.size;
        out.push_back(std::move(pack));
    }
    return out;
}

// Builds the two expected names per language, such as "OVID/TRC_FRA.M2V" and "OVID/TRD_FRA.M2V",
// instead of scanning the folder. The relative path keeps this spelling even where the disc's
// differs.
std::vector<DiscLanguagePack> video_packs_on_disc(const std::string& root) {
    std::vector<DiscLanguagePack> out;
    if (root.empty() || !disc::is_dir(root)) return out;
    for (const std::string& code : dj_codes()) {
        DiscLanguagePack pack{code, language_name(code), language_letter(code), {}, 0};
        for (const char* prefix : {"TRC_", "TRD_"}) {
            const std::string rel = std::string("OVID/") + prefix + language_code3(code) + ".M2V";
            const std::string path = disc::resolve_ci(root, rel);
            if (path.empty()) continue;
            const int64_t size = disc::file_size(path);
            if (size <= 0) continue;
            pack.files.push_back({rel, path, uint64_t(size)});
            pack.bytes += uint64_t(size);
        }
        // Both videos or nothing: a language with only one of them, or with an empty one, gives no
        // pack.
        if (pack.files.size() == 2) out.push_back(std::move(pack));
    }
    return out;
}

// ---------------------------------------------------------------- [SECTION] Imported packs

uint64_t imported_pack_bytes(const fs::path& data, const std::string& code, Pack pack) {
    // An imported pack keeps the disc's layout, so the finders that read a disc also measure it.
    // Zero covers a bad code, a missing folder and a folder in which no pack is recognised.
    const std::string c = normalise_language_code(code);
    if (data.empty() || c.empty()) return 0;
    const fs::path folder = pack_folder(data, c, pack);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    const std::string root = q9launcher::utf8_of(folder);
    const auto packs = pack == Pack::dj_voice ? dj_packs_on_disc(root) : video_packs_on_disc(root);
    // The folder might hold files of another language too, so only the pack with the requested
    // code counts.
    for (const DiscLanguagePack& p : packs)
        if (p.code == c) return p.bytes;
    return 0;
}

uint64_t imported_dj_bytes(const fs::path& data, const std::string& code) {
    return imported_pack_bytes(data, code, Pack::dj_voice);
}

bool remove_language_pack(const fs::path& data, const std::string& code, Pack pack, std::string* err,
                          const Remover& remover) {
    // This guard must come before the path is built: with an empty code pack_folder would name the
    // folder shared by all languages, and the removal below would take them all.
    if (data.empty() || normalise_language_code(code).empty()) return false;
    const fs::path folder = pack_folder(data, code, pack);
    fs::path part = folder, old = folder;
    part += ".part";
    old += ".old";
    // The ".old" folder has to go as well, because dj_import_worker puts it back when it finds the
    // pack itself missing.
    for (const fs::path& p : {folder, part, old}) {
        if (!remover(p)) {
            if (err) *err = "cannot remove " + q9launcher::utf8_of(p);
            return false;
        }
    }
    return true;
}

// A path that does not exist counts as removed, so remove_language_pack can pass names that may
// not be there. A symbolic link is deleted itself, not what it points to.
bool remove_all_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

// ---------------------------------------------------------------- [SECTION] Text languages

namespace {

// Gives "GLOBALFR.BIN.part" beside its target. At 17 characters that name fails the finder's
// length test, so a leftover is not taken for a language.
fs::path with_suffix(fs::path p, const char* suffix) {
    p += suffix;
    return p;
}

// Both files of one language read and staged beside their targets before
// either replaces its target, so a failure never pairs a new GLOBAL file
// with an old HEAD file.
bool copy_language(const std::string& disc_path, const std::string& code, const fs::path& target) {
    // Index 0 is the GLOBAL file and index 1 the HEAD file in all three arrays.
    std::vector<uint8_t> bytes[2];
    fs::path finals[2], parts[2];
    for (int head = 0; head < 2; ++head) {
        const std::string source = language_file(disc_path, code, head != 0);
        // Both sources are read before anything is written, so a missing, oversized or empty one
        // leaves the target folder untouched.
        if (source.empty() || !disc::read_file(source, bytes[head], kLanguageFileCap) || bytes[head].empty())
            return false;
        finals[head] = target / ((head ? "HEAD" : "GLOBAL") + code + ".BIN");
        parts[head] = with_suffix(finals[head], ".part");
    }
    std::error_code ec;
    for (int i = 0; i < 2; ++i) {
        if (!q9launcher::write_file_synced(parts[i], bytes[i].data(), bytes[i].size(), nullptr, true)) {
            fs::remove(parts[0], ec);
            return false;
        }
    }
    // If this first replacement fails, the HEAD file has not been replaced either, and only its
    // staged copy is cleared.
    if (!q9launcher::replace_file_synced(parts[0], finals[0], nullptr, true)) {
        fs::remove(parts[1], ec);
        return false;
    }
    if (!q9launcher::replace_file_synced(parts[1], finals[1], nullptr, true)) {
        // The new table without its own header would mislead the game: take it away.
        fs::remove(finals[0], ec);
        return false;
    }
    return true;
}

}  // namespace

// Returns the languages that were really copied. One that fails is left out and the rest go on;
// err is set only when the result is empty.
std::vector<DiscLanguage> import_disc_languages(const std::string& disc_path, const fs::path& data, std::string* err) {
    std::vector<DiscLanguage> out;
    const std::vector<DiscLanguage> listed = disc_languages(disc_path);
    if (listed.empty()) {
        if (err) *err = "no language files (DATA/GLOBAL??.BIN with HEAD??.BIN) on that disc";
        return out;
    }
    // Named DATA as on a disc, so language_file can find these files when given the languages
    // folder as its root.
    const fs::path target = languages_folder(data) / "DATA";
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target, ec)) {
        if (err) *err = "could not create " + q9launcher::utf8_of(target);
        return out;
    }
    for (const DiscLanguage& l : listed)
        if (l.selectable && copy_language(disc_path, l.code, target)) out.push_back(l);
    if (out.empty() && err) *err = "the language files could not be copied to " + q9launcher::utf8_of(target);
    return out;
}

}  // namespace q9asset::language
