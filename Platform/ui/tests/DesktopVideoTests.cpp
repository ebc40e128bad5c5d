// The desktop video program: a desktop-level window on every screen, each playing the same
// clip with aspect fill, on the offscreen platform with two screens and on a real X server.

#include "Platform/graphics/ImageDecoder.hpp"
#include "Platform/ui/tests/UiTestSupport.hpp"
#include "Platform/ui/tests/XvfbSupport.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>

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
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        if (pipeFds[1] == 1) {
            ::fcntl(1, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
        } else {
            ::dup2(pipeFds[1], 1);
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

/// The names of the atoms in an ATOM-list property of `window`.
std::vector<std::string> atomsOf(xcb_connection_t* c, xcb_window_t window, const std::string& property) {
    auto intern = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, std::uint16_t(property.size()), property.c_str()), nullptr);
    std::vector<std::string> names;
    if (!intern)
        return names;
    auto reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, intern->atom, XCB_ATOM_ATOM, 0, 64),
                                        nullptr);
    std::free(intern);
    if (!reply)
        return names;
    auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(reply));
    int count = xcb_get_property_value_length(reply) / 4;
    for (int i = 0; i < count; ++i) {
        auto name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atoms[i]), nullptr);
        if (name) {
            names.emplace_back(xcb_get_atom_name_name(name),
                               std::size_t(xcb_get_atom_name_name_length(name)));
            std::free(name);
        }
    }
    std::free(reply);
    return names;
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
        // 16:9 and ten seconds long, its colours turning by 30 degrees a second: on 4:3 screens aspect
        // fill cuts the sides and covers top to bottom, and moments a second or more apart (within
        // one run through the clip) look clearly different.
        ASSERT_TRUE(runQuietly({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                "testsrc=size=320x180:rate=30", "-vf", "hue=H=2*PI*t/12", "-t", "10",
                                "-pix_fmt", "yuv420p", "-c:v", "libx264", "-y", clip.string()}));
    }

    /// Runs the program to its end; `whileRunning` is called with its output once the first shot
    /// of every window is reported, while its windows are still open.
    std::string runProgram(const std::vector<std::string>& env, bool grab,
                           const std::function<void(const std::string&)>& whileRunning = {}) {
        std::vector<std::string> argv = {std::string(MARIVOLT_TEST_HELPER_DIR) + "/desktop_video",
                                         "--video",
                                         clip.string(),
                                         "--out",
                                         (folder / "out").string(),
                                         "--at",
                                         "0.7,1.6",
                                         "--advance",
                                         "1.0"};
        if (grab)
            argv.push_back("--grab");
        if (cover)
            argv.push_back("--cover");
        auto child = spawn(argv, env);
        std::string text;
        bool called = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        char buffer[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{child.out, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0)
                continue;
            auto n = ::read(child.out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, std::size_t(n));
            if (!called && whileRunning && text.find("shot 1") == std::string::npos &&
                text.find("shot 0") != std::string::npos && text.back() == '\n') {
                called = true;
                whileRunning(text);
            }
        }
        ::close(child.out);
        EXPECT_EQ(waitFor(child.pid), 0) << text;
        EXPECT_TRUE(!whileRunning || called) << text;
        output = text;
        return text;
    }

    std::string output; // what the program printed, for failure messages
    bool cover = false; // the program covers and uncovers its paused windows before it quits

    /// The "presented" count of a window's shot line; -1 when the line is missing.
    static long presentedCount(const std::string& text, int shot, int window) {
        auto line = text.find("shot " + std::to_string(shot) + " window " + std::to_string(window) + " ");
        if (line == std::string::npos)
            return -1;
        auto at = text.find(" presented ", line);
        if (at == std::string::npos || at > text.find('\n', line))
            return -1;
        return std::stol(text.substr(at + 11));
    }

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
    auto text = runProgram({"QT_QPA_PLATFORM=offscreen:configfile=" + test::screensConfig().string()}, true);
    // One window per screen, each covering its screen.
    EXPECT_NE(text.find("shot 1 window 0 screen Display-A frame 0 0 800 600"), std::string::npos) << text;
    EXPECT_NE(text.find("shot 1 window 1 screen Display-B frame 800 0 640 480"), std::string::npos) << text;
    expectVideoChanges("", 0, 800, 600);
    expectVideoChanges("", 1, 640, 480);
    // Nothing shows an offscreen window: its pictures are kept, not copied into the backing store
    // a frame at a time, and a screenshot still shows the moment the tree draws.
    for (int window : {0, 1}) {
        EXPECT_GT(presentedCount(text, 1, window), 10) << text;
        for (int shot : {0, 1}) {
            auto stem = "window-" + std::to_string(window) + "-shot-" + std::to_string(shot) + ".png";
            EXPECT_LT(difference(load(folder / "out" / stem), load(folder / "out" / ("grab-" + stem))), 6.0)
                << stem << "\n"
                << text;
        }
    }
}

TEST_F(DesktopVideo, ScreenshotOfTheRealX11WindowShowsTheVideo) {
    if (!test::PrivateXvfb::available())
        GTEST_SKIP() << "Xvfb is not installed";
    test::PrivateXvfb server; // on a display number it picks itself
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not report its display";

    std::string display = ":" + server.display();
    cover = true;
    auto text =
        runProgram({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display}, true, [&](const std::string& soFar) {
            // The window as the X server has it: a desktop window, below the others, on every workspace.
            auto at = soFar.find(" id ");
            ASSERT_NE(at, std::string::npos) << soFar;
            auto window = xcb_window_t(std::stoull(soFar.substr(at + 4)));
            auto* connection = xcb_connect(display.c_str(), nullptr);
            ASSERT_FALSE(xcb_connection_has_error(connection));
            auto types = atomsOf(connection, window, "_NET_WM_WINDOW_TYPE");
            auto states = atomsOf(connection, window, "_NET_WM_STATE");
            EXPECT_EQ(types, std::vector<std::string>{"_NET_WM_WINDOW_TYPE_DESKTOP"});
            for (auto* wanted :
                 {"_NET_WM_STATE_BELOW", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR"}) {
                EXPECT_NE(std::find(states.begin(), states.end(), wanted), states.end()) << wanted;
            }
            auto geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
            ASSERT_NE(geometry, nullptr);
            EXPECT_EQ(geometry->width, 640);
            EXPECT_EQ(geometry->height, 480);
            std::free(geometry);
            xcb_disconnect(connection);
        });

    EXPECT_NE(text.find("shot 1 window 0"), std::string::npos) << text;
    expectVideoChanges("grab-", 0, 640, 480);
    // The pictures went to the server as they were made, and what it shows is what the window's
    // tree draws at that moment: the same pixels in the same order, at most a frame apart.
    EXPECT_GT(presentedCount(text, 1, 0), 10) << text;
    for (int shot : {0, 1}) {
        auto stem = "window-0-shot-" + std::to_string(shot) + ".png";
        EXPECT_LT(difference(load(folder / "out" / stem), load(folder / "out" / ("grab-" + stem))), 6.0)
            << stem << "\n"
            << text;
    }
    // Paused, covered by another window and uncovered: the server shows the paused picture again,
    // not an older one Qt's backing store still held.
    ASSERT_NE(text.find("uncovered"), std::string::npos) << text;
    EXPECT_LT(difference(load(folder / "out" / "uncovered-window-0.png"),
                         load(folder / "out" / "grab-uncovered-window-0.png")),
              3.0)
        << text;
}

} // namespace
} // namespace platform::ui
