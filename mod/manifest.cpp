#include "mod/manifest.h"

namespace q9mod {

std::string CodeSpec::path_for(std::string_view system) const {
    if (system == "windows") return windows;
    if (system == "linux") return linux;
    if (system == "macos") return macos;
    return {};
}

}  // namespace q9mod
