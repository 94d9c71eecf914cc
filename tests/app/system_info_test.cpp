// The machine's description of the bug reports and the Shift check of the
// direct start, with SDL's video not started.
#include "app/system_info.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "app/direct_start.h"

namespace {

using namespace q9launcher;

TEST(SystemInfo, WithoutVideo) {
    std::string info = system_info("", false);  // SDL video not started
    EXPECT_NE(info.find("\ngpu: (not asked)\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\ndisplay: (none found: SDL video not started)\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nsdl: 3.2."), std::string::npos) << info;
    EXPECT_EQ(info.find("version: Vantor 3 native port "), 0u);
    EXPECT_NE(system_info("My GPU (vulkan)", true).find("\ngpu: My GPU (vulkan)\n"), std::string::npos);
    EXPECT_EQ(gpu_description(nullptr), "");
}

TEST(SystemInfo, ShiftIsNotHeldWithoutVideo) {
    App app;
    EXPECT_FALSE(shift_or_back_held(app));  // SDL video is not up here
}

}  // namespace
