// What the wallpaper service's status file tells of extensions shown, as the agent reads it
// before its windows give way.
#include "HostTestSupport.hpp"
#include "Platform/foundation/FileIO.hpp"
#include "Platform/host/WallpaperServiceState.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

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

// A status as the service writes it: the writer's pid, whether it is stopping, the displays.
std::string status(pid_t writer, bool stopping, const std::string& displays) {
    return R"({"pid":)" + std::to_string(writer) + R"(,"stopping":)" + (stopping ? "true" : "false") +
           R"(,"displays":[)" + displays + "]}";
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
        writeStatus(status(::getpid(), false, c.displays));
        EXPECT_EQ(WallpaperServiceState::showsExtensionFrames({A, B}), c.shows) << c.what;
    }
    writeStatus("{not json");
    EXPECT_FALSE(WallpaperServiceState::showsExtensionFrames({A}));
}

// The service's restart: its windows end with its process, while the file it wrote stays until
// the next one writes. Frames it listed count only while it runs and is not stopping, or the
// agent's windows would give way to a desktop about to go black.
TEST_F(WallpaperServiceStateTest, FramesOfAServiceThatEndedOrIsStoppingDoNotCount) {
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const pid_t zombie = ::fork();
    if (zombie == 0) {
        ::_exit(0);
    }
    // Ended but not reaped yet, as the service is until the agent waits for it.
    for (int i = 0; i < 200; ++i) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0) {
            break;
        }
        ::usleep(5000);
    }
    const std::string shown = line(A, "desktop", "extension shown", 3);
    struct Case {
        const char* what;
        std::string text;
        bool shows;
    };
    const Case cases[] = {
        {"written by this running process", status(::getpid(), false, shown), true},
        {"its writer stopping", status(::getpid(), true, shown), false},
        {"its writer ended", status(ended, false, shown), false},
        {"its writer ended, not yet reaped", status(zombie, false, shown), false},
        {"no writer named", R"({"displays":[)" + shown + "]}", false},
    };
    for (const auto& c : cases) {
        writeStatus(c.text);
        EXPECT_EQ(WallpaperServiceState::showsExtensionFrames({A}), c.shows) << c.what;
    }
    ::waitpid(zombie, nullptr, 0);
}

} // namespace
