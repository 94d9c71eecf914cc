// The pad reader reads the controllers only between begin() and end(), at
// the in-use pace after a change and at the resting pace otherwise, and a
// change nobody read before becomes SDL's event while it reads. An SDL
// virtual controller stands in for a real one; SDL's own reading is off, as
// in the launcher.
#include "input/pad_reader.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/common/virtual_pad.h"

namespace in = q9native::input;
using namespace std::chrono_literals;

namespace {

class PadReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
        ASSERT_NE(pad_.attach(q9test::PadModel::xbox), 0u) << SDL_GetError();
        gamepad_ = SDL_OpenGamepad(pad_.id);
        ASSERT_NE(gamepad_, nullptr) << SDL_GetError();
        drain();
    }
    void TearDown() override {
        if (gamepad_) SDL_CloseGamepad(gamepad_);
        pad_.detach();
        SDL_Quit();
        SDL_ResetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS);
    }
    // Takes what is queued without reading the controllers.
    static int drain(SDL_EventType counted = SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        int n = 0;
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) n += e.type == counted;
        return n;
    }

    q9test::VirtualPad pad_;
    SDL_Gamepad* gamepad_ = nullptr;
};

TEST_F(PadReaderTest, ReadsBetweenBeginAndEndAtItsPace) {
    in::PadReader reader(in::PadReadTiming{10ms, 40ms, 300ms});
    EXPECT_EQ(reader.interval(), 40ms) << "nothing changed yet: resting";

    // Resting: about one read in 40 ms (fewer on a busy machine, never the
    // in-use pace).
    reader.begin();
    std::this_thread::sleep_for(400ms);
    reader.end();
    const long resting = reader.reads();
    EXPECT_GE(resting, 3);
    EXPECT_LE(resting, 11);

    // Nothing between end() and the next begin().
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(reader.reads(), resting);

    // In use after a change: about one read in 10 ms.
    reader.changed();
    EXPECT_EQ(reader.interval(), 10ms);
    reader.begin();
    std::this_thread::sleep_for(200ms);
    reader.end();
    EXPECT_GE(reader.reads() - resting, 8) << "in use, faster than resting's 6 at most";
    EXPECT_LE(reader.reads() - resting, 21);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(reader.interval(), 40ms) << "resting again";
}

TEST_F(PadReaderTest, AnUnreadChangeBecomesItsEventWhileReading) {
    in::PadReader reader(in::PadReadTiming{10ms, 40ms, 300ms});
    // Unread, nothing comes: the controllers are read only when asked.
    pad_.set_button_unread(SDL_GAMEPAD_BUTTON_SOUTH, true);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(drain(), 0);

    reader.begin();
    int downs = 0;
    for (const auto until = std::chrono::steady_clock::now() + 2s;
         downs == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(5ms);
        downs = drain();
    }
    reader.end();
    EXPECT_EQ(downs, 1) << "the press read by the reader";
    EXPECT_TRUE(SDL_GetGamepadButton(gamepad_, SDL_GAMEPAD_BUTTON_SOUTH));

    // After end() a change waits for the next read.
    pad_.set_button_unread(SDL_GAMEPAD_BUTTON_SOUTH, false);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(drain(SDL_EVENT_GAMEPAD_BUTTON_UP), 0);
    EXPECT_TRUE(SDL_GetGamepadButton(gamepad_, SDL_GAMEPAD_BUTTON_SOUTH));
}

}  // namespace
