// The write test of a folder: can this process create a file there right now?
// Used on the data folder at start and on the launcher's own folder before a
// portable move. Only the test's own file is touched.
#pragma once

#include <filesystem>

namespace q9launcher {

// The name of the test file, created in the folder tested and removed again.
inline constexpr const char* kWriteTestName = ".q9port-write-test";

// Creates (or truncates) the test file, writes one byte and removes the file
// whatever happened after it opened. False for an empty path, a path that is
// not a folder, a link or a pipe of the test file's name (neither followed
// nor waited for), or any failure to open, write or close.
bool folder_writable(const std::filesystem::path& folder);

}  // namespace q9launcher
