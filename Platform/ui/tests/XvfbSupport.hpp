#pragma once

// Tests that read screenshots from a real X server: a private Xvfb on a display it picks itself,
// a helper program run against it, and the "name key=value ..." lines such helpers print.
// Header-only, so the test programs of other modules can use it too.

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

namespace platform::ui::test {

struct Child {
    pid_t pid = -1;
    int out = -1; // read end of the pipe the child writes to
};

/// Starts `argv[0]` with `env` added to this process's environment; the child's descriptor
/// `target` is the write end of a pipe whose read end comes back in `out`.
inline Child start(const std::vector<std::string>& argv, const std::vector<std::string>& env, int target) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        if (fds[1] == target) {
            ::fcntl(target, F_SETFD, 0); // dup2 onto itself would keep close-on-exec
        } else {
            ::dup2(fds[1], target);
        }
        for (auto& e : env) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<char*> args;
        for (auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

/// What `fd` delivers until it ends, `timeout` passes or (with `lineOnly`) a line is complete.
inline std::string readUntil(int fd, std::chrono::seconds timeout, bool lineOnly) {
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

/// "name key=value key=value" lines as name.key -> value (a line starting with key=value
/// gives plain keys).
inline std::map<std::string, std::string> parseFacts(const std::string& text) {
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

/// A channel (0 red, 1 green, 2 blue) of an "rrggbb" colour; -1 for anything else.
inline int channel(const std::string& hex, int index) {
    return hex.size() == 6 ? std::stoi(hex.substr(std::size_t(index) * 2, 2), nullptr, 16) : -1;
}

/// An Xvfb of its own for one test, stopped when this goes.
class PrivateXvfb {
public:
    static bool available() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

    /// Starts the server with one screen ("640x480x24") and waits for it to report its display;
    /// `display()` is empty when it did not.
    explicit PrivateXvfb(const std::string& screen = "640x480x24") {
        server_ =
            start({"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, {}, 3);
        if (server_.pid <= 0) {
            return;
        }
        display_ = readUntil(server_.out, std::chrono::seconds(20), true);
        while (!display_.empty() && (display_.back() == '\n' || display_.back() == ' ')) {
            display_.pop_back();
        }
    }
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;
    ~PrivateXvfb() {
        if (server_.pid > 0) {
            ::kill(server_.pid, SIGTERM);
            ::waitpid(server_.pid, nullptr, 0);
        }
        if (server_.out >= 0) {
            ::close(server_.out);
        }
    }

    /// The display number, without the colon.
    const std::string& display() const { return display_; }

    struct Run {
        int status = -1; // as waitpid reports it
        std::string output;
        bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
    };
    /// Runs `argv` on this server's display on Qt's xcb platform, collecting its standard output
    /// until it ends (or `timeout` passes, when it is killed).
    Run run(const std::vector<std::string>& argv, std::chrono::seconds timeout) const {
        auto program = start(argv, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:" + display_}, 1);
        Run result;
        if (program.pid <= 0) {
            return result;
        }
        result.output = readUntil(program.out, timeout, false);
        // Its output ended: give it a moment to exit, then end it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(program.pid, &result.status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(program.pid, SIGKILL);
                ::waitpid(program.pid, &result.status, 0);
                break;
            }
            ::usleep(10000);
        }
        ::close(program.out);
        return result;
    }

private:
    Child server_;
    std::string display_;
};

} // namespace platform::ui::test
