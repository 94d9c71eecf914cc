/*
 * Runs outside programs for the end-to-end tests and turns what they leave behind into values:
 * output text, CPU time, a window's pixels, or an X server of the test's own. window_picture goes
 * through capture, which waits on a Process; PrivateDisplay keeps its Process for as long as the
 * object lives. A Process truncates stdout.txt and stderr.txt in its folder, so two programs
 * running at once need separate folders.
 */
#include "process_support.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

#include "asset/png.h"

namespace q9test {

std::string capture(const std::vector<std::string>& argv, const std::filesystem::path& folder, const Environment& env) {
    Process p(argv, env, folder);
    // A program still running after 20 s gives no status, which differs from 0, so it counts as
    // failed; p's destructor then kills it.
    const std::optional<int> status = p.wait(std::chrono::seconds(20));
    return status == 0 ? p.out() : std::string();
}

double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself hold spaces or ')', so the last ')'
    // ends it. Field 3 starts two characters later.
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return -1;
    std::istringstream fields(stat.substr(paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) {
            stime = std::stoull(field);
            // Clock ticks to seconds: 150 + 50 ticks at 100 per second give 2.0.
            return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

uint32_t WindowPicture::rgb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFFu;
    // Four bytes a pixel, row by row: x 3, y 2 in a picture 10 wide is pixel 23, byte 92.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    return uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | uint32_t(rgba[i + 2]);
}

WindowPicture window_picture(const std::string& id, const std::filesystem::path& folder, const Environment& env) {
    const std::filesystem::path shot = folder / "window.png";
    // A picture from an earlier call must not pass for this one when import fails.
    std::filesystem::remove(shot);
    capture({"import", "-window", id, "png:" + shot.string()}, folder, env);
    const std::vector<uint8_t> png = read_bytes(shot);
    WindowPicture p;
    if (png.empty() || !q9asset::decode_png(png.data(), png.size(), p.width, p.height, p.rgba)) return {};
    return p;
}

PrivateDisplay::PrivateDisplay(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    // A display number named on the command line, not found with -displayfd
    // alone: a server that searches upwards from :0 went through the socket
    // of the test run's shared display, which then took no more clients. A
    // named number is locked before any socket is made, so a taken one only
    // ends that server, and the next number is tried. -displayfd 1 still
    // says when the server accepts connections.
    const int first = 400 + static_cast<int>(getpid() % 500) * 4;
    // Process id 1234 starts at 400 + 234 * 4 = 1336 and tries up to 1399. Ranges of nearby ids
    // overlap.
    for (int n = first; n < first + 64 && name_.empty(); ++n) {
        if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
        // Forgets why the previous server ended; an empty error_ after the wait means a timeout.
        error_.clear();
        xvfb_ = std::make_unique<Process>(
            std::vector<std::string>{"Xvfb", ":" + std::to_string(n), "-displayfd", "1", "-screen", "0", "1280x800x24",
                                     "-nolisten", "tcp", "-noreset"},
            Environment{}, folder);
        if (xvfb_->pid() <= 0) {
            error_ = "Xvfb could not be started";
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            const std::string out = xvfb_->out();
            const size_t end = out.find('\n');
            // Until the newline is there, the number may be only half written.
            if (end != std::string::npos) {
                const std::string number = out.substr(0, end);
                if (!number.empty() &&
                    std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
                    name_ = ":" + number;
                    return;
                }
                error_ = "Xvfb wrote '" + number + "' for its display";
                return;
            }
            // Also the pause between two looks at the output.
            if (xvfb_->wait(std::chrono::milliseconds(20))) {
                error_ = "Xvfb ended: " + xvfb_->err();
                break;  // the number was taken: the next one
            }
        }
        if (error_.empty()) {
            error_ = "Xvfb did not start within 60 s: " + xvfb_->err();
            return;
        }
    }
}

void PrivateDisplay::use_here() {
    // A second call would save the server's own name as the old display.
    if (name_.empty() || used_here_) return;
    if (const char* d = std::getenv("DISPLAY")) old_display_ = d;
    setenv("DISPLAY", name_.c_str(), 1);
    used_here_ = true;
}

PrivateDisplay::~PrivateDisplay() {
    if (used_here_) {
        if (old_display_) {
            setenv("DISPLAY", old_display_->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }
    // The zero wait collects a server that has already ended, so no signal goes to its old process
    // id.
    if (xvfb_ && xvfb_->pid() > 0 && !xvfb_->wait(std::chrono::milliseconds(0))) {
        // SIGTERM lets Xvfb remove its lock file and socket, which SIGKILL would not.
        kill(xvfb_->pid(), SIGTERM);
        xvfb_->wait(std::chrono::seconds(10));  // else the Process kills it
    }
}

}  // namespace q9test
