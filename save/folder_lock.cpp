#include "save/folder_lock.h"
#include "save/fs_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <fstream>
#include <vector>

#include "asset/host_file.h"
#include "core/read_file.h"
#include "save/profile.h"

namespace q9native::save {

using detail::set_err;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxLockBytes = 64 * 1024;

// The longest valid decimal prefix (after an optional sign for signed
// values); 0 when there is none. Values saturate rather than overflow.
int64_t signed_prefix(const std::string& s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
    int64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int d = s[i] - '0';
        if (v > (INT64_MAX - d) / 10) {
            v = INT64_MAX;
            break;
        }
        v = v * 10 + d;
    }
    return neg ? -v : v;
}

uint64_t unsigned_prefix(const std::string& s) {
    uint64_t v = 0;
    for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t d = uint64_t(s[i] - '0');
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

// btime of /proc/stat: the boot time in Unix seconds, 0 when unknown.
int64_t boot_seconds() {
    std::ifstream in("/proc/stat");
    std::string line;
    for (int n = 0; n < 10000 && std::getline(in, line); ++n) {
        if (line.rfind("btime ", 0) == 0) return signed_prefix(line.substr(6));
    }
    return 0;
}

std::string lock_text(int64_t pid, int32_t slot, int64_t since) {
    return "pid=" + std::to_string(pid) + "\nhost=" + lock_host_text() + "\nboot=" + boot_id() +
           "\nstart=" + std::to_string(process_start_time(pid)) + "\nslot=" + std::to_string(slot) +
           "\nsince=" + std::to_string(since) + "\n";
}

}  // namespace

std::string lock_host_text() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "this computer";
    return std::string(buf);
}

std::string boot_id() {
    const int64_t s = boot_seconds();
    return s > 0 ? "t" + std::to_string(s) : std::string();
}

uint64_t process_start_time(int64_t pid) {
    if (pid < 1 || pid > INT_MAX) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return 0;
    // The command name in parentheses may hold spaces and parentheses itself.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    // Field 22, the start in clock ticks since boot; the fields after the
    // name begin with field 3.
    std::vector<std::string> fields;
    size_t pos = close + 1;
    while (pos < line.size() && fields.size() < 20) {
        while (pos < line.size() && line[pos] == ' ') ++pos;
        const size_t end = std::min(line.find(' ', pos), line.size());
        if (end > pos) fields.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    if (fields.size() < 20) return 0;
    const std::string& field = fields[19];
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
    const int64_t boot = boot_seconds();
    if (ticks_per_second <= 0 || boot <= 0) return 0;
    const uint64_t ticks = unsigned_prefix(field);
    return uint64_t(boot) * 1000000u + ticks / uint64_t(ticks_per_second) * 1000000u +
           ticks % uint64_t(ticks_per_second) * 1000000u / uint64_t(ticks_per_second);
}

bool same_boot(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a[0] == 't' && b[0] == 't') {
        const int64_t x = signed_prefix(a.substr(1)), y = signed_prefix(b.substr(1));
        if (x <= 0 || y <= 0) return false;
        return (x > y ? x - y : y - x) < 121;
    }
    return a == b;
}

std::optional<FolderLock> read_folder_lock(const fs::path& save_folder) {
    // Six short lines when written here; a cap keeps a stray huge file cheap.
    std::string text;
    if (!q9launcher::read_file_bytes(save_folder / "game.lock", text, kMaxLockBytes)) return std::nullopt;
    FolderLock lock;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = std::min(text.find('\n', pos), text.size());
        std::string line = text.substr(pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "pid") lock.pid = signed_prefix(value);
        else if (key == "host") lock.host = value;
        else if (key == "boot") lock.boot = value;
        else if (key == "start") lock.start = unsigned_prefix(value);
        else if (key == "slot") lock.slot = int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, signed_prefix(value))));
        else if (key == "since") lock.since = signed_prefix(value);
    }
    return lock;
}

bool folder_lock_live(const FolderLock& lock) {
    if (lock.host != lock_host_text()) return false;
    if (!same_boot(lock.boot, boot_id())) return false;
    if (lock.pid == int64_t(::getpid())) return false;
    // Never pid 0 or a negative pid: kill() would reach whole process groups.
    if (lock.pid < 1 || lock.pid > INT_MAX) return false;
    if (::kill(pid_t(lock.pid), 0) != 0 && errno != EPERM) return false;
    if (lock.start != 0) {
        const uint64_t now_start = process_start_time(lock.pid);
        if (now_start != 0 && now_start != lock.start) return false;
    }
    return true;
}

std::string folder_lock_holder(const fs::path& save_folder) {
    auto lock = read_folder_lock(save_folder);
    if (!lock || !folder_lock_live(*lock)) return {};
    const std::string stamp = backup_stamp(lock->since);
    if (lock->slot == -1) return "the launcher, moving your data folder (since " + stamp + ")";
    return "another game on this computer (file " + std::to_string(lock->slot) + ", since " + stamp + ")";
}

bool acquire_folder_lock(const fs::path& save_folder, int32_t slot, int64_t unix_time, std::string* err) {
    // Takers on this computer pass one at a time: the test for a live holder
    // and the write are one step.
    const int dir_fd = ::open(save_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) ::flock(dir_fd, LOCK_EX);
    auto finish = [&](bool ok) {
        if (dir_fd >= 0) ::close(dir_fd);  // closing releases the flock
        return ok;
    };
    const std::string holder = folder_lock_holder(save_folder);
    if (!holder.empty()) {
        set_err(err, holder);
        return finish(false);
    }
    const fs::path lock = save_folder / "game.lock";
    const std::string text = lock_text(::getpid(), slot, unix_time);
    q9asset::NewFile file;
    if (!file.create(lock, err) || !file.write(text, err)) return finish(false);
    // A free folder is taken by an exclusive create of the complete file; a
    // stale lock, or one of this process, is replaced.
    if (file.publish(q9asset::Publish::no_replace, false)) return finish(true);
    return finish(file.publish(q9asset::Publish::replace, false, err));
}

void release_folder_lock(const fs::path& save_folder) {
    auto lock = read_folder_lock(save_folder);
    if (!lock) return;
    if (lock->pid != int64_t(::getpid()) || lock->host != lock_host_text() || !same_boot(lock->boot, boot_id())) return;
    std::error_code ec;
    fs::remove(save_folder / "game.lock", ec);
}

}  // namespace q9native::save
