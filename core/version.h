// The build's name and the parts of the machine's description that need no
// window library (the whole description, with the displays and the GPU, is
// app/system_info.h's), for the pages, the update check and bug reports.
#pragma once

#include <string>
#include <string_view>

namespace q9port {

// "<major>.<minor>.<patch>+<8 hex digits of the commit>", set by the build.
std::string version();
// YYYY-MM-DD, set by the build.
std::string build_date();
// "Vantor 3 native port <version>", then " (built <date>)" when there is a date.
std::string version_banner(std::string_view version, std::string_view date);

// PRETTY_NAME of /etc/os-release (or "Linux"), then " (<kernel>)" from uname.
std::string os_description();
// The "model name" of /proc/cpuinfo, or "unknown CPU".
std::string cpu_description();

// The same readers over given file texts, for tests.
std::string os_description_from(std::string_view os_release, std::string_view kernel);
std::string cpu_description_from(std::string_view cpuinfo);

}  // namespace q9port
