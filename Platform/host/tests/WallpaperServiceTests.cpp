// The simulated wallpaper service on a real X server of the test's own: `marivolt-host run` with
// the installed system, store changes written by the settings stand-in, the stand-in lock, a
// service killed and started again, read back through `marivolt-host status` and screenshots of
// the root window.
#include "Platform/foundation/FileIO.hpp"
#include "Platform/foundation/Json.hpp"
#include "Platform/host/WallpaperServiceState.hpp"
#include "Platform/host/tests/HostTestSupport.hpp"
#include "Platform/host/tests/XvfbServer.hpp"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

namespace platform::host {
namespace {

namespace fs = std::filesystem;

using testing::XServer;

class WallpaperServiceTest : public testing::HostFixture {
protected:
    std::map<std::string, std::string> environmentOn(const std::string& display) const {
        auto env = environment();
        env["DISPLAY"] = display;
        env.erase("QT_QPA_PLATFORM");
        env.erase("WAYLAND_DISPLAY");
        return env;
    }
    std::string status() const { return host({"status"}).output; }
    bool waitFor(const std::function<bool()>& done, double seconds = 20) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return done();
    }
    // The frames of the status line of a surface naming `provider`, or -1.
    long frames(const std::string& surface, const std::string& provider) const {
        std::istringstream lines(status());
        for (std::string line; std::getline(lines, line);) {
            if (line.find(" " + surface + " provider=" + provider + " ") != std::string::npos) {
                return std::atol(line.substr(line.rfind("frames=") + 7).c_str());
            }
        }
        return -1;
    }
    pid_t agentPid() const {
        try {
            const auto services = foundation::parseJson(
                foundation::readFile(foundation::Paths::systemPath("/var/run/marivolt-host/services.json")));
            return services.at("WallpaperAgent").get<pid_t>();
        } catch (const std::exception&) {
            return -1;
        }
    }
};

TEST_F(WallpaperServiceTest, ShowsTheStoreFollowsItLocksAndComesBackAfterARestart) {
    if (::access("/usr/bin/ffmpeg", X_OK) != 0) {
        GTEST_SKIP() << "the ffmpeg tool is not installed";
    }
    XServer x;
    if (x.name().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    ASSERT_EQ(host({"install"}).termination.status, 0);
    foundation::Process::Configuration configuration;
    configuration.executable = command;
    configuration.arguments = {"run"};
    configuration.environment = environmentOn(x.name());
    configuration.standardOutput = foundation::ProcessStream::null();
    auto run = foundation::Process::start(configuration);
    // Stopped on every way out of the test, a failed assertion too: its services hold the test's
    // standard error, so left running they would keep the test runner waiting for its output.
    struct StopsAtTheEnd {
        foundation::Process& process;
        ~StopsAtTheEnd() {
            process.terminate();
            process.waitFor(std::chrono::seconds(10));
        }
    } stopsAtTheEnd{run};

    // At first the default picture: a display line names the display's UUID.
    ASSERT_TRUE(waitFor([&] { return frames("desktop", "default") >= 0; })) << status();
    const auto line = status();
    const std::string display = line.substr(0, line.find(' '));
    ASSERT_EQ(display.size(), 36u) << line;

    // A system aerial chosen in the settings: its clip plays, and the root window moves.
    const std::string aerial = "B2A1C3D4-0001-4000-8000-00000000A001";
    const std::string aerials = "com.apple.wallpaper.choice.aerials";
    ASSERT_EQ(host({"settings", "choose", display, "aerial", aerial}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return frames("desktop", aerials) >= 3; })) << status();
    EXPECT_NE(status().find("choice=" + aerial + " source="), std::string::npos) << status();
    const auto first = x.screenshot();
    ASSERT_TRUE(waitFor([&] { return x.screenshot() != first; }, 10));

    // Locked: the idle choice over the desktop; unlocked: gone again.
    ASSERT_EQ(host({"lock"}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return frames("idle", aerials) >= 2; })) << status();
    ASSERT_EQ(host({"unlock"}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return frames("idle", aerials) < 0; })) << status();

    // Back to the default, followed.
    ASSERT_EQ(host({"settings", "choose", display, "default"}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return frames("desktop", "default") >= 0; })) << status();
    ASSERT_EQ(host({"settings", "choose", display, "aerial", aerial}).termination.status, 0);
    ASSERT_TRUE(waitFor([&] { return frames("desktop", aerials) >= 1; })) << status();

    // The service killed: `run` starts it again, and it shows the same.
    const pid_t before = agentPid();
    ASSERT_GT(before, 0);
    ASSERT_EQ(::kill(before, SIGKILL), 0);
    ASSERT_TRUE(waitFor([&] { return agentPid() > 0 && agentPid() != before; })) << "no restart";
    std::error_code ignored;
    fs::remove(WallpaperServiceState::statusPath(), ignored);
    ASSERT_TRUE(waitFor([&] { return frames("desktop", aerials) >= 2; })) << status();

    run.terminate();
    EXPECT_TRUE(run.waitFor(std::chrono::seconds(10)));
}

} // namespace
} // namespace platform::host
