#include "core/folder_writable.h"

#include <fstream>
#include <system_error>

namespace q9launcher {

bool folder_writable(const std::filesystem::path& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    const std::filesystem::path test = folder / kWriteTestName;
    bool opened = false;
    bool good = false;
    {
        std::ofstream out(test, std::ios::binary | std::ios::trunc);
        opened = static_cast<bool>(out);
        if (opened) {
            out.write("x", 1);
            out.flush();
            good = static_cast<bool>(out);
        }
    }
    // Only a file this test made (or truncated) is removed: what stands in
    // its way (a folder of that name) is not ours to delete.
    if (opened) std::filesystem::remove(test, ec);
    return good;
}

}  // namespace q9launcher
