// The q9launcher program started on a data folder that someone else filled:
// each file the launcher reads at start is, in turn, a named pipe, a folder,
// a link to a file of the player's outside the data folder, a file its user
// may not read and an 8 GiB sparse file. Every start opens its window within
// a bounded time and ends cleanly on SIGTERM; nothing outside the data folder
// changes (the links' destinations, HOME); and each crafted entry is the same
// thing, untouched, afterwards.
//
// One start per kind with every file of that kind at once, all the starts at
// the same time; a file that is read only because another one names it (a
// code mod's settings, named by mods-state.ini) gets a start of its own in
// which that other file is sound. When a grouped start fails to open its
// window or to end cleanly, one start per file of that kind names the file.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "journal_support.h"
#include "process_support.h"
#include "tests/common/https_loopback.h"
#include "tests/common/temp_dir.h"
#include "tests/common/unreadable.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using q9test::cpu_seconds;

enum class Craft { fifo, folder, outside_link, no_access, sparse };
constexpr Craft kCrafts[] = {Craft::fifo, Craft::folder, Craft::outside_link, Craft::no_access, Craft::sparse};

const char* craft_name(Craft c) {
    switch (c) {
        case Craft::fifo: return "fifo";
        case Craft::folder: return "folder";
        case Craft::outside_link: return "outside-link";
        case Craft::no_access: return "no-access";
        case Craft::sparse: return "sparse-8g";
    }
    return "?";
}

// What the launcher does with a start file.
enum class Role {
    // Read and written back: one it cannot read is named on the console
    // ("<name> cannot be read (<why>)") and in a notice, and never replaced.
    kept,
    // A kept file read only for a code mod that mods-state.ini names: crafted
    // in a start of its own, once per kind, as "<stem>-<kind>.ini".
    kept_named_by_mods_state,
    // Only read: one it cannot read is left out.
    read,
    // A leftover of a name only the launcher uses (an interrupted self-check's
    // journal or its temporary): it may remove what it finds there, never
    // replace it.
    own_scratch,
};

// The files the launcher reads at start (below the data folder), each with
// what a real one holds: the crafted regular files begin with it, so that a
// reader that took one whole would find something to act on.
struct StartFile {
    const char* rel;
    const char* text;
    Role role;
};

const std::vector<StartFile>& start_files() {
    static const std::vector<StartFile> files = {
        {"launcher.ini", "game_dir = /games/vantor3\nupdate_check = 1\n", Role::kept},
        {"pc_settings.ini", "[display]\nvsync = 1\n", Role::kept},
        {"controls.ini", "[player 1]\naccelerate = key:W\n", Role::kept},
        {"run_state.ini", "last_exit = 0\n", Role::kept},
        {"mods.ini", "demo = on\n", Role::kept},
        {"mods-state.ini",
         "[mod sweep-fifo]\nstatus = loaded\n[mod sweep-folder]\nstatus = loaded\n[mod sweep-outside-link]\n"
         "status = loaded\n[mod sweep-no-access]\nstatus = loaded\n[mod sweep-sparse-8g]\nstatus = loaded\n",
         Role::kept},
        {"mod-settings/sweep.ini", "speed = 2\n", Role::kept_named_by_mods_state},
        {"portable-move.ini", "from = /games/old\n", Role::read},
        {"mods/demo/mod.ini", "[mod]\nid = demo\nname = Demo\nversion = 1\n", Role::read},
        {"saves/active-slot.txt", "1\n", Role::read},
        {"saves/profile-1.sav", "not a real save\n", Role::read},
        {"xbox-textures/import.ini", "state = done\n", Role::read},
        {"cars/beta/07-jun21-mscl-car2/car.vgv", "VGV\n", Role::read},
        // The write test's name until it made one of its own each time: what
        // stands there is left alone and does not fail the test.
        {".q9port-write-test", "x", Role::read},
        {".q9selfcheck-journal", "q9launcher self-check journal 1\n", Role::own_scratch},
        {".q9selfcheck-journal.4242-sweep", "q9launcher self-check journal 1\n", Role::own_scratch},
    };
    return files;
}

// What a link leads to: a file of the player's that is none of the
// launcher's (a folder copied from a stick may carry such links).
constexpr std::string_view kPlayersFile = "# the player's own file, not the launcher's\nexport EDITOR=vi\n";
constexpr off_t kSparseBytes = off_t(8) << 30;
// The account a start runs as when the tests run as root (which reads a file
// of mode 0 all the same).
constexpr uid_t kNobody = 65534;

fs::path with_kind(const std::string& rel, Craft c) {
    fs::path p(rel);
    return p.parent_path() / (p.stem().string() + "-" + craft_name(c) + p.extension().string());
}

// What stands at a crafted name: the entry (not followed) and, for a regular
// file, its first bytes.
struct Seen {
    q9test::NameEntry entry;
    std::string head;
    bool operator==(const Seen&) const = default;
};

Seen seen(const fs::path& p) {
    Seen s;
    s.entry = q9test::name_entry(p);
    if (s.entry.exists && S_ISREG(s.entry.mode)) {
        const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        char buf[4096];
        const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
        if (fd >= 0) ::close(fd);
        s.head.assign(buf, n > 0 ? size_t(n) : 0);
    }
    return s;
}

bool write_text(const fs::path& p, std::string_view text, mode_t mode = 0644) {
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    return ::close(fd) == 0 && ok;
}

// Puts the crafted thing at `at` in place of the real file; a link's
// destination goes into `outside`.
bool craft(const fs::path& at, Craft c, std::string_view text, const fs::path& outside) {
    std::error_code ec;
    fs::remove(at, ec);
    fs::create_directories(at.parent_path(), ec);
    switch (c) {
        case Craft::fifo: return ::mkfifo(at.c_str(), 0644) == 0;
        case Craft::folder: return fs::create_directory(at, ec);
        case Craft::outside_link: {
            // The start files' names differ from each other.
            const fs::path target = outside / ("linked-" + at.filename().string());
            return write_text(target, kPlayersFile, 0600) && ::symlink(target.c_str(), at.c_str()) == 0;
        }
        case Craft::no_access: return write_text(at, text, 0644) && ::chmod(at.c_str(), 0) == 0;
        case Craft::sparse: return write_text(at, text) && ::truncate(at.c_str(), kSparseBytes) == 0;
    }
    return false;
}

// A folder's listing (journal_support.h) with the folder's own entry, whose
// time shows a file made and removed in it.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out = q9test::folder_listing(root);
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0)
        out["."] = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                   std::to_string(st.st_mtim.tv_nsec);
    return out;
}

// The entries that differ between two snapshots, one a line.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
    std::string out;
    const auto shown = [](const std::map<std::string, std::string>& m, const std::string& key) {
        const auto it = m.find(key);
        return it == m.end() ? std::string("nothing") : it->second.substr(0, 120);
    };
    std::map<std::string, bool> keys;
    for (const auto& [k, v] : before) keys[k] = true;
    for (const auto& [k, v] : after) keys[k] = true;
    for (const auto& [k, unused] : keys) {
        if (shown(before, k) != shown(after, k))
            out += "  " + k + ": " + shown(before, k) + "  ->  " + shown(after, k) + "\n";
    }
    return out;
}

// The most memory the process has held, in bytes (VmHWM), 0 when unknown.
uint64_t peak_memory(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// One start of the launcher on a data folder of its own, and what it found.
struct Start {
    std::string name;  // the kind, or the kind and file of a narrowed start
    fs::path root, data, outside, home;
    std::map<fs::path, std::pair<Seen, bool>> crafted;  // path -> (before, own scratch)
    std::vector<std::string> told;                      // the console lines it must print
    std::map<std::string, std::string> outside_before, home_before;
    std::unique_ptr<q9test::Process> process;
    bool window = false;
    uint64_t peak = 0;
    std::optional<int> status;
};

class CraftedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        as_nobody_ = ::getuid() == 0;
        if (as_nobody_) {
            fs::permissions(tmp_.path(), fs::perms(0755));
            q9test::Process probe(
                {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "test", "-x", Q9_LAUNCHER_BINARY}, {},
                tmp_.path());
            if (probe.wait(20s) != 0) {
                as_nobody_ = false;
                no_user_ =
                    "the tests run as root and cannot run the launcher as nobody (no setpriv, or its folder is "
                    "closed to others): no account that a file of mode 0 keeps out";
            }
        }
    }

    // The data folder with every start file as a real one holds it, then the
    // given files crafted. Owned by nobody when the start runs as nobody.
    std::unique_ptr<Start> prepare(const std::string& name, const std::vector<std::pair<std::string, Craft>>& crafts) {
        auto s = std::make_unique<Start>();
        s->name = name;
        s->root = tmp_.path() / name;
        s->data = s->root / "data";
        s->outside = s->root / "outside";
        s->home = s->root / "home";
        std::error_code ec;
        for (const fs::path& p : {s->data, s->outside, s->home / "run", s->root / "console"})
            fs::create_directories(p, ec);
        fs::permissions(s->home / "run", fs::perms(0700));
        // The player's files beside the data folder that no link leads to.
        write_text(s->outside / "notes.txt", "the player's notes\n", 0600);
        write_text(s->home / ".profile", kPlayersFile, 0644);
        for (const StartFile& f : start_files()) {
            if (f.role != Role::kept_named_by_mods_state) write_text(s->data / f.rel, f.text);
        }
        for (const auto& [rel, c] : crafts) {
            const fs::path at = s->data / rel;
            std::string text;
            for (const StartFile& f : start_files())
                if (rel == f.rel || with_kind(f.rel, c) == fs::path(rel)) text = f.text;
            EXPECT_TRUE(craft(at, c, text, s->outside)) << name << ": " << rel;
        }
        if (as_nobody_) {
            for (const fs::path& top : {s->data, s->outside, s->home}) {
                ::lchown(top.c_str(), kNobody, kNobody);
                for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec))
                    ::lchown(it->path().c_str(), kNobody, kNobody);
            }
            ::chown(s->root.c_str(), kNobody, kNobody);
        }
        for (const auto& [rel, c] : crafts) {
            bool own = false, told = false;
            for (const StartFile& f : start_files()) {
                if (rel != f.rel && with_kind(f.rel, c) != fs::path(rel)) continue;
                own = f.role == Role::own_scratch;
                told = f.role == Role::kept || f.role == Role::kept_named_by_mods_state;
            }
            s->crafted[s->data / rel] = {seen(s->data / rel), own};
            // A link to a file of the player's can be read.
            if (told && c != Craft::outside_link) s->told.push_back("q9launcher: " + rel + " cannot be read (");
        }
        s->outside_before = snapshot(s->outside);
        s->home_before = snapshot(s->home);
        return s;
    }

    void launch(Start& s) {
        std::vector<std::string> args;
        if (as_nobody_) args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        for (const char* a : {Q9_LAUNCHER_BINARY, "--pref"}) args.push_back(a);
        args.push_back(s.data.string());
        for (const char* a : {"--launcher", "--size", "640x480"}) args.push_back(a);
        const std::string home = s.home.string();
        q9test::Environment env = {
            {"HOME", home},
            {"XDG_DATA_HOME", home + "/.local/share"},
            {"XDG_CONFIG_HOME", home + "/.config"},
            {"XDG_CACHE_HOME", home + "/.cache"},
            {"XDG_RUNTIME_DIR", home + "/run"},
            {"Q9PORT_USER_DIR", std::nullopt},
            {"FLATPAK_ID", std::nullopt},
            {"APPIMAGE", std::nullopt},
            {"SteamDeck", std::nullopt},
            // No network, and no GPU driver's cache of its own in HOME.
            {"Q9LAUNCHER_UPDATE_FILE", (s.root / "no-update-answer.json").string()},
            {"SDL_RENDER_DRIVER", "software"},
            {"MESA_SHADER_CACHE_DISABLE", "true"},
        };
        s.process = std::make_unique<q9test::Process>(args, env, s.root / "console");
    }

    // Starts them all, waits for each window and for each launcher to go
    // idle (its start-up jobs done), and ends each with SIGTERM.
    void run(std::vector<std::unique_ptr<Start>>& starts) {
        for (auto& s : starts) launch(*s);
        const auto until = Clock::now() + 90s;
        for (bool waiting = true; waiting && Clock::now() < until;) {
            waiting = false;
            for (auto& s : starts) {
                if (s->window || s->process->wait(0ms)) continue;
                const std::string ids =
                    q9test::capture({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                     std::to_string(s->process->pid()), "--name", "^Vantor 3 Launcher"},
                                    s->root);
                s->window = !ids.empty();
                waiting = waiting || !s->window;
            }
            if (waiting) std::this_thread::sleep_for(100ms);
        }
        // The mods' files are read on a job of their own, after the window
        // shows: until each start has named what it could not read.
        const auto told_all = [](const Start& s) {
            const std::string err = s.process->err();
            for (const std::string& line : s.told)
                if (err.find(line) == std::string::npos) return false;
            return true;
        };
        for (bool waiting = true; waiting && Clock::now() < until;) {
            waiting = false;
            for (auto& s : starts) waiting = waiting || (!s->process->wait(0ms) && !told_all(*s));
            if (waiting) std::this_thread::sleep_for(100ms);
        }
        // Idle: a quarter second with little CPU time, at most 30 s more.
        std::map<Start*, double> last;
        for (auto& s : starts) last[s.get()] = cpu_seconds(s->process->pid());
        for (const auto idle_until = Clock::now() + 30s; !last.empty() && Clock::now() < idle_until;) {
            std::this_thread::sleep_for(250ms);
            for (auto it = last.begin(); it != last.end();) {
                const double now = cpu_seconds(it->first->process->pid());
                if (now < 0 || now - it->second < 0.05) {
                    it = last.erase(it);
                } else {
                    it->second = now;
                    ++it;
                }
            }
        }
        for (auto& s : starts) {
            s->peak = peak_memory(s->process->pid());
            if (!s->process->wait(0ms)) ::kill(s->process->pid(), SIGTERM);
        }
        for (auto& s : starts) s->status = s->process->wait(30s);
    }

    // What went wrong with a start's window and end, empty when nothing did.
    static std::string ending(const Start& s) {
        if (!s.window) return "no window within 90 s";
        if (s.status != 0) return "ended with " + (s.status ? std::to_string(*s.status) : "nothing (still running)");
        return {};
    }

    void expect_kept(const Start& s) {
        const std::string err = s.process ? s.process->out() + s.process->err() : "";
        EXPECT_EQ(ending(s), "") << s.name << ": " << err;
        for (const std::string& line : s.told)
            EXPECT_NE(err.find(line), std::string::npos) << s.name << ": " << line << "\n" << err;
        // Every data folder here can be written, whatever it holds.
        EXPECT_EQ(err.find("cannot be written"), std::string::npos) << s.name << ": " << err;
        // An 8 GiB file read whole would take that much memory.
        EXPECT_LT(s.peak, uint64_t(2) << 30) << s.name << " held " << s.peak << " bytes";
        for (const auto& [path, before] : s.crafted) {
            const Seen after = seen(path);
            const bool removed_scratch = before.second && !after.entry.exists;
            EXPECT_TRUE(after == before.first || removed_scratch)
                << s.name << ": " << path.lexically_relative(s.data).string() << " was " << before.first.entry
                << ", is " << after.entry << "\n"
                << err;
        }
        EXPECT_EQ(changes(s.outside_before, snapshot(s.outside)), "") << s.name << ": the links' destinations\n" << err;
        EXPECT_EQ(changes(s.home_before, snapshot(s.home)), "") << s.name << ": HOME\n" << err;
    }

    q9test::TempDir tmp_;
    bool as_nobody_ = false;
    std::string no_user_;
};

TEST_F(CraftedFiles, EveryStartOpensItsWindowAndKeepsWhatItFinds) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    std::vector<Craft> kinds;
    for (Craft c : kCrafts)
        if (c != Craft::no_access || no_user_.empty()) kinds.push_back(c);

    std::vector<std::unique_ptr<Start>> starts;
    std::vector<std::pair<std::string, Craft>> behind;
    for (Craft c : kinds) {
        std::vector<std::pair<std::string, Craft>> crafts;
        for (const StartFile& f : start_files()) {
            if (f.role == Role::kept_named_by_mods_state)
                behind.emplace_back(with_kind(f.rel, c).string(), c);
            else
                crafts.emplace_back(f.rel, c);
        }
        starts.push_back(prepare(craft_name(c), crafts));
    }
    starts.push_back(prepare("named-by-mods-state", behind));
    run(starts);
    for (const auto& s : starts) expect_kept(*s);

    // A grouped start that did not open its window or end cleanly: one start
    // per file of its kind names the file.
    for (size_t k = 0; k < kinds.size(); ++k) {
        if (ending(*starts[k]).empty()) continue;
        std::vector<std::unique_ptr<Start>> narrow;
        for (const StartFile& f : start_files()) {
            if (f.role == Role::kept_named_by_mods_state) continue;
            const std::string name = std::string(craft_name(kinds[k])) + "-" + fs::path(f.rel).filename().string();
            narrow.push_back(prepare(name, {{f.rel, kinds[k]}}));
        }
        run(narrow);
        for (const auto& s : narrow) EXPECT_EQ(ending(*s), "") << s->name << ": " << s->process->err();
    }
    if (!no_user_.empty()) Q9_SKIP_OR_FAIL_IN_CI("the no-access column is left out: " + no_user_);
}

}  // namespace
