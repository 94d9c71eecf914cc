// The write test of a folder: can this process create a file there right now?
// Used on the data folder at start and on the launcher's own folder before a
// portable move. Only the test's own file is touched.
#pragma once

#include <filesystem>

namespace q9launcher {

// The start of the test file's name: the file is "<name>-" and six letters,
// made exclusively in the folder tested and removed again.
inline constexpr const char* kWriteTestName = ".q9port-write-test";

// Makes a test file of a name of its own, writes one byte and removes the
// file whatever happened after it was made. False for an empty path, a path
// that is not a folder, or any failure to make, write or close the file.
// Nothing else in the folder is touched: an entry left at any name (a pipe,
// a link, a folder, an unreadable file) neither fails the test nor changes.
bool folder_writable(const std::filesystem::path& folder);

}  // namespace q9launcher
