// What the wallpaper service's status file tells of extensions shown, as the agent reads it
// before its windows give way.
#include "HostTestSupport.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/host/WallpaperServiceState.hpp"

#include <gtest/gtest.h>

using namespace platform;
using host::WallpaperServiceState;

namespace {

class WallpaperServiceStateTest : public host::testing::HostFixture {
protected:
    void writeStatus(const std::string& text) {
        std::filesystem::create_directories(WallpaperServiceState::statusPath().parent_path());
        foundation::writeFileAtomically(WallpaperServiceState::statusPath(),
                                        foundation::Data::fromString(text));
    }
};

const std::string A = "11111111-1111-1111-1111-111111111111";
const std::string B = "22222222-2222-2222-2222-222222222222";

std::string line(const std::string& display, const std::string& surface, const std::string& source,
                 int frames) {
    return R"({"display":")" + display + R"(","displayID":1,"surface":")" + surface +
           R"(","provider":"p","choice":"c","source":")" + source + R"(","frames":)" +
           std::to_string(frames) + "}";
}

TEST_F(WallpaperServiceStateTest, EveryDisplayNeedsTheExtensionsFramesOnItsDesktop) {
    EXPECT_FALSE(WallpaperServiceState::showsExtensionFrames({A})) << "no status yet";
    EXPECT_TRUE(WallpaperServiceState::showsExtensionFrames({}));
    struct Case {
        const char* what;
        std::string displays;
        bool shows;
    };
    const Case cases[] = {
        {"both shown",
         line(A, "desktop", "extension shown", 3) + "," + line(B, "desktop", "extension shown", 1), true},
        {"one without frames",
         line(A, "desktop", "extension shown", 3) + "," + line(B, "desktop", "extension shown", 0), false},
        {"one on its still picture",
         line(A, "desktop", "extension shown", 3) + "," + line(B, "desktop", "picture", 9), false},
        {"one only on the idle surface",
         line(A, "desktop", "extension shown", 3) + "," + line(B, "idle", "extension shown", 9), false},
        {"one not listed", line(A, "desktop", "extension shown", 3), false},
    };
    for (const auto& c : cases) {
        writeStatus(R"({"displays":[)" + c.displays + "]}");
        EXPECT_EQ(WallpaperServiceState::showsExtensionFrames({A, B}), c.shows) << c.what;
    }
    writeStatus("{not json");
    EXPECT_FALSE(WallpaperServiceState::showsExtensionFrames({A}));
}

} // namespace
