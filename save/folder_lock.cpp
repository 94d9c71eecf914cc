#include "save/folder_lock.h"
#include "save/fs_util.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "asset/ascii.h"
#include "asset/host_file.h"
#include "core/read_file.h"
#include "save/profile.h"

namespace q9native::save {

using detail::set_err;

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxLockBytes = 64 * 1024;

// The longest valid decimal prefix of an unsigned value; 0 when there is
// none. Values saturate rather than overflow. (Signed values: ascii_leading_int.)
uint64_t unsigned_prefix(const std::string& s) {
    uint64_t v = 0;
    for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t d = uint64_t(s[i] - '0');
        if (v > (UINT64_MAX - d) / 10) return UINT64_MAX;
        v = v * 10 + d;
    }
    return v;
}

// A /proc file whole, at most cap bytes (such files report a size of 0 and
// are read to their end); empty when it cannot be read.
std::string read_proc_text(const std::string& path, size_t cap) {
    std::string out;
    if (!q9asset::read_host_head(path, out, cap)) out.clear();
    return out;
}

// btime of /proc/stat: the boot time in Unix seconds, 0 when unknown. The
// kernel derives it from the wall clock, so it moves when the clock is
// stepped; only locks of older launchers need it.
int64_t boot_seconds() {
    const std::string text = read_proc_text("/proc/stat", 1 << 20);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t nl = std::min(text.find('\n', pos), text.size());
        if (text.compare(pos, 6, "btime ") == 0) return q9asset::ascii_leading_int(text.substr(pos + 6, nl - pos - 6));
        pos = nl + 1;
    }
    return 0;
}

// Start ticks to microseconds, the conversion older launchers wrote.
uint64_t ticks_to_micros(uint64_t ticks, uint64_t per_second) {
    return ticks / per_second * 1000000u + ticks % per_second * 1000000u / per_second;
}

// A lock of an older launcher: boot "t" + the boot time, start in
// microseconds since 1970, both taken from /proc/stat's btime when it was
// written. A clock step moves btime, so the boot times may differ by any
// amount while the holder still runs; the start less the boot time, the
// start since boot, does not move. The holder is live when its pid runs with
// exactly that start (a pid reused after a reboot would also need the same
// start tick; the doubt is settled towards keeping the lock). Without both
// starts the boot times must agree, the rule such locks always had.
bool older_lock_live(const FolderLock& lock, uint64_t ticks, const LockProbe& probe) {
    const int64_t boot = q9asset::ascii_leading_int(lock.boot.substr(1));
    if (boot <= 0) return false;
    const int64_t per_second = probe.ticks_per_second();
    if (lock.start == 0 || ticks == 0 || per_second <= 0) {
        const int64_t now_boot = probe.boot_time();
        return now_boot > 0 && same_boot(lock.boot, "t" + std::to_string(now_boot));
    }
    if (uint64_t(boot) > UINT64_MAX / 1000000u || lock.start < uint64_t(boot) * 1000000u) return false;
    return lock.start - uint64_t(boot) * 1000000u == ticks_to_micros(ticks, uint64_t(per_second));
}

std::string holder_text(const FolderLock& lock) {
    const std::string stamp = backup_stamp(lock.since);
    if (lock.slot == -1) return "the launcher, moving your data folder (since " + stamp + ")";
    return "another game on this computer (file " + std::to_string(lock.slot) + ", since " + stamp + ")";
}

}  // namespace

std::string lock_host_text() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "this computer";
    return std::string(buf);
}

std::string boot_id() {
    // A UUID and a line feed; anything else counts as unknown, so that no
    // stray text can pass for a boot (and none begins with "t").
    std::string text = read_proc_text("/proc/sys/kernel/random/boot_id", 128);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    const bool ok = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '-';
    });
    return ok ? text : std::string();
}

uint64_t process_start_ticks(int64_t pid) {
    if (pid < 1 || pid > INT_MAX) return 0;
    const std::string line = read_proc_text("/proc/" + std::to_string(pid) + "/stat", 4096);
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
    return unsigned_prefix(fields[19]);
}

const LockProbe& system_lock_probe() {
    static const LockProbe probe{
        lock_host_text,
        boot_id,
        boot_seconds,
        process_start_ticks,
        [] { return int64_t(::sysconf(_SC_CLK_TCK)); },
        [] { return int64_t(::getpid()); },
        // Never pid 0 or a negative pid: kill() would reach whole process groups.
        [](int64_t pid) { return pid >= 1 && pid <= INT_MAX && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); },
    };
    return probe;
}

bool same_boot(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a[0] == 't' && b[0] == 't') {
        const int64_t x = q9asset::ascii_leading_int(a.substr(1)), y = q9asset::ascii_leading_int(b.substr(1));
        if (x <= 0 || y <= 0) return false;
        return (x > y ? x - y : y - x) < 121;
    }
    return a == b;
}

std::string format_folder_lock(const FolderLock& lock) {
    return "pid=" + std::to_string(lock.pid) + "\nhost=" + lock.host + "\nboot=" + lock.boot +
           "\nstart=" + std::to_string(lock.start) + "\nslot=" + std::to_string(lock.slot) +
           "\nsince=" + std::to_string(lock.since) + "\n";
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
        if (key == "pid")
            lock.pid = q9asset::ascii_leading_int(value);
        else if (key == "host")
            lock.host = value;
        else if (key == "boot")
            lock.boot = value;
        else if (key == "start")
            lock.start = unsigned_prefix(value);
        else if (key == "slot")
            lock.slot =
                int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, q9asset::ascii_leading_int(value))));
        else if (key == "since")
            lock.since = q9asset::ascii_leading_int(value);
    }
    return lock;
}

bool folder_lock_live(const FolderLock& lock, const LockProbe& probe) {
    if (lock.host != probe.host()) return false;
    const bool older = !lock.boot.empty() && lock.boot[0] == 't';
    if (lock.boot.empty() || (!older && !same_boot(lock.boot, probe.boot()))) return false;
    if (lock.pid == probe.own_pid()) return false;
    if (lock.pid < 1 || lock.pid > INT_MAX || !probe.exists(lock.pid)) return false;
    const uint64_t ticks = lock.start != 0 ? probe.start_ticks(lock.pid) : 0;
    if (older) return older_lock_live(lock, ticks, probe);
    return lock.start == 0 || ticks == 0 || ticks == lock.start;
}

std::string folder_lock_holder(const fs::path& save_folder, const LockProbe& probe) {
    auto lock = read_folder_lock(save_folder);
    if (!lock || !folder_lock_live(*lock, probe)) return {};
    return holder_text(*lock);
}

std::string slot_lock_holder(const fs::path& save_folder, int slot, const LockProbe& probe) {
    auto lock = read_folder_lock(save_folder);
    if (!lock || lock->slot != slot || !folder_lock_live(*lock, probe)) return {};
    return holder_text(*lock);
}

bool acquire_folder_lock(const fs::path& save_folder, int32_t slot, int64_t unix_time, std::string* err,
                         const LockProbe& probe) {
    // Takers on this computer pass one at a time: the test for a live holder
    // and the write are one step.
    const int dir_fd = ::open(save_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) ::flock(dir_fd, LOCK_EX);
    auto finish = [&](bool ok) {
        if (dir_fd >= 0) ::close(dir_fd);  // closing releases the flock
        return ok;
    };
    const std::string holder = folder_lock_holder(save_folder, probe);
    if (!holder.empty()) {
        set_err(err, holder);
        return finish(false);
    }
    const fs::path lock = save_folder / "game.lock";
    const int64_t own = probe.own_pid();
    const std::string text =
        format_folder_lock({own, probe.host(), probe.boot(), probe.start_ticks(own), slot, unix_time});
    q9asset::NewFile file;
    if (!file.create(lock, err) || !file.write(text, err)) return finish(false);
    // A free folder is taken by an exclusive create of the complete file; a
    // stale lock, or one of this process, is replaced.
    if (file.publish(q9asset::Publish::no_replace, false)) return finish(true);
    return finish(file.publish(q9asset::Publish::replace, false, err));
}

void release_folder_lock(const fs::path& save_folder, const LockProbe& probe) {
    auto lock = read_folder_lock(save_folder);
    if (!lock) return;
    if (lock->pid != probe.own_pid() || lock->host != probe.host() || !same_boot(lock->boot, probe.boot())) return;
    std::error_code ec;
    fs::remove(save_folder / "game.lock", ec);
}

}  // namespace q9native::save
