#include "asset/cpus.h"

#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "asset/ascii.h"
#include "asset/host_file.h"

namespace fs = std::filesystem;

namespace q9asset {

namespace {

// The files read here are one short line each.
constexpr uint64_t kControlFileCap = 4096;
// /proc/self/cgroup names one group per hierarchy; a path deeper than this
// is not walked further up.
constexpr int kMaxGroupDepth = 64;

std::string read_control_file(const fs::path& path) {
    std::string text;
    if (!read_host_file(path, text, kControlFileCap)) return {};
    return text;
}

// The smallest limit of a group and the groups above it, up to root; 0 when
// none sets one. limit_of reads one group's folder.
template <typename LimitOf>
unsigned smallest_limit(const fs::path& root, std::string_view group, LimitOf limit_of) {
    fs::path dir = (root / fs::path(std::string(group)).relative_path()).lexically_normal();
    if (!dir.has_filename()) dir = dir.parent_path();  // the root group: "/" gives a trailing separator
    // A group outside this cgroup namespace shows as "/../..": read the
    // namespace's own root then.
    if (dir.native().compare(0, root.native().size(), root.native()) != 0) dir = root;
    unsigned best = 0;
    for (int depth = 0; depth < kMaxGroupDepth; ++depth) {
        const unsigned limit = limit_of(dir);
        if (limit && (best == 0 || limit < best)) best = limit;
        if (dir == root || dir.parent_path() == dir) break;
        dir = dir.parent_path();
    }
    return best;
}

unsigned v2_limit(const fs::path& dir) { return cpu_max_limit(read_control_file(dir / "cpu.max")); }

unsigned v1_limit(const fs::path& dir) {
    const std::string quota = read_control_file(dir / "cpu.cfs_quota_us");
    const std::string period = read_control_file(dir / "cpu.cfs_period_us");
    if (quota.empty() || period.empty()) return 0;
    return cpu_quota_limit(ascii_leading_int(quota), ascii_leading_int(period));
}

// The CPU quota of this process's control group, 0 when none is set or the
// groups cannot be read.
unsigned cgroup_cpu_limit() {
    const std::string groups = read_control_file("/proc/self/cgroup");
    unsigned best = 0;
    size_t at = 0;
    while (at < groups.size()) {
        size_t end = groups.find('\n', at);
        if (end == std::string::npos) end = groups.size();
        const std::string_view line = std::string_view(groups).substr(at, end - at);
        at = end + 1;
        // "<id>:<controllers>:<path>"
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        unsigned limit = 0;
        if (line.substr(0, first) == "0" && controllers.empty()) {
            limit = smallest_limit("/sys/fs/cgroup", path, v2_limit);
        } else if (("," + std::string(controllers) + ",").find(",cpu,") != std::string::npos) {
            for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
                limit = smallest_limit(mount, path, v1_limit);
                if (limit) break;
            }
        }
        if (limit && (best == 0 || limit < best)) best = limit;
    }
    return best;
}

}  // namespace

unsigned cpu_quota_limit(int64_t quota_us, int64_t period_us) {
    if (quota_us <= 0 || period_us <= 0) return 0;
    const int64_t cpus = quota_us / period_us + (quota_us % period_us != 0);
    return unsigned(std::min<int64_t>(cpus, 1 << 20));
}

unsigned cpu_max_limit(std::string_view cpu_max) {
    while (!cpu_max.empty() && (cpu_max.back() == '\n' || cpu_max.back() == ' ')) cpu_max.remove_suffix(1);
    const size_t space = cpu_max.find(' ');
    if (space == std::string_view::npos || cpu_max.empty()) return 0;
    const std::string_view quota = cpu_max.substr(0, space);
    const std::string_view period = cpu_max.substr(space + 1);
    auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(quota) || !digits(period)) return 0;  // "max": no quota
    return cpu_quota_limit(ascii_leading_int(quota), ascii_leading_int(period));
}

unsigned usable_cpus() {
    unsigned cpus = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = unsigned(CPU_COUNT(&set));
    if (cpus == 0) cpus = std::thread::hardware_concurrency();
    const unsigned quota = cgroup_cpu_limit();
    if (quota && (cpus == 0 || quota < cpus)) cpus = quota;
    return std::max(cpus, 1u);
}

}  // namespace q9asset
