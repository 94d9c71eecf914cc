// controls.ini: every binding that differs from the defaults, read by the
// launcher and the game program with one reader that reports bad lines as
// warnings and keeps the default for whatever it cannot read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "asset/host_file.h"
#include "input/bindings.h"

namespace q9native::input {

// The file text: four comment lines, "version = 3", then only the sections
// that hold an entry differing from the defaults.
std::string to_ini(const Controls& controls);

// Never fails. Warnings (when a list is given) carry "controls.ini line N: ".
Controls controls_from_ini(std::string_view text, std::vector<std::string>* warnings = nullptr);

// Files larger than this are treated as unreadable.
inline constexpr size_t kMaxControlsFileBytes = size_t{4} << 20;

// Reads the file (path as UTF-8 text). When it cannot be read the controls
// become the defaults, no warning is added and the result is false, with the
// reader's reason in `err`; `found` tells a missing file from one that is
// there but cannot be read (see q9asset::Found).
bool load_controls(std::string_view path, Controls& controls, std::vector<std::string>* warnings = nullptr,
                   std::string* err = nullptr, q9asset::Found* found = nullptr);

// Writes to_ini through the atomic write (a temporary beside it, then a rename);
// false with the write's reason in `err`, the previous file left in place.
// What is there but cannot be read is not replaced ("<reason>, so it is not
// replaced").
bool save_controls(std::string_view path, const Controls& controls, std::string* err = nullptr, bool durable = true);

// The context suffix of one list item: "W@menus" -> "W", menus. An unknown
// word gives false and a message (without the line prefix).
bool parse_key_context(std::string_view item, std::string& name, KeyCtx& ctx, std::string* message);

}  // namespace q9native::input
