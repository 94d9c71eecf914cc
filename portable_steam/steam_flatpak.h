// Steam's Flatpak application id: where Flatpak keeps Steam's folders
// (~/.var/app/<id>/...) and what a `flatpak override` for Steam names. One
// constant for the Steam search, the Add to Steam note and the launcher's
// notices when it runs inside Steam's Flatpak.
#pragma once

#include <string_view>

namespace q9launcher::steam {

inline constexpr std::string_view kFlatpakId = "com.valvesoftware.Steam";

}  // namespace q9launcher::steam
