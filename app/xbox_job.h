// The Xbox texture import as the App runs it: started with the player's Xbox
// disc image, run on a thread of its own (hd/xbox_import.h), polled once a
// frame with a progress dialog that can cancel it, and turned into the HD
// Textures page's "Last change" line; and the removal of an import behind a
// question. One import runs at a time; main thread only (the job's thread
// touches only the job record, App::XboxJob).
//
//   start_xbox_import    starts an import of an image (nothing while one runs)
//   poll_xbox            once a frame: the progress dialog, then the result
//   confirm_xbox_remove  "Remove the Xbox textures?"
//   as_sentence          a reason as a sentence
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace q9launcher {

struct App;

// The free space an import needs beside its folder (200 MiB).
inline constexpr uint64_t kXboxImportBytes = 209715200;

// Starts the import of `image` into the data folder's "xbox-textures" from
// the game data in use. Nothing while an import exists. With less than
// 200 MiB free in the data folder (a free space that cannot be measured does
// not count) no thread starts and the Xbox line says why, in the bad tone.
void start_xbox_import(App& app, const std::filesystem::path& image);

// While the import runs, shows its progress dialog (again after Back, but
// never over another dialog) and returns false. In the frame that finds it
// finished: joins its thread, drops the job, closes the progress dialog,
// reads the import's status again, raises hd_generation, and makes the Xbox
// line (a success also turns XBOX TEXTURES on and saves the settings);
// returns true. False when no import exists.
bool poll_xbox(App& app);

// Opens the removal question ("Cancel" focused); its "Remove" deletes the
// import, turns XBOX TEXTURES off and saves the settings even when the
// deletion failed, and says which happened on the Xbox line.
void confirm_xbox_remove(App& app);

// The text with its first byte upper-cased when it is a..z, and "." added.
std::string as_sentence(std::string_view text);

}  // namespace q9launcher
