// The device's window side under an X server (Xvfb) on lavapipe: present
// mode and frames in flight, frames presented to the swapchain and seen on
// the screen, frame pacing measured with an injected clock, the batching
// log, and create_headless's hidden window.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gfx/device.h"
#include "gfx/sdl_device.h"
#include "gpu_support.h"
#include "tests/common/scoped_env.h"

namespace {

using namespace q9gfx;
using q9test::LogCapture;
using q9test::ScopedEnv;

uint64_t g_ticks = 0;
// Each reading is 1000 ns after the last one.
uint64_t fake_clock() { return g_ticks += 1000; }

class WindowDevice : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) {
            if (std::getenv("CI")) FAIL() << "no DISPLAY: the window tests need an X server";
            GTEST_SKIP() << "no DISPLAY: the window tests need an X server";
        }
        std::string err;
        ASSERT_TRUE(q9test::use_video("", &err)) << err;
        window_ = SDL_CreateWindow("q9gfx window test", 160, 120, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        SDL_SetWindowPosition(window_, 0, 0);
        SDL_SyncWindow(window_);
    }
    void TearDown() override {
        device_.reset();
        if (window_) SDL_DestroyWindow(window_);
        test_aids::set_clock(nullptr);
    }
    Device& open(const Options& options) {
        device_.reset();
        ScopedEnv warm("Q9_PIPELINE_WARM", "0");
        std::string err;
        device_ = Device::create(window_, options, &err);
        EXPECT_TRUE(device_) << err;
        return *device_;
    }
    SDL_Window* window_ = nullptr;
    std::unique_ptr<Device> device_;
};

TEST_F(WindowDevice, PresentModeAndFramesInFlight) {
    Device& d = open(Options{});
    if (!device_) return;
    const std::string mode = d.present_mode_name();
    EXPECT_TRUE(mode == "immediate" || mode == "mailbox" || mode == "vsync") << mode;
    EXPECT_EQ(d.frames_in_flight(), 2);
    EXPECT_TRUE(d.set_vsync(true));
    EXPECT_STREQ(d.present_mode_name(), "vsync");
    EXPECT_TRUE(d.set_vsync(false));
    EXPECT_STREQ(d.present_mode_name(), mode.c_str());
    const int cases[][2] = {{7, 3}, {0, 1}, {2, 2}, {-3, 1}};
    for (const auto& c : cases) {
        EXPECT_TRUE(d.set_frames_in_flight(c[0])) << c[0];
        EXPECT_EQ(d.frames_in_flight(), c[1]) << c[0];
    }

    Options own;
    own.single_frame = true;
    Device& paced = open(own);
    if (!device_) return;
    EXPECT_EQ(paced.frames_in_flight(), 1);
    EXPECT_TRUE(paced.set_frames_in_flight(7));
    EXPECT_EQ(paced.frames_in_flight(), 2);

    Options asked;
    asked.frames_in_flight = 7;
    EXPECT_EQ(open(asked).frames_in_flight(), 3);
}

// An X server of the test's own, so that no other test's window covers
// the one whose pixels are read from the screen. Servers that other tests
// start at the same moment can take the display number this one picked, and
// then it ends at once; so each try is checked by connecting to the
// server's socket, and a failed try starts another server.
class PrivateX {
public:
    PrivateX() {
        for (int attempt = 0; attempt < 5 && name_.empty(); ++attempt) start();
    }
    ~PrivateX() { stop(); }
    const std::string& name() const { return name_; }

private:
    void start() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // A display number of its own, as the App's tests choose one
        // (tests/app/process_support.cpp): a server searching from :0 can
        // take the socket of a display other tests share.
        const std::string display = ":" + std::to_string(900 + static_cast<int>(getpid() % 500) * 4 + attempt_++);
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            execlp("Xvfb", "Xvfb", display.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char buf[16] = {};
        const ssize_t n = pid_ > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
        close(fds[0]);
        std::string number;
        for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) number += buf[i];
        if (!number.empty() && accepts(number)) {
            name_ = ":" + number;
        } else {
            stop();
        }
    }
    // Whether a server answers on the display's local socket.
    static bool accepts(const std::string& number) {
        const std::string path = "/tmp/.X11-unix/X" + number;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        if (path.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        const bool ok = connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        close(s);
        return ok;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int attempt_ = 0;
    std::string name_;
};

TEST(WindowScreen, AFrameReachesTheScreen) {
    // A server that lost its display number to another one starting at the
    // same moment can look up and still refuse SDL: then a new one is tried.
    std::unique_ptr<PrivateX> x;
    ScopedEnv display("DISPLAY", nullptr);
    std::string err = "Xvfb did not start";
    bool up = false;
    for (int attempt = 0; attempt < 5 && !up; ++attempt) {
        x = std::make_unique<PrivateX>();
        if (x->name().empty()) continue;
        SDL_Quit();  // SDL meets the private server afresh
        setenv("DISPLAY", x->name().c_str(), 1);
        up = q9test::use_video("", &err);
    }
    ASSERT_TRUE(up) << err;
    SDL_Window* window = SDL_CreateWindow("q9gfx window test", 160, 120, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SDL_SetWindowPosition(window, 0, 0);
    SDL_SyncWindow(window);
    ScopedEnv warm("Q9_PIPELINE_WARM", "0");
    auto d = Device::create(window, Options{}, &err);
    ASSERT_TRUE(d) << err;
    FrameParams p;
    p.clear_colour = {0.2f, 0.6f, 0.4f, 1};
    int w = 0, h = 0;
    for (int i = 0; i < 3; ++i) {
        d->wait_for_frame();
        ASSERT_TRUE(d->draw_frame(p, {}, &w, &h));
    }
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_TRUE(d->draw_frame(p, {}, nullptr, nullptr));
    SDL_WaitForGPUIdle(d->gpu_device());
    const std::string command =
        "import -display " + x->name() + " -window root -crop 1x1+80+60 -depth 8 rgb:- 2>/dev/null";
    FILE* f = popen(command.c_str(), "r");
    ASSERT_NE(f, nullptr);
    unsigned char rgb[3] = {};
    const size_t got = std::fread(rgb, 1, 3, f);
    pclose(f);
    d.reset();
    SDL_DestroyWindow(window);
    SDL_Quit();
    ASSERT_EQ(got, 3u) << "import (ImageMagick) read nothing";
    EXPECT_NEAR(rgb[0], 51, 1);
    EXPECT_NEAR(rgb[1], 153, 1);
    EXPECT_NEAR(rgb[2], 102, 1);
}

TEST_F(WindowDevice, PacingIsMeasuredWithTheInjectedClock) {
    test_aids::set_clock(fake_clock);
    Options own;
    own.single_frame = true;
    Device& d = open(own);
    if (!device_) return;
    d.take_wait_ns();
    d.take_acquire_ns();
    d.wait_for_frame();  // two readings
    EXPECT_EQ(d.take_wait_ns(), 1000u);
    EXPECT_EQ(d.take_wait_ns(), 0u);
    ASSERT_TRUE(d.draw_frame(FrameParams{}, {}, nullptr, nullptr));
    EXPECT_EQ(d.take_acquire_ns(), 1000u);
    EXPECT_EQ(d.take_wait_ns(), 2000u);  // the acquire and the submit
    d.wait_for_frame();                  // waits on the kept fence too
    EXPECT_EQ(d.take_wait_ns(), 1000u);

    // Every second frame timed: its fence waited for, its time kept once.
    d.set_gpu_timing(2);
    ASSERT_TRUE(d.draw_frame(FrameParams{}, {}, nullptr, nullptr));
    EXPECT_EQ(d.take_gpu_time_ms(), -1.0);
    ASSERT_TRUE(d.draw_frame(FrameParams{}, {}, nullptr, nullptr));
    EXPECT_DOUBLE_EQ(d.take_gpu_time_ms(), 0.002);
    EXPECT_EQ(d.take_gpu_time_ms(), -1.0);
    d.set_gpu_timing(-2);
    EXPECT_EQ(static_cast<SdlDevice&>(d).gpu_timing_, 0);
}

TEST_F(WindowDevice, BatchingTurnedOffIsLoggedOnce) {
    {
        ScopedEnv env("Q9_UPLOAD_BATCH", "0");
        LogCapture log;
        Options o;
        o.upload_batching = true;
        Device& d = open(o);
        if (!device_) return;
        d.set_upload_batching(true);
        d.set_upload_batching(true);
        EXPECT_EQ(
            log.starting("q9gfx: route upload batching off"),
            std::vector<std::string>{"q9gfx: route upload batching off (Q9_UPLOAD_BATCH): one submit per upload"});
    }
    LogCapture log;
    Device& d = open(Options{});
    if (!device_) return;
    d.set_upload_batching(true);
    EXPECT_EQ(log.starting("q9gfx: route upload batching off"),
              std::vector<std::string>{"q9gfx: route upload batching off (pc_settings upload_batch = false): one "
                                       "submit per upload"});
}

TEST_F(WindowDevice, HeadlessFallsBackToAHiddenWindow) {
    ScopedEnv step("Q9GFX_HEADLESS_STEP", "3");
    ScopedEnv warm("Q9_PIPELINE_WARM", "0");
    std::string err, how;
    SDL_Window* hidden = nullptr;
    auto device = create_headless(Options{}, &err, &hidden, &how);
    ASSERT_TRUE(device) << err;
    EXPECT_EQ(how, "platform video driver, hidden window");
    ASSERT_NE(hidden, nullptr);
    EXPECT_NE(std::string(device->present_mode_name()), "none");
    std::vector<uint8_t> px;
    EXPECT_TRUE(device->draw_to_pixels(4, 4, FrameParams{}, {}, px));
    device.reset();
    SDL_DestroyWindow(hidden);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
