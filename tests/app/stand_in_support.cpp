/*
 * Generates a shell script, installs it as an executable and reads back what it recorded about its
 * own start. Writer and reader share only the record folder: the script creates `done` after its
 * other files, and the reader polls for that name before opening any of them. The pid in the
 * record can then be used to check on the process or end it.
 */
#include "stand_in_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/common/files.h"

namespace q9test {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and reopens it: it's becomes 'it'\''s'.
    for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string text_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

void write_stand_in(const fs::path& folder, const fs::path& record, std::optional<int> exit_code) {
    const std::string r = quoted(record);
    std::string s = "#!/bin/sh\n";
    s += "rec=" + r + "\n";
    s += "mkdir -p \"$rec\"\n";
    s += "echo $$ > \"$rec/pid\"\n";
    // Before anything else opens a descriptor.
    s += "if [ -e /proc/$$/fd/57 ]; then echo open; else echo closed; fi > \"$rec/fd57\"\n";
    // `$$` stays the script's own pid inside `$(...)`, so fd 1 is the script's output and not the
    // substitution's pipe.
    s += "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n";
    s += "printf '%s\\n' \"$fds\" > \"$rec/fds\"\n";
    s += ": > \"$rec/argv\"\n";
    s += "for a in \"$0\" \"$@\"; do printf '%s\\0' \"$a\" >> \"$rec/argv\"; done\n";
    s += "pwd -P > \"$rec/pwd\"\n";
    s += "env > \"$rec/env\"\n";
    s += "log=; prev=\n";
    s += "for a in \"$@\"; do [ \"$prev\" = --log ] && log=$a; prev=$a; done\n";
    s += "if [ -n \"$log\" ]; then\n";
    s += "  i=1; while [ $i -le 10 ]; do printf 'log line %d\\r\\n' $i; i=$((i + 1)); done > \"$log\"\n";
    s += "fi\n";
    s += "echo done > \"$rec/done\"\n";
    // `exec` keeps the recorded pid on the sleeping process, so killing that pid leaves no
    // orphaned sleep behind.
    s += exit_code ? "exit " + std::to_string(*exit_code) + "\n" : "exec sleep 60\n";
    fs::create_directories(folder);
    write_bytes(folder / "dadezo_zovi", s);
    fs::permissions(folder / "dadezo_zovi", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
}

std::optional<StandInRecord> wait_for_record(const fs::path& record, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!fs::exists(record / "done")) {
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StandInRecord rec;
    std::string argv = text_of(record / "argv");
    // Each NUL ends one argument, so "a\0\0" gives "a" and an empty string; an unterminated tail
    // is dropped.
    for (size_t at = 0; at < argv.size();) {
        const size_t nul = argv.find('\0', at);
        if (nul == std::string::npos) break;
        rec.argv.push_back(argv.substr(at, nul - at));
        at = nul + 1;
    }
    rec.pwd = text_of(record / "pwd");
    if (!rec.pwd.empty() && rec.pwd.back() == '\n') rec.pwd.pop_back();
    rec.env = text_of(record / "env");
    rec.std_fds = text_of(record / "fds");
    rec.fd57_open = text_of(record / "fd57") == "open\n";
    std::istringstream(text_of(record / "pid")) >> rec.pid;
    return rec;
}

bool process_alive(int pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name in parentheses may itself hold spaces or ')', so the state letter is found
    // from the last one: "7 (a) b) S" gives S.
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

void stop_stand_in(int pid) {
    // Zero or a negative pid would make kill signal a whole process group or more.
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);  // fails harmlessly when it is not our child
}

}  // namespace q9test
