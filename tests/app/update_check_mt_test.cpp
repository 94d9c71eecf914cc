// The App's update check: its thread with an answer file or without the
// network, and the poll that folds the answer into launcher.ini. No request
// leaves the machine: every case has an answer file or forbids requests.
// Also built under ThreadSanitizer.
#include "app/app.h"
#include "app/update_jobs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/config.h"
#include "core/paths.h"
#include "tests/common/files.h"
#include "tests/common/temp_dir.h"
#include "update/cache.h"

namespace q9launcher {
namespace {

using namespace std::chrono_literals;

class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        app_.data_dir = tmp_.path();
        app_.update_fetch = false;  // as in a check run: nothing may reach the network
    }
    void TearDown() override {
        if (app_.update_thread.joinable()) app_.update_thread.join();
    }
    // Polls until the check is taken over; false when it never is.
    bool finish() {
        for (int i = 0; i < 1000; ++i) {
            if (poll_update(app_)) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // launcher.ini as the next start reads it.
    Config saved() {
        Config c;
        load_config(config_file(tmp_.path()), c);
        return c;
    }
    std::string answer_file(const std::string& text, const std::string& name = "answer.txt") {
        q9test::write_bytes(tmp_ / name, text);
        return tmp_.file(name);
    }

    q9test::TempDir tmp_;
    App app_;
};

TEST_F(UpdateCheck, AnswerFilesStandInForTheFeed) {
    const struct {
        std::string text;  // empty: no file at all
        bool write;
        std::string error, tag;
    } cases[] = {
        {R"({"tag_name": "v9.9.9", "name": "Nine"})", true, "", "v9.9.9"},
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 60\r\n\r\n{}", true,
         "GitHub refused the request (HTTP 429; too many requests from this address?)", ""},
        {"HTTP/1.1 abc\r\n\r\n{\"tag_name\": \"v1\"}", true, "a bad status line", ""},
        {"HTTP/1.1 404 Not Found\r\n\r\n", true, "", ""},
        {"", true, "no answer file", ""},
        {"", false, "no answer file", ""},
    };
    for (const auto& c : cases) {
        app_.config.update = update::Cache();
        std::error_code ec;
        std::filesystem::remove(tmp_ / "answer.txt", ec);
        app_.update_answer_file = c.write ? answer_file(c.text) : tmp_.file("answer.txt");
        start_update_check(app_);
        ASSERT_TRUE(app_.update_job);
        ASSERT_TRUE(finish()) << c.text;
        EXPECT_FALSE(app_.update_job);
        EXPECT_FALSE(app_.update_thread.joinable());
        EXPECT_EQ(app_.config.update.error, c.error) << c.text;
        EXPECT_EQ(app_.config.update.release.tag, c.tag) << c.text;
        EXPECT_GT(app_.config.update.last_check, 1600000000);
        // Saved at once.
        const Config back = saved();
        EXPECT_EQ(back.update.error, c.error) << c.text;
        EXPECT_EQ(back.update.release.tag, c.tag) << c.text;
        EXPECT_EQ(back.update.last_check, app_.config.update.last_check);
        EXPECT_EQ(back.update.none, c.text.find(" 404 ") != std::string::npos) << c.text;
    }
}

TEST_F(UpdateCheck, NoRequestsInACheckRun) {
    start_update_check(app_);
    ASSERT_TRUE(finish());
    EXPECT_EQ(app_.config.update.error, "no requests in a check run");
    EXPECT_EQ(saved().update.error, "no requests in a check run");
}

TEST_F(UpdateCheck, SwitchedOffMeanwhileTheAnswerIsDropped) {
    app_.update_answer_file = answer_file(R"({"tag_name": "v9.9.9"})");
    start_update_check(app_);
    app_.config.update.on = false;
    EXPECT_TRUE(finish());  // the job is still taken over and its thread joined
    EXPECT_FALSE(app_.update_job);
    EXPECT_EQ(app_.config.update.release.tag, "");
    EXPECT_EQ(app_.config.update.last_check, 0);
    EXPECT_FALSE(std::filesystem::exists(config_file(tmp_.path()))) << "nothing saved";
    // Switched off, no check starts.
    start_update_check(app_);
    EXPECT_FALSE(app_.update_job);
    EXPECT_FALSE(poll_update(app_));
}

TEST_F(UpdateCheck, CheckNowWhileOneRunsStartsNothing) {
    app_.update_answer_file = answer_file(R"({"tag_name": "v2.0.0"})", "first.json");
    start_update_check(app_);
    const auto first = app_.update_job;
    ASSERT_TRUE(first);
    const std::thread::id thread = app_.update_thread.get_id();
    // Pressed again before the first answer was taken: nothing starts, and
    // the second file is not read.
    app_.update_answer_file = answer_file(R"({"tag_name": "v3.0.0"})", "second.json");
    for (int i = 0; i < 3; ++i) start_update_check(app_);
    EXPECT_EQ(app_.update_job, first);
    EXPECT_EQ(app_.update_thread.get_id(), thread);
    ASSERT_TRUE(finish());
    EXPECT_EQ(app_.config.update.release.tag, "v2.0.0");
    EXPECT_FALSE(poll_update(app_));  // taken once only
    // Once taken, the next check starts.
    start_update_check(app_);
    EXPECT_TRUE(app_.update_job);
    ASSERT_TRUE(finish());
    EXPECT_EQ(app_.config.update.release.tag, "v3.0.0");
}

TEST_F(UpdateCheck, AnAnswerDuringAMoveOfTheDataFolderWaitsForIt) {
    app_.update_answer_file = answer_file(R"({"tag_name": "v2.0.0"})");
    app_.portable.job = std::make_shared<App::PortableJob>();
    start_update_check(app_);
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(app_.update_job->mutex);
            if (app_.update_job->done) break;
        }
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_FALSE(poll_update(app_));
    EXPECT_TRUE(app_.update_job);
    EXPECT_FALSE(std::filesystem::exists(config_file(tmp_.path()))) << "nothing written into the moving folder";
    app_.portable.job.reset();  // the move ended
    EXPECT_TRUE(poll_update(app_));
    EXPECT_EQ(saved().update.release.tag, "v2.0.0");
}

}  // namespace
}  // namespace q9launcher
