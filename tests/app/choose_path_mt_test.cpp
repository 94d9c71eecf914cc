// System dialog answers from other threads: queued while the frame takes
// them, none lost or taken twice, and dropped once the App is gone. Also
// built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/choose_path.h"

namespace q9launcher {
namespace {

using namespace std::chrono_literals;

// A cancelled answer: queued and counted, and nothing else happens.
void answer_cancel() {
    const char* cancel[] = {nullptr};
    dialog_callback(kind_userdata(DialogKind::GameFolder), cancel, -1);
}

TEST(DialogAnswers, TakenByTheFrameWhileOthersArrive) {
    constexpr int kThreads = 3, kEach = 200;
    App app;
    set_app_instance(&app);
    app.pending_dialogs = kThreads * kEach;
    std::vector<std::thread> dialogs;
    for (int t = 0; t < kThreads; ++t) {
        dialogs.emplace_back([] {
            for (int i = 0; i < kEach; ++i) answer_cancel();
        });
    }
    // The frames, meanwhile.
    for (int i = 0; i < 100000 && app.pending_dialogs > 0; ++i) {
        take_dialog_result(app);
        std::this_thread::yield();
    }
    for (std::thread& t : dialogs) t.join();
    take_dialog_result(app);
    EXPECT_EQ(app.pending_dialogs, 0);
    EXPECT_TRUE(app.dialog_results.empty());
    clear_app_instance(app);
}

TEST(DialogAnswers, AnAnswerAfterShutDownIsDropped) {
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread late;
    {
        auto app = std::make_unique<App>();
        set_app_instance(app.get());
        late = std::thread([&] {
            while (!stop.load()) {
                answer_cancel();
                ++sent;
                std::this_thread::yield();
            }
        });
        while (sent.load() < 20) std::this_thread::sleep_for(1ms);
        clear_app_instance(*app);  // as shut-down does, before the App goes
        take_dialog_result(*app);
        std::this_thread::sleep_for(10ms);
        // Nothing reached the App after it was cleared.
        std::lock_guard<std::mutex> hold(app->dialog_lock);
        EXPECT_TRUE(app->dialog_results.empty());
    }
    // The App is gone; answers keep coming and touch nothing.
    const int before = sent.load();
    while (sent.load() < before + 20) std::this_thread::sleep_for(1ms);
    stop = true;
    late.join();
}

}  // namespace
}  // namespace q9launcher
