// Global event monitors: nothing to watch on the offscreen platform; on a private Xvfb the
// buttons pressed away from the program's window reach its monitor, the one over it does not.
#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::ui {
namespace {

TEST(GlobalMonitors, OffscreenHasNothingToWatch) {
    auto& app = Application::shared();
    EXPECT_FALSE(app.canMonitorGlobalEvents());
    auto id = app.addGlobalMonitorForEvents(Application::anyEventMask, [](const Event&) {});
    EXPECT_NE(id, 0u);
    app.removeMonitor(id);
}

struct Child {
    pid_t pid = -1;
    int out = -1;
};

/// Starts `argv` with `env` added; its stdout (or fd 3 with `onFd3`) is piped back.
Child spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, bool onFd3 = false) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int target = onFd3 ? 3 : 1;
        ::dup2(fds[1], target);
        for (auto& e : env) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

std::string readAll(int fd, std::chrono::seconds timeout, bool lineOnly = false) {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[1024];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, std::size_t(n));
        if (lineOnly && text.find('\n') != std::string::npos) {
            break;
        }
    }
    return text;
}

TEST(GlobalMonitors, OnX11TheRawButtonsOfOtherWindowsArrive) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    auto server = spawn(
        {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {}, true);
    ASSERT_GT(server.pid, 0);
    auto number = readAll(server.out, std::chrono::seconds(20), true);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
    auto program = spawn({std::string(MARIVOLT_TEST_HELPER_DIR) + "/global_monitor"},
                         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number});
    auto text = readAll(program.out, std::chrono::seconds(15));
    int status = 0;
    ::waitpid(program.pid, &status, 0);
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    ::close(program.out);
    ::close(server.out);
    EXPECT_EQ(text, "leftMouseDown 100 120\nleftMouseUp 100 120\nrightMouseDown 50 60\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
}

} // namespace
} // namespace platform::ui
