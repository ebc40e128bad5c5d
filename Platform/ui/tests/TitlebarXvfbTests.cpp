// The own title bar on a real X server without a window manager (a private Xvfb), read from
// screenshots of the window: its plain and unified heights, the close button and toolbar content
// above the content, the content through a transparent bar, and a click that closes the window.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform::ui {
namespace {

struct Child {
    pid_t pid = -1;
    int out = -1;
};

Child start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int target) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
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

std::string readUntil(int fd, std::chrono::seconds timeout, bool lineOnly) {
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

/// "name key=value key=value" lines as name.key -> value.
std::map<std::string, std::string> parse(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string name, word;
        words >> name;
        if (name.find('=') != std::string::npos) {
            auto eq = name.find('=');
            out[name.substr(0, eq)] = name.substr(eq + 1);
            name.clear();
        }
        while (words >> word) {
            auto eq = word.find('=');
            if (eq != std::string::npos) {
                out[(name.empty() ? "" : name + ".") + word.substr(0, eq)] = word.substr(eq + 1);
            }
        }
    }
    return out;
}

int channel(const std::string& hex, int index) {
    return hex.size() == 6 ? std::stoi(hex.substr(std::size_t(index) * 2, 2), nullptr, 16) : -1;
}

TEST(TitlebarXvfb, ScreenshotsShowTheOwnTitlebarAndTheCloseButtonCloses) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    auto server =
        start({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, {}, 3);
    ASSERT_GT(server.pid, 0);
    auto number = readUntil(server.out, std::chrono::seconds(20), true);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) {
        number.pop_back();
    }
    ASSERT_FALSE(number.empty()) << "Xvfb did not report its display";
    auto program = start({std::string(MARIVOLT_TEST_HELPER_DIR) + "/titlebar_window"},
                         {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + number}, 1);
    auto text = readUntil(program.out, std::chrono::seconds(15), false);
    int status = 0;
    ::waitpid(program.pid, &status, 0);
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    ::close(program.out);
    ::close(server.out);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;

    auto facts = parse(text);
    EXPECT_EQ(facts["plain.height"], "28") << text;
    EXPECT_EQ(facts["unified.height"], "52") << text;
    // The close button's red above the toolbar content's magenta above the content's blue.
    const auto close = facts["plain.close"];
    EXPECT_GT(channel(close, 0), 220) << text;
    EXPECT_LT(channel(close, 2), 130) << text;
    EXPECT_EQ(facts["plain.toolbar"], "ff00ff") << text;
    EXPECT_LT(channel(facts["plain.content"], 0), 70) << text;
    EXPECT_GT(channel(facts["plain.content"], 2), 180) << text;
    // Transparent: the content's blue at the top of the window.
    EXPECT_EQ(facts["transparent.top"], facts["plain.content"]) << text;
    EXPECT_EQ(facts["closed"], "1") << text;
    EXPECT_EQ(facts["visible"], "0") << text;
}

} // namespace
} // namespace platform::ui
