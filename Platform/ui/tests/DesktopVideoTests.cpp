// The desktop video program: a desktop-level window on every screen, each playing the same
// clip with aspect fill, on the offscreen platform with two screens and on a real X server.

#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::ui {
namespace {

namespace fs = std::filesystem;

struct Child {
    pid_t pid = -1;
    int out = -1;
};

/// Starts `argv` (no shell) with `env` added to this process's environment; stdout is piped.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool keepFds = false) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        int target = keepFds ? 3 : 1;
        if (pipeFds[1] == target) {
            ::fcntl(target, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
        } else {
            ::dup2(pipeFds[1], target);
        }
        for (auto& e : env)
            ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}

/// Reads the child's output until it closes, within `timeout`.
std::string readAll(int fd, std::chrono::seconds timeout, bool untilNewline = false) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
        if (untilNewline && text.find('\n') != std::string::npos)
            break;
    }
    return text;
}

int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runQuietly(const std::vector<std::string>& argv) {
    auto child = spawn(argv, {});
    if (child.pid < 0)
        return false;
    readAll(child.out, std::chrono::seconds(60));
    ::close(child.out);
    return waitFor(child.pid) == 0;
}

graphics::Image load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return graphics::decodeImage(bytes);
}

/// The mean absolute difference of two same-sized images, per channel (0...255).
double difference(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return 255;
    double sum = 0;
    for (int y = 0; y < a.height(); y += 2)
        for (int x = 0; x < a.width(); x += 2) {
            auto p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * ((a.height() + 1) / 2) * ((a.width() + 1) / 2));
}

/// True when the row `y` has a pixel that is not black (the video reaches that row).
bool rowShowsVideo(const graphics::Image& image, int y) {
    for (int x = 0; x < image.width(); ++x) {
        auto p = image.pixel(x, y);
        if (p.r + p.g + p.b > 60)
            return true;
    }
    return false;
}

class DesktopVideo : public ::testing::Test {
protected:
    fs::path folder;
    fs::path clip;

    void SetUp() override {
        if (::access("/usr/bin/ffmpeg", X_OK) != 0)
            GTEST_SKIP() << "the ffmpeg tool is not installed";
        folder = test::runFolder() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(folder);
        clip = folder / "clip.mp4";
        // 16:9, its colours turning all the time: on 4:3 screens aspect fill cuts the sides and
        // covers top to bottom, and any two moments a few tenths of a second apart look different.
        ASSERT_TRUE(runQuietly({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=320x180:rate=30", "-vf", "hue=H=2*PI*t/3", "-t", "3",
                                "-pix_fmt", "yuv420p", "-c:v", "libx264", "-y", clip.string()}));
    }

    std::string runProgram(const std::vector<std::string>& env, bool grab) {
        std::vector<std::string> argv = {std::string(MARIVOLT_TEST_HELPER_DIR) + "/desktop_video",
                                         "--video",
                                         clip.string(),
                                         "--out",
                                         (folder / "out").string(),
                                         "--at",
                                         "0.7,1.6"};
        if (grab)
            argv.push_back("--grab");
        auto child = spawn(argv, env);
        auto text = readAll(child.out, std::chrono::seconds(60));
        ::close(child.out);
        EXPECT_EQ(waitFor(child.pid), 0) << text;
        output = text;
        return text;
    }

    std::string output; // what the program printed, for failure messages

    void expectVideoChanges(const std::string& prefix, int window, int width, int height) {
        auto first = load(folder / "out" / (prefix + "window-" + std::to_string(window) + "-shot-0.png"));
        auto second = load(folder / "out" / (prefix + "window-" + std::to_string(window) + "-shot-1.png"));
        ASSERT_EQ(first.width(), width);
        ASSERT_EQ(first.height(), height);
        // Aspect fill: the picture reaches the top and bottom rows (aspect fit would leave black bars).
        EXPECT_TRUE(rowShowsVideo(first, 0));
        EXPECT_TRUE(rowShowsVideo(first, height - 1));
        // The pattern moves: the two moments differ clearly.
        EXPECT_GT(difference(first, second), 10.0) << prefix << window << "\n" << output;
    }
};

TEST_F(DesktopVideo, PlaysInADesktopWindowOnEachOffscreenScreen) {
    auto text = runProgram({"QT_QPA_PLATFORM=offscreen:configfile=" + test::screensConfig().string()}, false);
    // One window per screen, each covering its screen.
    EXPECT_NE(text.find("shot 1 window 0 screen Display-A frame 0 0 800 600"), std::string::npos) << text;
    EXPECT_NE(text.find("shot 1 window 1 screen Display-B frame 800 0 640 480"), std::string::npos) << text;
    expectVideoChanges("", 0, 800, 600);
    expectVideoChanges("", 1, 640, 480);
}

TEST_F(DesktopVideo, ScreenshotOfTheRealX11WindowShowsTheVideo) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed";
    // Our own X server, on a display number it picks itself and reports on fd 3.
    auto server = spawn(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {}, true);
    ASSERT_GT(server.pid, 0);
    auto number = readAll(server.out, std::chrono::seconds(20), true);
    ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();

    auto text = runProgram({"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number}, true);
    ::kill(server.pid, SIGTERM);
    waitFor(server.pid);
    ::close(server.out);

    EXPECT_NE(text.find("shot 1 window 0"), std::string::npos) << text;
    expectVideoChanges("grab-", 0, 640, 480);
}

} // namespace
} // namespace platform::ui
