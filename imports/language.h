// q9asset::language: the languages of European discs and the packs the
// launcher imports from them into the data folder's "languages" folder.
//
// A European disc holds, per language, the game's text (DATA/GLOBAL<CC>.BIN
// with DATA/HEAD<CC>.BIN), the DJ's voice (RenderWare streams under TRACKS)
// and the race training videos (MPEG-2 files under OVID). This file holds
// the stateless part: codes and names, the finders that say what a disc or
// an imported folder holds, the layout of the languages folder, the size and
// removal of an imported pack, and the copy of the text languages. Discs are
// read through the game-data layer (q9asset::disc), so a disc may be a
// folder, an ISO 9660 image, a raw BIN or a CHD.
//
// The languages folder:
//   languages/DATA/GLOBAL<CC>.BIN, HEAD<CC>.BIN   text languages (read like a game folder)
//   languages/DJ/<CC>/TRACKS/...                  one DJ voice (reads like a disc)
//   languages/VIDEO/<CC>/OVID/...                 one training-video pack
// beside a pack folder, during and after an interrupted import, the same
// name with ".part" (the copy being made) and ".old" (the previous copy
// during the swap).
//
// Nothing here throws; failures are empty or zero results.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace q9asset::language {

// The kind of a language pack.
enum class Pack : int { dj_voice = 0, training_videos = 1 };

// One text language on a disc or in the languages folder.
struct DiscLanguage {
    std::string code;  // two upper-case letters
    std::string name;
    bool selectable = true;  // false only for "JA": the LANGUAGE setting cannot offer it
};

// One file of a language pack.
struct PackFile {
    // Relative to the disc's root, "/"-separated, each component upper-cased
    // and cut at its first ";"; for a training video the path looked up.
    std::string rel;
    std::string source;  // the file's full path as found
    uint64_t size = 0;
};

// One language's files of one kind.
struct DiscLanguagePack {
    std::string code;
    std::string name;
    char letter = 0;  // the banks' first letter: F, G, I or S
    std::vector<PackFile> files;
    uint64_t bytes = 0;  // the sum of the files' sizes
};

// The languages with a voice of their own, "FR", "GE", "IT", "SP": a code's
// place in this list is its place in the Settings row ids.
const std::vector<std::string>& dj_codes();

// The code upper-cased when it is two ASCII letters; else empty.
std::string normalise_language_code(const std::string& code);
// "Français (French)" for "FR" and so on (exact, case-sensitive match); the
// code itself when it is not one of the nine known.
std::string language_name(const std::string& code);
// 'F', 'G', 'I' or 'S' for a voice language; 0 for any other code.
char language_letter(const std::string& code);
// "FRA", "GER", "ITA" or "SPA" for a voice language; empty otherwise.
std::string language_code3(const std::string& code);

// data/languages
std::filesystem::path languages_folder(const std::filesystem::path& data);
// data/languages/DJ/<CC>
std::filesystem::path dj_language_folder(const std::filesystem::path& data, const std::string& code);
// The DJ folder of the code for dj_voice, else data/languages/VIDEO/<CC>.
std::filesystem::path pack_folder(const std::filesystem::path& data, const std::string& code, Pack pack);

// The path of DATA/GLOBAL<CC>.BIN (DATA/HEAD<CC>.BIN when head) under the
// game folder, matched without regard to case; empty when the folder is
// empty, the code invalid, or no regular file is there.
std::string language_file(const std::string& game, const std::string& code, bool head);

// The text languages of a disc or folder whose GLOBAL and HEAD files are both
// there, US left out, sorted by code.
std::vector<DiscLanguage> disc_languages(const std::string& game);

// The DJ voice packs of a disc or folder: banks directly in TRACKS (not
// <L>_DJRACE.RWS) and <L>_DJRACE.RWS two folders below it, one pack per voice
// language that has files, in the order of dj_codes. Names that could lead
// outside a folder once joined to a path are passed over.
std::vector<DiscLanguagePack> dj_packs_on_disc(const std::string& root);
// The training-video packs: OVID/TRC_<LLL>.M2V and OVID/TRD_<LLL>.M2V, only
// when both are there, in the order of dj_codes.
std::vector<DiscLanguagePack> video_packs_on_disc(const std::string& root);

// The size of the imported pack as its finder reads it; 0 when none.
uint64_t imported_pack_bytes(const std::filesystem::path& data, const std::string& code, Pack pack);
uint64_t imported_dj_bytes(const std::filesystem::path& data, const std::string& code);

// Removes a path; true when nothing is left at it.
using Remover = std::function<bool(const std::filesystem::path&)>;
// Removes the pack folder, then its ".part" and ".old" siblings, stopping at
// the first the remover leaves. "cannot remove <path>"; false without a
// reason for an empty data folder or an invalid code.
bool remove_language_pack(const std::filesystem::path& data, const std::string& code, Pack pack, std::string* err,
                          const Remover& remover);
// The platform's recursive removal; true when it reported no error.
bool remove_all_tree(const std::filesystem::path& path);

// Copies every selectable text language of the disc (its GLOBAL file, then
// its HEAD file, each through "<name>.part" and a synced rename) into
// data/languages/DATA; the languages whose two files are both in place, in
// the disc's order. On an empty result `err` gets:
//   "no language files (DATA/GLOBAL??.BIN with HEAD??.BIN) on that disc",
//   "could not create <target>", "the language files could not be copied to <target>"
std::vector<DiscLanguage> import_disc_languages(const std::string& disc, const std::filesystem::path& data,
                                                std::string* err = nullptr);

}  // namespace q9asset::language
